// The power status from the kernel's power supply class, read from folders
// laid out as /sys/class/power_supply lays them out (one folder per supply
// with its attribute files).
#include "platform/power.h"
#include "platform/sync.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <string>

namespace
{
// Points the service at the folder while it lives.
class ScopedPowerFolder
{
public:
    explicit ScopedPowerFolder(const std::string& folder) { plat::SetPowerSupplyFolder(folder); }
    ~ScopedPowerFolder() { plat::SetPowerSupplyFolder(std::string()); }
};

using Supply = std::map<std::string, std::string>; // attribute file -> contents
} // namespace

TEST(PowerStatus, FromThePowerSupplies)
{
    struct Case
    {
        const char* name;
        std::map<std::string, Supply> supplies;
        bool external, battery;
        int percent;
    };
    const Case cases[] = {
        {"desktop: nothing listed", {}, true, false, 255},
        {"laptop on its adapter",
         {{"AC", {{"type", "Mains\n"}, {"online", "1\n"}}},
          {"BAT0", {{"type", "Battery\n"}, {"capacity", "87\n"}, {"status", "Charging\n"}}}},
         true,
         true,
         87},
        {"laptop unplugged",
         {{"AC", {{"type", "Mains\n"}, {"online", "0\n"}}},
          {"BAT0", {{"type", "Battery\n"}, {"capacity", "42\n"}, {"status", "Discharging\n"}}}},
         false,
         true,
         42},
        {"two batteries: their mean",
         {{"ADP1", {{"type", "Mains\n"}, {"online", "0\n"}}},
          {"BAT0", {{"type", "Battery\n"}, {"capacity", "40\n"}}},
          {"BAT1", {{"type", "Battery\n"}, {"capacity", "61\n"}}}},
         false,
         true,
         50},
        {"a mouse's battery is not the machine's",
         {{"hidpp_battery_0", {{"type", "Battery\n"}, {"scope", "Device\n"}, {"capacity", "5\n"}}}},
         true,
         false,
         255},
        {"no adapter listed: the battery's state tells",
         {{"battery", {{"type", "Battery\n"}, {"capacity", "100\n"}, {"status", "Full\n"}}}},
         true,
         true,
         100},
        {"no adapter listed, discharging",
         {{"battery", {{"type", "Battery\n"}, {"capacity", "9\n"}, {"status", "Discharging\n"}}}},
         false,
         true,
         9},
        {"charge unknown",
         {{"BAT0", {{"type", "Battery\n"}, {"capacity", "n/a\n"}, {"status", "Discharging\n"}}}},
         false,
         true,
         255},
        {"USB power",
         {{"ucsi-source-psy-USBC000:001", {{"type", "USB\n"}, {"online", "1\n"}}},
          {"BAT0", {{"type", "Battery\n"}, {"capacity", "120\n"}, {"status", "Unknown\n"}}}},
         true,
         true,
         100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(dir.WriteFile("power_supply/.keep", ""));
        for (const auto& [supply, attributes] : c.supplies)
            for (const auto& [file, contents] : attributes)
                ASSERT_TRUE(dir.WriteFile("power_supply/" + supply + "/" + file, contents));
        ScopedPowerFolder folder(dir.Path("power_supply"));
        plat::PowerStatus status;
        ASSERT_TRUE(plat::ReadPowerStatus(status));
        EXPECT_EQ(status.externalPower, c.external);
        EXPECT_EQ(status.hasBattery, c.battery);
        EXPECT_EQ(status.batteryPercent, c.percent);
    }
}

TEST(PowerStatus, UnreadableClassLeavesTheStatusAlone)
{
    TempDir dir;
    ScopedPowerFolder folder(dir.Path("missing"));
    plat::PowerStatus status;
    status.batteryPercent = 33;
    EXPECT_FALSE(plat::ReadPowerStatus(status));
    EXPECT_EQ(status.batteryPercent, 33);
}

TEST(PowerStatus, ThisMachineAnswers)
{
    // The real class: whatever it lists, it reads (or the class is absent).
    plat::PowerStatus status;
    if (plat::ReadPowerStatus(status))
    {
        EXPECT_TRUE(status.batteryPercent <= 100 || status.batteryPercent == 255);
    }
}

// The watcher that stands for the power notifications: a change of the
// status, or a suspend and resume, ends the wait within one poll; the stop
// event ends it with false.
TEST(PowerWatcher, ChangesAndResumesEndTheWaitStopEndsTheWatch)
{
    TempDir dir;
    const std::string folder = dir.Path("power_supply");
    auto write = [&](const char* online, const char* capacity) {
        ASSERT_TRUE(dir.WriteFile("power_supply/AC/type", "Mains\n"));
        ASSERT_TRUE(dir.WriteFile("power_supply/AC/online", online));
        ASSERT_TRUE(dir.WriteFile("power_supply/BAT0/type", "Battery\n"));
        ASSERT_TRUE(dir.WriteFile("power_supply/BAT0/capacity", capacity));
    };
    write("1\n", "80\n");
    ScopedPowerFolder scoped(folder);
    std::atomic<int64_t> suspended{5000};
    plat::SetSuspendedMsReader([&] { return suspended.load(); });
    plat::Event stop(/*manualReset=*/true, /*initialState=*/false);
    constexpr uint32_t kPollMs = 10;

    plat::PowerWatcher watcher;
    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"mains off", [&] { write("0\n", "80\n"); }},
        {"charge drops", [&] { write("0\n", "79\n"); }},
        {"resumed", [&] { suspended += 60000; }},
        {"mains back", [&] { write("1\n", "79\n"); }},
    };
    for (const Step& step : steps)
    {
        step.change();
        // The change is seen at the first poll after it.
        EXPECT_TRUE(watcher.WaitForPowerChange(stop, kPollMs)) << step.what;
    }
    // A suspended time that moves by less than the gap is no resume; nothing
    // changed: the wait goes on until stopped.
    suspended += 200;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.Set();
    });
    EXPECT_FALSE(watcher.WaitForPowerChange(stop, kPollMs));
    stopper.join();
    EXPECT_FALSE(watcher.WaitForPowerChange(stop, kPollMs)) << "already stopped";
    plat::SetSuspendedMsReader(nullptr);
}

TEST(PowerWatcher, SuspendedTimeOfThisMachine)
{
    EXPECT_GE(plat::SuspendedMs(), 0);
}
