// The language choice, the gamma, colour and backlight dialogs on the
// shipped skins with a command recorder; "gamma.cfg" and a fake backlight
// class in a temporary folder.
#include "core/text_convert.h"
#include "dialogs/settings/backlight_dialog.h"
#include "dialogs/settings/color_dialog.h"
#include "dialogs/settings/gamma_dialog.h"
#include "dialogs/settings/lang_sel_dialog.h"
#include "gui/color_tables.h"
#include "gui/image.h"
#include "gui/image_entry.h"
#include "mapdata/map_label.h"
#include "platform/backlight.h"
#include "platform/paths.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
class ScreenDialogs : public MenuScreenTest
{
protected:
    void TearDown() override
    {
        // Open dialogs come off the stack first, so no skin is cleared under a dialog still shown.
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        // The list type is spelled out because the three pointers have different types, from which
        // a bare braced list could not be deduced.
        for (CDialog* d : std::initializer_list<CDialog*>{&m_lang, &m_color, &m_backlight})
            d->ClearSkin();
        MenuScreenTest::TearDown();
        // These variables and the display gamma are shared by the whole process. A test that left
        // its own values behind would change what the next one starts from; 16711680 is 0xFF0000.
        g_mapLabelSpelling.Set(1);
        g_trackLowColor.Set(255);
        g_trackHighColor.Set(16711680);
        SetDisplayGamma(1.0f);
    }
    template <class T = CButton>
    T& In(CDialog& d, const char16_t* name)
    {
        return Element<T>(d, name);
    }
    static std::string Text(const CStr& t) { return WideToUtf8String(t); }

    CLangSelDialog m_lang;
    CColorDialog m_color;
    CBacklightDialog m_backlight;
};

// Runs "CloseDialog" as the program's frame does.
struct ClosingFrame : CTestAppFrame
{
    // The base records the command first, and the dialog is closed before this returns. A caller
    // that looks at the stack right after running "CloseDialog" finds the dialog gone, and its
    // next command is recorded after this one.
    void ExecuteCommand(const CStr& text) override
    {
        CTestAppFrame::ExecuteCommand(text);
        if (text == u"CloseDialog")
            CloseTopDialog();
    }
};

// Gives the four bytes of a float as they lie in memory, the form in which "gamma.cfg" holds its
// value.
std::string FloatBytes(float value)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}
} // namespace

