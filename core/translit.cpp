#include "core/translit.h"

#include "core/arabic.h"
#include "core/char_class.h"
#include "core/text_convert.h"

#include <cstring>
#include <string>

namespace
{
// --- Latin to Cyrillic ------------------------------------------------------

// SH Ш, CH Ч, ZH Ж, YU Ю, YA Я, IE Е, IO Ё, '' Ъ; SHCH Щ is tried before them.
struct Digraph
{
    char16_t first, second, cyrillic;
};

constexpr Digraph kCyrillicDigraphs[] = {
    {u'S', u'H', 0x0428}, {u'C', u'H', 0x0427}, {u'Z', u'H', 0x0416}, {u'Y', u'U', 0x042E},
    {u'Y', u'A', 0x042F}, {u'I', u'E', 0x0415}, {u'I', u'O', 0x0401}, {u'\'', u'\'', 0x042A},
};

// 'A'..'Z': А Б Ц Д Э Ф Г Х И Й К Л М Н О П - Р С Т У В - - Ы З.
// Q, W and X give two letters and are handled apart.
constexpr char16_t kCyrillicLetters[26] = {
    0x0410, 0x0411, 0x0426, 0x0414, 0x042D, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0,    0x0420, 0x0421, 0x0422, 0x0423, 0x0412, 0,    0,    0x042B, 0x0417,
};

// --- Latin to Greek ---------------------------------------------------------

// 'A'..'Z': Α Β Χ Δ Ε Φ Γ Η Ι Ο Κ Λ Μ Ν Ω Π _ Ρ Σ Τ Υ Θ Ψ Ξ Ψ Ζ, and the
// same in lower case for 'a'..'z'; '_' for Q, which has no Greek letter.
constexpr char16_t kGreekUpper[26] = {
    0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x039F, 0x039A, 0x039B, 0x039C,
    0x039D, 0x03A9, 0x03A0, u'_', 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x0398, 0x03A8, 0x039E, 0x03A8, 0x0396,
};
constexpr char16_t kGreekLower[26] = {
    0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03BF, 0x03BA, 0x03BB, 0x03BC,
    0x03BD, 0x03C9, 0x03C0, u'_', 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03B8, 0x03C8, 0x03BE, 0x03C8, 0x03B6,
};

// --- Romanisation -----------------------------------------------------------

// U+0410..U+042F; the lower-case letters U+0430..U+044F use the same entries
// lower-cased.
constexpr const char* kCyrillicRoman[32] = {
    "A", "B", "V", "G", "D", "IE", "ZH", "Z", "I", "J",  "K",  "L",  "M", "N", "O",  "P",
    "R", "S", "T", "U", "F", "H",  "C",  "CH", "SH", "SHCH", "''", "Y", "'", "E", "YU", "YA",
};
constexpr const char* kCyrillicRomanLower[32] = {
    "a", "b", "v", "g", "d", "ie", "zh", "z", "i", "j",  "k",  "l",  "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "h",  "c",  "ch", "sh", "shch", "''", "y", "'", "e", "yu", "ya",
};

// U+00C0..U+0180: the letter without its accents; '#' stands for "ss"
// (sharp s), the only sequence of the range. Sharp s is spelt "ss" where it
// cannot be written, so that is how a user types it on a plain keyboard.
constexpr char kLatinRoman[] = "AAAAAAACEEEEIIIIDNOOOOO_OUUUUY_#"    // U+00C0
                               "aaaaaaaceeeeiiii_nooooo_ouuuuy_y"    // U+00E0
                               "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"    // U+0100
                               "GgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"    // U+0120
                               "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSs"    // U+0140
                               "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzf"    // U+0160
                               "_";                                  // U+0180
static_assert(sizeof(kLatinRoman) - 1 == 0x0180 - 0x00C0 + 1);

// U+0391..U+03C9 ('_' for U+03A2, which is unassigned, and U+03AA..U+03B0).
constexpr char kGreekRoman[] = "ABGDEZHVIKLMNXJPR_STUFCWO"    // U+0391
                               "_______"                      // U+03AA
                               "abgdezhviklmnxjprsstufcwo";   // U+03B1
static_assert(sizeof(kGreekRoman) - 1 == 0x03C9 - 0x0391 + 1);

// U+0621..U+0651.
constexpr char kArabicRoman[] = "_aayazabccdefghhiijklmnopq_____-rstuvxyazz_______";
static_assert(sizeof(kArabicRoman) - 1 == 0x0651 - 0x0621 + 1);

// Romanises one unit into at most four ASCII bytes; returns the count.
size_t RomanizeUnit(char16_t c, char out[4])
{
    auto put = [&](const char* s) {
        const size_t n = std::strlen(s);
        std::memcpy(out, s, n);
        return n;
    };
    auto one = [&](char b) {
        out[0] = b;
        return size_t(1);
    };

    if (c == 0x0400 || c == 0x0451)
        return put("io");
    if (c == 0x0401)
        return put("IO");
    if (c >= 0x0402 && c <= 0x040F)
        return one('_');
    if (c >= 0x0410 && c <= 0x042F)
        return put(kCyrillicRoman[c - 0x0410]);
    if (c >= 0x0430 && c <= 0x044F)
        return put(kCyrillicRomanLower[c - 0x0430]);
    if (c >= 0x00C0 && c <= 0x0180)
    {
        const char b = kLatinRoman[c - 0x00C0];
        return b == '#' ? put("ss") : one(b);
    }
    if (c >= 0x0391 && c <= 0x03C9)
        return one(kGreekRoman[c - 0x0391]);
    if (c >= 0x0621 && c <= 0x06D2)
    {
        if (c <= 0x0651)
            return one(kArabicRoman[c - 0x0621]);
        // Past the letter table: Arabic-Indic digits as digits, the rest
        // (marks and the extended letters) as one placeholder each.
        if (c >= 0x0660 && c <= 0x0669)
            return one(static_cast<char>('0' + (c - 0x0660)));
        return one('_');
    }
    if (c >= 0xFE70 && c <= 0xFEFC)
    {
        int row = FindDualJoiningRow(c, /*baseOnly=*/false);
        if (row >= 0)
            return RomanizeUnit(kDualJoiningRows[row].base, out);
        row = FindRightJoiningRow(c, /*baseOnly=*/false);
        if (row >= 0)
            return RomanizeUnit(kRightJoiningRows[row].base, out);
    }
    return one(static_cast<char>(c & 0xFF));
}

char AsciiUpper(char b)
{
    return (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : b;
}
} // namespace

u32 DetectCodePage(const CStr& text)
{
    const u32 n = text.GetLength();
    if (n == 0)
        return kCodePageLatin;
    const char16_t* p = text;
    u32 i = 0;
    while (i < n && (IsWideDigit(p[i]) || IsWideSpace(p[i])))
        i++;
    const char16_t c = i < n ? p[i] : p[n - 1];

    if (c >= 0x41 && c <= 0x7A)
        return kCodePageLatin;
    if (IsArabicLetter(c))
        return kCodePageArabic;
    if (c >= 0x0400 && c <= 0x044F)
        return kCodePageCyrillic;
    if (c >= 0x0391 && c <= 0x03C9)
        return kCodePageGreek;
    if (c >= 0x05D0 && c <= 0x05EA)
        return kCodePageHebrew;
    return kCodePageLatin;
}

CStrA TransliterateByCodePage(const CStr& text, u32 codePage, bool upper)
{
    if (text.GetLength() == 0)
        return CStrA();
    if (codePage == 0)
        codePage = DetectCodePage(text);
    switch (codePage)
    {
    case kCodePageCyrillic:
        return WideToUtf8Upper(LatinToCyrillic(text), upper);
    case kCodePageGreek:
        return WideToUtf8Upper(LatinToGreek(text), upper);
    case kCodePageArabic:
        return WideToUtf8Upper(text, upper);
    default:
        return RomanizeToAscii(text, upper);
    }
}

CStr LatinToCyrillic(const CStr& text)
{
    CStr up = text;
    up.MakeUpper();
    const char16_t* p = up;
    const u32 n = up.GetLength();
    CStr out;
    u32 i = 0;
    while (i < n && p[i] != 0)
    {
        if (n - i >= 4 && p[i] == u'S' && p[i + 1] == u'H' && p[i + 2] == u'C' && p[i + 3] == u'H')
        {
            out.AppendChar(0x0429);
            i += 4;
            continue;
        }
        bool digraph = false;
        if (n - i >= 2)
        {
            for (const Digraph& d : kCyrillicDigraphs)
            {
                if (p[i] == d.first && p[i + 1] == d.second)
                {
                    out.AppendChar(d.cyrillic);
                    i += 2;
                    digraph = true;
                    break;
                }
            }
        }
        if (digraph)
            continue;

        const char16_t c = p[i++];
        switch (c)
        {
        case u'Q':
            out.Append(u"\u041A\u0412");
            break;
        case u'W':
            out.Append(u"\u0412\u0412");
            break;
        case u'X':
            out.Append(u"\u041A\u0421");
            break;
        case u'\'':
            out.AppendChar(0x042C);
            break;
        default:
            out.AppendChar(c >= u'A' && c <= u'Z' ? kCyrillicLetters[c - u'A'] : c);
            break;
        }
    }
    return out;
}

CStr LatinToGreek(const CStr& text)
{
    const char16_t* p = text;
    const u32 n = text.GetLength();
    std::u16string out(p, p + n);
    for (char16_t& c : out)
    {
        if (c >= u'A' && c <= u'Z')
            c = kGreekUpper[c - u'A'];
        else if (c >= u'a' && c <= u'z')
            c = kGreekLower[c - u'a'];
    }
    return CStr(out.data(), n);
}

CStrA RomanizeToAscii(const CStr& text, bool upper)
{
    const char16_t* p = text;
    const u32 n = text.GetLength();
    char bytes[4];
    u32 size = 0;
    for (u32 i = 0; i < n; i++)
        size += static_cast<u32>(RomanizeUnit(p[i], bytes));

    CStrA key;
    if (size == 0)
        return key;
    char* out = key.GetBuffer(size);
    u32 at = 0;
    for (u32 i = 0; i < n; i++)
    {
        const size_t count = RomanizeUnit(p[i], bytes);
        for (size_t k = 0; k < count; k++)
            out[at++] = upper ? AsciiUpper(bytes[k]) : bytes[k];
    }
    key.ReleaseBuffer(size);
    return key;
}

u32 RomanizedLength(char16_t unit)
{
    char bytes[4];
    return static_cast<u32>(RomanizeUnit(unit, bytes));
}

CStr TranslitNextChars(const char16_t* typed)
{
    if (!typed || typed[0] == 0)
        return CStr();
    size_t n = 0;
    while (typed[n] != 0)
        n++;
    CStr next;
    switch (typed[n - 1])
    {
    case u'C':
    case u'S':
    case u'Z':
        next.Append(u"H");
        break;
    case u'H':
        next.Append(u"C");
        break;
    case u'I':
        next.Append(u"EO");
        break;
    case u'Y':
        next.Append(u"UA");
        break;
    default:
        break;
    }
    next.AppendChar(u'\'');
    return next;
}
