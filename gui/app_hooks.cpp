/*
 * Holds the one installed frame pointer, borrowed and not deleted here, and forwards commands
 * through it; the null test before each forwarded call spares callers their own.
 */
#include "gui/app_hooks.h"

namespace
{
IAppFrameHooks* g_appFrameHooks = nullptr;
}

void SetAppFrameHooks(IAppFrameHooks* hooks)
{
    g_appFrameHooks = hooks;
}

IAppFrameHooks* GetAppFrameHooks()
{
    return g_appFrameHooks;
}

void QueueCommand(const CStr& text)
{
    if (g_appFrameHooks)
        g_appFrameHooks->PostCommand(text);
}

void RunCommand(const CStr& text)
{
    if (g_appFrameHooks && text.IsNotEmpty())
        g_appFrameHooks->ExecuteCommand(text);
}

bool HasQueuedCommands()
{
    return g_appFrameHooks && g_appFrameHooks->HasPostedCommands();
}
