#include "addressdb/house_number_set.h"

#include "addressdb/address_records.h"

namespace
{
bool ReadSide(CDataBlock& block, HouseNumberSide& side)
{
    return block.ReadI32(side.first) && block.ReadI32(side.last) && block.ReadU8(side.flag0) &&
           block.ReadU8(side.extrasFlag) && block.ReadU8(side.scheme) && block.ReadU8(side.flag3) &&
           block.ReadText(side.firstText) && block.ReadText(side.lastText);
}

bool ReadRange(CDataBlock& block, HouseNumberRange& range)
{
    u32 flags = 0;
    u32 count = 0;
    if (!block.ReadU32(flags) || !block.ReadU32(range.linkId) || !ReadSide(block, range.side1) ||
        !ReadSide(block, range.side2) || !block.ReadU32(count) || count > block.Remaining() / kHouseExtraMinSize)
        return false;
    range.extras.resize(count);
    for (HouseNumberExtra& e : range.extras)
    {
        if (!block.ReadU32(e.value) || !block.ReadI32(e.number) || !block.ReadU8(e.side) || !block.ReadU8(e.flag) ||
            !block.ReadText(e.text))
            return false;
    }
    if (!(flags & kHouseRangeHasNumbers))
        return true;
    if (!block.ReadU32(count) || count > block.Remaining() / kHouseNumberMinSize)
        return false;
    range.numbers.resize(count);
    for (HouseNumber& n : range.numbers)
    {
        if (!block.ReadI32(n.number) || !block.ReadText(n.text) || !ReadCoordinates(block, n.latitude, n.longitude))
            return false;
    }
    return true;
}
} // namespace

bool HouseNumberSet::Parse(CDataBlock& block)
{
    u32 count = 0;
    if (!block.ReadI32(number) || !block.ReadU32(count) || count > block.Remaining() / kHouseRangeMinSize)
        return false;
    ranges.resize(count);
    for (HouseNumberRange& r : ranges)
    {
        if (!ReadRange(block, r))
            return false;
    }
    if (!block.ReadU32(count) || count > block.Remaining() / kStreetCrossingSize)
        return false;
    crossings.resize(count);
    for (StreetCrossing& c : crossings)
    {
        // The count check above leaves room for all of them.
        block.ReadI32(c.streets[0]);
        block.ReadI32(c.streets[1]);
        block.ReadI32(c.streets[2]);
        ReadCoordinates(block, c.latitude, c.longitude);
    }
    if (!ReadCoordinates(block, latitude, longitude))
        return false;
    if (ranges.empty() && !crossings.empty())
    {
        latitude = crossings[crossings.size() / 2].latitude;
        longitude = crossings[crossings.size() / 2].longitude;
    }
    return true;
}
