#include "render/scene_hooks.h"

namespace
{
ILabelGlyphCache* g_labelGlyphCache = nullptr;
}

void SetLabelGlyphCache(ILabelGlyphCache* cache)
{
    g_labelGlyphCache = cache;
}

LabelGlyph GetLabelGlyph(u16 character)
{
    return g_labelGlyphCache ? g_labelGlyphCache->GetLabelGlyph(character) : LabelGlyph();
}
