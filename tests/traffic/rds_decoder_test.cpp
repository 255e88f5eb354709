// Group lines and the receiver library's decoder, as tables of lines a
// receiver sends.
#include "traffic/rds_broadcast.h"
#include "traffic/rds_decoder.h"
#include "traffic/rds_groups.h"
#include "traffic/rds_sources.h"
#include "traffic/tmc_events.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using Posted = std::vector<std::pair<uint32_t, int64_t>>;

struct Decoder
{
    Posted posted;
    RdsDecoder decoder{[this](uint32_t m, int64_t v) { posted.emplace_back(m, v); }};
    uint32_t now = 1000;

    Decoder() { decoder.BeginSession(now); }

    // Feeds lines, 88 ms apart as a station sends them.
    void Lines(const std::vector<std::string>& lines)
    {
        for (const std::string& text : lines)
        {
            const RdsLine line = ParseRdsLine(text);
            if (line.kind == RdsLineKind::Group)
                decoder.Feed(line.group, now);
            now += 88;
        }
    }
    Posted Take()
    {
        Posted out;
        out.swap(posted);
        return out;
    }
    // The messages of one kind posted so far.
    std::vector<int64_t> Values(uint32_t message) const
    {
        std::vector<int64_t> out;
        for (const auto& [m, v] : posted)
            if (m == message)
                out.push_back(v);
        return out;
    }
};

const std::vector<std::string> kStationName = {
    "D201 0408 E0CD 5651", "D201 0409 E0CD 2052", "D201 040A E0CD 4144", "D201 040B E0CD 494F"};
const std::vector<std::string> kTable1 = {"D201 3410 0040 CD46"};

std::string Hex4(unsigned v)
{
    char s[8];
    std::snprintf(s, sizeof s, "%04X", v & 0xFFFF);
    return s;
}

// An 8A single-group message line.
std::string Single(unsigned event, unsigned location, unsigned direction, unsigned extent, unsigned duration)
{
    return "D201 " + Hex4(0x8408 | duration) + " " + Hex4(direction << 14 | extent << 11 | event) + " "
           + Hex4(location);
}
}

