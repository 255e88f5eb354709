// CPicture (skin type "picture"): one image ("contents") placed by an
// alignment over an optional background ("_pct_back"). It has no disabled
// look and is not mirrored for right-to-left languages.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/appearance.h"
#include "gui/panel.h"

class CPicture : public CPanel
{
public:
    CPicture();
    ~CPicture() override;

    void ClearAppearance() override;
    void UpdateAppearance() override;
    void Paint() override;
    // Unlike a plain panel, a picture is hit where it is shown.
    bool HitTest(const CPoint& point) override { return ContainsPoint(point); }
    CAppearance* GetAppearance() override { return &m_appearance; }
    // 22 alignment; the rest goes to CPanel.
    void ApplySkinAttribute(u8 id, const CStr& value) override;

    // Repaints when the alignment changes.
    void SetAlignment(u8 alignment);
    u8 GetAlignment() const { return m_alignment; }

protected:
    CAppearance m_appearance;
    u8 m_alignment = 0;
};
