#include "core/arabic.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using Units = std::u16string;

CStr S(const Units& u)
{
    return CStr(u.data(), static_cast<u32>(u.size()));
}

Units U(const CStr& s)
{
    const char16_t* p = s;
    return Units(p, p + s.GetLength());
}

std::string Hex(const Units& u)
{
    std::string out;
    char buf[8];
    for (char16_t c : u)
    {
        std::snprintf(buf, sizeof buf, "%04X ", unsigned(c));
        out += buf;
    }
    return out;
}

constexpr char16_t kBeh = 0x0628, kDal = 0x062F, kLam = 0x0644, kAlef = 0x0627, kSeen = 0x0633;
constexpr char16_t kHah = 0x062D, kYehHamza = 0x0626, kTehMarbuta = 0x0629, kMeem = 0x0645;

// The forms per row, named after the Unicode names of the code points
// (checked with python3's unicodedata): final, initial, medial, isolated.
const ArabicShapeRow kExpectedDual[24] = {
    {0x062B, 0xFE9A, 0xFE9B, 0xFE9C, 0xFE99},  // theh: final, initial, medial, isolated
    {0x062C, 0xFE9E, 0xFE9F, 0xFEA0, 0xFE9D},  // jeem: final, initial, medial, isolated
    {0x062D, 0xFEA2, 0xFEA3, 0xFEA4, 0xFEA1},  // hah: final, initial, medial, isolated
    {0x062E, 0xFEA6, 0xFEA7, 0xFEA8, 0xFEA5},  // khah: final, initial, medial, isolated
    {0x062F, 0xFEAA, 0xFEA9, 0xFEA9, 0xFEA9},  // dal: final, isolated, isolated, isolated
    {0x0630, 0xFEAC, 0xFEAB, 0xFEAB, 0xFEAB},  // thal: final, isolated, isolated, isolated
    {0x0633, 0xFEB2, 0xFEB3, 0xFEB4, 0xFEB1},  // seen: final, initial, medial, isolated
    {0x0634, 0xFEB6, 0xFEB7, 0xFEB8, 0xFEB5},  // sheen: final, initial, medial, isolated
    {0x0635, 0xFEBA, 0xFEBB, 0xFEBC, 0xFEB9},  // sad: final, initial, medial, isolated
    {0x0636, 0xFEBE, 0xFEBF, 0xFEC0, 0xFEBD},  // dad: final, initial, medial, isolated
    {0x0637, 0xFEC2, 0xFEC3, 0xFEC4, 0xFEC1},  // tah: final, initial, medial, isolated
    {0x0638, 0xFEC6, 0xFEC7, 0xFEC8, 0xFEC5},  // zah: final, initial, medial, isolated
    {0x0639, 0xFECA, 0xFECB, 0xFECC, 0xFEC9},  // ain: final, initial, medial, isolated
    {0x063A, 0xFECE, 0xFECF, 0xFED0, 0xFECD},  // ghain: final, initial, medial, isolated
    {0x0641, 0xFED2, 0xFED3, 0xFED4, 0xFED1},  // feh: final, initial, medial, isolated
    {0x0642, 0xFED6, 0xFED7, 0xFED8, 0xFED5},  // qaf: final, initial, medial, isolated
    {0x0643, 0xFEDA, 0xFEDB, 0xFEDC, 0xFED9},  // kaf: final, initial, medial, isolated
    {0x0644, 0xFEDE, 0xFEDF, 0xFEE0, 0xFEDD},  // lam: final, initial, medial, isolated
    {0x0645, 0xFEE2, 0xFEE3, 0xFEE4, 0xFEE1},  // meem: final, initial, medial, isolated
    {0x0646, 0xFEE6, 0xFEE7, 0xFEE8, 0xFEE5},  // noon: final, initial, medial, isolated
    {0x0647, 0xFEEA, 0xFEEB, 0xFEEC, 0xFEE9},  // heh: final, initial, medial, isolated
    {0x064A, 0xFEF2, 0xFEF3, 0xFEF4, 0xFEF1},  // yeh: final, initial, medial, isolated
    {0x062A, 0xFE96, 0xFE97, 0xFE98, 0xFE95},  // teh: final, initial, medial, isolated
    {0x0628, 0xFE90, 0xFE91, 0xFE92, 0xFE8F},  // beh: final, initial, medial, isolated
};
const ArabicShapeRow kExpectedRight[12] = {
    {0x0621, 0xFE80, 0xFE80, 0xFE80, 0xFE80},  // hamza: isolated, isolated, isolated, isolated
    {0x0622, 0xFE82, 0xFE81, 0xFE81, 0xFE81},  // alef with madda above: final, isolated, isolated, isolated
    {0x0623, 0xFE84, 0xFE83, 0xFE84, 0xFE83},  // alef with hamza above: final, isolated, final, isolated
    {0x0624, 0xFE86, 0xFE85, 0xFE86, 0xFE85},  // waw with hamza above: final, isolated, final, isolated
    {0x0625, 0xFE88, 0xFE87, 0xFE88, 0xFE87},  // alef with hamza below: final, isolated, final, isolated
    {0x0626, 0xFE8A, 0xFE8B, 0xFE8C, 0xFE89},  // yeh with hamza above: final, initial, medial, isolated
    {0x0627, 0xFE8E, 0xFE8D, 0xFE8D, 0xFE8D},  // alef: final, isolated, isolated, isolated
    {0x0629, 0xFE94, 0xFE93, 0xFE93, 0xFE93},  // teh marbuta: final, isolated, isolated, isolated
    {0x0631, 0xFEAE, 0xFEAD, 0xFEAD, 0xFEAD},  // reh: final, isolated, isolated, isolated
    {0x0632, 0xFEB0, 0xFEAF, 0xFEAF, 0xFEAF},  // zain: final, isolated, isolated, isolated
    {0x0648, 0xFEEE, 0xFEED, 0xFEED, 0xFEED},  // waw: final, isolated, isolated, isolated
    {0x0649, 0xFEF0, 0xFEEF, 0xFEF0, 0xFEEF},  // alef maksura: final, isolated, final, isolated
};

