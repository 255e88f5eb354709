// The route as drawable geometry (polylines in scene units with an arrowhead
// at the end of each), the straight line to the destination with its
// distance label, and the scale bar.
#include "render/route_geometry.h"

#include "core/geo.h"
#include "render/draw_passes.h"
#include "render/fx_vector.h"
#include "render/map_renderer.h"
#include "render/overlay_sources.h"
#include "render/overlay_util.h"
#include "render/renderer_statics.h"
#include "render/scene_hooks.h"
#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/texture.h"

namespace
{
// The arrowhead: its base 15 m back along the last segment, its wings 10 m
// to either side of the base.
constexpr i32 kArrowLengthMetres = 15;
constexpr i32 kArrowHalfWidthMetres = 10;

// The scale bar in normalised device coordinates: six segments from x0 along
// y0..y1, their total 2N / Lm of the 2 units across the view.
constexpr i32 kScaleSegments = 6;
constexpr CFixed kBarLeft = CFixed(-0.95);
constexpr CFixed kBarBottom = CFixed(-0.95);
constexpr CFixed kBarTop = CFixed(-0.91);
constexpr CFixed kOneHundredth = CFixed(0.01);
// 0.8, rounded to the nearest 32.32 value so that a whole number of metres
// gives a whole target (1000 m: 800).
constexpr CFixed kScaleBarFill = CFixed::FromRaw(3435973837);

// Whole 1/3,600,000 degree of an angle in degrees, rounded down.
int32_t DegreesToUnits(CFixed degrees)
{
    const __int128 scaled = static_cast<__int128>(degrees.raw) * CGeoPoint::kUnitsPerDegree;
    return static_cast<int32_t>(scaled >> 32);
}

// One glyph tile of the label glyph cache drawn h by h with its left edge
// at x, between bottom and bottom + h.
void LabelGlyphQuad(const LabelGlyph& glyph, CFixed x, CFixed bottom, CFixed h)
{
    SglBindTexture(GL_TEXTURE_2D, glyph.textureId);
    TexturedQuad(x, bottom, x + h, bottom + h, g_textureInsetSmall, g_textureInsetSmall, g_textureInsetLarge,
                 g_textureInsetLarge);
}
} // namespace

i32 ScaleBarLength(i32 targetMetres)
{
    static constexpr i32 kSteps[] = {1, 2, 5};
    i32 best = 1;
    for (i32 decade = 1; decade <= 10000000; decade *= 10)
        for (i32 step : kSteps)
            if (step * decade <= targetMetres)
                best = step * decade;
    return best;
}

i32 ScaleBarTarget(CFixed viewMetres)
{
    return IntPart(viewMetres * kScaleBarFill);
}

CStr ScaleBarLabel(i32 metres)
{
    CStr label;
    if (metres < 1000)
        label.Format(u"%d%s", metres, g_unitTextM);
    else
        label.Format(u"%d%s", metres / 1000, g_unitTextKm);
    return label;
}

CStr FormatDestinationDistance(CFixed sceneDistance)
{
    const i32 metres = IntPart(SceneToMetres(sceneDistance) + CFixed(0.5));
    CStr text;
    text.Format(u"%d,%03dkm", metres / 1000, metres % 1000);
    return text;
}

