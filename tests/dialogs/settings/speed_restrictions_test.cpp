// The speed-limit warning settings on the shipped skin: the exclusive
// warning modes, the tolerance rows, the sound steps and test, OK and Back.
#include "dialogs/settings/speed_restrictions_dialog.h"
#include "poi/alert_sounds.h"
#include "tests/dialogs/menus/menu_test_env.h"

namespace
{
// Drives the speed-limit settings screen by taps and by direct writes to its setting variables,
// then compares variables, controls and posted commands. The dialog is a member, so each test gets
// a new one, but the variables and the voice name list are globals, which Reset puts back before
// and after each test. Each test calls Show before it looks up a control by its skin name. Taps
// change the variables at once, while closing and saving are posted as commands.
class SpeedRestrictions : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        Reset();
    }
    void TearDown() override
    {
        // The stack is emptied first, so the dialog is no longer on it when its skin is cleared
        // and the base class tears down.
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_dialog.ClearSkin();
        MenuScreenTest::TearDown();
        Reset();
    }
    static void Reset()
    {
        g_speedLimitSign.Set(true);
        // "None" goes on before the other two go off, so the three writes end with exactly one
        // mode set.
        g_speedWarnNone.Set(true);
        g_speedWarnVoice.Set(false);
        g_speedWarnSound.Set(false);
        g_speedTolerance.Set(10);
        g_speedWarnSoundIndex.Set(0);
        g_poiVoicesNames.Clear();
    }
    CButton& Box(const char16_t* name) { return Element<CButton>(m_dialog, name); }
    CComboBox& Combo() { return Element<CComboBox>(m_dialog, u"toleranceCombo"); }
    // The edit puts a space before the name: sound "a" reads " a", and no sound reads " " instead
    // of an empty string.
    std::string Sound() { return CTestAppFrame::Narrow(Element<CEdit>(m_dialog, u"voice_edit").GetText()); }

    CSpeedRestrictionsDialog m_dialog;
};
} // namespace

TEST_F(SpeedRestrictions, WarningModesStayExclusive)
{
    Show(m_dialog, u"speed_restrictions");
    EXPECT_EQ(Box(u"soundWarningCheckBox").GetKind(), CButton::kRadio);
    EXPECT_TRUE(Box(u"noWarningCheckBox").IsChecked());
    Tap(Box(u"soundWarningCheckBox"));
    EXPECT_TRUE(g_speedWarnSound.Get());
    EXPECT_FALSE(g_speedWarnNone.Get());
    EXPECT_FALSE(g_speedWarnVoice.Get());
    EXPECT_TRUE(Box(u"soundWarningCheckBox").IsChecked());
    EXPECT_FALSE(Box(u"noWarningCheckBox").IsChecked());
    // From outside the dialog.
    g_speedWarnVoice.Set(true);
    EXPECT_FALSE(g_speedWarnSound.Get());
    EXPECT_FALSE(g_speedWarnNone.Get());
    EXPECT_TRUE(Box(u"voiceWarningCheckBox").IsChecked());
    EXPECT_FALSE(Box(u"soundWarningCheckBox").IsChecked());
}

TEST_F(SpeedRestrictions, ToleranceRows)
{
    Show(m_dialog, u"speed_restrictions");
    CListBox& list = Combo().GetList();
    ASSERT_EQ(list.GetItems().size(), 16u);
    EXPECT_EQ(CTestAppFrame::Narrow(list.GetItems()[15]), "30%");
    // Rows are 2 % apart from 0 to 30, which makes 16 of them; the stored 10 is row 10 / 2 = 5.
    EXPECT_EQ(list.GetSelectedIndex(), 5);
    list.SelectItem(15);
    EXPECT_EQ(g_speedTolerance.Get(), 30);
    // A stored odd value selects the row below it and stays.
    g_speedTolerance.Set(11);
    // 11 / 2 gives 5 in whole numbers. Moving the selection this way must not write the row's own
    // 10 back.
    EXPECT_EQ(list.GetSelectedIndex(), 5);
    EXPECT_EQ(g_speedTolerance.Get(), 11);
    // A value above the last row falls back to row 0, not to row 15, while a negative one is only
    // halved: -4 gives -2, which is no row.
    EXPECT_EQ(CSpeedRestrictionsDialog::ToleranceRow(31), 0);
    EXPECT_EQ(CSpeedRestrictionsDialog::ToleranceRow(-4), -2);
}

