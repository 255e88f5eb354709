#include "platform/library.h"

#include "platform/paths.h"

#include <cctype>
#include <dlfcn.h>

namespace plat
{
Library::~Library()
{
    Unload();
}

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
    std::string dir = folder.empty() ? ProgramFolder() : folder;
    return LoadPath(ResolvePath(dir + "/" + OsFileName(deviceName)));
}

bool Library::LoadPath(const std::string& osPath)
{
    Unload();
    // A path with a slash makes dlopen load exactly that file, with no search.
    std::string path = osPath.find('/') == std::string::npos ? "./" + osPath : osPath;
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
}

void* Library::Find(const std::string& symbol) const
{
    return m_handle ? dlsym(m_handle, symbol.c_str()) : nullptr;
}
}
