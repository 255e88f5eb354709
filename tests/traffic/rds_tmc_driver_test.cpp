// CRdsTmcDriver against a library of the test's own, registered under the
// library's name with scripted results; the test posts the library's
// messages to the driver's window and runs its timer on a fake clock.
#include "traffic/rds_tmc_driver.h"

#include "platform/clock.h"
#include "platform/library.h"
#include "platform/main_timers.h"
#include "platform/message_target.h"
#include "tests/support/temp_dir.h"
#include "tests/traffic/fake_rds_library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The driver on the test's queue, its log in a file, its hooks recorded.
struct Rig
{
    // Declared first, so the fake clock is in place before the driver is built and is still there
    // when the driver is destroyed.
    plat::ScopedFakeClock clock;
    TempDir dir;
    // The driver keeps working with this queue's address, so the queue stands before it: members
    // are destroyed in reverse order, and the queue outlives the driver.
    plat::MessageQueue queue;
    CRdsTmcDriver driver;
    std::vector<std::string> hooks;

    // The hooks capture this, so a Rig has to stay where it was built; a copy would go on
    // recording into the first one.
    Rig()
    {
        driver.SetMessageQueue(&queue);
        driver.OpenLog(true, dir.Path("rdstmc.log"));
        // A hook's index is its place in this list. A new hook needs its name at the same place;
        // one left out would be a null pointer, from which no std::string may be built.
        const char* names[kRdsTmcHookCount] = {"state", "frequency", "health", "station", "name", "text",
                                               "time", "provider", "added", "updated", "removed"};
        for (int i = 0; i < kRdsTmcHookCount; i++)
        {
            std::string name = names[i];
            // Hooks about a single message pass its handle and are recorded as "added 5"; the
            // others pass null and leave the bare name.
            driver.hooks[static_cast<size_t>(i)].call = [this, name](const uint32_t* handle) {
                hooks.push_back(handle ? name + " " + std::to_string(*handle) : name);
            };
        }
    }
    // Posts a library message and lets the loop dispatch it.
    void Post(uint32_t message, int64_t value = 0, uint64_t detail = 0)
    {
        // PostToTarget takes the detail before the value, the reverse of Post's own order:
        // Post(kRdsMsgFrequency, 875, 1) sends detail 1 and value 875.
        ASSERT_TRUE(plat::PostToTarget(driver.WindowId(), message, detail, value));
        Pump();
    }
    void Pump()
    {
        plat::Message m;
        // Runs until the queue is empty, so messages that a handler posts during the dispatch are
        // handled in the same call.
        while (queue.Take(m))
            plat::DispatchTargetMessage(m);
    }
    void Tick()
    {
        // One whole timer period has to pass on the clock before FireDue, or the driver's timer
        // would not be due yet.
        plat::SleepMs(kRdsTmcTimerMs);
        plat::MainTimers().FireDue();
    }
    std::vector<std::string> TakeHooks()
    {
        std::vector<std::string> out;
        // The swap empties the record, so each expectation sees just the hooks run since the last
        // take.
        out.swap(hooks);
        return out;
    }
    // The log's lines without their tick counts.
    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        std::istringstream in(dir.ReadFile("rdstmc.log"));
        std::string line;
        // Cuts through the first space. A line without one is kept whole, as npos + 1 wraps round
        // to 0.
        while (std::getline(in, line))
            lines.push_back(line.substr(line.find(' ') + 1));
        return lines;
    }
    // Brings the driver to running and drops the hooks of the start. Tuner mode and frequency have
    // to be set before this, because the ready message sends them to the library.
    void Run()
    {
        ASSERT_TRUE(driver.Open());
        Post(kRdsMsgReady);
        ASSERT_EQ(driver.state, kRdsTmcRunning);
        TakeHooks();
    }
};
}

