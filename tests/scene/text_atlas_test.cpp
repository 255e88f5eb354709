#include "scene/text_atlas.h"

#include "gui/font.h"
#include "tests/sgl/raster_test_util.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
class TextAtlasTest : public SglRasterTest
{
public:
    void SetUp() override
    {
        SglRasterTest::SetUp();
        ASSERT_TRUE(MountTestFonts());
        m_atlas = std::make_unique<CTextAtlas>();
    }
    void TearDown() override
    {
        m_atlas.reset();
        ReleaseGlyphTextures();
        SglRasterTest::TearDown();
    }

    // The atlas texel (alpha high nibble, luminance low) at column x, row y.
    u8 Texel(i32 x, i32 y) const
    {
        const SglTexLevel* level = SglTextureById(m_atlas->GetTexture())->levels[0];
        return level->texels[static_cast<size_t>(y) * CTextAtlas::kWidth + x];
    }

    static i32 Width(const CStr& text)
    {
        i32 sum = 0;
        for (u32 i = 0; i < text.GetLength(); ++i)
            sum += LabelGlyphAdvance(text[i]);
        return sum;
    }

    // The atlas columns a text took, from its corners.
    static i32 Columns(const TextTexture& t)
    {
        return static_cast<i32>(std::lround((t.s1 - t.s0).ToDouble() * CTextAtlas::kWidth + 1.1));
    }

    std::unique_ptr<CTextAtlas> m_atlas;
};

CStr Repeat(char16_t c, u32 n, const char16_t* tail = u"")
{
    CStr s;
    for (u32 i = 0; i < n; ++i)
        s.AppendChar(c);
    s += tail;
    return s;
}
} // namespace

TEST_F(TextAtlasTest, AdvancesMatchFreeTypeAt25Pixels)
{
    // The label face is DejaVu Sans Bold here; FreeType on the original file
    // at the size the font chose for 25 pixels gives the same advances.
    CFont* font = LoadFont(u"Tahoma", /*bold=*/true, /*italic=*/false);
    ASSERT_TRUE(font && font->HasFace());
    font->UseHeight(25);
    const i32 nominal = font->GetNominalSize();
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(FreeTypeLibrary(), DejaVuSansPath(true).c_str(), 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(nominal)), 0);
    for (const char16_t* p = u"AWaiy1 .,\u00E4\u00DF\u0416\u03A9"; *p; ++p)
    {
        SCOPED_TRACE(static_cast<int>(*p));
        ASSERT_EQ(FT_Load_Char(face, *p, FT_LOAD_DEFAULT), 0);
        EXPECT_EQ(LabelGlyphAdvance(*p), static_cast<i32>((face->glyph->advance.x + 63) >> 6));
    }
    FT_Done_Face(face);
    EXPECT_EQ(LabelGlyphAdvance(0xE000), 0);   // a character the face lacks
}

TEST_F(TextAtlasTest, PlacesTextsSideBySideAndFindsThemAgain)
{
    TextTexture first;
    ASSERT_TRUE(m_atlas->GetTextTexture(u"Hauptstrasse", false, first));
    const i32 w = Width(u"Hauptstrasse");
    EXPECT_EQ(first.textureId, m_atlas->GetTexture());
    EXPECT_EQ(first.s0, CFixed(0.5 / 1024));
    EXPECT_EQ(first.t0, CFixed(0.5 / 256));
    EXPECT_EQ(first.s1, CFixed((w - 0.6) / 1024));
    EXPECT_EQ(first.t1, CFixed((32 - 0.6) / 256));
    EXPECT_EQ(first.generation, 0u);

    // The same text again is found; with the halo it is another entry,
    // 12 columns wider, beside the first.
    TextTexture again;
    ASSERT_TRUE(m_atlas->GetTextTexture(u"Hauptstrasse", false, again));
    EXPECT_EQ(again.s0, first.s0);
    EXPECT_EQ(again.s1, first.s1);
    TextTexture raised;
    ASSERT_TRUE(m_atlas->GetTextTexture(u"Hauptstrasse", true, raised));
    EXPECT_EQ(m_atlas->GetEntryCount(), 2u);
    EXPECT_EQ(raised.s0, CFixed((w + 0.5) / 1024));
    EXPECT_EQ(Columns(raised), w + 12);

    TextTexture empty;
    empty.s1 = CFixed(1.0);
    EXPECT_FALSE(m_atlas->GetTextTexture(u"", false, empty));
    EXPECT_EQ(empty.s1, CFixed());
    EXPECT_EQ(g_sglContext.error, 0u);
}

