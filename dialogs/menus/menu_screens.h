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
#include "dialogs/menus/message_box_dialog.h"
#include "dialogs/menus/splash_dialog.h"
#include "dialogs/menus/wait_dialog.h"
#include "core/trackable.h"
#include "shell/basic_app.h"

class CMenuScreens : public IAppPart, public virtual CTrackable
{
public:
    void InitInstance() override;

    CConfirmDialog& GetConfirmDialog() { return m_confirm; }
    CMessageBoxDialog& GetMessageBox() { return m_messageBox; }
    CWaitDialog& GetWaitDialog() { return m_wait; }
    CChoiceDialog& GetChoiceDialog() { return m_choice; }
    CSplashDialog& GetSplashDialog() { return m_splash; }

private:
    void OnTestConfirm(const CStr& argument);
    void OnTestWait(const CStr& argument);
    void OnTestSplash(const CStr& argument);
    void OnTestChoice(const CStr& argument);

    CConfirmDialog m_confirm;
    CMessageBoxDialog m_messageBox;
    CWaitDialog m_wait;
    CChoiceDialog m_choice;
    CSplashDialog m_splash;
};
