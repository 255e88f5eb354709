// Fuzz target: a decoded block of the address database's street section
// (see address_block.h).
#include "fuzz/address_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    CStreetBlock block;
    return FuzzAddressBlock(data, size, block);
}
