#include "scene/text_atlas.h"

#include "gui/font.h"
#include "sgl/context.h"
#include "sgl/gl_constants.h"
#include "sgl/texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr i32 kGlyphPixels = 28;
// The glyph tiles' pen: two pixels in, the baseline two rows up.
constexpr i32 kGlyphPenX = 2;
constexpr i32 kGlyphBaselineRow = 2;
// The atlas pen starts three rows below the top of the slot.
constexpr i32 kAtlasPenTop = 3;
constexpr u8 kHaloAlphas[] = {15, 12, 10, 7, 5, 2};
constexpr u8 kOutlineRingAlphas[] = {255, 128, 64};

CFont* LabelFace()
{
    static const CStr kFaceName(u"Tahoma");
    CFont* font = LoadFont(kFaceName, /*bold=*/true, /*italic=*/false);
    return font && font->HasFace() ? font : nullptr;
}

// Where a glyph's coverage goes: the pen (x in 1/64 pixel, the row of the
// line box's top), the rectangle it may touch, and what a covered texel
// does with its coverage.
struct GlyphPen
{
    i64 x = 0;
    i32 top = 0;
    i32 clipLeft = 0;
    i32 clipTop = 0;
    i32 clipRight = 0;
    i32 clipBottom = 0;
    void (*plot)(const GlyphPen& pen, i32 x, i32 y, u8 coverage) = nullptr;
    u8* texels = nullptr;
};

// The font's glyph callback: samples the coverage at whole pixels of the
// target, interpolating between neighbouring source columns when the pen
// stands between pixels, and plots what lies inside the clip rectangle.
void BlitGlyph(const FT_Bitmap& bitmap, i32 left, i32 top, void* context)
{
    const GlyphPen& pen = *static_cast<const GlyphPen*>(context);
    const i32 width = static_cast<i32>(bitmap.width);
    const i32 rows = static_cast<i32>(bitmap.rows);
    if (!bitmap.buffer || width <= 0 || rows <= 0 || bitmap.pitch < width)
        return;
    const i64 origin = pen.x + static_cast<i64>(left) * 64;   // source column 0, 1/64 pixel
    const i64 firstColumn = origin >> 6;
    const i64 x0 = std::max<i64>(firstColumn, pen.clipLeft);
    const i64 x1 = std::min<i64>(firstColumn + width + 1, pen.clipRight);
    for (i32 r = 0; r < rows; ++r)
    {
        const i64 y = static_cast<i64>(pen.top) + top + r;
        if (y < pen.clipTop || y >= pen.clipBottom)
            continue;
        const u8* src = bitmap.buffer + static_cast<size_t>(r) * static_cast<size_t>(bitmap.pitch);
        for (i64 x = x0; x < x1; ++x)
        {
            const i64 u = x * 64 - origin;
            const i64 i = u >> 6;
            const i64 f = u & 63;
            const u32 a = i >= 0 && i < width ? src[i] : 0;
            const u32 b = i + 1 >= 0 && i + 1 < width ? src[i + 1] : 0;
            const u8 c = static_cast<u8>((a * static_cast<u32>(64 - f) + b * static_cast<u32>(f)) >> 6);
            if (c != 0)
                pen.plot(pen, static_cast<i32>(x), static_cast<i32>(y), c);
        }
    }
}

// ---- Glyph tiles ----

struct GlyphTile
{
    u8 texels[kGlyphTileSide * kGlyphTileSide * 2] = {};   // luminance, alpha; rows from the bottom
};

// Rows are drawn from the top and stored from the bottom.
u8* TileTexel(const GlyphPen& pen, i32 x, i32 y)
{
    return pen.texels + static_cast<size_t>((kGlyphTileSide - 1 - y) * kGlyphTileSide + x) * 2;
}

void PlotPlain(const GlyphPen& pen, i32 x, i32 y, u8 c)
{
    u8* t = TileTexel(pen, x, y);
    if (c > t[1])
        t[0] = t[1] = c;
}

