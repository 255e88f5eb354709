// The program's printf-style formatter behind CStr::Format and CStrA::Format.
//
// Directives: %[flags][width][.precision][length]conversion with the flags
// "-+ #0", widths and precisions as digits or "*", the length modifiers
// hh h l ll L q j z t w I I32 I64, and the conversions d i u o x X c C s S
// f F e E g G a A p n %. Arguments carry their own types (CFormatArg), so:
// - "%s" and "%S" print whatever text they are given; wide text goes into a
//   byte result as UTF-8 and byte text into a wide result is read as UTF-8;
// - an integer prints at its own width ("%d" of an i64 prints all of it);
//   "%u"/"%x" of a negative value show it at the argument's width, as C does;
//   "h" and "hh" cut to 16 and 8 bits;
// - a missing argument prints as 0 or as empty text; a number given for "%s"
//   prints nothing; "%n" writes nothing.
// Numbers use the "C" conventions whatever the process locale is.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/str.h"
#include "core/text_convert.h"

namespace
{

// A result must stay below this many units; a longer one keeps the old text.
constexpr size_t kFormatLimit = 9216;

// One directive as Run parsed it. Run builds a fresh Spec for each "%", so the defaults here are
// what a bare "%d" gets, and no flag carries over to the next directive.
struct Spec
{
    bool left = false;
    // When both are given, plus wins over space. Both act only on signed integers and
    // floating-point conversions.
    bool plus = false;
    bool space = false;
    bool alt = false;
    // Zero padding gives way to left, and each conversion can refuse it through the zeroPadAllowed
    // argument of Emit.
    bool zero = false;
    size_t width = 0;
    int precision = -1; // -1: none given
    int lengthBits = 0; // 8 or 16 for hh/h, 32 for I32, 0 otherwise
    char conversion = 0;
};

// Formats once: Run parses a directive, a conversion method takes its argument with NextArg, and
// Emit appends the padded piece to m_out. Neither m_next nor m_out is ever reset, so each call
// needs a new object. The arguments are borrowed, and the texts they point to must stay alive
// until Run returns.
template<class Unit>
class Formatter
{
public:
    Formatter(const CFormatArg* args, u32 count) : m_args(args), m_count(count) {}

    // Formats into m_out; false when the result reaches the limit.
    bool Run(const Unit* format);

    // Complete only after Run returned true; after false it holds the part written before the
    // limit was noticed.
    const std::basic_string<Unit>& Result() const { return m_out; }

private:
    using String = std::basic_string<Unit>;

    // Gives null once the arguments are used up. The callers turn that into 0 or an empty text, so
    // a format with too many directives never reads past the array.
    const CFormatArg* NextArg() { return m_next < m_count ? &m_args[m_next++] : nullptr; }
    int NextInt();
    void Emit(const Spec& spec, const std::string& prefix, const String& body, bool zeroPadAllowed);
    void EmitAscii(const Spec& spec, const std::string& prefix, const std::string& body, bool zeroPadAllowed);
    void Integer(Spec spec);
    void Float(const Spec& spec);
    void Char(const Spec& spec);
    void Text(const Spec& spec);
    void Pointer(const Spec& spec);
    // Widens char by char without decoding, so it is right only for ASCII such as digits, signs
    // and "inf".
    static String FromAscii(const std::string& s) { return String(s.begin(), s.end()); }
    static void AppendWide(String& out, const char16_t* text, size_t n);
    static void AppendBytes(String& out, const char* text, size_t n);