void ExpectRowsEqual(const ArabicShapeRow& a, const ArabicShapeRow& b)
{
    EXPECT_EQ(unsigned(a.base), unsigned(b.base));
    EXPECT_EQ(a.finalForm, b.finalForm) << std::hex << unsigned(a.base);
    EXPECT_EQ(a.initialForm, b.initialForm) << std::hex << unsigned(a.base);
    EXPECT_EQ(a.medialForm, b.medialForm) << std::hex << unsigned(a.base);
    EXPECT_EQ(a.isolatedForm, b.isolatedForm) << std::hex << unsigned(a.base);
}

TEST(ArabicShaping, TablesHoldTheNamedPresentationForms)
{
    for (int i = 0; i < 24; i++)
        ExpectRowsEqual(kDualJoiningRows[i], kExpectedDual[i]);
    for (int i = 0; i < 12; i++)
        ExpectRowsEqual(kRightJoiningRows[i], kExpectedRight[i]);
}

TEST(ArabicShaping, FindsRowsByBaseOrByAnyForm)
{
    struct Case
    {
        u32 unit;
        bool baseOnly;
        int dual, right;
    };
    const Case cases[] = {
        {0x062B, true, 0, -1},   {0x0628, true, 23, -1},  {0xFE90, true, -1, -1}, {0xFE90, false, 23, -1},
        {0x062F, true, 4, -1},   {0xFEA9, false, 4, -1},  {0x0621, true, -1, 0},  {0xFE80, false, -1, 0},
        {0x0649, true, -1, 11},  {0xFEF0, false, -1, 11}, {0, false, -1, -1},     {0x0041, false, -1, -1},
        {0xFEFB, false, -1, -1}, {0x0640, true, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(c.unit) << " baseOnly " << c.baseOnly);
        EXPECT_EQ(FindDualJoiningRow(c.unit, c.baseOnly), c.dual);
        EXPECT_EQ(FindRightJoiningRow(c.unit, c.baseOnly), c.right);
    }
}

