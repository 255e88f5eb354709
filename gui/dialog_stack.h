// The process-wide dialog collections: every constructed dialog, in order of
// construction, and the stack of open dialogs (bottom first, the last one on
// top). Dialogs enter the first list when they are constructed and leave
// both when they are destroyed; the dialog manager pushes and pops the
// stack. Main thread only.
#pragma once

#include <vector>

class CDialog;

// Every constructed dialog, oldest first.
const std::vector<CDialog*>& AllDialogs();
bool IsKnownDialog(const CDialog* dialog);
// Called by the CDialog constructor.
void AddToAllDialogs(CDialog* dialog);
// Erases every occurrence of the dialog from the open stack, then the dialog
// from the list of all dialogs; a null dialog is ignored. Called by the
// CDialog destructor.
void UnregisterDialog(CDialog* dialog);

// The open stack.
std::vector<CDialog*>& OpenDialogStack();
// The top of the open stack, or null.
CDialog* GetTopDialog();
// Whether the dialog is anywhere in the open stack.
bool IsDialogOpen(const CDialog* dialog);
bool IsDialogStackEmpty();
