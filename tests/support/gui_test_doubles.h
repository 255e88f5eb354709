// Test doubles for the control tree: a recording desktop at the root, a panel
// that forwards drawing like a skinned panel does, a drawable and a font that
// record what they are asked to draw.
#pragma once

#include "core/str.h"
#include "gui/control.h"
#include "gui/font_handle.h"
#include "gui/image.h"
#include "gui/resource_provider.h"

#include <string>
#include <vector>

// A drawable of a fixed size that records its Draw calls. Its reference
// count is only counted: the test owns the object.
class CFakeDrawable : public CDrawable
{
public:
    struct Call
    {
        CRect source, destination, clip;
    };

    CFakeDrawable(i32 width = 0, i32 height = 0) : m_width(width), m_height(height) {}
    ~CFakeDrawable() override = default;

    i32 GetHeight() override { return m_height; }
    i32 GetWidth() override { return m_width; }
    void Draw(const CRect& source, const CRect& destination, const CRect& clip) override
    {
        m_calls.push_back({source, destination, clip});
    }
    void AddRef() override { ++m_references; }
    void Release() override { --m_references; }

    i32 m_references = 1;
    std::vector<Call> m_calls;

private:
    i32 m_width;
    i32 m_height;
};

// A font in which every character is charWidth pixels wide at natural size
// (a '.' is dotWidth wide) and the line height is lineHeight. Narrower scales
// measure proportionally. DrawText is recorded.
class CFakeFont : public CFontHandle
{
public:
    struct Call
    {
        std::u16string text;
        u32 colour;
        i32 x, y;
        CRect clip;
        i32 scale;
    };

    explicit CFakeFont(i32 charWidth = 10, i32 lineHeight = 20, i32 dotWidth = -1)
        : CFontHandle(nullptr, nullptr, lineHeight), m_charWidth(charWidth),
          m_dotWidth(dotWidth < 0 ? charWidth : dotWidth), m_lineHeight(lineHeight)
    {
    }
    ~CFakeFont() override = default;

    void AddRef() override { ++m_references; }
    void Release() override { --m_references; }
    void DrawText(const CStr& text, const u32& colour, i32 x, i32 y, const CRect& clip, i32 scale) override
    {
        m_calls.push_back({std::u16string(text.GetString(), text.GetLength()), colour, x, y, clip, scale});
    }
    i32 GetTextWidth(const CStr& text, i32 scale) override
    {
        i64 sum = 0;
        for (u32 i = 0; i < text.GetLength(); ++i)
            sum += CharWidth(text[i]);
        return static_cast<i32>(scale > 0 ? sum * 0x10000 / scale : sum);
    }
    void GetCharOffsets(const CStr& text, i32* offsets) override
    {
        i32 sum = 0;
        for (u32 i = 0; i < text.GetLength(); ++i)
            offsets[i] = sum += CharWidth(text[i]);
    }
    i32 GetHeight() override { return m_lineHeight; }

    i32 m_references = 1;
    std::vector<Call> m_calls;

private:
    i32 CharWidth(char16_t c) const { return c == u'.' ? m_dotWidth : m_charWidth; }

    i32 m_charWidth;
    i32 m_dotWidth;
    i32 m_lineHeight;
};

// The root of a test tree. It records every invalidated rectangle, keeps
// their union as the dirty rectangle, and records the drawing calls that
// reach it (in desktop coordinates, already clipped by the levels below).
class CRecordingDesktop : public CControl
{
public:
    struct ImageCall
    {
        const CImageEntry* entry;
        CRect placement, clip;
        u8 alignment;
    };
    struct TextCall
    {
        std::u16string text;
        CTextStyle* style;
        CRect placement, clip;
        u8 flags;
    };

    CRecordingDesktop(i32 width = 480, i32 height = 272)
    {
        SetRectNoRepaint({0, 0, width, height});
        SetResourceProvider(&m_provider);
    }
    // The provider is a member: take it out of the tree before it goes.
    ~CRecordingDesktop() override { SetResourceProvider(nullptr); }

