// The route editor on its shipped skin with a frame that records what it
// posts and runs: the start shown, the plan operations, the list handlers,
// a pick, back, and the waypoint order the controller sends from its thread.
#include "dialogs/route/route_editor_dialog.h"
#include "gui/dialog_result.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/routeplan/route_test_env.h"

#include <thread>

namespace
{
using Strings = std::vector<std::string>;

// The default position is about 52.222 north and 13.5 east, at 3,600,000 units to a degree.
RoutePoint Point(const char16_t* text, i32 lat = 188000000, i32 lon = 48600000)
{
    RoutePoint p;
    p.icon = u"icon_coord";
    p.text = text;
    p.position = CGeoPoint(lat, lon);
    p.hasPosition = 1;
    return p;
}

// The first text is the start and the last one the destination. All points share one position, so
// tests tell them apart by text.
RoutePlan PlanOf(std::initializer_list<const char16_t*> texts, u8 fromGps = 0)
{
    RoutePlan plan;
    plan.startFromGps = fromGps;
    for (const char16_t* t : texts)
        plan.points.push_back(Point(t));
    return plan;
}

Strings Texts(const RoutePlan& plan)
{
    Strings out;
    for (const RoutePoint& p : plan.points)
        out.push_back(CTestAppFrame::Narrow(p.text));
    return out;
}

// The plan and the pick mode are global and would leak into later tests, so TearDown resets both.
// The plan is also cleared in SetUp, so each test begins with no points.
class RouteEditor : public MenuScreenTest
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
        m_editor.ClearSkin();
        SetPickMode(false, false);
        MenuScreenTest::TearDown();
        g_routePlan.Get() = RoutePlan();
    }
    // The plan has to be filled before this call: the showing builds the rows from it, and it is
    // the plan that back returns to.
    void ShowEditor()
    {
        m_editor.SetSkinName(u"route_editor");
        ASSERT_TRUE(ShowDialog(&m_editor));
    }
    // Hands over the executed commands and empties the list, so some tests call it only to discard
    // earlier ones. Posted commands are not touched.
    Strings Executed()
    {
        Strings all;
        all.swap(m_frame.m_executed);
        return all;
    }
    std::string StartText() { return CTestAppFrame::Narrow(Element<CLabel>(m_editor, u"start_desc").GetText()); }
    RoutePlan& Plan() { return g_routePlan.Get(); }

    CRouteEditorDialog m_editor;
};
} // namespace

TEST_F(RouteEditor, StartDescriptionFollowsTheStartFromGpsFlag)
{
    g_routePlan.Get() = PlanOf({u"Alex", u"Dest"}, /*fromGps=*/1);
    ShowEditor();
    EXPECT_EQ(StartText(), "start_from_gps");
    Plan().startFromGps = 0;
    // A direct change to the plan does not reach the label by itself and needs this refresh.
    // OnStartFromGps sets the flag and updates the label in one go.
    m_editor.RefreshWaypointList();
    EXPECT_EQ(StartText(), "Alex");
    m_editor.OnStartFromGps();
    EXPECT_EQ(StartText(), "start_from_gps");
    EXPECT_EQ(Plan().startFromGps, 1);
    // One row per point after the start.
    EXPECT_EQ(m_editor.GetList().GetCount(), 1);
}

// Everything between the start and the new destination is dropped, so S, a, b, c, d becomes S and
// the new point.
TEST_F(RouteEditor, SetDestinationCutsTheCoordinatesAndKeepsTheStart)
{
    struct Case
    {
        const char16_t* text;
        const char* kept;
    };
    // The text is cut at the bracket along with the blank or tab before it, and what the brackets
    // hold does not matter, as [x] shows. A text that begins with the bracket is kept whole, since
    // cutting it would leave nothing.
    const Case cases[] = {
        {u"[1;2]", "[1;2]"},
        {u"Hotel\t[13.5;52.4]", "Hotel"},
        {u"Hotel [13.5;52.4]", "Hotel"},
        {u"Hotel[x]", "Hotel"},
        {u"Plain", "Plain"},
    };
    for (const Case& c : cases)
    {
        g_routePlan.Get() = PlanOf({u"S", u"a", u"b", u"c", u"d"});
        const CStr text(c.text);
        m_editor.SetDestination(CGeoPoint(1, 2), nullptr, &text, 0);
        EXPECT_EQ(Texts(Plan()), (Strings{"S", c.kept})) << c.kept;
        // No icon was passed, so the point gets the coordinate icon.
        EXPECT_EQ(Plan().points[1].icon, CStr(u"icon_coord"));
        EXPECT_EQ(Plan().points[1].position, CGeoPoint(1, 2));
    }
    // Navigation was asked for (no controller: only the commands run).
    EXPECT_EQ(Executed().back(), "StopSimulation");
}

