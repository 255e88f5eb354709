/*
 * Turns the text description of a dialog or screen skin into the binary form that the sdf
 * constants define. Control runs in two passes: ParseSkinText cuts the text into lines and builds
 * a Description tree of windows, bindings and resources, then WriteSdf walks that tree and appends
 * bytes to a vector. Text is converted from UTF-8 to Latin-1 while a line is read, so the tree and
 * the writer deal in single-byte characters. Functions report failure by returning false, and the
 * first message stays in the caller's error string. CompileSkin runs both passes in order.
 */
#include "tools/skinc/skin_compiler.h"

#include "gui/sdf_format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace skinc
{
namespace
{
// One row of the lookup table that AttributeIdOf searches from the top. Two names may share an id,
// but a name should stand only once, because a later row with the same name would never be
// reached.
struct AttributeName
{
    const char* name;
    u8 id;
};

// Several names for ids whose meaning depends on the control class.
const AttributeName kAttributeNames[] = {
    {"text", sdf::kAttrText},
    {"caption", sdf::kAttrText},
    {"spacer", sdf::kAttrSpacer},
    {"center", sdf::kAttrCentre},
    {"beside", sdf::kAttrBeside},
    {"horizontal", sdf::kAttrBeside},
    {"kind", sdf::kAttrKind},
    {"keep_aspect", sdf::kAttrKeepAspect},
    {"click_on_press", sdf::kAttrClickOnPress},
    {"multiline", sdf::kAttrMultiLine},
    {"rect", sdf::kAttrRect},
    {"enabled", sdf::kAttrEnabled},
    {"focusable", sdf::kAttrFocusable},
    {"anchors", sdf::kAttrAnchors},
    {"click_through", sdf::kAttrClickThrough},
    {"inset", sdf::kAttrInset},
    {"indent", sdf::kAttrText15},
    {"prefix", sdf::kAttrText15},
    {"content", sdf::kAttrText16},
    {"text2", sdf::kAttrText16},
    {"format", sdf::kAttrText16},
    {"readonly", sdf::kAttrReadOnly},
    {"multiselect", sdf::kAttrListOption18},
    {"follow_pointer", sdf::kAttrListOption19},
    {"items", sdf::kAttrListText},
    {"lines_per_row", sdf::kAttrListSetting},
    {"align", sdf::kAttrAlignment},
    {"repeat_delay", sdf::kAttrRepeatDelay},
    {"repeat_interval", sdf::kAttrRepeatInterval},
    {"page_step", sdf::kAttrPageStep},
    {"max", sdf::kAttrMaximum},
    {"pos", sdf::kAttrPosition},
    {"blink", sdf::kAttrBlinkPeriod},
    {"mirror", sdf::kAttrMirror},
    {"show_value", sdf::kAttrShowValue},
};

// ---------------------------------------------------------------- text level

// Appends the Latin-1 byte of one code point; false above U+00FF or for U+0000.
bool AppendLatin1(u32 codePoint, std::string& out)
{
    // U+0000 is refused because PutString ends each string with a zero byte, so a zero inside the
    // text would cut it short.
    if (codePoint == 0 || codePoint > 0xFF)
        return false;
    // Latin-1 is the first 256 code points of Unicode, so the number is the byte: U+00E9 becomes
    // 0xE9.
    out.push_back(static_cast<char>(codePoint));
    return true;
}

// Decodes one UTF-8 sequence at text[pos]; false for a malformed one.
bool DecodeUtf8(const std::string& text, size_t& pos, u32& codePoint)
{
    // The caller must make sure that pos lies inside the text; Latin1 does so with its loop
    // condition. On failure pos stays where it was, but codePoint may already hold a partial
    // value.
    const u8 lead = static_cast<u8>(text[pos]);
    int extra = 0;
    if (lead < 0x80)
    {
        codePoint = lead;
        ++pos;
        return true;
    }
    // The top bits of the lead byte tell how many continuation bytes follow, and the mask keeps
    // its payload bits. For C3 A9 the lead gives extra = 1 and 0xC3 & 0x1F = 3.
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        codePoint = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        codePoint = lead & 0x0F;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        codePoint = lead & 0x07;
    }
    else
        return false;
    // The last continuation byte stands at pos + extra, so that index must be below the size. A
    // lead byte of C3 at the very end of the text fails here instead of being read past.
    if (pos + extra >= text.size())
        return false;
    for (int i = 1; i <= extra; ++i)
    {
        const u8 next = static_cast<u8>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return false;
        // Each continuation byte adds six bits. C3 A9 continues as (3 << 6) | 0x29 = 192 + 41 =
        // 233, which is U+00E9.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Smallest code point that needs each number of extra bytes, indexed by extra. It refuses
    // overlong forms: C1 81 decodes to 65, which is below 0x80 and should have been the single
    // byte 41.
    static const u32 kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (codePoint < kMinimum[extra])
        return false;
    pos += extra + 1;
    return true;
}

// A cursor over one line. The Take methods move m_pos forward and hand out Latin-1 text; when one
// returns false through Fail, Error() holds the message with its line number. TakeAttributeName is
// the exception: its false only means that the line has another form, and it sets no message.
class LineParser
{
public:
    // Keeps a reference to the line and no copy, so the string must outlive the parser.
    LineParser(const std::string& line, int lineNumber) : m_line(line), m_number(lineNumber) {}

    bool AtEnd()
    {
        SkipBlanks();
        return m_pos >= m_line.size();
    }
    const std::string& Error() const { return m_error; }

    // Keeps the first message and ignores later ones, so the cause closest to the fault is
    // reported. It returns false so that callers can write "return Fail(...)".
    bool Fail(const std::string& message)
    {
        if (m_error.empty())
            m_error = "line " + std::to_string(m_number) + ": " + message;
        return false;
    }

    // The leading word of an attribute statement ("name:" or "attr N:"), with
    // the position left after the colon; false (position unchanged) when the
    // line is no attribute statement.
    bool TakeAttributeName(std::string& name)
    {
        // Remembered so that a line of another form can be read again from the same place by
        // TakeToken.
        const size_t start = m_pos;
        SkipBlanks();
        size_t end = m_pos;
        while (end < m_line.size() && (IsWordChar(m_line[end])))
            ++end;
        std::string word = m_line.substr(m_pos, end - m_pos);
        size_t after = end;
        // The number form allows blanks between "attr" and its digits but needs at least one
        // digit. Only decimal digits are taken, so "attr 0x10:" stops at the x and is no attribute
        // statement.
        if (word == "attr")
        {
            while (after < m_line.size() && IsBlank(m_line[after]))
                ++after;
            size_t digits = after;
            while (digits < m_line.size() && m_line[digits] >= '0' && m_line[digits] <= '9')
                ++digits;
            if (digits == after)
            {
                m_pos = start;
                return false;
            }
            // Rebuilt with exactly one blank, so "attr   12:" gives "attr 12". Word characters
            // include no blank, so a plain name can never be mistaken for this form.
            word = "attr " + m_line.substr(after, digits - after);
            after = digits;
        }
        // The colon must follow the word or number directly. "text : x" is therefore no attribute
        // statement and goes on to be read as tokens.
        if (word.empty() || after >= m_line.size() || m_line[after] != ':')
        {
            m_pos = start;
            return false;
        }
        name = word;
        m_pos = after + 1;
        return true;
    }

    // The rest of the line as an attribute value: a quoted string, or the
    // text itself with the blanks around it removed.
    bool TakeRestAsValue(std::string& value)
    {
        SkipBlanks();
        value.clear();
        // Only a quote at the start of the value makes it a quoted string. In an unquoted value
        // such as say "hi" the quotes are kept as plain characters, and so is a #.
        if (m_pos < m_line.size() && m_line[m_pos] == '"')
        {
            if (!TakeQuoted(value))
                return false;
            // AtEnd skips blanks first, so trailing blanks or a carriage return after the closing
            // quote are accepted.
            if (!AtEnd())
                return Fail("text after the closing quote");
            return true;
        }
        size_t end = m_line.size();
        // The bound m_pos keeps an empty value from running backwards; "text:" with nothing after
        // it yields an empty string and succeeds.
        while (end > m_pos && IsBlank(m_line[end - 1]))
            --end;
        return Latin1(m_line.substr(m_pos, end - m_pos), value);
    }

    // One token: a run of characters up to a blank, with quoted parts; "{"
    // and "}" stand alone. Empty at the end of the line.
    bool TakeToken(std::string& token, bool& quoted)
    {
        SkipBlanks();
        token.clear();
        // The end of the line and the token "" both give an empty string; quoted is what tells
        // them apart, so callers that allow empty tokens must look at both.
        quoted = false;
        if (m_pos >= m_line.size())
            return true;
        // Braces need no blanks around them: "dialog{" gives "dialog" and "{", and "{}" gives two
        // tokens.
        if (m_line[m_pos] == '{' || m_line[m_pos] == '}')
        {
            token = m_line[m_pos++];
            return true;
        }
        std::string raw;
        // Quoted and plain parts that touch are joined into one token, so face="My Font" arrives
        // as face=My Font with quoted set. Blanks and braces inside the quotes do not end it.
        while (m_pos < m_line.size() && !IsBlank(m_line[m_pos]) && m_line[m_pos] != '{' && m_line[m_pos] != '}')
        {
            if (m_line[m_pos] == '"')
            {
                std::string part;
                if (!TakeQuoted(part))
                    return false;
                token += part;
                quoted = true;
                continue;
            }
            // The run is cut only at ASCII characters, which never occur inside a multi-byte UTF-8
            // sequence, so each part can be converted by itself.
            size_t end = m_pos;
            while (end < m_line.size() && !IsBlank(m_line[end]) && m_line[end] != '"' && m_line[end] != '{' &&
                   m_line[end] != '}')
                ++end;
            std::string part;
            if (!Latin1(m_line.substr(m_pos, end - m_pos), part))
                return false;
            token += part;
            m_pos = end;
        }
        return true;
    }

    // Converts UTF-8 text to Latin-1 bytes.
    bool Latin1(const std::string& text, std::string& out)
    {
        size_t pos = 0;
        while (pos < text.size())
        {
            u32 cp = 0;
            if (!DecodeUtf8(text, pos, cp))
                return Fail("the text is not UTF-8");
            if (!AppendLatin1(cp, out))
                return Fail("a character outside Latin-1 (U+0001..U+00FF)");
        }
        return true;
    }

private:
    // The carriage return counts as a blank, so files with CR LF line ends parse the same as those
    // with LF alone.
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
    static bool IsWordChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    void SkipBlanks()
    {
        while (m_pos < m_line.size() && IsBlank(m_line[m_pos]))
            ++m_pos;
    }
    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // A double-quoted string at the position, with the escapes \" \\ \n \t
    // and \xHH (one byte).
    bool TakeQuoted(std::string& out)
    {
        ++m_pos; // the opening quote
        // Collects raw UTF-8 bytes until an escape or the closing quote, so that a multi-byte
        // character is converted as a whole.
        std::string plain;
        while (true)
        {
            if (m_pos >= m_line.size())
                return Fail("a quoted text without its closing quote");
            const char c = m_line[m_pos];
            if (c == '"')
            {
                ++m_pos;
                break;
            }
            if (c != '\\')
            {
                plain.push_back(c);
                ++m_pos;
                continue;
            }
            // The text so far must be converted before the escape is added, to keep the order. The
            // escape's byte goes straight to out, since it is already Latin-1: \xE9 put into plain
            // would be decoded as UTF-8 and fail.
            if (!Latin1(plain, out))
                return false;
            plain.clear();
            if (m_pos + 1 >= m_line.size())
                return Fail("a lone \\ at the end of the line");
            const char e = m_line[m_pos + 1];
            m_pos += 2;
            if (e == '"' || e == '\\')
                out.push_back(e);
            else if (e == 'n')
                out.push_back('\n');
            else if (e == 't')
                out.push_back('\t');
            else if (e == 'x')
            {
                // Exactly two digits are read, with -1 standing for a missing or wrong one. \x414
                // is therefore the byte 41, which is "A", followed by the character 4.
                const int hi = m_pos < m_line.size() ? HexDigit(m_line[m_pos]) : -1;
                const int lo = m_pos + 1 < m_line.size() ? HexDigit(m_line[m_pos + 1]) : -1;
                if (hi < 0 || lo < 0)
                    return Fail("\\x needs two hexadecimal digits");
                const int byte = hi * 16 + lo;
                // Refused for the same reason as U+0000 in AppendLatin1; the escape does not pass
                // through that check.
                if (byte == 0)
                    return Fail("a zero byte cannot stand in a skin text");
                out.push_back(static_cast<char>(byte));
                m_pos += 2;
            }
            else
                return Fail(std::string("unknown escape \\") + e);
        }
        return Latin1(plain, out);
    }

    const std::string& m_line;
    int m_number;
    // Byte index of the next unread character, never beyond the length of the line.
    size_t m_pos = 0;
    std::string m_error;
};

// Reads an unsigned number from 0 to maximum in C notation: "31" and "0x1F" both give 31, and a
// leading zero means octal, so "010" is 8 and "08" fails. out is written only on success.
bool ParseNumber(const std::string& text, u32 maximum, u32& out)
{
    // strtoull would return 0 for an empty string with end at its terminator, so "size=" would
    // pass as 0 without this test.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoull reports overflow through errno but does not reset it on success, so an old value
    // would make a good number fail.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // The sign test is needed because strtoull accepts "-1" and wraps it to a huge value. *end
    // must be the terminator, otherwise "12px" would count as 12.
    if (errno != 0 || *end != 0 || text[0] == '-' || text[0] == '+' || value > maximum)
        return false;
    out = static_cast<u32>(value);
    return true;
}

// Accepts exactly # and six hexadecimal digits, in either case, and packs them with red highest:
// "#FF8000" gives 0xFF8000. PutRgb takes the value apart in the same order.
bool ParseColour(const std::string& text, u32& out)
{
    if (text.size() != 7 || text[0] != '#')
        return false;
    u32 value = 0;
    for (size_t i = 1; i < 7; ++i)
    {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<u32>(digit);
    }
    out = value;
    return true;
}

// Returns the index of the name in sdf::kTypeNames, compared exactly and with regard to case, or
// 0xFF when there is none. The u8 counter requires kTypeNameCount to be at most 255; with more it
// would wrap and the loop would not end.
u8 TypeIdOf(const std::string& name)
{
    for (u8 id = 0; id < sdf::kTypeNameCount; ++id)
    {
        const char16_t* t = sdf::kTypeNames[id];
        size_t n = std::char_traits<char16_t>::length(t);
        if (n != name.size())
            continue;
        bool same = true;
        // The cast through u8 keeps bytes above 0x7F from being sign-extended: E9 must become
        // U+00E9, not U+FFE9.
        for (size_t i = 0; i < n && same; ++i)
            same = static_cast<char16_t>(static_cast<u8>(name[i])) == t[i];
        if (same)
            return id;
    }
    return 0xFF;
}

// The parser keeps a stack of open blocks: windows (the file's own and each
// binding's) and image entries.
class TextParser
{
public:
    // Feeds the lines to ParseLine one at a time and then checks that a header came and that all
    // blocks are closed. The parser's pointers lead into out, so out must not be moved or
    // reassigned during the call.
    bool Parse(const std::string& text, Description& out, std::string& error)
    {
        size_t start = 0;
        int number = 0;
        bool headerSeen = false;
        while (start <= text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            ++number;
            start = end + 1;
            if (!ParseLine(line, number, out, headerSeen, error))
                return false;
            if (end == text.size())
                break;
        }
        if (!headerSeen)
        {
            error = "no \"dialog {\" or \"screen {\" line";
            return false;
        }
        if (!m_windows.empty() || m_image)
        {
            error = "line " + std::to_string(number) + ": the file ends inside a block (a \"}\" is missing)";
            return false;
        }
        return true;
    }

private:
    bool ParseLine(const std::string& line, int number, Description& out, bool& headerSeen, std::string& error)
    {
        // Handles one line according to the state left by the lines before it. The order of the
        // tests matters: header first, then attribute, closing brace, open image block, resource
        // lines and last of all bindings.
        LineParser p(line, number);
        size_t first = line.find_first_not_of(" \t\r");
        // A # starts a comment only as the first non-blank character. Later in a line it is
        // ordinary text, which colours such as color=#102030 depend on.
        if (first == std::string::npos || line[first] == '#')
            return true;

        // For errors found here: adds the line number by way of the LineParser and copies the
        // message out.
        auto fail = [&](const std::string& message) {
            p.Fail(message);
            error = p.Error();
            return false;
        };
        // For errors that the LineParser has already recorded itself.
        auto failed = [&]() {
            error = p.Error();
            return false;
        };

        if (!headerSeen)
        {
            std::string kind, brace, extra;
            bool q1 = false, q2 = false, q3 = false;
            if (!p.TakeToken(kind, q1) || !p.TakeToken(brace, q2) || !p.TakeToken(extra, q3))
                return failed();
            if ((kind != "dialog" && kind != "screen") || q1 || brace != "{" || !extra.empty())
                return fail("the file must begin with \"dialog {\" or \"screen {\"");
            out.screen = kind == "screen";
            m_screen = out.screen;
            // The header opens the outermost block. Its "}" pops this entry, and the empty stack
            // then means that the description is over.
            m_windows.push_back(&out.window);
            headerSeen = true;
            return true;
        }
        // Blank lines and comments have already returned, so only real text after the last "}"
        // ends up here.
        if (m_windows.empty())
            return fail("text after the end of the description");

        std::string attributeName;
        // Tried before the line is split into tokens, because a free value need not be valid as
        // tokens: the value in text: say "hi has an unclosed quote but is kept as it stands.
        if (!m_image && p.TakeAttributeName(attributeName))
        {
            if (m_screen)
                return fail("the screen skin has no attributes");
            u8 id = 0;
            if (attributeName.compare(0, 5, "attr ") == 0)
            {
                u32 value = 0;
                if (!ParseNumber(attributeName.substr(5), 255, value))
                    return fail("an attribute number must lie in 0..255");
                id = static_cast<u8>(value);
            }
            else
            {
                id = AttributeIdOf(attributeName);
                // AttributeIdOf returns 0 for a name it does not know, so the id 0 can be written
                // only as "attr 0:".
                if (id == 0)
                    return fail("unknown attribute \"" + attributeName + "\" (use \"attr N:\" for a number)");
            }
            Attribute attribute;
            attribute.id = id;
            if (!p.TakeRestAsValue(attribute.value))
                return failed();
            m_windows.back()->attributes.push_back(std::move(attribute));
            return true;
        }

        std::vector<std::string> tokens;
        std::vector<bool> quoted;
        while (true)
        {
            std::string token;
            bool q = false;
            if (!p.TakeToken(token, q))
                return failed();
            // An empty token ends the line only when it was not quoted; a "" is kept and may serve
            // as a name.
            if (token.empty() && !q)
                break;
            tokens.push_back(token);
            quoted.push_back(q);
        }
        if (tokens.empty())
            return true;
        // A quoted first word never counts as a keyword, so "}" in quotes does not close a block.
        const std::string keyword = quoted[0] ? std::string() : tokens[0];

        if (keyword == "}" && tokens.size() == 1)
        {
            // An image block is always the innermost one, since nothing can be opened inside it.
            // It is closed before any window is popped.
            if (m_image)
                m_image = nullptr;
            else
                m_windows.pop_back();
            return true;
        }

        if (m_image)
        {
            if (keyword != "piece")
                return fail("only \"piece\" lines and \"}\" stand inside an image block");
            if (tokens.size() < 2)
                return fail("a piece needs an image name");
            Piece piece;
            piece.image = tokens[1];
            for (size_t i = 2; i < tokens.size(); ++i)
            {
                std::string key, value;
                if (!SplitOption(tokens[i], key, value))
                    return fail("expected key=value, found \"" + tokens[i] + "\"");
                u32 n = 0;
                // A number out of range falls through to the last branch, just as an unknown key
                // does, so one message that lists the permitted ranges covers both.
                if (key == "mode" && ParseNumber(value, 255, n))
                    piece.mode = static_cast<u8>(n);
                else if (key == "rect")
                    piece.rect = value;
                else
                    return fail("a piece takes mode=0..255 and rect=L,T,R,B; not \"" + tokens[i] + "\"");
            }
            m_image->pieces.push_back(std::move(piece));
            return true;
        }

        // Resources and bindings always go into the innermost open window.
        Window& window = *m_windows.back();
        if (keyword == "font" || keyword == "fill" || keyword == "textstyle" || keyword == "slot" || keyword == "image")
        {
            if (tokens.size() < 2)
                return fail("\"" + keyword + "\" needs a name");
            if (keyword == "image")
                return ParseImage(tokens, window, p, error);
            if (keyword == "slot")
            {
                if (tokens.size() != 3)
                    return fail("a slot line is \"slot SLOT IMAGE\"");
                window.imageSlots.push_back({tokens[1], tokens[2]});
                return true;
            }
            // Stops a block opened by mistake with a message that says so; the option parsers
            // would refuse the brace too, but only as an unknown option.
            for (size_t i = 2; i < tokens.size(); ++i)
                if (tokens[i] == "{" || tokens[i] == "}")
                    return fail("\"" + keyword + "\" is a single line");
            if (keyword == "font")
                return ParseFont(tokens, window, p, error);
            if (keyword == "fill")
                return ParseFill(tokens, window, p, error);
            return ParseTextStyle(tokens, window, p, error);
        }

        // A binding: TYPE NAME [{ | {}], or control N NAME [...].
        if (m_screen)
            return fail("the screen skin binds no controls");
        size_t nameIndex = 1;
        u8 type = 0xFF;
        // The numeric form reaches types that have no name in the table, and moves the control's
        // name one token further on.
        if (keyword == "control")
        {
            u32 n = 0;
            if (tokens.size() < 3 || !ParseNumber(tokens[1], 255, n))
                return fail("a control line is \"control TYPE-ID NAME\" with an id of 0..255");
            type = static_cast<u8>(n);
            nameIndex = 2;
        }
        else if (!quoted[0])
            type = TypeIdOf(tokens[0]);
        // 0xFF is both the "not found" mark and a valid id in "control 255 NAME", so the keyword
        // has to be tested as well.
        if (type == 0xFF && keyword != "control")
            return fail("unknown statement \"" + tokens[0] + "\"");
        if (tokens.size() <= nameIndex)
            return fail("a binding needs a control name");
        Binding binding;
        binding.type = type;
        binding.name = tokens[nameIndex];
        // The number of tokens after the name: 0 for a bare binding, 1 for "{", 2 for "{}". The
        // first and last forms give an empty window and open no block.
        const size_t rest = tokens.size() - nameIndex - 1;
        bool opens = false;
        if (rest == 1 && tokens.back() == "{")
            opens = true;
        else if (rest == 2 && tokens[nameIndex + 1] == "{" && tokens[nameIndex + 2] == "}")
            opens = false;
        else if (rest != 0)
            return fail("a binding line ends after its name, with \"{\" or with \"{}\"");
        window.bindings.push_back(std::move(binding));
        // The pointer must be taken after the binding is in the vector. It stays valid while the
        // block is open, because new lines then go to the inner window and the parent's bindings
        // vector cannot grow.
        if (opens)
            m_windows.push_back(&window.bindings.back().window);
        return true;
    }

    static bool SplitOption(const std::string& token, std::string& key, std::string& value)
    {
        // Splits at the first "=", so a value may contain more of them, and may be empty. A token
        // without a key, such as "=5", is refused.
        const size_t eq = token.find('=');
        if (eq == std::string::npos || eq == 0)
            return false;
        key = token.substr(0, eq);
        value = token.substr(eq + 1);
        return true;
    }

    bool ParseImage(const std::vector<std::string>& tokens, Window& window, LineParser& p, std::string& error)
    {
        ImageEntry entry;
        entry.name = tokens[1];
        bool opens = false;
        if (tokens.size() == 3 && tokens[2] == "{")
            opens = true;
        else if (!(tokens.size() == 2 || (tokens.size() == 4 && tokens[2] == "{" && tokens[3] == "}")))
        {
            p.Fail("an image line is \"image NAME {\", followed by piece lines and \"}\"");
            error = p.Error();
            return false;
        }
        window.images.push_back(std::move(entry));
        // Stays valid until the "}", because an open image block accepts only piece lines, so
        // window.images cannot grow and move the entry.
        if (opens)
            m_image = &window.images.back();
        return true;
    }

    bool ParseFont(const std::vector<std::string>& tokens, Window& window, LineParser& p, std::string& error)
    {
        Font font;
        font.name = tokens[1];
        // The options may stand in any order. Style words add up, while a repeated face or size
        // replaces the earlier one. An option that is left out stays unset and is later left out
        // of the record.
        for (size_t i = 2; i < tokens.size(); ++i)
        {
            const std::string& t = tokens[i];
            std::string key, value;
            u32 n = 0;
            if (t == "bold")
                font.styleFlags |= sdf::kFontBold;
            else if (t == "italic")
                font.styleFlags |= sdf::kFontItalic;
            else if (t == "flag3")
                font.styleFlags |= sdf::kFontFlag3;
            else if (t == "flag4")
                font.styleFlags |= sdf::kFontFlag4;
            else if (SplitOption(t, key, value) && key == "face")
                font.face = value;
            else if (SplitOption(t, key, value) && key == "size" && ParseNumber(value, 255, n))
                font.size = static_cast<u8>(n);
            else
            {
                p.Fail("a font takes face=NAME, size=0..255, bold, italic, flag3, flag4; not \"" + t + "\"");
                error = p.Error();
                return false;
            }
        }
        window.fonts.push_back(std::move(font));
        return true;
    }

    bool ParseFill(const std::vector<std::string>& tokens, Window& window, LineParser& p, std::string& error)
    {
        Fill fill;
        fill.name = tokens[1];
        for (size_t i = 2; i < tokens.size(); ++i)
        {
            std::string key, value;
            u32 n = 0;
            // Once the token is split, key and value are tested together, so a known key with a
            // bad value ends in the same message as an unknown key.
            const bool option = SplitOption(tokens[i], key, value);
            if (option && key == "color" && ParseColour(value, n))
                fill.rgb = n;
            else if (option && key == "alpha" && ParseNumber(value, 255, n))
                fill.alpha = static_cast<u8>(n);
            else if (option && key == "width" && ParseNumber(value, 65535, n))
                fill.width = static_cast<u16>(n);
            else if (option && key == "height" && ParseNumber(value, 65535, n))
                fill.height = static_cast<u16>(n);
            else
            {
                p.Fail("a fill takes color=#RRGGBB, alpha=0..255, width=0..65535, height=0..65535; not \"" + tokens[i] +
                       "\"");
                error = p.Error();
                return false;
            }
        }
        window.fills.push_back(std::move(fill));
        return true;
    }

    bool ParseTextStyle(const std::vector<std::string>& tokens, Window& window, LineParser& p, std::string& error)
    {
        TextStyle style;
        style.slot = tokens[1];
        for (size_t i = 2; i < tokens.size(); ++i)
        {
            std::string key, value;
            u32 n = 0;
            const bool option = SplitOption(tokens[i], key, value);
            // The font name is stored as written and is not checked against the fonts of the
            // window.
            if (option && key == "font")
                style.font = value;
            else if (option && key == "color" && ParseColour(value, n))
                style.rgb = n;
            else if (option && key == "alpha" && ParseNumber(value, 255, n))
                style.alpha = static_cast<u8>(n);
            else
            {
                p.Fail("a text style takes font=NAME, color=#RRGGBB, alpha=0..255; not \"" + tokens[i] + "\"");
                error = p.Error();
                return false;
            }
        }
        window.textStyles.push_back(std::move(style));
        return true;
    }

    bool m_screen = false;
    // Points into the Description being filled. Only the last window receives lines, which is what
    // keeps the pointers to the outer ones from dangling.
    std::vector<Window*> m_windows; // open blocks, innermost last
    ImageEntry* m_image = nullptr;  // the open image block
};

// ---------------------------------------------------------------- byte level

class Writer
{
public:
    // Holds a reference to the caller's error string. Because Fail keeps an existing message, the
    // string must be empty beforehand; WriteSdf clears it.
    explicit Writer(std::string& error) : m_error(error) {}

    bool Fail(const std::string& message)
    {
        if (m_error.empty())
            m_error = message;
        return false;
    }

    // Writes the attribute count and the attributes, the resources, then the binding count and the
    // bindings, each with its own window nested after its name. The counts are single bytes, hence
    // the limits of 255. After a failure out keeps the bytes written so far.
    bool WriteWindow(const Window& window, const std::string& where, std::vector<u8>& out)
    {
        if (window.attributes.size() > 255)
            return Fail(where + ": more than 255 attributes");
        out.push_back(static_cast<u8>(window.attributes.size()));
        for (const Attribute& a : window.attributes)
        {
            out.push_back(a.id);
            if (!PutString(a.value, where + ": attribute " + std::to_string(a.id), out))
                return false;
        }
        if (!WriteResources(window, where, out))
            return false;
        if (window.bindings.size() > 255)
            return Fail(where + ": more than 255 bound controls");
        out.push_back(static_cast<u8>(window.bindings.size()));
        for (const Binding& b : window.bindings)
        {
            // The path grows with each level, so an error in the control ok of a dialog begins
            // with "dialog/ok".
            const std::string inner = where + "/" + b.name;
            out.push_back(b.type);
            if (!PutString(b.name, inner + ": control name", out) || !WriteWindow(b.window, inner, out))
                return false;
        }
        return true;
    }

    // Writes a flag byte, the counts of the kinds that are present, and then the records in that
    // same order. An empty kind costs no byte beyond its cleared flag bit.
    bool WriteResources(const Window& window, const std::string& where, std::vector<u8>& out)
    {
        const size_t counts[4] = {window.fonts.size(), window.fills.size(), window.textStyles.size(),
                                  window.imageSlots.size()};
        const char* kinds[4] = {"fonts", "fills", "text styles", "image slots"};
        u8 flags = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (counts[i] > 255)
                return Fail(where + ": more than 255 " + kinds[i]);
            // Bits 0 to 3 follow the order of counts. Two fonts and one image slot give 1 + 8 =
            // 0x09, followed by the count bytes 2 and 1.
            if (counts[i])
                flags |= static_cast<u8>(1u << i);
        }
        if (window.images.size() > 65535)
            return Fail(where + ": more than 65535 image entries");
        if (!window.images.empty())
            flags |= sdf::kHasImageEntries;
        out.push_back(flags);
        for (int i = 0; i < 4; ++i)
            if (counts[i])
                out.push_back(static_cast<u8>(counts[i]));
        if (!window.images.empty())
            PutU16(static_cast<u16>(window.images.size()), out);

        for (const Font& f : window.fonts)
        {
            // Each record is built in its own buffer first, because its length has to stand before
            // it.
            std::vector<u8> r;
            // The low four bits carry the style. The mask keeps other bits of styleFlags out of
            // the byte, which also takes the presence flags.
            u8 fl = static_cast<u8>(f.styleFlags & 0x0F);
            if (f.face)
                fl |= sdf::kFontHasFace;
            if (f.size)
                fl |= sdf::kFontHasSize;
            if (!PutString(f.name, where + ": font name", r))
                return false;
            r.push_back(fl);
            if (f.face && !PutString(*f.face, where + ": font face", r))
                return false;
            if (f.size)
                r.push_back(*f.size);
            if (!PutShortRecord(r, where + ": font " + f.name, out))
                return false;
        }
        for (const Fill& f : window.fills)
        {
            std::vector<u8> r;
            if (!PutString(f.name, where + ": fill name", r))
                return false;
            u8 fl = 0;
            // The tests ask whether a value was given, not whether it is non-zero: alpha=0 still
            // sets its flag and writes a byte. The values must follow in the order colour, alpha,
            // width, height.
            if (f.rgb)
                fl |= sdf::kFillHasColour;
            if (f.alpha)
                fl |= sdf::kFillHasAlpha;
            if (f.width)
                fl |= sdf::kFillHasWidth;
            if (f.height)
                fl |= sdf::kFillHasHeight;
            r.push_back(fl);
            if (f.rgb)
                PutRgb(*f.rgb, r);
            if (f.alpha)
                r.push_back(*f.alpha);
            if (f.width)
                PutU16(*f.width, r);
            if (f.height)
                PutU16(*f.height, r);
            // A fill named "a" with only color=#102030 makes a record of 6 bytes: two for the name
            // with its zero, one for the flags and three for the colour. With the length byte it
            // takes 7.
            if (!PutShortRecord(r, where + ": fill " + f.name, out))
                return false;
        }
        for (const TextStyle& s : window.textStyles)
        {
            std::vector<u8> r;
            if (!PutElementName(s.slot, where + ": text style slot", r))
                return false;
            u8 fl = 0;
            if (s.font)
                fl |= sdf::kStyleHasFont;
            if (s.rgb)
                fl |= sdf::kStyleHasColour;
            if (s.alpha)
                fl |= sdf::kStyleHasAlpha;
            r.push_back(fl);
            if (s.font && !PutString(*s.font, where + ": text style font", r))
                return false;
            if (s.rgb)
                PutRgb(*s.rgb, r);
            if (s.alpha)
                r.push_back(*s.alpha);
            if (!PutShortRecord(r, where + ": text style " + s.slot, out))
                return false;
        }
        for (const ImageSlot& s : window.imageSlots)
        {
            std::vector<u8> r;
            if (!PutElementName(s.slot, where + ": image slot", r) ||
                !PutString(s.image, where + ": image slot image", r))
                return false;
            if (!PutShortRecord(r, where + ": image slot " + s.slot, out))
                return false;
        }
        for (const ImageEntry& e : window.images)
        {
            std::vector<u8> r;
            if (!PutElementName(e.name, where + ": image name", r))
                return false;
            if (e.pieces.size() > 255)
                return Fail(where + ": image " + e.name + " has more than 255 pieces");
            r.push_back(static_cast<u8>(e.pieces.size()));
            for (const Piece& piece : e.pieces)
            {
                if (!PutString(piece.image, where + ": piece image", r))
                    return false;
                u8 fl = 0;
                if (piece.mode)
                    fl |= sdf::kPieceHasMode;
                if (piece.rect)
                    fl |= sdf::kPieceHasRect;
                r.push_back(fl);
                if (piece.mode)
                    r.push_back(*piece.mode);
                if (piece.rect && !PutString(*piece.rect, where + ": piece rectangle", r))
                    return false;
            }
            // Image entries carry a two-byte length instead of the single byte of PutShortRecord,
            // since up to 255 pieces with their names easily exceed 255 bytes.
            if (r.size() > 65535)
                return Fail(where + ": image " + e.name + " is longer than 65535 bytes");
            PutU16(static_cast<u16>(r.size()), out);
            out.insert(out.end(), r.begin(), r.end());
        }
        return true;
    }

private:
    bool PutString(const std::string& text, const std::string& what, std::vector<u8>& out)
    {
        // The limit applies to the text alone; the closing zero comes on top of it.
        if (text.size() > sdf::kMaxStringLength)
            return Fail(what + " is longer than 256 characters");
        // The parser lets no zero byte through, but a Description can also be built without it,
        // and a zero here would end the string too early for a reader.
        if (text.find('\0') != std::string::npos)
            return Fail(what + " holds a zero byte");
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        return true;
    }

    bool PutElementName(const std::string& name, const std::string& what, std::vector<u8>& out)
    {
        // ElementIdOf takes UTF-16. The step through u8 widens each Latin-1 byte to the code point
        // of the same number without sign extension.
        std::u16string wide;
        for (char c : name)
            wide.push_back(static_cast<char16_t>(static_cast<u8>(c)));
        const u8 id = sdf::ElementIdOf(wide.data(), wide.size());
        out.push_back(id);
        // A name with an id of its own takes just that one byte. Any other is written as the
        // literal mark followed by its text.
        if (id != sdf::kElementIdLiteral)
            return true;
        return PutString(name, what, out);
    }

    bool PutShortRecord(const std::vector<u8>& record, const std::string& what, std::vector<u8>& out)
    {
        // This can fail even when each string is within its own limit. A font without face or size
        // needs a zero and a flag byte besides its name, so the name may have at most 253
        // characters.
        if (record.size() > 255)
            return Fail(what + ": the record is longer than 255 bytes");
        out.push_back(static_cast<u8>(record.size()));
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }

    static void PutU16(u16 value, std::vector<u8>& out)
    {
        // High byte first: 300 is written as 01 2C.
        out.push_back(static_cast<u8>(value >> 8));
        out.push_back(static_cast<u8>(value & 0xFF));
    }

    static void PutRgb(u32 rgb, std::vector<u8>& out)
    {
        // Red, green, blue; each cast keeps the low eight bits, so 0xFF8000 becomes FF 80 00.
        out.push_back(static_cast<u8>(rgb >> 16));
        out.push_back(static_cast<u8>(rgb >> 8));
        out.push_back(static_cast<u8>(rgb));
    }

    std::string& m_error;
};
} // namespace

