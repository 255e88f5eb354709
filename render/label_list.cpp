/*
 * Keeps a column of text rows, each with a command string, and draws them over the window.
 * AddLabel places each row below the last, in fractions of the window with y downward; HitTest and
 * Draw read those same rectangles, so a hit index also serves GetCommand and SetLabelImage. Draw
 * measures and draws text through the renderer in pixels, but rectangles and images in fractions,
 * under matrices of its own.
 */
#include "render/label_list.h"

#include "render/color.h"
#include "render/draw_passes.h"
#include "render/map_renderer.h"
#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/texture.h"

namespace
{
constexpr CFixed kLeft = CFixed(0.01);
constexpr CFixed kWidth = CFixed(0.98);
constexpr CFixed kHeight = CFixed(0.1);
// With rows 0.1 high, 0.01 of the window stays free between them.
constexpr CFixed kStep = CFixed(0.11);
constexpr CFixed kImageMargin = CFixed(0.005);
// Texts are drawn three quarters of their natural width (16.16: 1 / 0.75).
constexpr i32 kCondense = 0x10000 * 4 / 3;
constexpr const char16_t* kEllipsis = u"...";

struct LabelStyle
{
    // Colours are 0xRRGGBB, the order in which OpaqueRgb takes them apart.
    u32 textColor;
    u32 backColor;
    u32 flags;
};

LabelStyle StyleOfKind(i32 kind)
{
    switch (kind)
    {
    case -1:
        return {0x721E26, 0x000000, 0};
    case 1:
        return {0xFFFFFF, 0xFFFFFF, kLabelBold};
    case 2:
        return {0xF0F0F0, 0x000000, 0};
    case 3:
        return {0xF0F0F0, 0x000000, kLabelBold};
    default:
        return {0xD0E0F0, 0x000000, 0};
    }
}

// The integer part, rounding toward zero.
i32 IntegerPart(CFixed v)
{
    // A right shift would take -0.5 to -1; the division gives 0.
    return static_cast<i32>(v.raw / (int64_t(1) << 32));
}

RgbaColor OpaqueRgb(u32 color)
{
    return RgbaColor{static_cast<u8>(color >> 16), static_cast<u8>(color >> 8), static_cast<u8>(color), 255};
}
}

CLabelList::CLabelList(CMapRenderer* renderer) : m_pRenderer(renderer)
{
}

void CLabelList::AddLabel(const CStr& text, const CStr& command, i32 kind)
{
    const LabelStyle style = StyleOfKind(kind);
    MapLabel label;
    label.text = text;
    label.command = command;
    label.textColor = style.textColor;
    label.backColor = style.backColor;
    label.flags = style.flags;
    label.x = kLeft;
    label.y = m_nextTop;
    label.width = kWidth;
    label.height = kHeight;
    label.imageMargin = kImageMargin;
    m_entries.push_back(label);
    m_nextTop += kStep;
}

void CLabelList::SetLabelImage(u32 index, u32 texture)
{
    if (index >= m_entries.size())
        return;
    MapLabel& label = m_entries[index];
    label.imageTexture = texture;
    // Texture 0 takes the image away, yet kLabelImageGiven is set in both cases, so a label given
    // no image differs from one never asked about.
    label.flags = (texture != 0 ? label.flags | kLabelHasImage : label.flags & ~kLabelHasImage) | kLabelImageGiven;
}

i32 CLabelList::HitTest(CFixed x, CFixed y) const
{
    // Edges count as inside and the first match wins; a point in the gap between two rows gives
    // -1.
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        const MapLabel& l = m_entries[i];
        if (x >= l.x && x <= l.x + l.width && y >= l.y && y <= l.y + l.height)
            return static_cast<i32>(i);
    }
    return -1;
}

CStr CLabelList::GetCommand(u32 index) const
{
    // HitTest's -1 turns into the largest u32 here and so also yields the empty string.
    return index < m_entries.size() ? m_entries[index].command : CStr();
}

CStr CLabelList::FitText(const CStr& text, CFixed room) const
{
    if (CFixed::FromInt(m_pRenderer->GetTextWidth(text, kCondense)) < room)
        return text;
    // A prefix of width w fits when w + e < room; w is whole pixels, so
    // that is w <= ceil(room - e) - 1.
    const CFixed free = room - CFixed::FromInt(m_pRenderer->GetTextWidth(CStr(kEllipsis), kCondense));
    // The double negation turns HighWord's rounding down into rounding up. Room 98.5 less an
    // ellipsis of 12 leaves 86.5, so the limit is 86; a whole 86 gives 85, as the fit is strict.
    const i32 limit = -(-free).HighWord() - 1;
    const i32 best = m_pRenderer->LongestPrefixWithin(text, limit, kCondense);
    // Unlike FitInfoBoxText, a failed search returns the text uncut, so Draw can get one wider
    // than the room.
    if (best < 0)
        return text;
    CStr cut = text.Left(static_cast<u32>(best));
    cut += kEllipsis;
    return cut;
}