void BuildRouteDrawGeometry(CMapRenderer& renderer, const std::vector<std::vector<CVector3>>& polylines,
                            const std::vector<i32>& lineInfo)
{
    renderer.m_routeLines.clear();
    renderer.m_routeArrowsLeft.clear();
    renderer.m_routeArrowsRight.clear();
    if (polylines.empty())
        return;
    renderer.m_routeLines.resize(polylines.size());
    renderer.m_routeArrowsLeft.resize(polylines.size());
    renderer.m_routeArrowsRight.resize(polylines.size());
    renderer.m_routeLineInfo = lineInfo;

    for (size_t i = 0; i < polylines.size(); ++i)
    {
        std::vector<CVector3>& line = renderer.m_routeLines[i];
        line.reserve(polylines[i].size());
        for (const CVector3& p : polylines[i])
            line.push_back(FxVec3ShiftRight(p, 12));
        if (line.size() < 2)
            continue;
        const CVector3& tip = line.back();
        const CVector3 d = FxVec3Normalized(tip - line[line.size() - 2]);
        const CVector3 base = tip - FxVec3ShiftRight(FxVec3Scaled(d, CFixed::FromInt(kArrowLengthMetres)), 12);
        // Sideways: the local vertical (the base as seen from the Earth's
        // centre) across the direction.
        const CVector3 side = FxVec3Cross(FxVec3Normalized(base), d);
        const CVector3 wing = FxVec3ShiftRight(FxVec3Scaled(side, CFixed::FromInt(kArrowHalfWidthMetres)), 12);
        renderer.m_routeArrowsLeft[i] = {base + wing, tip};
        renderer.m_routeArrowsRight[i] = {base - wing, tip};
    }
}

void CMapRenderer::DrawDestinationLine(const IStyleSheet& style, IIconCache* iconCache)
{
    const PointsStyle& target = style.GetNavTarget();

    // From the vehicle, or from the raster map's position while there is no
    // valid GPS position.
    CVector3 from;
    if (m_positionValid)
    {
        if (!m_pCamera)
            return;
        from = m_pCamera->GetVehiclePoint();
    }
    else
    {
        CFixed latitude;
        CFixed longitude;
        if (!GetRasterMapPosition(m_pTextureManager.get(), latitude, longitude))
            return;
        from = GeoPointToVector12(CGeoPoint(DegreesToUnits(latitude), DegreesToUnits(longitude)));
    }
    const CVector3 to = m_destination;
    const CFixed eyeDistance = m_pCamera ? m_pCamera->GetEyeDistance() : CFixed();

    SglDisable(GL_DEPTH_TEST);
    SetColorBGR(target.lineColor, CFixed::FromInt(1));
    SglLineWidth(target.width * eyeDistance * kLineWidthPerEyeDistance);
    SglBegin(GL_LINES);
    SglVertex3(from.x, from.y, from.z);
    SglVertex3(to.x, to.y, to.z);
    SglEnd();
    SglEnable(GL_DEPTH_TEST);

    const CStr label = FormatDestinationDistance(FxVec3Length(to - from));

    const SceneProjection projection;
    CFixed tx;
    CFixed ty;
    CFixed ax;
    CFixed ay;
    if (!projection.Project(to, tx, ty) || !projection.Project(from, ax, ay))
        return;

    BeginWindowSpace(/*yDown=*/false);

    // The destination icon, the point a quarter of its height above its
    // lower edge.
    const CFixed e = m_lowResScreen ? FixedShiftRight(target.size, 1) : target.size;
    SglEnable(GL_TEXTURE_2D);
    if (BindIcon(iconCache, target.fileName))
    {
        SetColorBGR(target.color, CFixed::FromInt(1));
        const CFixed half = FixedShiftRight(e, 1);
        TexturedQuad(tx - e, ty - half, tx + e, ty + e + half, CFixed(), CFixed(), CFixed::FromInt(1),
                     CFixed::FromInt(1));
    }
    SglDisable(GL_TEXTURE_2D);

    // The label at the start of the line, below the vehicle arrow while it
    // is drawn.
    CFixed h = target.height;
    std::vector<LabelGlyph> glyphs;
    glyphs.reserve(label.GetLength());
    CFixed w;
    for (u32 i = 0; i < label.GetLength(); ++i)
    {
        glyphs.push_back(GetLabelGlyph(static_cast<u16>(label[i])));
        w += FixedShiftRight(CFixed::FromInt(glyphs.back().advance + 1) * h, 5);
    }
    if (m_lowResScreen)
    {
        w = w * kFiveNinths;
        h = h * kFiveNinths;
    }
    const CFixed cy = m_drawVehicle ? ay - style.GetGpsArrow().size : ay;
    const CFixed halfW = FixedShiftRight(w, 1);
    const CFixed halfH = FixedShiftRight(h, 1);
    SetColorBGR(target.backColor, target.alpha);
    DrawRect(ax - halfW, cy - halfH, ax + halfW, cy + halfH);

    SetColorBGR(target.textColor, CFixed::FromInt(1));
    SglEnable(GL_TEXTURE_2D);
    CFixed x = ax - halfW;
    for (const LabelGlyph& glyph : glyphs)
    {
        LabelGlyphQuad(glyph, x, cy - halfH, h);
        x += FixedShiftRight(CFixed::FromInt(glyph.advance + 1) * h, 5);
    }
    SglDisable(GL_TEXTURE_2D);

    EndWindowSpace();
}

