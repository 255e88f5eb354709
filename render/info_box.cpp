// The info boxes of the map window: the navigation screen's status, routing
// progress, street and location boxes. They belong to the main thread (the
// navigation screen changes them and, while a route is computed, draws them
// itself), so they take no lock; debug builds check the thread.
//
// Here: the info-box registry, FitInfoBoxText, DrawInfoBoxes (which resets
// the event "gldraw::RenderingProgressDone" while it draws:
// plat::OpenNamedEvent, manual reset, created signalled),
// FormatProgressText. Ids start at 1, wrap to 0 after the largest i32 and
// skip ids in use.
#include "render/map_renderer.h"

#include "render/draw_passes.h"
#include "sgl/context.h"
#include "sgl/texture.h"

#include <algorithm>
#include <cassert>

namespace
{
constexpr i32 kNaturalWidth = 0x10000;
constexpr const char16_t* kEllipsis = u"...";
}

void CMapRenderer::AssertOwnerThread() const
{
    assert(std::this_thread::get_id() == m_ownerThread && "info boxes belong to the main thread");
}

i32 CMapRenderer::AddInfoBox(const InfoBox& box)
{
    AssertOwnerThread();
    const i32 id = NextFreeId(m_nextInfoBoxId, m_infoBoxes);
    // Stores a copy, so later changes must go through the setters with the returned id.
    m_infoBoxes[id] = box;
    return id;
}

// The pointer stays good while other boxes come and go, as map nodes do not move, but dies when
// this box is removed.
const InfoBox* CMapRenderer::FindInfoBox(i32 id) const
{
    AssertOwnerThread();
    const auto found = m_infoBoxes.find(id);
    return found == m_infoBoxes.end() ? nullptr : &found->second;
}

namespace
{
// Runs change on the box of the id; false when there is none.
template <typename Change>
bool ChangeInfoBox(std::map<i32, InfoBox>& boxes, i32 id, Change change)
{
    // find, not operator[], so that an unknown id adds no empty box to the registry.
    const auto found = boxes.find(id);
    if (found == boxes.end())
        return false;
    change(found->second);
    return true;
}
}

bool CMapRenderer::ShowInfoBox(i32 id, bool shown)
{
    AssertOwnerThread();
    // Hiding keeps the box with its id, text and colours; DrawInfoBoxes just passes over it.
    return ChangeInfoBox(m_infoBoxes, id, [&](InfoBox& b) { b.shown = shown ? 1 : 0; });
}

bool CMapRenderer::SetInfoBoxRect(i32 id, i32 x, i32 y, i32 width, i32 height)
{
    AssertOwnerThread();
    return ChangeInfoBox(m_infoBoxes, id, [&](InfoBox& b) {
        b.x = x;
        b.y = y;
        b.width = width;
        b.height = height;
    });
}

bool CMapRenderer::SetInfoBoxWidth(i32 id, i32 width)
{
    AssertOwnerThread();
    return ChangeInfoBox(m_infoBoxes, id, [&](InfoBox& b) { b.width = width; });
}

bool CMapRenderer::SetInfoBoxProgress(i32 id, i32 percent)
{
    AssertOwnerThread();
    // Stored as given; DrawInfoBoxes limits the filled part to the box, so 130 draws as full and
    // -5 as empty.
    return ChangeInfoBox(m_infoBoxes, id, [&](InfoBox& b) { b.progress = percent; });
}

bool CMapRenderer::SetInfoBoxProgressColor(i32 id, const RgbaColor& color)
{
    AssertOwnerThread();
    return ChangeInfoBox(m_infoBoxes, id, [&](InfoBox& b) { b.progressColor = color; });
}

bool CMapRenderer::SetInfoBoxBackColor(i32 id, const RgbaColor& color)
{
    AssertOwnerThread();
    return ChangeInfoBox(m_infoBoxes, id, [&](InfoBox& b) { b.backColor = color; });
}

bool CMapRenderer::SetInfoBoxFrameColor(i32 id, const RgbaColor& color)
{
    AssertOwnerThread();
    return ChangeInfoBox(m_infoBoxes, id, [&](InfoBox& b) { b.frameColor = color; });
}

bool CMapRenderer::SetInfoBoxTextColor(i32 id, const RgbaColor& color)
{
    AssertOwnerThread();
    return ChangeInfoBox(m_infoBoxes, id, [&](InfoBox& b) { b.textColor = color; });
}

bool CMapRenderer::SetInfoBoxText(i32 id, const CStr& text)
{
    AssertOwnerThread();
    return ChangeInfoBox(m_infoBoxes, id, [&](InfoBox& b) { b.text = text; });
}

