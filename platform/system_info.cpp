#include "platform/system_info.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace plat
{
namespace
{
std::mutex g_testMutex;
bool g_useTestFolders = false;
std::vector<std::string> g_testFolders;

// Reads a small text file (files under /proc and /sys report no size, so it is
// read to its end), at most maxBytes of it. Empty when it cannot be opened.
std::string ReadSmallFile(const std::string& path, size_t maxBytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(maxBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(maxBytes));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// Cuts the text at its first NUL and drops trailing blanks and line ends.
std::string Trim(std::string text)
{
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

bool IsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// Undoes the three-digit octal escapes of a mount table field (\040 blank,
// \011 tab, \012 newline, \134 backslash); anything else is kept as it is.
std::string Unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); i++)
    {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) && IsOctalDigit(field[i + 2])
            && IsOctalDigit(field[i + 3]))
        {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value > 0 && value < 256)
            {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

bool IsBelow(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}
}

std::vector<std::string> RemovableMountsFromTable(const std::string& mountsText)
{
    std::vector<std::string> folders;
    std::istringstream lines(mountsText);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string device;
        std::string mountPoint;
        if (!(fields >> device >> mountPoint))
            continue;
        mountPoint = Unescape(mountPoint);
        if (IsBelow(mountPoint, "/media/") || IsBelow(mountPoint, "/run/media/"))
            folders.push_back(mountPoint);
    }
    return folders;
}

std::vector<std::string> StorageCardFolders()
{
    {
        std::lock_guard<std::mutex> lock(g_testMutex);
        if (g_useTestFolders)
            return g_testFolders;
    }
    return RemovableMountsFromTable(ReadSmallFile("/proc/self/mounts", 1u << 20));
}

void SetStorageCardFoldersForTest(const std::vector<std::string>* folders)
{
    std::lock_guard<std::mutex> lock(g_testMutex);
    g_useTestFolders = folders != nullptr;
    g_testFolders = folders ? *folders : std::vector<std::string>{};
}

DeviceDescription ReadDeviceDescription()
{
    DeviceDescription d;
    d.deviceName = Trim(ReadSmallFile("/sys/class/dmi/id/product_name", 256));
    if (d.deviceName.empty())
        d.deviceName = Trim(ReadSmallFile("/proc/device-tree/model", 256));
    d.manufacturer = Trim(ReadSmallFile("/sys/class/dmi/id/sys_vendor", 256));
    return d;
}
}