TEST_F(RouteEditor, AddWaypointPlacesByFlags)
{
    struct Case
    {
        std::initializer_list<const char16_t*> before;
        u32 flags;
        Strings after;
    };
    // Flag 1 inserts before the destination, or appends when there is only the start. Flag 2
    // appends, which makes the new point the destination. Without either flag the plan stays as it
    // is.
    const Case cases[] = {
        {{u"S", u"D"}, 1, {"S", "new", "D"}},
        {{u"S"}, 1, {"S", "new"}},
        {{u"S", u"D"}, 2, {"S", "D", "new"}},
        {{u"S", u"D"}, 0, {"S", "D"}},
        {{u"S", u"D"}, 4, {"S", "D"}},
    };
    for (const Case& c : cases)
    {
        g_routePlan.Get() = PlanOf(c.before);
        const CStr text(u"new");
        // Discards the commands of the previous case, so the check below sees only what this call
        // ran.
        Executed();
        m_editor.AddWaypoint(CGeoPoint(5, 6), nullptr, &text, c.flags);
        EXPECT_EQ(Texts(Plan()), c.after) << c.flags;
        // flags & 4 starts navigation even when nothing was added.
        const Strings ran = Executed();
        EXPECT_EQ(!ran.empty() && ran.back() == "StopSimulation", (c.flags & 4) != 0) << c.flags;
    }
    // An empty plan gets its placeholder start first.
    g_routePlan.Get() = RoutePlan();
    m_editor.AddWaypoint(CGeoPoint(5, 6), nullptr, nullptr, 2);
    ASSERT_EQ(Plan().points.size(), 2u);
    EXPECT_EQ(Plan().points[0], RoutePoint::Placeholder());
    // With no text given the point is described by its position. 5 and 6 units are a tiny fraction
    // of a degree, so both numbers print as 0.000.
    EXPECT_EQ(Plan().points[1].text, CStr(u"0.000;0.000 (?)")); // editor without controller
}

