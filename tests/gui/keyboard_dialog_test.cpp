#include "gui/keyboard_dialog.h"

#include "gui/desktop.h"
#include "gui/dialog_manager.h"
#include "gui/keyboard_layout.h"
#include "gui/localize.h"
#include "gui/resource_provider.h"
#include "platform/clock.h"
#include "tests/gui/loc_test_util.h"
#include "tests/gui/skin_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{
std::string ShippedKeyboardSkin()
{
    std::ifstream in(std::filesystem::path(VQ_SOURCE_DIR) / "data" / "skins" / "keyb_uni_n.skin", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The Latin and Cyrillic key texts the tests type with; every other key of
// the skin keeps its id, whose first letter is "k".
const std::pair<std::string, std::string> kEngKeys{
    "eng/kbd.xml", EntriesXml({{"kbA0", "aA"}, {"kbA1", "bB"}, {"kbA2", "c"}, {"kbA36", "  "},
                               {"kbA37", "\\b\\b"}, {"kbA38", "\\\\|"}, {"kbA39", "\\n"},
                               {"kbQ0", "qQ"}, {"kbQ37", "\\b\\b"}})};
const std::pair<std::string, std::string> kRusKeys{"rus/kbd.xml",
                                                   EntriesXml({{"kbA0", "\xD0\xB0\xD0\x90"}, {"kbQ0", "\xD0\xB9\xD0\x99"}})};
const std::pair<std::string, std::string> kGrcKeys{
    "grc/kbd.xml", EntriesXml({{"kbA0", "\xCE\xB1\xCE\x91"}, {"kbA1", "\xCE\xB2\xCE\x92"}})};

// A real desktop as the root of the tree, so presses and releases take the
// program's own way; texts are translated as the application frame sets up.
struct KeyboardHost : CTestSkinHost
{
    KeyboardHost()
    {
        m_root.SetRectNoRepaint({0, 0, 800, 480});
        m_provider.SetDpi(192); // the program's 800 x 480 screen
        m_root.SetResourceProvider(&m_provider);
        m_translate = CSignal::Connect(m_provider.m_onTranslateText, MakeFunctionDelegate(&TranslateText));
    }
    ~KeyboardHost() override
    {
        m_translate.Disconnect();
        m_root.SetResourceProvider(nullptr);
    }
    CControl* GetDesktopControl() override { return &m_root; }

    CDesktop m_root;
    ResourceProvider m_provider;
    CConnectionPtr m_translate;
};

class Keyboard : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetLocalization();
        InitKeyboardLayoutTable();
        MountLocFiles({kEngKeys, kRusKeys, kGrcKeys});
        m_host.AddSkin(u"keyb_uni", ShippedKeyboardSkin());
        CKeyboardDialog::SetCharacterTarget([this](char16_t c) { m_typed.push_back(c); });
        LoadKeyboardLayouts(nullptr);
        m_keyboard = std::make_unique<CKeyboardDialog>();
    }
    void TearDown() override
    {
        m_keyboard.reset();
        CKeyboardDialog::SetCharacterTarget(nullptr);
        ResetLocalization();
    }

    // Loads the skin and puts the keyboard on the screen, at its bottom.
    void Show()
    {
        m_keyboard->SetSuspended(false);
        m_keyboard->ShowLayout(/*reload=*/true);
        m_keyboard->SetParent(&m_host.m_root);
        m_keyboard->SetVisible(true);
        m_keyboard->ShowLayout(/*reload=*/false);
    }
    // The centre of a key of the shown layout, in desktop coordinates.
    CPoint KeyCentre(i32 key)
    {
        CKeyboardKey& k = m_keyboard->GetKey(m_keyboard->GetLayoutIndex(), key);
        const CPoint at = k.GetScreenPos();
        return {at.x + k.GetWidth() / 2, at.y + k.GetHeight() / 2};
    }
    void Press(i32 key) { m_host.m_root.OnMouseDown(KeyCentre(key)); }
    void Release(i32 key) { m_host.m_root.OnMouseUp(KeyCentre(key)); }
    void Tap(i32 key)
    {
        Press(key);
        Release(key);
    }
    // Which of the shown layout's keys are enabled, as a text of 50 "1"/"0".
    std::string EnabledKeys()
    {
        std::string out;
        for (i32 n = 0; n < CKeyboardDialog::kKeyCount; n++)
            out += m_keyboard->GetKey(m_keyboard->GetLayoutIndex(), n).IsEnabled() ? '1' : '0';
        return out;
    }
    std::u16string Typed() const { return m_typed; }

    KeyboardHost m_host;
    std::unique_ptr<CKeyboardDialog> m_keyboard;
    std::u16string m_typed;
};