// out keeps its old value when the id has no box.
bool CMapRenderer::GetInfoBoxTextLength(i32 id, u32& out) const
{
    AssertOwnerThread();
    const InfoBox* box = FindInfoBox(id);
    if (!box)
        return false;
    out = box->text.GetLength();
    return true;
}

bool CMapRenderer::RemoveInfoBox(i32 id)
{
    AssertOwnerThread();
    // erase returns the number removed, so a second call with the same id gives false.
    return m_infoBoxes.erase(id) != 0;
}

// Widths are those of the font selected at the moment, so SetTextFont comes first, as in
// DrawInfoBoxes.
CStr CMapRenderer::FitInfoBoxText(const CStr& text, i32 width)
{
    if (GetTextWidth(text, kNaturalWidth) <= width)
        return text;
    const i32 room = width - GetTextWidth(CStr(kEllipsis), kNaturalWidth);
    // In a box narrower than the ellipsis, room is negative. The lower bound of 0 keeps a negative
    // prefix length from becoming a huge u32; the ellipsis then stands alone.
    CStr cut = text.Left(static_cast<u32>(std::max(LongestPrefixWithin(text, room, kNaturalWidth), 0)));
    cut += kEllipsis;
    return cut;
}

void CMapRenderer::DrawInfoBoxes()
{
    AssertOwnerThread();
    if (m_infoBoxes.empty())
        return;
    // The return above comes first, so with no boxes the event keeps its state. From here on the
    // run must reach the Set at the end, or the event stays unsignalled.
    m_renderDoneEvent->Reset();
    BeginWindowSpace(/*yDown=*/true);
    SglDisable(GL_TEXTURE_2D);
    // Ascending ids: where boxes overlap, the higher id lies on top.
    for (const auto& [id, box] : m_infoBoxes)
    {
        if (!box.shown || box.width == 0 || box.height == 0)
            continue;
        const i32 s = box.doubleScale ? 2 : 1;
        const i32 x = s * box.x;
        const i32 y = s * box.y;
        const i32 w = s * box.width;
        const i32 h = s * box.height;
        // Worked in unscaled pixels and in 64 bits, so that width times progress cannot overflow
        // before the division. Width 200 at 35 gives 7000 / 100 = 70; with doubleScale the split
        // then lies 140 into a box 400 wide.
        const i64 filled = static_cast<i64>(box.width) * box.progress / 100;
        const i32 p = static_cast<i32>(std::max<i64>(0, std::min<i64>(filled, box.width)));
        const CFixed left = CFixed::FromInt(x);
        const CFixed split = CFixed::FromInt(x + s * p);
        const CFixed right = CFixed::FromInt(x + w);
        const CFixed top = CFixed::FromInt(y);
        const CFixed bottom = CFixed::FromInt(y + h);
        SetColorBytes(box.progressColor);
        DrawRect(left, top, split, bottom);
        SetColorBytes(box.backColor);
        DrawRect(split, top, right, bottom);

        if (box.text.IsNotEmpty())
        {
            SetColorBytes(box.textColor);
            SglEnable(GL_TEXTURE_2D);
            // h is already scaled; the font must be set before the fitting and measuring below.
            SetTextFont(h, /*bold=*/true, /*outline=*/false);
            const CStr shown = FitInfoBoxText(box.text, w);
            const i32 textWidth = GetTextWidth(shown, kNaturalWidth);
            DrawText(x + (w - textWidth) / 2, y, shown, box.textColor, kNaturalWidth);
            // Off again, as the frame and the next box's fills are plain colour.
            SglDisable(GL_TEXTURE_2D);
        }

        // A one-pixel frame just outside the box.
        const CFixed one = CFixed::FromInt(1);
        // The top and bottom strips take in the corners, the side strips only the height between:
        // for a box from 10 to 110 across they run from 9 to 111.
        SetColorBytes(box.frameColor);
        DrawRect(left - one, top - one, right + one, top);
        DrawRect(left - one, bottom, right + one, bottom + one);
        DrawRect(left - one, top, left, bottom);
        DrawRect(right, top, right + one, bottom);
    }
    SglDisable(GL_TEXTURE_2D);
    EndWindowSpace();
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
    m_renderDoneEvent->Set();
}

// The value counts tenths of a percent: 457 gives "45.7%" and 1000 gives "100.0%".
CStr FormatProgressText(i32 permille)
{
    CStr text;
    text.Format(u"%d.%d%%", permille / 10, permille % 10);
    return text;
}
