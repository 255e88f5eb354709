// The location file's walks over files written by the test, and the
// message store of CRdsTmcReceiver fed by a scripted library.
#include "traffic/rds_tmc_receiver.h"
#include "traffic/tmc_location_file.h"

#include "platform/clock.h"
#include "platform/message_target.h"
#include "tests/support/temp_dir.h"
#include "tests/traffic/fake_rds_library.h"
#include "tests/traffic/tmc_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

namespace
{
constexpr uint8_t kHigh = 18, kLow = 33; // key 0x4A1

// A road of five locations 10..14. Direction 1 (messages of direction byte
// 0): the chain from 10 with entries for 11 and 12 that refer back into it,
// and one for 13 of its own; direction 0: the chain from 14 with an entry
// for 13 referring back. Location 20 refers to itself (a loop), 30 ends
// before any step.
std::string RoadFile()
{
    TmcLocationFileWriter w;
    w.BeginTable(5); // another table first
    w.Direction(1);
    w.Location(10);
    w.Link(999, 0);
    w.ChainEnd();
    w.BeginTable(TmcTableKey(kHigh, kLow));
    w.Direction(1);
    w.Location(10);
    w.Link(100, 0);
    w.Link(101, 0);
    w.Step(11);
    const uint32_t at11 = w.Position();
    w.Link(110, 0);
    w.Step(12);
    const uint32_t at12 = w.Position();
    w.Link(120, 0);
    w.Step(13);
    w.Link(130, 0);
    w.Step(14);
    w.Link(140, 0);
    w.ChainEnd();
    w.Location(11);
    w.BackReference(at11);
    w.Location(12);
    w.BackReference(at12);
    w.Location(13);
    w.Link(130, 0);
    w.Step(14);
    w.Link(140, 0);
    w.ChainEnd();
    w.Location(20);
    w.BackReference(w.Position()); // reads itself again and again
    w.Location(30);
    w.Link(300, 0);
    w.ChainEnd();
    w.Direction(0);
    w.Location(14);
    w.Link(141, 1);
    w.Step(13);
    const uint32_t back13 = w.Position();
    w.Link(131, 1);
    w.Step(12);
    w.Link(121, 1);
    w.Step(11);
    w.Link(111, 1);
    w.Step(10);
    w.Link(102, 1);
    w.ChainEnd();
    w.Location(13);
    w.BackReference(back13);
    return w.Finish();
}

TmcMessageRecord Record(uint16_t location, uint8_t direction, uint8_t extent, bool both, bool closure = false,
                        uint16_t event = 101)
{
    TmcMessageRecord r;
    r.SetU8(kTmcRecKeyHigh, kHigh);
    r.SetU8(kTmcRecKeyLow, kLow);
    r.SetU16(kTmcRecLocation, location);
    r.SetU8(kTmcRecDirection, direction);
    r.SetU8(kTmcRecExtent, extent);
    r.SetU32(kTmcRecBothDirections, both ? 1 : 0);
    r.SetU8(kTmcRecClosure, closure ? 1 : 0);
    r.SetU16(kTmcRecEvent, event);
    return r;
}

std::vector<uint32_t> Walk(CTmcLocationFile& file, const TmcMessageRecord& r)
{
    std::vector<uint32_t> links;
    if (!file.BeginWalk(r))
        return links;
    for (int guard = 0; guard < 1000; guard++)
    {
        const TmcItem item = file.NextLink();
        if (item.linkId == 0xFFFFFFFF)
            return links;
        links.push_back(item.linkId);
    }
    ADD_FAILURE() << "the walk did not end";
    return links;
}
}

