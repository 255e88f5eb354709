// The map compiler's speed restrictions: OpenStreetMap conditions turned into
// the table's time-domain texts, the chains of a road, and a compiled grid
// town whose links show the conditional limit in its window and the plain
// one outside it.
#include "addressdb/geocoder.h"
#include "addressdb/time_domain.h"
#include "tests/support/map_services.h"
#include "tests/support/temp_dir.h"
#include "tools/gridtown/grid_town.h"
#include "tools/mapc/link_attributes.h"
#include "tools/mapc/map_compiler.h"
#include "tools/mapc/speed_build.h"

#include <gtest/gtest.h>

#include <filesystem>

// A text that is not empty must also be found by FindTimeDomain, which ties the compiler's output
// to the entries the reading side knows. Adding a case here therefore needs a matching entry in
// that table.
TEST(SpeedBuild, ConditionsBecomeTableTexts)
{
    struct Case
    {
        const char* condition;
        const char* text; // "" when dropped
    };
    // A text holds a start and a duration, not an end: "22:00-06:00" becomes h22m0 for h8m0,
    // running over midnight, and "6:30-18:00" becomes h6m30 for h11m30. Days work the same way
    // with Sunday as t1, so Mo-Fr is t2 for d5 and Tu-Th is t3 for d3. Su and Sa do not join
    // across the week's end and become a sum of two domains, in the same order whichever way they
    // are written. Well-formed conditions such as "Mo-Fr 07:15-16:00" can be dropped too.
    const Case cases[] = {
        {"Mo-Fr 07:00-17:00", "[[(h7m0){h10m0}]*[(t2){d5}]]"},
        {" (Mo-Fr 07:00-17:00) ", "[[(h7m0){h10m0}]*[(t2){d5}]]"},
        {"22:00-06:00", "[(h22m0){h8m0}]"},
        {"6:30-18:00", "[(h6m30){h11m30}]"},
        {"Mo-Fr 07:00-24:00", "[[(h7m0){h17m0}]*[(t2){d5}]]"},
        {"Sa 08:00-24:00", "[[(h8m0){h16m0}]*[(t7){d1}]]"},
        {"Sa,Su 08:00-24:00", "[[(h8m0){h15m59}]*[[(t1){d1}] + [(t7){d1}]]]"},
        {"Su,Sa 09:00-16:00", "[[(h9m0){h7m0}]*[[(t1){d1}] + [(t7){d1}]]]"},
        {"Tu-Th 08:00-15:00", "[[(h8m0){h7m0}]*[(t3){d3}]]"},
        {"Jan-Oct,Dec", "[[(h0m0){d1}]*[[(M1){M10}] + [(M12){M1}]]]"},
        {"May-Sep", "[[(h0m0){d1}]*[(M5){M5}]]"},
        {"Jun-Aug Mo-Fr", "[[(h0m0){d1}]*[(t2){d5}]*[(M6){M3}]]"},
        {"Sep-Nov 07:30-16:00", "[[(h7m30){h8m30}]*[(M9){M3}]]"},
        {"Mo-Su 00:00-24:00", "[[(h0m0){d1}]*[(t1){d7}]]"},
        {"Mo-Fr 07:15-16:00", ""},
        {"Mo-Fr 07:00-09:00,16:00-18:00", ""},
        {"wet", ""},
        {"snow", ""},
        {"Xx 07:00-17:00", ""},
        {"25:00-06:00", ""},
        {"07:00-17:00 08:00-09:00", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(TimeDomainOfCondition(c.condition), c.text);
        // A dropped condition has an empty text, for which there is nothing to look up.
        if (*c.text)
        {
            EXPECT_NE(FindTimeDomain(c.text), nullptr);
        }
    }
}

TEST(SpeedBuild, ConditionalValuesAreSplitAtSemicolons)
{
    // Five pieces go in and three come out: "junk" has no @ and "x @ wet" has no number before it.
    // The semicolon inside the parentheses does not split, and the outer parentheses are removed
    // from the condition. The condition itself is not judged here, so "a; b" passes through.
    const std::vector<ConditionalSpeed> got =
        ParseConditionalMaxspeed("30 @ (Mo-Fr 07:00-17:00); 30 mph @ 22:00-06:00;junk; x @ wet; 40 @ (a; b)");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].kmh, 30u);
    EXPECT_EQ(got[0].condition, "Mo-Fr 07:00-17:00");
    // 30 mph is 48.28 km/h, kept as the whole number 48.
    EXPECT_EQ(got[1].kmh, 48u);
    EXPECT_EQ(got[1].condition, "22:00-06:00");
    EXPECT_EQ(got[2].kmh, 40u);
    EXPECT_EQ(got[2].condition, "a; b");
}