    const CFormatArg* m_args;
    u32 m_count;
    u32 m_next = 0;
    String m_out;
};

// Reads the argument of a "*" width or precision. Values outside int are clamped instead of
// wrapped: 5000000000 becomes INT_MAX, which Run then cuts to the limit. An argument that is not
// an integer is still used up and counts as 0.
template<class Unit>
int Formatter<Unit>::NextInt()
{
    const CFormatArg* a = NextArg();
    if (!a)
    {
        return 0;
    }
    switch (a->kind)
    {
    case CFormatArg::Kind::Signed:
        return a->s < INT_MIN ? INT_MIN : (a->s > INT_MAX ? INT_MAX : int(a->s));
    case CFormatArg::Kind::Unsigned:
        return a->u > u64(INT_MAX) ? INT_MAX : int(a->u);
    default:
        return 0;
    }
}

template<>
void Formatter<char16_t>::AppendWide(std::u16string& out, const char16_t* text, size_t n)
{
    out.append(text, n);
}

template<>
void Formatter<char>::AppendWide(std::string& out, const char16_t* text, size_t n)
{
    u8 buffer[4];
    for (size_t i = 0; i < n; ++i)
    {
        // Each unit is encoded by itself, so the two halves of a surrogate pair go through as two
        // separate calls.
        const u32 len = EncodeUtf8(text[i], buffer);
        out.append(reinterpret_cast<const char*>(buffer), len);
    }
}

template<>
void Formatter<char16_t>::AppendBytes(std::u16string& out, const char* text, size_t n)
{
    // The named CStr keeps the converted text alive while append copies from its buffer.
    const CStr wide = Utf8ToWide(text, n);
    out.append(wide.GetString(), wide.GetLength());
}

template<>
void Formatter<char>::AppendBytes(std::string& out, const char* text, size_t n)
{
    out.append(text, n);
}

// Pads prefix + body to the width: spaces on the left (or right with "-"),
// or zeros between prefix and body.
template<class Unit>
void Formatter<Unit>::Emit(const Spec& spec, const std::string& prefix, const String& body, bool zeroPadAllowed)
{
    // The width counts units of the result, so in a byte string a character of three UTF-8 bytes
    // uses up three columns. With width 5, prefix "-" and body "42" the pad is 2: "%5d" gives "
    // -42", "%05d" gives "-0042" and "%-5d" gives "-42  ".
    const size_t length = prefix.size() + body.size();
    const size_t pad = spec.width > length ? spec.width - length : 0;
    if (pad && !spec.left && !(spec.zero && zeroPadAllowed))
    {
        m_out.append(pad, Unit(' '));
    }
    m_out.append(prefix.begin(), prefix.end());
    if (pad && !spec.left && spec.zero && zeroPadAllowed)
    {
        m_out.append(pad, Unit('0'));
    }
    m_out.append(body);
    if (pad && spec.left)
    {
        m_out.append(pad, Unit(' '));
    }
}

template<class Unit>
void Formatter<Unit>::EmitAscii(const Spec& spec, const std::string& prefix, const std::string& body,
                                bool zeroPadAllowed)
{
    Emit(spec, prefix, FromAscii(body), zeroPadAllowed);
}

// Works out the value both as signed (s) and as unsigned (u), because the conversion letter, not
// the argument, decides which one is printed. A missing or text argument leaves both at 0.
template<class Unit>
void Formatter<Unit>::Integer(Spec spec)
{
    const CFormatArg* a = NextArg();
    const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
    i64 s = 0;
    u64 u = 0;
    if (a)
    {
        switch (a->kind)
        {
        case CFormatArg::Kind::Signed:
            // An i32 of -1 keeps s = -1 for "%d", while u is masked to 32 bits and prints as
            // 4294967295 with "%u". Eight-byte values skip the mask, since shifting a u64 by 64 is
            // undefined.
            s = a->s;
            // The value as the argument's own unsigned type.
            u = a->size >= 8 ? u64(a->s) : (u64(a->s) & ((u64(1) << (a->size * 8)) - 1));
            break;
        case CFormatArg::Kind::Unsigned:
            // The signed view takes the top bit of the argument's own width as the sign: a u8 of
            // 200 is shifted up and back by 56 bits and prints as -56 with "%d".
            u = a->u;
            s = a->size >= 8 ? i64(a->u)
                             : i64(a->u << (64 - a->size * 8)) >> (64 - a->size * 8); // sign-extended
            break;
        case CFormatArg::Kind::Double:
            // Converting NaN or an out-of-range double to an integer is undefined, so NaN stays 0
            // and the other values are clamped before the cast. Negative doubles become 0 in the
            // unsigned view.
            if (std::isnan(a->d))
            {
                break;
            }
            s = a->d <= -9.2e18 ? INT64_MIN : (a->d >= 9.2e18 ? INT64_MAX : i64(a->d));
            u = a->d <= 0 ? 0 : (a->d >= 1.8e19 ? UINT64_MAX : u64(a->d));
            break;
        case CFormatArg::Kind::Pointer:
            u = u64(reinterpret_cast<std::uintptr_t>(a->ptr));
            s = i64(u);
            break;
        default:
            break;
        }
    }
    // The cut comes after both views are known, so it applies to whichever is printed: "%hd" of
    // 70000 gives 4464 and "%hhu" of 300 gives 44.
    if (spec.lengthBits == 8)
    {
        s = i8(s);
        u = u8(u);
    }
    else if (spec.lengthBits == 16)
    {
        s = i16(s);
        u = u16(u);
    }
    else if (spec.lengthBits == 32)
    {
        s = i32(s);
        u = u32(u);
    }

    std::string prefix;
    u64 magnitude = u;
    unsigned base = 10;
    if (isSigned)
    {
        if (s < 0)
        {
            prefix = "-";
            // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude
            // 9223372036854775808 does not fit an i64.
            magnitude = u64(0) - u64(s);
        }
        else
        {
            magnitude = u64(s);
            if (spec.plus)
            {
                prefix = "+";
            }
            else if (spec.space)
            {
                prefix = " ";
            }
        }
    }
    else if (spec.conversion == 'o')
    {
        base = 8;
    }
    else if (spec.conversion == 'x' || spec.conversion == 'X')
    {
        base = 16;
        // Zero gets no prefix, as in C: "%#x" of 0 prints "0".
        if (spec.alt && magnitude != 0)
        {
            prefix = spec.conversion == 'x' ? "0x" : "0X";
        }
    }

    // Digits are filled in from the end, lowest first. The longest case is a 64-bit value in
    // octal, 22 digits, so 24 is enough.
    char digits[24];
    char* end = digits + sizeof(digits);
    char* p = end;
    const char* alphabet = spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    for (u64 v = magnitude; v != 0; v /= base)
    {
        *--p = alphabet[v % base];
    }
    std::string body(p, end);
    // The digit loop writes nothing for 0, and the minimum of one digit supplies the "0". With an
    // explicit precision of 0 the value 0 prints no digits, and "%.5d" of 42 gives "00042".
    const size_t minDigits = spec.precision < 0 ? 1 : size_t(spec.precision);
    if (body.size() < minDigits)
    {
        body.insert(0, minDigits - body.size(), '0');
    }
    // Runs after the precision zeros so that it adds a "0" only when none leads yet: "%#o" of 8
    // gives "010", while "%#.4o" of 8 stays "0010".
    if (base == 8 && spec.alt && (body.empty() || body[0] != '0'))
    {
        body.insert(0, 1, '0');
    }
    // A given precision switches the "0" flag off, as in C: "%08.3d" of 5 is "005" after five
    // spaces.
    EmitAscii(spec, prefix, body, /*zeroPadAllowed=*/spec.precision < 0);
}

// Integer arguments are converted to double; a missing, text or pointer argument prints as 0. The
// digits come from std::to_chars, which does not consult the locale.
template<class Unit>
void Formatter<Unit>::Float(const Spec& spec)
{
    const CFormatArg* a = NextArg();
    double v = 0;
    if (a)
    {
        switch (a->kind)
        {
        case CFormatArg::Kind::Double:
            v = a->d;
            break;
        case CFormatArg::Kind::Signed:
            v = double(a->s);
            break;
        case CFormatArg::Kind::Unsigned:
            v = double(a->u);
            break;
        default:
            break;
        }
    }
    const char c = spec.conversion;
    const char lower = char(c | 0x20);
    std::chars_format format = std::chars_format::fixed;
    if (lower == 'e')
    {
        format = std::chars_format::scientific;
    }
    else if (lower == 'g')
    {
        format = std::chars_format::general;
    }
    else if (lower == 'a')
    {
        format = std::chars_format::hex;
    }

    // Longest fixed form: 309 integer digits, the point and the precision.
    const int precision = std::min(spec.precision, int(kFormatLimit));
    // The extra 400 also covers the default precision: a sign, 309 digits, the point and 6
    // decimals make 317 characters.
    std::string buffer(size_t(std::max(precision, 0)) + 400, '\0');
    std::to_chars_result r;
    // Without a precision, "%a" prints the shortest hexadecimal form that keeps the exact value;
    // the other conversions fall back to 6.
    if (lower == 'a' && precision < 0)
    {
        r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, format);
    }
    else
    {
        r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, format, precision < 0 ? 6 : precision);
    }
    std::string text(buffer.data(), r.ec == std::errc() ? r.ptr : buffer.data());

    std::string prefix;
    // The sign moves to the prefix so that zero padding lands behind it: "%08.2f" of -3.14159
    // gives "-0003.14".
    if (!text.empty() && text[0] == '-')
    {
        prefix = "-";
        text.erase(0, 1);
    }
    else if (spec.plus)
    {
        prefix = "+";
    }
    else if (spec.space)
    {
        prefix = " ";
    }
    const bool finite = std::isfinite(v);
    // std::to_chars writes hexadecimal digits without "0x". Added after the sign, it gives "-0x"
    // for negative values.
    if (finite && lower == 'a')
    {
        prefix += "0x";
    }
    // With "#" the point appears even when no decimals follow, and it goes before an exponent:
    // "%#.0f" of 3 gives "3." and "%#.0e" gives "3.e+00".
    if (finite && spec.alt && lower != 'g' && text.find('.') == std::string::npos)
    {
        const size_t exponent = text.find_first_of("ep");
        text.insert(exponent == std::string::npos ? text.size() : exponent, 1, '.');
    }
    if (c != lower)
    {
        for (char& ch : prefix)
        {
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        }
        for (char& ch : text)
        {
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        }
    }
    // Infinity and NaN are padded with spaces even under the "0" flag.
    EmitAscii(spec, prefix, text, /*zeroPadAllowed=*/finite);
}

