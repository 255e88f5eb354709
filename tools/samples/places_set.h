// The kit's sample point-of-interest set: the named places of an
// OpenStreetMap extract as a foreign favourites set (category type 1) with
// its counties, information pages, map pictures and category icons.
#pragma once

#include <string>

struct PlacesSetOptions
{
    std::string osmPath;        // the extract
    std::string shapesPath;     // compiled shapes of the same area ("" : no map pictures)
    std::string iconFolder;     // the category icons ("<id>.png"; "" or missing files: no img rows)
    std::string outPath;        // the set file, replaced
    std::u16string nameSuffix;  // appended to every place name, " (Oakland)"
    std::string county;         // the one county, "Alameda County"
    int rangeMetres = 50;
};

// Writes the set; false with a message when the extract cannot be read or
// the file cannot be written. The favourites go in through the set's own
// code; the foreign tables are written with bound inserts.
bool WritePlacesSet(const PlacesSetOptions& options, int& placeCount, std::string& error);
