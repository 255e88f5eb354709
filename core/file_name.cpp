#include "core/file_name.h"

#include "core/text_convert.h"

namespace
{
// The longest name a Linux folder entry may have, in bytes.
constexpr u32 kMaxNameBytes = 255;
} // namespace

bool IsPlainFileName(const CStr& name)
{
    const u32 n = name.GetLength();
    if (n == 0 || name == u"." || name == u"..")
        return false;
    for (u32 i = 0; i < n; ++i)
    {
        const char16_t c = name.GetAt(i);
        if (c < 32 || c == u'/' || c == u'\\' || c == u':')
            return false;
    }
    return WideToUtf8(name).GetLength() <= kMaxNameBytes;
}
