// SDL2, loaded when a window or SDL's sound is first asked for. The program
// does not link SDL: a headless run (tests, shots, benchmarks) never loads it
// or the few dozen libraries it depends on.
//
// The window, sound, cursor and message-box backends call SDL through the
// table Sdl() returns; the table's members are SDL's functions of the same
// name without the "SDL_" prefix (sdl->CreateWindow is SDL_CreateWindow),
// typed from SDL's own header. SDL is looked up by its soname
// ("libSDL2-2.0.so.0") along the system's library paths, as the linker's
// dependency on it was; a missing library or function leaves the table null
// and says why (SdlLoadError), and the backend reports it where the window
// or sound was asked for.
//
// Here: Sdl (the table, loaded once, thread-safe), SdlWindowOpen (whether a
// window is open, for the cursor and message boxes).
#pragma once

#include <SDL.h>

#include <string>

namespace plat
{
#define VQ_SDL_FUNCTIONS(X)                                                                                       \
    X(CloseAudioDevice) X(CreateRenderer) X(CreateSystemCursor) X(CreateTexture) X(CreateWindow)                   \
    X(CreateRGBSurfaceWithFormatFrom) X(DestroyRenderer) X(DestroyTexture) X(DestroyWindow) X(DisableScreenSaver)  \
    X(EnableScreenSaver) X(FreeSurface) X(GetError) X(GetModState) X(GetWindowSurface) X(HideWindow)              \
    X(InitSubSystem) X(OpenAudioDevice) X(PauseAudioDevice) X(PollEvent) X(PushEvent) X(QuitSubSystem)            \
    X(RaiseWindow) X(RegisterEvents) X(RenderClear) X(RenderCopy) X(RenderCopyEx) X(RenderPresent)               \
    X(RenderSetLogicalSize) X(SetCursor) X(SetHint) X(SetWindowFullscreen) X(SetWindowSize) X(ShowCursor)         \
    X(ShowSimpleMessageBox) X(ShowWindow) X(StartTextInput) X(TLSCleanup) X(UpdateTexture)                      \
    X(UpdateWindowSurfaceRects) X(UpperBlit) X(WaitEventTimeout) X(WasInit)

struct SdlApi
{
#define VQ_SDL_MEMBER(name) decltype(&::SDL_##name) name = nullptr;
    VQ_SDL_FUNCTIONS(VQ_SDL_MEMBER)
#undef VQ_SDL_MEMBER
};

// SDL's functions, loading the library on the first call (other threads'
// calls wait for that load); null when it cannot be loaded.
const SdlApi* Sdl();
// Why Sdl() returns null ("" when it does not); loads as Sdl() does.
std::string SdlLoadError();
// Whether the display's SDL window is open (main thread): the cursor and
// message boxes use SDL only then. The display sets it when its window is
// ready and then calls ApplyCursorToWindow (cursor.cpp), so a wait cursor
// begun while the window was being made shows on it.
bool SdlWindowOpen();
void SetSdlWindowOpen(bool open);
void ApplyCursorToWindow();
// Why no window can be opened here ("" when one can): no display in the
// environment, or SDL's dummy video driver.
std::string NoWindowSystem();
}
