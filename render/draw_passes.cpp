/*
 * Sends lines, filled strips, text quads and window-space rectangles to the software renderer as
 * begin, vertices, end sequences. The functions work on the renderer's shared state: colour and
 * texturing set beforehand apply to the strips, and the line functions and filled strips add to
 * common counters. BeginWindowSpace and PushIdentity each push both matrix stacks and need one
 * matching EndWindowSpace.
 */
#include "render/draw_passes.h"

#include "core/arabic.h"
#include "render/color.h"
#include "render/fx_vector.h"
#include "render/renderer_statics.h"
#include "render/scene_hooks.h"
#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/texture.h"

namespace
{
// Only the first 15 segments are searched for the vehicle, which bounds the cost on long strips.
constexpr int kNearestSegments = 15;
// Fade distances in scene units: 750 m and 1000 m.
constexpr CFixed kFadeStart = CFixed::FromRaw((int64_t(750) << 32) / 4096);
constexpr CFixed kFadeEnd = CFixed::FromRaw((int64_t(1000) << 32) / 4096);
// The fade slope per metre: 0.004.
constexpr CFixed kFadeSlope = CFixed(0.004);

// Needs n of at least 2, which the callers check; the unsigned n - 1 would wrap at 0.
void SendStrip(u32 mode, const CVector3* v, u32 n)
{
    SglBegin(mode);
    for (u32 i = 0; i < n; ++i)
        SglVertex3(v[i].x, v[i].y, v[i].z);
    SglEnd();
    g_lineSegmentCount += n - 1;
    g_lineStripCount += 1;
}

// The alpha of a vertex at scene distance d from the eye.
CFixed FadeAlpha(CFixed d)
{
    if (d >= kFadeEnd)
        return CFixed();
    if (d > kFadeStart)
    {
        // At 875 m this gives 1 - 125 * 0.004 = 0.5; the slope reaches 0 at 1000 m, so both ends
        // join without a jump.
        return CFixed::FromInt(1) - (SceneToMetres(d) - CFixed::FromInt(750)) * kFadeSlope;
    }
    return CFixed::FromInt(1);
}
}

void DrawLineStrip(const CVector3* v, u32 n)
{
    if (!v || n < 2)
        return;
    SendStrip(GL_LINE_STRIP, v, n);
}

void DrawWideLineStrip(const CVector3* v, u32 n)
{
    if (!v || n < 2)
        return;
    SendStrip(SGL_WIDE_LINE_STRIP, v, n);
}

// Projects the vehicle point onto the leading segments, takes the closest foot point and draws
// from there on, leaving out the part of the strip before it.
void DrawLineStripFromNearest(const IViewCamera* camera, const CVector3* v, u32 n)
{
    if (!v || n < 2)
        return;
    if (!camera)
    {
        DrawLineStrip(v, n);
        return;
    }
    const CVector3& vehicle = camera->GetVehiclePoint();
    bool found = false;
    u32 best = 0;
    CFixed bestDistance;
    CVector3 foot;
    for (u32 i = 0; i + 1 < n && i + 1 <= kNearestSegments; ++i)
    {
        const CVector3 d = v[i + 1] - v[i];
        const CVector3 w = vehicle - v[i];
        // t is the foot's position along the segment, 0 at v[i] and 1 at v[i + 1]. Feet outside
        // that range are skipped; if no segment has one inside, the whole strip is drawn.
        const CFixed t = FxVec3Dot(w, d) / FxVec3Dot(d, d);
        if (t.raw < 0 || t > CFixed::FromInt(1))
            continue;
        const CVector3 q = v[i] + FxVec3Scaled(d, t);
        const CFixed distance = FxVec3Length(vehicle - q);
        // The strict comparison lets the earlier segment win a tie.
        if (!found || bestDistance > distance)
        {
            found = true;
            best = i;
            bestDistance = distance;
            foot = q;
        }
    }
    if (!found)
    {
        DrawLineStrip(v, n);
        return;
    }
    SglBegin(GL_LINE_STRIP);
    SglVertex3(foot.x, foot.y, foot.z);
    // With n = 5 and best = 1 the strip is foot, v[2], v[3], v[4]: four vertices, three segments.
    for (u32 i = best + 1; i < n; ++i)
        SglVertex3(v[i].x, v[i].y, v[i].z);
    SglEnd();
    // The strip has n - best vertices, so n - best - 1 segments.
    g_lineSegmentCount += n - best - 1;
    g_lineStripCount += 1;
}

void DrawFilledStrip(const IViewCamera* camera, const CVector3* v, u32 n, bool asPolygon, bool fade,
                     CFixed textureScale)
{
    if (!v || n < 3)
        return;
    const bool even = (n & 1) == 0;
    SglBegin(asPolygon ? GL_POLYGON : even ? GL_QUAD_STRIP : GL_TRIANGLE_STRIP);
    g_lineStripCount += 1;
    // Six vertices count as 2 quads, five as 3 triangles; a polygon is counted by the same parity
    // rule.
    g_lineSegmentCount += even ? n / 2 - 1 : n - 2;

    const bool textured = g_sglContext.textureEnabled != 0;
    // The scale stretches only s, so the texture repeats or shrinks along one axis while t keeps
    // its insets.
    const CFixed sFar = g_textureInsetLarge * textureScale;
    const CFixed texCorners[4][2] = {{g_textureInsetSmall, g_textureInsetSmall},
                                     {sFar, g_textureInsetSmall},
                                     {g_textureInsetSmall, g_textureInsetLarge},
                                     {sFar, g_textureInsetLarge}};
    const bool fading = fade && camera;
    for (u32 i = 0; i < n; ++i)
    {
        // Only the first four vertices get texture coordinates, in strip order: two corners at the
        // small t, then two at the large t.
        if (textured && i < 4)
            SglTexCoord2(texCorners[i][0], texCorners[i][1]);
        if (fading)
        {
            // Red, green and blue are read back from the current colour, so the caller must set it
            // first; its alpha is replaced by the fade, not multiplied.
            const CFixed* c = g_sglContext.color;
            SglColor4(c[0], c[1], c[2], FadeAlpha(FxVec3Length(v[i] - camera->GetEye())));
        }
        SglVertex3(v[i].x, v[i].y, v[i].z);
    }
    SglEnd();
}