TEST(SpeedBuild, RoadChainsAndLinkValues)
{
    const std::string workdays = "[[(h7m0){h10m0}]*[(t2){d5}]]";
    struct Case
    {
        const char* name;
        uint16_t plain, forward, backward;
        const char* conditional;
        std::vector<SpeedRule> rules;
        uint32_t dropped;
        uint16_t linkValue; // without a chain
    };
    // Conditional rules come before the plain limit in a chain, and the plain limit closes it with
    // an empty time domain. A chain is needed only for a kept condition or for directions that
    // differ: 50 both ways is one link value and gives no rules, while a backward limit of 40
    // beside a plain 50 gives one rule for each direction.
    const Case cases[] = {
        {"plain limit only", 50, 0, 0, "", {}, 0, 50},
        {"no limit", 0, 0, 0, "", {}, 0, 0},
        {"a limit too high for a link", 300, 0, 0, "", {}, 0, 0},
        {"equal limits by direction", 0, 50, 50, "", {}, 0, 50},
        {"conditional, then the plain limit", 50, 0, 0, "30 @ (Mo-Fr 07:00-17:00)",
         {{workdays, 30, kSpeedBothDirections}, {"", 50, kSpeedBothDirections}}, 0, 50},
        {"limits by direction", 0, 60, 40, "",
         {{"", 60, kSpeedStartToEnd}, {"", 40, kSpeedEndToStart}}, 0, 0},
        {"backward only", 50, 0, 40, "",
         {{"", 50, kSpeedStartToEnd}, {"", 40, kSpeedEndToStart}}, 0, 0},
        {"a condition with no table text is dropped", 50, 0, 0, "40 @ (Mo-Fr 07:00-09:00,16:00-18:00)", {}, 1, 50},
        {"one kept, one dropped", 50, 0, 0, "30 @ (22:00-06:00); 40 @ wet",
         {{"[(h22m0){h8m0}]", 30, kSpeedBothDirections}, {"", 50, kSpeedBothDirections}}, 1, 50},
        {"conditional without a plain limit", 0, 0, 0, "30 @ (Mo-Fr 07:00-17:00)",
         {{workdays, 30, kSpeedBothDirections}}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OsmRoad road;
        road.drivable = true;
        road.maxspeedKmh = c.plain;
        road.maxspeedForwardKmh = c.forward;
        road.maxspeedBackwardKmh = c.backward;
        road.maxspeedConditional = c.conditional;
        uint32_t dropped = 0;
        const std::vector<SpeedRule> rules = RoadSpeedRules(road, dropped);
        ASSERT_EQ(rules.size(), c.rules.size());
        for (size_t i = 0; i < rules.size(); i++)
        {
            EXPECT_EQ(rules[i].timeDomain, c.rules[i].timeDomain) << i;
            EXPECT_EQ(rules[i].speed, c.rules[i].speed) << i;
            EXPECT_EQ(rules[i].directionType, c.rules[i].directionType) << i;
        }
        EXPECT_EQ(dropped, c.dropped);
        // Without a chain the link can hold just one number, so it falls back to 0 when the
        // directions differ or the limit, such as 300, does not fit.
        EXPECT_EQ(LinkSpeedValue(road, std::nullopt), c.linkValue);
        // With a chain the road's own limits no longer matter: chain number 7 gives 256 + 7 = 263
        // for each of the cases.
        EXPECT_EQ(LinkSpeedValue(road, 7u), 263u);
    }
}

// A grid town with speed limits compiled as the kit compiles maps; every
// link read back through the road network service and looked up through the
// geocoder, as the speed sign does.
TEST(SpeedBuild, CompiledTownShowsConditionalLimitsInTheirWindow)
{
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
    ASSERT_TRUE(WriteGridTown(spec, dir.Path("town.osm"), town, error)) << error;
    MapCompileOptions options;
    options.country = u"deu";
    options.regions = {u"d52"};
    MapCompileReport report;
    ASSERT_TRUE(CompileMap(dir.Path("town.osm"), dir.Path("maps"), options, report, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(dir.Path("maps/deu.sr")));
    // The town must contain conditions that have no table text, or the branch for dropped
    // conditions further down would go untested.
    EXPECT_GT(report.speeds.dropped, 0u);
    EXPECT_EQ(report.speeds.noRoom, 0u);
    // Equal chains are stored once: one for the working days, one at night,
    // one by direction on primary and on other streets at most.
    EXPECT_LE(report.speeds.chains, 5u);

    MapServices s({dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    CGeocoder geocoder(&s.countries, nullptr);

    struct When
    {
        i32 day, hour; // April 2010: Wednesday 14, Saturday 17
        const char* name;
    };
    // The four times probe both edges of a rule. Wednesday 18:00 is a working day after the
    // window, Saturday 10:00 is inside the hours but on the wrong day, and 23:00 falls in the
    // night window.
    const When wednesdayMorning{14, 10, "Wednesday 10:00"};
    const When wednesdayEvening{14, 18, "Wednesday 18:00"};
    const When wednesdayNight{14, 23, "Wednesday 23:00"};
    const When saturdayMorning{17, 10, "Saturday 10:00"};
    // Counts the lookups made, so that a town without chains cannot pass by skipping the inner
    // loop.
    u32 checked = 0;
    for (const GridStreet& street : town.streets)
    {
        SCOPED_TRACE(street.name + " " + street.maxspeedConditional);
        const u32 plain = street.maxspeed;
        struct Expect
        {
            When when;
            u32 direction;
            u32 speed;
        };
        std::vector<Expect> expected;
        const u32 index = street.index;
        // The street's index tells which kind of limit to expect: 1, 5 and 9 have the working-day
        // condition, 7 and 15 the night one. A backward limit is considered only after these two.
        // Streets left over keep an empty list and must carry a plain limit.
        if (index % 4 == 1)
            expected = {{wednesdayMorning, 1, 30}, {wednesdayEvening, 1, plain}, {saturdayMorning, 1, plain}};
        else if (index % 8 == 7)
            expected = {{wednesdayNight, 1, 30}, {wednesdayMorning, 1, plain}};
        else if (street.maxspeedBackward)
            expected = {{wednesdayMorning, 2, plain}, {wednesdayMorning, 3, 40}};
        // One street's way can become several links, and each of them has to give the same
        // answers.
        for (u32 link : report.wayLinks[street.wayId])
        {
            CLinkInfo info;
            ASSERT_EQ(s.service.GetLinkInfo(link, info), 1);
            if (expected.empty())
            {
                // The limit itself, also where the condition was dropped.
                EXPECT_EQ(info.shapeValue, plain);
                continue;
            }
            // The value must reach the chain base before the subtraction below, since an unsigned
            // result would otherwise wrap round to a huge chain number.
            ASSERT_GE(info.shapeValue & kSpeedLimitMask, kSpeedChainBase);
            const u32 first = (info.shapeValue & kSpeedLimitMask) - kSpeedChainBase;
            for (const Expect& e : expected)
            {
                SCOPED_TRACE(testing::Message() << e.when.name << ", direction " << e.direction);
                // Cleared for each lookup, so that a speed left from the previous one cannot
                // satisfy the check.
                u32 speed = 0;
                EXPECT_EQ(geocoder.LookupSpeedRestriction(link, e.direction, first, 2010, 4, e.when.day, e.when.hour,
                                                          0, 0, &speed),
                          1u);
                EXPECT_EQ(speed, e.speed);
                checked++;
            }
        }
    }
    EXPECT_GT(checked, 30u);
}
