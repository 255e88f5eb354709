/*
 * Holds the two dialog lists as plain pointers in function statics built on first use, answers
 * lookups by comparing addresses without touching the dialogs, and lets a dying dialog be cleared
 * from both lists and the name registry in one call.
 */
#include "gui/dialog_stack.h"

#include "gui/dialog_manager.h"

#include <algorithm>

namespace
{
std::vector<CDialog*>& AllList()
{
    static std::vector<CDialog*> all;
    return all;
}
} // namespace

const std::vector<CDialog*>& AllDialogs()
{
    return AllList();
}

bool IsKnownDialog(const CDialog* dialog)
{
    const std::vector<CDialog*>& all = AllList();
    return dialog && std::find(all.begin(), all.end(), dialog) != all.end();
}

void AddToAllDialogs(CDialog* dialog)
{
    // A second call for the same dialog adds nothing, so a walk over the list meets it once.
    if (dialog && !IsKnownDialog(dialog))
        AllList().push_back(dialog);
}

void UnregisterDialog(CDialog* dialog)
{
    if (!dialog)
        return;
    std::vector<CDialog*>& stack = OpenDialogStack();
    // A dialog pushed twice has two entries: a stack of A, B, A without A becomes B.
    stack.erase(std::remove(stack.begin(), stack.end(), dialog), stack.end());
    std::vector<CDialog*>& all = AllList();
    all.erase(std::remove(all.begin(), all.end(), dialog), all.end());
    ForgetRegisteredDialog(dialog);
}

std::vector<CDialog*>& OpenDialogStack()
{
    static std::vector<CDialog*> stack;
    return stack;
}

CDialog* GetTopDialog()
{
    const std::vector<CDialog*>& stack = OpenDialogStack();
    return stack.empty() ? nullptr : stack.back();
}

bool IsDialogOpen(const CDialog* dialog)
{
    const std::vector<CDialog*>& stack = OpenDialogStack();
    return dialog && std::find(stack.begin(), stack.end(), dialog) != stack.end();
}

bool IsDialogStackEmpty()
{
    return OpenDialogStack().empty();
}
