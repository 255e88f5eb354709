/*
 * Checks how a keyboard language selects a script and a key file, and how key ids then turn into
 * texts. Tests mount small XML files, select a layout through SetKeyboardLanguage, or through
 * g_charsetID followed by LoadKeyboardLayouts, and read the result back with KeyText. The
 * localization state is global, so the fixture resets it before and after each of its tests. Files
 * have to be mounted before the load that is meant to see them, because a layout once read is
 * kept.
 */
#include "gui/keyboard_layout.h"

#include "tests/gui/loc_test_util.h"

#include <gtest/gtest.h>

namespace
{
class KeyboardLayouts : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetLocalization();
        m_changes = CSignal::Connect(OnKeyboardLayoutChanged(), MakeFunctionDelegate(&CountChange));
        // The counter is static because a plain function receives the signal, so it outlives each
        // test. Zeroing it last also drops anything counted during set-up.
        s_changeCount = 0;
    }
    void TearDown() override
    {
        m_changes.Disconnect();
        ResetLocalization();
    }
    static void CountChange() { s_changeCount++; }

    static inline int s_changeCount = 0;
    CConnectionPtr m_changes;
};

// TranslateKeyText rewrites its argument in place, so the id is copied first and the changed copy
// returned.
CStr KeyText(const char16_t* id)
{
    CStr text(id);
    TranslateKeyText(text);
    return text;
}

const std::pair<std::string, std::string> kEngKeys{"eng/kbd.xml", EntriesXml({{"k0", "qQ"}, {"k1", "x("}})};
const std::pair<std::string, std::string> kRusKeys{"rus/kbd.xml", EntriesXml({{"k0", "йЙ"}})};
} // namespace

TEST_F(KeyboardLayouts, KeyboardLanguageChoosesScriptAndFile)
{
    MountLocFiles({kEngKeys, kRusKeys});
    struct Case
    {
        int language;
        i32 script;
        const char16_t* key0;
    };
    const Case cases[] = {
        {2, kScriptCyrillic, u"йЙ"},   // "bgr" types with the Russian file
        {5, kScriptLatin, u"qQ"},      // "cze" with the English one
        {25, kScriptCyrillic, u"йЙ"},
        {8, kScriptGreek, u"k0"},      // no "grc" file here
        {9, kScriptLatin, u"qQ"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.language);
        SetKeyboardLanguage(c.language);
        EXPECT_EQ(g_kbdLangID.Get(), c.language);
        EXPECT_EQ(g_charsetID.Get(), c.script);
        EXPECT_EQ(KeyText(u"@k0"), c.key0);
    }
    // One signal for each call in the loop, including language 8, whose file is absent.
    EXPECT_EQ(s_changeCount, 5);
    // Thai has no keyboard; unknown numbers are ignored too.
    SetKeyboardLanguage(30);
    SetKeyboardLanguage(99);
    // Still 9, the last language of the loop, so neither rejected number was stored.
    EXPECT_EQ(g_kbdLangID.Get(), 9);
    EXPECT_EQ(GetKeyboardLanguageCode(30), u"");
    EXPECT_EQ(GetKeyboardLanguageCode(13), u"isr");
}

TEST_F(KeyboardLayouts, ScriptOfEachKeyboardLanguage)
{
    const std::pair<int, i32> cases[] = {{8, 8}, {1, 4}, {2, 2}, {25, 2}, {13, 16}, {9, 1}, {5, 1}, {0, 1}, {30, 1}};
    for (const auto& [language, script] : cases)
    {
        SCOPED_TRACE(language);
        // 99 is no expected script, so a call that left the variable alone would fail instead of
        // passing on the previous case's value.
        g_charsetID.Set(99);
        SetCharsetFromKeyboardLanguage(language);
        EXPECT_EQ(g_charsetID.Get(), script);
    }
    // 0 takes the keyboard language.
    g_kbdLangID.Set(13);
    SetCharsetFromKeyboardLanguage(0);
    EXPECT_EQ(g_charsetID.Get(), kScriptHebrew);
    // Not a plain inverse of the table above: languages 2 and 25 both give script 2, which leads
    // back to 25 only. Combined bits (3), none (0) and an unlisted bit (32) all fall back to 9.
    const std::pair<i32, i32> files[] = {{1, 9}, {2, 25}, {4, 1}, {8, 8}, {16, 13}, {3, 9}, {0, 9}, {32, 9}};
    for (const auto& [script, language] : files)
        EXPECT_EQ(KeyboardFileLanguage(script), language) << script;
}

TEST_F(KeyboardLayouts, EachFileIsReadOnceAndCached)
{
    MountLocFiles({kEngKeys, kRusKeys});
    // Rounds 0 and 1 read the two files; rounds 2 and 3 must return the old texts although
    // "changed" is mounted by then.
    const i32 scripts[] = {1, 2, 1, 2};
    const char16_t* key0[] = {u"qQ", u"йЙ", u"qQ", u"йЙ"};
    for (int i = 0; i < 4; i++)
    {
        g_charsetID.Set(scripts[i]);
        LoadKeyboardLayouts(nullptr);
        EXPECT_EQ(KeyText(u"k0"), key0[i]) << i;
        // Once both are read, changed files are not read again.
        if (i == 1)
            MountLocFiles({{"eng/kbd.xml", EntriesXml({{"k0", "changed"}})},
                           {"rus/kbd.xml", EntriesXml({{"k0", "changed"}})}});
    }
    // Loads served from the cache signal as well.
    EXPECT_EQ(s_changeCount, 4);
}

