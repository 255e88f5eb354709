// The map's texts as textures of the software renderer, in the label face
// ("Tahoma", bold):
//
// - the glyph cache: one 32 x 32 luminance-alpha tile per character, made
//   on first use and kept for the run; the renderer draws map-point texts
//   from it glyph by glyph (installed as its ILabelGlyphCache when this
//   library's statics are built);
// - LabelGlyphAdvance: a character's width at 25 pixels, with which the
//   label builders lay texts out;
// - CTextAtlas: label strings at 25 pixels, plain or with a light halo,
//   placed side by side in eight rows of one 1024 x 256 texture, which is
//   reused from the top once it is full.
//
// Main thread only, like the drawing that uses the textures.
//
// Here: CTextAtlas (1024 x 256 luminance-alpha, eight rows of 32, texts at
// 25 pixels with an optional six-ring halo, reused from the top when full
// with a new generation); GetGlyphTexture (32 x 32 tiles at 28 pixels, plain
// or outlined; the renderer's ILabelGlyphCache); LabelGlyphAdvance;
// ReleaseGlyphTextures. Texture corners from the atlas carry its generation
// (TextTexture::generation, CTextAtlas::IsCurrent): corners of an older
// generation may show another text. Glyphs are clipped to their tile or
// slot; an outlined text's 12 columns of halo count before the cut at 1024.
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"
#include "render/scene_hooks.h"

#include <cstddef>
#include <map>

// The code of a glyph tile: the character in the low 16 bits, this bit for
// an outlined glyph (a white glyph in three fading dark rings).
constexpr u32 kGlyphOutlineBit = 1u << 16;
constexpr i32 kGlyphTileSide = 32;

// A glyph tile: its texture and the glyph's advance in whole pixels (twice:
// the width the renderer reserves and the advance).
struct GlyphTexture
{
    u32 texture = 0;
    i32 width = 0;
    i32 advance = 0;
};

// The tile of a code, made on first use: rows from the bottom, the baseline
// two texels above the bottom row, the glyph from column 2. A character
// the face lacks gives an empty tile; without the label face a record of
// zeros.
GlyphTexture GetGlyphTexture(u32 code);
// The advance of a character of the label face at 25 pixels, rounded up to
// whole pixels; 0 without the face.
i32 LabelGlyphAdvance(u16 character);
// Forgets every tile, deleting its texture (for a renderer that dropped its
// textures, and tests).
void ReleaseGlyphTextures();

class CTextAtlas
{
public:
    static constexpr i32 kWidth = 1024;
    static constexpr i32 kHeight = 256;
    static constexpr i32 kRowHeight = 32;
    static constexpr i32 kRows = kHeight / kRowHeight;
    static constexpr i32 kTextPixels = 25;
    // An outlined text has this much room on either side for its halo.
    static constexpr i32 kOutlineMargin = 6;
    // Longest key (face, text and style) kept; longer texts are cut.
    static constexpr u32 kMaxKeyLength = 4095;

    CTextAtlas() = default;
    ~CTextAtlas();
    CTextAtlas(const CTextAtlas&) = delete;
    CTextAtlas& operator=(const CTextAtlas&) = delete;

    // The text's place in the atlas, drawn on first use: the texture, its
    // corners (left, top, right, bottom; the top is the first row of its
    // slot) and the atlas generation. A text wider than the atlas is cut at
    // the last character that fits. False for an empty text (corners 0) and
    // when the atlas or the face cannot be had. Where the texture storage
    // is out of reach the renderer's error is set and the text stays
    // undrawn, but placed.
    bool GetTextTexture(const CStr& text, bool outline, TextTexture& out);

    u32 GetTexture() const { return m_texture; }
    // Counts the times the atlas was full and started again from the top.
    u32 GetGeneration() const { return m_generation; }
    // Whether corners handed out earlier still show their text.
    bool IsCurrent(const TextTexture& texture) const
    {
        return texture.textureId == m_texture && texture.generation == m_generation;
    }
    size_t GetEntryCount() const { return m_index.size(); }

private:
    bool EnsureTexture();
    void Draw(const CStr& text, u32 length, bool outline, i32 x, i32 top, i32 width);

    std::map<CStr, TextTexture> m_index;
    i32 m_row = 0;
    i32 m_x = 0;
    u32 m_texture = 0;
    u32 m_generation = 0;
};
