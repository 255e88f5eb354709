// Fuzz target: a decoded block of the address database's point-of-interest section
// (see address_block.h).
#include "fuzz/address_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    CPoiBlock block(AddressFuzzVersion(data));
    return FuzzAddressBlock(data, size, block);
}
