// CLabel (skin type "label"): a line or a block of text over an optional
// background image. Labels are never hit by a touch, so presses reach what
// lies beneath them.
//
// Skin slots: state 0 (normal) "_lbl_back", "_lbl_caption"; state 1 (hidden
// or disabled) "_lbl_back_d", "_lbl_caption_d".
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/appearance.h"
#include "gui/panel.h"

class CLabel : public CPanel
{
public:
    CLabel();
    ~CLabel() override;

    void ClearAppearance() override;
    void UpdateAppearance() override;
    void Paint() override;
    CAppearance* GetAppearance() override { return &m_appearance; }
    // 1 text, 8 multi-line, 22 alignment; the rest goes to CPanel.
    void ApplySkinAttribute(u8 id, const CStr& value) override;

    // Stores a different text and repaints the label when it is shown.
    void SetText(const CStr& text);
    const CStr& GetText() const { return m_text; }
    // Alignment flags (gui/geometry.h align::); repaints when they change.
    void SetAlignment(u8 alignment);
    u8 GetAlignment() const { return m_alignment; }
    void SetMultiline(bool multiline) { m_multiline = multiline ? 1 : 0; }
    bool IsMultiline() const { return m_multiline != 0; }

protected:
    CAppearance m_appearance;
    CStr m_text;
    u8 m_alignment = 0;
    u8 m_multiline = 0;
};

// Left and right swapped while the language is written right to left; the
// other bits stay.
u8 MirrorHorizontalAlignment(u8 alignment);
