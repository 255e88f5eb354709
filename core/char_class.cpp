/*
 * Classifies UTF-16 units by fixed ranges and reads C-style integers from them. ScanCInt32 builds
 * on ScanCInteger, which takes its digits from DigitValue; that knows ASCII only, so other digits
 * accepted by IsWideDigit end a number.
 */
#include "core/char_class.h"

bool IsWideSpace(u32 c)
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    switch (c)
    {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool IsWideDigit(u32 c)
{
    return (c >= u'0' && c <= u'9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9) ||
           (c >= 0xFF10 && c <= 0xFF19) || c == 0x00B2 || c == 0x00B3 || c == 0x00B9;
}

bool IsAsciiSpace(u32 c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

int DigitValue(u32 c)
{
    if (c >= u'0' && c <= u'9')
        return static_cast<int>(c - u'0');
    if (c >= u'a' && c <= u'z')
        return static_cast<int>(c - u'a') + 10;
    if (c >= u'A' && c <= u'Z')
        return static_cast<int>(c - u'A') + 10;
    return kNoDigit;
}

bool ScanCInteger(const char16_t* s, u32 n, u32& pos, bool& negative, u64& magnitude, u64 limit)
{
    u32 p = pos;
    while (p < n && IsAsciiSpace(s[p]))
        ++p;
    // The sign and magnitude are overwritten even when the scan fails; only pos is kept.
    negative = false;
    if (p < n && (s[p] == u'+' || s[p] == u'-'))
        negative = s[p++] == u'-';
    int base = 10;
    if (p < n && s[p] == u'0')
    {
        base = 8;
        // The prefix counts only with a hexadecimal digit behind it: "0xg" reads as 0 and leaves
        // pos on the x. Without a prefix the 0 is not skipped, so a lone "0" still has its digit.
        if (p + 2 < n && (s[p + 1] == u'x' || s[p + 1] == u'X') && DigitValue(s[p + 2]) < 16)
        {
            base = 16;
            p += 2;
        }
    }
    const u32 first = p;
    magnitude = 0;
    while (p < n && DigitValue(s[p]) < base)
    {
        // Once above the limit it stays there: the product never wraps.
        if (magnitude <= limit)
            magnitude = magnitude * static_cast<u64>(base) + static_cast<u64>(DigitValue(s[p]));
        ++p;
    }
    if (p == first)
        return false;
    if (magnitude > limit)
        magnitude = limit;
    pos = p;
    return true;
}

bool ScanCInt32(const char16_t* s, u32 n, u32& pos, i32& value)
{
    bool negative = false;
    u64 magnitude = 0;
    // The limit is 2^31, one above the largest positive value, so that -2147483648 fits; a
    // positive 2147483648 is clamped below.
    constexpr u64 kLimit = u64{0x80000000};
    if (!ScanCInteger(s, n, pos, negative, magnitude, kLimit))
        return false;
    if (negative)
        value = static_cast<i32>(-static_cast<i64>(magnitude));
    else
        value = magnitude > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(magnitude);
    return true;
}