TEST(TmcLocationFile, TablesAndWalks)
{
    TempDir dir;
    const std::string bytes = RoadFile();
    ASSERT_TRUE(dir.WriteFile("vqdb_data/tmc.dat", bytes));
    EXPECT_EQ(MakeTmcDatPath(dir.Root()), dir.Path("vqdb_data/tmc.dat"));
    CTmcLocationFile file;
    EXPECT_FALSE(file.Open(dir.Path("none.dat")));
    ASSERT_TRUE(file.Open(MakeTmcDatPath(dir.Root())));

    // 0x4A1 is the last index entry: its range ends at the data end.
    const TmcRange first = file.FindTable(0, 5);
    const TmcRange road = file.FindTable(kHigh, kLow);
    EXPECT_EQ(TmcTableKey(kHigh, kLow), 0x4A1);
    EXPECT_EQ(first.start, file.header[2]);
    EXPECT_EQ(first.end, road.start);
    EXPECT_EQ(road.end, file.header[3]);
    EXPECT_EQ(road.end, bytes.size());
    EXPECT_TRUE(file.FindTable(1, 1).Empty());

    struct Case
    {
        const char* name;
        TmcMessageRecord record;
        std::vector<uint32_t> links;
        uint32_t stepsTaken;
        uint32_t lastStep;
    };
    const Case cases[] = {
        {"extent 0", Record(10, 0, 0, false), {100, 101}, 1, 11},
        {"extent 2, both directions", Record(10, 0, 2, true), {100, 101, 110, 120, 131, 121, 111}, 6, 10},
        {"back-reference", Record(11, 0, 1, false), {110, 120}, 2, 13},
        {"entry of the other direction passed over", Record(13, 1, 0, false), {131}, 1, 12},
        {"end of the chain", Record(13, 0, 7, false), {130, 140}, 1, 14},
        {"back-reference loop", Record(20, 0, 0, false), {}, 0, 0},
        {"reverse walk without a step", Record(30, 0, 3, true), {300}, 0, 0},
        {"location not in the table", Record(99, 0, 0, false), {}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        file.lastStepValue = 0;
        EXPECT_EQ(Walk(file, c.record), c.links);
        EXPECT_EQ(file.stepsTaken, c.stepsTaken);
        EXPECT_EQ(file.lastStepValue, c.lastStep);
    }

    // A file cut short anywhere: every walk ends.
    for (size_t cut = 0; cut < bytes.size(); cut += 7)
    {
        ASSERT_TRUE(dir.WriteFile("cut.dat", bytes.substr(0, cut)));
        CTmcLocationFile shorter;
        ASSERT_TRUE(shorter.Open(dir.Path("cut.dat")));
        for (const Case& c : cases)
            Walk(shorter, c.record);
    }
}

namespace
{
// The receiver on the test's queue with the road's file and the scripted library.
struct StoreRig
{
    plat::ScopedFakeClock clock;
    ScopedFakeLibrary lib;
    TempDir dir;
    plat::MessageQueue queue;
    CRdsTmcReceiver receiver;

    StoreRig()
    {
        EXPECT_TRUE(dir.WriteFile("vqdb_data/tmc.dat", RoadFile()));
        receiver.SetDataFolder(dir.Root(), nullptr);
        receiver.Driver().SetMessageQueue(&queue);
        receiver.Start();
        Post(kRdsMsgReady);
        EXPECT_TRUE(receiver.IsActive());
    }
    void Post(uint32_t message, int64_t value = 0)
    {
        ASSERT_TRUE(plat::PostToTarget(receiver.Driver().WindowId(), message, 0, value));
        plat::Message m;
        while (queue.Take(m))
            plat::DispatchTargetMessage(m);
    }
    void Add(uint32_t handle, const TmcMessageRecord& r)
    {
        lib.fake.records[handle] = r;
        Post(kRdsMsgTmcAdded, handle);
    }
    std::pair<float, float> Factors(uint32_t link)
    {
        float f = 5, b = 5;
        EXPECT_TRUE(receiver.GetLinkFactors(link, f, b));
        return {f, b};
    }
};

using Sides = std::pair<float, float>;
}

TEST(TmcStore, MessagesBecomeLinkFactors)
{
    StoreRig rig;
    CRdsTmcReceiver& r = rig.receiver;
    // A closure of extent 0 on direction 0 from location 10: its links'
    // forward sides closed, backward no information, marked, first link.
    rig.Add(1, Record(10, 0, 0, false, true, 401));
    EXPECT_EQ(rig.Factors(100), Sides(0.0f, -1.0f));
    EXPECT_EQ(rig.Factors(101), Sides(0.0f, -1.0f));
    uint8_t marker = 9;
    EXPECT_EQ(r.GetLinkMarker(100, marker), 5);
    EXPECT_EQ(marker, 1);
    EXPECT_EQ(r.GetLinkMarker(101, marker), 5);
    EXPECT_EQ(marker, 0);
    EXPECT_EQ(r.GetEventCode(100), 401);

    // Slow traffic over the same links: the least value wins; removing the
    // closure leaves the slow traffic; removing both empties the store.
    rig.Add(2, Record(10, 0, 1, false, false, 101));
    EXPECT_EQ(rig.Factors(100), Sides(0.0f, -1.0f));
    EXPECT_EQ(rig.Factors(110), Sides(0.7f, -1.0f));
    rig.Post(kRdsMsgTmcRemoved, 1);
    EXPECT_EQ(rig.Factors(100), Sides(0.7f, -1.0f));
    EXPECT_EQ(r.GetEventCode(100), 101);
    rig.Post(kRdsMsgTmcRemoved, 2);
    EXPECT_EQ(r.StoreSize(), 0u);

    // No message: no information; a blocked link: 0.1 both ways, even closed.
    EXPECT_EQ(rig.Factors(100), Sides(-1.0f, -1.0f));
    EXPECT_EQ(r.GetUpdateClass(100), -1);
    EXPECT_EQ(r.GetEventCode(100), -1);
    rig.Add(3, Record(10, 0, 0, false, true, 3000)); // a code beyond the event list: class 0
    EXPECT_EQ(r.GetUpdateClass(100), 0);
    r.AddBlockedLink(100);
    EXPECT_EQ(rig.Factors(100), Sides(0.1f, 0.1f));
    EXPECT_EQ(r.GetBlockedFactor(101), -1.0f);
    r.ClearBlockedLinks();
    EXPECT_EQ(rig.Factors(100), Sides(0.0f, -1.0f));

    // Both directions: the reverse walk's links are set on their backward side.
    rig.Add(4, Record(10, 0, 2, true, false, 115));
    EXPECT_EQ(rig.Factors(131), Sides(-1.0f, 0.7f));
    EXPECT_EQ(rig.Factors(120), Sides(0.7f, -1.0f));

    // An update that moved the location: the old links lose it.
    rig.lib.fake.records[4] = Record(13, 0, 0, false, false, 115);
    rig.Post(kRdsMsgTmcUpdated, 4);
    EXPECT_EQ(rig.Factors(120), Sides(-1.0f, -1.0f));
    EXPECT_EQ(rig.Factors(131), Sides(-1.0f, -1.0f));
    EXPECT_EQ(rig.Factors(130), Sides(0.7f, -1.0f));

    // The renderer's and the navigation controller's views of the same store.
    EXPECT_FLOAT_EQ(r.GetSpeedRatio(130), 0.1f);
    EXPECT_FLOAT_EQ(r.GetSpeedRatio(999), -1.0f);
    bool found = false;
    EXPECT_EQ(r.LookupEvent(130, found), 115);
    EXPECT_TRUE(found);
    float f = 0, b = 0;
    EXPECT_TRUE(r.GetLinkSpeedRatios(130, f, b));
    EXPECT_FALSE(r.GetLinkSpeedRatios(999, f, b));
    EXPECT_TRUE(r.IsReady());
    EXPECT_TRUE(r.HasData());
    r.DisableRouting();
    EXPECT_FALSE(r.HasData());
    r.SetShowOnMap(false);
    EXPECT_FALSE(r.IsEnabled());

    // After the driver closes, the kept event codes read 0; the store stays.
    r.Close();
    EXPECT_FALSE(r.IsActive());
    EXPECT_EQ(r.GetEventCode(130), 0);
    EXPECT_EQ(r.GetUpdateClass(130), 0);
    EXPECT_GT(r.StoreSize(), 0u);
}

TEST(TmcStore, MarkersFlagsAndNextAffectedLink)
{
    TempDir dir;
    // One location of twelve links.
    TmcLocationFileWriter w;
    w.BeginTable(TmcTableKey(kHigh, kLow));
    w.Direction(1);
    w.Location(50);
    for (uint32_t i = 1; i <= 12; i++)
        w.Link(500 + i, 0);
    w.Step(51);
    ASSERT_TRUE(dir.WriteFile("vqdb_data/tmc.dat", w.Finish()));
    ScopedFakeLibrary lib;
    plat::ScopedFakeClock clock;
    plat::MessageQueue queue;
    CRdsTmcReceiver r;
    r.SetDataFolder(dir.Root(), nullptr);
    r.Driver().SetMessageQueue(&queue);
    r.Start();
    auto post = [&](uint32_t message, int64_t value) {
        plat::PostToTarget(r.Driver().WindowId(), message, 0, value);
        plat::Message m;
        while (queue.Take(m))
            plat::DispatchTargetMessage(m);
    };
    lib.fake.records[1] = Record(50, 0, 0, false, true, 401);
    post(kRdsMsgTmcAdded, 1);
    std::vector<uint32_t> marked;
    for (uint32_t i = 1; i <= 12; i++)
    {
        uint8_t marker = 0;
        r.GetLinkMarker(500 + i, marker);
        if (marker)
            marked.push_back(i);
    }
    EXPECT_EQ(marked, (std::vector<uint32_t>{1, 5, 10}));

    // A second message over the same links; the first one removed: the
    // links keep the second's flags only (it marks no link but its first).
    TmcMessageRecord second = Record(50, 0, 0, false, false, 101);
    lib.fake.records[2] = second;
    post(kRdsMsgTmcAdded, 2);
    post(kRdsMsgTmcRemoved, 1);
    std::vector<TmcListEntry> list;
    r.BuildMessageList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].link, 501u);
    EXPECT_EQ(list[0].eventTextId, CStr(u"tmc_101"));
    EXPECT_EQ(list[0].updateClass, 1);
    EXPECT_EQ(list[0].place, CStr(u", ")); // no road network: only the separator
    uint8_t marker = 0;
    r.GetLinkMarker(505, marker);
    EXPECT_EQ(marker, 1); // the second message marks link 5 too

    // Next affected link: with three links in the store the position runs
    // k = 1, 2, 3, 0, 1, ... (k = 0 stops at the first link); only closed or
    // blocked sides count, not slow ones nor "no information".
    post(kRdsMsgTmcRemoved, 2);
    EXPECT_EQ(r.GetNextAffectedLink(), -1); // empty store
    TmcLocationFileWriter road;
    road.BeginTable(TmcTableKey(kHigh, kLow));
    road.Direction(1);
    road.Location(60);
    for (uint32_t link : {601u, 602u, 603u})
        road.Link(link, 0);
    road.Step(61);
    ASSERT_TRUE(dir.WriteFile("vqdb_data/tmc.dat", road.Finish()));
    r.Close();
    r.Start();
    lib.fake.records[3] = Record(60, 0, 0, false, true, 401);
    post(kRdsMsgTmcAdded, 3);
    ASSERT_EQ(r.StoreSize(), 3u);
    auto cycle = [&] {
        std::vector<int32_t> seen;
        for (int i = 0; i < 8; i++)
            seen.push_back(r.GetNextAffectedLink());
        return seen;
    };
    // The position is process-wide: find where the cycle stands.
    const std::vector<int32_t> pattern = {601, 602, 603, 601}; // k = 1, 2, 3, 0
    const std::vector<int32_t> closed = cycle();
    bool rotation = false;
    for (size_t shift = 0; shift < 4; shift++)
    {
        bool match = true;
        for (size_t i = 0; i < closed.size(); i++)
            match = match && closed[i] == pattern[(i + shift) % 4];
        rotation = rotation || match;
    }
    EXPECT_TRUE(rotation) << ::testing::PrintToString(closed);

    // Slow traffic on the same links: none counts, so only k = 0 finds a
    // link (the first).
    post(kRdsMsgTmcRemoved, 3);
    lib.fake.records[4] = Record(60, 0, 0, false, false, 101);
    post(kRdsMsgTmcAdded, 4);
    std::vector<int32_t> slow = cycle();
    EXPECT_EQ(std::count(slow.begin(), slow.end(), 601), 2);
    EXPECT_EQ(std::count(slow.begin(), slow.end(), -1), 6);
}

