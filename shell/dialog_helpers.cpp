/*
 * Closes dialogs through the "CloseDialog" command, either queued or run at once, and repaints
 * immediately by invalidating the parent before the frame copies its changes out.
 */
#include "shell/dialog_helpers.h"

#include "core/str.h"
#include "gui/app_hooks.h"
#include "gui/control.h"
#include "shell/app_frame.h"
#include "shell/frame_state.h"

void PostCloseDialog()
{
    QueueCommand(CStr(u"CloseDialog"));
}

void ExecuteCloseDialog()
{
    RunCommand(CStr(u"CloseDialog"));
}

void RepaintScreenNow()
{
    if (g_pApp)
        g_pApp->RepaintNow();
}

void RepaintWholeScreenNow(CControl& dialog)
{
    CControl* parent = dialog.GetParent();
    (parent ? parent : &dialog)->Invalidate(false);
    RepaintScreenNow();
}
