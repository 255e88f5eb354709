// The user's measuring marks, the info bar across the top of the view with
// its number boxes (length of the marks' path, speed, elevation), and the
// status text bar across the bottom.
//
// Here: DrawMarks, DrawMarksLengthBox, DrawInfoBar, DrawSpeedBox,
// DrawElevationBox, DrawStatusTextBar. The overlays draw the pictures the
// style files name ("mark.png", "bar_*.png", "rec_*.png", "lock.png",
// "battery_*.png"; data/engine/README.md).
#include "render/draw_passes.h"
#include "render/map_renderer.h"
#include "render/overlay_util.h"
#include "render/renderer_statics.h"
#include "render/scene_hooks.h"
#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/texture.h"

#include <vector>

namespace
{
// The info bar and the status bar: 28 pixels high.
constexpr i32 kBarHeight = 28;
// The mark icon stands 12 % of its height above the mark: 1 - 0.76 below it
// and 1 + 0.76 above, in units of its half side.
constexpr CFixed kMarkIconShift = CFixed(0.76);
// The status text's baseline offset: the single-precision 0.7 as a CFixed.
constexpr CFixed kStatusTextOffset = CFixed::FromRaw(3006477056);

struct Viewport
{
    i32 x = 0;
    i32 y = 0;
    i32 width = 0;
    i32 height = 0;
    i32 Top() const { return y + height; }
};

Viewport CurrentViewport()
{
    int32_t v[4] = {};
    SglGetViewport(GL_VIEWPORT, v);
    return Viewport{v[0], v[1], v[2], v[3]};
}

// The picture of a number box: a square h by h from x, centred on yc, in the
// box's text colour. Texturing stays on for the text that follows.
void NumberBoxImage(IIconCache* iconCache, const CStr& image, u32 color, CFixed x, CFixed yc, CFixed h)
{
    SglEnable(GL_TEXTURE_2D);
    if (!BindIcon(iconCache, image))
        return;
    SetColorBGR(color, CFixed::FromInt(1));
    const CFixed half = FixedShiftRight(h, 1);
    TexturedQuad(x, yc - half, x + h, yc + half, g_textureInsetSmall, g_textureInsetSmall, g_textureInsetLarge,
                 g_textureInsetLarge);
}
// The speed and elevation boxes: "%d " of the value and its unit in the
// number boxes' font, selected here, and its measures.
struct NumberBox
{
    NumberBox(CMapRenderer& renderer, const IStyleSheet& style, i32 value, const CStr& unit)
    {
        const PointsStyle& points = style.GetMapPoints();
        color = points.textColor;
        h = renderer.m_lowResScreen ? points.height * kFiveNinths : points.height;
        sixth = h / CFixed::FromInt(6);
        text.Format(u"%d ", value);
        text += unit;
        renderer.SetTextFont(IntPart(h), /*bold=*/false, /*outline=*/false);
        tw = renderer.GetTextWidth(text, kNaturalTextWidth);
    }

    u32 color = 0;
    CFixed h;
    CFixed sixth;
    CStr text;
    i32 tw = 0;
};
} // namespace

CStr FormatMarksLength(CFixed kilometres)
{
    CStr text;
    if (kilometres >= CFixed::FromInt(1))
    {
        text.Format(u"%.02f ", kilometres.ToDouble());
        text += g_unitTextKm;
    }
    else
    {
        text.Format(u"%.00f ", (kilometres * CFixed::FromInt(1000)).ToDouble());
        text += g_unitTextM;
    }
    return text;
}

void CMapRenderer::DrawMarks(const IStyleSheet& style, IIconCache* iconCache)
{
    const PointsStyle& points = style.GetMapPoints();
    const CFixed e = m_lowResScreen ? FixedShiftRight(points.size, 1) : points.size;
    const SceneProjection projection;
    CFixed x;
    CFixed y;
    if (!projection.Project(m_marksCentre, x, y))
        return;

    // The lines between the marks, in the scene; a mark off the screen ends
    // the pass there.
    std::vector<std::pair<CFixed, CFixed>> positions;
    positions.reserve(m_marks.size());
    const CFixed one = CFixed::FromInt(1);
    const CFixed eyeDistance = m_pCamera ? m_pCamera->GetEyeDistance() : CFixed();
    for (size_t j = 0; j < m_marks.size(); ++j)
    {
        if (!projection.Project(m_marks[j], x, y))
            return;
        positions.emplace_back(x, y);
        if (j == 0)
            continue;
        SglDisable(GL_DEPTH_TEST);
        SetColorBGR(points.lineColor, one);
        SglLineWidth(points.width * eyeDistance * kLineWidthPerEyeDistance);
        SglBegin(GL_LINES);
        SglVertex3(m_marks[j - 1].x, m_marks[j - 1].y, m_marks[j - 1].z);
        SglVertex3(m_marks[j].x, m_marks[j].y, m_marks[j].z);
        SglEnd();
        SglEnable(GL_DEPTH_TEST);
    }

    // An icon on each mark.
    BeginWindowSpace(/*yDown=*/false);
    const CFixed below = e * (one - kMarkIconShift);
    const CFixed above = e * (one + kMarkIconShift);
    for (const auto& [mx, my] : positions)
    {
        SglEnable(GL_TEXTURE_2D);
        if (BindIcon(iconCache, points.fileName))
        {
            SetColorBGR(points.color, one);
            TexturedQuad(mx - e, my - below, mx + e, my + above, CFixed(), CFixed(), one, one);
        }
        SglDisable(GL_TEXTURE_2D);
    }
    EndWindowSpace();
}

