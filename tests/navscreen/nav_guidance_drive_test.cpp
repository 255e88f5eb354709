// The navigation screen's panels on real values: the simulated drive of
// tests/support/guidance_drive.h on a route of the kit's Berlin district,
// the controller's signals connected to the panels as the application
// connects them, and each published position's link handed to the street
// line. The panels must show what the controller published; shots of the
// screen at the start, before the first turn and near the destination are
// written to shots/ (build folder) and checked by region.
#include "tests/navscreen/nav_test_env.h"

#include "mapdata/map_label.h"
#include "mapdata/road_network_service.h"
#include "navscreen/nav_small_dialogs.h"
#include "platform/png_io.h"
#include "render/map_renderer.h"
#include "render/overlay_records.h"
#include "tests/scene/kit_maps.h"
#include "tests/support/guidance_drive.h"
#include "tests/support/wait_until.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

using namespace guidance_drive;

namespace
{
// The drive's voices with the kit's Berlin district as its map.
const DriveKit& BerlinDriveKit()
{
    static DriveKit kit;
    static std::once_flag once;
    std::call_once(once, [] {
        const DriveKit& drive = DriveKit::Get(VQ_SOURCE_DIR, VQ_BINARY_DIR);
        kit.missing = drive.missing;
        kit.error = drive.error;
        if (!drive.ready)
            return;
        KitMaps& maps = SceneKitMaps();
        if (maps.folder.empty())
        {
            kit.missing = "the kit's Berlin map source";
            return;
        }
        kit.maps = maps.folder;
        kit.voices = drive.voices;
        kit.voicesUni = drive.voicesUni;
        kit.ready = true;
    });
    return kit;
}

// What the panels were given, as the controller published it.
struct Published : public CTrackable
{
    void OnDestination(CFixed distance, CFixed time)
    {
        destinationDistance = distance;
        destinationTime = time;
        destinations++;
    }
    void OnManoeuvres(const std::vector<navcon::ManoeuvreEntry>& entries, CFixed distance, CFixed)
    {
        manoeuvres = entries;
        manoeuvreDistance = distance;
        manoeuvreUpdates++;
    }
    CFixed destinationDistance;
    CFixed destinationTime;
    u32 destinations = 0;
    std::vector<navcon::ManoeuvreEntry> manoeuvres;
    CFixed manoeuvreDistance;
    u32 manoeuvreUpdates = 0;
};

// The application's position listener as far as the street line goes: each
// matched position's link to UpdateStreetNameText, and the routing state's
// next street at that moment, for the check.
struct StreetFeed : public CTrackable
{
    void OnMatched(const navcon::RouteLocation&, const navcon::RouteLocation& matched, const CLinkInfo* link)
    {
        position = matched.position;
        if (!link)
            return;
        dialog->UpdateStreetNameText(link);
        // What the application's "SetDispStreetName", which the street line
        // runs, does with every box switched on.
        dialog->UpdateStreetNameBox(g_navMode.Get() != 0, true, true, true);
        linkId = link->id;
        name = link->name;
        code = link->shapeValue;
        state->GetNextStreetName(next);
        links++;
    }
    CNavDialog* dialog = nullptr;
    navcon::CRoutingState* state = nullptr;
    CVector3 position;
    u32 linkId = 0;
    CStr name;
    u16 code = 0;
    CStr next;
    u32 links = 0;
};

std::string Text(const CStr& text)
{
    return CTestAppFrame::Narrow(text);
}

// The manoeuvre distance as the panel's table writes it.
std::pair<std::string, std::string> DistanceText(CFixed distance)
{
    const double d = std::max(distance.ToDouble(), 0.0);
    const i64 metres = std::max<i64>(distance.raw >> 32, 0);
    char buffer[64];
    if (metres < 450)
        std::snprintf(buffer, sizeof buffer, "%0.0lf", std::floor(d / 10 + 0.5) * 10);
    else if (metres < 975)
        std::snprintf(buffer, sizeof buffer, "%0.0lf", std::floor(d / 50 + 0.5) * 50);
    else if (metres < 100000)
        std::snprintf(buffer, sizeof buffer, "%0.1lf", d * 0.001);
    else
        std::snprintf(buffer, sizeof buffer, "%0.0lf", d * 0.001);
    return {buffer, metres < 975 ? "m" : "km"};
}

// The first point of the link whose start lies nearest to a place, among
// links that can be entered at their start.
CGeoPoint NearestLinkStart(CRoadNetworkService& roads, const MapCompileReport& report, double lat, double lon)
{
    const CGeoPoint target(static_cast<i32>(lat * CGeoPoint::kUnitsPerDegree),
                           static_cast<i32>(lon * CGeoPoint::kUnitsPerDegree));
    CGeoPoint best;
    double bestMetres = 1e18;
    for (const auto& [way, ids] : report.wayLinks)
    {
        for (u32 id : ids)
        {
            CLinkInfo info;
            if (roads.GetLinkInfo(id, info) != 1 || info.polyline.size() < 2
                || !(info.direction == CLinkInfo::kBothWays || info.direction == CLinkInfo::kStartToEnd))
                continue;
            const CGeoPoint first(info.polyline.front().y, info.polyline.front().x);
            const double metres = GeoArcDistance(first, target);
            if (metres < bestMetres)
            {
                bestMetres = metres;
                best = first;
            }
        }
    }
    return best;
}

class NavGuidanceDrive : public NavScreenTest
{
protected:
    void SetUp() override
    {
        const DriveKit& kit = BerlinDriveKit();
        if (!kit.missing.empty())
            GTEST_SKIP() << kit.missing << " is not installed";
        ASSERT_TRUE(kit.ready) << kit.error;
        drive = std::make_unique<GuidanceDrive>(kit);
        NavScreenTest::SetUp();
        g_frameState.active = true;
        g_navMode.Set(1);
    }
    void TearDown() override
    {
        if (drive)
        {
            NavScreenTest::TearDown();
            drive.reset();
        }
    }
    CRoadNetworkService* Network() const override { return drive ? &drive->Roads() : nullptr; }