void PlotOutlined(const GlyphPen& pen, i32 x, i32 y, u8 c)
{
    u8* t = TileTexel(pen, x, y);
    if (c > t[1])
    {
        t[0] = c >= 128 ? 255 : 0;
        t[1] = 255;
    }
}

// Three rings round the glyph, each taking the texels of luminance 0 next
// to one of luminance above 1; a ring's texels then count as drawn.
void DilateGlyphOutline(u8* texels)
{
    const auto lum = [texels](i32 x, i32 y) -> u8 {
        if (x < 0 || y < 0 || x >= kGlyphTileSide || y >= kGlyphTileSide)
            return 0;
        return texels[static_cast<size_t>(y * kGlyphTileSide + x) * 2];
    };
    for (u8 alpha : kOutlineRingAlphas)
    {
        for (i32 y = 0; y < kGlyphTileSide; ++y)
            for (i32 x = 0; x < kGlyphTileSide; ++x)
            {
                u8* t = texels + static_cast<size_t>(y * kGlyphTileSide + x) * 2;
                if (t[0] == 0 && (lum(x - 1, y) > 1 || lum(x + 1, y) > 1 || lum(x, y - 1) > 1 || lum(x, y + 1) > 1))
                {
                    t[0] = 1;
                    t[1] = alpha;
                }
            }
        for (size_t i = 0; i < sizeof(GlyphTile::texels); i += 2)
            if (texels[i] == 1)
                texels[i] = 2;
    }
}

std::map<u32, GlyphTexture>& GlyphRecords()
{
    static std::map<u32, GlyphTexture> records;
    return records;
}

GlyphTexture CreateGlyphTexture(u32 code, bool& keep)
{
    keep = true;
    CFont* face = LabelFace();
    if (!face)
        return {};
    u32 id = 0;
    SglGenTextures(1, &id);
    if (id == 0)
    {
        keep = false;    // no renderer yet: try again later
        return {};
    }
    SglBindTexture(GL_TEXTURE_2D, id);
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, CFixed::FromInt(GL_LINEAR));

    face->UseHeight(kGlyphPixels);
    GlyphTile tile;
    GlyphPen pen;
    pen.x = kGlyphPenX * 64;
    pen.top = kGlyphTileSide - kGlyphBaselineRow - face->GetNominalSize();
    pen.clipRight = kGlyphTileSide;
    pen.clipBottom = kGlyphTileSide;
    pen.plot = (code & kGlyphOutlineBit) ? &PlotOutlined : &PlotPlain;
    pen.texels = tile.texels;
    i32 advance = 0;
    i32 advanceY = 0;
    face->GetGlyph(code & 0xFFFF, &advance, &advanceY, &BlitGlyph, &pen);
    if (code & kGlyphOutlineBit)
        DilateGlyphOutline(tile.texels);
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, kGlyphTileSide, kGlyphTileSide, 0, GL_LUMINANCE_ALPHA,
                  GL_UNSIGNED_BYTE, tile.texels);
    const i32 pixels = advance >> 6;
    return {id, pixels, pixels};
}

// The renderer's label glyphs: the plain tiles.
class CLabelGlyphCache : public ILabelGlyphCache
{
public:
    LabelGlyph GetLabelGlyph(u16 character) override
    {
        const GlyphTexture glyph = GetGlyphTexture(character);
        LabelGlyph out;
        out.textureId = glyph.texture;
        out.advance = glyph.advance;
        out.width = glyph.width;
        return out;
    }
};

CLabelGlyphCache g_labelGlyphs;
[[maybe_unused]] const bool kLabelGlyphsInstalled = (SetLabelGlyphCache(&g_labelGlyphs), true);

// ---- Atlas ----

// Atlas texels: alpha in the high nibble, luminance in the low one.
u8* AtlasTexel(const GlyphPen& pen, i32 x, i32 y)
{
    return pen.texels + static_cast<size_t>(y) * CTextAtlas::kWidth + static_cast<size_t>(x);
}

