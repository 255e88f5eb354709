// The power status the device reports: whether external power is on and how
// full the battery is. Read from the kernel's power supply class
// (/sys/class/power_supply); tests point it at a folder of their own.
//
// Here: ReadPowerStatus: external power and battery charge from
// /sys/class/power_supply (a machine listing none runs on external power);
// SetPowerSupplyFolder for tests PowerWatcher::WaitForPowerChange polls it and
// the suspended time (CLOCK_BOOTTIME - CLOCK_MONOTONIC) until one changes or a
// stop event is set.
#pragma once

#include <cstdint>
#include <functional>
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

// Milliseconds the system spent suspended since it booted: the gap between
// the boot-time clock (which runs on through a suspend) and the monotonic
// clock (which stops). It grows by the length of each suspend.
int64_t SuspendedMs();
// Tests replace the reading (null restores the system's).
void SetSuspendedMsReader(std::function<int64_t()> reader);

class Event;

// What stands for the system's power notifications: a watcher that polls
// the power status and the suspended time. One thread uses it.
class PowerWatcher
{
public:
    // A resume counts once the suspended time grew by more than this.
    static constexpr int64_t kResumeGapMs = 1000;

    // Takes the first reading.
    PowerWatcher();
    // Waits, looking every pollMs, until the power status differs from the
    // last reading (external power, battery present, charge) or the system
    // was suspended and resumed: true. False once stop is set (at once when
    // it already is). A status that cannot be read counts as no change.
    bool WaitForPowerChange(Event& stop, uint32_t pollMs);

private:
    PowerStatus m_last;
    bool m_haveLast = false;
    int64_t m_suspended = 0;
};
} // namespace plat