    // The screen as the program shows it: the map centred on the vehicle,
    // the scene settled, the dialog painted, written to shots/<name>.
    bool Shot(const char* name, const CVector3& vehicle)
    {
        CMapView& view = dialog->GetMapView();
        view.SetCenter(GeoPointToVector(VectorToGeoPoint(vehicle)), /*markDirty=*/true);
        return Shot(name);
    }
    // The screen where the view stands.
    bool Shot(const char* name)
    {
        SettleMap();
        Paint();
        const std::filesystem::path folder = std::filesystem::path(VQ_BINARY_DIR) / "shots";
        std::filesystem::create_directories(folder);
        return plat::WriteRgb565Png((folder / name).string(), m_graphics->GetBackBuffer(), 800, 480,
                                    m_graphics->GetStridePixels());
    }

    // Pixels of a control's rectangle close to white (picture or text ink).
    i32 InkIn(const CControl& control)
    {
        const CPoint at = control.GetScreenPos();
        i32 count = 0;
        for (i32 y = at.y; y < at.y + control.GetHeight(); y++)
        {
            for (i32 x = at.x; x < at.x + control.GetWidth(); x++)
            {
                const u16 p = PixelAt(*m_graphics, x, y);
                if ((p >> 11) >= 28 && ((p >> 5) & 63) >= 56 && (p & 31) >= 28)
                    count++;
            }
        }
        return count;
    }

    // The picture shown for the first manoeuvre of the panel.
    CPicture* ShownManoeuvre()
    {
        for (const char16_t* name : {u"direction_1", u"direction_2_0", u"direction_3_0"})
        {
            if (dialog->GetPicture(name).IsVisible())
                return &dialog->GetPicture(name);
        }
        return nullptr;
    }

    // The shot's regions: the arrow's picture and the distance label hold ink.
    void CheckShotRegions(const char* name)
    {
        SCOPED_TRACE(name);
        CPicture* arrow = ShownManoeuvre();
        ASSERT_NE(arrow, nullptr);
        EXPECT_GT(InkIn(*arrow), 60);
        EXPECT_GT(InkIn(dialog->GetLabel(u"distance")), 20);
        EXPECT_GT(InkIn(dialog->GetLabel(u"arrivalDist")), 20);
    }