TEST(TmcStore, StartWithoutLocationFileAndReceiverSettings)
{
    ScopedFakeLibrary lib;
    plat::ScopedFakeClock clock;
    TempDir dir;
    plat::MessageQueue queue;
    CRdsTmcReceiver r;
    r.SetDataFolder(dir.Root(), nullptr);
    r.Driver().SetMessageQueue(&queue);
    EXPECT_TRUE(r.GetShowOnMap());
    EXPECT_TRUE(r.IsRoutingEnabled());
    r.Start();
    EXPECT_EQ(r.GetStatusText(), CStr(u"tmc.dat missing"));
    EXPECT_EQ(r.Driver().state, kRdsTmcOff);
    EXPECT_TRUE(lib.fake.calls.empty());
    // A start that finds the file clears the text.
    ASSERT_TRUE(dir.WriteFile("vqdb_data/tmc.dat", RoadFile()));
    r.Start();
    EXPECT_TRUE(r.GetStatusText().IsEmpty());
    EXPECT_EQ(r.GetDetectStatus(), kDetectStarting);
    EXPECT_TRUE(r.SetTuning(false, 875)); // kept for the ready
    EXPECT_EQ(r.Driver().tunerMode, 1);
    plat::PostToTarget(r.Driver().WindowId(), kRdsMsgReady, 0, 0);
    plat::Message m;
    while (queue.Take(m))
        plat::DispatchTargetMessage(m);
    EXPECT_EQ(lib.fake.calls.back(), "ControlTuner 1 875");
    EXPECT_EQ(r.GetDetectStatus(), kDetectSearching);
    EXPECT_TRUE(r.SetTuning(true, 0));
    EXPECT_EQ(lib.fake.calls.back(), "ControlTuner 79 0");
    EXPECT_EQ(r.Driver().tunerMode, 0);
    lib.fake.tunerResult = 0;
    EXPECT_FALSE(r.SetTuning(false, 900));

    const int32_t rates[] = {57600, 38400, 19200, 9600, 4800, 4800};
    r.Driver().baudRate = 57600;
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(r.StepDownBaudRate(), i < 4);
        EXPECT_EQ(r.Driver().baudRate, rates[i + 1]);
    }
    r.Driver().baudRate = 12345;
    EXPECT_FALSE(r.StepDownBaudRate());
}

