/*
 * Turns a device library name into function addresses, either from a process-wide table of
 * function maps or from a shared object opened with dlopen. Load tries the table first and falls
 * back to a file; Find then reads whichever source the object holds. Registration and lookup both
 * key on OsFileName, so they agree on one spelling. A built-in has to be registered before the
 * Load that should find it.
 */
#include "platform/library.h"

#include "platform/paths.h"

#include <cctype>
#include <dlfcn.h>
#include <mutex>

namespace plat
{
namespace
{
struct BuiltinTable
{
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const Library::FunctionTable>> libraries; // by OsFileName
};

BuiltinTable& Builtins()
{
    // Built on first use, so a registration made during static initialisation finds the table
    // ready.
    static BuiltinTable table;
    return table;
}

std::shared_ptr<const Library::FunctionTable> FindBuiltin(const std::string& deviceName)
{
    BuiltinTable& t = Builtins();
    std::lock_guard<std::mutex> lock(t.lock);
    auto it = t.libraries.find(Library::OsFileName(deviceName));
    // The returned shared_ptr keeps the map alive after the lock is gone, even if the entry is
    // then replaced or erased.
    return it == t.libraries.end() ? nullptr : it->second;
}
}

void RegisterBuiltinLibrary(const std::string& deviceName, Library::FunctionTable functions)
{
    BuiltinTable& t = Builtins();
    std::lock_guard<std::mutex> lock(t.lock);
    t.libraries[Library::OsFileName(deviceName)] = std::make_shared<const Library::FunctionTable>(std::move(functions));
}

void RegisterBuiltinLibraryOnce(const std::string& deviceName, Library::FunctionTable functions)
{
    BuiltinTable& t = Builtins();
    std::lock_guard<std::mutex> lock(t.lock);
    // For a new name operator[] inserts a null pointer, which is what marks the slot as free here.
    auto& slot = t.libraries[Library::OsFileName(deviceName)];
    if (!slot)
        slot = std::make_shared<const Library::FunctionTable>(std::move(functions));
}

void UnregisterBuiltinLibrary(const std::string& deviceName)
{
    BuiltinTable& t = Builtins();
    std::lock_guard<std::mutex> lock(t.lock);
    t.libraries.erase(Library::OsFileName(deviceName));
}

Library::~Library()
{
    Unload();
}

// "\Prog\GPSTMC.DLL" is cut to "GPSTMC.DLL", then "GPSTMC", and becomes "libgpstmc.so". Only the
// last extension goes: "a.b.dll" gives "liba.b.so".
std::string Library::OsFileName(const std::string& deviceName)
{
    std::string stem = deviceName;
    size_t slash = stem.find_last_of("/\\");
    if (slash != std::string::npos)
        stem = stem.substr(slash + 1);
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos)
        stem = stem.substr(0, dot);
    for (char& c : stem)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "lib" + stem + ".so";
}

bool Library::Load(const std::string& deviceName, const std::string& folder)
{
    if (auto builtin = FindBuiltin(deviceName))
    {
        // Dropping the old library first keeps m_handle and m_builtin from both being set.
        Unload();
        m_builtin = std::move(builtin);
        m_error.clear();
        return true;
    }
    std::string dir = folder.empty() ? ProgramFolder() : folder;
    return LoadPath(ResolvePath(dir + "/" + OsFileName(deviceName)));
}

bool Library::LoadPath(const std::string& osPath)
{
    // The previous library goes before the attempt, so a failed load leaves nothing loaded.
    Unload();
    // A path with a slash makes dlopen load exactly that file, with no search.
    std::string path = osPath.find('/') == std::string::npos ? "./" + osPath : osPath;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
    {
        const char* err = dlerror();
        m_error = err ? err : "cannot load " + path;
        return false;
    }
    m_error.clear();
    return true;
}

void Library::Unload()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
    m_builtin.reset();
}

void* Library::Find(const std::string& symbol) const
{
    if (m_builtin)
    {
        auto it = m_builtin->find(symbol);
        return it == m_builtin->end() ? nullptr : it->second;
    }
    return m_handle ? dlsym(m_handle, symbol.c_str()) : nullptr;
}
}