    std::unique_ptr<GuidanceDrive> drive;
};

TEST_F(NavGuidanceDrive, PanelsShowWhatTheControllerPublishes)
{
    navcon::CNavController& controller = drive->Controller();
    Published published;
    StreetFeed feed;
    feed.dialog = dialog.get();
    feed.state = &controller.GetRoutingState();
    std::vector<CConnectionPtr> connections;
    auto keep = [&](CConnection* c) { connections.emplace_back(c); };
    // As the application connects them.
    keep(CSignal::Connect(controller.DestinationInfo, MakeDelegate(dialog.get(), &CNavDialog::UpdateArrivalPanel)));
    keep(CSignal::Connect(controller.ManoeuvreInfo, MakeDelegate(dialog.get(), &CNavDialog::UpdateManeuverPanel)));
    keep(CSignal::Connect(controller.PositionMatched, MakeDelegate(&feed, &StreetFeed::OnMatched)));
    keep(CSignal::Connect(controller.DestinationInfo, MakeDelegate(&published, &Published::OnDestination)));
    keep(CSignal::Connect(controller.ManoeuvreInfo, MakeDelegate(&published, &Published::OnManoeuvres)));
    dialog->AttachNavController(&controller);

    // From the south-west of the district to the north-east, about 1.5 km
    // with turns.
    KitMaps& maps = SceneKitMaps();
    const CGeoPoint start = NearestLinkStart(drive->Roads(), maps.berlin, 52.4290, 13.5140);
    const CGeoPoint destination = NearestLinkStart(drive->Roads(), maps.berlin, 52.4375, 13.5290);
    ASSERT_TRUE(drive->PlanRoute(start, destination));
    const RoutePath path = drive->CurrentPath();
    ASSERT_GT(path.Length(), 800.0);
    ASSERT_FALSE(path.Turns().empty());

    // The route's bounds and polyline hold every point of the route.
    const i32* box = dialog->GetRouteBounds();
    std::vector<navcon::LegPolyline> legs;
    controller.GetRoutingState().GetLegPolylines(legs);
    size_t points = 0;
    for (const navcon::LegPolyline& leg : legs)
    {
        for (const CGeoPoint& p : leg.points)
        {
            EXPECT_LE(p.lat, box[0]);
            EXPECT_GE(p.lon, box[1]);
            EXPECT_GE(p.lat, box[2]);
            EXPECT_LE(p.lon, box[3]);
            points++;
        }
    }
    ASSERT_EQ(dialog->GetRoutePolyline().size(), points);
    // In driving order: the polyline starts at the route's start.
    EXPECT_EQ(dialog->GetRoutePolyline().front(), GeoPointToVector12(legs.front().points.back()));
    // Each frame hands it to the generator.
    g_frameState.active = true;
    SetMapRenderRequested(true);
    dialog->OnIdle();
    std::vector<CVector3> handed = dialog->GetRoutePolyline();
    handed.erase(std::unique(handed.begin(), handed.end()), handed.end());
    EXPECT_EQ(dialog->GetMapView().GetGenerator().GetRoutePolyline(), handed);

    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();
    auto box_text = [&](i32 role) { return renderer.FindInfoBox(dialog->GetInfoBoxId(role))->text; };
    const double firstTurn = path.Turns().front();
    bool startShot = false;
    bool turnShot = false;
    bool arrivalShot = false;
    u32 checkedEpochs = 0;
    u32 lastLink = 0;
    std::vector<navcon::ManoeuvreEntry> lastList;
    double lastDistance = -1;
    for (const TrackPoint& p : MakeTrack(path, TrackOptions{}))
    {
        drive->DriveEpoch(NmeaEpoch(p, kDriveUtc + static_cast<long long>(p.seconds)), 1000);
        if (published.manoeuvreUpdates == 0 || published.destinations == 0 || feed.links == 0)
            continue;
        SCOPED_TRACE(testing::Message() << p.along << " m along");
        checkedEpochs++;

        // The manoeuvre panel: the published distance by the table, the
        // published manoeuvres' pictures in their places.
        const auto [number, unit] = DistanceText(published.manoeuvreDistance);
        EXPECT_EQ(Text(dialog->GetLabel(u"distance").GetText()), number);
        EXPECT_EQ(Text(dialog->GetLabel(u"distUnits").GetText()), unit);
        std::vector<CStr> names;
        for (const navcon::ManoeuvreEntry& e : published.manoeuvres)
        {
            const CStr name = CNavDialog::GetManeuverIconName(e.type, e.data, e.index);
            if (name != u"." && names.size() < 3)
                names.push_back(name);
        }
        const char16_t* lastPlace[] = {nullptr, u"direction_1", u"direction_2_1", u"direction_3_2"};
        if (!names.empty())
        {
            EXPECT_EQ(SlotImage(dialog->GetPicture(lastPlace[names.size()]), u"contents"), names.back());
        }
        EXPECT_EQ(dialog->GetPicture(u"direction_1").IsVisible(), names.size() == 1);
        // Between manoeuvres the distance only shrinks (a little noise aside).
        const double distance = published.manoeuvreDistance.ToDouble();
        if (published.manoeuvres == lastList && lastDistance >= 0)
        {
            EXPECT_LE(distance, lastDistance + 25);
        }
        lastList = published.manoeuvres;
        lastDistance = distance;

        // The arrival panel: the published remaining distance and time.
        // Past the destination the controller publishes a negative distance;
        // the panel shows 0.
        const double remaining = std::max(published.destinationDistance.ToDouble(), 0.0);
        const CStr arrival = dialog->GetLabel(u"arrivalDist").GetText();
        if (remaining < 1000 && (published.destinationDistance.raw >> 32) < 1000)
        {
            char metres[32];
            std::snprintf(metres, sizeof metres, "%0.0lfm", remaining);
            EXPECT_EQ(Text(arrival), metres);
        }
        else
            EXPECT_NEAR(std::stod(Text(arrival)), remaining / 1000, 0.051);
        const i64 seconds = std::max<i64>(published.destinationTime.raw >> 32, 0);
        char estimated[32];
        std::snprintf(estimated, sizeof estimated, "%d:%02d", static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60));
        EXPECT_EQ(Text(dialog->GetLabel(u"estTime").GetText()), estimated);

        // The street line: the matched link's name, the routing state's next
        // street; the sign the link's own limit.
        CStr first;
        CStr second;
        SplitMapLabel(feed.name, first, second);
        EXPECT_EQ(box_text(CNavDialog::kBoxSecondStreet), second);
        if (feed.linkId != lastLink && first.IsEmpty())
        {
            const StreetLineTexts line = ComposeStreetLine(first, feed.next, true, true, true);
            EXPECT_EQ(box_text(CNavDialog::kBoxThirdStreet), line.next);
        }
        lastLink = feed.linkId;
        if ((feed.code & 0x7FFF) < 256)
        {
            EXPECT_EQ(renderer.m_speedLimit, feed.code & 0x7FFF);
        }
        dialog->UpdateSpeedLimitSign(static_cast<float>(p.speed));

        if (!startShot)
        {
            startShot = true;
            ASSERT_TRUE(Shot("nav_guidance_start.png", feed.position));
            CheckShotRegions("start");
        }
        else if (!turnShot && p.along > firstTurn - 150 && p.along < firstTurn - 20)
        {
            turnShot = true;
            ASSERT_TRUE(Shot("nav_guidance_turn.png", feed.position));
            CheckShotRegions("turn");
        }
        else if (!arrivalShot && remaining < 250 && remaining > 30)
        {
            arrivalShot = true;
            ASSERT_TRUE(Shot("nav_guidance_arrival.png", feed.position));
            CheckShotRegions("arrival");
        }
    }
    EXPECT_GT(checkedEpochs, 60u);
    EXPECT_TRUE(startShot && turnShot && arrivalShot);

