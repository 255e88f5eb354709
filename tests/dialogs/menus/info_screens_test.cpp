// The wait dialog, the splash screen, the chooser and the message box on the
// shipped skins, on a fake clock: what their bars, texts and buttons do.
// Their screen updates are counted on a real frame in screen_update_test.cpp.
#include "shell/dialog_helpers.h"
#include "platform/clock.h"
#include "tests/dialogs/menus/menu_test_env.h"

namespace
{
class InfoScreens : public MenuScreenTest
{
protected:
    plat::ScopedFakeClock m_clock;
};

// Counts a signal's emissions.
struct Counter : public virtual CTrackable
{
    int count = 0;
    void Count() { ++count; }
};
} // namespace

TEST_F(InfoScreens, WaitBarChangesAtMostEvery200MsUnlessStarted)
{
    Show(m_wait, u"wait");
    EXPECT_EQ(m_wait.GetBarValue(), 100); // full from the skin load; the show's 0 falls in the throttle

    struct Step
    {
        u32 advanceMs;
        i32 percent;
        i32 bar;
    };
    const Step steps[] = {
        {100, 50, 100}, // 100 ms after the show: dropped
        {100, 50, 50},  // 200 ms: taken
        {150, 60, 50},  // 150 ms later: dropped
        {0, 100, 100},  // 100 % is never held back
        {10, 70, 100},  // nor restarts the wait: 160 ms after the last change below 100 %, dropped
        {40, 70, 70},   // 200 ms after the last taken change
    };
    for (const Step& s : steps)
    {
        m_clock.Advance(s.advanceMs);
        m_wait.SetProgress(s.percent);
        EXPECT_EQ(m_wait.GetBarValue(), s.bar) << s.percent;
    }

    // Started, every value is taken at once.
    m_wait.Start();
    for (i32 percent : {5, 6, 7})
    {
        m_wait.SetProgress(percent);
        EXPECT_EQ(m_wait.GetBarValue(), percent);
    }
}

TEST_F(InfoScreens, WaitBarRunsTenPercentPer500MsOfFrames)
{
    Show(m_wait, u"wait");
    m_wait.Start();
    m_wait.SetMessage(CStr(u"~Searching"));
    EXPECT_EQ(m_wait.GetBarValue(), 0);
    std::vector<i32> bars;
    for (int frame = 1; frame <= 12; frame++)
    {
        m_clock.Advance(100);
        BroadcastDialogTick(100);
        bars.push_back(m_wait.GetBarValue());
    }
    EXPECT_EQ(bars, (std::vector<i32>{0, 0, 0, 0, 10, 10, 10, 10, 10, 20, 20, 20}));
    // 200 ms stay: the next step comes after 300 more.
    BroadcastDialogTick(299);
    EXPECT_EQ(m_wait.GetBarValue(), 20);
    BroadcastDialogTick(1);
    EXPECT_EQ(m_wait.GetBarValue(), 30);

    // Round and round: 90 is followed by 0.
    for (int i = 0; i < 6; i++)
        BroadcastDialogTick(500);
    EXPECT_EQ(m_wait.GetBarValue(), 90);
    BroadcastDialogTick(500);
    EXPECT_EQ(m_wait.GetBarValue(), 0);

    // A message resets the bar; the same message again keeps the text.
    BroadcastDialogTick(500);
    for (int i = 0; i < 3; i++)
    {
        m_wait.SetMessage(CStr(u"~Searching"));
        EXPECT_EQ(m_wait.GetBarValue(), 0);
        EXPECT_EQ(m_wait.GetMessage(), u"~Searching");
        BroadcastDialogTick(500);
    }

    // Hidden under another screen, the bar stands still.
    Show(m_messageBox, u"msgbox");
    const i32 before = m_wait.GetBarValue();
    BroadcastDialogTick(5000);
    EXPECT_EQ(m_wait.GetBarValue(), before);
}

TEST_F(InfoScreens, WaitThatOffersCancelReportsIt)
{
    Counter counter;
    CConnectionPtr c = CSignal::Connect(m_wait.m_onCancelled, MakeDelegate(&counter, &Counter::Count));

    // Shown without Start: Cancel is offered, and a click is reported once.
    Show(m_wait, u"wait");
    CButton& cancel = Element<CButton>(m_wait, u"cancelButton");
    ASSERT_TRUE(cancel.IsShown());
    Tap(cancel);
    Tap(cancel);
    EXPECT_TRUE(m_wait.IsCancelled());
    EXPECT_EQ(counter.count, 1);
    CloseTopDialog();

    // Started as the work that cannot stop: the button is gone and a click
    // (from the keys, say) changes nothing.
    Show(m_wait, u"wait");
    EXPECT_FALSE(m_wait.IsCancelled()); // each showing starts afresh
    m_wait.Start();
    EXPECT_FALSE(cancel.IsVisible());
    EXPECT_FALSE(cancel.IsEnabled());
    m_wait.OnCancel();
    EXPECT_FALSE(m_wait.IsCancelled());
    EXPECT_EQ(counter.count, 1);
    CloseTopDialog();

    // Started with Cancel offered: the bar runs and the click is reported.
    Show(m_wait, u"wait");
    m_wait.Start(/*cancellable=*/true);
    ASSERT_TRUE(cancel.IsShown());
    EXPECT_TRUE(cancel.IsEnabled());
    Tap(cancel);
    EXPECT_TRUE(m_wait.IsCancelled());
    EXPECT_EQ(counter.count, 2);
    EXPECT_TRUE(m_frame.m_posted.empty()); // the caller decides when it closes
    c.Disconnect();
}

