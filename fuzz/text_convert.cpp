// Outside bytes through the text conversions and, as a format string, through
// the formatter: nothing may read out of bounds, and UTF-8 written by the
// program must decode back to the same units.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/str.h"
#include "core/text_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CStrA bytes(data, u32(size));
    const CStr wide = Utf8ToWide(bytes);
    if (wide.GetLength() > size)
    {
        std::abort();
    }
    const CStrA encoded = WideToUtf8(wide);
    if (Utf8ToWide(encoded) != wide)
    {
        std::abort();
    }
    const CStrA upper = WideToUtf8Upper(wide, true);
    const CStr ansi = AnsiToWide(bytes);
    if (ansi.GetLength() != size)
    {
        std::abort();
    }

    // The bytes as format strings, narrow and wide, with one argument of each kind.
    const std::string format(reinterpret_cast<const char*>(data), size);
    CStrA narrow;
    narrow.Format(format.c_str(), 42, -1.5, u"wide", "bytes", 'c', i64(-7), u8(200));
    CStr formatted;
    formatted.Format(wide, 42, -1.5, u"wide", "bytes", 'c', i64(-7), u8(200));

    u32 position = 0;
    const CStr delimiters = wide.Left(2);
    for (int i = 0; i < 4; ++i)
    {
        wide.Tokenize(delimiters, position);
    }
    return 0;
}
