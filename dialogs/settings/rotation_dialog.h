// CRotationDialog (skin "rotation"): the screen's orientation, stored in
// "rotationsettings.rotation": 0 the turn the program started with (the
// system's), 1 normal (0 degrees), 2 turned 90 degrees, 3 turned 270
// degrees. The choices write nothing until OK, which stores the chosen value
// and turns the screen when it changed (no save is posted: the next save of
// the configuration writes it); Back puts the value shown back. The
// program's own turns are offered only where the display can turn.
// ApplyRotation turns the screen to the stored value; start-up runs it once.
// Main thread only.
//
// Here: CRotationDialog (rotation_dialog.*, "rotation"):
// "rotationsettings.rotation" (0 the start turn recorded at construction, 1 0
// degrees, 2 90, 3 270); choices written only by OK, which turns the screen
// through the shell (QueryDisplayRotation / ChangeDisplayRotation) when the
// value changed; no "SaveCVars"; the program's turns offered only when
// plat::DisplayCanRotate (else a stored value becomes 0); ApplyRotation 0
// done, 1 value outside 0..3, 2 refused.
#pragma once

#include "core/cvar.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/picture.h"

extern CIntCVar g_rotation; // "rotationsettings.rotation", 0

class CRotationDialog : public CDialog
{
public:
    // ApplyRotation's results.
    static constexpr i32 kRotationDone = 0;
    static constexpr i32 kRotationNotSupported = 1;
    static constexpr i32 kRotationFailed = 2;

    CRotationDialog();

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    // Records the screen's turn now as the system's; 0 (or 1 when it cannot
    // be read, recording -1).
    i32 QuerySystemOrientation();
    i32 GetSystemOrientation() const { return m_systemOrientation; }
    // For tests: the recorded turn as if read at construction.
    void SetSystemOrientation(i32 degrees) { m_systemOrientation = degrees; }

    void SelectSystemOrientation();
    void SelectAppOrientation();
    void SelectPortrait();
    void SelectLandscape();
    void SelectReversed();
    void OnOk();
    void OnBack();
    // Turns the screen to "rotationsettings.rotation": kRotationDone (also
    // when nothing changes), kRotationNotSupported (a value outside 0..3),
    // kRotationFailed (the display refused).
    i32 ApplyRotation();

    // The turn in degrees of the program's values 1..3; -1 for others.
    static i32 DegreesOf(i32 value);

private:
    void SelectRadio(CButton* chosen);
    void SelectByValue(i32 value);

    i32 m_systemOrientation = -1;
    i32 m_snapshot = 0;

    CButton m_okButton;
    CButton m_backButton;
    CButton m_systemChoice;
    CButton m_appChoice;
    CButton m_portrait;
    CButton m_landscape;
    CButton m_reversed;
    CPicture m_icons[3];
};
