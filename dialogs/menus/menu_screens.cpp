/*
 * Sets up the menu dialogs and connects text commands to them. InitInstance names each skin,
 * registers the dialogs and commands, and gives the main menu its conditions and button count.
 * After that, control arrives through the command handlers, which parse their argument, adjust a
 * dialog and show it where needed, and through OnScreenLayoutChanged, which rebuilds the menu
 * buttons. The dialogs are members shared by all handlers, so what one command sets, such as
 * splash steps or the menu tree, is still there for the next.
 */
#include "dialogs/menus/menu_screens.h"

#include "gui/dialog_manager.h"
#include "shell/command.h"
#include "shell/screen_metrics.h"
#include "shell/shell_services.h"

namespace
{
// Counted splash steps of "TestSplash" with a negative percent.
constexpr i32 kTestSplashSteps = 10;

// The leading numbers of a command argument, blank-separated, and the rest
// of the text after them as the message. A word that is not a whole number
// counts as 0.
struct TestArguments
{
    // Numbers beyond the requested count keep the value 0.
    i32 numbers[3] = {0, 0, 0};
    CStr rest;
};

// A minus sign counts only as the first character: "-12" gives -12, while "1-2" and "12x" give 0,
// as does an empty word.
i32 ParseNumber(const CStr& word)
{
    i64 value = 0;
    bool negative = false;
    for (u32 i = 0; i < word.GetLength(); i++)
    {
        const char16_t c = word[i];
        if (i == 0 && c == u'-')
            negative = true;
        else if (c >= u'0' && c <= u'9' && value < 1000000000)
            value = value * 10 + (c - u'0');
        else
            return 0;
    }
    return static_cast<i32>(negative ? -value : value);
}

// With count 2, "20 1 Loading" gives the numbers 20, 1 and 0 and the rest "Loading".
TestArguments ParseTestArguments(const CStr& argument, u32 count)
{
    TestArguments out;
    u32 position = 0;
    for (u32 n = 0; n < count && n < 3; n++)
        out.numbers[n] = ParseNumber(argument.Tokenize(u" ", position));
    // The message starts after the blank that ended the last number.
    while (position < argument.GetLength() && argument[position] == u' ')
        position++;
    out.rest = argument.Mid(position);
    return out;
}
} // namespace

void CMenuScreens::InitInstance()
{
    m_confirm.SetSkinName(u"confirm");
    RegisterDialog(&m_confirm, u"confirmDlg");
    m_messageBox.SetSkinName(u"msgbox");
    RegisterDialog(&m_messageBox, u"msgboxDlg");
    m_wait.SetSkinName(u"wait");
    RegisterDialog(&m_wait, u"waitDlg");
    m_choice.SetSkinName(u"voice_set1");
    RegisterDialog(&m_choice, u"choiceDlg");
    m_splash.SetSkinName(u"splash");
    RegisterDialog(&m_splash, u"splashDlg");

    RegisterCommand(u"TestConfirm", MakeDelegate(this, &CMenuScreens::OnTestConfirm));
    RegisterCommand(u"TestWait", MakeDelegate(this, &CMenuScreens::OnTestWait));
    RegisterCommand(u"TestSplash", MakeDelegate(this, &CMenuScreens::OnTestSplash));
    RegisterCommand(u"TestChoice", MakeDelegate(this, &CMenuScreens::OnTestChoice));

    // The menu's conditions from settings.ini, as the application sets them.
    MenuConditions& conditions = m_mainMenu.m_conditions;
    GetIniBool(u"application", u"adjEnabled", conditions.adjustmentEnabled);
    GetIniBool(u"application", u"dataManager", conditions.dataManagerEnabled);
    GetIniBool(u"application", u"tourismEnabled", conditions.tourismEnabled);
    // The count fits the layout class at start-up; OnScreenLayoutChanged replaces the buttons when
    // a later class needs another number.
    m_mainMenu.CreateButtons(MainMenuButtonCountForClass(GetScreenClass()));
    m_mainMenu.SetSkinName(u"mainmenu");
    RegisterDialog(&m_mainMenu, u"mainDlg");
    RegisterCommand(u"MainMenu", MakeDelegate(this, &CMenuScreens::OnMainMenu));
    RegisterCommand(u"MenuNav", MakeDelegate(this, &CMenuScreens::OnMenuNav));
    RegisterCommand(u"ResetMenuPos", MakeDelegate(this, &CMenuScreens::OnResetMenuPos));
    RegisterCommand(u"SaveMenuStartPos", MakeDelegate(this, &CMenuScreens::OnSaveMenuStartPos));
    RegisterCommand(u"RestoreMenuStartPos", MakeDelegate(this, &CMenuScreens::OnRestoreMenuStartPos));
    RegisterCommand(u"TourismMenu", MakeDelegate(this, &CMenuScreens::OnTourismMenu));
    RegisterCommand(u"DefaultMenu", MakeDelegate(this, &CMenuScreens::OnDefaultMenu));
}