TEST_F(ScreenDialogs, LanguageButtonsSetTheLanguageAndPostTheFollowUp)
{
    struct Case
    {
        const char16_t* button;
        i32 language; // the language after the click
        bool firstRun;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {u"button4", 25, false, {"CloseDialog", "PostLangSel"}},
        {u"button2", 9, false, {"CloseDialog", "PostLangSel"}},
        {u"button16", 1, true, {"PostLangSel lang"}},
        // A number the language table lacks leaves the language.
        {u"button13", 9, false, {"CloseDialog", "PostLangSel"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Text(CStr(c.button)));
        // Each case starts from 9, so "button13" ending at 9 shows that nothing was set. "button2"
        // picks the language already in use and still posts both commands.
        SetLanguage(9);
        m_lang.SetFirstRun(c.firstRun);
        Show(m_lang, u"lang_sel");
        m_frame.m_posted.clear();
        Tap(In(m_lang, c.button));
        // Checked before the posted commands are run, so the tap itself has to set the language.
        EXPECT_EQ(g_langID.Get(), c.language);
        EXPECT_EQ(RunPostedCommands(), c.posted);
        while (!IsDialogStackEmpty())
            CloseTopDialog();
    }
    SetLanguage(9);
    EXPECT_EQ(m_lang.GetControlByName(CStr(u"button10")), nullptr);
    EXPECT_EQ(m_lang.GetControlByName(CStr(u"button11")), nullptr);
}

TEST_F(ScreenDialogs, BackClosesThePanelFirstAndStoresTheSpelling)
{
    struct Case
    {
        const char16_t* spelling; // tapped on the panel, or null
        bool firstRun;
        i32 stored;
        std::vector<std::string> posted;
        std::vector<std::string> executed;
    };
    // The check boxes store 1 for native, 2 for latin and 3 for mixed. Tapping native when 1 is
    // stored already is no change, so " -mapLang" is not added. In the first run Back posts only
    // the close and runs "Quit" at once, even though the spelling changed to 2.
    const Case cases[] = {
        {nullptr, false, 1, {"CloseDialog", "PostLangSel"}, {}},
        {u"chbMixed", false, 3, {"CloseDialog", "PostLangSel -mapLang"}, {}},
        {u"chbNative", false, 1, {"CloseDialog", "PostLangSel"}, {}},
        {u"chbLatin", true, 2, {"CloseDialog"}, {"Quit"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        g_mapLabelSpelling.Set(1);
        CLangSelDialog lang;
        lang.SetFirstRun(c.firstRun);
        Show(lang, u"lang_sel");
        EXPECT_EQ(Text(In<CLabel>(lang, u"title").GetText()), "Language");
        EXPECT_TRUE(In(lang, u"chbNative").IsChecked());
        EXPECT_FALSE(In<CPanel>(lang, u"dbLangPanel").IsVisible());
        m_frame.m_posted.clear();
        m_frame.m_executed.clear();
        if (c.spelling)
        {
            Tap(In(lang, u"btnDbLang"));
            ASSERT_TRUE(In<CPanel>(lang, u"dbLangPanel").IsVisible());
            Tap(In(lang, c.spelling));
            // The first Back only closes the panel.
            Tap(In(lang, u"backButton"));
            EXPECT_FALSE(In<CPanel>(lang, u"dbLangPanel").IsVisible());
            EXPECT_TRUE(m_frame.m_posted.empty());
        }
        Tap(In(lang, u"backButton"));
        EXPECT_EQ(g_mapLabelSpelling.Get(), c.stored);
        EXPECT_EQ(RunPostedCommands(), c.posted);
        EXPECT_EQ(m_frame.m_executed, c.executed);
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        lang.ClearSkin();
    }
}

TEST_F(ScreenDialogs, GammaFileSliderAndButtons)
{
    TempDir dir;
    CGammaDialog gamma;
    const CStr path = Utf8ToWide(dir.Path("gamma.cfg").c_str(), dir.Path("gamma.cfg").size());
    gamma.SetFilePath(path);
    struct Case
    {
        std::string bytes; // "" : no file
        float gamma;
        bool read;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A finite number outside 0.5 to 2.5 is brought to the nearer end and still counts as read: -3
    // gives 0.5, 9 gives 2.5. NaN, infinity, a file of two bytes and no file at all give 1.0 and
    // count as not read.
    const Case cases[] = {
        {FloatBytes(1.5f), 1.5f, true},   {FloatBytes(nan), 1.0f, false}, {FloatBytes(-3.0f), 0.5f, true},
        {FloatBytes(9.0f), 2.5f, true},   {"\x01\x02", 1.0f, false},      {"", 1.0f, false},
        {FloatBytes(std::numeric_limits<float>::infinity()), 1.0f, false},
    };
    for (const Case& c : cases)
    {
        std::remove(dir.Path("gamma.cfg").c_str());
        if (!c.bytes.empty())
            ASSERT_TRUE(dir.WriteFile("gamma.cfg", c.bytes));
        // One dialog loads all the cases in turn, so a refused file must also reset what the case
        // before left, as the NaN after 1.5 does.
        gamma.LoadGamma();
        EXPECT_EQ(gamma.GetGamma(), c.gamma) << c.bytes.size();
        EXPECT_EQ(gamma.IsReadFromFile(), c.read) << c.bytes.size();
    }
    // The range 0.5 to 2.5 is spread over 0 to 65535. 1.5 lies halfway, at 32767.5, and the
    // fraction is dropped.
    EXPECT_EQ(CGammaDialog::PositionFromGamma(1.5f), 32767);
    EXPECT_EQ(CGammaDialog::GammaFromPosition(0), 0.5f);
    EXPECT_EQ(CGammaDialog::GammaFromPosition(65535), 2.5f);

    // The loop ended on a refused file and with gamma 1.0. Nothing calls LoadGamma here, so the
    // 1.50 on the label shows that opening the dialog reads the file.
    ASSERT_TRUE(dir.WriteFile("gamma.cfg", FloatBytes(1.5f)));
    Show(gamma, u"gamma");
    CStepScrollBar& slider = In<CStepScrollBar>(gamma, u"gammaScrollBar");
    EXPECT_EQ(slider.m_value, 32767);
    EXPECT_EQ(Text(In<CLabel>(gamma, u"gammaLabel").GetText()), "1.50");
    // The step buttons move by 3276 and stop at the ends.
    Tap(In(gamma, u"slide_btn_add"));
    EXPECT_EQ(slider.m_value, 32767 + 3276);
    // From 36043, nine steps reach 65527 and the tenth stops at 65535; the other two taps must
    // change nothing.
    for (int i = 0; i < 12; i++)
        Tap(In(gamma, u"slide_btn_add"));
    EXPECT_EQ(slider.m_value, 65535);
    EXPECT_EQ(Text(In<CLabel>(gamma, u"gammaLabel").GetText()), "2.50");
    EXPECT_EQ(GetDisplayGamma().gammaValue, 2.5f);
    // Twenty steps down from 65535 leave 15, the next one stops at 0, and the last four change
    // nothing.
    for (int i = 0; i < 25; i++)
        Tap(In(gamma, u"slide_btn_sub"));
    EXPECT_EQ(slider.m_value, 0);
    EXPECT_EQ(gamma.GetGamma(), 0.5f);
    // Back puts the saved gamma back on the screen; with nothing left open
    // it runs "Quit" (a frame that closes the dialog as the program does).
    {
        ClosingFrame frame;
        Tap(In(gamma, u"backButton"));
        EXPECT_EQ(frame.m_executed, (std::vector<std::string>{"CloseDialog", "Quit"}));
    }
    // The local frame took the commands over when it was made and is gone now, so the hooks must
    // point at the fixture's recorder again.
    SetAppFrameHooks(&m_frame);
    EXPECT_EQ(GetDisplayGamma().gammaValue, 1.5f);
    EXPECT_TRUE(IsDialogStackEmpty());

    // OK writes a changed gamma; in the first-run flow it posts "License lang".
    gamma.SetFirstRun(true);
    Show(gamma, u"gamma");
    Tap(In(gamma, u"resetButton"));
    m_frame.m_posted.clear();
    Tap(In(gamma, u"okButton"));
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"License lang"}));
    std::ifstream file(dir.Path("gamma.cfg"), std::ios::binary);
    std::stringstream written;
    written << file.rdbuf();
    EXPECT_EQ(written.str(), FloatBytes(1.0f));
    gamma.ClearSkin();
}

TEST_F(ScreenDialogs, ColourComponentsLabelsAndBrush)
{
    g_trackHighColor.Set(0xFF8000);
    Show(m_color, u"color");
    EXPECT_EQ(Text(In<CLabel>(m_color, u"RLabel").GetText()), "255 [FF]");
    EXPECT_EQ(Text(In<CLabel>(m_color, u"GLabel").GetText()), "128 [80]");
    EXPECT_EQ(Text(In<CLabel>(m_color, u"BLabel").GetText()), "0 [00]");
    const CImageEntry* contents = In<CPicture>(m_color, u"finalColor").FindImage(CStr(u"contents"));
    ASSERT_NE(contents, nullptr);
    ASSERT_EQ(contents->Pieces().size(), 1u);
    auto* brush = dynamic_cast<CBrush*>(contents->Pieces()[0].drawable);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->GetColour() & 0xFFFFFFu, 0xFF8000u);
    // Plus at 250 stops at 255, minus at 5 at 0.
    m_color.GetSlider(0).SetValue(250);
    m_color.GetSlider(2).SetValue(5);
    // One step is 12: 250 + 12 would be 262 and 5 - 12 would be -7.
    Tap(In(m_color, u"plusRButton"));
    Tap(In(m_color, u"minusBButton"));
    EXPECT_EQ(m_color.GetSlider(0).m_value, 255);
    EXPECT_EQ(m_color.GetSlider(2).m_value, 0);
    Tap(In(m_color, u"plusBButton"));
    EXPECT_EQ(m_color.GetColor(), 0xFF800C);
    // Back stores nothing; OK stores the edited colour and announces it.
    m_frame.m_posted.clear();
    Tap(In(m_color, u"backButton"));
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog"}));
    EXPECT_EQ(g_trackHighColor.Get(), 0xFF8000);
    int accepted = 0;
    struct Counter : CTrackable
    {
        int* n;
        void Hit() { ++*n; }
    } counter;
    counter.n = &accepted;
    CConnectionPtr link = CSignal::Connect(m_color.m_onAccepted, MakeDelegate(&counter, &Counter::Hit));
    // Set before Show: the dialog now starts from the low colour, 255, which is pure blue.
    m_color.SetEditsLowColor(true);
    Show(m_color, u"color");
    EXPECT_EQ(m_color.GetColor(), 255);
    Tap(In(m_color, u"plusGButton"));
    Tap(In(m_color, u"okButton"));
    // One step on green makes 0x000CFF; the high colour keeps its value because only the edited
    // variable is stored.
    EXPECT_EQ(g_trackLowColor.Get(), 12 * 256 + 255);
    EXPECT_EQ(g_trackHighColor.Get(), 0xFF8000);
    EXPECT_EQ(accepted, 1);
}

