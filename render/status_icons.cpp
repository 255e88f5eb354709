// The last overlays of a map frame: the track colour legend, the recording,
// screen-lock and battery icons, and the navigation screen's on-map buttons.
#include "render/status_icons.h"

#include "platform/power.h"
#include "render/draw_passes.h"
#include "render/map_renderer.h"
#include "render/overlay_util.h"
#include "render/renderer_statics.h"
#include "render/scene_hooks.h"
#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/texture.h"

namespace
{
// The battery level while the device runs on external power.
constexpr i32 kExternalPowerLevel = 111;
// 20/7 (truncated): the status icons' size factor per unit of icon scale.
constexpr CFixed kTwentySevenths = CFixed::FromRaw(12271335131);

// The legend's bar: from y = 0 down to y = -0.8, its left edge at x0.
constexpr CFixed kLegendLeft = CFixed(-0.94);
constexpr CFixed kLegendBottom = CFixed(-0.8);

// A square icon with its lower left corner at (x, y), in white.
void CornerIcon(IIconCache* iconCache, const CStr& image, i32 x, i32 y, i32 side)
{
    // The callers open window space with y upward first, since x, y and side are taken as window
    // pixels. Texturing is switched off again even when BindIcon fails, so a missing picture draws
    // nothing and leaves no state behind.
    SglEnable(GL_TEXTURE_2D);
    if (BindIcon(iconCache, image))
    {
        const CFixed one = CFixed::FromInt(1);
        SglColor4(one, one, one, one);
        TexturedQuad(CFixed::FromInt(x), CFixed::FromInt(y), CFixed::FromInt(x + side), CFixed::FromInt(y + side),
                     CFixed(), CFixed(), one, one);
    }
    SglDisable(GL_TEXTURE_2D);
}
} // namespace

bool ReadBatteryLevel(i32& level)
{
    plat::PowerStatus status;
    if (!plat::ReadPowerStatus(status))
        return false;
    // The i8 cast turns 255 into -1, for which BatteryImage returns null and DrawBatteryIcon draws
    // nothing. The external power level, 111, lies above 100 and so picks "acon".
    level = status.externalPower ? kExternalPowerLevel : static_cast<i8>(status.batteryPercent);
    return true;
}

const CStr* BatteryImage(const BatteryStyle& style, i32 level)
{
    // The limits are tested from high to low and each is exclusive: 81 gives "full", but 80 falls
    // through to "high". Reordering the tests would let a lower limit catch every higher level.
    if (level > 100)
        return &style.acon;
    if (level > 80)
        return &style.full;
    if (level > 55)
        return &style.high;
    if (level > 35)
        return &style.medium;
    if (level > 15)
        return &style.low;
    // A level of 0 still has a picture; only negative levels reach the null below.
    if (level >= 0)
        return &style.empty;
    return nullptr;
}

void TrackLegendLabels(i32 mode, i16 maxSpeed, i16 minElevation, i16 maxElevation, CStr (&labels)[3])
{
    // Cleared first so that a mode matching neither branch returns empty labels instead of what
    // the caller's array held.
    for (CStr& label : labels)
        label = CStr();
    if (mode == kTrackColorBySpeed)
    {
        // m/s to km/h in single precision, as the legend always showed it.
        const float speed = static_cast<float>(maxSpeed);
        // The casts drop the fraction. A speed of 7 m/s gives 25.2 and shows 25; the middle label
        // comes from the speed itself, 7 x 1.8 = 12.6, and shows 12.
        labels[0].Format(u"%d %s", static_cast<i32>(speed * 3.6f), g_unitTextSpeed);
        labels[1].Format(u"%d %s", static_cast<i32>(speed * 1.8f), g_unitTextSpeed);
        labels[2].Format(u"%d %s", 0, g_unitTextSpeed);
    }
    else if (mode == kTrackColorByElevation)
    {
        // The i16 values are subtracted as int, so even the full range from -32768 to 32767 does
        // not overflow. With 100 and 205 the middle is 105 x 0.5 + 100 = 152.5.
        const float middle = static_cast<float>(maxElevation - minElevation) * 0.5f + static_cast<float>(minElevation);
        labels[0].Format(u"%d %s", maxElevation, g_unitTextAltitude);
        labels[1].Format(u"%0.1f %s", static_cast<double>(middle), g_unitTextAltitude);
        labels[2].Format(u"%d %s", minElevation, g_unitTextAltitude);
    }
}

CFixed StatusIconFactor(CFixed iconScale)
{
    // Only a scale of exactly 1.0 gets the factor 2. The factor is not continuous there: the
    // smallest step above 1.0 already gives about 2.857, and the icon side goes from 64 to 91
    // pixels.
    return iconScale == CFixed::FromInt(1) ? CFixed::FromInt(2) : iconScale * kTwentySevenths;
}

