// Run-time libraries loaded by name ("gpstmc.dll" and the like). A name is
// looked up as lib<stem>.so in the program folder only, never searched for
// along the system's paths, so only the program's own libraries are loaded.
//
// Some libraries the device had are supplied by the program itself on Linux
// (the GPS driver library, over gpsd): such a built-in library is registered
// by its device name with its functions, and Load finds it before any file.
//
// Here: Library: run-time libraries by device name: a built-in library
// registered under that name (the GPS driver library over gpsd), else a file
// in the program folder only.
#pragma once

#include <map>
#include <memory>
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

    // Loads the library for a device name: a built-in library of that name, else
    // "<folder>/libgpstmc.so" for "gpstmc.dll" from the given folder (the program
    // folder when empty). False when missing.
    bool Load(const std::string& deviceName, const std::string& folder = {});
    // Loads a library by its full OS path.
    bool LoadPath(const std::string& osPath);
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr || m_builtin != nullptr; }
    // The address of an exported function, or null.
    void* Find(const std::string& symbol) const;
    const std::string& Error() const { return m_error; }

    // "gpstmc.dll" → "libgpstmc.so"
    static std::string OsFileName(const std::string& deviceName);

    using FunctionTable = std::map<std::string, void*>;

private:
    void* m_handle = nullptr;
    std::shared_ptr<const FunctionTable> m_builtin;
    std::string m_error;
};

// Registers (or replaces) a built-in library under a device name, matched without
// regard to case or folder as OsFileName does. Libraries already loaded keep the
// functions they had.
void RegisterBuiltinLibrary(const std::string& deviceName, Library::FunctionTable functions);
// Registers only when no library of that name is registered yet.
void RegisterBuiltinLibraryOnce(const std::string& deviceName, Library::FunctionTable functions);
void UnregisterBuiltinLibrary(const std::string& deviceName);
}
