/*
 * Turns one line of receiver text into a group, a frequency or a time stamp, and writes a group
 * back as text. ParseLine decides the kind from the first characters and reads the rest strictly;
 * ParseRdsLine wraps it so that a line rejected halfway hands out no half-filled group. Nothing is
 * kept between calls.
 */
#include "traffic/rds_groups.h"

namespace
{
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A decimal number of 1..9 digits filling the whole text.
bool ParseDecimal(std::string_view text, uint32_t& out)
{
    // Nine digits at most keep the value at 999,999,999 or below, so the 32-bit sum cannot
    // overflow; out is written only on success.
    if (text.empty() || text.size() > 9)
        return false;
    uint32_t v = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    out = v;
    return true;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}
}

namespace
{
RdsLine ParseLine(std::string_view line)
{
    RdsLine out;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // Measured after the "\r" is dropped but before blanks are trimmed, so padding counts towards
    // the 128.
    if (line.size() > kRdsMaxLineLength)
    {
        out.kind = RdsLineKind::Malformed;
        return out;
    }
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#')
        return out;
    // From here each early return reports a malformed line; only a branch that has read everything
    // changes the kind.
    out.kind = RdsLineKind::Malformed;
    if (text.front() == ':')
    {
        if (ParseDecimal(text.substr(1), out.value))
            out.kind = RdsLineKind::Pace;
        return out;
    }
    // The blank keeps a group whose first block begins with F, such as F201, out of this branch.
    if (text.size() >= 2 && text[0] == 'F' && IsBlank(text[1]))
    {
        if (ParseDecimal(Trim(text.substr(2)), out.value))
            out.kind = RdsLineKind::Frequency;
        return out;
    }
    size_t at = 0;
    for (int b = 0; b < 4; b++)
    {
        if (b > 0)
        {
            if (at >= text.size() || !IsBlank(text[at]))
                return out;
            while (at < text.size() && IsBlank(text[at]))
                at++;
        }
        if (text.size() - at < 4)
            return out;
        const std::string_view block = text.substr(at, 4);
        at += 4;
        // The block stays 0 and its valid bit clear: "2401 ---- E0CD 4142" ends with valid 0xD.
        if (block == "----")
            continue;
        uint16_t value = 0;
        for (char c : block)
        {
            const int d = HexDigit(c);
            if (d < 0)
                return out;
            value = static_cast<uint16_t>(value << 4 | d);
        }
        out.group.block[b] = value;
        out.group.valid |= static_cast<uint8_t>(1 << b);
    }
    if (at != text.size())
        return out;
    out.kind = RdsLineKind::Group;
    return out;
}

}

RdsLine ParseRdsLine(std::string_view line)
{
    RdsLine out = ParseLine(line);
    if (out.kind != RdsLineKind::Group)
        out.group = RdsGroup{};
    return out;
}

std::string FormatRdsGroup(const RdsGroup& group)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(19);
    for (int b = 0; b < 4; b++)
    {
        if (b > 0)
            s.push_back(' ');
        if (!group.Has(b))
        {
            s += "----";
            continue;
        }
        for (int shift = 12; shift >= 0; shift -= 4)
            s.push_back(kHex[group.block[b] >> shift & 0xF]);
    }
    return s;
}