    // A cleared route leaves no box behind.
    controller.GetRoutingState().ClearRoute();
    ComputeRouteBounds();
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(dialog->GetRouteBounds()[i], 0x7fffffff) << i;
    EXPECT_TRUE(dialog->GetRoutePolyline().empty());
    for (CConnectionPtr& c : connections)
        c.Disconnect();
}

// A route planned on the kit's map with the search's progress connected to
// the progress box: the box at its last value.
TEST_F(NavGuidanceDrive, RoutingProgressFollowsThePlan)
{
    // The progress comes on the routing thread; the application's wait for
    // the route hands each value to the screen on the main thread.
    struct Progress : public CTrackable
    {
        void OnProgress(i32 permille)
        {
            std::lock_guard<std::mutex> lock(mutex);
            values.push_back(permille);
        }
        std::mutex mutex;
        std::vector<i32> values;
    } progress;
    navcon::CNavController& controller = drive->Controller();
    CConnectionPtr connection(
        CSignal::Connect(controller.SearchProgress, MakeDelegate(&progress, &Progress::OnProgress)));
    dialog->AttachNavController(&controller);
    dialog->BeginRoutingProgress();
    KitMaps& maps = SceneKitMaps();
    const CGeoPoint start = NearestLinkStart(drive->Roads(), maps.berlin, 52.4290, 13.5140);
    const CGeoPoint destination = NearestLinkStart(drive->Roads(), maps.berlin, 52.4375, 13.5290);
    ASSERT_TRUE(drive->PlanRoute(start, destination));
    connection.Disconnect();
    std::vector<i32> values;
    {
        std::lock_guard<std::mutex> lock(progress.mutex);
        values = progress.values;
    }
    // The search reports every 500 ms of a leg's update, which a plan of
    // this size on the drive's clock does not reach; the wait reports the
    // end of the search itself.
    values.push_back(1000);
    // The wait polls more slowly than the box's half-second throttle.
    for (i32 value : values)
    {
        drive->Run(600);
        dialog->ShowRoutingProgress(value);
    }
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();
    const InfoBox* box = renderer.FindInfoBox(dialog->GetInfoBoxId(CNavDialog::kBoxProgress));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->shown);
    EXPECT_GT(dialog->GetProgressDrawCount(), 0);
    EXPECT_EQ(box->text, FormatProgressText(std::clamp(values.back(), 0, 1000)));
    ASSERT_TRUE(Shot("nav_routing_progress.png", start.ToVector()));
    dialog->EndRoutingProgress(false);
    EXPECT_FALSE(box->shown);
}
// The whole route of a route planned on the kit's Berlin district: both
// corners of its box show at the first zoom of the 2000 m steps that shows
// them; once the route is cleared the command does nothing.
TEST_F(NavGuidanceDrive, WholeRouteShowsBothCornersAtTheFirstZoomThatDoes)
{
    navcon::CNavController& controller = drive->Controller();
    dialog->AttachNavController(&controller);
    KitMaps& maps = SceneKitMaps();
    const CGeoPoint start = NearestLinkStart(drive->Roads(), maps.berlin, 52.4290, 13.5140);
    const CGeoPoint destination = NearestLinkStart(drive->Roads(), maps.berlin, 52.4375, 13.5290);
    ASSERT_TRUE(drive->PlanRoute(start, destination));
    Frame();
    m_frame.m_executed.clear();
    dialog->ViewWholeRoute();
    EXPECT_FALSE(dialog->IsFollowing());
    const std::vector<std::string> commands = {"CheckLayer", "ExecuteChanges", "CloseMenu"};
    EXPECT_EQ(m_frame.m_executed, commands);

    const i32* box = dialog->GetRouteBounds();
    const CGeoPoint a(box[0], box[1]);
    const CGeoPoint b(box[2], box[3]);
    CViewCamera& camera = dialog->GetMapView().GetCamera();
    auto bothVisible = [&] {
        return camera.IsPointVisible(GeoPointToVector12(a)) && camera.IsPointVisible(GeoPointToVector12(b));
    };
    EXPECT_TRUE(bothVisible());
    const double first = GeoDistance(a, b).ToDouble() / 2.0 * std::tan(M_PI / 3.0) * 1.5;
    const double zoom = static_cast<double>(g_navZoomPos.Get()) / 4294967296.0;
    const double steps = std::round((zoom - first) / 2000.0);
    EXPECT_NEAR(zoom, first + steps * 2000.0, 0.01);
    if (steps > 0)
    {
        // One step less hides a corner.
        dialog->SetZoomPos(g_navZoomPos.Get() - (i64{2000} << 32));
        dialog->GetMapView().UpdateCamera(false);
        EXPECT_FALSE(bothVisible());
        dialog->SetZoomPos(static_cast<i64>(zoom * 4294967296.0));
        dialog->GetMapView().UpdateCamera(false);
    }
    ASSERT_TRUE(Shot("nav_whole_route.png"));

    // No route: nothing moves, nothing runs.
    controller.GetRoutingState().ClearRoute();
    ComputeRouteBounds();
    const CVector3 centre = dialog->GetMapView().GetCenter();
    m_frame.m_executed.clear();
    dialog->ViewWholeRoute();
    EXPECT_TRUE(m_frame.m_executed.empty());
    EXPECT_EQ(dialog->GetMapView().GetCenter(), centre);
}

