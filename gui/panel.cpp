/*
 * Parses skin attribute values and gives a panel its drawing, invalidation and client area.
 * Drawing and invalidation take rectangles in the panel's own coordinates, move them by the corner
 * of m_rect into the parent's and pass them up to m_parent; without a parent they do nothing.
 * Draws are cut to m_rect on the way unless an overflow flag lifts that. The frame given to
 * SetFrame works twice: its side pieces narrow GetClientRect, and DrawCurrentFrame paints it.
 */
#include "gui/panel.h"

#include "core/char_class.h"
#include "gui/geometry.h"
#include "gui/sdf_format.h"

#include <climits>

namespace
{
// The signed form ("%i", wcstol) of a skin value: clamped to the 32-bit range.
bool ScanSigned(const CStr& text, u32& pos, i32& out)
{
    return ScanCInt32(text.GetString(), text.GetLength(), pos, out);
}

struct AlignmentWord
{
    const char16_t* word;
    u8 value;
};

// Horizontal words use the two low bits, vertical words the next two, and "keep_ar" a bit of its
// own. A value should therefore name at most one word of each group: "center,middle" gives 2 | 8 =
// 10, but "left,center" gives 1 | 2 = 3, the same as "right".
const AlignmentWord kAlignmentWords[] = {
    {u"left", 1}, {u"center", 2}, {u"right", 3}, {u"top", 4}, {u"middle", 8}, {u"bottom", 12}, {u"keep_ar", 32},
};
} // namespace

bool ParseSkinBool(const CStr& value)
{
    // Anything but these two words, the empty text included, counts as false.
    return value == u"true" || value == u"1";
}

i32 ParseSkinNumber(const CStr& value)
{
    u32 pos = 0;
    i32 out = 0;
    return ScanSigned(value, pos, out) ? out : 0;
}

// The numbers are the left, top, right and bottom edges, not a position and a size. Reading stops
// at the first missing comma or number and the edges not reached stay 0, so "10,20" gives {10, 20,
// 0, 0}.
CRect ParseSkinRect(const CStr& value)
{
    i32 edges[4] = {0, 0, 0, 0};
    u32 pos = 0;
    const u32 n = value.GetLength();
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0)
        {
            // The ", " between the numbers: a comma, then any blanks.
            while (pos < n && IsAsciiSpace(value[pos]))
                ++pos;
            if (pos >= n || value[pos] != u',')
                break;
            ++pos;
        }
        if (!ScanSigned(value, pos, edges[i]))
            break;
    }
    return {edges[0], edges[1], edges[2], edges[3]};
}

u8 ParseAlignment(const CStr& text)
{
    u8 result = 0;
    u32 pos = 0;
    while (pos < text.GetLength())
    {
        const CStr word = text.Tokenize(u" ,;", pos);
        if (word.IsEmpty())
            continue;
        // A word that is not in the table adds no bits and does not stop the parsing.
        for (const AlignmentWord& w : kAlignmentWords)
            if (word == w.word)
                result |= w.value;
    }
    return result;
}

void CPanel::ClearSkin()
{
    // Clearing the flag is enough to drop the frame: GetClientRect and DrawCurrentFrame test it
    // before they use the appearance pointer.
    m_hasFrame = 0;
    CControl::ClearSkin();
}

void CPanel::DrawImage(CRect& out, const CImageEntry* entry, const CRect& placement, const CRect& clip, u8 alignment)
{
    if (!entry || clip.IsEmpty() || !m_parent)
    {
        // Emptied so that the caller does not take an old rectangle for the area covered.
        out = CRect{};
        return;
    }
    u8 flags = alignment;
    if (m_flags & kFlagOverflow)
        flags |= align::kOverflow;
    const CPoint pos{m_rect.left, m_rect.top};
    // The placement is only moved, never cut, because the image is aligned within it; cutting it
    // would shift the image. The clip alone is limited to the panel.
    const CRect placed = OffsetRect(placement, pos);
    CRect clipped = OffsetRect(clip, pos);
    if (!(flags & align::kOverflow))
        clipped = IntersectRect(clipped, m_rect);
    m_parent->DrawImage(out, entry, placed, clipped, flags);
}

void CPanel::DrawText(const CStr& text, CTextStyle* style, const CRect& placement, const CRect& clip, u8 flags)
{
    if (clip.IsEmpty() || !m_parent)
        return;
    const CPoint pos{m_rect.left, m_rect.top};
    CRect placed = OffsetRect(placement, pos);
    CRect clipped = OffsetRect(clip, pos);
    // The caller's own flags decide the clipping here; this control's
    // overflow bit only frees the levels above it.
    if (!(flags & align::kOverflow))
    {
        // Unlike in DrawImage, the placement is cut to the panel as well as the clip.
        placed = IntersectRect(placed, m_rect);
        clipped = IntersectRect(clipped, m_rect);
    }
    u8 passed = flags;
    if (m_flags & kFlagOverflow)
        passed |= align::kOverflow;
    m_parent->DrawText(text, style, placed, clipped, passed);
}

