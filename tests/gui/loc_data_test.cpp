// The texts and keyboard shipped in data/loc, loaded the way the kit gives
// them to the program: the folder packed and mounted at "/".
#include "gui/keyboard_layout.h"
#include "gui/localize.h"

#include "tests/gui/loc_test_util.h"

#include <gtest/gtest.h>

namespace
{
class ShippedTexts : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetLocalization();
        MountShippedTexts();
    }
    void TearDown() override { ResetLocalization(); }
};
} // namespace

TEST_F(ShippedTexts, EnglishTextsLoad)
{
    SetLanguage(9);
    CTextTable all;
    FindTextIdsContaining(u"", all);
    EXPECT_GT(all.size(), 5u);
    EXPECT_EQ(TranslatedText(u"btn_ok"), u"OK");
}

// Every key of the four layouts of each script's keyboard has a text of one
// or two characters (a backslash escape counting as one), and the space and
// backspace keys are where the keyboard expects them.
TEST_F(ShippedTexts, EveryKeyboardHasEveryKey)
{
    for (i32 script : {kScriptLatin, kScriptCyrillic, kScriptArabic, kScriptGreek, kScriptHebrew})
    {
        SCOPED_TRACE(script);
        g_charsetID.Set(script);
        LoadKeyboardLayouts(nullptr);
        const CTextTable* layout = GetCurrentKeyboardLayout();
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->size(), 200u);
        for (const char16_t* prefix : {u"kbA", u"kbQ", u"kbAB", u"kbQB"})
        {
            for (int n = 0; n < 50; n++)
            {
                CStr id;
                id.Format(u"%s%d", prefix, n);
                auto it = layout->find(id);
                ASSERT_NE(it, layout->end()) << id;
                const CStr& text = it->second;
                u32 chars = 0;
                for (u32 i = 0; i < text.GetLength(); i++, chars++)
                    if (text[i] == u'\\')
                        i++;
                EXPECT_GE(chars, 1u) << id;
                EXPECT_LE(chars, 2u) << id;
            }
            EXPECT_EQ(layout->at(CStr(prefix) + u"36"), u"  ");
            EXPECT_EQ(layout->at(CStr(prefix) + u"37"), u"\\b\\b");
        }
    }
    // The Arabic lam-alef key reads as the two ligatures.
    g_charsetID.Set(kScriptArabic);
    LoadKeyboardLayouts(nullptr);
    EXPECT_EQ(GetCurrentKeyboardLayout()->at(u"kbQ35"), u"\uFEFB\uFEF7");
}
