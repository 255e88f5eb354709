/*
 * Runs the application's start-up and screen upkeep on top of the frame, and defines two small
 * test screens. Start-up goes in a fixed order: commands, packs, language, screen skin, dialogs,
 * keyboard, and last the added parts. The test screens do not close themselves directly: their
 * buttons queue "CloseDialog", and the handler registered here closes the top dialog. A new screen
 * size and a new reading direction both lead to ReloadScreens, which reads the skins again and
 * puts the open screens back above the background.
 */
#include "shell/basic_app.h"

#include "gui/desktop.h"
#include "gui/dialog_manager.h"
#include "gui/graphics.h"
#include "gui/keyboard_dialog.h"
#include "gui/localize.h"
#include "gui/resource_locator.h"
#include "gui/screen_flags.h"
#include "gui/sdf_reader.h"
#include "shell/base_packs.h"
#include "shell/command.h"
#include "shell/shell_services.h"

#include <cstdio>

namespace
{
// The screen skin's "_pct_back", for a run without the skin packs.
constexpr u32 kBackgroundColour = 0xFF1E2A33;
// The text language when settings.ini names none the language table knows.
constexpr i32 kDefaultLanguage = 9;
// The languages written from right to left.
constexpr i32 kLangArabic = 1;
constexpr i32 kLangHebrew = 13;
}

// --- the screens ---

CSkinTestDialog::CSkinTestDialog()
{
    for (CButton* button : {&m_backButton, &m_okButton})
        KeepConnection(CSignal::Connect(button->m_onClicked, MakeDelegate(this, &CSkinTestDialog::OnCloseButton)));
}

// The pointers returned are to members: the dialog owns them, and they are valid only as long as
// it lives. Any other name gives null.
CControl* CSkinTestDialog::GetControlByName(const CStr& name)
{
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"okButton")
        return &m_okButton;
    return nullptr;
}

void CSkinTestDialog::OnCloseButton()
{
    // A dialog closes itself by posting the command once.
    QueueCommand(CStr(u"CloseDialog"));
}

CEntryTestDialog::CEntryTestDialog()
{
    KeepConnection(CSignal::Connect(m_closeButton.m_onClicked, MakeDelegate(this, &CEntryTestDialog::OnCloseButton)));
}

CControl* CEntryTestDialog::GetControlByName(const CStr& name)
{
    if (name == u"typed")
        return &m_typed;
    if (name == u"closeButton")
        return &m_closeButton;
    return nullptr;
}

void CEntryTestDialog::OnShow()
{
    CControl::SetFocus(&m_typed, CControl::kFocusNone);
}

void CEntryTestDialog::OnCloseButton()
{
    // Queued and not run on the spot, so the click handler is not still at work inside the dialog
    // when it is closed.
    QueueCommand(CStr(u"CloseDialog"));
}

// --- the application ---

CBasicApp::CBasicApp() : CAppFrame(u"Velquor", u"VelquorAppClass") {}

CBasicApp::~CBasicApp()
{
    // The parts' dialogs go while the frame and the stand-in's screens stand.
    m_parts.clear();
}

void CBasicApp::AddPart(std::unique_ptr<IAppPart> part)
{
    // A null part is dropped here, which lets the loops over m_parts call each entry unchecked.
    // Parts have to be added before InitInstance: its loop runs once, and a part added later would
    // not be started by it.
    if (part)
        m_parts.push_back(std::move(part));
}

void CBasicApp::InitInstance()
{
    RegisterCommands();
    const BasePacksResult packs = MountBasePacks();
    if (packs != BasePacksResult::Ok)
        std::fprintf(stderr, "velquor: %s (the screens stay empty)\n", BasePacksFailureText(packs));
    // Needs the mounts above, since the texts come from the text pack, and has to precede the
    // keyboard step below, which shows the layout of the current language.
    ChooseLanguage();

    // Drops whatever the locator kept from before the packs were mounted and the language chosen,
    // so the skins below are looked up afresh.
    ResourceLocator::Instance().ClearCache();
    LoadScreenSkin(u"screen", CDesktop::Instance(), CDesktop::Instance());
    // Follows the reading of the screen skin, because that drops the desktop's children and would
    // take the backdrop with it.
    PlaceBackdrop();
    m_skinTest.SetSkinName(u"skintest");
    RegisterDialog(&m_skinTest, u"skinTestDlg");
    m_entryTest.SetSkinName(u"entrytest");
    RegisterDialog(&m_entryTest, u"entryTestDlg");

    // The keyboard takes the layout of the current language; from here on
    // it follows the text-entry screens' choices.
    if (CKeyboardDialog* keyboard = GetKeyboardDialog())
    {
        keyboard->SetSuspended(false);
        keyboard->ShowLayout(/*reload=*/true);
    }
    for (const std::unique_ptr<IAppPart>& part : m_parts)
        part->InitInstance();
    PaintBackground();
}

// The size arguments are not used: PlaceBackdrop asks the desktop and PaintBackground the graphics
// object for the current size.
void CBasicApp::OnScreenSizeChanged(i32, i32)
{
    for (const std::unique_ptr<IAppPart>& part : m_parts)
        part->OnScreenLayoutChanged();
    ReloadScreens();
}

