// CPanel: the base of every skinned control. It forwards the drawing calls of
// its subtree to its parent, translated into the parent's coordinates and
// clipped to its own rectangle, applies the skin attributes every control
// takes (rectangle, enabled, focusable, anchors, click-through, inset,
// mirroring), and knows its client area inside an optional frame.
//
// A plain CPanel (skin type "panel") is an invisible container: it paints
// nothing and is never hit by a touch itself, while its children are.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/appearance.h"
#include "gui/control.h"

class CPanel : public CControl
{
public:
    CPanel() = default;

    void Paint() override {}
    // Forgets the frame, then the CControl behaviour.
    void ClearSkin() override;
    // Translate to the parent and clip (see panel.cpp); the desktop draws.
    void DrawImage(CRect& out, const CImageEntry* entry, const CRect& placement, const CRect& clip,
                   u8 alignment) override;
    void DrawText(const CStr& text, CTextStyle* style, const CRect& placement, const CRect& clip, u8 flags) override;
    void InvalidateRect(i32 left, i32 top, i32 right, i32 bottom) override;
    // A panel itself is transparent to touches.
    bool HitTest(const CPoint& point) override;

    // The appearance the control draws from; null for a plain panel.
    virtual CAppearance* GetAppearance() { return nullptr; }
    // Applies one skin attribute. Controls take their own ids and pass the
    // others on; this version takes the ids every control knows and ignores
    // the rest.
    virtual void ApplySkinAttribute(u8 id, const CStr& value);

    // The inner rectangle in the control's own coordinates: inside the
    // current frame's edges (when there is one) and the inset.
    CRect GetClientRect() const;
    // Draws the eight images of a frame over the whole control.
    void DrawFrame(const CFrameRecord& frame);
    // Draws the current frame, when the control has one.
    void DrawCurrentFrame();

    i32 GetInset() const { return m_inset; }
    void SetInset(i32 inset) { m_inset = inset; }
    bool HasFrame() const { return m_hasFrame != 0; }
    // Which frame of which appearance the control draws.
    void SetFrame(CAppearance* appearance, i32 state, i32 index);
    void SetFrameState(i32 state) { m_frameState = state; }
    void ClearFrame() { m_hasFrame = 0; }

protected:
    u8 m_hasFrame = 0;
    i32 m_frameState = 0;
    i32 m_frameIndex = 0;
    CAppearance* m_frameAppearance = nullptr;
    i32 m_inset = 0;
};

// Skin attribute values.
// True for exactly "true" or "1".
bool ParseSkinBool(const CStr& value);
// A C integer with base detection ("0x" hexadecimal, leading "0" octal),
// after optional blanks and a sign; 0 when no number starts the text. Values
// beyond 32 bits are clamped.
i32 ParseSkinNumber(const CStr& value);
// "%i, %i, %i, %i": left, top, right, bottom; numbers missing from the text
// count as 0.
CRect ParseSkinRect(const CStr& value);
// The alignment byte of a text of words ("left", "center", "right", "top",
// "middle", "bottom", "keep_ar") separated by blanks, commas or semicolons.
u8 ParseAlignment(const CStr& text);
