// Run-time libraries loaded by name ("gpstmc.dll" and the like). A name is
// looked up as lib<stem>.so in the program folder only, never searched for
// along the system's paths, so only the program's own libraries are loaded.
#pragma once

#include <string>

namespace plat
{
class Library
{
public:
    Library() = default;
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads the library for a device name ("gpstmc.dll" → "<folder>/libgpstmc.so")
    // from the given folder (the program folder when empty). False when missing.
    bool Load(const std::string& deviceName, const std::string& folder = {});
    // Loads a library by its full OS path.
    bool LoadPath(const std::string& osPath);
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }
    // The address of an exported function, or null.
    void* Find(const std::string& symbol) const;
    const std::string& Error() const { return m_error; }

    // "gpstmc.dll" → "libgpstmc.so"
    static std::string OsFileName(const std::string& deviceName);

private:
    void* m_handle = nullptr;
    std::string m_error;
};
}