TEST_F(TextAtlasTest, LongTextIsCutAtTheLastCharacterThatFits)
{
    const CStr text = Repeat(u'W', 300);
    const i32 w = LabelGlyphAdvance(u'W');
    ASSERT_GT(w, 0);
    TextTexture plain;
    ASSERT_TRUE(m_atlas->GetTextTexture(text, false, plain));
    EXPECT_EQ(Columns(plain), 1024 / w * w);

    // With the halo its 12 columns count before the cut: the text used to be
    // cut at 1024 and then grow past the atlas, and recycled it without end.
    TextTexture raised;
    ASSERT_TRUE(m_atlas->GetTextTexture(text, true, raised));
    EXPECT_EQ(Columns(raised), (1024 - 12) / w * w + 12);
    EXPECT_LE(Columns(raised), 1024);
    EXPECT_EQ(raised.t0, CFixed(32.5 / 256));   // the next row: the first is full
    EXPECT_EQ(m_atlas->GetGeneration(), 0u);
}

TEST_F(TextAtlasTest, NinthFullWidthTextRecyclesTheAtlas)
{
    std::vector<TextTexture> rows;
    for (char16_t row = u'1'; row <= u'9'; ++row)
    {
        const char16_t tail[] = {row, 0};
        TextTexture t;
        ASSERT_TRUE(m_atlas->GetTextTexture(Repeat(u'M', 200, tail), row % 2 == 0, t));
        rows.push_back(t);
    }
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(rows[i].s0, CFixed(0.5 / 1024)) << i;
        EXPECT_EQ(rows[i].t0, CFixed((32.0 * static_cast<double>(i) + 0.5) / 256)) << i;
        EXPECT_EQ(rows[i].generation, 0u);
    }
    // The ninth starts the atlas again at row 0; what was handed out before
    // is known to be stale, and is drawn again when asked for.
    EXPECT_EQ(rows[8].t0, CFixed(0.5 / 256));
    EXPECT_EQ(rows[8].generation, 1u);
    EXPECT_EQ(m_atlas->GetEntryCount(), 1u);
    EXPECT_FALSE(m_atlas->IsCurrent(rows[0]));
    EXPECT_TRUE(m_atlas->IsCurrent(rows[8]));
    TextTexture first;
    ASSERT_TRUE(m_atlas->GetTextTexture(Repeat(u'M', 200, u"1"), false, first));
    EXPECT_EQ(first.t0, CFixed(32.5 / 256));
    EXPECT_TRUE(m_atlas->IsCurrent(first));
}

TEST_F(TextAtlasTest, DrawsInsideItsSlotOnly)
{
    // Letters that reach above and below the line box: their glyphs used to
    // be drawn past the 32 rows of the slot.
    const CStr text(u"\u00C5\u00C7gjy\u00FF|[]");
    TextTexture raised;
    ASSERT_TRUE(m_atlas->GetTextTexture(text, true, raised));
    const i32 w = Columns(raised);
    TextTexture plain;
    ASSERT_TRUE(m_atlas->GetTextTexture(text, false, plain));
    const i32 x1 = w + Columns(plain);

    int ink = 0, halo = 0, plainInk = 0, otherPlain = 0;
    for (i32 y = 0; y < CTextAtlas::kHeight; ++y)
        for (i32 x = 0; x < CTextAtlas::kWidth; ++x)
        {
            const u8 t = Texel(x, y);
            if (y >= 32 || x >= x1)
            {
                ASSERT_EQ(t, 0xFF) << x << "," << y;   // untouched
                continue;
            }
            if (x < w)
            {
                ink += t == 0xF0;                  // opaque, dark
                halo += (t & 15) == 15 && t != 0;  // light, any alpha
            }
            else
            {
                plainInk += (t >> 4) != 0 && (t & 15) == 0;
                otherPlain += (t & 15) != 0;
            }
        }
    EXPECT_GT(ink, 100);
    EXPECT_GT(halo, ink);
    EXPECT_GT(plainInk, 100);
    EXPECT_EQ(otherPlain, 0);
    // The halo fades outwards: its outermost ring has alpha 2.
    bool faint = false;
    for (i32 y = 0; y < 32; ++y)
        for (i32 x = 0; x < w; ++x)
            faint |= Texel(x, y) == 0x2F;
    EXPECT_TRUE(faint);
    EXPECT_EQ(g_sglContext.error, 0u);
}