void CLabelList::Draw()
{
    SglSurface* surface = g_sglContext.surface;
    const u8 invert = surface ? surface->invertLuminance : 0;
    if (m_entries.empty() || !m_pRenderer)
        return;
    if (surface)
        surface->invertLuminance = 0xFF;
    // Fractions of the window: (u, v) lands u across from the left and v
    // down from the top.
    SglMatrixMode(GL_MODELVIEW);
    SglPushMatrix();
    SglLoadIdentity();
    SglMatrixMode(GL_PROJECTION);
    SglPushMatrix();
    SglLoadIdentity();
    SglMatrixMode(GL_MODELVIEW);
    // The call nearest the vertex acts first: times 2, minus 1, then y flipped. So (0, 0) lands at
    // (-1, 1), the top left, and (1, 1) at (1, -1); the identity projection passes that on
    // unchanged.
    const CFixed one = CFixed::FromInt(1);
    SglScale(one, -one, one);
    SglTranslate(-one, -one, CFixed());
    SglScale(CFixed::FromInt(2), CFixed::FromInt(2), one);

    const i32 windowWidth = m_pRenderer->m_windowWidth;
    const i32 windowHeight = m_pRenderer->m_windowHeight;
    const CFixed ww = CFixed::FromInt(windowWidth);
    const CFixed wh = CFixed::FromInt(windowHeight);
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        const MapLabel& label = m_entries[i];
        // The signed comparison lets a negative m_selected match no row.
        const bool selected = static_cast<i32>(i) == m_selected;
        SetColorRGB(label.backColor, selected ? m_alphaSelected : m_alphaNormal);
        DrawRect(label.x, label.y, label.x + label.width, label.y + label.height);

        // The font must be set before FitText, whose widths depend on it.
        m_pRenderer->SetTextFont(IntegerPart(label.height * wh), (label.flags & kLabelBold) != 0, /*outline=*/true);
        const CFixed room = label.width * ww;
        const CStr shown = FitText(label.text, room);
        const CFixed textWidth = CFixed::FromInt(m_pRenderer->GetTextWidth(shown, kCondense));
        // Half the spare room goes before the text: in a window 800 wide, x is about 8 and the
        // room 784, so a text of 300 starts near 250.
        const CFixed left = label.x * ww + FixedShiftRight(room - textWidth, 1);

        SglEnable(GL_TEXTURE_2D);
        m_pRenderer->DrawText(IntegerPart(left), IntegerPart(label.y * wh), shown, OpaqueRgb(label.textColor),
                              kCondense);
        SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
        SglDisable(GL_TEXTURE_2D);

        // The image sits at the left, only where the centred text leaves it
        // room. Without a window width there is no text position to compare.
        if (!(label.flags & kLabelHasImage) || windowWidth <= 0)
            continue;
        const CFixed m = label.imageMargin;
        const CFixed side = label.height - m - m;
        const CFixed x0 = label.x + m;
        const CFixed y0 = label.y + m;
        // Compared in fractions: the margins leave a side of 0.09 from 0.015, so the image ends at
        // 0.105. Text starting at pixel 250 of 800, or 0.3125, leaves it room.
        if (!(x0 + side < left / ww))
            continue;
        SglEnable(GL_TEXTURE_2D);
        SglBindTexture(GL_TEXTURE_2D, label.imageTexture);
        if (surface)
            surface->invertLuminance = 0;
        SglColor4(CFixed(), CFixed(), CFixed(), one);
        SglBegin(GL_POLYGON);
        // t runs from 1 at the top to 0 at the bottom, against this space's downward y.
        SglTexCoord2(CFixed(), one);
        SglVertex2(x0, y0);
        SglTexCoord2(one, one);
        SglVertex2(x0 + side, y0);
        SglTexCoord2(one, CFixed());
        SglVertex2(x0 + side, y0 + side);
        SglTexCoord2(CFixed(), CFixed());
        SglVertex2(x0, y0 + side);
        SglEnd();
        if (surface)
            surface->invertLuminance = 0xFF;
        SglDisable(GL_TEXTURE_2D);
    }

    // Each pop acts on the selected stack, so both must be selected in turn; the modelview stays
    // selected.
    SglMatrixMode(GL_PROJECTION);
    SglPopMatrix();
    SglMatrixMode(GL_MODELVIEW);
    SglPopMatrix();
    if (surface)
        surface->invertLuminance = invert;
}
