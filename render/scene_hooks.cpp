/*
 * Forwards glyph and point requests to hooks that the scene installs, and answers by itself while
 * a hook is null.
 */
#include "render/scene_hooks.h"

namespace
{
// Borrowed, not deleted here: it must be replaced or cleared before the cache is destroyed.
ILabelGlyphCache* g_labelGlyphCache = nullptr;
CellPointUnpacker g_cellPointUnpacker = nullptr;
} // namespace

void SetLabelGlyphCache(ILabelGlyphCache* cache)
{
    g_labelGlyphCache = cache;
}

LabelGlyph GetLabelGlyph(u16 character)
{
    return g_labelGlyphCache ? g_labelGlyphCache->GetLabelGlyph(character) : LabelGlyph();
}

void SetCellPointUnpacker(CellPointUnpacker unpacker)
{
    g_cellPointUnpacker = unpacker;
}

bool UnpackCellPoints(const PackedPoint* points, u32 count, CVector3* out)
{
    if (!g_cellPointUnpacker)
        return false;
    g_cellPointUnpacker(points, count, out);
    return true;
}
