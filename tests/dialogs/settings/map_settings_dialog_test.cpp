// The map settings on the shipped skin: boxes that follow their variables
// while the dialog is closed, the centre box's values, OK and Back.
#include "dialogs/settings/map_settings_dialog.h"
#include "tests/dialogs/menus/menu_test_env.h"

namespace
{
class MapSettings : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        Reset();
    }
    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_map.ClearSkin();
        MenuScreenTest::TearDown();
        Reset();
    }
    static void Reset()
    {
        g_mapSpeech.Set(true);
        g_mapCenter.Set(0);
        g_mapRuler.Set(true);
        // Runs the listeners even for a value that was already at its default, so the boxes are
        // brought in line as well. The list type is spelled out because the variables are of
        // different types and need a common pointer type.
        for (CVar* var : std::initializer_list<CVar*>{&g_mapSpeech, &g_mapCenter, &g_mapRuler})
            var->NotifyChanged();
    }
    CButton& Box(const char16_t* name) { return Element<CButton>(m_map, name); }

    CMapSettingsDialog m_map;
};
} // namespace

TEST_F(MapSettings, CentreBoxFollowsTheVariableAndWritesOneOrZero)
{
    Show(m_map, u"map_set");
    EXPECT_EQ(Box(u"centerCheckBox").GetKind(), CButton::kCheckBox);
    EXPECT_FALSE(Box(u"centerCheckBox").IsChecked());
    EXPECT_TRUE(Box(u"rulerCheckBox").IsChecked());
    CloseTopDialog();
    // As the "Center" command does, while the dialog is closed.
    g_mapCenter.Set(2);
    g_mapRuler.Set(false);
    Show(m_map, u"map_set");
    EXPECT_TRUE(Box(u"centerCheckBox").IsChecked());
    EXPECT_FALSE(Box(u"rulerCheckBox").IsChecked());
    // 2 also shows as checked, but the box cannot bring it back: the first tap writes 0 and the
    // second 1.
    Tap(Box(u"centerCheckBox"));
    EXPECT_EQ(g_mapCenter.Get(), 0);
    Tap(Box(u"centerCheckBox"));
    EXPECT_EQ(g_mapCenter.Get(), 1);
}

TEST_F(MapSettings, OkSavesChangesAndBackRestores)
{
    struct Case
    {
        std::vector<const char16_t*> taps;
        const char16_t* button;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {{}, u"okButton", {"CloseDialog"}},
        {{u"speechCheckBox", u"speechCheckBox"}, u"okButton", {"CloseDialog"}},
        {{u"rulerCheckBox"}, u"okButton", {"CloseDialog", "SaveCVars"}},
        {{u"centerCheckBox", u"speechCheckBox"}, u"backButton", {"CloseDialog"}},
    };
    for (const Case& c : cases)
    {
        // Reset comes before the show, so that each case starts from the same values and OK has
        // the defaults to compare with.
        Reset();
        Show(m_map, u"map_set");
        m_frame.m_posted.clear();
        for (const char16_t* box : c.taps)
            Tap(Box(box));
        Tap(Box(c.button));
        EXPECT_EQ(RunPostedCommands(), c.posted) << c.taps.size();
    }
    // Back put the values and the boxes back.
    EXPECT_EQ(g_mapCenter.Get(), 0);
    EXPECT_TRUE(g_mapSpeech.Get());
    EXPECT_FALSE(Box(u"centerCheckBox").IsChecked());
    EXPECT_TRUE(Box(u"speechCheckBox").IsChecked());
}