// Row n stands for plan point n + 1, because the start has no row of its own.
TEST_F(RouteEditor, RowHandlersKeepRowsAndSelection)
{
    g_routePlan.Get() = PlanOf({u"S", u"a", u"b", u"c"});
    ShowEditor();
    CItemList& list = m_editor.GetList();
    EXPECT_EQ(list.GetCount(), 3);

    struct Case
    {
        i32 selected;
        void (CRouteEditorDialog::*handler)();
        Strings after;
        i32 selectedAfter;
        i32 rows;
    };
    // The cases build on each other. Moving row 1 up gives S, b, a, c with the selection following
    // to row 0, and the next case moves it back down. Moves past either end and calls without a
    // selection change nothing. After the removal of b, row 1 is selected again and now holds c.
    const Case cases[] = {
        {0, &CRouteEditorDialog::OnMoveUp, {"S", "a", "b", "c"}, 0, 3},
        {2, &CRouteEditorDialog::OnMoveDown, {"S", "a", "b", "c"}, 2, 3},
        {1, &CRouteEditorDialog::OnMoveUp, {"S", "b", "a", "c"}, 0, 3},
        {0, &CRouteEditorDialog::OnMoveDown, {"S", "a", "b", "c"}, 1, 3},
        {-1, &CRouteEditorDialog::OnMoveDown, {"S", "a", "b", "c"}, -1, 3},
        {-1, &CRouteEditorDialog::OnRemovePoint, {"S", "a", "b", "c"}, -1, 3},
        {1, &CRouteEditorDialog::OnRemovePoint, {"S", "a", "c"}, 1, 2},
    };
    for (const Case& c : cases)
    {
        list.SelectItem(c.selected);
        (m_editor.*c.handler)();
        EXPECT_EQ(Texts(Plan()), c.after) << c.selected;
        EXPECT_EQ(list.GetSelectedIndex(), c.selectedAfter) << c.selected;
        EXPECT_EQ(list.GetCount(), c.rows) << c.selected;
    }
    // Clearing keeps the start and removes only the points that have rows.
    m_editor.ClearWaypoints();
    EXPECT_EQ(Texts(Plan()), (Strings{"S"}));
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(RouteEditor, BackRestoresThePlanOfTheShowing)
{
    g_routePlan.Get() = PlanOf({u"S", u"a"});
    ShowEditor();
    // Changed through the operations the commands use.
    m_editor.SetStart(CGeoPoint(7, 8), nullptr, nullptr, 0);
    m_editor.AddWaypoint(CGeoPoint(9, 9), nullptr, nullptr, 2);
    EXPECT_EQ(Plan().points.size(), 3u);
    m_editor.OnBack();
    // The whole plan is compared, so the replaced start must come back as well as the added point
    // go.
    EXPECT_EQ(Plan(), PlanOf({u"S", u"a"}));
    EXPECT_EQ(m_frame.m_posted.back(), "CloseSubDialog");
}

TEST_F(RouteEditor, APickedLocationBecomesAPointOrTheStart)
{
    g_routePlan.Get() = PlanOf({u"S", u"a"}, /*fromGps=*/1);
    ShowEditor();
    m_frame.m_posted.clear();
    // What the location search's command asks for.
    CurrentPickRequest() = PickRequest{0, 0xFFFFFFFFu, 0};
    m_editor.OnAddPoint();
    EXPECT_TRUE(IsPickMode());
    EXPECT_EQ(m_frame.m_posted, (Strings{"SpecialSearch PUSH GPSPOS-SEARCH FALSE"}));
    // The picked place is appended as plan point 2, which is row 1, and that row becomes selected.
    ASSERT_TRUE(SubmitPickedLocation(1, CGeoPoint(11, 12), CStr(u"icon_poi"), CStr(u"Museum"), false));
    EXPECT_EQ(Texts(Plan()), (Strings{"S", "a", "Museum"}));
    EXPECT_EQ(m_editor.GetList().GetSelectedIndex(), 1);
    // Adding a point leaves the GPS start alone. Picking a start, as below, replaces point 0 and
    // switches the GPS start off.
    EXPECT_EQ(Plan().startFromGps, 1);

    m_editor.OnStartFromMenu();
    ASSERT_TRUE(SubmitPickedLocation(1, CGeoPoint(13, 14), CStr(u"icon_addr"), CStr(u"Home street"), false));
    EXPECT_EQ(Texts(Plan()), (Strings{"Home street", "a", "Museum"}));
    EXPECT_EQ(Plan().points[0].position, CGeoPoint(13, 14));
    EXPECT_EQ(Plan().startFromGps, 0);
    EXPECT_EQ(StartText(), "Home street");

    m_frame.m_posted.clear();
    m_editor.OnClose();
    EXPECT_FALSE(IsPickMode());
    // The counterpart of the PUSH posted by OnAddPoint: closing the editor ends pick mode and
    // takes the search off again.
    EXPECT_EQ(m_frame.m_posted.front(), "SpecialSearch POP GPSPOS-SEARCH FALSE");
}

TEST_F(RouteEditor, WaypointOrderOnlyAsAPermutationAndOnTheNextFrame)
{
    struct Case
    {
        std::vector<u32> order;
        Strings after;
        const char* callback;
    };
    // The indices count the points after the start, so 2, 0, 1 turns a, b, c into c, a, b, and the
    // callback repeats that order. The others are refused whole: one is too short, one has index 3
    // where 2 is the highest, and one names 0 twice.
    const Case cases[] = {
        {{2, 0, 1}, {"S", "c", "a", "b"}, "SendCommAPICBK 257#2;0;1"},
        {{0, 1}, {"S", "a", "b", "c"}, nullptr},
        {{0, 1, 3}, {"S", "a", "b", "c"}, nullptr},
        {{0, 0, 1}, {"S", "a", "b", "c"}, nullptr},
    };
    for (const Case& c : cases)
    {
        g_routePlan.Get() = PlanOf({u"S", u"a", u"b", u"c"});
        m_editor.resetListOnShow = 0;
        Executed();
        // Sent from the route search's thread: nothing changes until the tick.
        std::thread sender([&] { m_editor.OnWaypointOrder(c.order); });
        // After the join the order has certainly been delivered, so an unchanged plan shows that
        // OnWaypointOrder only stores it and that OnTick applies it on the thread that calls it.
        sender.join();
        EXPECT_EQ(Texts(Plan()), (Strings{"S", "a", "b", "c"}));
        m_editor.OnTick(16);
        EXPECT_EQ(Texts(Plan()), c.after);
        const Strings ran = Executed();
        if (c.callback)
        {
            EXPECT_EQ(ran, Strings{c.callback});
            EXPECT_EQ(m_editor.resetListOnShow, 1);
        }
        else
        {
            // A refused order leaves no trace: no callback runs and the list is not marked for a
            // reset.
            EXPECT_TRUE(ran.empty());
            EXPECT_EQ(m_editor.resetListOnShow, 0);
        }
    }
}

// Uses no fixture, because RouteEditor holds an editor as a member and this case needs there to be
// none.
TEST(RouteEditorText, PositionTextBeforeTheEditorExists)
{
    ASSERT_EQ(GetRouteEditor(), nullptr);
    CStr text;
    CRouteEditorDialog::FormatPositionText(static_cast<i32>(52.442 * 3600000), static_cast<i32>(13.515 * 3600000),
                                           &text);
    // Without an editor the text is the bare coordinates in brackets, longitude first. This
    // differs from the form ending in a question mark that an editor without a controller gives.
    EXPECT_EQ(text, CStr(u"[13.515;52.442]"));
}