void CMapRenderer::DrawScaleBar(const IStyleSheet& style, IIconCache* /*iconCache*/)
{
    SglMatrixMode(GL_MODELVIEW);
    SglLoadIdentity();
    SglMatrixMode(GL_PROJECTION);
    SglLoadIdentity();
    if (!m_pCamera)
        return;

    // The ground width of the view between the camera's first two corners.
    const CVector3* corners = m_pCamera->GetGroundCorners();
    const CFixed viewMetres = SceneToMetres(FxVec3Length(corners[1] - corners[0]));
    if (viewMetres.raw == 0)
        return;
    const i32 n = ScaleBarLength(ScaleBarTarget(viewMetres));

    SglDisable(GL_TEXTURE_2D);
    const CFixed w(2.0 * n / (kScaleSegments * viewMetres.ToDouble()));
    const CFixed barRight = kBarLeft + w * CFixed::FromInt(kScaleSegments);
    const RulerStyle& ruler = style.GetRuler();
    const CFixed one = CFixed::FromInt(1);

    // The frame, then the segments alternating black and white. The style's
    // colours are drawn as the style gives them.
    SetColorBGR(ruler.borderColor, one);
    DrawRect(kBarLeft - kOneHundredth, kBarBottom - kOneHundredth, barRight + kOneHundredth, kBarTop + kOneHundredth);
    for (i32 i = 0; i < kScaleSegments; ++i)
    {
        SetColorBGR((i & 1) == 0 ? ruler.blackColor : ruler.whiteColor, one);
        DrawRect(kBarLeft + w * CFixed::FromInt(i), kBarBottom, kBarLeft + w * CFixed::FromInt(i + 1), kBarTop);
    }

    // The label right-aligned above the bar's right end, over two
    // translucent boxes.
    if (m_windowWidth <= 0 || m_windowHeight <= 0 || m_aspectRatio.raw <= 0)
        return;
    const CStr label = ScaleBarLabel(n);
    const CFixed h = CFixed(1.0 / 288) * (one + one / m_aspectRatio);
    const i32 fontSize = IntPart(CFixed::FromInt(16) * h * CFixed::FromInt(m_windowHeight / 2));
    SetTextFont(fontSize, /*bold=*/false, /*outline=*/false);
    const i32 textWidth = GetTextWidth(label, kNaturalTextWidth);
    const CFixed boxWidth = CFixed::FromInt(textWidth * 2) / CFixed::FromInt(m_windowWidth);
    const CFixed boxHeight = CFixed::FromInt(16) * h * m_aspectRatio;
    const CFixed x = barRight - boxWidth - CFixed(0.02);
    const CFixed y = kBarTop + kOneHundredth;
    SetColorBGR(ruler.textBorderColor, CFixed(0.4));
    DrawRect(x - CFixed(0.03), y, x + boxWidth + CFixed(0.03), y + boxHeight);
    SetColorBGR(ruler.textBorderColor, CFixed(0.2));
    DrawRect(x - CFixed(0.02), y + kOneHundredth, x + boxWidth + CFixed(0.02), y + boxHeight - kOneHundredth);

    const i32 halfW = m_windowWidth / 2;
    const i32 halfH = m_windowHeight / 2;
    const i32 px = IntPart(x * CFixed::FromInt(halfW)) + halfW;
    const i32 py = m_windowHeight - (IntPart(y * CFixed::FromInt(halfH)) + halfH) - 1 - fontSize;
    DrawText(px, py, label, RgbaFromBGR(ruler.textColor), kNaturalTextWidth);

    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
}
