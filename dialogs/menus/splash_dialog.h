// CSplashDialog (skin "splash"): the picture with a progress bar and a step
// text that stays on screen while the application starts. Start-up sets the
// number of counted steps (SetSteps), then reports each step with
// SetProgress; the partner logo ("partnerlogo") is hidden until ShowLogo.
//
// Its user keeps the main thread busy, so the dialog copies its changes to
// the screen itself: at once on the first report and at 100 %, otherwise at
// most once per 25 ms (changes in between appear with the next update, or
// at once with ShowPending, which its user calls before a long step so that
// the screen does not stay behind meanwhile). A reload of all skins leaves it
// as it is. Main thread only.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/picture.h"
#include "gui/progress_bar.h"

class CSplashDialog : public CDialog
{
public:
    static constexpr u32 kMinUpdateMs = 25;

    CSplashDialog();

    CControl* GetControlByName(const CStr& name) override;

    // The counted steps done and expected.
    void SetSteps(i32 step, i32 total);
    // Percent 0..100 (more counts as 100), or negative for the next counted
    // step (step * 100 / total; nothing at all without a total). The text
    // replaces the step text.
    void SetProgress(const CStr& text, i32 percent);
    // Copies a change that the 25 ms rule held back to the screen now.
    void ShowPending();
    // Shows or hides the partner logo.
    void ShowLogo(bool show);

    i32 GetStep() const { return m_step; }
    i32 GetBarValue() const { return m_progressBar.m_position; }
    const CStr& GetText() const { return m_progressText.GetText(); }
    bool IsLogoVisible() const { return m_partnerLogo.IsVisible(); }

private:
    void Paint(u32 now);

    i32 m_step = 0;
    i32 m_total = 0;
    u32 m_lastPaint = 0;
    bool m_painted = false;
    bool m_pending = false; // a change held back by the 25 ms rule
    CPicture m_splashScreen;
    CPicture m_partnerLogo;
    CProgressBar m_progressBar;
    CLabel m_progressText;
};
