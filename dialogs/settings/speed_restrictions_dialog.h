// CSpeedRestrictionsDialog (skin "speed_restrictions"): the speed-limit
// sign on or off, the tolerance above the limit (0..30 % in steps of 2, a
// combo box of 16 rows), and the warning over it: the spoken sentence, a
// sound of "poidlg.poiVoicesNames" (chosen with up and down, played by the
// test button), or none; the three modes are kept exclusive whoever writes
// them. The navigation screen reads the variables by name.
//
// Settings pattern: each show takes a snapshot of the six variables; the
// controls write at once; OK closes and saves when one changed; Back writes
// the snapshot back and closes. The controls follow the variables through
// their change signals from start-up on.
// Main thread only.
//
// Here: CSpeedRestrictionsDialog (speed_restrictions_dialog.*,
// "speed_restrictions"): "spdrestrdlg. spdRestrEnabled",
// ".voiceRestr"/".sndRestr"/".noRestr" (kept exclusive by clicks and change
// signals), ".tolerance" (16 rows "0%".."30%", row (t mod 31) / 2, a selection
// writes nothing back), ".voice" (an entry of "poidlg.poiVoicesNames", read by
// name; outside the list nothing shows and the test posts nothing); OK
// "CloseDialog" and "SaveCVars" on a change, Back restores.
#pragma once

#include "core/cvar.h"
#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/list_box.h"

extern CBoolCVar g_speedLimitSign;      // "spdrestrdlg.spdRestrEnabled", true
extern CBoolCVar g_speedWarnVoice;      // "spdrestrdlg.voiceRestr", false
extern CBoolCVar g_speedWarnSound;      // "spdrestrdlg.sndRestr", false
extern CBoolCVar g_speedWarnNone;       // "spdrestrdlg.noRestr", true
extern CIntCVar g_speedTolerance;       // "spdrestrdlg.tolerance", 10 (percent)
extern CIntCVar g_speedWarnSoundIndex;  // "spdrestrdlg.voice", 0

class CSpeedRestrictionsDialog : public CDialog
{
public:
    static constexpr i32 kToleranceRows = 16;

    CSpeedRestrictionsDialog();
    ~CSpeedRestrictionsDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    void OnOk();
    void OnBack();
    void RevertEdit();
    void OnToleranceSelected(i32 row);
    void OnWarningModeClick(CControl* box);
    void OnWarningModeChanged(CVar& var);
    void OnVoiceStep(CControl* button);
    void OnTest();

    // The row of a tolerance: (t mod 31) / 2.
    static i32 ToleranceRow(i32 tolerance);

private:
    struct Snapshot
    {
        bool sign = true;
        bool voice = false;
        bool sound = false;
        bool none = true;
        i32 tolerance = 10;
        i32 soundIndex = 0;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot Current();
    void SetKinds();
    void ShowWarningModes();
    void ShowSoundName();
    void SelectToleranceRow();
    void OnSignClicked();
    void OnSignChanged(CVar& var);
    void OnToleranceChanged(CVar& var);

    Snapshot m_snapshot;
    bool m_selectingRow = false;

    CButton m_okButton;
    CButton m_backButton;
    CComboBox m_toleranceCombo;
    CButton m_signCheck;
    CButton m_voiceCheck;
    CButton m_soundCheck;
    CButton m_noneCheck;
    CEdit m_voiceEdit;
    CButton m_voiceUp;
    CButton m_voiceDown;
    CButton m_testButton;
};
