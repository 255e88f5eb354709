// The power status from the kernel's power supply class, read from folders
// laid out as /sys/class/power_supply lays them out (one folder per supply
// with its attribute files).
#include "platform/power.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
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
