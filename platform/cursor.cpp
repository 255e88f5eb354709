#include "platform/cursor.h"

#include "platform/sdl_library.h"

namespace plat
{
namespace
{
i32 g_depth = 0;
u32 g_shown = 0;
bool g_pointerVisible = true;

void ShowSystemCursor(bool wait)
{
    // Only a window has a cursor; without one SDL is not even loaded.
    const SdlApi* sdl = SdlLoaded() ? Sdl() : nullptr;
    if (!sdl || sdl->WasInit(SDL_INIT_VIDEO) == 0)
        return;
    // One cursor of each kind for the run; SDL keeps them.
    static SDL_Cursor* waitCursor = nullptr;
    static SDL_Cursor* arrowCursor = nullptr;
    SDL_Cursor*& cursor = wait ? waitCursor : arrowCursor;
    if (!cursor)
        cursor = sdl->CreateSystemCursor(wait ? SDL_SYSTEM_CURSOR_WAIT : SDL_SYSTEM_CURSOR_ARROW);
    if (cursor)
        sdl->SetCursor(cursor);
}
} // namespace

void BeginWaitCursor()
{
    if (g_depth++ == 0)
    {
        g_shown++;
        ShowSystemCursor(true);
    }
}

void EndWaitCursor()
{
    if (g_depth <= 0)
        return;
    if (--g_depth == 0)
        ShowSystemCursor(false);
}

i32 WaitCursorDepth()
{
    return g_depth;
}

u32 WaitCursorShowCount()
{
    return g_shown;
}

void SetPointerVisible(bool visible)
{
    g_pointerVisible = visible;
    const SdlApi* sdl = SdlLoaded() ? Sdl() : nullptr;
    if (sdl && sdl->WasInit(SDL_INIT_VIDEO) != 0)
        sdl->ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool IsPointerVisible()
{
    return g_pointerVisible;
}
} // namespace plat
