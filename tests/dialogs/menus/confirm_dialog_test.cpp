// The confirmation box on the shipped skin: what each button answers, what
// each type shows, the count-down, the two settings it keeps, and the modal
// routine around it.
#include "core/cvar.h"
#include "tests/dialogs/menus/menu_test_env.h"

#include <functional>

namespace
{
// Drives one confirmation box through taps, ticks and posted commands, and checks what it shows
// and what GetResult returns. Open sets type, panel and message and shows the box; a tap or the
// end of the count-down then posts "CloseDialog", and running the posted commands closes it. OK
// and YES answer 1, NO and the back buttons 0, the menu buttons 10 to 12, and a count-down that
// runs out -1. The two choices kept by check boxes live in global variables, so TearDown sets both
// back to true.
class ConfirmBox : public MenuScreenTest
{
protected:
    // A leading "~" marks a message to be shown as it is, without the mark; other text is looked
    // up as a key, so "dlg_msgbox_title" appears as "Notice".
    void Open(i32 type, i32 panel, i32 seconds = 0, const char16_t* message = u"~Question")
    {
        m_confirm.SetType(type, seconds);
        // The panel is chosen before the message is set, because the message goes into the label
        // of the current panel.
        m_confirm.SelectPanel(panel);
        m_confirm.SetMessage(CStr(message));
        Show(m_confirm, u"confirm");
    }

    bool Visible(const char16_t* name) { return Element(m_confirm, name).IsVisible(); }
    CButton& Button(const char16_t* name) { return Element<CButton>(m_confirm, name); }
    const CStr& Text(const char16_t* name) { return Element<CLabel>(m_confirm, name).GetText(); }

    void TearDown() override
    {
        ConfirmNoticeWantedVar().Set(true);
        ConfirmRerouteVar().Set(true);
        MenuScreenTest::TearDown();
    }
};
} // namespace

TEST_F(ConfirmBox, ResultOfEachButton)
{
    struct Case
    {
        i32 type, panel, seconds;
        const char16_t* element;
        i32 result;
    };
    // The buttons of panel 2 answer 10 plus their index, whatever the menu type. The last row
    // needs its 5 seconds: panel 1 answers a tap only while a count-down runs.
    const Case cases[] = {
        {0, 0, 0, u"OKButtonSmall", 1},   {1, 0, 0, u"YESButtonSmall", 1},  {1, 0, 0, u"NOButtonSmall", 0},
        {2, 2, 0, u"p2_btn0", 10},        {2, 2, 0, u"p2_btn1", 11},        {2, 2, 0, u"p2_btnBack", 0},
        {3, 2, 0, u"p2_btn2", 12},        {4, 2, 0, u"p2_btn0", 10},        {5, 2, 0, u"p2_btn1", 11},
        {7, 2, 0, u"p2_btn1", 11},        {6, 3, 0, u"p3_okBtn", 0},        {6, 3, 0, u"p3_btnBack", 0},
        {0, 1, 5, u"panel_1", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << CTestAppFrame::Narrow(CStr(c.element)));
        Open(c.type, c.panel, c.seconds);
        ASSERT_TRUE(m_confirm.IsOpen());
        Tap(Element(m_confirm, c.element));
        EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
        EXPECT_FALSE(m_confirm.IsOpen());
        // The answer can still be read after the box has closed.
        EXPECT_EQ(m_confirm.GetResult(), c.result);
    }
}

TEST_F(ConfirmBox, TypeChoosesTheButtonsOnlyWhenItChanges)
{
    m_confirm.SetType(1, 0);
    Show(m_confirm, u"confirm");
    EXPECT_FALSE(Visible(u"OKButtonSmall"));
    EXPECT_TRUE(Visible(u"YESButtonSmall"));
    EXPECT_TRUE(Visible(u"NOButtonSmall"));

    // The same type again changes nothing, even what was changed in between.
    Button(u"OKButtonSmall").SetVisible(true);
    m_confirm.SetType(1, 0);
    EXPECT_TRUE(Visible(u"OKButtonSmall"));

    // Type 9 has no buttons of its own and gives the same single OK button as type 0.
    for (i32 type : {0, 9})
    {
        m_confirm.SetType(type, 0);
        EXPECT_TRUE(Visible(u"OKButtonSmall"));
        EXPECT_FALSE(Visible(u"YESButtonSmall"));
        EXPECT_FALSE(Visible(u"NOButtonSmall"));
    }
}

