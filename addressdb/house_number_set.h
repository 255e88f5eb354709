// A street's house-number set (section 3 of the address database): for the
// road links along the street, which numbers lie on each side, the explicit
// numbers with their own positions, and where other streets cross it. This
// header holds the record as stored and read; the numbers a set lists and
// their places are worked out from it for the house-number dialog.
#pragma once

#include "core/data_file.h"
#include "core/geo.h"
#include "core/str.h"

#include <vector>

struct HouseNumberSide
{
    i32 first = -1; // negative: none
    i32 last = -1;
    u8 flag0 = 0;
    u8 extrasFlag = 0; // non-zero: the range's extras are added to this side
    u8 scheme = 0;     // 0, 1 none; 2, 3 every second; 4 every number; 5+ first and last only
    u8 flag3 = 0;
    CStr firstText;
    CStr lastText;
};

struct HouseNumberExtra
{
    u32 value = 0;
    i32 number = 0;
    u8 side = 0; // 1 side 1 only, 2 side 2 only, else both
    u8 flag = 0;
    CStr text;
};

// One house number: number (negative: text only), text and position.
struct HouseNumber
{
    i32 number = -1;
    CStr text;
    i32 latitude = CGeoPoint::kUnset;
    i32 longitude = CGeoPoint::kUnset;
};

// The numbers along one road link of the street.
struct HouseNumberRange
{
    std::vector<CGeoPoint> polyline; // not stored: the link's, filled on request
    u32 linkId = 0;
    HouseNumberSide side1;
    HouseNumberSide side2;
    std::vector<HouseNumberExtra> extras;
    std::vector<HouseNumber> numbers; // explicit numbers with their own positions
};

// Up to three streets that meet the set's street at one point (-1: none).
struct StreetCrossing
{
    i32 streets[3] = {-1, -1, -1};
    i32 latitude = CGeoPoint::kUnset;
    i32 longitude = CGeoPoint::kUnset;
};
inline constexpr u32 kStreetCrossingSize = 20;

struct HouseNumberSet
{
    i32 number = -1;
    std::vector<HouseNumberRange> ranges;
    std::vector<StreetCrossing> crossings;
    i32 latitude = CGeoPoint::kUnset;
    i32 longitude = CGeoPoint::kUnset;

    // Reads one stored set. Every count is checked against the bytes left
    // before anything is allocated for it. A set without ranges but with
    // crossings takes the position of its middle crossing.
    bool Parse(CDataBlock& block);
    static constexpr u32 kMinSize = 4 + 4 + 4 + 8;
};

// Bit 31 of a range's flags word: explicit numbers follow its extras.
inline constexpr u32 kHouseRangeHasNumbers = 0x80000000u;
// Smallest stored range, side and extra, for the count checks.
inline constexpr u32 kHouseSideMinSize = 4 + 4 + 4 + 2 + 2;
inline constexpr u32 kHouseRangeMinSize = 4 + 4 + 2 * kHouseSideMinSize + 4;
inline constexpr u32 kHouseExtraMinSize = 4 + 4 + 1 + 1 + 2;
inline constexpr u32 kHouseNumberMinSize = 4 + 2 + 8;
