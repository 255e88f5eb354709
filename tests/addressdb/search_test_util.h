// Shared by the address search tests: each search run with its outputs
// turned into text, and a data folder whose address database is selected.
#pragma once

#include "addressdb/geocoder.h"
#include "tests/addressdb/address_test_db.h"

#include <string>
#include <vector>

std::string Utf8(const CStr& text);
// The characters of a next-character set in order, as UTF-8.
std::string Chars(const NextCharSet& set);

struct SearchAnswer
{
    u32 result = 0;
    u32 count = 0;
    std::string chars;
    std::vector<std::string> names; // the results' names (group indices for POI municipalities)
    bool operator==(const SearchAnswer&) const = default;
};
void PrintTo(const SearchAnswer& a, std::ostream* os);

SearchAnswer Municipalities(CGeocoder& g, const CStr& text, bool countAll = true, u32 limit = 256);
SearchAnswer Streets(CGeocoder& g, u32 municipality, const CStr& text, u32 limit = 256);
SearchAnswer PoiMunicipalities(CGeocoder& g, u16 category, const CStr& text, u32 limit = 256);
SearchAnswer Pois(CGeocoder& g, u16 category, u32 group, const CStr& text, u32 limit = 256);

// A data folder with address databases, the device root in it (for the
// rebuild's logs) and a geocoder over it.
struct SearchFolder
{
    SearchFolder();
    ~SearchFolder();
    // Writes "maps/<code>.gc" and selects it.
    bool Add(const std::string& code, const AddressDbWriter& writer);
    CStr DatabasePath(const std::string& code) const { return folder.WidePath(code + ".gc"); }
    std::string CachePath(const std::string& code) const { return folder.Path(code + ".gccache"); }

    AddressFolder folder;
    CGeocoder geocoder{&folder.countries, nullptr};
};