TEST_F(TextAtlasTest, UnreachableStorageIsAnErrorAndTheTextStaysPlaced)
{
    TextTexture t;
    ASSERT_TRUE(m_atlas->GetTextTexture(u"A", false, t));
    const u32 id = m_atlas->GetTexture();
    SglDeleteTextures(1, &id);
    ASSERT_TRUE(m_atlas->GetTextTexture(u"B", false, t));
    EXPECT_EQ(g_sglContext.error, GL_INVALID_VALUE);
    EXPECT_EQ(m_atlas->GetEntryCount(), 2u);
}

TEST_F(TextAtlasTest, GlyphTilesPlainAndOutlined)
{
    CFont* font = LoadFont(u"Tahoma", true, false);
    ASSERT_TRUE(font && font->HasFace());
    font->UseHeight(28);
    i32 advance = 0, advanceY = 0;
    ASSERT_TRUE(font->GetGlyph(u'H', &advance, &advanceY, nullptr, nullptr));

    const GlyphTexture plain = GetGlyphTexture(u'H');
    ASSERT_NE(plain.texture, 0u);
    EXPECT_EQ(plain.advance, advance >> 6);
    EXPECT_EQ(plain.width, plain.advance);
    EXPECT_EQ(GetGlyphTexture(u'H').texture, plain.texture);   // made once
    // The renderer's label glyphs are these tiles.
    const LabelGlyph label = GetLabelGlyph(u'H');
    EXPECT_EQ(label.textureId, plain.texture);
    EXPECT_EQ(label.advance, plain.advance);

    const auto tile = [](u32 texture) { return SglTextureById(texture)->levels[0]; };
    const SglTexLevel* level = tile(plain.texture);
    ASSERT_EQ(level->Width(), 32);
    ASSERT_EQ(level->format, kSglTexLa44);
    // Rows from the bottom: "H" stands on row 2, nothing below it or left of
    // column 2.
    int ink = 0;
    for (i32 y = 0; y < 32; ++y)
        for (i32 x = 0; x < 32; ++x)
        {
            const u8 t = level->texels[y * 32 + x];
            if (t == 0)
                continue;
            ++ink;
            EXPECT_GE(y, 2) << x << "," << y;
            EXPECT_GE(x, 2) << x << "," << y;
            EXPECT_EQ(t >> 4, t & 15);   // luminance = alpha = coverage
        }
    EXPECT_GT(ink, 40);
    EXPECT_EQ(level->texels[2 * 32 + 4] >> 4, 15);   // the left stem's foot

    // Outlined: a white glyph in dark rings of alpha 255, 128 and 64.
    const GlyphTexture outlined = GetGlyphTexture(u'H' | kGlyphOutlineBit);
    ASSERT_NE(outlined.texture, plain.texture);
    int white = 0, rings[16] = {};
    for (i32 i = 0; i < 32 * 32; ++i)
    {
        const u8 t = tile(outlined.texture)->texels[i];
        if ((t & 15) == 15)
            ++white;
        else if (t != 0)
            ++rings[t >> 4];
    }
    EXPECT_GT(white, 40);
    EXPECT_GT(rings[15], 0);
    EXPECT_GT(rings[8], 0);
    EXPECT_GT(rings[4], 0);

    // A descender reaches past the tile's bottom: cut, not written beyond it.
    const GlyphTexture descender = GetGlyphTexture(u'g' | kGlyphOutlineBit);
    EXPECT_NE(descender.texture, 0u);
    EXPECT_EQ(g_sglContext.error, 0u);
}
