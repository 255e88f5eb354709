// The information screens of this folder as one part of the stand-in
// application (IAppPart, shell/basic_app.h), until the application object
// holds them itself: it owns the dialogs, gives them their skin names and
// registers them with the dialog manager, so that `velquor --dialog NAME`
// reaches each one:
//
//     "confirmDlg"  CConfirmDialog, skin "confirm"
//     "msgboxDlg"   CMessageBoxDialog, skin "msgbox"
//     "waitDlg"     CWaitDialog, skin "wait"
//     "choiceDlg"   CChoiceDialog, skin "voice_set1"
//     "splashDlg"   CSplashDialog, skin "splash"
//     "mainDlg"     CMainMenuDialog, skin "mainmenu", with the button count of
//                   the screen's layout class
//
// The main menu's commands, as the application will carry them for the
// menu's part (the application's own flags and dialogs are not there yet):
//
//     "MainMenu [TITLE_ID ...]"  shows the menu unless it is on top, opening
//         the items of the given title ids in turn ("MainMenu
//         menu_settings_title")
//     "MenuNav back|pageLeft|pageRight"  while the menu is on top
//     "ResetMenuPos", "SaveMenuStartPos", "RestoreMenuStartPos"
//     "TourismMenu", "DefaultMenu"  the tourism or the default tree
//
// The menu conditions "adjEnabled", "dataManager" and "tourismEnabled" are
// read from settings.ini's [application] section at start-up.
//
// Their users do not exist yet, so a few commands drive them the way those
// users will (each shows its screen unless it is on top already):
//
//     "TestConfirm TYPE PANEL SECONDS [MESSAGE]"  the confirmation box set up
//         as the confirm-box routine does, without waiting for the answer
//     "TestWait MODE [MESSAGE]"  the wait dialog; MODE "start" runs the bar,
//         "cancel" runs it and offers Cancel, anything else leaves it still
//     "TestSplash PERCENT LOGO [TEXT]"  a splash progress report (a negative
//         PERCENT is a counted step of 10); LOGO 1 shows the partner logo
//     "TestChoice COUNT"  the chooser with its first COUNT buttons
#pragma once

#include "dialogs/menus/choice_dialog.h"
#include "dialogs/menus/confirm_dialog.h"
#include "dialogs/menus/main_menu_dialog.h"
#include "dialogs/menus/message_box_dialog.h"
#include "dialogs/menus/splash_dialog.h"
#include "dialogs/menus/wait_dialog.h"
#include "core/trackable.h"
#include "shell/basic_app.h"

class CMenuScreens : public IAppPart, public virtual CTrackable
{
public:
    void InitInstance() override;
    // The main menu takes the button count of the new layout class.
    void OnScreenLayoutChanged() override;

    CConfirmDialog& GetConfirmDialog() { return m_confirm; }
    CMessageBoxDialog& GetMessageBox() { return m_messageBox; }
    CWaitDialog& GetWaitDialog() { return m_wait; }
    CChoiceDialog& GetChoiceDialog() { return m_choice; }
    CSplashDialog& GetSplashDialog() { return m_splash; }
    CMainMenuDialog& GetMainMenu() { return m_mainMenu; }

private:
    void OnTestConfirm(const CStr& argument);
    void OnTestWait(const CStr& argument);
    void OnTestSplash(const CStr& argument);
    void OnTestChoice(const CStr& argument);
    void OnMainMenu(const CStr& argument);
    void OnMenuNav(const CStr& argument);
    void OnResetMenuPos(const CStr& argument);
    void OnSaveMenuStartPos(const CStr& argument);
    void OnRestoreMenuStartPos(const CStr& argument);
    void OnTourismMenu(const CStr& argument);
    void OnDefaultMenu(const CStr& argument);

    CConfirmDialog m_confirm;
    CMessageBoxDialog m_messageBox;
    CWaitDialog m_wait;
    CChoiceDialog m_choice;
    CSplashDialog m_splash;
    CMainMenuDialog m_mainMenu;
};