template<class Unit>
void Formatter<Unit>::Char(const Spec& spec)
{
    const CFormatArg* a = NextArg();
    u32 value = 0;
    if (a && (a->kind == CFormatArg::Kind::Signed || a->kind == CFormatArg::Kind::Unsigned))
    {
        // A byte-sized argument is a byte (a negative char is 0x80..0xFF).
        const u64 raw = a->kind == CFormatArg::Kind::Signed ? u64(a->s) : a->u;
        value = a->size == 1 ? u8(raw) : u32(raw);
    }
    String body;
    // Only one unit is written, so a value above 0xFFFF keeps its low 16 bits.
    const char16_t unit = char16_t(value);
    if constexpr (sizeof(Unit) == 1)
    {
        // In a byte result a char goes in as the raw byte, while a wider argument is taken as a
        // UTF-16 unit and encoded: 0xE9 as a char stays one byte, as a char16_t it becomes the two
        // bytes C3 A9.
        if (a && a->size == 1)
        {
            body.push_back(Unit(value));
        }
        else
        {
            AppendWide(body, &unit, 1);
        }
    }
    else
    {
        body.push_back(unit);
    }
    Emit(spec, std::string(), body, /*zeroPadAllowed=*/false);
}

template<class Unit>
void Formatter<Unit>::Text(const Spec& spec)
{
    const CFormatArg* a = NextArg();
    String body;
    // The precision counts units of the argument, before any conversion: "%.3s" of a wide text
    // takes three units, which can become nine bytes in a CStrA.
    const size_t maxUnits = spec.precision < 0 ? SIZE_MAX : size_t(spec.precision);
    if (a && a->kind == CFormatArg::Kind::WideText)
    {
        const char16_t* text = a->wide ? a->wide : u"(null)";
        size_t n = 0;
        // The count is tested before the unit is read, so a text without a terminator can be
        // printed as long as the precision stays within it.
        while (n < maxUnits && text[n] != 0)
        {
            ++n;
        }
        AppendWide(body, text, n);
    }
    else if (a && a->kind == CFormatArg::Kind::ByteText)
    {
        const char* text = a->bytes ? a->bytes : "(null)";
        const size_t n = spec.precision < 0 ? std::strlen(text) : strnlen(text, maxUnits);
        AppendBytes(body, text, n);
    }
    Emit(spec, std::string(), body, /*zeroPadAllowed=*/false);
}