TEST_F(ScreenDialogs, BacklightOnAFakeDeviceClass)
{
    TempDir dir;
    plat::ScopedBacklightFolder fake(dir.Path("class"));
    ASSERT_TRUE(dir.WriteFile("class/panel0/max_brightness", "937\n"));
    ASSERT_TRUE(dir.WriteFile("class/panel0/brightness", "1\n"));
    ASSERT_TRUE(dir.WriteFile("class/zz/max_brightness", "1\n"));
    std::vector<std::string> notices;
    m_backlight.m_showNotice = [&](const CStr& text) { notices.push_back(Text(text)); };
    auto brightness = [&] {
        std::ifstream f(dir.Path("class/panel0/brightness"));
        std::string s;
        f >> s;
        return s;
    };
    Show(m_backlight, u"backlight");
    CBacklightScrollBar& slider = In<CBacklightScrollBar>(m_backlight, u"backlightScrollBar");
    // 1 of 937 is far below an eighth and rounds to level 0, which the slider shows at its lowest
    // position.
    EXPECT_EQ(slider.m_value, 0);
    EXPECT_EQ(m_backlight.GetLevel(), 0);
    // Positions 0 to 7 stand for levels 1 to 8, so the top position writes the full 937.
    slider.SetValue(7);
    EXPECT_EQ(brightness(), "937");
    EXPECT_EQ(m_backlight.GetLevel(), 8);
    Tap(In(m_backlight, u"slide_btn_sub"));
    EXPECT_EQ(brightness(), "820"); // 937 × 7 / 8 rounded
    EXPECT_EQ(m_backlight.GetLevel(), 7);
    // A brightness entry that cannot be written (a folder): the notice, and
    // the level stays while the slider stays where it was put.
    std::remove(dir.Path("class/panel0/brightness").c_str());
    // Nothing can be written to a name that is a folder; the file had to go first for the folder
    // to be made.
    plat::MakeDirectories(dir.Path("class/panel0/brightness"));
    slider.SetValue(2);
    EXPECT_EQ(m_backlight.GetLevel(), 7);
    EXPECT_EQ(slider.m_value, 2);
    // Back to the level it has: nothing is written.
    std::filesystem::remove(dir.Path("class/panel0/brightness"));
    ASSERT_TRUE(dir.WriteFile("class/panel0/brightness", "untouched\n"));
    // Position 6 is level 7, the level kept since the failed write, so the marker text survives.
    slider.SetValue(6);
    EXPECT_EQ(brightness(), "untouched");
    // No device at all.
    {
        plat::ScopedBacklightFolder none(dir.Path("nothing"));
        slider.SetValue(0);
    }
    EXPECT_EQ(m_backlight.GetLevel(), 7);
    // One notice each for the unwritable entry and the lacking device; the unchanged level raised
    // none.
    EXPECT_EQ(notices, (std::vector<std::string>{"Setting backlight failed", "Setting backlight failed"}));
    // The dialog shown again puts the slider at the level.
    CloseTopDialog();
    Show(m_backlight, u"backlight");
    // The slider was left at 0; level 7 brings it back to 6.
    EXPECT_EQ(slider.m_value, 6);
    m_frame.m_executed.clear();
    Tap(In(m_backlight, u"backButton"));
    EXPECT_EQ(m_frame.m_executed, (std::vector<std::string>{"CloseDialog"}));
}