TEST(ArabicShaping, ArabicLetterClass)
{
    const u32 letters[] = {0x0621, 0x0660, 0x06D2, 0xFE80, 0xFEF4, 0xFEAA};
    const u32 others[] = {0x0620, 0x06D3, 0xFE70, 0xFEFB, 0x0041, 0x05D0, 0};
    for (u32 c : letters)
        EXPECT_TRUE(IsArabicLetter(c)) << std::hex << c;
    for (u32 c : others)
        EXPECT_FALSE(IsArabicLetter(c)) << std::hex << c;
}

TEST(ArabicShaping, ContextualFormsAndLigatures)
{
    // Input in reading order; expected forms in reading order (the result is
    // in display order, which for Arabic letters alone is the reverse).
    struct Case
    {
        const char* what;
        Units in, forms;
    };
    const Case cases[] = {
        {"lam alef alone", {kLam, kAlef}, {0xFEFB}},
        {"beh beh beh", {kBeh, kBeh, kBeh}, {0xFE91, 0xFE92, 0xFE90}},
        {"dal between behs", {kBeh, kDal, kBeh}, {0xFE91, 0xFEAA, 0xFE8F}},
        {"lam alef after a joining letter", {kBeh, kLam, kAlef}, {0xFE91, 0xFEFC}},
        {"lam alef then a letter", {kLam, kAlef, kBeh}, {0xFEFB, 0xFE8F}},
        {"beh alef", {kBeh, kAlef}, {0xFE91, 0xFE8E}},
        {"alef beh", {kAlef, kBeh}, {0xFE8D, 0xFE8F}},
        {"single letters", {kSeen}, {0xFEB1}},
        {"lam at the end", {kBeh, kLam}, {0xFE91, 0xFEDE}},
        {"teh marbuta ends a word", {kMeem, kTehMarbuta}, {0xFEE3, 0xFE94}},
        {"hah after yeh with hamza", {kYehHamza, kHah}, {0xFE8B, 0xFEA2}},
        {"hamza joins nothing", {kBeh, 0x0621, kBeh}, {0xFE91, 0xFE80, 0xFE8F}},
        {"words split at a blank", {kSeen, u' ', kSeen}, {0xFEB1, u' ', 0xFEB1}},
        {"tatweel is not a letter", {kBeh, 0x0640, kBeh}, {0xFE8F, 0x0640, 0xFE8F}},
        {"lam alef after a non-joining letter stands alone", {kDal, kLam, kAlef}, {0xFEA9, 0xFEFB}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Units expected(c.forms.rbegin(), c.forms.rend());
        EXPECT_EQ(Hex(U(ShapeArabic(S(c.in)))), Hex(expected));
    }
}

TEST(ArabicShaping, LeavesOtherTextAlone)
{
    EXPECT_EQ(U(ShapeArabic(S(u"Main Street 12"))), u"Main Street 12");
    EXPECT_EQ(ShapeArabic(CStr()).GetLength(), 0u);
    // Shaping stops at an embedded 0 unit.
    EXPECT_EQ(Hex(U(ShapeArabic(S(Units{kSeen, 0, kSeen})))), Hex({0xFEB1}));
}

TEST(ArabicShaping, UnshapeGivesBaseLettersInReadingOrder)
{
    struct Case
    {
        Units displayed, bases;
    };
    const Case cases[] = {
        {{0xFE91, 0xFE92, 0xFE90}, {kBeh, kBeh, kBeh}},
        {{0xFE8E, 0xFE91}, {kBeh, kAlef}},                  // beh alef, drawn alef first
        {{0xFEFB, 0xFE91}, {kBeh, 0xFEFB}},                 // the ligature stays
        {{u'a', 0xFEA9, u'1'}, {u'1', kDal, u'a'}},
        {{0xFEB2, 0, 0xFEB2}, {kSeen}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(U(UnshapeArabic(S(c.displayed)))), Hex(c.bases));
}

TEST(ArabicShaping, UnshapeUndoesShapeForLettersWithoutLigatures)
{
    std::vector<char16_t> letters;
    for (const ArabicShapeRow& r : kDualJoiningRows)
        letters.push_back(r.base);
    for (const ArabicShapeRow& r : kRightJoiningRows)
        letters.push_back(r.base);
    std::mt19937 rng(7);
    for (int round = 0; round < 500; round++)
    {
        Units word;
        const size_t n = 1 + rng() % 8;
        while (word.size() < n)
        {
            const char16_t c = letters[rng() % letters.size()];
            if (c == kAlef && !word.empty() && word.back() == kLam)
                continue;
            word.push_back(c);
        }
        EXPECT_EQ(Hex(U(UnshapeArabic(ShapeArabic(S(word))))), Hex(word));
    }
}

constexpr char16_t A1 = 0x0627, A2 = 0x0628, A3 = 0x062A;

TEST(RtlReorder, DisplayOrderOfMixedLines)
{
    struct Case
    {
        const char* what;
        Units in, out;
    };
    const Case cases[] = {
        {"arabic run reversed", {A1, A2, A3}, {A3, A2, A1}},
        {"number after words", {A1, A2, u' ', u'1', u'2'}, {u'1', u'2', u' ', A2, A1}},
        {"digit before a letter", {u'1', A1}, {A1, u'1'}},
        {"opening bracket after a letter", {A1, u'('}, {u'>', A1}},
        {"bracketed arabic", {A1, u'(', A2, u')'}, {u'<', A2, u'>', A1}},
        {"decimal number kept whole", {A1, A2, u' ', u'3', u'.', u'5'}, {u'3', u'.', u'5', u' ', A2, A1}},
        {"latin word between arabic words",
         {A1, A2, u' ', u'a', u'b', u' ', A3},
         {A3, u' ', u'a', u'b', u' ', A2, A1}},
        {"sentence stop splits latin text",
         {A1, A2, u' ', u'x', u'.', u' ', u'y'},
         {u'y', u' ', u'.', u'x', u' ', A2, A1}},
        {"bracket closing latin text",
         {A1, u' ', u'(', u'x', u')', u' ', A2},
         {A2, u' ', u' ', u'(', u'x', u')', A1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CStr text = S(c.in);
        ReorderForRtlDisplay(text);
        EXPECT_EQ(Hex(U(text)), Hex(c.out));
    }
}

TEST(RtlReorder, LeavesShortAndNonArabicTextUnchanged)
{
    const Units cases[] = {u"", Units{A1}, u"a(b) c.", u"12 34"};
    for (const Units& in : cases)
    {
        CStr text = S(in);
        ReorderForRtlDisplay(text);
        EXPECT_EQ(U(text), in);
    }
}

TEST(RtlReorder, OutputsEveryCharacterExactlyOnce)
{
    // Brackets inside Arabic runs are drawn as '>' and '<'; otherwise the
    // output is a permutation of the input, whatever the mix.
    const char16_t alphabet[] = {A1, A2, u'a', u'1', u' ', u'.', u',', u':', u'(', u')', 0xFEB1, u'\t'};
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; round++)
    {
        Units in;
        const size_t n = rng() % 12;
        for (size_t k = 0; k < n; k++)
            in.push_back(alphabet[rng() % std::size(alphabet)]);
        CStr text = S(in);
        ReorderForRtlDisplay(text);
        Units out = U(text);
        ASSERT_EQ(out.size(), in.size()) << Hex(in);
        auto norm = [](Units u) {
            for (char16_t& c : u)
            {
                if (c == u'>')
                    c = u'(';
                else if (c == u'<')
                    c = u')';
            }
            std::sort(u.begin(), u.end());
            return u;
        };
        ASSERT_EQ(norm(out), norm(in)) << Hex(in);
    }
}
} // namespace
