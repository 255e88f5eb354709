// The power status the device reports: whether external power is on and how
// full the battery is. Read from the kernel's power supply class
// (/sys/class/power_supply); tests point it at a folder of their own.
#pragma once

#include <cstdint>
#include <string>

namespace plat
{
struct PowerStatus
{
    bool externalPower = false;   // a mains or USB supply is online
    bool hasBattery = false;      // a battery of the system (not of a device such as a mouse)
    uint8_t batteryPercent = 255; // 0..100; 255 when no charge is known
};

// The current status. A machine without any power supply listed (a desktop)
// runs on external power and has no battery. False, with out unchanged, when
// the power supply class cannot be read.
bool ReadPowerStatus(PowerStatus& out);

// A folder read in place of /sys/class/power_supply (an empty text restores
// it). Main thread, before reading.
void SetPowerSupplyFolder(const std::string& folder);
} // namespace plat
