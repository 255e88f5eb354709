// Fuzz target: the reader of the adjustment values file. Every value it keeps
// must lie in its accepted range, and the values written back must read back
// the same, rounded to two decimals.
#include "dialogs/settings/adjust_dialog.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > adjset::kMaxFileBytes)
        return 0;
    adjset::Values values = adjset::kDefaults;
    const size_t fields = adjset::Parse(data, size, values);
    if (fields > adjset::kValueCount)
        std::abort();
    for (size_t i = 0; i < adjset::kValueCount; i++)
    {
        if (!adjset::IsAcceptable(i, values[i]))
            std::abort();
    }
    const std::string bytes = adjset::Format(values);
    adjset::Values again = adjset::kDefaults;
    if (adjset::Parse(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), again) != adjset::kValueCount)
        std::abort();
    for (size_t i = 0; i < adjset::kValueCount; i++)
    {
        if (std::fabs(again[i] - values[i]) > 0.005 + 1e-9 * std::fabs(values[i]))
            std::abort();
    }
    return 0;
}
