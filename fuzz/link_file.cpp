// Parses arbitrary bytes as a link file ("lnk") and checks the pairs: the
// packed form gives exactly the pairs its count and size allow, read from
// their places; the text form gives pairs that read back the same when
// written out again as text.
#include "mapdata/network_db_set.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
u32 Word(const uint8_t* p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::pair<u32, u32>> pairs = ParseLinkFile(data, size);
    if (size > 0 && data[0] == 0xFF)
    {
        const size_t expected = size < 8 ? 0 : std::min<size_t>(Word(data + 4), (size - 8) / 8);
        if (pairs.size() != expected)
            std::abort();
        for (size_t n = 0; n < pairs.size(); n++)
        {
            if (pairs[n].first != Word(data + 8 + 8 * n) || pairs[n].second != Word(data + 12 + 8 * n))
                std::abort();
        }
        return 0;
    }
    if (pairs.size() > size / 4 + 1)
        std::abort(); // each pair takes at least two digits and a separator
    std::string text;
    for (const auto& [a, b] : pairs)
        text += std::to_string(a) + " " + std::to_string(b) + "\n";
    if (ParseLinkFile(reinterpret_cast<const u8*>(text.data()), text.size()) != pairs)
        std::abort();
    return 0;
}
