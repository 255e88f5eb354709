// Key navigation of the main menu on each shipped layout: the focus moves of
// the arrow keys and Tab for 6, 8, 9, 10, 12 and 18 button positions, skips
// over items that cannot take the focus, and Enter on a focused touch area.
#include "shell/screen_metrics.h"
#include "tests/dialogs/menus/main_menu_env.h"

namespace
{
constexpr int kTab = 9;
constexpr int kBackTab = -9; // Tab with flags bit 0
constexpr int kLeft = 37;
constexpr int kUp = 38;
constexpr int kRight = 39;
constexpr int kDown = 40;

struct Move
{
    i32 from;
    int key;
    i32 to;
};

class MainMenuKeys : public MainMenuScreen
{
protected:
    void SetUp() override
    {
        MainMenuScreen::SetUp();
        GetScreenSize(m_oldWidth, m_oldHeight);
    }
    void TearDown() override
    {
        SetDeviceScreenSize(m_oldWidth, m_oldHeight);
        MainMenuScreen::TearDown();
    }

    bool Step(int key)
    {
        return key == kBackTab ? m_menu.MoveFocus(kTab, 1) : m_menu.MoveFocus(key, 0);
    }

    // Walks the focus ring forward until it reaches the index.
    ::testing::AssertionResult FocusOn(i32 index)
    {
        for (int i = 0; i < 40 && m_menu.GetFocusIndex() != index; i++)
            m_menu.MoveFocus(kRight, 0);
        if (m_menu.GetFocusIndex() == index)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "focus never reaches " << index;
    }

    // The control that holds the focus itself.
    const CControl* Focused()
    {
        const CControl* c = &m_menu;
        while (c->GetFocusedChild())
            c = c->GetFocusedChild();
        return c;
    }

    ScopedKeyNavigation m_keys{true};
    i32 m_oldWidth = 0;
    i32 m_oldHeight = 0;
};
} // namespace

TEST_F(MainMenuKeys, ArrowsAndTabMoveThroughEachLayoutsRows)
{
    struct Layout
    {
        const char16_t* suffix;
        i32 positions;
        std::vector<i32> rows;
        std::vector<Move> moves; // n positions: okButton n, navL n + 1, navR n + 2
    };
    const Layout layouts[] = {
        {u"_s", 6, {3, 3},
         {{1, kDown, 4}, {4, kDown, 7}, {1, kUp, 6}, {4, kUp, 1}, {5, kRight, 7}, {7, kRight, 8}, {8, kRight, 6},
          {6, kRight, 0}, {6, kLeft, 8}, {0, kLeft, 6}, {7, kLeft, 5}, {7, kUp, 5}, {8, kDown, 6}, {6, kDown, 0},
          {6, kUp, 8}, {2, kTab, 3}, {3, kBackTab, 2}}},
        {u"_l", 8, {4, 4},
         {{2, kDown, 6}, {6, kDown, 9}, {6, kUp, 2}, {3, kUp, 8}, {7, kRight, 9}, {8, kLeft, 10}, {9, kUp, 7}}},
        {u"_n", 9, {3, 3, 3},
         {{1, kDown, 4}, {4, kDown, 7}, {7, kDown, 10}, {7, kUp, 4}, {2, kUp, 9}, {8, kRight, 10}, {11, kRight, 9}}},
        {u"_tl", 10, {5, 5}, {{4, kDown, 9}, {9, kDown, 11}, {9, kUp, 4}, {0, kUp, 10}, {9, kRight, 11}, {12, kDown, 10}}},
        {u"_tn", 12, {3, 3, 3, 3}, {{1, kDown, 4}, {10, kDown, 13}, {11, kUp, 8}, {2, kUp, 12}, {11, kRight, 13}}},
        {u"_wb", 18, {6, 6, 6},
         {{5, kDown, 11}, {11, kDown, 17}, {17, kDown, 19}, {17, kUp, 11}, {0, kUp, 18}, {17, kRight, 19},
          {20, kRight, 18}}},
    };
    SetDeviceScreenSize(800, 480); // not the wide class, whose nine positions make rows of 4 and 5
    for (const Layout& l : layouts)
    {
        SCOPED_TRACE(testing::Message() << l.positions << " positions");
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_menu.m_plainItems = l.positions + 3; // the page buttons shown
        ShowMenu(l.suffix, l.positions);
        ASSERT_EQ(m_menu.GetKeyboardRows(), l.rows);
        EXPECT_EQ(m_menu.GetFocusIndex(), 0); // a show focuses the first item
        for (const Move& m : l.moves)
        {
            SCOPED_TRACE(testing::Message() << m.from << " key " << m.key);
            ASSERT_TRUE(FocusOn(m.from));
            EXPECT_TRUE(Step(m.key));
            EXPECT_EQ(m.to, m_menu.GetFocusIndex());
        }
        // The index names the control that holds the focus.
        ASSERT_TRUE(FocusOn(l.positions + 1));
        EXPECT_EQ(Focused(), &m_menu.GetLeftButton());
        ASSERT_TRUE(FocusOn(l.positions));
        EXPECT_EQ(Focused(), &m_menu.GetBackButton());
        ASSERT_TRUE(FocusOn(1));
        EXPECT_EQ(Focused(), &Set(1).m_icon);
        m_menu.ClearSkin();
    }
}