void StatusIconSize(CFixed iconScale, i32& side, i32& margin)
{
    const CFixed f = StatusIconFactor(iconScale);
    // Scale 1.0 gives side 64 and margin 4. Scale 2.0 gives f = 5.714, so 182.86 and 11.43 are cut
    // to 182 and 11.
    side = IntPart(CFixed::FromInt(32) * f);
    margin = IntPart(CFixed::FromInt(2) * f);
}

void CMapRenderer::DrawTrackColorLegend(const IStyleSheet& style)
{
    // The aspect ratio is a divisor below, so it has to be positive. Returning here, before
    // PushIdentity, also keeps the matrix calls paired with EndWindowSpace.
    if (m_aspectRatio.raw <= 0 || m_windowWidth <= 0 || m_windowHeight <= 0)
        return;
    PushIdentity();
    SglMatrixMode(GL_PROJECTION);
    SglOrtho2D(CFixed::FromInt(-1), CFixed::FromInt(1), CFixed::FromInt(-1), CFixed::FromInt(1));
    SglMatrixMode(GL_MODELVIEW);

    const CFixed one = CFixed::FromInt(1);
    // Horizontal sizes are divided by the aspect ratio, which ties the bar's width in pixels to
    // the window height. At 800 x 480, k = 0.6 and w = 0.0216, about 8.6 pixels of the half width
    // 400.
    const CFixed k = one / m_aspectRatio;
    const CFixed w = CFixed(0.036) * k;
    const CFixed d = CFixed(0.008) * k;
    const CFixed x0 = kLegendLeft;

    // A black frame, then the gradient from the high colour at the top to
    // the low colour at the bottom.
    SetColorBytes(RgbaColor{0, 0, 0, 255});
    DrawRect(x0 - d, d, x0 + d + w, kLegendBottom - d);
    LoadTrackColors();
    SglBegin(GL_POLYGON);
    SetColorBytes(m_trackHighColor);
    SglVertex2(x0, CFixed());
    SglVertex2(x0 + w, CFixed());
    SetColorBytes(m_trackLowColor);
    SglVertex2(x0 + w, kLegendBottom);
    SglVertex2(x0, kLegendBottom);
    SglEnd();

    CStr labels[3];
    TrackLegendLabels(m_trackColorMode, m_trackMaxSpeed, m_trackMinElevation, m_trackMaxElevation, labels);

    // h is the label layout's unit in x; multiplied by the aspect ratio it covers as many pixels
    // in y. At 800 x 480, h = 1.6 / 288 = 0.00556, boxHeight = 0.148, and the font height is 0.148
    // x 240, cut to 35.
    const CFixed h = CFixed(1.0 / 288) * (one + k);
    const CFixed boxHeight = CFixed::FromInt(16) * h * m_aspectRatio;
    const i32 halfW = m_windowWidth / 2;
    const i32 halfH = m_windowHeight / 2;
    // The font has to be set before the loop, which measures each label with GetTextWidth to size
    // its box.
    SetTextFont(IntPart(boxHeight * CFixed::FromInt(halfH)), /*bold=*/false, /*outline=*/false);
    const CFixed boxLeft = x0 + d + w + FixedShiftRight(h, 1);
    const CFixed textLeft = boxLeft + CFixed::FromInt(4) * h;
    // Upper edges of the three boxes: the first is level with the frame's top, the second is
    // centred on -0.4, the middle of the bar, and the third ends exactly at the bar's bottom.
    const CFixed tops[3] = {d, CFixed(-0.4) + FixedShiftRight(boxHeight, 1), kLegendBottom + boxHeight};
    const RulerStyle& ruler = style.GetRuler();
    for (int i = 0; i < 3; ++i)
    {
        const i32 tw = GetTextWidth(labels[i], kNaturalTextWidth);
        // The window is 2 units wide, so pixels are divided by half its width: 60 pixels of 800
        // become 0.15. The box adds 8 h to this, 4 h on either side of the text.
        const CFixed twn(static_cast<double>(tw) / halfW);
        // The style's colour as the style gives it.
        SetColorBGR(ruler.textBorderColor, CFixed(0.6));
        DrawRect(boxLeft, tops[i], boxLeft + CFixed::FromInt(8) * h + twn, tops[i] - boxHeight);
        // DrawText gets pixels with y counted from the top, so the height above the bottom is
        // subtracted. At 480 high, a top of 0.0048 lies 241 pixels up and gives 480 - 241 - 1 =
        // 238.
        DrawText(IntPart((textLeft + one) * CFixed::FromInt(halfW)),
                 m_windowHeight - IntPart((tops[i] + one) * CFixed::FromInt(halfH)) - 1, labels[i],
                 RgbaFromBGR(ruler.textColor), kNaturalTextWidth);
    }

    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
    SglDisable(GL_TEXTURE_2D);
    EndWindowSpace();
}