TEST(RdsLines, ParsesGroupsAndDropsMalformedLines)
{
    struct Case
    {
        std::string line;
        RdsLineKind kind;
        uint8_t valid;
        uint32_t value;
    };
    const std::string binary("D201\x01\x02 0408 E0CD 5651", 21);
    const Case cases[] = {
        {"D201 0408 E0CD 5651", RdsLineKind::Group, 0xF, 0},
        {"d201 0408 e0cd 5651\r", RdsLineKind::Group, 0xF, 0},
        {"D201\t0408  E0CD 5651 ", RdsLineKind::Group, 0xF, 0},
        {"D201 ---- E0CD ----", RdsLineKind::Group, 0x5, 0},
        {"F 875", RdsLineKind::Frequency, 0, 875},
        {":12000", RdsLineKind::Pace, 0, 12000},
        {"# a comment", RdsLineKind::Ignored, 0, 0},
        {"", RdsLineKind::Ignored, 0, 0},
        {"D201 0408 E0CD 565", RdsLineKind::Malformed, 0, 0},    // odd length
        {"D201 0408 E0CD 56511", RdsLineKind::Malformed, 0, 0},  // too long a block
        {"D201 0408 E0CG 5651", RdsLineKind::Malformed, 0, 0},   // not hex
        {"D201 0408 E0CD", RdsLineKind::Malformed, 0, 0},        // three blocks
        {"D2010408E0CD5651", RdsLineKind::Malformed, 0, 0},      // no blanks
        {std::string(200, 'A'), RdsLineKind::Malformed, 0, 0},   // 200 characters
        {binary, RdsLineKind::Malformed, 0, 0},                  // binary bytes
        {"F x", RdsLineKind::Malformed, 0, 0},
        {":-5", RdsLineKind::Malformed, 0, 0},
        {"D201 -0- E0CD 5651", RdsLineKind::Malformed, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const RdsLine line = ParseRdsLine(c.line);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.group.valid, c.valid);
        EXPECT_EQ(line.value, c.value);
    }
    const RdsLine line = ParseRdsLine("D201 ---- E0CD 5651");
    EXPECT_EQ(FormatRdsGroup(line.group), "D201 ---- E0CD 5651");
    EXPECT_EQ(line.group.block[2], 0xE0CD);

    // The splitter drops a line that grows past the limit, up to its end.
    RdsLineSplitter splitter;
    std::vector<std::string> lines;
    const std::string stream = "D201 0408 E0CD 5651\n" + std::string(300, 'x') + "\nF 875\r\n";
    for (char c : stream)
        splitter.Feed(&c, 1, [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(lines, (std::vector<std::string>{"D201 0408 E0CD 5651", "F 875\r"}));
}

TEST(RdsDecoder, StationNameRadiotextAndClock)
{
    Decoder d;
    // Station name from 0A, then the same name from 0B: told once.
    d.Lines(kStationName);
    d.Lines({"D201 0C08 D201 5651", "D201 0C09 D201 2052", "D201 0C0A D201 4144", "D201 0C0B D201 494F"});
    EXPECT_EQ(d.decoder.Pi(), 0xD201);
    EXPECT_EQ(d.decoder.StationName(), u"VQ RADIO");
    EXPECT_EQ(d.Values(kRdsMsgStation).size(), 2u); // the new PI, then the complete name
    EXPECT_EQ(d.Values(kRdsMsgReady).size(), 1u);
    d.Take();

    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        std::u16string text;
        size_t told;
    };
    std::vector<std::string> full;
    for (unsigned seg = 0; seg < 16; seg++)
    {
        const unsigned c = 'A' + seg;
        full.push_back("D201 " + Hex4(0x2410 | seg) + " " + Hex4(c << 8 | c) + " " + Hex4(c << 8 | c));
    }
    std::u16string fullText;
    for (char16_t c = u'A'; c < u'A' + 16; c++)
        fullText += std::u16string(4, c);
    const Case cases[] = {
        // "HELLO" ended by a carriage return in segment 1.
        {"with CR", {"D201 2401 4F0D 2020", "D201 2400 4845 4C4C"}, u"HELLO", 1},
        // Segment 1 alone is not a text yet.
        {"incomplete", {"D201 2401 4F0D 2020"}, u"", 0},
        // 64 characters without a carriage return, after the A/B flag flipped.
        {"without CR after a flip", full, fullText, 1},
        // A flip in the middle drops what the old text had.
        {"flip", {"D201 2400 4845 4C4C", "D201 2411 4F0D 2020", "D201 2410 4259 450D"}, u"BYE", 1},
        // Block C failed its check: the segment is not taken.
        {"bad block", {"D201 2400 ---- 4C4C", "D201 2401 4F0D 2020"}, u"", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Decoder t;
        t.Lines(kStationName);
        t.Take();
        t.Lines(c.lines);
        EXPECT_EQ(t.decoder.Radiotext(), c.text);
        EXPECT_EQ(t.Values(kRdsMsgRadiotext).size(), c.told);
    }

    // Clock: 2026-12-16 08:30 UTC, local offset -1 hour (two half hours).
    d.Lines({"D201 4401 DF9C 87A2"});
    ASSERT_TRUE(d.decoder.Clock().set);
    EXPECT_EQ(d.Values(kRdsMsgTime).size(), 1u);
    const std::array<uint16_t, 7> expected = {8 * 60 + 30, 16, 12, 2026, 8, 30, static_cast<uint16_t>(-2)};
    EXPECT_EQ(d.decoder.Clock().words, expected);
    // A minute later the first byte differs.
    d.Lines({"D201 4401 DF9C 87E2"});
    EXPECT_NE(d.decoder.Clock().words[0] & 0xFF, expected[0] & 0xFF);
    // An impossible hour is no clock.
    d.Lines({"D201 4401 DF9D F7E2"});
    EXPECT_EQ(d.decoder.Clock().words[4], 8);
}

TEST(RdsDecoder, TrafficIdentificationAndMessages)
{
    Decoder d;
    d.Lines(kStationName);
    // No location table known yet: messages mean nothing.
    d.Lines({Single(101, 12, 0, 2, 3)});
    EXPECT_TRUE(d.decoder.Messages().empty());
    EXPECT_EQ(d.decoder.TmcHealth(d.now), kTmcHealthSearching);

    // 3A: variant 0 gives the table, variant 1 the service; another
    // application's identifier is not traffic.
    d.Lines({"D201 3410 0040 4BD7"});
    EXPECT_EQ(d.decoder.TableNumber(), -1);
    d.Lines({"D201 3410 0040 CD46", "D201 3410 4140 CD47"});
    EXPECT_EQ(d.decoder.TableNumber(), 1);
    EXPECT_EQ(d.decoder.ServiceId(), 5);
    EXPECT_EQ(d.decoder.TmcHealth(d.now), kTmcHealthIdentified);
    // The provider's name from tuning information variants 4 and 5.
    EXPECT_EQ(d.decoder.ProviderName(), u"VQ RADIO");
    d.Lines({"D201 8414 5651 2054", "D201 8415 4D43 2020"});
    EXPECT_EQ(d.decoder.ProviderName(), u"VQ TMC");
    d.Take();

    // A single-group message, its repeat, an update, a second class at the
    // same place, the other direction, a multi-group message and a group
    // with a bad block.
    d.Lines({Single(101, 12, 0, 2, 3)});
    d.Lines({Single(101, 12, 0, 2, 3)});                      // repeat: refreshed
    d.Lines({Single(108, 12, 0, 3, 3)});                      // class 1 again: updated
    d.Lines({Single(701, 12, 0, 0, 7)});                      // roadworks: class 11, added
    d.Lines({Single(101, 12, 1, 0, 0)});                      // other direction: added
    d.Lines({"D201 8401 " + Hex4(0x8000 | 1 << 14 | 1 << 11 | 401) + " 0021",
             "D201 8401 4300 1234", "D201 8401 2000 5678"});   // closed, location 33
    d.Lines({"D201 840B ---- 000C"});
    EXPECT_EQ(d.Take(), (Posted{{kRdsMsgTmcAdded, 1}, {kRdsMsgTmcUpdated, 1}, {kRdsMsgTmcAdded, 2},
                                {kRdsMsgTmcAdded, 3}, {kRdsMsgTmcAdded, 4}}));
    EXPECT_EQ(d.decoder.TmcHealth(d.now), kTmcHealthMessages);

    TmcMessageRecord r;
    ASSERT_TRUE(d.decoder.ReadRecord(1, r));
    EXPECT_EQ(r.Event(), 108);
    EXPECT_EQ(r.Location(), 12);
    EXPECT_EQ(r.Extent(), 3);
    EXPECT_EQ(r.Direction(), 0);
    EXPECT_EQ(r.KeyHigh(), 13);
    EXPECT_EQ(r.KeyLow(), 1);
    EXPECT_FALSE(r.Closure());
    EXPECT_FALSE(r.BothDirections());
    ASSERT_TRUE(d.decoder.ReadRecord(2, r));
    EXPECT_TRUE(r.BothDirections()); // roadworks affect both directions
    ASSERT_TRUE(d.decoder.ReadRecord(4, r));
    EXPECT_EQ(r.Event(), 401);
    EXPECT_EQ(r.Location(), 0x21);
    EXPECT_EQ(r.Direction(), 1);
    EXPECT_EQ(r.Extent(), 1);
    EXPECT_TRUE(r.Closure());
    EXPECT_FALSE(d.decoder.ReadRecord(99, r));
    EXPECT_EQ(r.Event(), 0);

    // The null event cancels location 12 in direction 0 (both classes).
    d.Lines({Single(2047, 12, 0, 0, 0)});
    EXPECT_EQ(d.Take(), (Posted{{kRdsMsgTmcRemoved, 1}, {kRdsMsgTmcRemoved, 2}}));

    // Expiry: message 3 (15 minutes) and 4 (15 minutes, first group of a
    // multi-group message) go after 15 minutes; a refresh moves it on.
    d.now += 10 * 60000;
    d.Lines({Single(101, 12, 1, 0, 0)});
    d.decoder.Tick(d.now + 5 * 60000);
    EXPECT_EQ(d.Take(), (Posted{{kRdsMsgTmcRemoved, 4}, {kRdsMsgLost, 0}}));
    d.decoder.Tick(d.now + 15 * 60000);
    EXPECT_EQ(d.Take(), (Posted{{kRdsMsgTmcRemoved, 3}}));
    d.decoder.ClearMessages();
    EXPECT_TRUE(d.decoder.Messages().empty());
}

TEST(RdsDecoder, ReadyLostAndHealth)
{
    Decoder d;
    // Bad blocks and another station break the row of four.
    d.Lines({kStationName[0], kStationName[1], kStationName[2], "D201 ---- E0CD 494F", kStationName[3],
             "D202 0408 E0CD 5651", kStationName[0], kStationName[1], kStationName[2]});
    EXPECT_TRUE(d.Values(kRdsMsgReady).empty());
    d.Lines({kStationName[3]});
    EXPECT_EQ(d.Values(kRdsMsgReady).size(), 1u);
    d.Lines(kStationName);
    EXPECT_EQ(d.Values(kRdsMsgReady).size(), 1u);
    // 11.4 groups a second is 100 %.
    for (int i = 0; i < 12; i++)
        d.decoder.Feed(ParseRdsLine(kStationName[0]).group, d.now + static_cast<uint32_t>(i) * 80);
    EXPECT_EQ(d.decoder.RdsHealth(d.now + 950), 100);
    EXPECT_LT(d.decoder.RdsHealth(d.now + 1500), 100);
    EXPECT_EQ(d.decoder.RdsHealth(d.now + 3000), 0);
    // Valid RDS but no traffic service for 10 s.
    d.Lines(std::vector<std::string>(60, kStationName[1]));
    d.Lines(std::vector<std::string>(60, kStationName[2]));
    EXPECT_EQ(d.decoder.TmcHealth(d.now), kTmcHealthNoTmc);
    d.decoder.Tick(d.now + 4000);
    EXPECT_TRUE(d.Values(kRdsMsgLost).empty());
    d.decoder.Tick(d.now + 5000);
    EXPECT_EQ(d.decoder.TmcHealth(d.now + 5000), kTmcHealthNoRds);
    EXPECT_EQ(d.Values(kRdsMsgLost).size(), 1u);
    d.decoder.Tick(d.now + 9000);
    EXPECT_EQ(d.Values(kRdsMsgLost).size(), 1u);
}

TEST(RdsBlocks, AssemblesRecordedV4l2Blocks)
{
    // Blocks as a radio device delivers them: low byte, high byte, block
    // number (4 = C'), 0x80 for a block that failed its check.
    const uint8_t recorded[] = {
        0x01, 0xD2, 0, 0x08, 0x04, 1, 0xCD, 0xE0, 2, 0x51, 0x56, 3,    // 0A: "VQ"
        0x01, 0xD2, 0, 0x09, 0x0C, 1, 0x01, 0xD2, 4, 0x52, 0x20, 3,    // 0B with C'
        0x01, 0xD2, 0, 0x0A, 0x04, 1, 0x00, 0x00, 0x87, 0x44, 0x41, 3, // C failed
        0x01, 0xD2, 0, 0x0B, 0x04, 1, 0x4F, 0x49, 3,                   // C missing: dropped
        0x0B, 0x04, 1, 0xCD, 0xE0, 2, 0x4F, 0x49, 3,                   // no A: dropped
        0x01, 0xD2, 0, 0x0B, 0x04, 1, 0xCD, 0xE0, 2, 0x4F, 0x49, 3,    // 0A: "IO"
    };
    RdsBlockAssembler assembler;
    std::vector<std::string> groups;
    RdsGroup g;
    for (size_t i = 0; i + 3 <= sizeof recorded; i += 3)
        if (assembler.Push(recorded + i, g))
            groups.push_back(FormatRdsGroup(g));
    EXPECT_EQ(groups, (std::vector<std::string>{"D201 0408 E0CD 5651", "D201 0C09 D201 2052",
                                                "D201 040A ---- 4144", "D201 040B E0CD 494F"}));
}

TEST(RdsBroadcast, ScenarioBecomesAStationsGroups)
{
    const std::string scenario = R"(# a small station
pi D201
ps VQ RADIO
radiotext Traffic news
clock 2026-12-16 08:30 -60
table 1
service 5
provider VQ TMC
frequency 875
message at=1 event=101 location=12 direction=0 extent=2 duration=3 repeats=2 every=5
message at=2 event=401 location=33 direction=1 extent=1 multi=1
cancel at=8 location=12 direction=0
)";
    RdsScenario s;
    std::string error;
    ASSERT_TRUE(ParseRdsScenario(scenario, s, error)) << error;
    const std::vector<TimedRdsGroup> groups = MakeRdsBroadcast(s);
    // 11.4 groups a second for at least 10 s (the last send at 8 s, + 2 s).
    ASSERT_GE(groups.size(), 114u);
    EXPECT_NEAR(groups[114].atMs, 10000, 1);

    Decoder d;
    for (const TimedRdsGroup& g : groups)
        d.decoder.Feed(g.group, 1000 + g.atMs);
    EXPECT_EQ(d.decoder.StationName(), u"VQ RADIO");
    EXPECT_EQ(d.decoder.Radiotext(), u"Traffic news");
    EXPECT_EQ(d.decoder.ProviderName(), u"VQ TMC");
    EXPECT_EQ(d.decoder.TableNumber(), 1);
    EXPECT_EQ(d.decoder.ServiceId(), 5);
    EXPECT_EQ(d.decoder.Clock().words[6], static_cast<uint16_t>(-2));
    EXPECT_EQ(d.Values(kRdsMsgTmcAdded), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(d.Values(kRdsMsgTmcRemoved), (std::vector<int64_t>{1}));
    EXPECT_EQ(d.decoder.Messages().size(), 1u);
    EXPECT_EQ(d.decoder.Messages().at(2).event, 401);

    const std::string text = WriteRdsBroadcast(s);
    EXPECT_EQ(text.substr(0, 9), "F 875\n:0\n");

    const char* bad[] = {"pi XYZ", "ps TOO LONG NAME", "message at=1 event=3000", "message extent=9",
                         "clock 2026-13-01 08:00 +60", "table 64", "frobnicate"};
    for (const char* line : bad)
    {
        SCOPED_TRACE(line);
        EXPECT_FALSE(ParseRdsScenario(line, s, error));
        EXPECT_EQ(error.substr(0, 7), "line 1:");
    }
}

TEST(TmcEvents, TableHoldsTheTellingRows)
{
    struct Range
    {
        uint32_t first, last;
        int cls;
    };
    const Range ranges[] = {{1, 2, 1},     {3, 10, 0},     {16, 16, 5},    {101, 106, 1},
                            {200, 200, 20}, {201, 207, 3},  {240, 246, 5},  {401, 402, 5},
                            {500, 520, 5},  {1001, 1020, 14}, {2047, 2047, 31}, {2048, 5000, 0}};
    for (const Range& r : ranges)
        for (uint32_t code = r.first; code <= r.last; code++)
            EXPECT_EQ(TmcUpdateClass(code), r.cls) << code;
    EXPECT_TRUE(FindTmcEvent(401).closure);
    EXPECT_FALSE(FindTmcEvent(101).closure);
    EXPECT_STREQ(FindTmcEvent(701).text, "Roadworks");
    uint32_t count = 0;
    const TmcEventInfo* rows = TmcEventRows(count);
    ASSERT_GT(count, 50u);
    for (uint32_t i = 1; i < count; i++)
        EXPECT_LT(rows[i - 1].code, rows[i].code);
}
