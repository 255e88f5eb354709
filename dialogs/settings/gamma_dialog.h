// CGammaDialog (skin "gamma"): the display gamma, 0.5..2.5, on a slider of
// 0..65535 (g = p / 65535 × 2 + 0.5; p = (g − 0.5) × 65535 × 0.5 truncated).
// Every move is applied to the screen at once (SetDisplayGamma). The value
// lives in "gamma.cfg" in the program folder: 4 bytes, a little-endian IEEE
// single, replaced whole (written beside it and renamed over it) so a cut
// write never leaves a short file. The constructor reads and applies it, so
// the saved gamma is in force from the first frame.
//
// A value that is not a finite number counts as none (1.0, not read from the
// file); others are clamped to 0.5..2.5. OK writes the file when the gamma
// changed or the file gave no value, then closes (or, in the first-run
// flow, posts "License lang"); Back puts the saved gamma back, closes, and
// runs "Quit" when no dialog is left open.
// Main thread only.
//
// Here: CGammaDialog (gamma_dialog.*, "gamma"): "gamma.cfg" in the program
// folder (4 bytes, little- endian float, replaced whole through
// platform/safe_file.h; not finite = none, else clamped to 0.5..2.5), applied
// with SetDisplayGamma from construction on; OK writes and closes (first run:
// "License lang"), Back re-reads, closes and runs "Quit" when nothing is left
// open.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "dialogs/settings/step_scroll_bar.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"

class CGammaDialog : public CDialog
{
public:
    static constexpr i32 kSliderMaximum = 65535;
    static constexpr i32 kSliderStep = 3276;
    static constexpr float kMinimumGamma = 0.5f;
    static constexpr float kMaximumGamma = 2.5f;

    CGammaDialog();
    ~CGammaDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    // Reads "gamma.cfg": its value and read-from-file true, or 1.0 and false.
    void LoadGamma();
    void ApplyGamma(float gamma);
    void SetSliderFromGamma(float gamma);
    void OnSliderChanged();
    void OnStepDown();
    void OnStepUp();
    void OnReset();
    void OnOk();
    void OnBack();

    static float GammaFromPosition(i32 position);
    static i32 PositionFromGamma(float gamma);

    // "GammaSettings lang" sets it; any other argument clears it.
    void SetFirstRun(bool firstRun) { m_firstRun = firstRun; }
    bool IsFirstRun() const { return m_firstRun; }
    bool IsReadFromFile() const { return m_readFromFile; }
    float GetGamma() const { return m_gamma; }
    // The OS path of "gamma.cfg"; tests point it elsewhere.
    const CStr& GetFilePath() const { return m_filePath; }
    void SetFilePath(const CStr& path) { m_filePath = path; }
    CStepScrollBar& GetSlider() { return m_slider; }

private:
    void ShowGamma(float gamma);
    bool WriteGamma() const;

    float m_gamma = 1.0f;
    float m_gammaAtOpening = 1.0f;
    CStr m_filePath;
    bool m_readFromFile = false;
    bool m_firstRun = false;

    CButton m_okButton;
    CButton m_backButton;
    CButton m_resetButton;
    CButton m_stepDown;
    CButton m_stepUp;
    CLabel m_gammaLabel;
    CLabel m_gammaTitle;
    CStepScrollBar m_slider;
};
