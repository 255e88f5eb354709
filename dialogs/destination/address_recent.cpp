/*
 * Keeps two groups of parallel lists in recency order: municipalities with their countries, and
 * streets with their municipality and country. Before use, the operations pad the country lists,
 * so that reading a country at an index list's position stays in range. An add finds the entry or
 * makes room for it, shifts the entries ahead of it one place back and writes the new one at index
 * 0. Adding a street first adds its municipality, which can itself remove streets, so the street
 * count is taken only after that. The counting and lookup functions scan from the front, which
 * gives newest first.
 */
#include "dialogs/destination/address_recent.h"

#include "dialogs/destination/address_vars.h"

namespace
{
// Appends empty names to the country list until it is as long as the list
// it runs beside.
template <class TList>
void PadCountries(CStringListCVar& countries, const TList& beside)
{
    // A country list that is already as long or longer is left as it is; nothing is trimmed.
    while (countries.GetSize() < beside.GetSize())
        countries.Append(CStr());
}

void PadCityCountries()
{
    PadCountries(g_addrRecentCountryIds, g_addrRecentCityIds);
}

// The street group's country list, padded to its street indices (counts,
// adds) or to its municipality indices (reads, removals).
void PadStreetCountries()
{
    PadCountries(g_addrRecentStreetCountryIds, g_addrRecentStreetIds);
}
void PadStreetCountriesToCities()
{
    PadCountries(g_addrRecentStreetCountryIds, g_addrRecentStreetCityIds);
}

// Entries j = i … 1 take the values of entry j - 1; entry i's are lost.
void ShiftCitiesBack(u32 i)
{
    // For i = 0 nothing moves. Running from the back keeps each value until it has been copied:
    // with i = 2, [A, B, C] becomes [A, A, B], and the caller then overwrites index 0.
    for (u32 j = i; j >= 1; j--)
    {
        g_addrRecentCityIds.SetAt(j, g_addrRecentCityIds.GetAt(j - 1));
        g_addrRecentCountryIds.SetAt(j, g_addrRecentCountryIds.GetAt(j - 1));
    }
}

void ShiftStreetsBack(u32 i)
{
    // All three lists move in the same step, so that entry j still describes one street
    // afterwards.
    for (u32 j = i; j >= 1; j--)
    {
        g_addrRecentStreetIds.SetAt(j, g_addrRecentStreetIds.GetAt(j - 1));
        g_addrRecentStreetCityIds.SetAt(j, g_addrRecentStreetCityIds.GetAt(j - 1));
        g_addrRecentStreetCountryIds.SetAt(j, g_addrRecentStreetCountryIds.GetAt(j - 1));
    }
}

void SetCityFront(i32 municipality, const CStr& country)
{
    g_addrRecentCityIds.SetAt(0, municipality);
    g_addrRecentCountryIds.SetAt(0, country);
}

void SetStreetFront(i32 street, i32 municipality, const CStr& country)
{
    g_addrRecentStreetIds.SetAt(0, street);
    g_addrRecentStreetCityIds.SetAt(0, municipality);
    g_addrRecentStreetCountryIds.SetAt(0, country);
}

// The entry count of the group: its index list's length.
u32 CityCount()
{
    return g_addrRecentCityIds.GetSize();
}
u32 StreetCount()
{
    return g_addrRecentStreetIds.GetSize();
}

// Both parts must match, since the same municipality index under another country is a different
// entry. The country list has to be padded first, or GetAt(i) could run past its end.
bool StreetIs(u32 i, i32 municipality, const CStr& country)
{
    return g_addrRecentStreetCityIds.GetAt(i) == municipality && g_addrRecentStreetCountryIds.GetAt(i) == country;
}

// Removes every street entry of the municipality and country from the
// three street lists (a list too short for the index is left alone).
void RemoveStreetsOf(i32 municipality, const CStr& country)
{
    PadStreetCountriesToCities();
    u32 i = 0;
    // With municipalities [7, 7, 9] and 7 to remove (same country), index 0 is removed twice; then
    // 9 sits at index 0, is kept, and the loop ends at i = 1.
    while (i < g_addrRecentStreetCityIds.GetSize())
    {
        if (!StreetIs(i, municipality, country))
        {
            i++;
            continue;
        }
        // Same index examined again: the next entry moved into it.
        g_addrRecentStreetCountryIds.RemoveAt(i);
        g_addrRecentStreetCityIds.RemoveAt(i);
        g_addrRecentStreetIds.RemoveAt(i);
    }
}
} // namespace

