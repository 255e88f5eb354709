// The main menu on its shipped skins, as the program shows it: the
// information screens' environment (menu_test_env.h) with a main menu whose
// button count and layout suffix a test chooses.
#pragma once

#include "tests/dialogs/menus/main_menu_test_util.h"
#include "tests/dialogs/menus/menu_test_env.h"

class MainMenuScreen : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        ChoiceVar(u"navdlg.dayNightModeMenu").Set(0);
        ChoiceVar(u"rendererView").Set(0);
        MainMenuAppTypeVar().Set(0);
    }

    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_menu.ClearSkin();
        MainMenuAppTypeVar().Set(0);
        MenuScreenTest::TearDown();
    }

    // The menu with the skin of a layout ("_n": 9 positions, "_s": 6, "_l": 8,
    // "_tl": 10, "_tn": 12, "_wb": 18) and as many positions, shown.
    void ShowMenu(const char16_t* suffix = u"_n", i32 positions = 9)
    {
        m_locator.SetLayoutSuffix(CStr(suffix));
        m_locator.ClearCache();
        m_menu.CreateButtons(positions);
        m_menu.SetSkinName(CStr(u"mainmenu"));
        m_menu.SetSkinLoadPending(true); // the new positions bind at the next load
        ASSERT_TRUE(ShowDialog(&m_menu));
        Tick(0);
    }

    // One frame of the menu (BroadcastDialogTick reaches every dialog).
    void Tick(u32 ms) { m_menu.OnTick(ms); }

    CMenuButtonSet& Set(i32 position) { return *m_menu.GetButtonSet(position); }

    // What the current page shows: the title ids of the positions that are
    // visible, "-" for a hidden place, nothing past the list.
    std::string Page()
    {
        std::string out;
        for (i32 p = 0; p < m_menu.GetPositionCount(); p++)
        {
            if (!Set(p).m_touchArea.IsEnabled())
                break;
            out += (out.empty() ? "" : " ")
                   + (Set(p).m_touchArea.IsVisible() ? CTestAppFrame::Narrow(Set(p).m_title.GetText()) : "-");
        }
        return out;
    }

    CTestMainMenu m_menu;
};