TEST_F(InfoScreens, SplashCountsStepsAndClampsPercent)
{
    Show(m_splash, u"splash");
    EXPECT_FALSE(m_splash.IsLogoVisible());

    // Without a total a counted step changes nothing at all.
    m_splash.SetProgress(CStr(u"~first"), -1);
    EXPECT_TRUE(m_splash.GetText().IsEmpty());
    EXPECT_EQ(m_splash.GetBarValue(), 0);
    EXPECT_EQ(m_splash.GetStep(), 0);

    m_splash.SetSteps(0, 10);
    std::vector<i32> bars;
    for (int i = 0; i < 12; i++)
    {
        m_splash.SetProgress(CStr(u"~[dlg] voice_set 1"), -1);
        bars.push_back(m_splash.GetBarValue());
    }
    EXPECT_EQ(bars, (std::vector<i32>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}));
    EXPECT_EQ(m_splash.GetText(), u"~[dlg] voice_set 1");

    struct Case
    {
        i32 percent, bar;
    };
    for (const Case& c : {Case{150, 100}, Case{0, 0}, Case{37, 37}, Case{100, 100}})
    {
        m_splash.SetProgress(CStr(u"~explicit"), c.percent);
        EXPECT_EQ(m_splash.GetBarValue(), c.bar) << c.percent;
    }
    EXPECT_EQ(Element<CProgressBar>(m_splash, u"progressBar").m_maximum, 100);

    m_splash.ShowLogo(true);
    EXPECT_TRUE(Element(m_splash, u"partnerlogo").IsShown());
    m_splash.ShowLogo(false);
    EXPECT_FALSE(Element(m_splash, u"partnerlogo").IsVisible());

    // Reloading every skin (a new screen layout) keeps what the splash shows.
    m_splash.ShowLogo(true);
    const CRect before = Element(m_splash, u"progressBar").GetRect();
    ReloadAllDialogs();
    EXPECT_TRUE(Element(m_splash, u"progressBar").IsShown());
    EXPECT_EQ(Element<CProgressBar>(m_splash, u"progressBar").m_position, 100);
    EXPECT_EQ(Element(m_splash, u"progressBar").GetRect(), before);
    EXPECT_EQ(m_splash.GetText(), u"~explicit");
    EXPECT_TRUE(Element(m_splash, u"partnerlogo").IsShown());
}

TEST_F(InfoScreens, ChooserHidesTheButtonsItDoesNotNeed)
{
    Show(m_choice, u"voice_set1");
    struct Case
    {
        i32 first;
        i32 shownAfter; // buttons 0 .. shownAfter-1 stay
    };
    for (const Case& c : {Case{16, 16}, Case{99, 16}, Case{-1, 16}, Case{3, 3}, Case{0, 0}})
    {
        for (i32 i = 0; i < CChoiceDialog::kButtonCount; i++)
            m_choice.GetButton(i)->SetVisible(true);
        m_choice.HideButtonsFrom(c.first);
        for (i32 i = 0; i < CChoiceDialog::kButtonCount; i++)
            EXPECT_EQ(m_choice.GetButton(i)->IsVisible(), i < c.shownAfter) << c.first << " " << i;
    }
    EXPECT_EQ(m_choice.GetButton(16), nullptr);
    CStr name;
    name.Format(u"button%d", 15);
    EXPECT_EQ(m_choice.GetControlByName(name), m_choice.GetButton(15));
    EXPECT_EQ(m_choice.GetControlByName(CStr(u"button16")), nullptr);

    // The using dialog's handler gets the click; the back button closes.
    Counter counter;
    for (i32 i = 0; i < CChoiceDialog::kButtonCount; i++)
        m_choice.GetButton(i)->SetVisible(true);
    CConnectionPtr c = CSignal::Connect(m_choice.GetButton(5)->m_onClicked, MakeDelegate(&counter, &Counter::Count));
    Tap(*m_choice.GetButton(5));
    EXPECT_EQ(counter.count, 1);
    EXPECT_TRUE(m_frame.m_posted.empty());
    Tap(Element(m_choice, u"backButton"));
    EXPECT_EQ(m_frame.m_posted, std::vector<std::string>{"CloseDialog"});
    c.Disconnect();
}

TEST_F(InfoScreens, MessageBoxShowsItsSkinTextAndClosesWithOk)
{
    Show(m_messageBox, u"msgbox");
    EXPECT_EQ(Element<CLabel>(m_messageBox, u"msgBoxText").GetText(), u"dlg_msgbox_lowmem");
    Paint();
    Tap(Element(m_messageBox, u"okButton"));
    EXPECT_EQ(m_frame.m_posted, std::vector<std::string>{"CloseDialog"});
}

TEST(PostCloseDialog, PostsOnlyWithAFrame)
{
    PostCloseDialog(); // no frame: nothing, no crash
    CTestAppFrame frame;
    PostCloseDialog();
    EXPECT_EQ(frame.m_posted, std::vector<std::string>{"CloseDialog"});
}
