// CProgressBar (skin type "progress"): a position within 0 .. maximum shown as
// a bar revealed from the left and as a formatted text, which changes text
// style where the bar ends. The splash screen and the wait dialogs use it.
//
// Skin slots (one state): background "_pgb_back", bar "_pgb_bar", text over
// the bar "_pgb_text_left", text over the rest "_pgb_text_right"; the frame is
// the mapped "_pgb_border" + "_l" on all eight sides.
//
// The format text comes from the skin or the translations, so it is never
// handed to printf: only "%d", "%i" and "%u" (taking the position, then the
// maximum) and "%%" are substituted (FormatProgressText).
//
// The progress text is never a printf format: FormatProgressText substitutes
// only %d, %i, %u (position, then maximum) and %%, at most 1023 characters.
// Skin attributes 26 (maximum) and 27 (position).
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/appearance.h"
#include "gui/panel.h"

class CProgressBar : public CPanel
{
public:
    CProgressBar();
    ~CProgressBar() override;

    void ClearAppearance() override;
    void UpdateAppearance() override;
    void Paint() override;
    CAppearance* GetAppearance() override { return &m_appearance; }
    // 16 format text, 26 maximum, 27 position; the rest goes to CPanel.
    void ApplySkinAttribute(u8 id, const CStr& value) override;

    // The owner sets these directly and repaints the control.
    CStr m_text;
    i32 m_position = 0;
    i32 m_maximum = 100;

private:
    CAppearance m_appearance;
};

// The shown text: format with its integer conversions ("%d", "%i", "%u",
// optionally with a width of up to two digits) replaced by the values in turn
// and "%%" by "%"; any other "%" sequence is kept as written, and a conversion
// beyond the values gives 0. At most 1023 characters result.
CStr FormatProgressText(const CStr& format, i32 position, i32 maximum);

// The bar's right edge: right * position / maximum (integer division),
// clamped to [left, right]; left (no bar) for a maximum of 0 or below.
i32 ProgressBarEnd(i32 left, i32 right, i32 position, i32 maximum);
