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
    // Only a window has a cursor; without one SDL may not even be loaded.
    if (!SdlWindowOpen())
        return;
    const SdlApi* sdl = Sdl();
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
    if (SdlWindowOpen())
        Sdl()->ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void ApplyCursorToWindow()
{
    if (g_depth > 0)
        ShowSystemCursor(true);
    if (!g_pointerVisible)
        Sdl()->ShowCursor(SDL_DISABLE);
}

bool IsPointerVisible()
{
    return g_pointerVisible;
}
} // namespace plat
