#include "platform/power.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace plat
{
namespace
{
constexpr const char* kSystemFolder = "/sys/class/power_supply";

std::mutex g_folderLock;
std::string g_folder;

std::string Folder()
{
    std::lock_guard<std::mutex> lock(g_folderLock);
    return g_folder.empty() ? std::string(kSystemFolder) : g_folder;
}

// The first line of an attribute file, without its line end; empty when it
// cannot be read.
std::string ReadAttribute(const std::filesystem::path& supply, const char* name)
{
    std::FILE* f = std::fopen((supply / name).c_str(), "r");
    if (!f)
        return std::string();
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read)
        return std::string();
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A whole number 0..100 of the attribute; -1 when absent or not a number.
int ReadPercent(const std::filesystem::path& supply, const char* name)
{
    const std::string text = ReadAttribute(supply, name);
    if (text.empty() || text.size() > 4)
        return -1;
    int value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return std::min(value, 100);
}

// Supplies that feed the machine from outside: mains adapters, USB ports
// (the kernel's older "USB_..." kinds too) and wireless chargers.
bool IsExternalKind(const std::string& type)
{
    return type == "Mains" || type == "USB" || type.rfind("USB_", 0) == 0 || type == "Wireless";
}
} // namespace

bool ReadPowerStatus(PowerStatus& out)
{
    std::error_code error;
    std::filesystem::directory_iterator it(Folder(), error);
    if (error)
        return false;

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
        const std::string type = ReadAttribute(supply, "type");
        if (IsExternalKind(type))
        {
            sawExternalKind = true;
            if (ReadAttribute(supply, "online") == "1")
                status.externalPower = true;
        }
        else if (type == "Battery" && ReadAttribute(supply, "scope") != "Device")
        {
            status.hasBattery = true;
            const std::string state = ReadAttribute(supply, "status");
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
} // namespace plat
