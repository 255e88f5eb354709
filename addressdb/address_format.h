// Layout constants of the address database ("GCDB"), shared by the reader
// (addressdb/) and the writer (tools/addresswrite/). The file is a sectioned
// data file (core/data_file_format.h) with seven sections:
//
//   0 regions               RegionRecord
//   1 municipalities        MunicipalityRecord, in the order of their upper-case search forms
//   2 streets               StreetRecord, by municipality, then search form
//   3 house-number sets     HouseNumberSet
//   4 POI categories        PoiCategoryRecord, record c - 7000 for category c
//   5 points of interest    SearchResultRecord, by PoiGroupKey, then search form
//   6 POI id table          PoiIdEntry, by id
//
// Header words beyond the container's: 19 and 20 the file offsets of the
// spatial POI index's node table and leaf table (0: no index; see
// addressdb/poi_spatial_index.h), 21 the code-page descriptor.
// Block summaries: the municipality blocks carry their first and last search
// forms (upper case), the street blocks also the municipality indices of
// their first and last street as keys, the POI blocks the PoiGroupKey of
// their first and last point.
#pragma once

#include "core/data_file_format.h"
#include "core/types.h"
#include "gui/script_flags.h"

inline constexpr u32 kAddressDbVersion = 0x01000001;    // current: POIs carry a second position
inline constexpr u32 kAddressDbOldVersion = 0x01000000; // still read; reported as outdated

enum AddressSection : u32
{
    kSectionRegions = 0,
    kSectionMunicipalities = 1,
    kSectionStreets = 2,
    kSectionHouseNumbers = 3,
    kSectionPoiCategories = 4,
    kSectionPois = 5,
    kSectionPoiIds = 6,
    kAddressSectionCount = 7,
};

inline constexpr u32 kAddressWordPoiNodes = 19;
inline constexpr u32 kAddressWordPoiLeaves = 20;

// Category ids start here; the category section is indexed by id - 7000.
inline constexpr u32 kPoiCategoryBase = 7000;

// Key of the points of interest of one category in one municipality: the
// key of the POI section's blocks and the order of its records.
constexpr u32 PoiGroupKey(u32 category, u32 municipality)
{
    return (category - kPoiCategoryBase) * (1u << 20) + (municipality & 0xFFFFF);
}

// Coordinates are stored divided by 32; this stored value means unset.
inline constexpr u32 kStoredCoordinateUnset = 0x03FFFFFF;
inline constexpr i32 kCoordinateUnset = 0x7FFFFFFF;

constexpr i32 DecodeCoordinate(u32 stored)
{
    const u32 v = stored << 5;
    return v == 0x7FFFFFE0u ? kCoordinateUnset : static_cast<i32>(v);
}
// Rounds to the nearest multiple of 32; unset stays unset.
constexpr u32 EncodeCoordinate(i32 value)
{
    if (value == kCoordinateUnset)
        return kStoredCoordinateUnset;
    return static_cast<u32>((static_cast<i64>(value) + 16) >> 5);
}

// The Windows code page of names for a descriptor (header word 21) and a
// municipality's script flag; -1 stands for no open file at the callers.
// Low half 0: the high half. High half 0: the word. Both set (mixed
// scripts): by the flag, 0 for flag 0 and 1250 for unknown flags.
constexpr i32 CodePageOfDescriptor(u32 descriptor, u32 scriptFlag)
{
    if ((descriptor & 0xFFFF) == 0)
        return static_cast<i32>(descriptor >> 16);
    if ((descriptor >> 16) == 0)
        return static_cast<i32>(descriptor);
    switch (scriptFlag)
    {
    case 0:
        return 0;
    case kScriptCyrillic:
        return 1251;
    case kScriptArabic:
        return 1256;
    case kScriptGreek:
        return 1253;
    case kScriptHebrew:
        return 1255;
    default:
        return 1250;
    }
}