// Fetches a texture for the shaped text from the icon cache and draws it on the item's four
// vertices. Every early return comes before any renderer state is changed.
void DrawTextQuad(IIconCache* iconCache, const CDrawItem& item)
{
    if (!iconCache || item.VertexCount() != 4 || !item.Vertices())
        return;
    static const CStr kFontName(u"Tahoma");
    TextTexture texture;
    if (!iconCache->GetTextTexture(ShapeArabic(item.text), kFontName, 25, item.styleKind == kStyleRaisedText,
                                   texture))
        return;

    SglSurface* surface = g_sglContext.surface;
    const u8 savedInvert = surface ? surface->invertLuminance : 0;
    if (surface)
    {
        u8 invert = savedInvert;
        if (item.styleKind != kStyleRaisedText)
            invert = 255;
        // An even alpha index overrides the choice above when the surface was already inverting: a
        // saved 255 becomes 0. With a saved 0, plain text still gets 255 and raised text stays at
        // 0.
        if ((item.alphaIndex & 1) == 0 && savedInvert != 0)
            invert = static_cast<u8>(~savedInvert);
        surface->invertLuminance = invert;
    }
    // This sets alpha to 1.0, so the item's alpha index does not act as opacity here.
    SetContextColorBGR(item.color);
    SglEnable(GL_TEXTURE_2D);
    SglBindTexture(GL_TEXTURE_2D, texture.textureId);

    const CVector3* v = item.Vertices();
    SglBegin(GL_POLYGON);
    SglTexCoord2(texture.s0, texture.t0);
    SglVertex3(v[0].x, v[0].y, v[0].z);
    SglTexCoord2(texture.s1, texture.t0);
    SglVertex3(v[1].x, v[1].y, v[1].z);
    // Vertices are stored in strip order, but a polygon must follow the outline, so v[3] comes
    // before v[2]; otherwise the edges would cross.
    SglTexCoord2(texture.s1, texture.t1);
    SglVertex3(v[3].x, v[3].y, v[3].z);
    SglTexCoord2(texture.s0, texture.t1);
    SglVertex3(v[2].x, v[2].y, v[2].z);
    SglEnd();

    // Texturing is left off, which matters to DrawFilledStrip because it reads that switch.
    SglDisable(GL_TEXTURE_2D);
    if (surface)
        surface->invertLuminance = savedInvert;
}

// Makes one unit equal one pixel of the current viewport. For a viewport 0, 0, 800, 480 with
// yDown, bottom is 480 and top is 0, so y grows downwards from the upper edge.
void BeginWindowSpace(bool yDown)
{
    int32_t viewport[4] = {};
    SglGetViewport(GL_VIEWPORT, viewport);
    const CFixed bottom = CFixed::FromInt(viewport[1]);
    const CFixed top = CFixed::FromInt(viewport[1] + viewport[3]);
    SglMatrixMode(GL_PROJECTION);
    SglPushMatrix();
    SglLoadIdentity();
    SglOrtho2D(CFixed::FromInt(viewport[0]), CFixed::FromInt(viewport[0] + viewport[2]), yDown ? top : bottom,
               yDown ? bottom : top);
    SglMatrixMode(GL_MODELVIEW);
    SglPushMatrix();
    SglLoadIdentity();
}

// With both matrices at identity, vertices are given directly in clip coordinates.
void PushIdentity()
{
    SglMatrixMode(GL_PROJECTION);
    SglPushMatrix();
    SglLoadIdentity();
    SglMatrixMode(GL_MODELVIEW);
    SglPushMatrix();
    SglLoadIdentity();
}

// Pops both stacks and leaves the projection matrix mode selected, so code that goes on to change
// the model-view matrix has to select it again.
void EndWindowSpace()
{
    SglMatrixMode(GL_MODELVIEW);
    SglPopMatrix();
    SglMatrixMode(GL_PROJECTION);
    SglPopMatrix();
}

// Corners run around the outline; colour and texturing are whatever is current.
void DrawRect(CFixed x0, CFixed y0, CFixed x1, CFixed y1)
{
    SglBegin(GL_POLYGON);
    SglVertex2(x0, y0);
    SglVertex2(x1, y0);
    SglVertex2(x1, y1);
    SglVertex2(x0, y1);
    SglEnd();
}

// Pairs (s0, t0) with (x0, y0) and (s1, t1) with (x1, y1), so swapping t0 and t1 flips the image
// vertically. Texturing must be enabled and a texture bound beforehand.
void TexturedQuad(CFixed x0, CFixed y0, CFixed x1, CFixed y1, CFixed s0, CFixed t0, CFixed s1, CFixed t1)
{
    SglBegin(GL_POLYGON);
    SglTexCoord2(s0, t0);
    SglVertex2(x0, y0);
    SglTexCoord2(s1, t0);
    SglVertex2(x1, y0);
    SglTexCoord2(s1, t1);
    SglVertex2(x1, y1);
    SglTexCoord2(s0, t1);
    SglVertex2(x0, y1);
    SglEnd();
}
