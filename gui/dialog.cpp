#include "gui/dialog.h"

#include "core/cvar.h"
#include "core/fsys.h"
#include "gui/app_hooks.h"
#include "gui/dialog_stack.h"
#include "gui/sdf_reader.h"

CIntCVar& KeyboardLayoutTypeVar()
{
    static CIntCVar var(u"xmlDlg.keybLayoutType", 0);
    return var;
}

namespace
{
// Registered with the others at start-up, so its saved value loads with them.
[[maybe_unused]] const CIntCVar& g_keyboardLayoutTypeRegistered = KeyboardLayoutTypeVar();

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

void ShowControl(CControl* control)
{
    if (!control->IsVisible())
        control->SetVisible(true); // SetVisible repaints the change
}
} // namespace

CDialog::CDialog()
{
    SetVisible(false);
    m_skinLoadPending = 1;
    m_fileSystem = &fsys::CFileSystem::Instance();
    AddToAllDialogs(this);
}

CDialog::~CDialog()
{
    ReleaseConnections();
    UnregisterDialog(this);
}

void CDialog::ReleaseConnections()
{
    std::vector<CConnectionPtr> connections;
    connections.swap(m_connections);
    for (CConnectionPtr& c : connections)
        c.Disconnect();
}

void CDialog::KeepConnection(CConnection* connection)
{
    if (connection)
        m_connections.emplace_back(connection);
}

void CDialog::SetSkinName(const CStr& name)
{
    if (name == m_skinName)
        return;
    m_skinLoadPending = 1;
    m_skinName = name;
    if ((GetFlags() & kFlagResourcesApplied) && IsShown())
        LoadSkin(name, /*asTemplate=*/false, nullptr);
}

bool CDialog::LoadSkin(const CStr& name, bool asTemplate, CControl* host)
{
    if (name.IsEmpty())
        return false;
    m_skinName = name;
    ISkinHost* skins = GetSkinHost();
    CControl* desktop = skins ? skins->GetDesktopControl() : nullptr;

    if (!asTemplate)
    {
        if (IsVisible())
            SetVisible(false);
        ClearSkin();
    }
    else if (GetParent())
    {
        // A template is laid out against its host, never attached.
        SetParent(nullptr);
    }
    SetResourceProvider(desktop ? desktop->GetResourceProvider() : nullptr);

    // The parent link alone, so the reader lays anchors out against it.
    SetParentLink(asTemplate ? host : desktop);
    if (skins)
        LoadSkinDialog(name, *this, *skins);
    SetParentLink(nullptr);
    OnSkinLoaded();

    if (!asTemplate && desktop)
    {
        SetParent(desktop);
        CDialog* top = GetTopDialog();
        CDialog* keyboard = KeyboardDialog();
        const bool show = top == this || (keyboard == this && top && top->WantsKeyboard() && top->IsShown());
        if (show)
        {
            // Mode 0: the control that had the focus in the dialog gets it again.
            CControl::SetFocus(this, kFocusNone);
            Invalidate(false);
            if (keyboard && WantsKeyboard())
            {
                keyboard->SetParent(this);
                if (!ShuttingDown())
                    ShowControl(keyboard);
            }
            if (!ShuttingDown())
                ShowControl(this);
        }
    }
    m_skinLoadPending = 0;
    return true;
}

void CInputDialog::OnBroughtToTop()
{
    IAppFrameHooks* app = GetAppFrameHooks();
    if (!app || !app->GetKeyboardDialog() || !app->HasTextService())
        return;
    const i32 layoutType = KeyboardLayoutTypeVar().Get();
    if (layoutType == -1)
        return;
    // The modes compare as truth values: the keyboard must show mode 1 for
    // a dialog of mode 0, and mode 0 for any other.
    const i32 current = app->GetKeyboardMode();
    if (m_keyboardMode == 0 ? current == 1 : current == 0)
        app->SetKeyboardLayoutType(layoutType, m_keyboardMode);
}
