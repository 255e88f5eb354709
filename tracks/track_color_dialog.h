// CTrackColorDialog (skin "trackcolor"): how the map colours a track. The
// low and high colours show as the fills of two buttons, each of which opens
// the colour picker ("ColorSettings lowColor" / "… highColor"); three radio
// buttons choose the mixing ("trackcolordlg.trackColorType": 1 by segment,
// 2 by speed, 4 by altitude). Changes are stored at once; Back restores the
// values the dialog was shown with. Main thread.
#pragma once

#include "core/cvar.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"

// "trackcolordlg.trackColorType", 1: 1 segment, 2 speed, 4 altitude.
extern CIntCVar g_trackColorType;

// The pressed look of a colour (0x00RRGGBB): each channel 90 darker when the
// brightest is 128 or more, else 50 lighter, held to 0..255.
u32 PressedShade(u32 colour);

class CTrackColorDialog : public CDialog
{
public:
    CTrackColorDialog();

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    // The two colour buttons' fills from the current colours.
    void RebuildColorButtons();

    void OnOk();
    void OnBack();
    void OnSegment() { ChooseType(1); }
    void OnSpeed() { ChooseType(2); }
    void OnAltitude() { ChooseType(4); }

    CButton& GetLowButton() { return m_color1Button; }
    CButton& GetHighButton() { return m_color2Button; }
    CButton& GetSegmentRadio() { return m_segmentRadio; }
    CButton& GetSpeedRadio() { return m_speedRadio; }
    CButton& GetAltitudeRadio() { return m_highRadio; }
    // How many times the buttons were rebuilt (tests).
    u32 GetRebuildCount() const { return m_rebuilds; }

private:
    void ChooseType(i32 type);
    void ShowType();
    void OnLowColor();
    void OnHighColor();

    CButton m_okButton;
    CButton m_backButton;
    CButton m_color1Button;
    CButton m_color2Button;
    CButton m_segmentRadio;
    CButton m_speedRadio;
    CButton m_highRadio;
    CLabel m_color1Label;
    CLabel m_color2Label;
    u32 m_rebuilds = 0;
};
