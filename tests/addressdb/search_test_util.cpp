/*
 * Runs the geocoder's name searches and flattens each outcome into one SearchAnswer of result
 * code, count, next characters and UTF-8 names, so a test can compare it with a literal in one
 * step. SearchFolder supplies the database: its constructor points the device root at a temporary
 * folder, and Add writes a file there and selects it.
 */
#include "tests/addressdb/search_test_util.h"

#include "core/text_convert.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <ostream>

std::string Utf8(const CStr& text)
{
    return WideToUtf8String(text);
}

std::string Chars(const NextCharSet& set)
{
    CStr text;
    // Keeps the set's own order, which the expected strings rely on: "ABPZÄ" has Ä after Z.
    for (char16_t c : set)
        text.AppendChar(c);
    return Utf8(text);
}

// GoogleTest finds this by argument type and prints it when a comparison fails.
void PrintTo(const SearchAnswer& a, std::ostream* os)
{
    *os << "{result " << a.result << ", count " << a.count << ", chars \"" << a.chars << "\", names";
    for (const std::string& n : a.names)
        *os << " \"" << n << "\"";
    *os << "}";
}

SearchAnswer Municipalities(CGeocoder& g, const CStr& text, bool countAll, u32 limit)
{
    SearchAnswer a;
    std::vector<MunicipalityRecord> results;
    NextCharSet set;
    // Count and names can differ: with four towns and limit 2, count is 4 with countAll, 2
    // without.
    a.result = g.SearchMunicipalities(text, results, set, &a.count, countAll, 0, limit);
    a.chars = Chars(set);
    for (const MunicipalityRecord& r : results)
        a.names.push_back(Utf8(r.name));
    return a;
}

SearchAnswer Streets(CGeocoder& g, u32 municipality, const CStr& text, u32 limit)
{
    SearchAnswer a;
    std::vector<StreetRecord> results;
    NextCharSet set;
    a.result = g.SearchStreets(municipality, text, results, set, &a.count, 0, limit);
    a.chars = Chars(set);
    for (const StreetRecord& r : results)
        a.names.push_back(Utf8(r.name));
    return a;
}

SearchAnswer PoiMunicipalities(CGeocoder& g, u16 category, const CStr& text, u32 limit)
{
    SearchAnswer a;
    std::vector<u32> results;
    NextCharSet set;
    a.result = g.SearchPoiMunicipalities(category, text, results, set, &a.count, 0, limit, nullptr);
    a.chars = Chars(set);
    // Results are group indexes, kept as decimal text; callers turn them back with std::stoul.
    for (u32 r : results)
        a.names.push_back(std::to_string(r));
    return a;
}

SearchAnswer Pois(CGeocoder& g, u16 category, u32 group, const CStr& text, u32 limit)
{
    SearchAnswer a;
    std::vector<SearchResultRecord> results;
    NextCharSet set;
    a.result = g.SearchPois(category, group, text, results, set, &a.count, limit);
    a.chars = Chars(set);
    for (const SearchResultRecord& r : results)
        a.names.push_back(Utf8(r.name));
    return a;
}

SearchFolder::SearchFolder()
{
    plat::SetDeviceRoot(folder.dir.Root());
}

SearchFolder::~SearchFolder()
{
    // Runs before the members are destroyed, so the root leaves the temporary folder first.
    plat::SetDeviceRoot(plat::ProgramFolder());
}

bool SearchFolder::Add(const std::string& code, const AddressDbWriter& writer)
{
    if (!folder.Write(code + ".gc", writer))
        return false;
    geocoder.SetAddressFilesUnscanned();
    return geocoder.SelectCountryByName(Utf8ToWide(CStrA(code.c_str()))) == 1;
}
