// UTF-8 and ANSI conversions. Each conversion measures its result first and
// allocates it once.
#include "core/text_convert.h"

#include <algorithm>

namespace
{

// Linux has no system ANSI code page; the program reads "ANSI" bytes as
// Windows-1252 (Latin-1 plus printable characters in 0x80..0x9F). This is
// the only place that decides it. The five bytes that Windows-1252 leaves
// undefined map to the C1 control of the same value.
const char16_t kAnsiHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

char16_t AnsiByteToUnit(u8 b)
{
    return (b >= 0x80 && b < 0xA0) ? kAnsiHighControls[b - 0x80] : char16_t(b);
}

// Decodes one UTF-8 sequence at p (remaining > 0). Returns the bytes used,
// 0 for an invalid sequence.
size_t DecodeUtf8(const u8* p, size_t remaining, u32& codePoint)
{
    const u8 lead = p[0];
    size_t length;
    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }
    if (lead < 0xC2) // continuation byte, or the overlong leads C0/C1
    {
        return 0;
    }
    if (lead < 0xE0)
    {
        length = 2;
        codePoint = lead & 0x1F;
    }
    else if (lead < 0xF0)
    {
        length = 3;
        codePoint = lead & 0x0F;
    }
    else if (lead <= 0xF4)
    {
        length = 4;
        codePoint = lead & 0x07;
    }
    else
    {
        return 0;
    }
    if (length > remaining)
    {
        return 0;
    }
    for (size_t i = 1; i < length; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
        {
            return 0;
        }
        codePoint = (codePoint << 6) | (p[i] & 0x3F);
    }
    return length;
}

u32 Utf8UnitLength(char16_t unit)
{
    return unit < 0x80 ? 1 : (unit < 0x800 ? 2 : 3);
}

CStrA EncodeUnits(const char16_t* units, u32 count)
{
    u64 size = 0;
    for (u32 i = 0; i < count; ++i)
    {
        size += Utf8UnitLength(units[i]);
    }
    if (size == 0)
    {
        return CStrA();
    }
    if (size > CStrBase::kMaxLength)
    {
        size = CStrBase::kMaxLength; // cut whole units below
    }
    CStrA out;
    u8* p = reinterpret_cast<u8*>(out.GetBuffer(u32(size)));
    u32 written = 0;
    for (u32 i = 0; i < count && written + Utf8UnitLength(units[i]) <= size; ++i)
    {
        written += EncodeUtf8(units[i], p + written);
    }
    out.ReleaseBuffer(written);
    return out;
}

} // namespace

u32 EncodeUtf8(u32 cp, u8* out)
{
    if (cp < 0x80)
    {
        out[0] = u8(cp);
        return 1;
    }
    if (cp < 0x800)
    {
        out[0] = u8(0xC0 | (cp >> 6));
        out[1] = u8(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000)
    {
        out[0] = u8(0xE0 | (cp >> 12));
        out[1] = u8(0x80 | ((cp >> 6) & 0x3F));
        out[2] = u8(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp <= 0x10FFFF)
    {
        out[0] = u8(0xF0 | (cp >> 18));
        out[1] = u8(0x80 | ((cp >> 12) & 0x3F));
        out[2] = u8(0x80 | ((cp >> 6) & 0x3F));
        out[3] = u8(0x80 | (cp & 0x3F));
        return 4;
    }
    return 0;
}

CStr Utf8ToWide(const char* bytes, size_t size)
{
    if (!bytes || size == 0)
    {
        return CStr();
    }
    const u8* p = reinterpret_cast<const u8*>(bytes);
    // First pass: count the units up to the first invalid sequence.
    size_t units = 0;
    size_t end = 0;
    u32 cp = 0;
    while (end < size && units < CStrBase::kMaxLength)
    {
        const size_t used = DecodeUtf8(p + end, size - end, cp);
        if (used == 0)
        {
            break;
        }
        end += used;
        ++units;
    }
    if (units == 0)
    {
        return CStr();
    }
    CStr out;
    char16_t* w = out.GetBuffer(u32(units));
    size_t pos = 0;
    for (size_t i = 0; i < units; ++i)
    {
        pos += DecodeUtf8(p + pos, end - pos, cp);
        w[i] = char16_t(cp); // low 16 bits of a code point above U+FFFF
    }
    out.ReleaseBuffer(u32(units));
    return out;
}

CStr Utf8ToWide(const CStrA& bytes)
{
    return Utf8ToWide(bytes.GetData(), bytes.GetLength());
}

CStrA WideToUtf8(const CStr& text)
{
    return EncodeUnits(text.GetString(), text.GetLength());
}

CStrA WideToUtf8Upper(const CStr& text, bool upper)
{
    if (!upper || text.IsEmpty())
    {
        return WideToUtf8(text);
    }
    CStr copy = text;
    copy.MakeUpper(); // maps each unit; the length ends at the first 0 unit
    return WideToUtf8(copy);
}

std::string WideToUtf8String(const CStr& text)
{
    const CStrA bytes = WideToUtf8(text);
    return std::string(bytes.GetData(), bytes.GetLength());
}

CStr AnsiToWide(const CStrA& bytes)
{
    const u32 n = bytes.GetLength();
    if (n == 0)
    {
        return CStr();
    }
    CStr out;
    char16_t* w = out.GetBuffer(n);
    const u8* p = bytes.GetBytes();
    for (u32 i = 0; i < n; ++i)
    {
        w[i] = AnsiByteToUnit(p[i]);
    }
    out.ReleaseBuffer(n);
    return out;
}