TEST(RdsTmcDriver, OpensTunesAndStops)
{
    // Stands before the Rig so that the library is still registered while the driver is destroyed.
    ScopedFakeLibrary lib;
    Rig rig;
    EXPECT_EQ(rig.driver.port, 1);
    EXPECT_EQ(rig.driver.baudRate, 38400);
    EXPECT_EQ(rig.driver.frequency, 1000);
    EXPECT_EQ(rig.driver.frequencyDetail, 1);
    rig.driver.port = 3;
    rig.driver.baudRate = 19200;
    ASSERT_TRUE(rig.driver.Open());
    // Open only begins the start: window and timer exist, but the driver counts as running only
    // once the library's ready message is dispatched.
    EXPECT_EQ(rig.driver.state, kRdsTmcStarting);
    EXPECT_NE(rig.driver.WindowId(), 0u);
    EXPECT_TRUE(rig.driver.HasTimer());
    // A second open while starting and while running touches nothing.
    EXPECT_FALSE(rig.driver.Open());
    rig.Post(kRdsMsgReady);
    EXPECT_EQ(rig.driver.state, kRdsTmcRunning);
    EXPECT_EQ(rig.driver.tmcHealth, 1);
    EXPECT_FALSE(rig.driver.Open());
    // The port and baud rate set above reach InitV4, and the ready sends the tuning: 79 is 0x4F,
    // the command for mode 0. The two refused opens add no call.
    EXPECT_EQ(lib.fake.calls, (std::vector<std::string>{"InitV4 1 3 19200", "ControlTuner 79 1000"}));
    EXPECT_EQ(rig.TakeHooks(), (std::vector<std::string>{"state"}));

    // Each message and the poll, with the hooks they run, in order.
    rig.Post(kRdsMsgFrequency, 875, 1);
    rig.Post(kRdsMsgFrequency, 875, 1); // unchanged: no hook
    rig.Post(kRdsMsgStation);
    rig.Post(kRdsMsgRadiotext);
    rig.Post(kRdsMsgTime);
    rig.Post(kRdsMsgTime); // same first byte: no hook
    // The value of these messages is the handle. Adding 5 and 6 and removing 5 leaves the one
    // message counted below; the update does not change the count.
    rig.Post(kRdsMsgTmcAdded, 5);
    rig.Post(kRdsMsgTmcUpdated, 5);
    rig.Post(kRdsMsgTmcAdded, 6);
    rig.Post(kRdsMsgTmcRemoved, 5);
    // The first poll takes the health to 80, tmcHealth from 1 to 2, and reads the provider, which
    // gives the last three hooks of the list.
    rig.Tick();
    rig.Tick(); // nothing changed
    EXPECT_EQ(rig.TakeHooks(), (std::vector<std::string>{"frequency", "station", "name", "text", "time",
                                                         "added 5", "updated 5", "added 6", "removed 5",
                                                         "health", "state", "provider"}));
    EXPECT_EQ(rig.driver.frequency, 875);
    EXPECT_EQ(rig.driver.station, 0x2401u);
    EXPECT_EQ(rig.driver.stationName, u"VQ RADIO");
    EXPECT_EQ(rig.driver.radiotext, u"Traffic news");
    EXPECT_EQ(rig.driver.rdsTime[3], 2026);
    EXPECT_EQ(rig.driver.messageCount, 1);
    EXPECT_EQ(rig.driver.rdsHealth, 80);
    EXPECT_EQ(rig.driver.tmcHealth, 2);
    EXPECT_EQ(rig.driver.providerA, 1);
    EXPECT_EQ(rig.driver.providerName, u"VQ TMC");

    // A provider with a byte of 255 is ignored.
    lib.fake.providerA = 255;
    lib.fake.providerName = u"OTHER";
    rig.Tick();
    EXPECT_EQ(rig.driver.providerName, u"VQ TMC");

    TmcMessageRecord record;
    // The same record serves both reads: it holds event 106 after the first, so the 0 after the
    // second shows that a refused read overwrites what was there.
    rig.driver.ReadMessage(6, record);
    EXPECT_EQ(record.Event(), 106);
    rig.driver.ReadMessage(7, record); // the library refuses: all zeros
    EXPECT_EQ(record.Event(), 0);

    // The station gone: everything of it is cleared.
    lib.fake.stationResult = 0;
    rig.Post(kRdsMsgStation);
    EXPECT_EQ(rig.TakeHooks(), (std::vector<std::string>{"station", "name", "text", "time", "provider"}));

    // A stop whose ClearTmc fails still leaves no messages; everything but
    // the tuning and the port is reset.
    lib.fake.clearResult = 0;
    // Forgets the calls of the start, so that the list below holds the close's calls alone:
    // ClearTmc, and Uninit after it even though ClearTmc failed.
    lib.fake.calls.clear();
    EXPECT_TRUE(rig.driver.Close());
    EXPECT_EQ(lib.fake.calls, (std::vector<std::string>{"ClearTmc", "Uninit"}));
    EXPECT_EQ(rig.driver.messageCount, 0);
    EXPECT_EQ(rig.driver.state, kRdsTmcOff);
    EXPECT_EQ(rig.driver.tmcHealth, 0);
    EXPECT_EQ(rig.driver.providerA, 0);
    EXPECT_EQ(rig.driver.frequency, 875);
    EXPECT_EQ(rig.driver.port, 3);
    EXPECT_EQ(rig.driver.baudRate, 19200);
    EXPECT_EQ(rig.driver.WindowId(), 0u);
    EXPECT_FALSE(rig.driver.HasTimer());
    EXPECT_FALSE(rig.driver.LibraryLoaded());
    rig.driver.ReadMessage(6, record);
    EXPECT_EQ(record.Event(), 0);
    EXPECT_FALSE(rig.driver.Close()); // off: nothing to do

    // The two refused opens each leave a line, while "stopping..." stands once: the second Close,
    // with the driver off, logs nothing.
    EXPECT_EQ(rig.Log(), (std::vector<std::string>{"Log Started", "Opening port 3", "RdsTmc_Init ok",
                                                   "RdsTmc already running", "RdsTmc already running",
                                                   "stopping..."}));
}