u8 AttributeIdOf(const std::string& name)
{
    for (const AttributeName& a : kAttributeNames)
        if (name == a.name)
            return a.id;
    return 0;
}

// Replaces whatever out held. After a failure out contains what was parsed up to the faulty line
// and should not be used.
bool ParseSkinText(const std::string& text, Description& out, std::string& error)
{
    out = Description();
    error.clear();
    TextParser parser;
    return parser.Parse(text, out, error);
}

bool WriteSdf(const Description& description, std::vector<u8>& out, std::string& error)
{
    error.clear();
    out.clear();
    // Byte by byte: g++ 12 misreads a range insert into the empty vector at -O2.
    for (int i = 0; i < 3; i++)
        out.push_back(static_cast<u8>(sdf::kMagic[i]));
    // The fourth byte tells the two layouts apart: a screen is followed by a bare resource block,
    // a dialog by a complete window.
    out.push_back(description.screen ? sdf::kVersionScreen : sdf::kVersionDialog);
    Writer writer(error);
    const Window& w = description.window;
    if (description.screen)
    {
        // ParseSkinText already refuses these for a screen, but a Description from elsewhere may
        // hold them, and the screen layout has no place to write them.
        if (!w.attributes.empty() || !w.bindings.empty())
            return writer.Fail("the screen skin holds resources only");
        return writer.WriteResources(w, "screen", out);
    }
    return writer.WriteWindow(w, "dialog", out);
}

// When the text does not parse, out is left as it was; when writing fails, it holds an incomplete
// result. Callers should use out only after true.
bool CompileSkin(const std::string& text, std::vector<u8>& out, std::string& error)
{
    Description description;
    if (!ParseSkinText(text, description, error))
        return false;
    return WriteSdf(description, out, error);
}
} // namespace skinc
