/*
 * Maps device paths to OS paths and answers simple questions about files and folders. DevicePath
 * joins cleaned components to DeviceRoot, which is the folder set by SetDeviceRoot or else the
 * program folder. ResolvePath is a separate step that callers apply to an OS path, using
 * ListDirectory to find names that differ only in case. The root is shared state behind a mutex;
 * the program folder is worked out once and kept.
 */
#include "platform/paths.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat
{
namespace
{
std::mutex g_rootMutex;
std::string g_root;

std::string StripTrailingSlash(std::string s)
{
    // The size check keeps "/" itself from becoming empty.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}
}

std::string ProgramFolder()
{
    static const std::string folder = [] {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec)
            return std::string(".");
        return exe.parent_path().string();
    }();
    return folder;
}

void SetDeviceRoot(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    std::error_code ec;
    auto abs = std::filesystem::absolute(folder, ec);
    // Normalising is purely textual: "/data/x/../dev/" becomes "/data/dev/", then "/data/dev".
    g_root = StripTrailingSlash(ec ? folder : abs.lexically_normal().string());
}

std::string DeviceRoot()
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    return g_root.empty() ? ProgramFolder() : g_root;
}

std::string DevicePath(const std::string& devicePath)
{
    std::string rel;
    size_t i = 0;
    // Both slash kinds separate, and empty components are skipped: "\Screens\\a.bmp" yields
    // "Screens/a.bmp".
    while (i < devicePath.size())
    {
        size_t j = i;
        while (j < devicePath.size() && devicePath[j] != '/' && devicePath[j] != '\\')
            j++;
        std::string part = devicePath.substr(i, j - i);
        if (part == "." || part == "..")
            return {};
        if (!part.empty())
        {
            if (!rel.empty())
                rel += '/';
            rel += part;
        }
        i = j + 1;
    }
    std::string root = DeviceRoot();
    return rel.empty() ? root : root + "/" + rel;
}

bool FileExists(const std::string& osPath)
{
    struct stat st{};
    return stat(osPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& osPath)
{
    struct stat st{};
    return stat(osPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectories(const std::string& osPath)
{
    std::error_code ec;
    std::filesystem::create_directories(osPath, ec);
    // create_directories returns false for a folder that already exists, so the result comes from
    // checking the folder itself.
    return DirectoryExists(osPath);
}

std::vector<std::string> ListDirectory(const std::string& osPath)
{
    std::vector<std::string> names;
    std::error_code ec;
    // If the folder cannot be opened, the iterator equals the end and the loop body does not run.
    for (const auto& e : std::filesystem::directory_iterator(osPath, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ResolvePath(const std::string& osPath)
{
    // An exact match wins before any case-insensitive search.
    if (osPath.empty() || access(osPath.c_str(), F_OK) == 0)
        return osPath;
    // Walk the components, keeping the exact one when present, else the first
    // case-insensitive match in sorted order (so the choice is repeatable).
    std::string current = osPath[0] == '/' ? "/" : "";
    size_t i = osPath[0] == '/' ? 1 : 0;
    // With "/d/Screens/a.bmp" on disk, "/d/screens/A.bmp" keeps "d", swaps "screens" for
    // "Screens", then looks for "A.bmp" inside that folder and finds "a.bmp".
    while (i <= osPath.size())
    {
        size_t j = osPath.find('/', i);
        if (j == std::string::npos)
            j = osPath.size();
        std::string part = osPath.substr(i, j - i);
        if (!part.empty())
        {
            // A relative path starts with an empty prefix, so its first component is looked up in
            // the current folder.
            std::string base = current.empty() ? "." : current;
            std::string candidate = (current.empty() || current.back() == '/') ? current + part : current + "/" + part;
            if (access(candidate.c_str(), F_OK) != 0)
            {
                bool found = false;
                for (const std::string& name : ListDirectory(base))
                {
                    if (strcasecmp(name.c_str(), part.c_str()) == 0)
                    {
                        candidate = (current.empty() || current.back() == '/') ? current + name : current + "/" + name;
                        found = true;
                        break;
                    }
                }
                // One unmatched component gives back the whole original path, dropping case
                // corrections already made to earlier components.
                if (!found)
                    return osPath;
            }
            current = candidate;
        }
        i = j + 1;
    }
    return current;
}

std::string RuntimeFolder()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg && DirectoryExists(xdg))
        return StripTrailingSlash(xdg);
    return "/tmp";
}
}
