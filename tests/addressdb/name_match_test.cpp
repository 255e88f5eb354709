// Name matching of the address searches: the word matching of street names
// (its table of examples in both forms, and in mixed case), the prefix match
// of municipalities and the word starts of points of interest.
#include "addressdb/name_match.h"
#include "addressdb/next_chars.h"
#include "core/text_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::u16string Wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

std::string Chars(const NextCharSet& set)
{
    std::string out;
    for (char16_t c : set)
        out += static_cast<char>(c);
    return out;
}

struct WordCase
{
    const char* name;
    const char* typed;
    u32 result;
    const char* added; // in ascending order; "?" not checked
};

// The examples of the word matching: every typed word fits a different word
// of the name, in any order, the last one as a prefix.
const WordCase kWordCases[] = {
    {"MAIN STREET", "M", 1, "A"},
    {"MAIN STREET", "MAIN", 1, " "},
    {"MAIN STREET", "MAIN ", 1, "S"},
    {"MAIN STREET", "MAIN S", 2, "T"},
    {"MAIN STREET", "STREET MAIN", 2, ""},
    {"MAIN STREET", "STREET M", 2, "A"},
    {"MAIN STREET", "MAIN STREET", 2, ""},
    {"MAIN STREET", "M S", 0, ""},
    {"MAIN STREET", "MAIN MAIN", 0, ""},
    {"SAINT SAVA SQUARE", "S", 1, "AQ"},
    {"A B C D", "B ", 1, "ACD"},
    {"A B C D", "D", 1, " "},
    {"OLD MAIN STREET", "OLD MAIN STREET X", 3, ""},
    {"ULICA 1. MAJA", "1.", 1, " "},
    {"ABC ABD", "ABC AB", 2, "D"},
    {"ABC ABD", "ABD A", 0, ""},
    {"MAIN MAIN", "MAIN MAIN", 2, "?"},
    {"A\aB", "B", 1, " "}, // the character 7 separates like a blank
    {"", "A", 0, ""},
    {"MAIN", "", 0, ""},
    {"MAIN", "   ", 0, ""},
};

void ExpectWordMatch(const WordCase& c, const std::string& name, const std::string& added)
{
    {
        SCOPED_TRACE("8-bit");
        CSearchWords words;
        NextCharSet set;
        EXPECT_EQ(words.MatchSearchWords(name.c_str(), c.typed, set), c.result);
        if (added != "?")
        {
            EXPECT_EQ(Chars(set), added);
        }
    }
    {
        SCOPED_TRACE("UTF-16");
        CSearchWords words;
        NextCharSet set;
        EXPECT_EQ(words.MatchSearchWords(Wide(name).c_str(), Wide(c.typed).c_str(), set), c.result);
        if (added != "?")
        {
            EXPECT_EQ(Chars(set), added);
        }
    }
}
} // namespace

TEST(MatchSearchWords, ExamplesInBothForms)
{
    for (const WordCase& c : kWordCases)
    {
        SCOPED_TRACE(std::string(c.name) + " / " + c.typed);
        ExpectWordMatch(c, c.name, c.added);
    }
}

// The typed text is upper case while record names are stored as written:
// compared exactly, no mixed-case name ever fit. The characters that may
// follow come as the name holds them (the keyboard upper-cases them).
TEST(MatchSearchWords, MixedCaseNamesFitUpperCaseTextMended)
{
    for (const WordCase& c : kWordCases)
    {
        SCOPED_TRACE(Lower(c.name) + " / " + c.typed);
        ExpectWordMatch(c, Lower(c.name), Lower(c.added));
    }
}

TEST(SplitSearchWords, SplitIsKeptUntilReset)
{
    // Within one search the typed text does not change: the split made first
    // is used for every record, and each form keeps its own.
    CSearchWords words;
    EXPECT_EQ(words.SplitSearchWords("MAIN S"), 2u);
    EXPECT_EQ(words.SplitSearchWords("X"), 2u);
    EXPECT_EQ(words.SplitSearchWords(u"X"), 1u);
    words.ResetSearchWords();
    EXPECT_EQ(words.SplitSearchWords("X"), 1u);
}

TEST(SplitSearchWords, LeadingAndRepeatedSeparatorsAndAFourthWord)
{
    CSearchWords words;
    EXPECT_EQ(words.SplitSearchWords(u"  A  B C D"), 3u);
    words.ResetSearchWords();
    EXPECT_EQ(words.SplitSearchWords("   "), 0u);
    EXPECT_EQ(words.SplitSearchWords(""), 0u);
    EXPECT_EQ(words.SplitSearchWords(static_cast<const char*>(nullptr)), 0u);
    // The trailing blank after three words does not open a fourth: "A B C D"
    // fits through its first three words only.
    NextCharSet set;
    words.ResetSearchWords();
    EXPECT_EQ(words.MatchSearchWords("D C B A", "A B C D", set), 3u);
}