TEST_F(MainMenuKeys, NineButtonsOfTheWideClassMakeRowsOfFourAndFive)
{
    SetDeviceScreenSize(480, 272);
    m_menu.m_plainItems = 9;
    ShowMenu(u"_n", 9);
    ASSERT_EQ(m_menu.GetKeyboardRows(), (std::vector<i32>{4, 5}));
    // One page, no page buttons: down from the last row lands on "okButton" (9).
    const Move moves[] = {{3, kDown, 7}, {8, kUp, 3}, {7, kUp, 3}, {4, kUp, 0}, {2, kDown, 6}, {5, kDown, 9}};
    for (const Move& m : moves)
    {
        SCOPED_TRACE(testing::Message() << m.from << " key " << m.key);
        ASSERT_TRUE(FocusOn(m.from));
        EXPECT_TRUE(Step(m.key));
        EXPECT_EQ(m.to, m_menu.GetFocusIndex());
    }
}

TEST_F(MainMenuKeys, StepsPassOverItemsThatCannotTakeTheFocus)
{
    m_menu.m_plainItems = 6; // one page of two rows of 3, no page buttons
    ShowMenu(u"_s", 6);
    m_menu.GetRoot().GetChild(2)->SetEnabled(false, 0); // its labels disabled
    m_menu.GetRoot().GetChild(4)->SetVisible(false);
    m_menu.MarkDirty();
    Tick(0);
    const Move moves[] = {
        {1, kRight, 3}, {3, kLeft, 1}, {3, kRight, 5}, {5, kLeft, 3},
        {1, kDown, 5},  // onto the hidden 4: on forward
        {5, kUp, 1},    // onto the disabled 2: on backward
        {5, kRight, 6}, // no page buttons: "okButton"
        {6, kLeft, 5},  {6, kUp, 5}, {5, kDown, 6},
    };
    for (const Move& m : moves)
    {
        SCOPED_TRACE(testing::Message() << m.from << " key " << m.key);
        ASSERT_TRUE(FocusOn(m.from));
        EXPECT_TRUE(Step(m.key));
        EXPECT_EQ(m.to, m_menu.GetFocusIndex());
    }

    // A page without items takes no step.
    m_menu.SetAppType(2);
    Tick(0);
    EXPECT_FALSE(m_menu.MoveFocus(kRight, 0));
}

TEST_F(MainMenuKeys, EnterOnAFocusedTouchAreaActivatesThatPositionOnly)
{
    ShowMenu();
    // The focused button takes Enter itself: its release clicks it.
    CControl::SetFocus(&Set(2).m_touchArea, CControl::kFocusNone);
    CControl::DispatchKeyDown(&m_desktop, /*Enter*/ 13, 0);
    CControl::DispatchKeyUp(&m_desktop, 13, 0);
    Tick(0);
    EXPECT_EQ(m_menu.GetCurrentNode(), &m_menu.GetRoot().GetChild(2)->GetChildren());
    m_menu.OnBack();
    Tick(0);
    EXPECT_EQ(m_menu.GetCurrentNode(), &m_menu.GetRoot());

    // The menu's own handler finds the focused touch area among the positions.
    CControl::SetFocus(&Set(1).m_touchArea, CControl::kFocusNone);
    EXPECT_TRUE(m_menu.OnKeyDown(/*Space*/ 32, 0));
    EXPECT_EQ(m_menu.GetCurrentNode(), &m_menu.GetRoot().GetChild(1)->GetChildren());
    EXPECT_EQ(m_menu.GetTitleLabel().GetText(), CStr(u"menu_tracks_title"));
}

TEST_F(MainMenuKeys, WithoutHardwareKeyNavigationTheMenuMovesNoFocus)
{
    ScopedKeyNavigation off(false);
    ShowMenu();
    const i32 before = m_menu.GetFocusIndex();
    for (int key : {kLeft, kUp, kRight, kDown, kTab})
        EXPECT_FALSE(m_menu.MoveFocus(key, 0));
    m_menu.SetFocusIndex(3);
    EXPECT_EQ(m_menu.GetFocusIndex(), before);
    // Enter on a focused touch area is the button's own business then.
    CControl::SetFocus(&Set(2).m_touchArea, CControl::kFocusNone);
    EXPECT_FALSE(m_menu.OnKeyDown(13, 0));
}