TEST_F(SpeedRestrictions, SoundStepsAndTest)
{
    for (const char16_t* name : {u"a", u"b", u"c", u"d", u"e"})
        g_poiVoicesNames.Append(CStr(name));
    Show(m_dialog, u"speed_restrictions");
    EXPECT_EQ(Sound(), " a");
    Tap(Box(u"voice_down"));
    // The steps stop at both ends and do not wrap: down from 0 stays 0, and up from 4, the last of
    // five, stays 4.
    EXPECT_EQ(g_speedWarnSoundIndex.Get(), 0);
    g_speedWarnSoundIndex.Set(4);
    Tap(Box(u"voice_up"));
    EXPECT_EQ(g_speedWarnSoundIndex.Get(), 4);
    EXPECT_EQ(Sound(), " e");
    m_frame.m_posted.clear();
    Tap(Box(u"testButton"));
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"VoiceCommand *e"}));
    // An index outside the list shows nothing and plays nothing.
    g_poiVoicesNames.Clear();
    Tap(Box(u"voice_up"));
    EXPECT_EQ(Sound(), " ");
    m_frame.m_posted.clear();
    Tap(Box(u"testButton"));
    EXPECT_TRUE(m_frame.m_posted.empty());
}

TEST_F(SpeedRestrictions, OkSavesChangesAndBackRestores)
{
    struct Case
    {
        std::vector<const char16_t*> taps;
        const char16_t* button;
        std::vector<std::string> posted;
    };
    // Saving depends on the net change: the sign box tapped twice is back at its old value, so OK
    // only closes. Back posts no save even after changes.
    const Case cases[] = {
        {{}, u"okButton", {"CloseDialog"}},
        {{u"speedRestrictionsCheckBox", u"speedRestrictionsCheckBox"}, u"okButton", {"CloseDialog"}},
        {{u"voiceWarningCheckBox"}, u"okButton", {"CloseDialog", "SaveCVars"}},
        {{u"soundWarningCheckBox", u"speedRestrictionsCheckBox"}, u"backButton", {"CloseDialog"}},
    };
    for (const Case& c : cases)
    {
        Reset();
        Show(m_dialog, u"speed_restrictions");
        // The tolerance goes to 20 and back to 10, so it adds no net change and the taps alone
        // decide whether OK saves.
        Combo().GetList().SelectItem(10);
        ASSERT_EQ(g_speedTolerance.Get(), 20);
        Combo().GetList().SelectItem(5);
        m_frame.m_posted.clear();
        for (const char16_t* box : c.taps)
            Tap(Box(box));
        Tap(Box(c.button));
        EXPECT_EQ(RunPostedCommands(), c.posted) << c.taps.size();
    }
    // Back restored every value and the boxes.
    EXPECT_TRUE(g_speedWarnNone.Get());
    EXPECT_FALSE(g_speedWarnSound.Get());
    EXPECT_TRUE(g_speedLimitSign.Get());
    Show(m_dialog, u"speed_restrictions");
    EXPECT_TRUE(Box(u"noWarningCheckBox").IsChecked());
    EXPECT_TRUE(Box(u"speedRestrictionsCheckBox").IsChecked());
    // Back after the 20 % row: 10 and its row again.
    Combo().GetList().SelectItem(10);
    Tap(Box(u"backButton"));
    // No posted command has run yet, so the tap on Back itself restores the value.
    EXPECT_EQ(g_speedTolerance.Get(), 10);
    EXPECT_EQ(Combo().GetList().GetSelectedIndex(), 5);
}