void CMapRenderer::DrawRecordingIcon(const IStyleSheet& style, IIconCache* iconCache)
{
    if (m_aspectRatio.raw <= 0)
        return;
    // 0..1 across the viewport, y downward from the top.
    PushIdentity();
    const CFixed one = CFixed::FromInt(1);
    // A vertex passes through these calls in reverse order: doubled, shifted by -1, then flipped
    // in y. The point (0.99, 0.99) becomes (0.98, 0.98) and then (0.98, -0.98), near the lower
    // right corner.
    SglScale(one, -one, one);
    SglTranslate(-one, -one, CFixed());
    SglScale(CFixed::FromInt(2), CFixed::FromInt(2), one);

    const RecordingStyle& recording = style.GetRecording();
    SglEnable(GL_TEXTURE_2D);
    // Bit value 4 alone decides for the paused icon, whatever other bits the state has.
    if (BindIcon(iconCache, (m_recordingState & 4) != 0 ? recording.pausedIcon : recording.runningIcon))
    {
        SglColor4(one, one, one, one);
        const CFixed b = recording.size;
        // The size is a fraction of the viewport height; dividing by the aspect ratio keeps the
        // icon square. At 800 x 480 a size of 0.1 is 48 pixels high and 0.06 x 800 = 48 wide.
        const CFixed a = b / m_aspectRatio;
        const CFixed edge(0.99);
        TexturedQuad(edge - a, edge, edge, edge - b, CFixed(), CFixed(), one, one);
    }
    SglDisable(GL_TEXTURE_2D);
    EndWindowSpace();
}

void CMapRenderer::DrawScreenLockIcon(const IStyleSheet& style, IIconCache* iconCache)
{
    int32_t v[4] = {};
    SglGetViewport(GL_VIEWPORT, v);
    i32 side = 0;
    i32 margin = 0;
    StatusIconSize(m_iconScale, side, margin);
    BeginWindowSpace(/*yDown=*/false);
    // CornerIcon wants the lower left corner, so margin and side are taken off the right edge: at
    // scale 1.0 in an 800 pixel viewport starting at 0, x = 800 - 4 - 64 = 732.
    CornerIcon(iconCache, style.GetLockIcon(), v[0] + v[2] - margin - side, v[1] + 1, side);
    EndWindowSpace();
}

void CMapRenderer::DrawBatteryIcon(const IStyleSheet& style, IIconCache* iconCache)
{
    const CStr* image = BatteryImage(style.GetBattery(), m_batteryLevel);
    if (!image)
        return;
    int32_t v[4] = {};
    SglGetViewport(GL_VIEWPORT, v);
    i32 side = 0;
    i32 margin = 0;
    StatusIconSize(m_iconScale, side, margin);
    // The top edge 9 f pixels below the viewport's top (2 more without the
    // info bar), so the whole icon shows.
    const CFixed f = StatusIconFactor(m_iconScale);
    const i32 height = NeedsInfoBar() ? v[3] : v[3] - 2;
    // Rounding up keeps the gap at no less than 9 f. At scale 1.0 and height 480 with the info
    // bar, top is 480 - 18 = 462 and the icon's lower edge is 462 - 64 = 398.
    const i32 top = height - CeilPart(CFixed::FromInt(9) * f);
    BeginWindowSpace(/*yDown=*/false);
    CornerIcon(iconCache, *image, v[0] + v[2] - margin - side, v[1] + top - side, side);
    EndWindowSpace();
}

void CMapRenderer::DrawScreenButtons(IIconCache* iconCache)
{
    if (!m_pScreenButtons || m_pScreenButtons->empty())
        return;
    int32_t v[4] = {};
    SglGetViewport(GL_VIEWPORT, v);
    BeginWindowSpace(/*yDown=*/false);
    const i32 top = v[1] + v[3];
    // On a low-resolution screen only the buttons' width and height are halved; their x and y are
    // used as given.
    const i32 dv = m_lowResScreen ? 2 : 1;
    const CFixed one = CFixed::FromInt(1);
    for (const ScreenButton& button : *m_pScreenButtons)
    {
        if (!button.visible)
            continue;
        // Disabled wins over pressed, so a button that is both shows its disabled picture.
        const CStr& image = !button.enabled  ? button.disabledImage
                            : button.pressed ? button.pressedImage
                                             : button.image;
        SglEnable(GL_TEXTURE_2D);
        if (BindIcon(iconCache, image))
        {
            SetColorBGR(button.color, button.alpha);
            const i32 w = button.width / dv;
            const i32 h = button.height / dv;
            // Button y counts downward from the viewport's top while window space counts upward.
            // With top 480, y 20 and h 64 the quad spans 396 to 460.
            TexturedQuad(CFixed::FromInt(button.x), CFixed::FromInt(top - (button.y + h)),
                         CFixed::FromInt(button.x + w), CFixed::FromInt(top - button.y), CFixed(), CFixed(), one, one);
        }
        SglDisable(GL_TEXTURE_2D);
    }
    EndWindowSpace();
}
