// The dialog result mailbox and pick mode, with a test frame that records
// the commands they run.
#include "core/trackable.h"
#include "gui/dialog_result.h"
#include "tests/support/app_test_doubles.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Commands = std::vector<std::string>;

// A target for signals. Being trackable lets a connection notice that its target has died, which
// the test with the dead handler relies on.
class CCounter : public virtual CTrackable
{
public:
    void Count() { ++m_count; }
    int m_count = 0;
};

// Leaves both mailboxes empty, pick mode off and the request cleared, before
// and after each test.
class DialogResultService : public testing::Test
{
protected:
    // The mailboxes are global, so what one test leaves behind would be seen by the next. The
    // frame is alive during both calls, as members are built before the constructor body and
    // destroyed after the destructor body.
    DialogResultService() { Reset(); }
    ~DialogResultService() override { Reset(); }

    static void Reset()
    {
        CGeoPoint p;
        CStr t1, t2;
        TakeDialogResult(p, t1, t2);
        SetDestinationRequest(false);
        // Must come before the pick is taken: with kPickKeep still set, the take would leave the
        // pick in its mailbox.
        CurrentPickRequest() = PickRequest{};
        TakePickedLocation(p, t1, t2);
        ReleasePickHandler();
        // Without menu commands, or leaving pick mode here would run "RestoreMenuStartPos" on the
        // frame and spoil the recorded commands.
        SetPickMode(false, /*runMenuCommands=*/false);
        SetPickLabel(u"dlg_address_showmap");
    }

    CTestAppFrame m_app;
};
} // namespace

TEST_F(DialogResultService, ResultIsTakenOnce)
{
    CCounter counter;
    CConnectionPtr link(CSignal::Connect(DialogResultSignal(), MakeDelegate(&counter, &CCounter::Count)));
    // Set so that the take below can be seen to clear it along with the result.
    SetDestinationRequest(true);
    SetDialogResultEx({100, 200}, {300, 400}, u"Main Street 5", u"Springfield");
    EXPECT_EQ(counter.m_count, 1);
    EXPECT_TRUE(IsDialogResultAvailable());

    CGeoPoint position;
    CStr name, description;
    ASSERT_TRUE(TakeDialogResult(position, name, description));
    EXPECT_EQ(position, CGeoPoint(100, 200));
    EXPECT_EQ(name, u"Main Street 5");
    EXPECT_EQ(description, u"Springfield");
    EXPECT_FALSE(IsDestinationRequest());
    EXPECT_EQ(GetDialogResultSecondPosition(), CGeoPoint(300, 400)); // not cleared

    // The second take finds nothing and leaves its outputs alone.
    CGeoPoint untouched{7, 8};
    CStr kept = u"kept";
    // Both text outputs are the same string, so a write to either one would show.
    EXPECT_FALSE(TakeDialogResult(untouched, kept, kept));
    EXPECT_EQ(untouched, CGeoPoint(7, 8));
    EXPECT_EQ(kept, u"kept");

    // A plain result has no second position: the earlier one named
    // another place.
    SetDialogResult({1, 2}, u"a", u"b");
    EXPECT_EQ(counter.m_count, 2);
    EXPECT_FALSE(GetDialogResultSecondPosition().IsSet());
}

TEST_F(DialogResultService, PickModeSavesAndRestoresTheMenuPosition)
{
    struct Step
    {
        bool on;
        bool runMenuCommands;
        const char* command; // null: none
    };
    // A command runs only when the mode changes and the caller wants commands. The fifth step
    // restores although the fourth entered without saving: the service does not keep track of
    // whether a save took place.
    const Step steps[] = {
        {true, true, "SaveMenuStartPos"},
        {true, true, nullptr},  // no change
        {false, false, nullptr}, // a change, but the caller wants no commands
        {true, false, nullptr},
        {false, true, "RestoreMenuStartPos"},
        {false, true, nullptr},
    };
    Commands expected;
    for (const Step& step : steps)
    {
        SetPickMode(step.on, step.runMenuCommands);
        if (step.command)
            expected.push_back(step.command);
        EXPECT_EQ(IsPickMode(), step.on);
        // The whole list is compared after each step, so a command too many fails at the step that
        // ran it.
        EXPECT_EQ(m_app.m_executed, expected);
    }
    // The commands are run directly, not queued.
    EXPECT_TRUE(m_app.m_posted.empty());
}

TEST_F(DialogResultService, PickModeWithoutAFrameRunsNothing)
{
    // With no frame there is nobody to run the command, but the mode itself must still change.
    SetAppFrameHooks(nullptr);
    SetPickMode(true, true);
    EXPECT_TRUE(IsPickMode());
    SetAppFrameHooks(&m_app);
    EXPECT_TRUE(m_app.m_executed.empty());
}

