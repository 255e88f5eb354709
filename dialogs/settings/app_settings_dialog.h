// CAppSettingsDialog (skin "application"): whether the program keeps the
// device awake ("appDlg.devOff", applied through the shell's keep-awake
// service whenever it changes), the on-screen keyboard's letter order
// ("xmlDlg.keybLayoutType", a pair of radio boxes), the seconds between two
// recorded track points ("appDlg.timeDelay", the tracks' variable, at least
// 1) and the simulation speed ("appDlg.simSpeed", 1..10, edited on a working
// copy that only OK stores).
//
// Settings pattern: a show takes the snapshot unless one is pending; the
// boxes and interval buttons write at once; OK saves when a value or the
// working speed changed, then stores the speed; Back writes the snapshot
// back; a close by anything else ends the edit with the values as they are.
// Main thread only.
//
// Here: CAppSettingsDialog (app_settings_dialog.*, "application"):
// "appDlg.devOff" (change handler: the shell's SetBacklightKeepAlive),
// "xmlDlg.keybLayoutType" (radio pair), the tracks' "appDlg.timeDelay" (by
// name; "%02d:%02d", at least 1), "appDlg.simSpeed" (working copy 1..10 stored
// by OK); snapshot flag cleared by OK, Back and any other close.
#pragma once

#include "core/cvar.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"

extern CBoolCVar g_appKeepAwake; // "appDlg.devOff", true
extern CIntCVar g_appSimSpeed;   // "appDlg.simSpeed", 4

class CAppSettingsDialog : public CDialog
{
public:
    static constexpr i32 kMinSimSpeed = 1;
    static constexpr i32 kMaxSimSpeed = 10;

    CAppSettingsDialog();

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;
    void OnClose() override;

    void OnOk();
    void OnBack();
    void RevertEdit();
    void OnDevOffChanged(CVar& var);
    void OnKeyboardTypeClick(CControl* button);
    void ShowRecordInterval();

    bool IsEditPending() const { return m_snapshot.taken; }
    i32 GetWorkingSpeed() const { return m_snapshot.workingSpeed; }
    // "%02d:%02d" of the minutes and seconds.
    static CStr FormatInterval(i32 seconds);

private:
    void OnDevOffClicked();
    void OnRecordStep(CControl* button);
    void OnSpeedStep(CControl* button);
    void OnRecordChanged(CVar& var);
    void OnLayoutChanged(CVar& var);
    void ShowLayout();
    void ShowWorkingSpeed();

    struct Snapshot
    {
        bool taken = false;
        bool keepAwake = true;
        i32 layout = 0;
        i32 timeDelay = 5;
        i32 simSpeed = 4;
        i32 workingSpeed = 4;
    } m_snapshot;

    CButton m_okButton;
    CButton m_backButton;
    CButton m_devOffCheck;
    CButton m_abcCheck;
    CButton m_qwertyCheck;
    CEdit m_recordEdit;
    CButton m_recordUp;
    CButton m_recordDown;
    CEdit m_speedEdit;
    CButton m_speedUp;
    CButton m_speedDown;
};
