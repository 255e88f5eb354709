// The speed limit the street line finds for the link the vehicle is on: the
// links' own limits on the kit's Berlin district, and the conditional and
// directional limits of a grid town compiled with its speed restrictions,
// looked up through the address database at a local time.
#include "tests/navscreen/nav_test_env.h"

#include "addressdb/geocoder.h"
#include "addressdb/speed_restriction_format.h"
#include "mapdata/road_network_service.h"
#include "render/map_renderer.h"
#include "tests/scene/kit_maps.h"
#include "tests/support/map_services.h"
#include "tests/support/temp_dir.h"
#include "tools/gridtown/grid_town.h"
#include "tools/mapc/map_compiler.h"
#include "tools/mapc/speed_build.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

namespace
{
using NavSpeedLimit = NavScreenTest;

// Local time is UTC in these tests.
class UtcZone
{
public:
    // Remembers the caller's TZ before replacing it. m_had tells an unset variable from one set to
    // an empty string, so the destructor can bring back either state.
    UtcZone()
    {
        if (const char* old = std::getenv("TZ"))
        {
            m_had = true;
            m_old = old;
        }
        setenv("TZ", "UTC", 1);
        // Makes the C library read TZ again; a changed environment variable alone need not reach
        // later local time conversions.
        tzset();
    }
    ~UtcZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// Builds a UTC time stamp at a full hour. tm counts years from 1900 and months from 0, so
// Utc(2010, 4, 14, 10) fills in 110 and 3. timegm reads the fields as UTC whatever TZ says.
int64_t Utc(int year, int month, int day, int hour)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    return static_cast<int64_t>(timegm(&t));
}

TEST_F(NavSpeedLimit, BerlinLinksShowTheirOwnLimits)
{
    KitMaps& kit = SceneKitMaps();
    if (kit.folder.empty())
        GTEST_SKIP() << "the kit's map sources are not installed";
    Utf8MapData utf8;
    MapServices s({kit.folder});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    CGeocoder geocoder(&s.countries, &s.service);
    dialog->SetGeocoder(&geocoder);
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();

    std::map<i32, u32> byLimit;
    u32 links = 0;
    for (const auto& [way, ids] : kit.berlin.wayLinks)
    {
        for (u32 id : ids)
        {
            CLinkInfo info;
            // Links that do not read, or whose names are longer than 256 characters, are left out
            // of the counts too.
            if (s.service.GetLinkInfo(id, info) != 1 || info.name.GetLength() > 256)
                continue;
            dialog->UpdateStreetNameText(&info);
            // The low 15 bits hold the speed code. A code below 256 is the limit itself, so 50
            // must show as 50; for larger codes the test just demands that dialog and renderer
            // agree.
            const u32 code = info.shapeValue & 0x7FFFu;
            if (code < 256)
            {
                EXPECT_EQ(dialog->GetCurrentSpeedLimit(), static_cast<i32>(code)) << id;
            }
            EXPECT_EQ(renderer.m_speedLimit, dialog->GetCurrentSpeedLimit()) << id;
            byLimit[dialog->GetCurrentSpeedLimit()]++;
            links++;
        }
    }
    // Keeps the test from passing on a handful of links, or none.
    ASSERT_GT(links, 500u);
    // 50 km/h is the district's commonest limit.
    for (const auto& [limit, count] : byLimit)
    {
        if (limit != 50)
        {
            // If no link had 50, operator[] adds a zero entry here and the comparison fails.
            // Inserting into a std::map leaves the running iteration valid.
            EXPECT_GT(byLimit[50], count) << limit;
        }
    }
    // The geocoder is a local, while the dialog lives on until TearDown, so the pointer must go
    // first.
    dialog->SetGeocoder(nullptr);
}

// The grid town of tests/tools/speed_build_test.cpp: every fourth street
// (index % 4 == 1) is 30 on working days 07:00-17:00, streets with a
// backward limit are 40 against their direction.
TEST_F(NavSpeedLimit, GridTownLimitsByTimeAndDirection)
{
    UtcZone zone;
    Utf8MapData names;
    TempDir dir;
    GridTownSpec spec;
    spec.columns = 9;
    spec.rows = 8;
    spec.river = false;
    spec.parks = false;
    spec.speedLimits = true;
    GridTown town;
    std::string error;
    // Fills town with the streets as written; together with report.wayLinks, which the compiler
    // fills by way id, each street leads to its compiled links.
    ASSERT_TRUE(WriteGridTown(spec, dir.Path("town.osm"), town, error)) << error;
    MapCompileOptions options;
    options.country = u"deu";
    options.regions = {u"d52"};
    MapCompileReport report;
    ASSERT_TRUE(CompileMap(dir.Path("town.osm"), dir.Path("maps"), options, report, error)) << error;
    ASSERT_TRUE(std::filesystem::exists(dir.Path("maps/deu.sr")));

    u32 conditional = 0;
    u32 directional = 0;
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();
    {
        // These services and the fake clock end with the block, before the speed file is removed
        // and the maps are loaded a second time.
        MapServices s({dir.Path("maps")});
        ASSERT_EQ(s.service.LoadDatabases(), 0);
        CGeocoder geocoder(&s.countries, &s.service);
        dialog->SetGeocoder(&geocoder);
        // Wednesday 14 April 2010.
        plat::ScopedFakeClock clock(1000, Utc(2010, 4, 14, 10));
        for (const GridStreet& street : town.streets)
        {
            SCOPED_TRACE(street.name);
            for (u32 link : report.wayLinks[street.wayId])
            {
                CLinkInfo info;
                ASSERT_EQ(s.service.GetLinkInfo(link, info), 1);
                // Codes below kSpeedChainBase are passed over: the test is about links whose limit
                // depends on time or direction.
                if ((info.shapeValue & kSpeedLimitMask) < kSpeedChainBase)
                    continue;
                // The order of the branches matters: a street with index % 4 == 1 is tested by
                // time, even if it has a backward limit as well.
                if (street.index % 4 == 1)
                {
                    // 10:00 lies within 07:00-17:00 and gives 30; at 18:00 the same link falls
                    // back to the street's ordinary limit.
                    clock.SetUtc(Utc(2010, 4, 14, 10));
                    dialog->UpdateStreetNameText(&info);
                    EXPECT_EQ(dialog->GetCurrentSpeedLimit(), 30);
                    EXPECT_EQ(renderer.m_speedLimit, 30);
                    clock.SetUtc(Utc(2010, 4, 14, 18));
                    dialog->UpdateStreetNameText(&info);
                    EXPECT_EQ(dialog->GetCurrentSpeedLimit(), static_cast<i32>(street.maxspeed));
                    conditional++;
                }
                else if (street.index % 8 == 7)
                {
                    continue; // a night limit
                }
                else if (street.maxspeedBackward)
                {
                    // The link's direction code decides which limit applies.
                    clock.SetUtc(Utc(2010, 4, 14, 10));
                    // Changes the local copy of the record, so one link can be tried in both
                    // directions.
                    info.direction = CLinkInfo::kStartToEnd;
                    dialog->UpdateStreetNameText(&info);
                    EXPECT_EQ(dialog->GetCurrentSpeedLimit(), static_cast<i32>(street.maxspeed));
                    info.direction = CLinkInfo::kEndToStart;
                    dialog->UpdateStreetNameText(&info);
                    EXPECT_EQ(dialog->GetCurrentSpeedLimit(), 40);
                    directional++;
                }
            }
        }
        dialog->SetGeocoder(nullptr);
    }
    // Both branches must have run on several links, or the checks above would prove nothing.
    EXPECT_GT(conditional, 5u);
    EXPECT_GT(directional, 5u);

    // Without the speed file a chained code has no limit: the sign shows
    // nothing.
    std::filesystem::remove(dir.Path("maps/deu.sr"));
    // A fresh set of services loads the folder as it is now, without the speed file.
    MapServices s({dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    CGeocoder geocoder(&s.countries, &s.service);
    dialog->SetGeocoder(&geocoder);
    u32 checked = 0;
    for (const GridStreet& street : town.streets)
    {
        for (u32 link : report.wayLinks[street.wayId])
        {
            CLinkInfo info;
            ASSERT_EQ(s.service.GetLinkInfo(link, info), 1);
            if ((info.shapeValue & kSpeedLimitMask) < kSpeedChainBase)
                continue;
            // No fake clock is set here: 0 is expected at whatever hour the test runs.
            dialog->UpdateStreetNameText(&info);
            EXPECT_EQ(dialog->GetCurrentSpeedLimit(), 0);
            EXPECT_EQ(renderer.m_speedLimit, 0);
            checked++;
        }
    }
    EXPECT_GT(checked, 10u);
    dialog->SetGeocoder(nullptr);
}
} // namespace