// The itinerary of the controller's route: a row per item with its picture
// and translated name, "=> " and the street of the next item's link (the
// last row its own), the distances from the second row on; a row touched
// posts its place. Without a controller or a route the list is empty.
TEST_F(NavGuidanceDrive, ItineraryRowsShowTheRouteAndPostTheirPlace)
{
    CItineraryDialog itinerary;
    itinerary.SetRoadNetwork(&drive->Roads());
    itinerary.SetSkinName(u"itinerary");
    ASSERT_TRUE(ShowDialog(&itinerary));
    EXPECT_EQ(itinerary.m_list.GetCount(), 0);
    CloseTopDialog();

    navcon::CNavController& controller = drive->Controller();
    itinerary.AttachNavController(&controller);
    dialog->AttachNavController(&controller);
    ASSERT_TRUE(ShowDialog(&itinerary));
    EXPECT_EQ(itinerary.m_list.GetCount(), 0);

    KitMaps& maps = SceneKitMaps();
    const CGeoPoint start = NearestLinkStart(drive->Roads(), maps.berlin, 52.4290, 13.5140);
    const CGeoPoint destination = NearestLinkStart(drive->Roads(), maps.berlin, 52.4375, 13.5290);
    ASSERT_TRUE(drive->PlanRoute(start, destination));
    navcon::CRoutingState& state = controller.GetRoutingState();
    const i32 count = state.GetItineraryItemCount();
    ASSERT_GT(count, 2);
    // The route signal refreshed the list.
    EXPECT_EQ(itinerary.m_list.GetCount(), count);

    for (i32 n = 0; n < count; n++)
    {
        SCOPED_TRACE(n);
        navcon::ItineraryPart item;
        ASSERT_EQ(state.GetItineraryItem(n, item), 1);
        navcon::ItineraryPart next;
        const u32 linkId = state.GetItineraryItem(n + 1, next) ? next.linkId : item.linkId;
        CItineraryRow row;
        itinerary.FillRow(n, row);
        CStr base;
        const CStr icon = CItineraryDialog::GetItineraryIconName(item.kind, item.value, item.exitNumber, &base);
        EXPECT_EQ(SlotImage(row.m_arrow, u"contents"), icon);
        CStr name = base;
        TranslateText(name);
        EXPECT_EQ(row.m_maneuver.GetText(), name);
        EXPECT_NE(row.m_maneuver.GetText(), base) << "translated";
        CLinkInfo link;
        ASSERT_EQ(drive->Roads().GetLinkInfo(linkId, link), 1);
        CStr first;
        CStr second;
        SplitMapLabel(link.name, first, second);
        if (link.name.IsNotEmpty())
        {
            EXPECT_EQ(row.m_location.GetText(),
                      CStr(u"=> ") + (first.IsNotEmpty() ? first + u", " + second : second));
        }
        ASSERT_FALSE(link.polyline.empty());
        EXPECT_EQ(row.m_position, CGeoPoint(link.polyline.front().y, link.polyline.front().x));
        if (n == 0)
        {
            EXPECT_TRUE(row.m_desc.GetText().IsEmpty());
        }
        else
        {
            EXPECT_EQ(row.m_desc.GetText(), CStr(u"In ") + CItineraryDialog::FormatDistance(item.firstDistance.ToDouble())
                                                 + u", to the destination "
                                                 + CItineraryDialog::FormatDistance(item.secondDistance.ToDouble()));
        }
    }

    // A row of the list touched: its place, then the three commands.
    Paint();
    const std::vector<CItemRow*>& rows = itinerary.m_list.GetItemModel().Rows();
    ASSERT_FALSE(rows.empty());
    auto* touched = static_cast<CItineraryRow*>(rows.front()->GetControl());
    m_frame.m_posted.clear();
    const CPoint at = touched->GetScreenPos();
    m_desktop.OnMouseDown(CPoint{at.x + 300, at.y + 10});
    m_desktop.OnMouseUp(CPoint{at.x + 300, at.y + 10});
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"SetItineraryPos", "CloseDialog", "CloseMenu"}));
    EXPECT_EQ(itinerary.m_selectedPosition, touched->m_position);
    EXPECT_NE(itinerary.m_selectedPosition.lat, 0x7fffffff);
    {
        const std::filesystem::path folder = std::filesystem::path(VQ_BINARY_DIR) / "shots";
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(plat::WriteRgb565Png((folder / "nav_itinerary.png").string(), m_graphics->GetBackBuffer(), 800,
                                         480, m_graphics->GetStridePixels()));
    }

    // A row whose link cannot be read posts the unset place.
    itinerary.SetRoadNetwork(nullptr);
    CItineraryRow unread;
    itinerary.FillRow(1, unread);
    unread.OnClick();
    EXPECT_EQ(itinerary.m_selectedPosition, CGeoPoint(0x7fffffff, 0x7fffffff));
    EXPECT_TRUE(unread.m_location.GetText().IsEmpty());
    itinerary.SetRoadNetwork(&drive->Roads());

    // The route cleared: the next refresh leaves the list empty.
    state.ClearRoute();
    itinerary.OnShow();
    EXPECT_EQ(itinerary.m_list.GetCount(), 0);
    CloseTopDialog();
    itinerary.AttachNavController(nullptr);
}
} // namespace