TEST(RdsTmcDriver, EdgeCases)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the cases' lambdas cannot capture; whatever they need comes
        // through the rig and the fake library.
        void (*run)(Rig& rig, FakeLibrary& fake);
    };
    const Case cases[] = {
        {"init result 3",
         [](Rig& rig, FakeLibrary& fake) {
             fake.initResult = 3;
             // A failed init has to undo what Open had set up by then: window, timer and library
             // are all gone, and the state is off again.
             EXPECT_FALSE(rig.driver.Open());
             EXPECT_EQ(rig.driver.state, kRdsTmcOff);
             EXPECT_EQ(rig.driver.WindowId(), 0u);
             EXPECT_FALSE(rig.driver.HasTimer());
             EXPECT_FALSE(rig.driver.LibraryLoaded());
             EXPECT_EQ(rig.Log(), (std::vector<std::string>{"Log Started", "Opening port 1",
                                                            "OPEN_SIM_FAILED Failed", "stopping..."}));
         }},
        {"other init results",
         [](Rig& rig, FakeLibrary& fake) {
             // 1, 2, 4 and 5 have texts of their own and 9 stands for any unlisted result; 3 has
             // its own case above. One rig for all five also shows that Open can be tried again
             // after a failure.
             for (int32_t result : {1, 2, 4, 5, 9})
             {
                 fake.initResult = result;
                 EXPECT_FALSE(rig.driver.Open());
             }
             std::vector<std::string> failures;
             // Each attempt logs other lines too, so only the failure texts are kept, in the order
             // of the results.
             for (const std::string& line : rig.Log())
                 if (line.find("Failed") != std::string::npos)
                     failures.push_back(line);
             EXPECT_EQ(failures, (std::vector<std::string>{"OPEN_COM_FAILED Failed", "OPEN_LOG_FAILED Failed",
                                                           "OPEN_THREAD_FAILED Failed",
                                                           "OPEN_ALLREADY_OPEN Failed", "Something Failed"}));
         }},
        {"added in states 0 and 3 ignored",
         [](Rig& rig, FakeLibrary&) {
             // Called directly, because a driver that is off has no window to post to. The last
             // argument is the handle.
             rig.driver.HandleMessage(kRdsMsgTmcAdded, 0, 1);
             ASSERT_TRUE(rig.driver.Open());
             rig.driver.state = kRdsTmcClosing;
             rig.driver.HandleMessage(kRdsMsgTmcAdded, 0, 1);
             EXPECT_EQ(rig.driver.messageCount, 0);
             EXPECT_TRUE(rig.hooks.empty());
             // An add that comes while starting, before the ready, does count.
             rig.driver.state = kRdsTmcStarting;
             rig.driver.HandleMessage(kRdsMsgTmcAdded, 0, 1);
             EXPECT_EQ(rig.driver.messageCount, 1);
         }},
        {"lost while running, re-initialised, tuned again",
         [](Rig& rig, FakeLibrary& fake) {
             rig.driver.tunerMode = 1;
             rig.driver.frequency = 875;
             rig.Run();
             // Gives the loss something to clear: station, text and time by message, health and
             // provider by the poll.
             rig.Post(kRdsMsgStation);
             rig.Post(kRdsMsgRadiotext);
             rig.Post(kRdsMsgTime);
             rig.Tick();
             rig.TakeHooks();
             rig.Post(kRdsMsgLost);
             EXPECT_EQ(rig.driver.state, kRdsTmcLost);
             EXPECT_EQ(rig.TakeHooks(), (std::vector<std::string>{"state", "health", "station", "name", "text",
                                                                  "time", "provider"}));
             EXPECT_EQ(rig.driver.station, 0u);
             EXPECT_TRUE(rig.driver.stationName.empty());
             EXPECT_TRUE(rig.driver.radiotext.empty());
             EXPECT_EQ(rig.driver.rdsTime[1], 0);
             EXPECT_TRUE(rig.driver.providerName.empty());
             fake.calls.clear();
             // The loss itself starts nothing; the next timer tick calls ReInit and goes back to
             // starting. The driver then waits for a new ready, which sends the kept tuning again,
             // with no second InitV4.
             rig.Tick();
             EXPECT_EQ(rig.driver.state, kRdsTmcStarting);
             rig.Post(kRdsMsgReady);
             EXPECT_EQ(rig.driver.state, kRdsTmcRunning);
             EXPECT_EQ(fake.calls, (std::vector<std::string>{"ReInit", "ControlTuner 1 875"}));
         }},
        {"lost while starting, re-initialisation refused",
         [](Rig& rig, FakeLibrary& fake) {
             ASSERT_TRUE(rig.driver.Open());
             rig.Post(kRdsMsgLost);
             EXPECT_EQ(rig.driver.state, kRdsTmcLost);
             // Unlike a loss while running, one before the ready runs no hooks.
             EXPECT_TRUE(rig.hooks.empty());
             fake.reInitResult = 0;
             rig.Tick();
             EXPECT_EQ(rig.driver.state, kRdsTmcOff);
             EXPECT_EQ(rig.TakeHooks(), (std::vector<std::string>{"state"}));
         }},
        {"tuner refused",
         [](Rig& rig, FakeLibrary& fake) {
             fake.tunerResult = 0;
             // Open still succeeds, since the tuner is first commanded at the ready; the refusal
             // there shuts the driver down with a single state hook.
             ASSERT_TRUE(rig.driver.Open());
             rig.Post(kRdsMsgReady);
             EXPECT_EQ(rig.driver.state, kRdsTmcOff);
             EXPECT_FALSE(rig.driver.LibraryLoaded());
             EXPECT_EQ(rig.TakeHooks(), (std::vector<std::string>{"state"}));
         }},
        {"close while starting returns after ready",
         [](Rig& rig, FakeLibrary& fake) {
             ASSERT_TRUE(rig.driver.Open());
             // Posted, not yet dispatched: the close's own loop takes them.
             plat::PostToTarget(rig.driver.WindowId(), kRdsMsgTmcAdded, 0, 1);
             // The ready ends the close's wait. The add is queued ahead of it, so it is dispatched
             // while the driver is closing and must be ignored.
             plat::PostToTarget(rig.driver.WindowId(), kRdsMsgReady, 0, 0);
             fake.calls.clear();
             const uint32_t start = plat::TickMs();
             EXPECT_TRUE(rig.driver.Close());
             EXPECT_LT(plat::TickMs() - start, 3000u);
             EXPECT_EQ(rig.driver.state, kRdsTmcOff);
             EXPECT_EQ(rig.driver.messageCount, 0);
             EXPECT_TRUE(rig.hooks.empty()); // the add came in state 3
             // No ControlTuner here: a ready that arrives during the close does not tune.
             EXPECT_EQ(fake.calls, (std::vector<std::string>{"ClearTmc", "Uninit"}));
             rig.Pump(); // the tokens left on the main queue find nothing
         }},
        {"close while starting gives up after 3000 ms",
         [](Rig& rig, FakeLibrary&) {
             ASSERT_TRUE(rig.driver.Open());
             const uint32_t start = plat::TickMs();
             // No ready is ever posted, so the close waits out its limit and still reports
             // success; the 100 ms above it leave room for the steps of the wait.
             EXPECT_TRUE(rig.driver.Close());
             EXPECT_GE(plat::TickMs() - start, 3000u);
             EXPECT_LT(plat::TickMs() - start, 3100u);
             EXPECT_EQ(rig.driver.state, kRdsTmcOff);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Library and rig are new for each case, so scripted results and driver state do not carry
        // over.
        ScopedFakeLibrary lib;
        Rig rig;
        // A failed ASSERT returns from the case's lambda only; the remaining cases still run.
        c.run(rig, lib.fake);
    }
}

TEST(RdsTmcDriver, TunerCommandsByMode)
{
    // Indexed by mode. Modes 3 to 10 go in pairs, the odd one with the low bit set: 3 gives 0x11,
    // 4 gives 0x10. Modes 2, 11 and 12 give 0.
    const int32_t expected[] = {0x4F, 1, 0, 0x11, 0x10, 0x21, 0x20, 0x31, 0x30, 0x41, 0x40, 0, 0};
    for (int32_t mode = 0; mode <= 12; mode++)
        EXPECT_EQ(RdsTmcTunerCommand(mode), expected[mode]) << mode;
    EXPECT_EQ(RdsTmcTunerCommand(-1), 0);
    // Mode 11 is here because its command is 0, which must still be sent, as "ControlTuner 0 875".
    for (int32_t mode : {0, 1, 11})
    {
        ScopedFakeLibrary lib;
        Rig rig;
        rig.driver.tunerMode = mode;
        rig.driver.frequency = 875;
        rig.Run();
        EXPECT_EQ(lib.fake.calls.back(), "ControlTuner " + std::to_string(RdsTmcTunerCommand(mode)) + " 875");
    }
}

TEST(RdsTmcDriver, MissingEntryPointIsRefused)
{
    // The fake library is registered without this one entry point.
    ScopedFakeLibrary lib("RdsTmc_GetRdsTime");
    Rig rig;
    EXPECT_FALSE(rig.driver.Open());
    EXPECT_EQ(rig.driver.state, kRdsTmcOff);
    EXPECT_FALSE(rig.driver.LibraryLoaded());
    EXPECT_EQ(rig.driver.WindowId(), 0u);
    // The entry points are checked before the library is used, so not even InitV4 is called, and
    // the log has no "Opening port" line.
    EXPECT_TRUE(lib.fake.calls.empty());
    EXPECT_EQ(rig.Log(), (std::vector<std::string>{"Log Started", "entry point missing: RdsTmc_GetRdsTime"}));
}

TEST(RdsTmcDriver, NoLibraryNoWindow)
{
    // No library of that name at all (the built-in one replaced by nothing).
    plat::RegisterBuiltinLibrary(kRdsTmcLibraryName, {});
    {
        // Its own scope ends the driver before the empty library is unregistered. A library
        // without entry points is reported by the first name missed.
        Rig rig;
        EXPECT_FALSE(rig.driver.Open());
        EXPECT_EQ(rig.Log().back(), "entry point missing: RdsTmc_InitV4");
    }
    plat::UnregisterBuiltinLibrary(kRdsTmcLibraryName);

    // No queue to register the window on.
    ScopedFakeLibrary lib;
    // No Rig here, as its constructor would give the driver a queue.
    TempDir dir;
    CRdsTmcDriver driver;
    driver.OpenLog(true, dir.Path("log"));
    EXPECT_FALSE(driver.Open());
    EXPECT_EQ(driver.state, kRdsTmcOff);
    EXPECT_NE(dir.ReadFile("log").find("create window and timer failed"), std::string::npos);
    // InitV4 must not have been called without a window; an Uninit from the clean-up is allowed
    // but not required.
    EXPECT_TRUE(lib.fake.calls.empty() || lib.fake.calls == std::vector<std::string>{"Uninit"});
}