TEST_F(ConfirmBox, OnePanelAtATimeAndItsMessage)
{
    Open(0, 2, 0, u"dlg_msgbox_title");
    // Exactly one panel may be visible: choosing 2 must hide 0, 1 and 3.
    for (i32 i = 0; i < 4; i++)
        EXPECT_EQ(Element(m_confirm, i == 2 ? u"panel_2" : i == 0 ? u"panel_0" : i == 1 ? u"panel_1" : u"panel_3")
                      .IsVisible(),
                  i == 2);
    EXPECT_EQ(Text(u"p2_ctext"), u"Notice"); // translated into the current panel

    // Another index keeps the panel.
    for (i32 index : {4, 17, -1})
        m_confirm.SelectPanel(index);
    // The indices tried are the first one past the last panel, one far beyond it and one below
    // zero.
    EXPECT_EQ(m_confirm.GetPanel(), 2);
    EXPECT_TRUE(Visible(u"panel_2"));

    // This marker is not shown as text; it leaves the message as it was.
    m_confirm.SetMessage(CStr(u"##NOSET##"));
    EXPECT_EQ(Text(u"p2_ctext"), u"Notice");
    m_confirm.SetMessage(CStr(u"~Main Street"));
    EXPECT_EQ(Text(u"p2_ctext"), u"Main Street");
    // Both messages went to panel 2 only, so the label of panel 0 was never filled.
    EXPECT_TRUE(Text(u"p0_ctext").IsEmpty());
}

