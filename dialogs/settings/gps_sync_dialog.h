// CGpsSyncDialog (skin "gps_sync"): whether the program's clock follows the
// GPS time ("gpssyncdlg.gpsSync"), whether summer time applies
// ("gpssyncdlg.gpsDayLight") and the time zone in whole hours from GMT
// ("gpssyncdlg.gmtShift", the tracks' variable: -12..+12, a combo box of 25
// rows "-12:00".."+12:00"). The application reads the three when a fix
// carries time and date.
//
// Settings pattern: each show takes a snapshot; the controls write at once;
// OK closes and, when a value changed, saves and (with the synchronisation
// on) asks for the clock to be set from the next fix (m_onResync); Back
// writes the snapshot back. The controls follow the variables through their
// change signals from start-up on.
// Main thread only.
//
// Here: CGpsSyncDialog (gps_sync_dialog.*, "gps_sync"): "gpssyncdlg.gpsSync",
// ".gpsDayLight", the tracks' ".gmtShift" (by name; 25 rows
// "-12:00".."+12:00", row shift + 12, none outside); OK after a change:
// "SaveCVars" and, with the sync on, m_onResync.
#pragma once

#include "core/cvar.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/list_box.h"

#include <functional>

extern CBoolCVar g_gpsClockSync;     // "gpssyncdlg.gpsSync", true
extern CBoolCVar g_gpsClockDaylight; // "gpssyncdlg.gpsDayLight", true

class CGpsSyncDialog : public CDialog
{
public:
    static constexpr i32 kZoneRows = 25;

    CGpsSyncDialog();

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    void OnOk();
    void OnBack();
    void RevertEdit();
    void OnGmtSelected(i32 row);

    // The row texts: "-12:00" .. "+0:00" .. "+12:00".
    static CStr ZoneText(i32 row);

    // Run by OK after a change with the synchronisation on: the application
    // sets the clock from the next fix with time and date.
    std::function<void()> m_onResync;

private:
    struct Snapshot
    {
        bool sync = true;
        bool daylight = true;
        i32 shift = 3;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot Current();
    void SelectZoneRow();
    void OnSyncClicked();
    void OnDaylightClicked();
    void OnSyncChanged(CVar& var);
    void OnShiftChanged(CVar& var);

    Snapshot m_snapshot;
    bool m_selectingRow = false;

    CButton m_okButton;
    CButton m_backButton;
    CButton m_syncCheck;
    CButton m_daylightCheck;
    CComboBox m_gmtCombo;
};
