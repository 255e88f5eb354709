/*
 * Loads SDL2 with dlopen on first use and hands out a table of its functions, or a text saying why
 * there is none. Sdl and SdlLoadError both go through Loaded, whose call_once runs Load a single
 * time, so a failure is remembered and not retried. The window flag is separate, a plain bool
 * without a lock, and so belongs to one thread.
 */
#include "platform/sdl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace plat
{
namespace
{
constexpr const char* kSdlSoname = "libSDL2-2.0.so.0";

struct Loader
{
    std::once_flag once;
    SdlApi api;
    bool ok = false;
    std::string error;
};

Loader& TheLoader()
{
    static Loader loader;
    return loader;
}

void Load(Loader& l)
{
    // The library stays loaded for the run: SDL's threads and handlers may
    // outlive any one window or sound.
    void* handle = dlopen(kSdlSoname, RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
    {
        const char* why = dlerror();
        l.error = std::string("cannot load SDL2 (") + (why ? why : kSdlSoname) + ")";
        return;
    }
    // Filled in a local and copied to the loader only when complete, so callers never get a table
    // with gaps.
    SdlApi api;
    std::string missing;
// Goes through the whole list instead of stopping at the first gap, so the error text names each
// missing function.
#define VQ_SDL_FIND(name)                                                                                          \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, "SDL_" #name));                                \
    if (!api.name)                                                                                                 \
        missing += (missing.empty() ? "SDL_" : ", SDL_") + std::string(#name);
    VQ_SDL_FUNCTIONS(VQ_SDL_FIND)
#undef VQ_SDL_FIND
    if (!missing.empty())
    {
        l.error = std::string(kSdlSoname) + " lacks " + missing;
        dlclose(handle);
        return;
    }
    l.api = api;
    l.ok = true;
}

Loader& Loaded()
{
    Loader& l = TheLoader();
    std::call_once(l.once, [&l] { Load(l); });
    return l;
}
}

const SdlApi* Sdl()
{
    Loader& l = Loaded();
    return l.ok ? &l.api : nullptr;
}

std::string SdlLoadError()
{
    return Loaded().error;
}

namespace
{
bool g_windowOpen = false;
}

bool SdlWindowOpen()
{
    return g_windowOpen;
}

void SetSdlWindowOpen(bool open)
{
    g_windowOpen = open;
}
}
