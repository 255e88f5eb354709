/*
 * Merges the kernel's listed power supplies into one PowerStatus and watches it for change by
 * polling. Adapters decide external power where one is listed, and batteries give an averaged
 * charge. PowerWatcher keeps the last status and suspended time and compares each new reading with
 * them. The folder and the suspended-time reader are process-wide settings behind one mutex, which
 * is released before files are read or the reader is called.
 */
#include "platform/power.h"

#include "platform/sync.h"
#include "platform/sys_text.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <time.h>

namespace plat
{
namespace
{
constexpr const char* kSystemFolder = "/sys/class/power_supply";

std::mutex g_folderLock;
std::string g_folder;
std::function<int64_t()> g_suspendedReader; // g_folderLock

int64_t ClockMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool SameStatus(const PowerStatus& a, const PowerStatus& b)
{
    // All three fields count, so a charge going from 80 to 79 is a change by itself.
    return a.externalPower == b.externalPower && a.hasBattery == b.hasBattery && a.batteryPercent == b.batteryPercent;
}

std::string Folder()
{
    std::lock_guard<std::mutex> lock(g_folderLock);
    return g_folder.empty() ? std::string(kSystemFolder) : g_folder;
}

// One attribute of a supply ("type", "online", ...); empty when absent.
std::string Attribute(const std::filesystem::path& supply, const char* name)
{
    return ReadSmallFile((supply / name).string());
}

// A whole number 0..100 of the attribute; -1 when absent or not a number.
int ReadPercent(const std::filesystem::path& supply, const char* name)
{
    // A reading above 100, such as 104, is cut to 100. The -1 for a missing number keeps that
    // battery out of the average.
    const int value = ParseDecimalDigits(Attribute(supply, name), /*maxDigits=*/4);
    return value < 0 ? -1 : std::min(value, 100);
}

// Supplies that feed the machine from outside: mains adapters, USB ports
// (the kernel's older "USB_..." kinds too) and wireless chargers.
bool IsExternalKind(const std::string& type)
{
    // rfind with position 0 can match only at the start, so this is a prefix test.
    return type == "Mains" || type == "USB" || type.rfind("USB_", 0) == 0 || type == "Wireless";
}
} // namespace

bool ReadPowerStatus(PowerStatus& out)
{
    std::error_code error;
    std::filesystem::directory_iterator it(Folder(), error);
    if (error)
        return false;

    // Collected in a local that reaches out only at the end, so an early return leaves the
    // caller's value as it was.
    PowerStatus status;
    bool sawExternalKind = false;
    bool batteryOnCharger = false;
    int percentSum = 0;
    int percentCount = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error))
    {
        if (error)
            return false;
        const std::filesystem::path supply = it->path();
        const std::string type = Attribute(supply, "type");
        if (IsExternalKind(type))
        {
            // Set for an offline adapter too: once an adapter is listed, the battery's state no
            // longer decides external power.
            sawExternalKind = true;
            if (Attribute(supply, "online") == "1")
                status.externalPower = true;
        }
        else if (type == "Battery" && Attribute(supply, "scope") != "Device")
        {
            // A missing scope attribute reads as empty, so such a battery counts as the system's.
            status.hasBattery = true;
            const std::string state = Attribute(supply, "status");
            if (state == "Charging" || state == "Full" || state == "Not charging")
                batteryOnCharger = true;
            const int percent = ReadPercent(supply, "capacity");
            if (percent >= 0)
            {
                percentSum += percent;
                ++percentCount;
            }
        }
    }
    // Without a listed adapter, the battery's state tells; a machine without
    // a battery runs on external power.
    if (!sawExternalKind)
        status.externalPower = !status.hasBattery || batteryOnCharger;
    // Integer average over the batteries that gave a number: 80 and 45 give 125 / 2 = 62. With
    // none, the default 255 stays.
    if (percentCount > 0)
        status.batteryPercent = static_cast<uint8_t>(percentSum / percentCount);
    out = status;
    return true;
}

void SetPowerSupplyFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_folderLock);
    g_folder = folder;
}

int64_t SuspendedMs()
{
    // The reader is copied under the lock and called after its release, so it may itself call a
    // function that takes the lock without a deadlock.
    std::function<int64_t()> reader;
    {
        std::lock_guard<std::mutex> lock(g_folderLock);
        reader = g_suspendedReader;
    }
    if (reader)
        return reader();
    // The clocks are read at slightly different moments, so the gap can waver a little without any
    // suspend; the watcher's kResumeGapMs threshold absorbs that.
    return ClockMs(CLOCK_BOOTTIME) - ClockMs(CLOCK_MONOTONIC);
}

void SetSuspendedMsReader(std::function<int64_t()> reader)
{
    std::lock_guard<std::mutex> lock(g_folderLock);
    g_suspendedReader = std::move(reader);
}

PowerWatcher::PowerWatcher()
{
    // If this reading fails, the first one that succeeds later becomes the baseline and is not
    // reported as a change.
    m_haveLast = ReadPowerStatus(m_last);
    m_suspended = SuspendedMs();
}

bool PowerWatcher::WaitForPowerChange(Event& stop, uint32_t pollMs)
{
    for (;;)
    {
        if (stop.IsSet() || stop.Wait(pollMs))
            return false;
        const int64_t suspended = SuspendedMs();
        const bool resumed = suspended - m_suspended > kResumeGapMs;
        // Stored on each pass, so growth is measured per poll: two suspends of 600 ms seen in
        // separate polls do not add up to a resume.
        m_suspended = suspended;
        PowerStatus now;
        bool changed = false;
        if (ReadPowerStatus(now))
        {
            changed = m_haveLast && !SameStatus(now, m_last);
            m_last = now;
            m_haveLast = true;
        }
        // m_last already holds the new reading, so a change is reported once.
        if (changed || resumed)
            return true;
    }
}
} // namespace plat
