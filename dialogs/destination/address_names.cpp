// The address dialog's name cache: a ring of 500 display texts reused in
// order, and three maps from country, municipality and street index to the
// slot that holds the name. A reused slot cuts its old owner's map entry, so
// that name is read again when it is next asked for.
#include "addressdb/geocoder.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/address_vars.h"
#include "gui/localize.h"

// Hands out the next slot with its text set and no owner. The caller must then store the slot
// number in its map and its own index in the slot; without both halves the entry cannot be found
// or later cut.
i16 CAddressDialog::AllocNameSlot(const CStr& text)
{
    // Slot 499 is followed by slot 0, so the oldest name is given up first.
    if (m_nameRingNext >= kNameRingSize)
        m_nameRingNext = 0;
    const u16 index = m_nameRingNext;
    NameSlot& slot = m_nameRing[index];
    // The owner's index is checked against the map's size because the maps are resized when the
    // country or city changes.
    if (slot.country >= 0 && static_cast<u32>(slot.country) < m_countryNameMap.size())
        m_countryNameMap[static_cast<u32>(slot.country)] = -1;
    if (slot.municipality >= 0 && static_cast<u32>(slot.municipality) < m_municipalityNameMap.size())
        m_municipalityNameMap[static_cast<u32>(slot.municipality)] = -1;
    if (slot.street >= 0 && static_cast<u32>(slot.street) < m_streetNameMap.size())
        m_streetNameMap[static_cast<u32>(slot.street)] = -1;
    slot.country = -1;
    slot.municipality = -1;
    slot.street = -1;
    slot.text = text;
    m_nameRingNext++;
    return static_cast<i16>(index);
}

// The pattern shared by the three name getters: an index beyond the map gives an empty text, an
// entry from 0 up is answered from the ring, and -1 means that the name must be read and stored.
void CAddressDialog::GetCountryName(u32 country, CStr* out)
{
    if (country >= m_countryNameMap.size())
    {
        *out = CStr();
        return;
    }
    if (const i16 cached = m_countryNameMap[country]; cached >= 0)
    {
        *out = m_nameRing[static_cast<u32>(cached)].text;
        return;
    }
    *out = m_geocoder ? m_geocoder->GetCountryEntry(country).textId : CStr();
    TranslateText(*out);
    // The slot is allocated before the map entry is written, since the allocation may reset map
    // entries.
    const i16 slot = AllocNameSlot(*out);
    m_countryNameMap[country] = slot;
    m_nameRing[static_cast<u32>(slot)].country = static_cast<i32>(country);
}

void CAddressDialog::GetMunicipalityName(u32 municipality, CStr* out)
{
    if (municipality >= m_municipalityNameMap.size())
    {
        *out = CStr();
        return;
    }
    if (const i16 cached = m_municipalityNameMap[municipality]; cached >= 0)
    {
        *out = m_nameRing[static_cast<u32>(cached)].text;
        return;
    }
    MunicipalityRecord m;
    if (m_geocoder)
        m_geocoder->GetMunicipality(municipality, &m);
    *out = m.name;
    // A regionIndex of -1 means no region, and the name stays as it is.
    if (m.regionIndex != -1 && m_geocoder)
    {
        RegionRecord region;
        m_geocoder->GetRegion(static_cast<u32>(m.regionIndex), &region);
        if (region.name.IsNotEmpty())
        {
            // A name that ends in a bracket is set apart by a comma: "A (B)" in region "C" becomes
            // "A (B),  [C]", while "A" becomes "A [C]".
            if (out->GetLength() >= 2 && (*out)[out->GetLength() - 1] == u')')
                *out += u", ";
            *out += u" [";
            *out += region.name;
            *out += u"]";
        }
    }
    const i16 slot = AllocNameSlot(*out);
    m_municipalityNameMap[municipality] = slot;
    m_nameRing[static_cast<u32>(slot)].municipality = static_cast<i32>(municipality);
}

// The argument is normally the street's index within the selected municipality. After
// FillStreetNameCache it is a match position, which is answered from the cache.
void CAddressDialog::GetStreetName(u32 street, CStr* out)
{
    if (street >= m_streetNameMap.size())
    {
        *out = CStr();
        return;
    }
    if (const i16 cached = m_streetNameMap[street]; cached >= 0)
    {
        *out = m_nameRing[static_cast<u32>(cached)].text;
        return;
    }
    StreetRecord s;
    MunicipalityRecord m;
    if (m_geocoder && g_addrCity.Get() >= 0 && m_geocoder->GetMunicipality(static_cast<u32>(g_addrCity.Get()), &m) &&
        m.firstStreet >= 0)
        m_geocoder->GetStreet(static_cast<u32>(m.firstStreet) + street, &s);
    *out = s.name;
    // A failed read also leaves the name empty, so it gets the centre label too, and that label is
    // cached.
    if (out->IsEmpty())
    {
        *out = u"__munic_center";
        TranslateText(*out);
    }
    const i16 slot = AllocNameSlot(*out);
    m_streetNameMap[street] = slot;
    m_nameRing[static_cast<u32>(slot)].street = static_cast<i32>(street);
}

// Slots must forget their owners before the map is rebuilt. Otherwise reusing an old slot would
// reset the entry of a new name that happens to have the same index.
void CAddressDialog::DetachCountryNames()
{
    for (const i16 slot : m_countryNameMap)
        if (slot >= 0)
            m_nameRing[static_cast<u32>(slot)].country = -1;
}

void CAddressDialog::DetachMunicipalityNames()
{
    for (const i16 slot : m_municipalityNameMap)
        if (slot >= 0)
            m_nameRing[static_cast<u32>(slot)].municipality = -1;
}

// Pass true when the map stays in use, so that its names are read again; false is enough when the
// caller rebuilds the map straight afterwards.
void CAddressDialog::DetachStreetNames(bool clearMap)
{
    for (i16& slot : m_streetNameMap)
    {
        if (slot >= 0)
            m_nameRing[static_cast<u32>(slot)].street = -1;
        if (clearMap)
            slot = -1;
    }
}

// The new country is selected before anything is counted, because the municipality count in the
// next reset refers to the selected country.
void CAddressDialog::ResetCountryNames()
{
    if (!m_geocoder)
        return;
    if (g_addrCountryValid.Get())
    {
        // The recent lists are looked up by this code, so it has to follow the country.
        g_addrCountrySt.Set(m_geocoder->GetCountryEntry(static_cast<u32>(g_addrCountry.Get())).code);
        m_geocoder->SelectCountry(static_cast<u32>(g_addrCountry.Get()));
    }
    DetachCountryNames();
    m_countryNameMap.assign(m_geocoder->GetCountryCount(), -1);
    ResetMunicipalityNames();
    ResetStreetNames();
}

// Street indexes are relative to a municipality, so the street map cannot outlive the municipality
// map.
void CAddressDialog::ResetMunicipalityNames()
{
    if (!m_geocoder)
        return;
    DetachMunicipalityNames();
    m_municipalityNameMap.assign(m_geocoder->GetMunicipalityCount(), -1);
    ResetStreetNames();
}

void CAddressDialog::ResetStreetNames()
{
    if (!m_geocoder)
        return;
    DetachStreetNames(false);
    const i32 city = g_addrCity.Get();
    // The map's size is also the range of indexes GetStreetName accepts. Without a city it is
    // empty, and each street row gets an empty text.
    m_streetNameMap.assign(city >= 0 ? m_geocoder->GetMunicipalityStreetCount(static_cast<u32>(city)) : 0, -1);
}