TEST(TmcStore, ReadersOnOtherThreadsWhileMessagesComeAndGo)
{
    // The routing thread asks for link factors and the map's generator for
    // the renderer's view of every link while the main thread adds and
    // removes 2,000 messages.
    constexpr uint32_t kMessages = 2000;
    ScopedFakeLibrary lib;
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("vqdb_data/tmc.dat", ChainedRoadFile(kMessages, 5, kHigh, kLow)));
    plat::MessageQueue queue;
    CRdsTmcReceiver r;
    r.SetDataFolder(dir.Root(), nullptr);
    r.Driver().SetMessageQueue(&queue);
    r.Start();
    for (uint32_t h = 1; h <= kMessages; h++)
        lib.fake.records[h] = Record(static_cast<uint16_t>(h), 0, 0, false, h % 3 == 0, h % 2 ? 101 : 401);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> seen{0};
    auto reader = [&](bool routing) {
        while (!done)
        {
            for (uint32_t location = 1; location <= kMessages; location += 7)
            {
                const uint32_t link = location * 1000 + location % 5;
                if (routing)
                {
                    float f = 0, b = 0;
                    if (r.GetLinkSpeedRatios(link, f, b) && r.IsReady() && r.HasData())
                        seen++;
                }
                else
                {
                    uint8_t marker = 0;
                    bool found = false;
                    if (r.GetSpeedRatio(link) > 0 && r.GetLinkMarker(link, marker) >= 0
                        && r.LookupEvent(link, found) >= 0 && r.IsEnabled() && r.IsReceiving())
                        seen++;
                }
            }
        }
    };
    std::thread routing(reader, true), generator(reader, false);
    auto post = [&](uint32_t message, int64_t value) {
        plat::PostToTarget(r.Driver().WindowId(), message, 0, value);
        plat::Message m;
        while (queue.Take(m))
            plat::DispatchTargetMessage(m);
    };
    post(kRdsMsgReady, 0);
    for (uint32_t h = 1; h <= kMessages; h++)
        post(kRdsMsgTmcAdded, h);
    EXPECT_EQ(r.StoreSize(), kMessages * 5);
    for (uint32_t h = 1; h <= kMessages; h += 2)
        post(kRdsMsgTmcUpdated, h);
    for (uint32_t h = 1; h <= kMessages; h++)
        post(kRdsMsgTmcRemoved, h);
    done = true;
    routing.join();
    generator.join();
    EXPECT_EQ(r.StoreSize(), 0u);
    EXPECT_GT(seen.load(), 0u);
}
