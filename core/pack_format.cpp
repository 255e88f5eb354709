/*
 * Decodes a name sequence by sequence and tests each resulting unit rather than the raw bytes; on
 * failure, out may keep the units decoded so far.
 */
#include "core/pack_format.h"

namespace fsys
{
namespace
{
// One UTF-8 sequence; false for a bad lead, a bad continuation or a sequence
// that runs past the end.
bool DecodeOne(const uint8_t* p, size_t left, uint32_t& cp, size_t& used)
{
    const uint8_t lead = p[0];
    size_t extra = 0;
    if (lead < 0x80)
    {
        cp = lead;
        used = 1;
        return true;
    }
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the refusal.
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        extra = 1;
        cp = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        extra = 2;
        cp = lead & 0x0F;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        extra = 3;
        cp = lead & 0x07;
    }
    else
    {
        return false;
    }
    // Checked before any continuation byte is read: with extra 1 and left 1, p[1] would lie past
    // the end.
    if (extra >= left)
        return false;
    for (size_t i = 1; i <= extra; i++)
    {
        if ((p[i] & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    used = extra + 1;
    return true;
}
}

bool DecodePackName(const uint8_t* bytes, size_t size, std::u16string& out)
{
    out.clear();
    if (size == 0 || size > kPackMaxNameBytes)
        return false;
    size_t pos = 0;
    while (pos < size)
    {
        uint32_t cp = 0;
        size_t used = 0;
        if (!DecodeOne(bytes + pos, size - pos, cp, used))
            return false;
        // The mask comes before the test: F0 90 80 AF gives 0x1002F, cut to 0x2F, which is "/" and
        // refused.
        const char16_t unit = static_cast<char16_t>(cp & 0xFFFF);
        if (unit == 0 || unit == u'/' || unit == u'\\')
            return false;
        out.push_back(unit);
        pos += used;
    }
    return out != u"." && out != u"..";
}
}
