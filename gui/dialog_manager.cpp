#include "gui/dialog_manager.h"

#include "gui/app_hooks.h"
#include "gui/dialog.h"
#include "gui/localize.h"
#include "gui/sdf_reader.h"

#include <iterator>
#include <map>

namespace
{
const char16_t kScreenSkinName[] = u"screen";

// Never destroyed: dialogs that die at exit, after this file's statics,
// still take their names out of it.
std::map<CStr, CDialog*>& Registry()
{
    static auto* registry = new std::map<CStr, CDialog*>();
    return *registry;
}

bool ShuttingDown()
{
    IAppFrameHooks* app = GetAppFrameHooks();
    return app && app->IsShuttingDown();
}

CDialog* KeyboardDialog()
{
    IAppFrameHooks* app = GetAppFrameHooks();
    return app ? app->GetKeyboardDialog() : nullptr;
}

CControl* Desktop()
{
    ISkinHost* host = GetSkinHost();
    return host ? host->GetDesktopControl() : nullptr;
}

// Makes a control visible unless the application is closing; SetVisible
// repaints the change.
void ShowUnlessShuttingDown(CControl* control)
{
    if (!ShuttingDown())
        control->SetVisible(true);
}

// The keyboard goes with a dialog that wants it.
void AttachKeyboard(CDialog* dialog)
{
    CDialog* keyboard = KeyboardDialog();
    if (!keyboard || keyboard == dialog || !dialog->WantsKeyboard())
        return;
    keyboard->SetParent(dialog);
    ShowUnlessShuttingDown(keyboard);
}

// Calls f for every constructed dialog, oldest first. A copy of the list: a
// handler may construct or destroy dialogs.
template <typename F>
void ForEachDialog(F f)
{
    const std::vector<CDialog*> all = AllDialogs();
    for (CDialog* dialog : all)
    {
        if (IsKnownDialog(dialog))
            f(dialog);
    }
}

void LoadPendingSkin(CDialog* dialog)
{
    if (dialog->IsSkinLoadPending())
        dialog->LoadSkin(dialog->GetSkinName(), /*asTemplate=*/false, nullptr);
}
} // namespace

void RegisterDialog(CDialog* dialog, const CStr& name)
{
    if (!dialog)
        return;
    Registry()[name] = dialog;
}

CDialog* FindDialog(const CStr& name)
{
    std::map<CStr, CDialog*>& registry = Registry();
    auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second;
}

void ForgetRegisteredDialog(const CDialog* dialog)
{
    // A destroyed dialog is never handed out, not even to a new dialog that
    // happens to be built at its address.
    std::map<CStr, CDialog*>& registry = Registry();
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second == dialog ? registry.erase(it) : std::next(it);
}

bool ShowDialog(CDialog* dialog)
{
    if (!dialog || ShuttingDown() || !IsKnownDialog(dialog))
        return false;
    LoadPendingSkin(dialog);

    std::vector<CDialog*>& stack = OpenDialogStack();
    if (!stack.empty())
    {
        CDialog* old = stack.back();
        if (old->IsVisible())
            old->SetVisible(false);
        old->OnTick(0);
        old->SetActive(false);
    }
    stack.push_back(dialog);
    SetDialogTextPrefix(dialog->GetTextPrefix());

    AttachKeyboard(dialog);
    ShowUnlessShuttingDown(dialog);
    if (CControl* desktop = Desktop())
        CControl::SetFocusedChild(desktop, dialog); // the focus path moves to the new top
    dialog->OnBroughtToTop();
    dialog->SetActive(true);
    dialog->SetOnStack(true);
    dialog->OnShow();
    return true;
}

void ShowDialogIfNotTop(CDialog* dialog)
{
    if (GetTopDialog() != dialog)
        ShowDialog(dialog);
}

CDialog* CloseTopDialog()
{
    std::vector<CDialog*>& stack = OpenDialogStack();
    if (stack.empty())
        return nullptr;
    CDialog* closing = stack.back();
    if (IAppFrameHooks* app = GetAppFrameHooks())
        app->AddRepaintSkip();
    closing->SetActive(false);
    closing->OnClose();
    closing->SetOnStack(false);
    if (closing->IsVisible())
        closing->SetVisible(false);

    // OnClose may have changed the stack; take off the dialog being closed.
    if (stack.empty())
    {
        SetDialogTextPrefix(CStr());
        return closing;
    }
    stack.pop_back();
    if (stack.empty())
    {
        SetDialogTextPrefix(CStr());
        return closing;
    }

    CDialog* next = stack.back();
    SetDialogTextPrefix(next->GetTextPrefix());
    const bool shuttingDown = ShuttingDown();
    if (!shuttingDown)
        LoadPendingSkin(next);
    AttachKeyboard(next);
    ShowUnlessShuttingDown(next);
    if (CControl* desktop = Desktop())
        CControl::SetFocusedChild(desktop, next);
    // Mode none: the control that had the focus in it gets it back.
    CControl::SetFocus(next, CControl::kFocusNone);
    if (!shuttingDown)
    {
        next->OnBroughtToTop();
        next->SetActive(true);
    }
    return next;
}

void BroadcastDialogTick(u32 elapsedMs)
{
    ForEachDialog([elapsedMs](CDialog* dialog) { dialog->OnTick(elapsedMs); });
}

void BroadcastDialogIdle()
{
    ForEachDialog([](CDialog* dialog) { dialog->OnIdle(); });
}

void BroadcastLanguageChanged()
{
    ForEachDialog([](CDialog* dialog) { dialog->OnLanguageChanged(); });
}

void ReloadAllDialogs()
{
    ISkinHost* host = GetSkinHost();
    if (CControl* desktop = host ? host->GetDesktopControl() : nullptr)
    {
        ResourceProvider* provider = desktop->GetResourceProvider();
        desktop->ClearSkin();
        desktop->SetResourceProvider(provider);
        LoadScreenSkin(kScreenSkinName, *desktop, *host);
    }

    const std::vector<CDialog*> all = AllDialogs();
    for (CDialog* dialog : all)
    {
        if (!IsKnownDialog(dialog))
            continue;
        dialog->SetSkinLoadPending(true);
        dialog->OnSkinInvalidated();
    }
    const std::vector<CDialog*> open = OpenDialogStack();
    for (CDialog* dialog : open)
    {
        if (IsKnownDialog(dialog) && dialog->ReloadSkinWhenOpen())
            dialog->LoadSkin(dialog->GetSkinName(), /*asTemplate=*/false, nullptr);
    }
}

void SetKeyboardVisible(bool visible)
{
    if (CDialog* keyboard = KeyboardDialog())
        keyboard->SetVisible(visible); // repaints when it changed
}
