// CMapSettingsDialog (skin "map_set"): three check boxes, "mapsetdlg.speech",
// "mapsetdlg.center" (checked for any non-zero value; a click writes 1 or 0)
// and "mapsetdlg.ruler". The boxes follow their variables through the change
// signals at all times, also while the dialog is closed (the "Center"
// command writes "mapsetdlg.center", which the navigation screen reads). A
// click writes at once; OK closes and saves when a value differs from the
// snapshot taken at the show; Back writes the snapshot back and closes.
// Main thread only.
//
// Here: CMapSettingsDialog (map_settings_dialog.*): "mapsetdlg.speech",
// ".center" (0/1/2, the box writes 1 or 0), ".ruler"; its boxes follow the
// variables while closed.
#pragma once

#include "core/cvar.h"
#include "gui/button.h"
#include "gui/dialog.h"

extern CBoolCVar g_mapSpeech; // "mapsetdlg.speech", true
extern CIntCVar g_mapCenter;  // "mapsetdlg.center", 0 (0 off, 1 on, 2 on without turning the map)
extern CBoolCVar g_mapRuler;  // "mapsetdlg.ruler", true

class CMapSettingsDialog : public CDialog
{
public:
    CMapSettingsDialog();

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    void OnOk();
    void OnBack();
    void RevertEdit();

private:
    void OnSpeechClicked();
    void OnCenterClicked();
    void OnRulerClicked();
    void OnSpeechChanged(CVar& var);
    void OnCenterChanged(CVar& var);
    void OnRulerChanged(CVar& var);
    bool Changed() const;

    struct Snapshot
    {
        bool speech = true;
        i32 center = 0;
        bool ruler = true;
    } m_snapshot;

    CButton m_okButton;
    CButton m_backButton;
    CButton m_speechCheck;
    CButton m_centerCheck;
    CButton m_rulerCheck;
};
