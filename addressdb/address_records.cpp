/*
 * Decodes address records from a block: each Parse reads its fields in stored order and stops at
 * the first failed read, so reordering reads shifts every later field. Search forms are derived
 * from the name after the stored fields are in. A failed Parse may leave its record partly filled.
 */
#include "addressdb/address_records.h"

#include "core/translit.h"

// Both words are read before either output is written, so a failure leaves the pair untouched. A
// stored 100 becomes 3200.
bool ReadCoordinates(CDataBlock& block, i32& latitude, i32& longitude)
{
    u32 lat = 0, lon = 0;
    if (!block.ReadU32(lat) || !block.ReadU32(lon))
        return false;
    latitude = DecodeCoordinate(lat);
    longitude = DecodeCoordinate(lon);
    return true;
}

namespace
{
// The search form of a municipality or street: only in Latin files.
CStrA LatinSearchName(const CStr& name, u32 codePage)
{
    return codePage == kCodePageLatin ? TransliterateByCodePage(name, kCodePageLatin, /*upper=*/false) : CStrA();
}
} // namespace

bool RegionRecord::Parse(CDataBlock& block)
{
    return block.ReadU32(code) && block.ReadText(name);
}

bool MunicipalityRecord::Parse(CDataBlock& block, u32 codePage)
{
    if (!block.ReadI32(number) || !block.ReadI32(regionIndex) || !block.ReadU32(streetCount) ||
        !block.ReadI32(firstStreet))
        return false;
    // The flag sits between the first street and the name; reading it under another descriptor
    // would swallow the name's length.
    if (codePage == 0 && !block.ReadI32(scriptFlag))
        return false;
    if (!block.ReadText(name) || !ReadCoordinates(block, latitude, longitude))
        return false;
    searchName = LatinSearchName(name, codePage);
    return true;
}

bool StreetRecord::Parse(CDataBlock& block, u32 codePage)
{
    if (!block.ReadI32(value1) || !block.ReadI32(municipality) || !block.ReadI32(houseNumberSet) ||
        !block.ReadText(name) || !ReadCoordinates(block, latitude, longitude))
        return false;
    searchName = LatinSearchName(name, codePage);
    return true;
}

bool PoiCategoryRecord::Parse(CDataBlock& block)
{
    u16 stored = 0;
    u32 count = 0;
    // Dividing avoids the overflow of count * 12 and bounds the resize: with 30 bytes left, at
    // most 2 groups pass.
    if (!block.ReadU16(stored) || !block.ReadU32(count) || count > block.Remaining() / kPoiCategoryGroupSize)
        return false;
    value = stored;
    groups.resize(count);
    for (PoiCategoryGroup& g : groups)
    {
        // These results need no check, since the count test covered 12 bytes per group; the slot
        // after them is not covered.
        block.ReadI32(g.municipality);
        block.ReadI32(g.count);
        block.ReadI32(g.firstPoi);
    }
    return block.ReadI32(spatialIndexSlot);
}

bool SearchResultRecord::Parse(CDataBlock& block, u32 codePage, bool secondPosition)
{
    if (!block.ReadI32(index) || !block.ReadI32(poiId) || !block.ReadI32(municipality) || !block.ReadU16(category))
        return false;
    // The list order is the stored order of the texts.
    for (CStr* text : {&name, &address, &phone, &text3, &mail, &web, &brand, &company})
    {
        if (!block.ReadText(*text))
            return false;
    }
    if (!ReadCoordinates(block, latitude, longitude))
        return false;
    if (secondPosition && !ReadCoordinates(block, latitude2, longitude2))
        return false;
    searchName = TransliterateByCodePage(name, codePage, /*upper=*/false);
    return true;
}

bool PoiIdEntry::Parse(CDataBlock& block)
{
    return block.ReadU32(id) && block.ReadU32(poiIndex);
}
