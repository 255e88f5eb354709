// The trip summary on its shipped skin: the distance and time texts, the
// counters fed by routing results and new routes (also from another thread
// while the main thread refreshes), and the route point rows.
#include "dialogs/route/route_editor_dialog.h"
#include "dialogs/route/summary_dialog.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/routeplan/route_test_env.h"

#include <thread>

namespace
{
// Runs a CSummaryDialog on the "summary" skin and compares its label texts, counters and rows with
// expected values. Routing results enter through AccumulateDrivenStats and new routes through
// OnNewRoute; both change the counters, and OnTick carries them to the labels, so the tests tick
// before reading a changed label. The fixture shares the global g_routePlan and the dialog stack
// with other tests, so it resets the plan at both ends and empties the stack before the dialog
// member is destroyed.
class Summary : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        RouteTestRoot();
        MenuScreenTest::SetUp();
        g_routePlan.Get() = RoutePlan();
    }
    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_summary.ClearSkin();
        MenuScreenTest::TearDown();
        g_routePlan.Get() = RoutePlan();
    }
    std::string Label(const char16_t* name)
    {
        return CTestAppFrame::Narrow(Element<CLabel>(m_summary, name).GetText());
    }

    CSummaryDialog m_summary;
};

std::string Narrow(const CStr& text)
{
    return CTestAppFrame::Narrow(text);
}
} // namespace

TEST_F(Summary, DistanceAndTimeTexts)
{
    struct Distance
    {
        double metres;
        const char* text;
    };
    // The unit follows the unrounded value: 999.9 is below 1000, so it stays in metres and rounds
    // to "1000m", while 1000 itself becomes "1.0km". The largest case has no decimal.
    for (const Distance& d : {Distance{0, "0m"}, Distance{999.9, "1000m"}, Distance{1000, "1.0km"},
                              Distance{12345, "12.3km"}, Distance{1000000, "1000km"}})
        EXPECT_EQ(Narrow(CSummaryDialog::FormatDistance(CFixed(d.metres))), d.text) << d.metres;
    struct Time
    {
        double seconds;
        const char* text;
    };
    // Seconds are cut off, not rounded: 59 s gives 0 minutes, and 39599 s gives 10h 59min. Minutes
    // are padded with a blank below one hour and with a zero after the hours.
    for (const Time& t : {Time{59, " 0min"}, Time{600, "10min"}, Time{3600, "1h : 00min"}, Time{3660, "1h : 01min"},
                          Time{36000 + 59 * 60 + 59, "10h : 59min"}})
        EXPECT_EQ(Narrow(CSummaryDialog::FormatTime(CFixed(t.seconds))), t.text) << t.seconds;
}

TEST_F(Summary, CountersFollowResultsAndNewRoutes)
{
    m_summary.SetSkinName(u"summary");
    ASSERT_TRUE(ShowDialog(&m_summary));
    EXPECT_EQ(Label(u"distanceAhead"), "0m");
    EXPECT_EQ(Label(u"timeTotal"), " 0min");

    m_summary.OnNewRoute();
    m_summary.AccumulateDrivenStats(CFixed(5000.0), CFixed(600.0));
    // The labels change on the main thread's next tick.
    EXPECT_EQ(Label(u"distanceTotal"), "0m");
    m_summary.OnTick(16);
    EXPECT_EQ(Label(u"distanceTotal"), "5.0km");
    EXPECT_EQ(Label(u"distanceAhead"), "5.0km");
    EXPECT_EQ(Label(u"distanceDriven"), "0m");

    // Driven on: the total stays, the ahead part shrinks.
    m_summary.AccumulateDrivenStats(CFixed(3000.0), CFixed(360.0));
    // Ahead falls from 5000 m to 3000 m, so 2000 m count as driven; 600 s less 360 s gives the 4
    // minutes.
    m_summary.OnTick(16);
    EXPECT_EQ(Label(u"distanceDriven"), "2.0km");
    EXPECT_EQ(Label(u"timeDriven"), " 4min");

    // A negative length or time leaves every counter.
    const CSummaryDialog::Counters before = m_summary.GetCounters();
    // Each call pairs one negative value with a valid one, so a half-applied result would show up
    // in the comparison.
    m_summary.AccumulateDrivenStats(CFixed(-1.0), CFixed(10.0));
    m_summary.AccumulateDrivenStats(CFixed(10.0), CFixed(-1.0));
    const CSummaryDialog::Counters after = m_summary.GetCounters();
    EXPECT_EQ(after.aheadDistance, before.aheadDistance);
    EXPECT_EQ(after.aheadTime, before.aheadTime);
    EXPECT_EQ(after.totalDistance, before.totalDistance);

    // A new route of 4 km from here: driven 2 km, total 6 km.
    m_summary.OnNewRoute();
    // The first result after OnNewRoute sets the total anew as driven plus ahead, 2000 + 4000 m;
    // the driven part survives the change of route.
    m_summary.AccumulateDrivenStats(CFixed(4000.0), CFixed(300.0));
    m_summary.OnTick(16);
    EXPECT_EQ(Label(u"distanceTotal"), "6.0km");
    EXPECT_EQ(Label(u"distanceDriven"), "2.0km");
}

TEST_F(Summary, RowsShowTheRoutePointsOfTheLastNewRoute)
{
    CRouteEditorDialog editor;
    m_summary.routeEditor = &editor;
    RoutePlan plan;
    // With this flag the first row shows the GPS text in place of the point's own "Placeholder".
    plan.startFromGps = 1;
    for (const char16_t* text : {u"Placeholder", u"Museum"})
    {
        RoutePoint p;
        p.icon = u"icon_poi";
        p.text = text;
        plan.points.push_back(p);
    }
    g_routePlan.Get() = plan;
    m_summary.SetSkinName(u"summary");
    ASSERT_TRUE(ShowDialog(&m_summary));
    // No new route yet: no rows.
    EXPECT_EQ(m_summary.GetList().GetCount(), 0);
    CloseTopDialog();

    // Called while the dialog is closed; the rows must still be there at the next show.
    m_summary.OnNewRoute();
    ASSERT_TRUE(ShowDialog(&m_summary));
    EXPECT_EQ(m_summary.GetList().GetCount(), 2);
    CSummaryItemRow row;
    m_summary.BindRow(row, 0);
    EXPECT_EQ(Narrow(row.m_text.GetText()), "From the GPS position");
    m_summary.BindRow(row, 1);
    EXPECT_EQ(Narrow(row.m_text.GetText()), "Museum");
}

TEST_F(Summary, ResultsFromAnotherThreadWhileTheMainThreadRefreshes)
{
    m_summary.SetSkinName(u"summary");
    ASSERT_TRUE(ShowDialog(&m_summary));
    m_summary.OnNewRoute();
    std::thread routing([&] {
        // Counts down to 1, so the last result is known however the threads interleave.
        for (int i = 1000; i > 0; i--)
            m_summary.AccumulateDrivenStats(CFixed(static_cast<double>(i)), CFixed(static_cast<double>(i)));
    });
    for (int i = 0; i < 200; i++)
    {
        m_summary.OnTick(16);
        // May also run after the last result, so it must leave the ahead distance alone for the
        // final check to hold.
        m_summary.OnNewRoute();
    }
    routing.join();
    // The loop's last tick may have come before the last result, so one more is needed after the
    // join to bring the label up to date.
    m_summary.OnTick(16);
    EXPECT_EQ(m_summary.GetCounters().aheadDistance, CFixed(1.0));
    EXPECT_EQ(Label(u"distanceAhead"), "1m");
}