template<class Unit>
void Formatter<Unit>::Pointer(const Spec& spec)
{
    const CFormatArg* a = NextArg();
    u64 v = 0;
    if (a && a->kind == CFormatArg::Kind::Pointer)
    {
        v = u64(reinterpret_cast<std::uintptr_t>(a->ptr));
    }
    else if (a && a->kind == CFormatArg::Kind::Signed)
    {
        v = u64(a->s);
    }
    else if (a && a->kind == CFormatArg::Kind::Unsigned)
    {
        v = a->u;
    }
    // Zero prints as "(nil)", and so do a missing, text or floating-point argument, which leave v
    // at 0. Neither form accepts zero padding.
    if (v == 0)
    {
        EmitAscii(spec, std::string(), "(nil)", false);
        return;
    }
    char digits[20];
    const auto r = std::to_chars(digits, digits + sizeof(digits), v, 16);
    EmitAscii(spec, "0x", std::string(digits, r.ptr), false);
}

// Copies plain units and parses each directive in the fixed order flags, width, precision, length
// modifier, conversion. The limit is tested before each step and once more at the end, to catch
// what the last step added.
template<class Unit>
bool Formatter<Unit>::Run(const Unit* format)
{
    const Unit* p = format;
    auto isDigit = [](Unit c) { return c >= Unit('0') && c <= Unit('9'); };
    // Widths and precisions beyond the limit cannot fit anyway.
    auto readNumber = [&](const Unit*& q)
    {
        size_t n = 0;
        while (isDigit(*q))
        {
            // Clamping at every digit keeps a long run of digits from overflowing: 99999 goes 9,
            // 99, 999, 9216, 9216.
            n = std::min<size_t>(n * 10 + size_t(*q - Unit('0')), kFormatLimit);
            ++q;
        }
        return n;
    };
    while (*p)
    {
        if (m_out.size() >= kFormatLimit)
        {
            return false;
        }
        if (*p != Unit('%'))
        {
            m_out.push_back(*p++);
            continue;
        }
        // Remembers where the directive began, so that an unfinished or unknown one can be copied
        // out whole.
        const Unit* directive = p++;
        Spec spec;
        // Flags may come in any order and may repeat. They are read before the width, so in "%05d"
        // the 0 is a flag and the width is 5.
        for (;; ++p)
        {
            if (*p == Unit('-'))
                spec.left = true;
            else if (*p == Unit('+'))
                spec.plus = true;
            else if (*p == Unit(' '))
                spec.space = true;
            else if (*p == Unit('#'))
                spec.alt = true;
            else if (*p == Unit('0'))
                spec.zero = true;
            else
                break;
        }
        if (*p == Unit('*'))
        {
            ++p;
            // The width argument comes before the value: "%*d" with 5 and 42 gives "   42". A
            // negative width means left-aligned at its absolute value, and negating as i64 keeps
            // INT_MIN from overflowing.
            const int w = NextInt();
            if (w < 0)
            {
                spec.left = true;
            }
            spec.width = std::min<size_t>(w < 0 ? size_t(-i64(w)) : size_t(w), kFormatLimit);
        }
        else
        {
            spec.width = readNumber(p);
        }
        if (*p == Unit('.'))
        {
            ++p;
            if (*p == Unit('*'))
            {
                ++p;
                const int prec = NextInt();
                spec.precision = prec < 0 ? -1 : std::min(prec, int(kFormatLimit));
            }
            else
            {
                // A point without digits reads as precision 0, so "%.f" prints no decimals.
                spec.precision = int(readNumber(p));
            }
        }
        // Length modifiers.
        if (*p == Unit('h'))
        {
            ++p;
            spec.lengthBits = 16;
            if (*p == Unit('h'))
            {
                ++p;
                spec.lengthBits = 8;
            }
        }
        else if (*p == Unit('I'))
        {
            ++p;
            // p[1] is read only when p[0] matched a digit, so the test cannot run past the
            // terminator. "I64" sets nothing because an integer already prints at its own width.
            if (p[0] == Unit('6') && p[1] == Unit('4'))
            {
                p += 2;
            }
            else if (p[0] == Unit('3') && p[1] == Unit('2'))
            {
                p += 2;
                spec.lengthBits = 32;
            }
        }
        else
        {
            while (*p == Unit('l') || *p == Unit('L') || *p == Unit('q') || *p == Unit('j') || *p == Unit('z') ||
                   *p == Unit('t') || *p == Unit('w'))
            {
                ++p;
            }
        }
        const Unit c = *p;
        // Tested before p advances, since stepping over the terminator would make the loop read
        // beyond the format. A format ending in "50%" prints that "%".
        if (c == 0)
        {
            // A directive cut by the end of the format is written as it is.
            m_out.append(directive, p);
            break;
        }
        ++p;
        // Units outside ASCII become 0 and count as unknown. A plain cast would drop the high byte
        // and turn U+0164 into 'd'.
        spec.conversion = c < 0x80 ? char(c) : 0;
        switch (spec.conversion)
        {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            Integer(spec);
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            Float(spec);
            break;
        case 'c':
        case 'C':
            Char(spec);
            break;
        case 's':
        case 'S':
            Text(spec);
            break;
        case 'p':
            Pointer(spec);
            break;
        case 'n':
            // The argument is still used up, so the directives after it keep their own arguments.
            NextArg();
            break;
        case '%':
            m_out.push_back(Unit('%'));
            break;
        default:
            // Unknown conversion: the directive is written as it is.
            m_out.append(directive, p);
            break;
        }
    }
    return m_out.size() < kFormatLimit;
}

} // namespace

void CStr::FormatArgs(const char16_t* format, const CFormatArg* args, u32 count)
{
    if (!format)
    {
        return;
    }
    // The result is built apart from this string, so the format and the arguments may point into
    // its own text, as in s.Format(u"%s!", s). The old text is replaced only by the final Assign.
    Formatter<char16_t> f(args, count);
    if (!f.Run(format))
    {
        return;
    }
    Assign(f.Result().data(), u32(f.Result().size()));
}

void CStrA::FormatArgs(const char* format, const CFormatArg* args, u32 count)
{
    if (!format)
    {
        return;
    }
    // The limit counts bytes here: 4,000 characters of three UTF-8 bytes each make 12,000 and are
    // refused, though the same text fits a CStr.
    Formatter<char> f(args, count);
    if (!f.Run(format))
    {
        return;
    }
    Assign(f.Result().data(), u32(f.Result().size()));
}
