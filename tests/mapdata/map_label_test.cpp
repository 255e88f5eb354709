// Map name labels split into the screens' two texts in each spelling.
#include "mapdata/map_label.h"

#include <gtest/gtest.h>

namespace
{
std::string Narrow(const CStr& text)
{
    std::string out;
    for (u32 i = 0; i < text.GetLength(); i++)
        out += text[i] == 0x0007 ? '^' : static_cast<char>(text[i]);
    return out;
}

// '^' stands for the spelling separator U+0007.
CStr Label(const char* text)
{
    CStr out;
    for (const char* p = text; *p; p++)
        out += *p == '^' ? char16_t{0x0007} : static_cast<char16_t>(*p);
    return out;
}

struct SpellingGuard
{
    SpellingGuard() : saved(g_mapLabelSpelling.Get()) {}
    ~SpellingGuard() { g_mapLabelSpelling.Set(saved); }
    i32 saved;
};

TEST(SplitMapLabel, PartsAndSpellings)
{
    SpellingGuard guard;
    struct Case
    {
        const char* label;
        i32 spelling;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"A|B", 1, "A", "B"},
        {"B", 1, "", "B"},
        {"", 1, "", ""},
        {"A|", 1, "A", ""},
        {"|B", 1, "", "B"},
        {"A|Main Street~suffix", 1, "A", "Main Street"},
        // Only the second part is cut at "~".
        {"Main~x|y~z", 1, "Main~x", "y"},
        {"N^L|n^l", 1, "N", "n"},
        {"N^L|n^l", 2, "L", "l"},
        {"N^L|n^l", 3, "N, L", "n, l"},
        {"n^l~old", 3, "", "n, l"},
        // A separator that ends a part: the part without it in every spelling.
        {"N^|n^", 1, "N", "n"},
        {"N^|n^", 2, "N", "n"},
        {"N^|n^", 3, "N", "n"},
        // A spelling outside 1..3 shows the native one.
        {"N^L|n^l", 7, "N", "n"},
        {"A|B|C", 1, "A", "B|C"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " / " + std::to_string(c.spelling));
        g_mapLabelSpelling.Set(c.spelling);
        CStr first(u"stale");
        CStr second(u"stale");
        SplitMapLabel(Label(c.label), first, second);
        EXPECT_EQ(Narrow(first), c.first);
        EXPECT_EQ(Narrow(second), c.second);
    }
}

TEST(SplitMapLabel, TooLongLabelsEmptyBothTexts)
{
    SpellingGuard guard;
    g_mapLabelSpelling.Set(1);
    CStr first;
    CStr second;
    const CStr longest(std::u16string(256, u'x').c_str());
    SplitMapLabel(longest, first, second);
    EXPECT_EQ(second.GetLength(), 256u);

    // The previous road's names never stay behind an unsplittable label.
    first = u"old";
    second = u"old";
    const CStr tooLong(std::u16string(257, u'x').c_str());
    SplitMapLabel(tooLong, first, second);
    EXPECT_TRUE(first.IsEmpty());
    EXPECT_TRUE(second.IsEmpty());
}

TEST(SplitMapLabel, TheSpellingIsTheRegisteredSetting)
{
    EXPECT_EQ(CVarRegistry::Instance().Find(CStr(u"langSel::dbLang")), &g_mapLabelSpelling);
}
}
