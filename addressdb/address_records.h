// The records of the address database as the searches and dialogs hold them,
// copied out of the decoded blocks by value. Each record reads itself from a
// decoded block (Parse): fields in stored order, little-endian, texts as a
// u16 byte length and UTF-8, coordinates stored divided by 32. A record that
// the block's bytes cut short is not produced (Parse returns false and the
// caller drops it). Field meanings the program does not interpret (a region's
// code, a municipality's number, a street's first value, a category's value,
// a POI's third text) are kept and copied unchanged.
#pragma once

#include "addressdb/address_format.h"
#include "core/data_file.h"
#include "core/str.h"

#include <vector>

// Section 0.
struct RegionRecord
{
    i32 index = -1; // not stored: the record's number, set by CGeocoder::GetRegion
    u32 code = 0;
    CStr name;

    bool Parse(CDataBlock& block);
    static constexpr u32 kMinSize = 4 + 2;
};

// Section 1.
struct MunicipalityRecord
{
    i32 index = -1; // not stored: the record's number, set by CGeocoder's reads and searches
    i32 number = -1;
    i32 regionIndex = -1; // -1: no region
    u32 streetCount = 0;
    i32 firstStreet = -1; // index of its first street in section 2
    i32 scriptFlag = -1;  // stored only in files that mix scripts (kScript...)
    CStrA searchName;     // not stored: made when the descriptor is exactly 1250
    CStr name;
    i32 latitude = kCoordinateUnset;
    i32 longitude = kCoordinateUnset;

    // codePage: the parser's descriptor (0 in a file that mixes scripts).
    bool Parse(CDataBlock& block, u32 codePage);
    static constexpr u32 MinSize(u32 codePage) { return (codePage == 0 ? 20 : 16) + 2 + 8; }
};

// Section 2. Streets are grouped by municipality: street k of municipality m
// is record (first street of m) + k. An empty name stands for the centre.
struct StreetRecord
{
    i32 index = -1;          // not stored: the record's number, set by CGeocoder's reads and searches
    i32 value1 = -1;         // stored "value 1", not interpreted here
    i32 municipality = -1;   // stored "value 2": index of its municipality (section 1)
    i32 houseNumberSet = -1; // record of section 3; -1: none
    CStrA searchName;        // not stored: made when the descriptor is exactly 1250
    CStr name;
    i32 latitude = kCoordinateUnset;
    i32 longitude = kCoordinateUnset;

    bool Parse(CDataBlock& block, u32 codePage);
    static constexpr u32 kMinSize = 12 + 2 + 8;
};

// One municipality of a category: where its points lie in section 5.
struct PoiCategoryGroup
{
    i32 municipality = 0;
    i32 count = 0;
    i32 firstPoi = 0;
    bool operator==(const PoiCategoryGroup&) const = default;
};
inline constexpr u32 kPoiCategoryGroupSize = 12;

// Section 4: category c is record c - 7000. Its groups are sorted by
// municipality; its points are stored together, municipality by municipality.
struct PoiCategoryRecord
{
    u32 value = 0; // stored as u16
    std::vector<PoiCategoryGroup> groups;
    i32 spatialIndexSlot = -1; // entry of the spatial POI index; -1: none

    bool Parse(CDataBlock& block);
    static constexpr u32 kMinSize = 2 + 4 + 4;
};

// Section 5: one point of interest. Texts may hold several entries split by
// the character 7.
struct SearchResultRecord
{
    i32 index = -1;        // stored "value 1": its own record number in section 5
    i32 poiId = -1;        // stored "value 2": its global id, the key of section 6
    i32 municipality = -1; // stored "value 3": index of its municipality (section 1)
    u16 category = 0;      // 7000 and up
    CStrA searchName;      // not stored: always made from the name
    CStr name;
    CStr address;
    CStr phone;
    CStr text3;
    CStr mail;
    CStr web;
    CStr brand;
    CStr company;
    i32 latitude = kCoordinateUnset;
    i32 longitude = kCoordinateUnset;
    i32 latitude2 = kCoordinateUnset; // stored from version 0x01000001 on
    i32 longitude2 = kCoordinateUnset;

    // secondPosition: the file's version is at least 0x01000001.
    bool Parse(CDataBlock& block, u32 codePage, bool secondPosition);
    static constexpr u32 MinSize(bool secondPosition) { return 12 + 2 + 8 * 2 + (secondPosition ? 16 : 8); }
};

// Section 6, sorted by id (unsigned).
struct PoiIdEntry
{
    u32 id = 0;
    u32 poiIndex = 0; // record of section 5

    bool Parse(CDataBlock& block);
    static constexpr u32 kMinSize = 8;
};

// Shared by the records: a stored coordinate pair (latitude, longitude).
bool ReadCoordinates(CDataBlock& block, i32& latitude, i32& longitude);
