// CColorDialog (skin "color"): one colour of the recorded tracks,
// "trackcolordlg.lowColor" or "trackcolordlg.highColor" (0x00RRGGBB), on
// three sliders of 0..255 with plus and minus buttons (5 % of the range),
// each component shown as "%d [%02X]" and the mix on "finalColor". Nothing
// is stored before OK, which stores the colour, emits m_onAccepted (the
// track colour dialog shows the new colours) and closes; Back only closes.
// Main thread only.
//
// Here: CColorDialog (color_dialog.*, "color"):
// "trackcolordlg.lowColor"/".highColor", three CColorScrollBar, labels "%d
// [%02X]", the brush on "finalColor", m_onAccepted after OK.
#pragma once

#include "core/cvar.h"
#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"
#include "dialogs/settings/step_scroll_bar.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/picture.h"

extern CIntCVar g_trackLowColor;  // "trackcolordlg.lowColor", 255
extern CIntCVar g_trackHighColor; // "trackcolordlg.highColor", 16711680

class CColorDialog : public CDialog
{
public:
    static constexpr i32 kComponents = 3; // red, green, blue
    static constexpr i32 kSliderMaximum = 255;
    static constexpr i32 kSliderStep = 12;

    CColorDialog();
    ~CColorDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    // "ColorSettings lowColor" edits the low colour; any other argument the high one.
    void SetEditsLowColor(bool low) { m_editsLowColor = low; }
    bool EditsLowColor() const { return m_editsLowColor; }

    void ShowFinalColor();
    void OnComponentChanged(CControl* slider);
    void OnPlusComponent(CControl* button);
    void OnMinusComponent(CControl* button);
    void OnOk();

    // The colour the sliders give, 0x00RRGGBB.
    i32 GetColor() const;
    CColorScrollBar& GetSlider(i32 component) { return m_sliders[component]; }

    CSignalPtr<void()> m_onAccepted;

private:
    CIntCVar& Edited() const;
    void SetPositionsFromVariable();
    void ShowComponent(i32 component);

    bool m_editsLowColor = false;

    CButton m_okButton;
    CButton m_backButton;
    CButton m_plus[kComponents];
    CButton m_minus[kComponents];
    CColorScrollBar m_sliders[kComponents];
    CLabel m_labels[kComponents];
    CPicture m_finalColor;
};