void PlotAtlasPlain(const GlyphPen& pen, i32 x, i32 y, u8 c)
{
    u8* t = AtlasTexel(pen, x, y);
    const u8 alpha = std::max<u8>(static_cast<u8>(*t >> 4), static_cast<u8>(c >> 4));
    *t = static_cast<u8>(alpha << 4);
}

// Dark ink on an opaque light ground; where glyphs overlap the darker ink
// stays.
void PlotAtlasOutlined(const GlyphPen& pen, i32 x, i32 y, u8 c)
{
    u8* t = AtlasTexel(pen, x, y);
    u8 lum = static_cast<u8>((255 - c) >> 4);
    if ((*t >> 4) != 0)
        lum = std::min<u8>(lum, static_cast<u8>(*t & 15));
    *t = static_cast<u8>(0xF0 | lum);
}
} // namespace

GlyphTexture GetGlyphTexture(u32 code)
{
    std::map<u32, GlyphTexture>& records = GlyphRecords();
    const auto found = records.find(code);
    if (found != records.end())
        return found->second;
    bool keep = true;
    const GlyphTexture glyph = CreateGlyphTexture(code, keep);
    if (keep)
        records.emplace(code, glyph);
    return glyph;
}

i32 LabelGlyphAdvance(u16 character)
{
    CFont* face = LabelFace();
    if (!face)
        return 0;
    face->UseHeight(CTextAtlas::kTextPixels);
    i32 advance = 0;
    i32 advanceY = 0;
    face->GetGlyph(character, &advance, &advanceY, nullptr, nullptr);
    return (advance + 63) >> 6;
}

void ReleaseGlyphTextures()
{
    for (const auto& [code, glyph] : GlyphRecords())
        if (glyph.texture != 0)
            SglDeleteTextures(1, &glyph.texture);
    GlyphRecords().clear();
}

CTextAtlas::~CTextAtlas()
{
    if (m_texture != 0)
        SglDeleteTextures(1, &m_texture);
}

bool CTextAtlas::EnsureTexture()
{
    if (m_texture != 0)
    {
        SglBindTexture(GL_TEXTURE_2D, m_texture);
        return true;
    }
    u32 id = 0;
    SglGenTextures(1, &id);
    if (id == 0)
        return false;
    m_texture = id;
    SglBindTexture(GL_TEXTURE_2D, id);
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, CFixed::FromInt(GL_LINEAR));
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
    const std::vector<u8> white(static_cast<size_t>(kWidth) * kHeight * 2, 255);
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, kWidth, kHeight, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                  white.data());
    SglMarkTextureInvertible();
    return true;
}

bool CTextAtlas::GetTextTexture(const CStr& text, bool outline, TextTexture& out)
{
    if (text.IsEmpty())
    {
        out = TextTexture();
        return false;
    }
    if (!EnsureTexture())
        return false;

    // The key: face, text and style ("25,1" size and bold, "0" not italic,
    // the outline flag), the text cut so that the key fits.
    static const CStr kFaceName(u"Tahoma");
    const CStr style = outline ? CStr(u"25,101") : CStr(u"25,100");
    const u32 room = kMaxKeyLength - kFaceName.GetLength() - 2 - style.GetLength();
    const CStr keyText = text.GetLength() > room ? text.Left(room) : text;
    const CStr key = kFaceName + u"#" + keyText + u"#" + style;
    const auto found = m_index.find(key);
    if (found != m_index.end())
    {
        out = found->second;
        return true;
    }

    CFont* face = LabelFace();
    if (!face)
        return false;
    face->UseHeight(kTextPixels);

    // Width: whole-pixel advances up to the atlas width, the halo's room
    // counted before the cut.
    const i32 margin = outline ? 2 * kOutlineMargin : 0;
    i32 width = 0;
    u32 length = 0;
    for (; length < keyText.GetLength(); ++length)
    {
        const i32 advance = LabelGlyphAdvance(keyText[length]);
        if (width + advance + margin > kWidth)
            break;
        width += advance;
    }
    width += margin;

    // Place: along the current row, else the next; a full atlas starts again
    // at the top, and what it handed out before belongs to the old
    // generation.
    while (m_row < kRows && m_x + width > kWidth)
    {
        m_x = 0;
        ++m_row;
    }
    if (m_row >= kRows)
    {
        m_row = 0;
        m_x = 0;
        m_index.clear();
        ++m_generation;
    }
    const i32 x = m_x;
    const i32 top = kRowHeight * m_row;
    TextTexture entry;
    entry.textureId = m_texture;
    entry.s0 = CFixed((x + 0.5) / kWidth);
    entry.t0 = CFixed((top + 0.5) / kHeight);
    entry.s1 = CFixed((x + width - 0.6) / kWidth);
    entry.t1 = CFixed((top + kRowHeight - 0.6) / kHeight);
    entry.generation = m_generation;
    m_index.emplace(key, entry);
    Draw(keyText, length, outline, x, top, width);
    m_x += width;
    out = entry;
    return true;
}