void AddRecentCity(i32 municipality, const CStr& country)
{
    PadCityCountries();
    const u32 count = CityCount();
    for (u32 i = 0; i < count; i++)
    {
        // A known municipality only moves to the front: the entries before it slide back over its
        // old place, and the list length and its streets stay as they are.
        if (g_addrRecentCityIds.GetAt(i) == municipality && g_addrRecentCountryIds.GetAt(i) == country)
        {
            ShiftCitiesBack(i);
            SetCityFront(municipality, country);
            return;
        }
    }
    // The append only makes the lists one longer; the shift then overwrites the new last element
    // with its neighbour. [A, B] plus C goes through [A, B, C] and [A, A, B] to [C, A, B].
    if (count < static_cast<u32>(kMaxRecentCities))
    {
        g_addrRecentCityIds.Append(municipality);
        g_addrRecentCountryIds.Append(country);
        ShiftCitiesBack(count);
        SetCityFront(municipality, country);
        return;
    }
    // The last entry is read before the shift overwrites it, since its streets are looked up by
    // these two values afterwards. A list loaded with more than 6 entries loses just its last one
    // here and keeps its length.
    const i32 droppedCity = g_addrRecentCityIds.GetAt(count - 1);
    const CStr droppedCountry = g_addrRecentCountryIds.GetAt(count - 1);
    ShiftCitiesBack(count - 1);
    SetCityFront(municipality, country);
    RemoveStreetsOf(droppedCity, droppedCountry);
}

void AddRecentStreet(i32 municipality, const CStr& country, i32 street)
{
    // Must come before the count below: when it drops a municipality, the street lists get
    // shorter.
    AddRecentCity(municipality, country);
    PadStreetCountries();
    const u32 count = StreetCount();
    for (u32 i = 0; i < count; i++)
    {
        if (g_addrRecentStreetIds.GetAt(i) == street && StreetIs(i, municipality, country))
        {
            ShiftStreetsBack(i);
            SetStreetFront(street, municipality, country);
            return;
        }
    }
    // Both limits have to leave room: fewer than 6 streets for this municipality and fewer than 36
    // in all.
    if (CountRecentStreets(municipality, country) < kMaxRecentStreetsPerCity &&
        count < static_cast<u32>(kMaxRecentStreets))
    {
        g_addrRecentStreetIds.Append(street);
        g_addrRecentStreetCityIds.Append(municipality);
        g_addrRecentStreetCountryIds.Append(country);
        ShiftStreetsBack(count);
        SetStreetFront(street, municipality, country);
        return;
    }
    // Full: the municipality's oldest street gives way, else the oldest of all.
    i32 last = FindLastRecentStreetOfCity(municipality, country);
    // Reached with no street of this municipality when the whole list is full; the overall last
    // entry is then replaced, whichever municipality it belongs to.
    if (last < 0)
        last = static_cast<i32>(count) - 1;
    if (last < 0)
        return;
    // Only the entries before the replaced one move. With last = 4, entries 0 to 3 go to 1 to 4,
    // entry 4 is lost and entries from 5 on stay where they are.
    ShiftStreetsBack(static_cast<u32>(last));
    SetStreetFront(street, municipality, country);
}

i32 CountRecentCities(const CStr& country)
{
    PadCityCountries();
    i32 n = 0;
    for (u32 i = 0; i < CityCount(); i++)
        if (g_addrRecentCountryIds.GetAt(i) == country)
            n++;
    return n;
}

i32 GetRecentCity(const CStr& country, i32 k)
{
    // n advances only on entries of the country, because && skips n++ for the others. With
    // countries [DEU, FRA, DEU] and k = 1, entry 0 takes n to 1, entry 1 is skipped and entry 2 is
    // returned. A negative k matches nothing and gives -1.
    PadCityCountries();
    i32 n = 0;
    for (u32 i = 0; i < CityCount(); i++)
        if (g_addrRecentCountryIds.GetAt(i) == country && n++ == k)
            return g_addrRecentCityIds.GetAt(i);
    return -1;
}

i32 CountRecentStreets(i32 municipality, const CStr& country)
{
    PadStreetCountries();
    i32 n = 0;
    for (u32 i = 0; i < StreetCount(); i++)
        if (StreetIs(i, municipality, country))
            n++;
    return n;
}

i32 GetRecentStreet(i32 municipality, const CStr& country, i32 k)
{
    // Walks the municipality list, which may be longer than the street list; a match without a
    // street index gives -1.
    PadStreetCountriesToCities();
    i32 n = 0;
    for (u32 i = 0; i < g_addrRecentStreetCityIds.GetSize(); i++)
        if (StreetIs(i, municipality, country) && n++ == k)
            return i < g_addrRecentStreetIds.GetSize() ? g_addrRecentStreetIds.GetAt(i) : -1;
    return -1;
}

i32 FindLastRecentStreetOfCity(i32 municipality, const CStr& country)
{
    PadStreetCountries();
    // The test compares before it decrements, so the body sees size - 1 down to 0 and an empty
    // list never enters it, although i is unsigned.
    for (u32 i = StreetCount(); i-- > 0;)
        if (StreetIs(i, municipality, country))
            return static_cast<i32>(i);
    return -1;
}
