// The sample drive: the longest of the routes the planner finds from a link
// a fifth into the region's links to 200 of its other links (at least
// minRouteMetres), walked at a steady speed with a point every spacingSeconds
// and a stop half way, which starts the second segment.
#include "tools/samples/track_sample.h"

#include "core/calendar.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/map_data_settings.h"
#include "mapdata/network_db.h"
#include "mapdata/network_db_set.h"
#include "mapdata/road_network_service.h"
#include "mapdata/shape_service.h"
#include "routing/route_planner.h"
#include "routing/route_search_params.h"
#include "tracks/track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

// The links (not elements) of one region, in id order.
std::vector<u32> RegionLinks(const CCountryList& countries, CNetworkDbSet& set, const std::string& region)
{
    std::vector<u32> links;
    std::vector<CStr> codes;
    countries.GetCountryCodes(codes);
    for (const CStr& code : codes)
    {
        const CountryEntry* country = countries.FindCountry(code);
        for (const CountryRegion& r : country->regions)
        {
            if (WideToUtf8String(r.stem) != region)
                continue;
            // A region without a database contributes nothing, and the callers see a short or
            // empty list.
            CNetworkDb* db = set.FindDb(r.firstId);
            if (!db)
                continue;
            for (const NetworkRange& range : db->GetRanges())
            {
                for (u32 c = 0; c < range.cellCount; c++)
                {
                    // Cell ids are the region's first id plus the offset within it: first id 1000,
                    // firstCell 20 and c 3 give 1023.
                    const u32 cellId = r.firstId + range.firstCell + c;
                    const std::unique_ptr<CNetworkCell> cell = set.LoadBaseCell(cellId);
                    // The cell is tested in the loop condition, so one that does not load is
                    // simply skipped.
                    for (u32 k = 0; cell && k < cell->GetLinkCount(); k++)
                    {
                        u32 id = 0;
                        // Zero means success here; a link without a global id is left out.
                        if (set.GetGlobalNodeId(cellId, static_cast<u16>(k), id) == 0)
                            links.push_back(id);
                    }
                }
            }
        }
    }
    return links;
}

namespace
{
CGeoPoint GeoOf(const MapPoint& p)
{
    return CGeoPoint(p.y, p.x);
}

// Degrees clockwise from north from a to b (short distances).
double Bearing(const MapPoint& a, const MapPoint& b)
{
    // The mean latitude in radians. A unit of longitude covers less ground than one of latitude:
    // at 52.5 degrees, 100 units east count as about 61.
    const double lat = (a.y + b.y) * 0.5 / CGeoPoint::kUnitsPerDegree * std::numbers::pi / 180.0;
    const double east = static_cast<double>(b.x - a.x) * std::cos(lat);
    const double north = static_cast<double>(b.y - a.y);
    double degrees = std::atan2(east, north) * 180.0 / std::numbers::pi;
    // atan2 gives negative angles for westerly directions; due west comes as -90 and becomes 270.
    return degrees < 0 ? degrees + 360.0 : degrees;
}

// Splits a running count of seconds into the track's byte fields. The year is kept as years since
// 2000, so 2010 is stored as 10. The offset is only stored; it does not shift the time.
TrackTime TimeAt(int64_t seconds, i8 offset)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    SecondsToDate(seconds, year, month, day, hour, minute, second);
    TrackTime t;
    t.year = static_cast<u8>(year - 2000);
    t.month = static_cast<u8>(month);
    t.day = static_cast<u8>(day);
    t.hour = static_cast<u8>(hour);
    t.minute = static_cast<u8>(minute);
    t.second = static_cast<u8>(second);
    t.offset = offset;
    return t;
}
} // namespace

// Members are initialised in the order of their declaration, so the data version is already
// switched when the country list, databases and services are constructed. The exchange returns the
// previous version for the destructor to restore.
SampleMaps::SampleMaps(const std::string& mapFolder)
    : folder(mapFolder), savedVersion(MapDataVersion.exchange(2064))
{
    countries.AddKnownCountries();
    countries.AddDataPath(Utf8ToWide(CStrA(mapFolder.c_str())));
}

// The version is shared by the whole program, so objects whose lifetimes overlap must end in the
// reverse order of their creation.
SampleMaps::~SampleMaps()
{
    MapDataVersion.store(savedVersion);
}

bool SampleMaps::Load(std::string& error)
{
    if (roads.LoadDatabases() == 0)
        return true;
    error = "the maps in " + folder + " do not load";
    return false;
}

