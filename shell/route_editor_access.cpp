/*
 * The dynamic_cast crosses from the dialog to its interface, passing null through.
 */
#include "shell/route_editor_access.h"

#include "gui/dialog.h"
#include "gui/dialog_manager.h"

IRouteEditor* FindRouteEditor()
{
    return dynamic_cast<IRouteEditor*>(FindDialog(CStr(u"rtedDlg")));
}
