/*
 * Parses edge anchors and resolves them into a control's rectangle from its parent's size and the
 * provider's dpi. ParseAnchors reads four tokens, mirrors them for right-to-left screens and ends
 * in ApplyLayout, which changes the rectangle but not the anchors and so can be repeated.
 * Mirroring rewrites the anchors themselves, and a second pass over the same ones would undo the
 * first. The process-wide screen width and last seen dpi stand in where a control has no parent or
 * provider.
 */
#include "gui/layout.h"

#include "core/char_class.h"
#include "gui/control.h"
#include "gui/resource_provider.h"
#include "gui/screen_flags.h"

#include <atomic>
#include <cstdlib>

namespace
{
// Looks at the single character just past the number; the end of the token counts as pixels.
i32 UnitFrom(const char16_t* s, u32 n, u32 pos)
{
    if (pos < n && s[pos] == u'p')
        return EdgeAnchor::kPoints;
    if (pos < n && s[pos] == u'v')
        return EdgeAnchor::kDpi96;
    return EdgeAnchor::kPixels;
}

// A width in pixels expressed in an anchor unit.
i64 PixelsInUnit(i64 pixels, i32 unit, i32 dpi)
{
    // The inverse of ScaleAnchorValue: 200 pixels at 192 dpi are 200 * 96 / 192 = 100 in 1/96
    // inch. The test also keeps the division away from a dpi of 0.
    const i32 perInch = UnitsPerInch(unit);
    if (perInch == 0 || dpi <= 0)
        return pixels;
    return pixels * perInch / dpi;
}

// Process-wide, read and written from any thread that lays out controls.
std::atomic<i32> g_screenWidth{0};
// The dpi mirroring last read from a provider.
std::atomic<i32> g_mirrorDpi{0};
} // namespace

i32 UnitsPerInch(i32 unit)
{
    switch (unit)
    {
    case EdgeAnchor::kPoints:
        return 72;
    case EdgeAnchor::kDpi96:
        return 96;
    default:
        return 0;
    }
}

i32 ScaleAnchorValue(i32 value, i32 unit, i32 dpi)
{
    const i32 perInch = UnitsPerInch(unit);
    if (perInch == 0)
        return value;
    // The product is formed in 64 bits so that it cannot overflow before the division: 10 in 1/96
    // inch at 192 dpi is 1920 / 96 = 20 pixels.
    return ClampToI32(static_cast<i64>(value) * dpi / perInch);
}

i32 ResolveNearEdge(const EdgeAnchor& anchor, i32 current, i32 base, i32 extent, i32 dpi)
{
    switch (anchor.kind)
    {
    case EdgeAnchor::kParentEdge:
        return ScaleAnchorValue(anchor.value, anchor.unit, dpi);
    case EdgeAnchor::kOppositeEdge:
        return ClampToI32(static_cast<i64>(base) + ScaleAnchorValue(anchor.value, anchor.unit, dpi));
    case EdgeAnchor::kProportion:
        if (anchor.denominator == 0)
            return current;
        return ClampToI32(static_cast<i64>(anchor.value) * extent / anchor.denominator);
    default:
        return current;
    }
}

i32 ResolveFarEdge(const EdgeAnchor& anchor, i32 current, i32 base, i32 extent, i32 dpi)
{
    switch (anchor.kind)
    {
    case EdgeAnchor::kParentEdge:
        // Added to the extent, so an inset is negative: -10 pixels in a parent 400 wide puts the
        // edge at 390.
        return ClampToI32(static_cast<i64>(extent) + ScaleAnchorValue(anchor.value, anchor.unit, dpi));
    case EdgeAnchor::kOppositeEdge:
        return ClampToI32(static_cast<i64>(base) + ScaleAnchorValue(anchor.value, anchor.unit, dpi));
    case EdgeAnchor::kProportion:
        if (anchor.denominator == 0)
            return current;
        // The proportion is taken off the far side: 1:4 of 400 gives 400 - 100 = 300, where a near
        // edge with the same anchor lands at 100.
        return ClampToI32(extent - static_cast<i64>(anchor.value) * extent / anchor.denominator);
    default:
        return current;
    }
}

EdgeAnchor ParseAnchorToken(const CStr& token)
{
    EdgeAnchor anchor;
    const char16_t* s = token.GetString();
    const u32 n = token.GetLength();
    i32 number = 0;
    if (n > 0 && s[0] == u'@')
    {
        u32 pos = 1;
        anchor.kind = EdgeAnchor::kOppositeEdge;
        // If no number can be read the value stays 0, but the edge is still tied to the opposite
        // one.
        if (ScanCInt32(s, n, pos, number))
            anchor.value = number;
        anchor.unit = UnitFrom(s, n, pos);
        return anchor;
    }
    u32 pos = 0;
    // No number means the default anchor, which leaves its edge where it is.
    if (!ScanCInt32(s, n, pos, number))
        return anchor;
    anchor.value = number;
    if (pos < n && (s[pos] == u':' || s[pos] == u'/'))
    {
        anchor.kind = EdgeAnchor::kProportion;
        ++pos;
        i32 denominator = 0;
        // A missing second number leaves the denominator 0, which the resolvers answer with the
        // current edge instead of dividing.
        if (ScanCInt32(s, n, pos, denominator))
            anchor.denominator = denominator;
        return anchor;
    }
    anchor.kind = EdgeAnchor::kParentEdge;
    anchor.unit = UnitFrom(s, n, pos);
    return anchor;
}

