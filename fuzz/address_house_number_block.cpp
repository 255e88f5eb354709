// Fuzz target: a decoded block of the address database's house number section
// (see address_block.h); every set that parses is then listed, with a short
// straight polyline on each range so that its numbers are placed too, and its
// list must come out in order without empty items.
#include "fuzz/address_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    CHouseNumberBlock block;
    FuzzAddressBlock(data, size, block);
    for (HouseNumberSet set : block.Records())
    {
        for (HouseNumberRange& range : set.ranges)
            range.polyline = {CGeoPoint(187200000, 46800000), CGeoPoint(187203200, 46803200)};
        std::vector<HouseNumber> list;
        const bool listed = set.ListNumbers(&list, (data[0] & 8) != 0);
        AddressFuzzCheck(listed == !list.empty() && list.size() <= HouseNumberSet::kMaxListedNumbers);
        for (size_t i = 0; i < list.size(); i++)
        {
            AddressFuzzCheck(list[i].number >= 0 || list[i].text.IsNotEmpty());
            AddressFuzzCheck(i == 0 || !(list[i] < list[i - 1]));
        }
    }
    return 0;
}