void CBasicApp::OnTick(u32 elapsedMs)
{
    BroadcastDialogTick(elapsedMs);
}

void CBasicApp::OnIdle()
{
    BroadcastDialogIdle();
}

// Runs before the parts start, so a part that registers one of these names takes it over from the
// handler here.
void CBasicApp::RegisterCommands()
{
    RegisterCommand(u"Quit", MakeDelegate(this, &CBasicApp::OnQuit));
    RegisterCommand(u"Minimize", MakeDelegate(this, &CBasicApp::OnMinimize));
    RegisterCommand(u"CloseDialog", MakeDelegate(this, &CBasicApp::OnCloseDialog));
    RegisterCommand(u"CloseSubDialog", MakeDelegate(this, &CBasicApp::OnCloseSubDialog));
    RegisterCommand(u"SetLang", MakeDelegate(this, &CBasicApp::OnSetLang));
    RegisterCommand(u"RTLAction", MakeDelegate(this, &CBasicApp::OnRtlAction));
    // These names are registered although they do nothing, so that ExecuteCommand finds them and
    // does not report them as unknown.
    for (const char16_t* name : {u"None", u"Test3", u"GlobalMemStatus", u"ReloadScreen", u"Console", u"ShowAltRouteBtn",
                                 u"DumpLeaks", u"DumpTraffic"})
        RegisterCommand(name, MakeDelegate(this, &CBasicApp::OnNothing));
}

void CBasicApp::ChooseLanguage()
{
    // The language settings.ini names, else the default.
    i32 language = 0;
    const CStr code = GetIniString(u"application", u"language");
    if (code.IsNotEmpty())
        language = FindLanguageByCode(code);
    // The id 0 stands for no language. It remains when the setting is absent, and a lookup that
    // yields 0 ends the same way: both give the default, 9. The language is set before the strings
    // are loaded.
    SetLanguage(language != 0 ? language : kDefaultLanguage);
    LoadStringsXml();
}

void CBasicApp::PlaceBackdrop()
{
    CDesktop& desktop = CDesktop::Instance();
    m_backdrop.SetParent(&desktop);
    m_backdrop.SetRect(CRect{0, 0, desktop.GetWidth(), desktop.GetHeight()});
}

void CBasicApp::ReloadScreens()
{
    // The desktop drops every child while it reads the screen skin again; the
    // keyboard reads its skin again under its screen, and the background goes
    // back under the open screens.
    ReloadAllDialogs();
    if (CKeyboardDialog* keyboard = GetKeyboardDialog())
        keyboard->ShowLayout(/*reload=*/true);
    PlaceBackdrop();
    // PlaceBackdrop has just put the backdrop back on the desktop, so each open dialog is raised
    // over it. Going through the stack in order keeps the dialogs' own order: for A, then B, the
    // result is backdrop, A, B. A dialog without a parent is passed over.
    for (CDialog* dialog : OpenDialogStack())
    {
        if (CControl* parent = dialog->GetParent())
            parent->BringToFront(dialog);
    }
    PaintBackground();
}

void CBasicApp::PaintBackground()
{
    CGraphics& graphics = CGraphics::Instance();
    const CRect whole{0, 0, graphics.GetWidth(), graphics.GetHeight()};
    graphics.FillRect(whole, kBackgroundColour);
    // The fill paints over everything drawn so far, so the whole desktop is marked for redrawing.
    CDesktop::Instance().InvalidateRect(whole.left, whole.top, whole.right, whole.bottom);
}

// --- commands ---

void CBasicApp::OnQuit(const CStr&)
{
    CloseMainWindow();
}

void CBasicApp::OnMinimize(const CStr&)
{
    MinimizeToShell();
}

void CBasicApp::OnCloseDialog(const CStr&)
{
    CloseTopDialog();
}

void CBasicApp::OnCloseSubDialog(const CStr&)
{
    CDialog* top = GetTopDialog();
    // With "skinTestDlg" open over "mainDlg", the first call closes "skinTestDlg" and a second one
    // leaves "mainDlg" open. With no dialog open nothing happens.
    if (top && top != FindDialog(CStr(u"mainDlg")))
        CloseTopDialog();
}

void CBasicApp::OnSetLang(const CStr& argument)
{
    SetLanguage(FindLanguageByCode(argument));
}

void CBasicApp::OnRtlAction(const CStr&)
{
    const i32 language = g_langID.Get();
    const bool rightToLeft = language == kLangArabic || language == kLangHebrew;
    // Reloading is costly and needed only when the direction changes. From language 9 to 1 the
    // flag goes from 0 to 1 and the screens are reloaded; from 1 to 13 both run right to left, and
    // the call ends here.
    if (rightToLeft == (g_bRightToLeft != 0))
        return;
    // Set before the reload, so that the screens are read with the new direction in force.
    g_bRightToLeft = rightToLeft ? 1 : 0;
    ReloadScreens();
}

void CBasicApp::OnNothing(const CStr&) {}