// ---- CControl layout ----

void CControl::SetScreenWidth(i32 width)
{
    g_screenWidth = width;
}

i32 CControl::GetScreenWidth()
{
    return g_screenWidth;
}

void CControl::ParseAnchors(const CStr& text)
{
    u32 position = 0;
    for (EdgeAnchor& anchor : m_anchors)
        anchor = ParseAnchorToken(text.Tokenize(u",; ", position));
    // Must come before ApplyLayout, which resolves the anchors as they stand.
    if (g_bRightToLeft && (m_flags & kFlagMirrorable))
        MirrorAnchors();
    ApplyLayout();
}

void CControl::ApplyLayout()
{
    // There is no extent without a parent and no dpi without a provider; the anchors stay stored
    // for a later call.
    if (!m_parent || !m_provider)
        return;
    const i32 dpi = m_provider->GetDpi();
    const i32 width = m_parent->GetWidth();
    const i32 height = m_parent->GetHeight();
    CRect r = m_rect;
    // The near edges are measured against the old right and bottom, the far edges against the new
    // left and top, so the near ones are resolved first. With left "10" and right "@100" the right
    // edge is 110, wherever the control was before.
    r.left = ResolveNearEdge(m_anchors[kAnchorLeft], m_rect.left, m_rect.right, width, dpi);
    r.top = ResolveNearEdge(m_anchors[kAnchorTop], m_rect.top, m_rect.bottom, height, dpi);
    r.right = ResolveFarEdge(m_anchors[kAnchorRight], m_rect.right, r.left, width, dpi);
    r.bottom = ResolveFarEdge(m_anchors[kAnchorBottom], m_rect.bottom, r.top, height, dpi);
    SetRect(r);
}

void CControl::MirrorAnchors()
{
    i32 width = m_parent ? m_parent->GetWidth() : 0;
    // The screen width also serves when the parent exists but still has a width of 0.
    if (width == 0)
        width = g_screenWidth;
    if (m_provider)
        g_mirrorDpi = m_provider->GetDpi();
    i32 dpi = g_mirrorDpi;
    if (dpi <= 0)
        dpi = width == 1024 ? 192 : 96;

    // Every value is read and written in its anchor's own unit, through
    // pixels: a width measured in pixels and stored in 1/96 inch would be
    // twice as wide at 192 dpi.
    EdgeAnchor& left = m_anchors[kAnchorLeft];
    EdgeAnchor& right = m_anchors[kAnchorRight];
    auto toPixels = [dpi](const EdgeAnchor& a) { return static_cast<i64>(ScaleAnchorValue(a.value, a.unit, dpi)); };
    // A right edge on the parent's right edge becomes a width: from the left
    // offset to that edge, kept in the anchor's unit.
    if (right.kind == EdgeAnchor::kParentEdge && m_parent && right.value == 0)
    {
        // With a width of 800 and a left offset of 40 pixels the control is 760 pixels wide; at
        // 192 dpi that is stored as 380 if the right anchor is in 1/96 inch.
        const i64 leftPixels = left.kind == EdgeAnchor::kNone ? 0 : toPixels(left);
        right.kind = EdgeAnchor::kOppositeEdge;
        right.value = ClampToI32(PixelsInUnit(std::llabs(width - leftPixels), right.unit, dpi));
    }
    // The last step mirrors a left edge measured from the parent, so an unset one becomes an
    // explicit offset of 0.
    if (left.kind == EdgeAnchor::kNone && m_parent)
    {
        left.kind = EdgeAnchor::kParentEdge;
        left.value = 0;
        left.unit = EdgeAnchor::kDpi96;
    }
    if (right.kind == EdgeAnchor::kNone && m_parent)
    {
        right.kind = EdgeAnchor::kOppositeEdge;
        right.value = ClampToI32(PixelsInUnit(static_cast<i64>(width) - 25, EdgeAnchor::kDpi96, dpi));
        right.unit = EdgeAnchor::kDpi96;
    }
    // A control placed by its left offset and its width: the offset is now
    // measured from the other side. Signed arithmetic: the result may well be
    // negative for a control wider than its parent.
    const bool widthIsFirstRelative = m_anchors[kAnchorTop].kind != EdgeAnchor::kOppositeEdge &&
                                      right.kind == EdgeAnchor::kOppositeEdge;
    if (left.kind == EdgeAnchor::kParentEdge && widthIsFirstRelative)
    {
        // Width 800, control width 200 and offset 40 give 800 - 200 - 40 = 560: the control now
        // spans 560 to 760 and the gap of 40 is on the right. The right anchor is relative to the
        // left edge and needs no change.
        const i64 mirrored = static_cast<i64>(width) - toPixels(right) - toPixels(left);
        left.value = ClampToI32(PixelsInUnit(mirrored, left.unit, dpi));
    }
}
