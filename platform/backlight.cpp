/*
 * Sets the screen brightness by writing a number into a sysfs file. A request picks the first
 * device folder by name, reads its maximum, scales the level to that range and writes the result
 * as text. Nothing is cached, so a device that appears later is found by the next call. The folder
 * searched is a global that a scope object can swap for a while.
 */
#include "platform/backlight.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace plat
{
namespace
{
// Has no lock, so swap it only while no other thread sets the level.
std::string g_folder = "/sys/class/backlight";

// The first device folder by name; empty when there is none.
std::string FirstDevice()
{
    DIR* dir = opendir(g_folder.c_str());
    if (!dir)
        return {};
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    if (names.empty())
        return {};
    // readdir gives no fixed order; sorting makes the choice repeatable.
    std::sort(names.begin(), names.end());
    return g_folder + "/" + names.front();
}

// A small decimal file of the class; false when unreadable or no number.
bool ReadNumber(const std::string& path, long& value)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // The last byte stays zero, so strtol finds an end.
    char buffer[32] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    if (n == 0)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(buffer, &end, 10);
    return end != buffer && errno == 0;
}
} // namespace

bool SetBacklightLevel(int level)
{
    if (level < 1 || level > kBacklightLevels)
        return false;
    const std::string device = FirstDevice();
    if (device.empty())
        return false;
    long maximum = 0;
    if (!ReadNumber(device + "/max_brightness", maximum) || maximum <= 0 || maximum > (1L << 30))
        return false;
    // Adding half the divisor rounds to nearest: maximum 255 at level 3 gives 769 / 8 = 96.
    // Maximum 3 at level 1 gives 0, raised to 1.
    const long value = std::max(1L, (maximum * level + kBacklightLevels / 2) / kBacklightLevels);
    const int fd = open((device + "/brightness").c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const std::string text = std::to_string(value) + "\n";
    const ssize_t written = write(fd, text.data(), text.size());
    // A failed close also counts as a refused write.
    const bool closed = close(fd) == 0;
    return written == static_cast<ssize_t>(text.size()) && closed;
}

ScopedBacklightFolder::ScopedBacklightFolder(const std::string& folder) : m_previous(g_folder)
{
    g_folder = folder;
}

// Nested scopes must end in reverse order to restore the right folder.
ScopedBacklightFolder::~ScopedBacklightFolder()
{
    g_folder = m_previous;
}
} // namespace plat
