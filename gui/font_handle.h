// A font at one pixel size, shared through the graphics context's font cache
// and reference counted (one reference when created; the last Release
// deletes the handle, never the font). It measures text and draws it into
// the back buffer through the context's text strip.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/rect.h"

class CFont;
class CGraphics;

class CFontHandle
{
public:
    CFontHandle(CGraphics* owner, CFont* font, i32 pixelSize)
        : m_pixelSize(pixelSize), m_font(font), m_owner(owner)
    {
    }

    virtual void AddRef() { ++m_references; }
    virtual void Release();
    // Draws text at (x, y), the top of the line, in colour 0xAARRGGBB,
    // clipped to clip. scale is a 16.16 shrink factor (0x10000 natural size,
    // larger draws narrower). In mode 4 the text may carry line markers:
    // U+0002 digits U+0003 ends a line, which is drawn at x = the digits'
    // value; the next line starts one line height lower.
    virtual void DrawText(const CStr& text, const u32& colour, i32 x, i32 y, const CRect& clip, i32 scale);
    // Width in pixels of the text at a 16.16 scale.
    virtual i32 GetTextWidth(const CStr& text, i32 scale);
    // As GetCharOffsets; the two integers are not used.
    virtual void GetCharOffsetsEx(const CStr& text, i32 unused1, i32 unused2, i32* offsets);
    // For each character, the width of the text up to and including it.
    // offsets must hold one value per character of the text.
    virtual void GetCharOffsets(const CStr& text, i32* offsets);
    // The pixel size, which is also the line height.
    virtual i32 GetHeight() { return m_pixelSize; }

    CFont* GetFont() const { return m_font; }
    i32 GetReferences() const { return m_references; }

protected:
    virtual ~CFontHandle() = default;

private:
    // Right-to-left texts are measured in their shaped form.
    CStr MeasuredForm(const CStr& text) const;
    void UseFont();
    void DrawRun(const CStr& text, u32 colour, i32 x, i32 y, const CRect& clip, i32 scale);
    void RenderToStrip(const char16_t* text, i32 penX, i32 penY, i32 clearLimit, i32 scale);

    i32 m_references = 1;
    i32 m_pixelSize = 0;
    CFont* m_font = nullptr;
    CGraphics* m_owner = nullptr;
};
