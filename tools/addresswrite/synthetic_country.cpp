/*
 * Fills an address database writer with made-up regions, towns, streets and points of interest,
 * driven by one seeded generator. AddSyntheticCountry passes that generator by reference into the
 * name builders, so names, positions, counts and optional records all come from a single sequence
 * of draws. Adding, removing or reordering a draw, or changing the length of a word list,
 * therefore changes the records that follow. Each town is added before the records that point to
 * it, because they carry the handle the writer returns. The totals are counted along the way and
 * returned to the caller.
 */
#include "tools/addresswrite/synthetic_country.h"

#include <set>
#include <string>

namespace
{
// A small generator of its own, so the records never depend on the library.
class Random
{
public:
    // The multiplication wraps modulo 2^32, which is well defined for unsigned values, and spreads
    // neighbouring seeds far apart. Seed 0 starts from state 1.
    explicit Random(u32 seed) : m_state(seed * 2654435761u + 1) {}
    u32 Next()
    {
        // The low bits of such a generator repeat with short periods, so the lowest eight are
        // dropped. Results are 24 bits wide, 0 to 16777215, which limits how large a range Below
        // can cover.
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    // Gives 0 to n - 1. For n == 0 it returns 0 without dividing and without advancing the state.
    u32 Below(u32 n) { return n == 0 ? 0 : Next() % n; }
    template <size_t N> const char16_t* Pick(const char16_t* const (&list)[N]) { return list[Below(N)]; }

private:
    u32 m_state;
};

const char16_t* const kTownStarts[] = {u"Ber",  u"Mün",  u"Ham",  u"Dres", u"Köln", u"Leip", u"Grü",
                                       u"Stra", u"Wei",  u"Zü",   u"Ess",  u"Bre",  u"Lü",   u"Ös",
                                       u"Über", u"Schö", u"Fürs", u"Gro",  u"Klei", u"Ober", u"Ulm",
                                       u"Aa",   u"Kar",  u"Mag",  u"Rü",   u"Dü",   u"Ei",   u"Hö"};
const char16_t* const kTownMiddles[] = {u"",   u"ten", u"ne", u"ßen", u"ber", u"ro",
                                        u"au", u"el",  u"in", u"ach", u"öh",  u"li"};
const char16_t* const kTownEnds[] = {u"lin",  u"chen", u"burg",   u"den",   u"zig",  u"nau",  u"dorf",
                                     u"heim", u"feld", u"hausen", u"stadt", u"bach", u"itz",  u"ow",
                                     u"rich", u"see",  u"ing",    u"haven", u"rode", u"brück"};
const char16_t* const kTownPrefixes[] = {u"Bad ", u"Neu", u"Alt", u"Groß ", u"Klein ", u"Sankt "};
const char16_t* const kRivers[] = {u" an der Saale", u" am Main", u" an der Oder", u" (Kreis Süd)"};

const char16_t* const kStreetStems[] = {u"Haupt",   u"Bahnhof", u"Kirch",  u"Schul",  u"Garten",   u"Wald",
                                        u"Berg",    u"Mühlen",  u"Linden", u"Goethe", u"Schiller", u"Fröbel",
                                        u"Dorf",    u"Markt",   u"Rosen",  u"Ahorn",  u"Birken",   u"Eichen",
                                        u"Brunnen", u"Über",    u"Feld",   u"Wiesen", u"Stein",    u"Zeppelin"};
const char16_t* const kStreetKinds[] = {u"straße", u"weg", u"gasse", u"allee", u"platz", u"ring", u"damm", u"ufer"};
const char16_t* const kFirstNames[] = {u"Karl", u"Rosa", u"Heinrich", u"Käthe", u"Otto", u"Jürgen", u"Anna"};
const char16_t* const kLastNames[] = {u"Marx", u"Luxemburg", u"Heine", u"Kollwitz", u"Lilienthal", u"Müller"};
const char16_t* const kPoiKinds[] = {u"Hotel ", u"Café ", u"Tankstelle ", u"Apotheke ", u"Gasthof "};
const char16_t* const kBrands[] = {u"", u"", u" [Aral]", u" [Shell]", u" [Ibis]"};

// Joins a start, a middle and an end, such as "Ham" + "ne" + "burg" = "Hamneburg". About one name
// in eight gets a prefix and one in twelve a river or district after it.
CStr TownName(Random& r)
{
    CStr name;
    if (r.Below(8) == 0)
        name += r.Pick(kTownPrefixes);
    CStr stem = r.Pick(kTownStarts);
    stem += r.Pick(kTownMiddles);
    stem += r.Pick(kTownEnds);
    // A prefix without a blank joins the stem as one word.
    if (name.IsNotEmpty() && name.GetAt(name.GetLength() - 1) != u' ')
    {
        // With "Neu" in front, "Hamneburg" becomes "hamneburg" and the result is "Neuhamneburg";
        // "Bad " ends in a blank and leaves the capital alone.
        CStr lower = stem;
        lower.MakeLower();
        stem = lower;
    }
    name += stem;
    if (r.Below(12) == 0)
        name += r.Pick(kRivers);
    return name;
}

CStr StreetName(Random& r)
{
    CStr name;
    // Cases 0 to 3 each take about one draw in six; the plain compound, such as "Gartenweg", takes
    // the remaining two (4 and 5).
    switch (r.Below(6))
    {
    case 0:
        name = u"Am ";
        name += r.Pick(kStreetStems);
        name += u"hof";
        break;
    case 1:
        name = r.Pick(kFirstNames);
        name += u"-";
        name += r.Pick(kLastNames);
        name += u"-Straße";
        break;
    case 2:
        name = u"Platz der ";
        name += r.Pick(kStreetStems);
        name += u"freunde";
        break;
    case 3:
        name = r.Pick(kLastNames);
        name += u" ";
        name += r.Pick(kStreetStems);
        name += u" Straße";
        break;
    default:
        name = r.Pick(kStreetStems);
        name += r.Pick(kStreetKinds);
        break;
    }
    return name;
}

// "Hauptstraße" is also stored as "Hauptstr.".
CStr ShortForm(const CStr& name)
{
    const CStr tail = u"straße";
    const u32 n = name.GetLength();
    // The length test comes first so that the unsigned subtraction cannot wrap. "Hauptstraße" has
    // 11 characters and the tail 6, so the first 5 are kept and "str." is added. A name without
    // that ending, including a numbered one like "Hauptstraße 57", gets " (alt)" instead.
    if (n > tail.GetLength() && name.Mid(n - tail.GetLength()) == tail)
        return name.Left(n - tail.GetLength()) + CStr(u"str.");
    return name + CStr(u" (alt)");
}
} // namespace

SyntheticCountry AddSyntheticCountry(const SyntheticCountrySpec& spec, AddressDbWriter& out)
{
    SyntheticCountry made;
    Random r(spec.seed);
    const i32 kRegions = 5;
    for (i32 k = 0; k < kRegions; k++)
    {
        RegionRecord region;
        // The five regions get codes 100 to 104 and the names "Land A" to "Land E".
        region.code = static_cast<u32>(100 + k);
        region.name = CStr(u"Land ") + static_cast<char16_t>(u'A' + k);
        out.AddRegion(region);
    }
    for (u32 k = 0; k < spec.poiCategories; k++)
        out.AddPoiCategory(static_cast<u16>(kPoiCategoryBase + 1 + k), kPoiCategoryBase + 1 + k);

    // Runs on across all towns and categories, so no two points of interest share an id.
    u32 poiId = 0x06000000;
    for (u32 m = 0; m < spec.municipalities; m++)
    {
        MunicipalityRecord town;
        town.number = static_cast<i32>(m);
        // About one town in six gets region index -1; the others draw an index from 0 to 4.
        town.regionIndex = r.Below(6) == 0 ? -1 : static_cast<i32>(r.Below(kRegions));
        town.name = TownName(r);
        town.latitude = static_cast<i32>(180000000 + r.Below(3600000));
        town.longitude = static_cast<i32>(36000000 + r.Below(3600000));
        // Streets and points of interest refer to the town by this returned handle, not by
        // town.number.
        const u32 handle = out.AddMunicipality(town);
        made.municipalities++;

        const bool city = m == 0 && spec.cityStreets != 0;
        // An average of 12 draws from 0 to 24. The city takes its count straight from the spec,
        // without a draw.
        const u32 streets = city ? spec.cityStreets : r.Below(2 * spec.streetsPerMunicipality + 1);
        // Holds the names used in this town only; two towns may have streets of the same name.
        std::set<CStr> names;
        for (u32 k = 0; k < streets; k++)
        {
            StreetRecord street;
            street.value1 = static_cast<i32>(k);
            street.municipality = static_cast<i32>(handle);
            street.name = StreetName(r);
            // A city runs out of generated names: number the rest.
            if (!names.insert(street.name).second)
            {
                // The loop index makes the name unique: k differs for each street, and the word
                // lists contain no digits.
                CStr numbered;
                numbered.Format(u"%s %u", street.name, k);
                street.name = numbered;
                names.insert(numbered);
            }
            street.latitude = town.latitude + static_cast<i32>(r.Below(20000));
            street.longitude = town.longitude + static_cast<i32>(r.Below(20000));
            // About four streets in five get a house-number set of their own; the rest keep the
            // record's default value.
            if (r.Below(5) != 0)
            {
                HouseNumberSet set;
                set.number = static_cast<i32>(made.houseNumberSets);
                street.houseNumberSet = static_cast<i32>(out.AddHouseNumberSet(set));
                made.houseNumberSets++;
            }
            out.AddStreet(street);
            made.streets++;
            // The same street under a second name, sharing its numbers.
            if (street.houseNumberSet >= 0 && r.Below(8) == 0)
            {
                // The copy keeps the town, position and set handle, and only the name changes. If
                // that name is already taken in the town, the twin is neither added nor counted.
                StreetRecord twin = street;
                twin.name = ShortForm(street.name);
                if (names.insert(twin.name).second)
                {
                    out.AddStreet(twin);
                    made.streets++;
                }
            }
        }
        // A town with at least one street also gets a record at its own position with no name
        // assigned. It counts as a street, so made.streets exceeds the number of generated names.
        if (streets != 0)
        {
            StreetRecord centre;
            centre.municipality = static_cast<i32>(handle);
            centre.latitude = town.latitude;
            centre.longitude = town.longitude;
            out.AddStreet(centre);
            made.streets++;
        }

        for (u32 c = 0; c < spec.poiCategories; c++)
        {
            if (r.Below(3) == 0)
                continue; // not every town has every kind
            const u32 pois = r.Below(2 * spec.poisPerMunicipality + 1);
            for (u32 k = 0; k < pois; k++)
            {
                SearchResultRecord poi;
                poi.poiId = static_cast<i32>(poiId++);
                poi.municipality = static_cast<i32>(handle);
                // Must use the same formula as the category loop above, or the point would refer
                // to a category that was not added.
                poi.category = static_cast<u16>(kPoiCategoryBase + 1 + c);
                poi.name = r.Pick(kPoiKinds);
                poi.name += r.Pick(kStreetStems);
                poi.name += r.Pick(kBrands);
                poi.latitude = town.latitude + static_cast<i32>(r.Below(20000));
                poi.longitude = town.longitude + static_cast<i32>(r.Below(20000));
                out.AddPoi(poi);
                made.pois++;
            }
        }
    }
    return made;
}