    void Paint() override { m_painted.push_back("desktop"); }
    void DrawImage(CRect& out, const CImageEntry* entry, const CRect& placement, const CRect& clip,
                   u8 alignment) override
    {
        m_images.push_back({entry, placement, clip, alignment});
        out = DrawImageEntry(entry, placement, clip, alignment, GetDpi());
    }
    void DrawText(const CStr& text, CTextStyle* style, const CRect& placement, const CRect& clip,
                  u8 flags) override
    {
        m_texts.push_back({std::u16string(text.GetString(), text.GetLength()), style, placement, clip, flags});
    }
    void InvalidateRect(i32 left, i32 top, i32 right, i32 bottom) override
    {
        const CRect r{left, top, right, bottom};
        m_invalidated.push_back(r);
        if (m_dirty.IsEmpty())
            m_dirty = r;
        else if (!r.IsEmpty())
            m_dirty = {std::min(m_dirty.left, r.left), std::min(m_dirty.top, r.top), std::max(m_dirty.right, r.right),
                       std::max(m_dirty.bottom, r.bottom)};
    }
    void Reset()
    {
        m_invalidated.clear();
        m_dirty = {};
        m_images.clear();
        m_texts.clear();
        m_painted.clear();
    }

    ResourceProvider m_provider;
    std::vector<CRect> m_invalidated;
    CRect m_dirty;
    std::vector<ImageCall> m_images;
    std::vector<TextCall> m_texts;
    // Names of the controls painted, in order (shared with CTestPanel).
    std::vector<std::string> m_painted;
};

// A control that forwards drawing to its parent the way a skinned panel
// does: rectangles translated by its position and clipped to its rectangle
// (unless the text flags or its overflow flag say otherwise). Paint records
// its name in the desktop's paint log and draws its image, if it has one.
class CTestPanel : public CControl
{
public:
    explicit CTestPanel(std::string name = "panel", std::vector<std::string>* paintLog = nullptr)
        : m_name(std::move(name)), m_paintLog(paintLog)
    {
    }
    ~CTestPanel() override { ++s_destroyed; }

    void Paint() override
    {
        if (m_paintLog)
            m_paintLog->push_back(m_name);
        if (m_image)
        {
            CRect out;
            DrawImage(out, m_image, {0, 0, GetWidth(), GetHeight()}, {0, 0, GetWidth(), GetHeight()}, m_alignment);
        }
    }
    void DrawImage(CRect& out, const CImageEntry* entry, const CRect& placement, const CRect& clip,
                   u8 alignment) override
    {
        out = {};
        if (!m_parent)
            return;
        const CPoint pos{m_rect.left, m_rect.top};
        CRect movedClip = OffsetRect(clip, pos);
        if (!(m_flags & kFlagOverflow))
            movedClip = IntersectRect(movedClip, m_rect);
        else
            alignment |= 0x10;
        m_parent->DrawImage(out, entry, OffsetRect(placement, pos), movedClip, alignment);
    }
    void DrawText(const CStr& text, CTextStyle* style, const CRect& placement, const CRect& clip,
                  u8 flags) override
    {
        if (!m_parent)
            return;
        const CPoint pos{m_rect.left, m_rect.top};
        CRect movedClip = OffsetRect(clip, pos);
        CRect movedPlacement = OffsetRect(placement, pos);
        if (!(flags & 0x10))
        {
            movedClip = IntersectRect(movedClip, m_rect);
            movedPlacement = IntersectRect(movedPlacement, m_rect);
        }
        m_parent->DrawText(text, style, movedPlacement, movedClip,
                           static_cast<u8>(flags | ((m_flags & kFlagOverflow) ? 0x10 : 0)));
    }
    void InvalidateRect(i32 left, i32 top, i32 right, i32 bottom) override
    {
        const CRect r{left, top, right, bottom};
        if (r.IsEmpty() || !m_parent)
            return;
        const CRect moved = OffsetRect(r, {m_rect.left, m_rect.top});
        m_parent->InvalidateRect(moved.left, moved.top, moved.right, moved.bottom);
    }

    // Counts the focus notifications and resource announcements.
    void OnFocusGained() override
    {
        ++m_focusGained;
        CControl::OnFocusGained();
    }
    void OnFocusLost() override
    {
        ++m_focusLost;
        CControl::OnFocusLost();
    }
    void OnResourcesApplied() override
    {
        ++m_resourcesApplied;
        CControl::OnResourcesApplied();
    }
    void UpdateAppearance() override { ++m_appearanceUpdates; }

    std::string m_name;
    std::vector<std::string>* m_paintLog;
    const CImageEntry* m_image = nullptr;
    u8 m_alignment = 0;
    int m_focusGained = 0;
    int m_focusLost = 0;
    int m_resourcesApplied = 0;
    int m_appearanceUpdates = 0;
    static inline int s_destroyed = 0;
};