TEST_F(ConfirmBox, MenuTypesSetUpPanelTwo)
{
    struct Case
    {
        i32 type;
        const char16_t* title;
        const char16_t* captions[3]; // null: hidden
        const char16_t* icon0;
        bool picture, checkBox;
    };
    // Types 3 and 4 differ only in their third button. Types 2 and 7 hide that button, and type 7
    // alone shows the check box.
    const Case cases[] = {
        {2, u"Quit/Minimise", {u"menu_quit_title", u"menu_minimize_title", nullptr}, u"ico_exit_nobg", false, false},
        {3, u"menu_navigation_dest_title",
         {u"dlg_address_showmap", u"menu_navigate_to_title", u"popup_ho_changepoint"}, u"ico_search_nobg", true, false},
        {4, u"menu_navigation_dest_title",
         {u"dlg_address_showmap", u"menu_navigate_to_title", u"dlg_confirm_saveas"}, u"ico_search_nobg", true, false},
        {5, u"dlg_confirm_saveas", {u"popup_save_home", u"popup_save_office", u"popup_save_point"}, u"ico_home_nobg",
         true, false},
        {7, u"", {u"popup_add_waypoint", u"popup_add_dest", nullptr}, u"ico_waypoint", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        // The same box is reused for each row, so a type must also bring back what an earlier one
        // hid: type 2 hides the third button and type 3 needs it.
        Open(c.type, 2);
        EXPECT_EQ(Text(u"p2_title"), c.title);
        const char16_t* buttons[] = {u"p2_btn0", u"p2_btn1", u"p2_btn2"};
        for (int i = 0; i < 3; i++)
        {
            EXPECT_EQ(Visible(buttons[i]), c.captions[i] != nullptr) << i;
            if (c.captions[i])
            {
                EXPECT_EQ(Button(buttons[i]).GetCaption(), c.captions[i]) << i;
            }
        }
        EXPECT_EQ(Button(u"p2_btn0").MapImageName(CStr(u"btn_contents")), c.icon0);
        EXPECT_EQ(Visible(u"p2_pict"), c.picture);
        EXPECT_EQ(Visible(u"p2_checkBox1"), c.checkBox);
        CloseTopDialog();
    }
}

TEST_F(ConfirmBox, PictureComesBackAfterQuitBox)
{
    // The quit menu hides the picture of panel 2; a destination menu shown
    // afterwards used to stay without it.
    Open(2, 2);
    EXPECT_FALSE(Visible(u"p2_pict"));
    CloseTopDialog();
    Open(3, 2);
    EXPECT_TRUE(Visible(u"p2_pict"));
}

TEST_F(ConfirmBox, CountDownClosesWithMinusOne)
{
    Open(0, 0, /*seconds=*/5);
    EXPECT_TRUE(Visible(u"labAutoClose"));
    std::vector<std::string> shown;
    // 50 ticks of 100 ms make up the 5 seconds. Only the last tick, at ms 4900, may post the
    // closing command; after the one before it 100 ms are still left.
    for (int ms = 0; ms < 5000; ms += 100)
    {
        BroadcastDialogTick(100);
        // Read after the tick, so the first reading has 4900 ms left and shows "5": the seconds
        // are rounded up. The last reading, with 900 ms left, shows "1".
        if (ms % 1000 == 0)
            shown.push_back(CTestAppFrame::Narrow(Text(u"labAutoClose")));
        if (ms < 4900)
        {
            EXPECT_TRUE(m_frame.m_posted.empty()) << ms;
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_EQ(m_confirm.GetResult(), -1);
    EXPECT_FALSE(m_confirm.IsArmed());
    EXPECT_FALSE(Visible(u"labAutoClose"));

    // Without seconds nothing counts down.
    Open(0, 0, /*seconds=*/0);
    EXPECT_FALSE(Visible(u"labAutoClose"));
    // A whole minute passes, and a box without a count-down still posts nothing.
    BroadcastDialogTick(60000);
    EXPECT_TRUE(m_frame.m_posted.empty());
}

TEST_F(ConfirmBox, TapOnPanelOneClosesOnlyWhileCountingDown)
{
    Open(0, 1, /*seconds=*/0);
    Tap(Element(m_confirm, u"panel_1"));
    EXPECT_TRUE(m_frame.m_posted.empty());
    // The tap had no effect, so the box is still open and has to be closed by hand.
    CloseTopDialog();

    Open(0, 1, /*seconds=*/5);
    // 2 of the 5 seconds are gone, so it is the tap that closes the box, with 0 rather than -1.
    BroadcastDialogTick(2000);
    Tap(Element(m_confirm, u"panel_1"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_EQ(m_confirm.GetResult(), 0);
}

TEST_F(ConfirmBox, CountDownWaitsUnderAnotherDialog)
{
    Open(0, 0, /*seconds=*/2);
    Show(m_messageBox, u"msgbox");
    BroadcastDialogTick(5000); // covered: hidden, so nothing counts
    EXPECT_TRUE(m_frame.m_posted.empty());
    // All of the 2 seconds are left, although 5 went by while the box was covered.
    EXPECT_EQ(m_confirm.GetMillisecondsLeft(), 2000);

    CloseTopDialog();
    // 2000 - 1500 leaves 500 ms, so the box stays. The next tick of 600 goes past zero, which
    // counts as run out just as an exact hit does.
    BroadcastDialogTick(1500);
    EXPECT_TRUE(m_frame.m_posted.empty());
    BroadcastDialogTick(600);
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_EQ(m_confirm.GetResult(), -1);
}

TEST_F(ConfirmBox, OneAnswerPerShowing)
{
    // A second tap, or the count-down running out in the frame of a tap, used
    // to post a second "CloseDialog", which closed the screen below as well.
    Open(0, 0, /*seconds=*/1);
    // The posted commands are not run between the two taps and the tick, so the box is still open
    // for all three.
    Tap(Button(u"OKButtonSmall"));
    Tap(Button(u"OKButtonSmall"));
    BroadcastDialogTick(1000);
    // Looked at without running it, so that a second entry in the queue would be seen.
    EXPECT_EQ(m_frame.m_posted, std::vector<std::string>{"CloseDialog"});
    EXPECT_EQ(m_confirm.GetResult(), 1);
}

TEST_F(ConfirmBox, StaleAnswerNotReturnedWhenClosedFromElsewhere)
{
    Open(1, 0);
    Tap(Button(u"YESButtonSmall"));
    RunPostedCommands();
    ASSERT_EQ(m_confirm.GetResult(), 1);

    // The next question is closed by a "CloseDialog" of someone else.
    Open(1, 0);
    CloseTopDialog();
    // Showing the box again has reset the answer: 0, not the 1 left from the question before.
    EXPECT_EQ(m_confirm.GetResult(), 0);
}

TEST_F(ConfirmBox, OneTimeNoticeSwitchedOffForGood)
{
    // Unticked: the notice stays wanted.
    Open(6, 3);
    EXPECT_EQ(Text(u"p3_title"), u"dlg_msgbox_title");
    EXPECT_EQ(Button(u"p3_cbox_0").GetCaption(), u"dlg_confirm_dont_display");
    Tap(Button(u"p3_okBtn"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_TRUE(ConfirmNoticeWantedVar().Get());

    // Ticked (a tap on the check box), each closing button switches it off
    // and has the settings saved first.
    for (const char16_t* closer : {u"p3_okBtn", u"p3_btnBack", u"NOButtonSmall"})
    {
        SCOPED_TRACE(CTestAppFrame::Narrow(CStr(closer)));
        // The closer before this one switched the variable off, so each round starts from true
        // again.
        ConfirmNoticeWantedVar().Set(true);
        Open(6, 3);
        // A tap toggles the check box, so it is tapped only when it is not ticked yet.
        if (!Button(u"p3_cbox_0").IsChecked())
            Tap(Button(u"p3_cbox_0"));
        ASSERT_TRUE(Button(u"p3_cbox_0").IsChecked());
        if (CStr(closer) == u"NOButtonSmall")
            Button(u"NOButtonSmall").OnClick(); // it lies on panel 0
        else
            Tap(Button(closer));
        EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"SaveSettings", "CloseDialog"}));
        EXPECT_FALSE(ConfirmNoticeWantedVar().Get());
        EXPECT_EQ(m_confirm.GetResult(), 0);
    }
}

TEST_F(ConfirmBox, WaypointQuestionKeepsTheReplanChoice)
{
    int notified = 0;
    // Counts the announcements of a change. The count is reached through a pointer because a local
    // class cannot use the function's local variables.
    struct Counter : public virtual CTrackable
    {
        int* count;
        void OnChanged(CVar&) { ++*count; }
    } counter;
    counter.count = &notified;
    CConnectionPtr c =
        CSignal::Connect(ConfirmRerouteVar().m_onChanged, MakeDelegate(&counter, &Counter::OnChanged));

    ConfirmRerouteVar().Set(false);
    // Setting the variable just above may itself be announced, so counting starts afresh here.
    notified = 0;
    Open(7, 2);
    CButton& box = Button(u"p2_checkBox1");
    EXPECT_FALSE(box.IsChecked());
    EXPECT_EQ(box.GetCaption(), u"dlg_confirm_reroute");
    Tap(box);
    EXPECT_FALSE(ConfirmRerouteVar().Get()); // stored when the box closes
    Tap(Button(u"p2_btn1"));
    RunPostedCommands();
    EXPECT_EQ(m_confirm.GetResult(), 11);
    // The tick made before the answer is now stored, and the listener has heard of it once.
    EXPECT_TRUE(ConfirmRerouteVar().Get());
    EXPECT_EQ(notified, 1);

    // Unchanged, nothing is announced.
    Open(7, 2);
    // The box opens with the choice stored last time.
    EXPECT_TRUE(box.IsChecked());
    Tap(Button(u"p2_btn0"));
    RunPostedCommands();
    EXPECT_EQ(m_confirm.GetResult(), 10);
    EXPECT_EQ(notified, 1);
    // The counter is a local object, so the connection is cut before it goes out of scope.
    c.Disconnect();
}

TEST_F(ConfirmBox, ModalRoutineSetsTheMessageEveryFrame)
{
    // RunConfirmBox shows the box itself, so the skin is named here instead of through the Show
    // helper.
    m_confirm.SetSkinName(u"confirm");
    CStr message(u"~Calculating 1");
    int frames = 0;
    std::vector<std::string> seen;
    // The routine calls the function once per frame and reads the message again each time, so a
    // change to the caller's string reaches the label. It ends when the box has closed or the
    // function returns false.
    const i32 result = RunConfirmBox(m_confirm, 0, message, 0, 0, [&] {
        // One frame of the main loop: the posted commands run, the caller's
        // text changes, and in the third frame the user answers.
        RunPostedCommands();
        // Recorded before the message changes, so the text set in frame 1 is first seen in frame
        // 2.
        seen.push_back(CTestAppFrame::Narrow(Text(u"p0_ctext")));
        frames++;
        message = frames == 1 ? CStr(u"~Calculating 2") : message;
        if (frames == 3)
        {
            // Asked again while it is open: -1 at once.
            EXPECT_EQ(RunConfirmBox(m_confirm, 1, CStr(u"~Other"), 0, 0, [] { return true; }), -1);
            Tap(Button(u"OKButtonSmall"));
        }
        return true;
    });
    EXPECT_EQ(result, 1);
    // The tap in frame 3 only posts the command; it runs at the start of frame 4, after which the
    // routine returns. The refused second question has not disturbed the answer, which is still 1.
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(seen, (std::vector<std::string>{"Calculating 1", "Calculating 2", "Calculating 2", "Calculating 2"}));

    // Frames that end (the program quits) end the routine without an answer.
    EXPECT_EQ(RunConfirmBox(m_confirm, 1, message, 0, 0, [] { return false; }), -1);
}

TEST_F(ConfirmBox, ShownUnconfiguredIsANoticeOnPanelZero)
{
    // Shown without Open, so no type, panel or message has been set and the box appears in its
    // initial state.
    Show(m_confirm, u"confirm");
    EXPECT_TRUE(Visible(u"panel_0"));
    for (const char16_t* hidden : {u"panel_1", u"panel_2", u"panel_3", u"YESButtonSmall", u"NOButtonSmall"})
        EXPECT_FALSE(Visible(hidden)) << CTestAppFrame::Narrow(CStr(hidden));
    EXPECT_TRUE(Visible(u"OKButtonSmall"));
}