std::string Only(std::initializer_list<int> keys)
{
    std::string out(CKeyboardDialog::kKeyCount, '0');
    for (int k : keys)
        out[k] = '1';
    return out;
}
} // namespace

TEST(KeyboardLayoutIndex, FromTypeScriptAndMode)
{
    struct Case
    {
        i32 type, script, mode, index;
        const char16_t* code;
    };
    const Case cases[] = {
        {0, 1, 0, 0, u"N"},  {1, 1, 0, 1, u"NQ"},  {0, 2, 0, 2, u"RU"},  {1, 16, 0, 3, u"RQ"},
        {0, 1, 1, 4, u"NB"}, {1, 1, 1, 5, u"NQB"}, {0, 4, 1, 6, u"RB"},  {1, 8, 1, 7, u"RQB"},
        // Values outside the tables never leave the eight layouts.
        {-1, 1, 0, 0, u"N"}, {7, 3, 0, 0, u"N"},   {1, 32, -1, 5, u"NQB"}, {0, 0, 9, 4, u"NB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.script << "/" << c.mode);
        const i32 index = CKeyboardDialog::LayoutIndex(c.type, c.script, c.mode);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(CStr(CKeyboardDialog::LayoutCode(index)), c.code);
    }
}

TEST(KeyboardKeyText, ParsesTwoCharactersWithEscapes)
{
    struct Case
    {
        const char16_t* text;
        std::u16string chars;
    };
    const Case cases[] = {
        {u"aA", u"aA"},     {u"a", u"a"},         {u"", u""},         {u"abc", u"ab"},
        {u"\\b", u"\b"},    {u"\\b\\b", u"\b\b"}, {u"\\n\\t", u"\n\t"}, {u"\\\\|", u"\\|"},
        {u"\\x", u"x"},     {u"a\\", u"a"},       {u"\\", u""},       {u"\\b\\", u"\b"},
    };
    for (const Case& c : cases)
    {
        char16_t out[2] = {};
        const u32 n = CKeyboardDialog::ParseKeyText(c.text, out);
        EXPECT_EQ(std::u16string(out, n), c.chars) << CStr(c.text);
    }
}

TEST_F(Keyboard, BindsTheEightLayoutsByName)
{
    CKeyboardDialog& k = *m_keyboard;
    EXPECT_EQ(k.GetControlByName(u"keybArea-N"), &k.GetKeyArea(0));
    EXPECT_EQ(k.GetControlByName(u"keybArea-RQB"), &k.GetKeyArea(7));
    EXPECT_EQ(k.GetControlByName(u"key0"), &k.GetKey(0, 0));
    EXPECT_EQ(k.GetControlByName(u"key49"), &k.GetKey(0, 49));
    EXPECT_EQ(k.GetControlByName(u"keySwitch"), &k.GetShiftButton(0));
    EXPECT_EQ(k.GetControlByName(u"NQkeyCharsetSwitch"), &k.GetCharsetButton(1));
    EXPECT_EQ(k.GetControlByName(u"RQBkey0"), &k.GetKey(7, 0));
    EXPECT_EQ(k.GetControlByName(u"RQBkey49"), &k.GetKey(7, 49));
    EXPECT_EQ(k.GetControlByName(u"NBkey7"), &k.GetKey(4, 7));
    EXPECT_EQ(k.GetControlByName(u"edittest"), &k.GetTestEdit());
    for (const char16_t* name : {u"Nkey0", u"key50", u"key05", u"key-1", u"key", u"RQBkey", u"keybArea-X",
                                 u"keybArea-", u"RQkeySwitchx", u"XXkey1", u"edittest2", u""})
        EXPECT_EQ(k.GetControlByName(name), nullptr) << CStr(name);

    // The shipped skin binds every one of them and lays the keyboard out at
    // the bottom of the screen.
    Show();
    for (i32 layout = 0; layout < CKeyboardDialog::kLayoutCount; layout++)
    {
        EXPECT_EQ(k.GetKeyArea(layout).GetParent(), &k) << layout;
        EXPECT_EQ(k.GetKeyArea(layout).IsVisible(), layout == 0) << layout;
        for (i32 n = 0; n < CKeyboardDialog::kKeyCount; n++)
            ASSERT_EQ(k.GetKey(layout, n).GetParent(), &k.GetKeyArea(layout)) << layout << "/" << n;
    }
    EXPECT_EQ(k.GetRect(), (CRect{0, 240, 800, 480}));
}

TEST_F(Keyboard, SuspendedKeyboardShowsNothing)
{
    m_keyboard->ShowLayout(/*reload=*/true);
    EXPECT_TRUE(m_keyboard->IsSkinLoadPending());
    EXPECT_EQ(m_keyboard->GetKeyText(0), u"");
    m_keyboard->SetSuspended(false);
    m_keyboard->ShowLayout(/*reload=*/true);
    EXPECT_FALSE(m_keyboard->IsSkinLoadPending());
    EXPECT_EQ(m_keyboard->GetKeyText(0), u"aA");
    // Without a parent it stays hidden.
    EXPECT_FALSE(m_keyboard->IsVisible());
}

TEST_F(Keyboard, KeysTypeTheirCharacterOnRelease)
{
    Show();
    EXPECT_EQ(m_keyboard->GetKey(0, 0).GetCaption(), u"a");
    Press(0);
    EXPECT_EQ(m_keyboard->GetPressedKey(), 0);
    EXPECT_EQ(Typed(), u"");
    Release(0);
    EXPECT_EQ(Typed(), u"a");
    Tap(36);
    Tap(38);
    Tap(39);
    Tap(40);        // a key without a text of its own shows and types its id's first letter
    EXPECT_EQ(Typed(), u"a \\\nk");
    EXPECT_EQ(m_keyboard->GetKey(0, 36).GetCaption(), u" ");
    EXPECT_EQ(m_keyboard->GetKey(0, 39).GetCaption(), u"");    // below 32: no caption
    // Keys never take the focus.
    EXPECT_FALSE(m_keyboard->GetKey(0, 0).IsFocusable());
    EXPECT_FALSE(m_keyboard->GetShiftButton(0).IsFocusable());
}

TEST_F(Keyboard, ShiftTypesTheSecondCharacter)
{
    Show();
    m_host.m_root.OnMouseDown(m_keyboard->GetShiftButton(0).GetScreenPos());
    m_host.m_root.OnMouseUp(m_keyboard->GetShiftButton(0).GetScreenPos());
    EXPECT_EQ(m_keyboard->GetShiftLevel(), 1);
    EXPECT_EQ(m_keyboard->GetKey(0, 0).GetCaption(), u"A");
    EXPECT_EQ(m_keyboard->GetKey(0, 2).GetCaption(), u"");    // "c" has no shifted character
    Tap(0);
    Tap(2);
    Tap(37);
    EXPECT_EQ(Typed(), u"A\b");
    m_keyboard->ToggleShift();
    Tap(0);
    Tap(2);
    EXPECT_EQ(Typed(), u"A\bac");
}

TEST_F(Keyboard, AllowedCharactersEnableOnlyTheirKeys)
{
    Show();
    const std::string all(CKeyboardDialog::kKeyCount, '1');
    struct Case
    {
        const char16_t* allowed;    // null: no filter
        std::string enabled;
    };
    const Case cases[] = {
        {u"ab", Only({0, 1, 36, 37})},          // backspace and key 36 stay
        {u"B", Only({1, 36, 37})},
        {u"\\", Only({36, 37, 38})},
        {u"zz", Only({36, 37})},
        {u"", Only({})},                        // nothing at all, key 36 included
        {nullptr, all},
        {u"C", Only({2, 36, 37})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.allowed ? CStr(c.allowed) : CStr(u"(null)"));
        m_keyboard->SetAllowedChars(c.allowed);
        EXPECT_EQ(EnabledKeys(), c.enabled);
    }
    // Under a filter, a key whose shift level has no character is disabled;
    // an empty filter is lifted by the next update.
    m_keyboard->SetAllowedChars(u"a");
    m_keyboard->ToggleShift();
    EXPECT_EQ(EnabledKeys(), Only({0, 36, 37}));
    m_keyboard->ToggleShift();
    m_keyboard->SetAllowedChars(u"");
    m_keyboard->UpdateKeys();
    EXPECT_EQ(EnabledKeys(), all);
    // A disabled key takes no press.
    m_keyboard->SetAllowedChars(u"b");
    Tap(0);
    Tap(1);
    EXPECT_EQ(Typed(), u"b");
}

TEST_F(Keyboard, GreekKeysMatchLatinAllowedCharacters)
{
    SetKeyboardLanguage(8);
    Show();
    EXPECT_EQ(m_keyboard->GetLayoutIndex(), 2);
    EXPECT_EQ(m_keyboard->GetKey(2, 0).GetCaption(), u"\u03B1");
    m_keyboard->SetAllowedChars(u"a");
    EXPECT_EQ(EnabledKeys(), Only({0, 36}));    // this layout has no backspace text
}

TEST_F(Keyboard, ScriptButtonStepsThroughTypesAndOfferedScripts)
{
    struct Step
    {
        i32 type, script, layout;
        const char16_t* key0;
    };
    struct Case
    {
        const char* name;
        i32 language, mask, startType;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"English, nothing offered, QWERTY", 9, 0, 1, {{0, 1, 0, u"aA"}, {1, 1, 1, u"qQ"}, {0, 1, 0, u"aA"}}},
        {"Russian texts", 25, 0, 0,
         {{1, 1, 1, u"qQ"}, {0, 2, 2, u"\u0430\u0410"}, {1, 2, 3, u"\u0439\u0419"}, {0, 1, 0, u"aA"}}},
        {"Greek and Hebrew maps", 9, kScriptGreek | kScriptHebrew, 0,
         {{1, 1, 1, u"qQ"}, {0, 8, 2, u"\u03B1\u0391"}, {1, 8, 3, u"kbQ0"}, {0, 16, 2, u"kbA0"}, {1, 16, 3, u"kbQ0"},
          {0, 1, 0, u"aA"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_langID.Set(c.language);
        g_charsetID.Set(kScriptLatin);
        g_keybLayoutType.Set(c.startType);
        LoadKeyboardLayouts(nullptr);
        m_keyboard->SetScriptMask(c.mask);
        Show();
        for (size_t i = 0; i < c.steps.size(); i++)
        {
            SCOPED_TRACE(i);
            const CPoint at = m_keyboard->GetCharsetButton(m_keyboard->GetLayoutIndex()).GetScreenPos();
            m_host.m_root.OnMouseDown(at);
            m_host.m_root.OnMouseUp(at);
            EXPECT_EQ(g_keybLayoutType.Get(), c.steps[i].type);
            EXPECT_EQ(g_charsetID.Get(), c.steps[i].script);
            EXPECT_EQ(m_keyboard->GetLayoutIndex(), c.steps[i].layout);
            EXPECT_EQ(m_keyboard->GetKeyText(0), c.steps[i].key0);
            EXPECT_TRUE(m_keyboard->GetKeyArea(c.steps[i].layout).IsVisible());
        }
        EXPECT_EQ(g_kbdLangID.Get(), 0);    // the keyboard language stays
    }
}

TEST_F(Keyboard, BackspaceRepeatsAfter350MsThenEvery150Ms)
{
    plat::ScopedFakeClock clock;
    Show();
    std::vector<u32> typedAt;
    CKeyboardDialog::SetCharacterTarget([&](char16_t c) {
        EXPECT_EQ(c, u'\b');
        typedAt.push_back(plat::TickMs());
    });
    const u32 start = plat::TickMs();
    Press(37);
    u32 last = plat::TickMs();
    for (int frame = 0; frame < 100; frame++)
    {
        clock.Advance(10);
        BroadcastDialogTick(plat::TickMs() - last);
        last = plat::TickMs();
    }
    Release(37);
    // Typed on the press, then one frame, 350 ms and 150 ms later, then
    // every 150 ms; the release types nothing more.
    const u32 expected[] = {0, 510, 660, 810, 960};
    ASSERT_EQ(typedAt.size(), std::size(expected));
    for (size_t i = 0; i < typedAt.size(); i++)
        EXPECT_EQ(typedAt[i] - start, expected[i]) << i;

    // Ordinary keys do not repeat.
    typedAt.clear();
    CKeyboardDialog::SetCharacterTarget([&](char16_t) { typedAt.push_back(plat::TickMs()); });
    Press(0);
    for (int frame = 0; frame < 100; frame++)
        BroadcastDialogTick(10);
    EXPECT_TRUE(typedAt.empty());
    Release(0);
    EXPECT_EQ(typedAt.size(), 1u);
}

TEST_F(Keyboard, KeyLeftBeforeReleaseTypesNothing)
{
    Show();
    Press(0);
    // The finger slides off the key: its pressed look goes, and the next
    // tick forgets the key.
    const CPoint outside{KeyCentre(0).x, KeyCentre(0).y - 200};
    m_host.m_root.OnMouseMove(outside);
    EXPECT_EQ(m_keyboard->GetPressedKey(), 0);
    m_keyboard->OnTick(20);
    EXPECT_EQ(m_keyboard->GetPressedKey(), -1);
    m_host.m_root.OnMouseUp(outside);
    EXPECT_EQ(Typed(), u"");
    // A held backspace stops repeating the same way.
    Press(37);
    EXPECT_EQ(Typed(), u"\b");
    m_host.m_root.OnMouseMove(outside);
    for (int frame = 0; frame < 100; frame++)
        m_keyboard->OnTick(10);
    m_host.m_root.OnMouseUp(outside);
    EXPECT_EQ(Typed(), u"\b");
}

TEST_F(Keyboard, SkinCaptionsAreSavedOnce)
{
    Show();
    EXPECT_EQ(m_keyboard->GetKeyText(1), u"bB");
    // A later skin whose captions differ does not replace the saved ids.
    std::string other = ShippedKeyboardSkin();
    const std::string from = "caption: kbA1\n";
    other.replace(other.find(from), from.size(), "caption: kbA0\n");
    m_host.AddSkin(u"keyb_uni", other);
    m_keyboard->SetSkinLoadPending(true);
    m_keyboard->ShowLayout(/*reload=*/true);
    EXPECT_EQ(m_keyboard->GetKeyText(1), u"bB");
    // A new keyboard layout table takes effect at the next relabelling.
    SetKeyboardLanguage(25);
    EXPECT_EQ(m_keyboard->GetKeyText(0), u"aA");
    m_keyboard->ShowLayout(/*reload=*/false);
    EXPECT_EQ(m_keyboard->GetLayoutIndex(), 2);
    EXPECT_EQ(m_keyboard->GetKeyText(0), u"\u0430\u0410");
}

// The language's texts name the keyboard's template ("keyboardXMLTemplate").
TEST_F(Keyboard, TemplateNamedByTheTextsIsLoadedAndAMissingOneFallsBack)
{
    Show();
    EXPECT_EQ(m_keyboard->GetTemplateName(), u"keyb_uni");
    std::string other = ShippedKeyboardSkin();
    const std::string from = "caption: kbA1\n";
    other.replace(other.find(from), from.size(), "caption: kbA0\n");
    m_host.AddSkin(u"keyb_alt", other);

    // Another template brings its own captions.
    m_keyboard->LoadTemplate(u"keyb_alt");
    EXPECT_EQ(m_keyboard->GetTemplateName(), u"keyb_alt");
    EXPECT_EQ(m_keyboard->GetKeyText(1), u"aA");
    EXPECT_EQ(m_keyboard->GetParent(), &m_host.m_root);

    // The id left untranslated, or an empty text, names the universal one.
    m_keyboard->LoadTemplate(u"keyboardXMLTemplate");
    EXPECT_EQ(m_keyboard->GetTemplateName(), u"keyb_uni");
    EXPECT_EQ(m_keyboard->GetKeyText(1), u"bB");
    m_keyboard->LoadTemplate(u"keyb_alt");
    m_keyboard->LoadTemplate(u"");
    EXPECT_EQ(m_keyboard->GetTemplateName(), u"keyb_uni");

    // A template this kit lacks keeps the keyboard usable.
    m_keyboard->LoadTemplate(u"keyb_missing");
    EXPECT_EQ(m_keyboard->GetTemplateName(), u"keyb_uni");
    EXPECT_EQ(m_keyboard->GetKeyText(1), u"bB");
    EXPECT_FALSE(m_keyboard->IsSkinLoadPending());
}