void CPanel::InvalidateRect(i32 left, i32 top, i32 right, i32 bottom)
{
    const CRect r{left, top, right, bottom};
    if (r.IsEmpty() || !m_parent)
        return;
    // Each level adds its own corner and does not cut the rectangle to m_rect: {0, 0, 5, 5} in a
    // panel at (10, 20) goes up as {10, 20, 15, 25}.
    const CRect moved = OffsetRect(r, CPoint{m_rect.left, m_rect.top});
    m_parent->InvalidateRect(moved.left, moved.top, moved.right, moved.bottom);
}

// A plain panel does not claim the pointer; a control that wants presses overrides this, as
// CListControl does.
bool CPanel::HitTest(const CPoint& point)
{
    (void)point;
    return false;
}

void CPanel::ApplySkinAttribute(u8 id, const CStr& value)
{
    switch (id)
    {
    case sdf::kAttrRect:
        SetRect(ParseSkinRect(value));
        break;
    case sdf::kAttrEnabled:
        Enable(ParseSkinBool(value));
        break;
    case sdf::kAttrFocusable:
        SetFlag(kFlagFocusable, ParseSkinBool(value));
        break;
    case sdf::kAttrAnchors:
        ParseAnchors(value);
        break;
    case sdf::kAttrClickThrough:
        SetClickThrough(ParseSkinBool(value));
        break;
    case sdf::kAttrInset: {
        // An unsigned number of 32 bits, stored as it comes: "-4" is the
        // unsigned value of -4, which reads back as -4.
        u32 pos = 0;
        bool negative = false;
        u64 magnitude = 0;
        // Stays 0 when the value holds no number, which makes the inset 0. The largest value,
        // 4294967295, is stored as -1.
        u32 bits = 0;
        if (ScanCInteger(value.GetString(), value.GetLength(), pos, negative, magnitude, 0xFFFFFFFFull))
            bits = negative ? static_cast<u32>(0u - static_cast<u32>(magnitude)) : static_cast<u32>(magnitude);
        m_inset = static_cast<i32>(bits);
        break;
    }
    case sdf::kAttrMirror:
        SetFlag(kFlagMirrorable, ParseSkinBool(value));
        break;
    default:
        break;
    }
}

// Keeps the pointer without copying the appearance, so the appearance must outlive its use here. A
// null one behaves like no frame. Nothing is repainted by this call.
void CPanel::SetFrame(CAppearance* appearance, i32 state, i32 index)
{
    m_frameAppearance = appearance;
    m_frameState = state;
    m_frameIndex = index;
    m_hasFrame = 1;
}

CRect CPanel::GetClientRect() const
{
    // Worked out in 64 bits because the inset may be any 32-bit value; the sums could overflow
    // before ClampToI32 brings them back into range.
    const i64 w = m_rect.Width();
    const i64 h = m_rect.Height();
    const i64 p = m_inset;
    CFrameRecord frame;
    if (m_hasFrame && m_frameAppearance && m_frameAppearance->GetFrameAt(m_frameState, m_frameIndex, frame))
    {
        // Only the four side pieces count, not the corners. For a 100 by 40 panel with inset 2,
        // left and right pieces 5 wide, top 3 and bottom 4 high, the result is {7, 5, 93, 34}.
        // Pieces or an inset too large for the panel can put left beyond right; that is not
        // corrected here.
        const CSize area{ClampToI32(w), ClampToI32(h)};
        CSize bottom, right, top, left;
        GetPieceSize(bottom, frame.bottom, area, align::kBottom);
        GetPieceSize(right, frame.right, area, align::kRight);
        GetPieceSize(top, frame.top, area, align::kTop);
        GetPieceSize(left, frame.left, area, align::kLeft);
        return {ClampToI32(left.width + p), ClampToI32(top.height + p), ClampToI32(w - p - right.width),
                ClampToI32(h - bottom.height - p)};
    }
    return {ClampToI32(p), ClampToI32(p), ClampToI32(w - p), ClampToI32(h - p)};
}

void CPanel::DrawFrame(const CFrameRecord& frame)
{
    const CRect all{0, 0, GetWidth(), GetHeight()};
    // Drawn in this order, so the corners come last and cover the ends of the sides where they
    // overlap. Each piece gets the whole panel as its placement, and its alignment takes it to its
    // edge or corner.
    const struct
    {
        CImageEntry* image;
        u8 alignment;
    } parts[] = {
        {frame.left, align::kLeft},
        {frame.right, align::kRight},
        {frame.top, align::kTop},
        {frame.bottom, align::kBottom},
        {frame.leftTop, align::kLeft | align::kTop},
        {frame.rightTop, align::kRight | align::kTop},
        {frame.leftBottom, align::kLeft | align::kBottom},
        {frame.rightBottom, align::kRight | align::kBottom},
    };
    for (const auto& part : parts)
    {
        if (!part.image)
            continue;
        CRect covered;
        DrawImage(covered, part.image, all, all, part.alignment);
    }
}

// Looks the frame up under the same conditions as GetClientRect, so the frame drawn is the one the
// client area leaves room for.
void CPanel::DrawCurrentFrame()
{
    CFrameRecord frame;
    if (m_hasFrame && m_frameAppearance && m_frameAppearance->GetFrameAt(m_frameState, m_frameIndex, frame))
        DrawFrame(frame);
}
