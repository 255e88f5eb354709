// Mesa's off-screen renderer, loaded at run time so that nothing of ours
// links against it: the reference that tests and benchmarks compare the
// software renderer with where Debian's libOSMesa is installed. Without it
// Library() is nullptr and the callers skip their comparison.
//
//     void (*finish)() = nullptr;
//     if (osmesa::Load(finish, "glFinish") &&
//         osmesa::MakeCurrent(kRgb565, pixels.data(), kUnsignedShort565, w, h))
//         ...
#pragma once

#include <dlfcn.h>

namespace osmesa
{
// The library, opened once and kept for the whole run.
inline void* Library()
{
    static void* const lib = [] {
        void* l = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
        return l ? l : dlopen("libOSMesa.so.6", RTLD_NOW | RTLD_LOCAL);
    }();
    return lib;
}

// Looks up one function of the library into fn; false when it is missing.
template <typename F> bool Load(F& fn, const char* name)
{
    void* lib = Library();
    fn = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
    return fn != nullptr;
}

// Creates a context of a pixel format (no depth, stencil or accumulation
// buffer) and makes it current on the caller's buffer of width x height
// pixels of the given type. Returns the context, nullptr on failure.
inline void* MakeCurrent(unsigned format, void* pixels, unsigned type, int width, int height)
{
    void* (*create)(unsigned, int, int, int, void*) = nullptr;
    unsigned char (*makeCurrent)(void*, void*, unsigned, int, int) = nullptr;
    if (!Load(create, "OSMesaCreateContextExt") || !Load(makeCurrent, "OSMesaMakeCurrent"))
        return nullptr;
    void* context = create(format, 0, 0, 0, nullptr);
    return context && makeCurrent(context, pixels, type, width, height) ? context : nullptr;
}
} // namespace osmesa
