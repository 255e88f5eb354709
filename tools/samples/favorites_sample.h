// The kit's sample favourites set: "Berlin streets", an ordinary set of
// favourites at the middle points of named streets of the compiled Berlin
// map, each named after its street, with a set icon.
#pragma once

#include <string>

struct FavoritesSampleOptions
{
    std::string mapFolder; // the compiled maps ("vqdb_data")
    std::string region;    // the region whose streets are used, "d11"
    std::string path;      // the set file, "KIT/favorites/Berlin streets"
    std::string iconPath;  // a PNG for the set icon; none when empty
    int count = 40;        // the number of streets
};

// Writes the set through the favourites database; false with a message when
// the maps do not load, fewer streets are found or the set cannot be
// written.
bool WriteFavoritesSample(const FavoritesSampleOptions& options, int& written, std::string& error);