TEST_F(KeyboardLayouts, MissingFileGivesAnEmptyLayoutNotThePreviousOne)
{
    MountLocFiles({kEngKeys});
    LoadKeyboardLayouts(nullptr);
    EXPECT_EQ(KeyText(u"k0"), u"qQ");
    g_charsetID.Set(kScriptGreek);
    LoadKeyboardLayouts(nullptr);
    // A missing file still yields a layout object, only without entries, so "k0" comes back as its
    // own id instead of the English "qQ".
    ASSERT_NE(GetCurrentKeyboardLayout(), nullptr);
    EXPECT_TRUE(GetCurrentKeyboardLayout()->empty());
    EXPECT_EQ(KeyText(u"k0"), u"k0");
    // The empty layout stays for the run, like any other.
    MountLocFiles({kEngKeys, {"grc/kbd.xml", EntriesXml({{"k0", "αΑ"}})}});
    LoadKeyboardLayouts(nullptr);
    EXPECT_EQ(KeyText(u"k0"), u"k0");
}

TEST_F(KeyboardLayouts, KeyTextMarks)
{
    // Before any layout only the marks apply.
    EXPECT_EQ(KeyText(u"@k0"), u"k0");
    // Only the leading "~" is removed, and the "@" behind it then stays as text.
    EXPECT_EQ(KeyText(u"~@k0"), u"@k0");
    MountLocFiles({{"eng/kbd.xml", EntriesXml({{"k0", "qQ"}, {"@", "at"}, {"@@k", "doubled"}})}});
    LoadKeyboardLayouts(nullptr);
    SetDialogTextPrefix(u"dlg.");      // key texts take no dialog prefix
    struct Case
    {
        const char16_t* id;
        const char16_t* text;
    };
    // "~k0" stays "k0" although that entry exists, so "~" suppresses the lookup. "@" and "@@k" are
    // found under their full ids, with no mark stripped.
    const Case cases[] = {
        {u"k0", u"qQ"}, {u"@k0", u"qQ"}, {u"~k0", u"k0"}, {u"@", u"at"},
        {u"@@k", u"doubled"}, {u"~~", u"~~"}, {u"missing", u"missing"}, {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyText(c.id), c.text) << CStr(c.id);
}

TEST_F(KeyboardLayouts, ArabicKeyRule)
{
    struct Case
    {
        const char16_t* in;
        const char16_t* out;
    };
    // The pair rule looks at the first two characters in order: alef before lam is left alone, and
    // a third character such as "x" is carried over.
    const Case cases[] = {
        {u"\u0644\u0627", u"\uFEFB\uFEF7"},         // lam alef: the two ligatures
        {u"\u0644\u0627x", u"\uFEFB\uFEF7x"},
        {u"a(", u"a<"},
        {u"a)", u"a>"},
        {u"((", u"(<"},
        {u"\u0644(", u"\u0644<"},
        {u"(", u"("},                                  // shorter than two
        {u"\u0644", u"\u0644"},
        {u"a(b)", u"a<b)"},                            // only the second character
        {u"\u0627\u0644", u"\u0627\u0644"},
        {u"", u""},
    };
    for (const Case& c : cases)
    {
        CStr text(c.in);
        ApplyArabicKeyRule(text);
        EXPECT_EQ(text, c.out) << CStr(c.in);
    }
}

TEST_F(KeyboardLayouts, ArabicRuleAppliesWhileReadingArabicFilesOnly)
{
    // The bytes of "k0" are lam alef in UTF-8. "k1" has the same text as in the English file, so
    // the two results differ only by the rule.
    MountLocFiles({kEngKeys, {"are/kbd.xml", EntriesXml({{"k0", "\xD9\x84\xD8\xA7"}, {"k1", "x("}})}});
    LoadKeyboardLayouts(nullptr);
    EXPECT_EQ(KeyText(u"k1"), u"x(");
    SetKeyboardLanguage(1);
    EXPECT_EQ(g_charsetID.Get(), kScriptArabic);
    EXPECT_EQ(KeyText(u"k0"), u"\uFEFB\uFEF7");
    EXPECT_EQ(KeyText(u"k1"), u"x<");
}

TEST(TextVariables, EachIsRegisteredOnce)
{
    const std::pair<const char16_t*, CIntCVar*> vars[] = {
        {u"langID", &g_langID},
        {u"kbdLangID", &g_kbdLangID},
        {u"charsetID", &g_charsetID},
        {u"xmlDlg.keybLayoutType", &g_keybLayoutType},
    };
    for (const auto& [name, var] : vars)
    {
        int count = 0;
        // Walks the whole registry, since Find returns a single variable and could not reveal a
        // second one of the same name.
        for (const CVar* v : CVarRegistry::Instance().Variables())
            count += v->GetName() == name;
        EXPECT_EQ(count, 1) << CStr(name);
        EXPECT_EQ(CVarRegistry::Instance().Find(name), var) << CStr(name);
    }
}