void CTextAtlas::Draw(const CStr& text, u32 length, bool outline, i32 x, i32 top, i32 width)
{
    if (!SglHasContext())
    {
        SglSetError(GL_INVALID_OPERATION);
        return;
    }
    SglTextureObject* object = SglTextureById(m_texture);
    SglTexLevel* level = object ? object->levels[0] : nullptr;
    if (!level || !level->texels || level->Width() != kWidth || level->Height() != kHeight ||
        level->format != kSglTexLa44)
    {
        SglSetError(GL_INVALID_VALUE);
        return;
    }
    u8* texels = level->texels;
    for (i32 r = 0; r < kRowHeight; ++r)
        std::memset(texels + static_cast<size_t>(top + r) * kWidth + x, 0, static_cast<size_t>(width));

    CFont* face = LabelFace();
    if (!face)
        return;
    face->UseHeight(kTextPixels);
    GlyphPen pen;
    pen.x = static_cast<i64>(x + (outline ? kOutlineMargin : 0)) * 64;
    pen.top = top + kAtlasPenTop;
    pen.clipLeft = x;
    pen.clipTop = top;
    pen.clipRight = x + width;
    pen.clipBottom = top + kRowHeight;
    pen.plot = outline ? &PlotAtlasOutlined : &PlotAtlasPlain;
    pen.texels = texels;
    for (u32 i = 0; i < length; ++i)
    {
        i32 advance = 0;
        i32 advanceY = 0;
        face->GetGlyph(text[i], &advance, &advanceY, &BlitGlyph, &pen);
        pen.x += advance;
    }
    if (!outline)
        return;

    // The halo: rings of falling alpha round everything drawn, each marked
    // first and then written, inside the slot.
    std::vector<u8> marks(static_cast<size_t>(width) * kRowHeight);
    const auto alphaAt = [&](i32 sx, i32 sy) -> u8 {
        if (sx < 0 || sy < 0 || sx >= width || sy >= kRowHeight)
            return 0;
        return static_cast<u8>(texels[static_cast<size_t>(top + sy) * kWidth + x + sx] >> 4);
    };
    for (u8 alpha : kHaloAlphas)
    {
        std::fill(marks.begin(), marks.end(), 0);
        for (i32 sy = 0; sy < kRowHeight; ++sy)
            for (i32 sx = 0; sx < width; ++sx)
                if (alphaAt(sx, sy) == 0 &&
                    (alphaAt(sx - 1, sy) || alphaAt(sx + 1, sy) || alphaAt(sx, sy - 1) || alphaAt(sx, sy + 1)))
                    marks[static_cast<size_t>(sy) * width + sx] = 1;
        for (i32 sy = 0; sy < kRowHeight; ++sy)
            for (i32 sx = 0; sx < width; ++sx)
                if (marks[static_cast<size_t>(sy) * width + sx])
                    texels[static_cast<size_t>(top + sy) * kWidth + x + sx] = static_cast<u8>(alpha << 4 | 15);
    }
}