// The characters collected from a name used to go into room for 16 and the
// positions into bytes: a name of many words and a long typed text were cut.
TEST(MatchSearchWords, LongNamesAndTextsMended)
{
    std::string name = "A";
    std::string letters;
    for (char c = 'B'; c <= 'Z'; c++)
    {
        name += std::string(" ") + c;
        letters += c;
    }
    CSearchWords words;
    NextCharSet set;
    EXPECT_EQ(words.MatchSearchWords(name.c_str(), "A ", set), 1u);
    EXPECT_EQ(Chars(set), letters);

    const std::string typed = std::string(300, ' ') + "MAIN";
    words.ResetSearchWords();
    set.clear();
    EXPECT_EQ(words.MatchSearchWords(Wide("MAIN STREET").c_str(), Wide(typed).c_str(), set), 1u);
}

TEST(MatchNamePrefix, ThroughEitherForm)
{
    struct Case
    {
        const char* name8; // null: no 8-bit form
        const char* text8;
        const char16_t* name;
        const char16_t* text;
        u32 result;
        bool byTransliteration;
    };
    const Case cases[] = {
        {"Brno", "", u"Brno", u"", 0, true}, // every name fits an empty text
        {nullptr, nullptr, u"Brno", u"", 0, false},
        {nullptr, nullptr, u"Brno", u"BR", 2, false},
        {"Zlin", "ZLI", u"Zlín", u"ZLI", 3, true},
        {"Zlin", "ZLI", u"Zlín", u"ZLÍ", 3, true},
        {nullptr, nullptr, u"Zlín", u"ZLI", 2, false}, // no 8-bit form: í is not i
        {"Munchen", "MU", u"München", u"MÜ", 2, true},
        {nullptr, nullptr, u"München", u"MÜ", 2, false}, // folded: ü fits Ü
        {"Strassburg", "STRASS", u"Straßburg", u"STRAß", 5, true},
        {"Brno", "BX", u"Brno", u"BX", 1, false},
        {"Brno", "BRNOX", u"Brno", u"BRNOX", 4, false},
        {nullptr, nullptr, u"Москва", u"МОС", 3, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(WideToUtf8String(c.name) + " / " + WideToUtf8String(c.text));
        bool byTransliteration = !c.byTransliteration;
        EXPECT_EQ(MatchNamePrefix(c.name8, c.text8, c.name, c.text, &byTransliteration), c.result);
        EXPECT_EQ(byTransliteration, c.byTransliteration);
    }
}

TEST(FindWordPrefixes, WordStartsInBothForms)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::vector<i32> positions8;
        std::vector<i32> positionsW;
    };
    const Case cases[] = {
        {"HOTEL ASTORIA", "AST", {6}, {6}}, {"HOTEL ASTORIA", "ast", {6}, {6}},
        {"HOTEL ASTORIA", "OTEL", {}, {}},                                          // a match starts a word
        {"HOTEL ASTORIA", "L A", {}, {}},   {"HOTEL ASTORIA", "HOTEL A", {0}, {0}}, // a match may span a blank
        {"A [B] C", "C", {}, {6}},                                                  // the 8-bit scan stops at "[B]"
        {"A [B] C", "[B", {}, {2}},         {"HOTEL ASTORIA [X]", "", {0, 6, 14}, {0, 6}},
        {"BAR BAR", "BA", {0, 4}, {0, 4}},  {"AB-CD", "CD", {}, {}}, // a hyphen does not separate
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " / " + c.text);
        std::vector<i32> p8, pW;
        bool found = false;
        const bool any = FindWordPrefixes(c.name, c.text, Wide(c.name).c_str(), Wide(c.text).c_str(), &found, p8, pW);
        EXPECT_EQ(p8, c.positions8);
        EXPECT_EQ(pW, c.positionsW);
        EXPECT_EQ(found, !c.positions8.empty() || !c.positionsW.empty());
        EXPECT_EQ(any, found);
    }
    // Without an 8-bit form only the UTF-16 positions are reported.
    std::vector<i32> p8{9}, pW;
    bool found = false;
    EXPECT_TRUE(FindWordPrefixes(nullptr, nullptr, u"Café Ürgüp", u"ÜR", &found, p8, pW));
    EXPECT_TRUE(p8.empty());
    EXPECT_EQ(pW, std::vector<i32>{5});
}

TEST(NextChars, UpperCaseWithTheirLatinLetters)
{
    struct Case
    {
        std::u16string in;
        std::u16string text;     // NextCharsToText
        std::u16string expanded; // ExpandNextCharSet
    };
    const Case cases[] = {
        {u"ab", u"AB", u"AB"},   {u" ü", u" Ü", u" UÜ"}, {std::u16string(1, u'\0') + u"x", u" X", u" X"},
        {u"ßö", u"ßÖ", u"OSÖß"}, // sharp s adds S, never a lower-case letter
        {u"ж", u"Ж", u"HZЖ"},    {u"", u"", u""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(WideToUtf8String(CStr(c.in.c_str(), static_cast<u32>(c.in.size()))));
        NextCharSet set(c.in.begin(), c.in.end());
        EXPECT_EQ(std::u16string(NextCharsToText(set).GetString()), c.text);
        ExpandNextCharSet(set);
        EXPECT_EQ(std::u16string(set.begin(), set.end()), c.expanded);
    }
}