void CMenuScreens::OnScreenLayoutChanged()
{
    // Layout classes that share a button count need no rebuild, so the existing buttons and the
    // loaded skin are kept.
    const i32 count = MainMenuButtonCountForClass(GetScreenClass());
    if (count == m_mainMenu.GetPositionCount())
        return;
    // The skin of the new layout binds the new positions when it is read again.
    m_mainMenu.CreateButtons(count);
    m_mainMenu.SetSkinLoadPending(true);
    m_mainMenu.MarkDirty();
}

void CMenuScreens::OnTestConfirm(const CStr& argument)
{
    if (m_confirm.IsOpen())
        return;
    const TestArguments a = ParseTestArguments(argument, 3);
    // The argument order differs from the call order: "1 0 30 Text" becomes SetType(1, 30) and
    // then SelectPanel(0). Everything is set before the dialog is shown.
    m_confirm.SetType(a.numbers[0], a.numbers[2]);
    m_confirm.SelectPanel(a.numbers[1]);
    m_confirm.SetMessage(a.rest);
    ShowDialog(&m_confirm);
}

void CMenuScreens::OnTestWait(const CStr& argument)
{
    u32 position = 0;
    const CStr mode = argument.Tokenize(u" ", position);
    ShowDialogIfNotTop(&m_wait);
    // Any other mode, including an empty one, shows the dialog without calling Start.
    if (mode == u"start" || mode == u"cancel")
        m_wait.Start(/*cancellable=*/mode == u"cancel");
    // Without text after the mode word, the dialog keeps the message it has.
    if (position < argument.GetLength())
        m_wait.SetMessage(argument.Mid(position + 1));
}

void CMenuScreens::OnTestSplash(const CStr& argument)
{
    const TestArguments a = ParseTestArguments(argument, 2);
    ShowDialogIfNotTop(&m_splash);
    // Only a count still at step 0 is set up here, so repeated negative commands go on counting:
    // they report 0, 10, 20 and so on, reaching 100 at the eleventh.
    if (a.numbers[0] < 0 && m_splash.GetStep() == 0)
        m_splash.SetSteps(0, kTestSplashSteps);
    m_splash.ShowLogo(a.numbers[1] != 0);
    m_splash.SetProgress(a.rest, a.numbers[0]);
}

void CMenuScreens::OnTestChoice(const CStr& argument)
{
    ShowDialogIfNotTop(&m_choice);
    // The whole argument is read as one number, so a second word or a trailing blank makes it 0.
    m_choice.HideButtonsFrom(ParseNumber(argument));
}

// ---- the main menu ----

void CMenuScreens::OnMainMenu(const CStr& argument)
{
    // When the menu is already on top, the given path is ignored as well.
    if (GetTopDialog() == &m_mainMenu)
        return;
    // Words at every blank; a trailing empty word is dropped.
    std::vector<CStr> path;
    if (argument.IsNotEmpty())
    {
        u32 start = 0;
        // The index runs one past the last character so that the end of the text closes the last
        // word; the end test comes first, so that position is never read. Two blanks in a row
        // leave an empty word in the path.
        for (u32 i = 0; i <= argument.GetLength(); i++)
        {
            if (i == argument.GetLength() || argument[i] == u' ')
            {
                path.push_back(argument.Mid(start, i - start));
                start = i + 1;
            }
        }
        if (path.size() > 1 && path.back().IsEmpty())
            path.pop_back();
    }
    // The path is handed over before the menu is shown; an empty argument passes an empty path,
    // replacing any earlier one.
    m_mainMenu.SetStartPath(path);
    ShowDialog(&m_mainMenu);
}

void CMenuScreens::OnMenuNav(const CStr& argument)
{
    if (GetTopDialog() != &m_mainMenu)
        return;
    // The words must match exactly; anything else does nothing.
    if (argument == u"back")
        m_mainMenu.OnBack();
    else if (argument == u"pageLeft")
        m_mainMenu.OnPageLeft();
    else if (argument == u"pageRight")
        m_mainMenu.OnPageRight();
}

void CMenuScreens::OnResetMenuPos(const CStr&)
{
    m_mainMenu.ResetMenuPos();
}

void CMenuScreens::OnSaveMenuStartPos(const CStr&)
{
    m_mainMenu.SaveStartPos();
}

void CMenuScreens::OnRestoreMenuStartPos(const CStr&)
{
    m_mainMenu.RestoreStartPos();
}

void CMenuScreens::OnTourismMenu(const CStr&)
{
    // The tree is selected before the position is reset, so the reset applies to the new tree.
    // OnDefaultMenu keeps the same order.
    m_mainMenu.SetAppType(1);
    m_mainMenu.ResetMenuPos();
}

void CMenuScreens::OnDefaultMenu(const CStr&)
{
    m_mainMenu.SetAppType(0);
    m_mainMenu.ResetMenuPos();
}