void CMapRenderer::DrawMarksLengthBox(const IStyleSheet& style, IIconCache* iconCache)
{
    CFixed cx;
    CFixed cy;
    if (!SceneProjection().Project(m_marksCentre, cx, cy))
        return;
    if (m_marks.size() <= 1)
        return;
    const Viewport v = CurrentViewport();
    BeginWindowSpace(/*yDown=*/false);

    const CStr text = FormatMarksLength(m_marksLength);

    // Measured with the label glyphs' advances.
    const PointsStyle& points = style.GetMapPoints();
    CFixed h = points.height;
    CFixed tw;
    for (u32 i = 0; i < text.GetLength(); ++i)
        tw += FixedShiftRight(CFixed::FromInt(GetLabelGlyph(static_cast<u16>(text[i])).advance + 1) * h, 5);
    if (m_lowResScreen)
    {
        tw = tw * kFiveNinths;
        h = h * kFiveNinths;
    }
    const CFixed x = CFixed(0.1) * CFixed::FromInt(v.x + v.width) - FixedShiftRight(tw, 1);
    const CFixed yc = CFixed::FromInt(v.Top()) - FixedShiftRight(h, 1);
    NumberBoxImage(iconCache, style.GetMapBar().distance, points.textColor, x, yc, h);
    SetTextFont(IntPart(h), /*bold=*/false, /*outline=*/false);
    DrawText(IntPart(x + h) + 2, m_windowHeight - IntPart(h) - IntPart(yc - FixedShiftRight(h, 1)), text,
             RgbaFromBGR(points.textColor), kNaturalTextWidth);
    SglDisable(GL_TEXTURE_2D);
    EndWindowSpace();
}

void CMapRenderer::DrawInfoBar(const IStyleSheet& style, IIconCache* /*iconCache*/)
{
    const Viewport v = CurrentViewport();
    BeginWindowSpace(/*yDown=*/false);
    const CFixed h = m_lowResScreen ? CFixed::FromInt(kBarHeight) * kFiveNinths : CFixed::FromInt(kBarHeight);
    const PointsStyle& points = style.GetMapPoints();
    SetColorBGR(points.backColor, points.alpha);
    const CFixed top = CFixed::FromInt(v.Top());
    const CFixed bottom = m_lowResScreen ? top - h : top - h - CFixed::FromInt(1);
    DrawRect(CFixed::FromInt(v.x), bottom, CFixed::FromInt(v.x + v.width), top);
    EndWindowSpace();
}

void CMapRenderer::DrawSpeedBox(const IStyleSheet& style, IIconCache* iconCache, i32 x, i32 y, i32 width, i32 height)
{
    const NumberBox box(*this, style, m_speed, g_unitTextSpeed);
    // The text's left edge at 0.68 of the width less half the text, the
    // picture before it with a sixth of its side between them.
    const CFixed left =
        CFixed(0.68) * CFixed::FromInt(x + width) - FixedShiftRight(CFixed::FromInt(box.tw), 1) - (box.h + box.sixth);
    const CFixed yc = CFixed::FromInt(y + height) - FixedShiftRight(box.h, 1);
    NumberBoxImage(iconCache, style.GetMapBar().speed, box.color, left, yc, box.h);
    DrawText(IntPart(left + box.h + box.sixth) + 2, y + 1, box.text, RgbaFromBGR(box.color), kNaturalTextWidth);
    SglDisable(GL_TEXTURE_2D);
}

void CMapRenderer::DrawElevationBox(const IStyleSheet& style, IIconCache* iconCache, i32 x, i32 y, i32 width,
                                    i32 height)
{
    if (m_elevation == -1)
        return;
    const NumberBox box(*this, style, m_elevation, g_unitTextAltitude);
    const CFixed left = CFixed(0.4) * CFixed::FromInt(x + width) - FixedShiftRight(CFixed::FromInt(box.tw), 1);
    const CFixed yc = CFixed::FromInt(y + height) - FixedShiftRight(box.h, 1);
    NumberBoxImage(iconCache, style.GetMapBar().elevation, box.color, left, yc, box.h);
    DrawText(IntPart(left + box.h + box.sixth), m_windowHeight - IntPart(yc + FixedShiftRight(box.h, 1)) + 1, box.text,
             RgbaFromBGR(box.color), kNaturalTextWidth);
    SglDisable(GL_TEXTURE_2D);
}

void CMapRenderer::DrawStatusTextBar(const IStyleSheet& style, IIconCache* /*iconCache*/, i32 /*x*/, i32 /*y*/,
                                     i32 width, i32 /*height*/, CStr text, RgbaColor color)
{
    const Viewport v = CurrentViewport();
    BeginWindowSpace(/*yDown=*/false);
    const PointsStyle& points = style.GetMapPoints();
    const CFixed barHeight = m_lowResScreen ? CFixed::FromInt(kBarHeight) * kFiveNinths : CFixed::FromInt(kBarHeight);
    SetColorBGR(points.backColor, CFixed(0.9));
    DrawRect(CFixed::FromInt(v.x), CFixed::FromInt(m_lowResScreen ? 0 : -1), CFixed::FromInt(v.x + v.width), barHeight);
    EndWindowSpace();

    // The text right-aligned, a sixth of its height and more from the edge.
    const CFixed h = m_lowResScreen ? points.height * kFiveNinths : points.height;
    SetTextFont(IntPart(h), /*bold=*/false, /*outline=*/false);
    const i32 tw = GetTextWidth(text, kNaturalTextWidth);
    const i32 x = width - tw - CeilPart(h + h / CFixed::FromInt(6));
    const i32 y = m_windowHeight - IntPart(FixedShiftRight(h, 1) + h * kStatusTextOffset) + 1;
    DrawText(x, y, text, color, kNaturalTextWidth);
}
