// The route parameter file reader: the input is read as "hl.cfg" for one
// group and for two, through the C library's stream like the file itself,
// and each of its lines goes through the number scanner.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "routing/route_search_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 16)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (u32 groups : {1u, 2u})
    {
        std::FILE* file = fmemopen(text.data(), text.size(), "r");
        if (!file)
            return 0;
        RouteSearchParams params;
        const u32 taken = ReadRouteParameters(file, params, groups);
        std::fclose(file);
        if (taken > 5 * groups)
            __builtin_trap();
    }
    u32 value = 0;
    ScanUnsigned(text.c_str(), value);
    return 0;
}
