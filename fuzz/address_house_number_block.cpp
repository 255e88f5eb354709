// Fuzz target: a decoded block of the address database's house number section
// (see address_block.h).
#include "fuzz/address_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    CHouseNumberBlock block;
    return FuzzAddressBlock(data, size, block);
}
