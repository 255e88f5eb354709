#include "platform/cursor.h"

#include <SDL.h>

namespace plat
{
namespace
{
i32 g_depth = 0;
u32 g_shown = 0;
bool g_pointerVisible = true;

void ShowSystemCursor(bool wait)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    // One cursor of each kind for the run; SDL keeps them.
    static SDL_Cursor* waitCursor = nullptr;
    static SDL_Cursor* arrowCursor = nullptr;
    SDL_Cursor*& cursor = wait ? waitCursor : arrowCursor;
    if (!cursor)
        cursor = SDL_CreateSystemCursor(wait ? SDL_SYSTEM_CURSOR_WAIT : SDL_SYSTEM_CURSOR_ARROW);
    if (cursor)
        SDL_SetCursor(cursor);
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
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool IsPointerVisible()
{
    return g_pointerVisible;
}
} // namespace plat