TEST_F(DialogResultService, SubmitChecksModeAndKind)
{
    // The kinds are bits: 0x5 accepts 1 and 4. Kind 2 gives 2 & 5 = 0 and is refused, and kind 0
    // can match no mask.
    CurrentPickRequest().acceptedKinds = 0x5;
    CGeoPoint position;
    CStr t1, t2;

    EXPECT_FALSE(SubmitPickedLocation(1, {10, 20}, u"x", u"y", /*closeDialog=*/true)); // mode off
    SetPickMode(true, false);
    EXPECT_FALSE(SubmitPickedLocation(2, {10, 20}, u"x", u"y", true)); // kind not accepted
    EXPECT_FALSE(SubmitPickedLocation(0, {10, 20}, u"x", u"y", true));
    // A refused submission leaves nothing in the mailbox and closes no dialog.
    EXPECT_FALSE(TakePickedLocation(position, t1, t2));
    EXPECT_TRUE(m_app.m_executed.empty());

    EXPECT_TRUE(SubmitPickedLocation(4, {10, 20}, u"Cafe", u"Harbour", true));
    EXPECT_EQ(m_app.m_executed, Commands{"CloseDialog"});
    ASSERT_TRUE(TakePickedLocation(position, t1, t2));
    EXPECT_EQ(position, CGeoPoint(10, 20));
    EXPECT_EQ(t1, u"Cafe");
    EXPECT_EQ(t2, u"Harbour");
    EXPECT_FALSE(TakePickedLocation(position, t1, t2));

    // Without closeDialog nothing is run.
    EXPECT_TRUE(SubmitPickedLocation(1, {11, 21}, u"", u"", false));
    EXPECT_EQ(m_app.m_executed, Commands{"CloseDialog"});
}

TEST_F(DialogResultService, KeptPickStaysAndClosesNothing)
{
    CurrentPickRequest() = PickRequest{kPickKeep, 1, 0};
    SetPickMode(true, false);
    CCounter counter;
    ConnectPickHandler(MakeDelegate(&counter, &CCounter::Count));

    // The keep flag wins over closeDialog: the pick is stored and the handler is called, but
    // "CloseDialog" is not run.
    ASSERT_TRUE(SubmitPickedLocation(1, {-5, 6}, u"P", u"", /*closeDialog=*/true));
    EXPECT_TRUE(m_app.m_executed.empty());
    for (int i = 0; i < 3; ++i)
    {
        CGeoPoint position;
        CStr t1, t2;
        ASSERT_TRUE(TakePickedLocation(position, t1, t2));
        EXPECT_EQ(position, CGeoPoint(-5, 6));
    }
    EXPECT_TRUE(HasPickHandler());
    // One submission gives one call, however often the pick is read. The handler also stays
    // connected, since a kept pick is never used up.
    EXPECT_EQ(counter.m_count, 1);
}

TEST_F(DialogResultService, NothingPickedOnlyWhenBothCoordinatesAreHigh)
{
    struct Case
    {
        i32 lat, lon;
        bool picked;
    };
    // The limit is 0x70000000, and both values must reach it to mean nothing picked. The values
    // are signed, so -1 lies below the limit and counts as a real coordinate.
    const Case cases[] = {
        {0x7fffffff, 0x7fffffff, false},
        {0x70000000, 0x70000000, false},
        {0x70000000, 0x6fffffff, true}, // one real coordinate counts
        {-1, 0x7fffffff, true},
        {0, 0, true},
    };
    CurrentPickRequest() = PickRequest{0, 1, 0};
    SetPickMode(true, false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lat << ", " << c.lon);
        // Submitting succeeds for every pair; only the take tells whether a place was picked.
        ASSERT_TRUE(SubmitPickedLocation(1, {c.lat, c.lon}, u"", u"", false));
        CGeoPoint position;
        CStr t1, t2;
        EXPECT_EQ(TakePickedLocation(position, t1, t2), c.picked);
        TakePickedLocation(position, t1, t2); // empties it for the next case
    }
}

TEST_F(DialogResultService, OneHandlerAtATimeReleasedWhenThePickIsTaken)
{
    CurrentPickRequest().acceptedKinds = 1;
    SetPickMode(true, false);
    CCounter first, second;
    ConnectPickHandler(MakeDelegate(&first, &CCounter::Count));
    // Connecting replaces the earlier handler, so the first counter stays at 0.
    ConnectPickHandler(MakeDelegate(&second, &CCounter::Count));
    ASSERT_TRUE(SubmitPickedLocation(1, {1, 1}, u"", u"", false));
    EXPECT_EQ(first.m_count, 0);
    EXPECT_EQ(second.m_count, 1);

    CGeoPoint position;
    CStr t1, t2;
    ASSERT_TRUE(TakePickedLocation(position, t1, t2));
    EXPECT_FALSE(HasPickHandler());
    ASSERT_TRUE(SubmitPickedLocation(1, {2, 2}, u"", u"", false));
    // Taking the pick released the handler, so this second submission is stored without calling
    // anyone.
    EXPECT_EQ(second.m_count, 1);
}

TEST_F(DialogResultService, HandlerWhoseTargetDiedIsDropped)
{
    CurrentPickRequest().acceptedKinds = 1;
    SetPickMode(true, false);
    auto counter = std::make_unique<CCounter>();
    ConnectPickHandler(MakeDelegate(counter.get(), &CCounter::Count));
    EXPECT_TRUE(HasPickHandler());
    counter.reset();
    // No release was called: the death of the target alone makes the handler count as absent.
    EXPECT_FALSE(HasPickHandler());
    // A pick needs no handler; it waits in the mailbox to be taken.
    EXPECT_TRUE(SubmitPickedLocation(1, {3, 3}, u"", u"", false));
    ReleasePickHandler();
}

TEST_F(DialogResultService, ShowMapLabelUnlessTheLabelIsFixed)
{
    EXPECT_EQ(GetPickLabel(), u"dlg_address_showmap");
    SetPickLabel(u"dlg_poi_select");
    // While the label is fixed, the switch to the show-map label is ignored and the caller's own
    // label stays.
    CurrentPickRequest().labelFixed = 1;
    UseShowMapPickLabel();
    EXPECT_EQ(GetPickLabel(), u"dlg_poi_select");
    CurrentPickRequest().labelFixed = 0;
    UseShowMapPickLabel();
    EXPECT_EQ(GetPickLabel(), u"dlg_address_showmap");
}
