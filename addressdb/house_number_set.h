// A street's house-number set (section 3 of the address database): for the
// road links along the street, which numbers lie on each side, the explicit
// numbers with their own positions, and where other streets cross it. This
// header holds the record as stored and read, and what the house-number
// dialog makes of it: the numbers of a range (Expand), the ordered numbers of
// the whole street placed along their links (ListNumbers), and the named
// crossing streets (ListCrossings).
#pragma once

#include "core/data_file.h"
#include "core/geo.h"
#include "core/str.h"

#include <vector>

class CGeocoder;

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

    // The text; when it is empty and the number is 0 or more, the number.
    CStr ToText() const;
    // Two numbers by value; otherwise their texts, the shorter leading run
    // of digits padded with blanks in front, so 9 comes before 10 and 9a
    // before 10b. The numbers 7 and 7a (number 7 both) are equivalent.
    bool operator<(const HouseNumber& other) const;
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

    // The numbers the two sides generate, with their extras, in order along
    // the link and placed evenly along its polyline when it has one. Where
    // both sides give a number, it stays on one of them. A side that would
    // generate more than kMaxSideNumbers gives its first and last only.
    void Expand(std::vector<HouseNumber>* side1, std::vector<HouseNumber>* side2) const;
    static constexpr u32 kMaxSideNumbers = 10000;
};

// Up to three streets that meet the set's street at one point (-1: none).
struct StreetCrossing
{
    i32 streets[3] = {-1, -1, -1};
    i32 latitude = CGeoPoint::kUnset;
    i32 longitude = CGeoPoint::kUnset;
};
inline constexpr u32 kStreetCrossingSize = 20;

// A crossing street as the junction list shows it: its name (with " {n}"
// from its second crossing on) and the crossing's position.
struct CrossingName
{
    CStr name;
    i32 latitude = CGeoPoint::kUnset;
    i32 longitude = CGeoPoint::kUnset;
    u32 codePage = 1250;

    // By the search forms of the names (this one's code page), byte-wise.
    bool operator<(const CrossingName& other) const;
};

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

    // The street's house numbers, ordered, each once (equivalent numbers:
    // the first met), without items that have neither number nor text.
    // stopAfterFirst: only up to the first range that gives any. A set whose
    // ranges give more than kMaxListedNumbers is listed up to there. True
    // when the list is not empty.
    bool ListNumbers(std::vector<HouseNumber>* out, bool stopAfterFirst) const;
    static constexpr u32 kMaxListedNumbers = 65536;
    // The streets crossing this one, read through the geocoder, sorted by
    // name; a street met again is listed again as "name {2}", "name {3}".
    // Streets that cannot be read are left out.
    void ListCrossings(CGeocoder* geocoder, std::vector<CrossingName>* out) const;
};

// The point at distance metres along the polyline (straight segments
// between Earth-centred positions). out is left as it is below two points
// or beyond the end.
void PositionAlongPolyline(const std::vector<CGeoPoint>& points, CFixed distance, CGeoPoint* out);

// Bit 31 of a range's flags word: explicit numbers follow its extras.
inline constexpr u32 kHouseRangeHasNumbers = 0x80000000u;
// Smallest stored range, side and extra, for the count checks.
inline constexpr u32 kHouseSideMinSize = 4 + 4 + 4 + 2 + 2;
inline constexpr u32 kHouseRangeMinSize = 4 + 4 + 2 * kHouseSideMinSize + 4;
inline constexpr u32 kHouseExtraMinSize = 4 + 4 + 1 + 1 + 2;
inline constexpr u32 kHouseNumberMinSize = 4 + 2 + 8;
