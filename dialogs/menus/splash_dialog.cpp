/*
 * Shows start-up progress, either as a given percentage or as counted steps, while limiting how
 * often the screen is repainted. SetProgress always stores the new bar position and text in the
 * controls; if a repaint would come too soon, it only marks one as pending.
 */
#include "dialogs/menus/splash_dialog.h"

#include "shell/dialog_helpers.h"
#include "platform/clock.h"

#include <algorithm>

namespace
{
constexpr i32 kFull = 100;
}

CSplashDialog::CSplashDialog()
{
    m_partnerLogo.SetVisible(false);
}

CControl* CSplashDialog::GetControlByName(const CStr& name)
{
    if (name == u"splashScreen")
        return &m_splashScreen;
    if (name == u"partnerlogo")
        return &m_partnerLogo;
    if (name == u"progressBar")
        return &m_progressBar;
    if (name == u"progressText")
        return &m_progressText;
    return nullptr;
}

void CSplashDialog::SetSteps(i32 step, i32 total)
{
    m_step = step;
    m_total = total;
}

void CSplashDialog::SetProgress(const CStr& text, i32 percent)
{
    const u32 now = plat::TickMs();
    i64 value = 0;
    if (percent < 0)
    {
        // Without a step total a counted report is dropped whole, its text included.
        if (m_total < 1)
            return;
        // Widened to 64 bits before multiplying. Step 3 of 8 gives 300 / 8 = 37; the step advances
        // afterwards, so the first report shows the starting step.
        value = static_cast<i64>(m_step) * kFull / m_total;
        if (m_step < INT32_MAX)
            m_step++;
    }
    else
    {
        value = percent;
    }
    value = std::clamp<i64>(value, 0, kFull);

    if (m_progressBar.m_maximum != kFull)
    {
        m_progressBar.m_maximum = kFull;
        m_progressBar.Invalidate(/*onlyIfShown=*/true);
    }
    if (m_progressBar.m_position != value)
    {
        m_progressBar.m_position = static_cast<i32>(value);
        m_progressBar.Invalidate(/*onlyIfShown=*/true);
    }
    m_progressText.SetText(text);

    // The first report and a full bar are painted at once.
    if (m_painted && value < kFull && now - m_lastPaint < kMinUpdateMs)
    {
        m_pending = true; // the next update, or ShowPending, shows it
        return;
    }
    Paint(now);
}

void CSplashDialog::ShowPending()
{
    if (m_pending)
        Paint(plat::TickMs());
}

void CSplashDialog::Paint(u32 now)
{
    m_painted = true;
    m_pending = false;
    m_lastPaint = now;
    RepaintScreenNow();
}

void CSplashDialog::ShowLogo(bool show)
{
    m_partnerLogo.SetVisible(show); // repaints when it changed
}
