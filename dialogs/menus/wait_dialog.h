// CWaitDialog (skin "wait"): a waiting screen with a message ("waitMsg"), a
// progress bar ("waitProgress") and a cancel button ("cancelButton"). Its
// users keep the main thread busy while it is up, so every change is copied
// to the screen at once.
//
// Use: show it (dialog manager), Start, SetMessage; while started the bar
// runs by itself, one step of 10 % per 500 ms of frame time (OnTick), and
// SetProgress may set it. Outside the animation bar changes below 100 % are
// taken at most once per 200 ms. The user closes it with the dialog
// manager's close of the top dialog.
//
// Cancel: Start() hides and disables the cancel button. A wait that offers
// Cancel (Start with cancellable, or shown without Start) reports an
// accepted click through m_onCancelled, once per showing, and IsCancelled
// stays true until the next showing; the dialog does not close itself.
// Main thread only.
#pragma once

#include "core/signal.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/progress_bar.h"

class CWaitDialog : public CDialog
{
public:
    // Frame time per animation step, the step, and the shortest time between
    // bar changes outside the animation.
    static constexpr i32 kStepMs = 500;
    static constexpr i32 kStepPercent = 10;
    static constexpr u32 kThrottleMs = 200;

    CWaitDialog();

    CControl* GetControlByName(const CStr& name) override;
    // The bar starts full.
    void OnSkinLoaded() override;
    // The animation's step.
    void OnTick(u32 elapsedMs) override;
    // Clears the cancel and the animation; SetProgress(0).
    void OnShow() override;

    // The bar runs by itself from now on. Unless cancellable, the cancel
    // button is hidden and disabled and clicks on it are ignored; with it,
    // the button is shown and enabled.
    void Start(bool cancellable = false);
    // A different text replaces the message; the bar goes back to 0 and the
    // screen is updated.
    void SetMessage(const CStr& text);
    // Puts the bar at percent (throttled as above) and updates the screen.
    void SetProgress(i32 percent);
    // The cancel button's click: taken unless cancelling is off.
    void OnCancel();

    bool IsCancelled() const { return m_cancelled; }
    bool IsAnimating() const { return m_animate; }
    i32 GetBarValue() const { return m_progress.m_position; }
    const CStr& GetMessage() const { return m_message.GetText(); }

    // An accepted cancel click, once per showing.
    CSignalPtr<void()> m_onCancelled;

private:
    bool m_animate = false;
    bool m_noCancel = false;
    bool m_cancelled = false;
    i32 m_accumulatedMs = 0;
    i32 m_percent = 0;
    u32 m_lastRepaint;
    CLabel m_message;
    CProgressBar m_progress;
    CButton m_cancel;
};
