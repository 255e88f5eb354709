#include "platform/sdl_library.h"

#include "platform/display.h" // PreloadSdl

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <thread>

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
    std::atomic<bool> loaded{false};
    std::mutex preloadMutex;
    std::thread preload;

    // A load still running at exit is waited for.
    ~Loader()
    {
        if (preload.joinable())
            preload.join();
    }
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
    void* handle = dlopen(kSdlSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        const char* why = dlerror();
        l.error = std::string("cannot load SDL2 (") + (why ? why : kSdlSoname) + ")";
        return;
    }
    SdlApi api;
    std::string missing;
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
    l.loaded.store(true, std::memory_order_release);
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

bool SdlLoaded()
{
    return TheLoader().loaded.load(std::memory_order_acquire);
}

void PreloadSdl()
{
    Loader& l = TheLoader();
    std::lock_guard<std::mutex> lock(l.preloadMutex);
    if (l.preload.joinable() || !NoWindowSystem().empty())
        return;
    l.preload = std::thread([] { Sdl(); });
}
}