bool WriteTrackSample(const TrackSampleOptions& options, TrackSampleReport& report, std::string& error)
{
    SampleMaps maps(options.mapFolder);
    if (!maps.Load(error))
        return false;
    CCountryList& countries = maps.countries;
    CNetworkDbSet& networks = maps.networks;
    CRoadNetworkService& roads = maps.roads;
    const std::vector<u32> links = RegionLinks(countries, networks, options.region);
    // Besides refusing a nearly empty region, this keeps the indexing and the modulo below away
    // from an empty list.
    if (links.size() < 10)
    {
        error = "region " + options.region + " has no roads in " + options.mapFolder;
        return false;
    }

    // The route as one polyline in map units, start to end.
    RoutingContext context;
    context.parameterFile = u"/nonexistent/hl.cfg"; // the planner's own defaults
    RoutePlanner planner(context, &networks, 0);
    const u32 start = links[links.size() / 5];
    std::vector<MapPoint> line;
    report.routeMetres = 0;
    for (size_t k = 0; k < 200; k++)
    {
        // Starts four fifths into the list and hops by 7919 with wrap-around: for 1000 links the
        // indices run 800, 719, 638 and so on. The choice is fixed, so the same maps give the same
        // candidates.
        const u32 destination = links[(links.size() * 4 / 5 + k * 7919) % links.size()];
        if (destination == start)
            continue;
        // A destination that cannot be reached is no error; the next one is tried.
        if (planner.Rebuild(start, 0, destination, 0, 0, 0) != kRebuildDone)
            continue;
        std::vector<MapPoint> candidate;
        for (const PlannerRouteLink& entry : planner.GetResultRoute().links)
        {
            CLinkInfo info;
            if (!roads.GetLinkInfo(entry.linkId, info) || info.polyline.empty())
            {
                // A route with a missing link would jump across the gap, so the whole candidate is
                // dropped; left empty, it fails the length test below.
                candidate.clear();
                break;
            }
            // Links driven against their stored direction are turned round, so that the points run
            // from start to end.
            if (entry.direction)
                std::reverse(info.polyline.begin(), info.polyline.end());
            // Consecutive links share their junction point; it is kept once, which avoids pieces
            // of zero length.
            for (const MapPoint& p : info.polyline)
                if (candidate.empty() || !(candidate.back() == p))
                    candidate.push_back(p);
        }
        double metres = 0;
        for (size_t i = 1; i < candidate.size(); i++)
            metres += VectorDistance(GeoOf(candidate[i - 1]).ToVector(), GeoOf(candidate[i]).ToVector());
        // Only a strictly longer route replaces the best so far. At least two points are required
        // because the walk below needs a first piece.
        if (candidate.size() >= 2 && metres > report.routeMetres)
        {
            line = std::move(candidate);
            report.routeMetres = metres;
        }
    }
    if (line.empty() || report.routeMetres < options.minRouteMetres)
    {
        error = "no route of " + std::to_string(static_cast<int>(options.minRouteMetres)) + " m in region " +
                options.region;
        return false;
    }
    // route[i] is the vector of line[i]; the walk below uses the same index for both, one for
    // distances and the other for positions.
    report.route.clear();
    for (const MapPoint& p : line)
        report.route.push_back(GeoOf(p).ToVector());

    CTrack track;
    track.SetFolder(Utf8ToWide(CStrA(options.trackFolder.c_str())));
    const CStr name = Utf8ToWide(CStrA(options.name.c_str()));
    if (track.OpenForAppend(name, 0) != 0)
    {
        error = "cannot write " + track.TrackPath(name);
        return false;
    }
    int64_t clock = 0;
    DateToSeconds(clock, 2010, 3, 5, 9, 30, 0); // a fixed date: the file is the same on every kit build
    // Metres between two points: 13.9 m/s for 5 s is 69.5 m. A route of 1000 m then gets 14 whole
    // steps plus the start, 15 points, the last one at 973 m.
    const double step = options.speed * options.spacingSeconds;
    const size_t count = static_cast<size_t>(report.routeMetres / step) + 1;
    size_t piece = 1;
    double pieceStart = 0; // metres along the route to line[piece - 1]
    double pieceLength = VectorDistance(report.route[0], report.route[1]);
    for (size_t n = 0; n < count; n++)
    {
        const double along = static_cast<double>(n) * step;
        // The distance along the route only grows, so piece never moves back, and one step may
        // pass several short pieces. The size test keeps line[piece] valid at the end of the
        // route.
        while (piece + 1 < line.size() && along > pieceStart + pieceLength)
        {
            pieceStart += pieceLength;
            piece++;
            pieceLength = VectorDistance(report.route[piece - 1], report.route[piece]);
        }
        const MapPoint& a = line[piece - 1];
        const MapPoint& b = line[piece];
        // The share of the current piece already covered: 120 m along, on a piece of 50 m that
        // starts at 100 m, gives 0.4. It is held to 1 against rounding at the route's end, and a
        // piece without length counts as 0.
        const double t = pieceLength > 0 ? std::min(1.0, (along - pieceStart) / pieceLength) : 0.0;
        const CGeoPoint at(static_cast<i32>(std::lround(a.y + (b.y - a.y) * t)),
                           static_cast<i32>(std::lround(a.x + (b.x - a.x) * t)));
        // Comes before the point is added, so the point at count / 2 opens the second segment: of
        // 15 points, 7 lie before the stop and 8 after it.
        if (n == count / 2)
        {
            // The stop: the recorder pauses, and goes on in a new segment.
            track.SyncWriter();
            track.NextSegment();
            // The pause adds to the normal spacing, so with the defaults 125 seconds separate the
            // points on either side of the stop.
            clock += options.pauseSeconds;
        }
        const CVector3 v = GeoPointToVector(at);
        TrackPoint point;
        point.x = v.x.raw;
        point.y = v.y.raw;
        point.z = v.z.raw;
        // The direction of the whole polyline piece, cut to full degrees, so it changes only where
        // the walk enters another piece.
        point.course = static_cast<i16>(Bearing(a, b));
        point.altitude = 35;
        point.speed = static_cast<i16>(options.speed);
        point.time = TimeAt(clock, 1);
        track.AddPoint(point);
        // The clock advances in whole seconds, so spacingSeconds has to be a whole number for
        // times and distances to agree.
        clock += static_cast<int64_t>(options.spacingSeconds);
    }
    track.CloseWriter();
    // Each pass of the loop adds exactly one point, so count is also the number recorded.
    report.points = count;
    return true;
}
