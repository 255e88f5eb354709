// Text styles, word wrapping and the drawing of a text into a rectangle:
// alignment, right-to-left shaping, several lines, the ellipsis and the
// shrink scale of a single line that does not fit.
//
// CTextStyle, WrapText and DrawTextInRect: shaping, the U+0001 no-ellipsis
// marker, U+0002 x U+0003 line markers, "..." and the 0x16A00 scale, shrinking
// to the right edge, the style's one-shot scale. Pieces that cannot keep their
// aspect ratio and zero-width right-aligned text draw nothing; the ellipsis
// loop ends when the text is used up.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/rect.h"

#include <vector>

class CFontHandle;

// A named text style of the skin. The font is looked up by name when the
// control's resources are resolved and is not owned here.
struct CTextStyle
{
    CFontHandle* font = nullptr;
    CStr fontName;
    u32 colour = 0xFF000000; // 0xAARRGGBB
    // The 16.16 scale the style was last drawn with (0x10000 natural size,
    // larger draws smaller).
    i32 scale = 0x10000;
    // When set, the next drawing reuses the stored scale and clears the flag,
    // so that texts drawn one after another can share one size.
    u8 oneShot = 0;
};

// 16.16 scales of text drawing.
constexpr i32 kScaleNatural = 0x10000;
// The scale of a shortened text: about the square root of 2.
constexpr i32 kScaleEllipsis = 0x16A00;

// A text ending in this character is drawn without it and never shortened.
constexpr char16_t kNoEllipsisMarker = 0x0001;
// Multi-line text reaches the font as one text: each line is followed by
// kTextLineStart, the line's x as decimal digits, and kTextLineEnd.
constexpr char16_t kTextLineStart = 0x0002;
constexpr char16_t kTextLineEnd = 0x0003;

// Splits text into lines for the width right - left. Line breaks are "\n"
// written as a backslash and the letter n, CR LF, and a lone LF; a line that
// reaches the width ends before its last blank (a line without a blank is
// never broken). Appends the lines when a list is given; returns how many.
// A null font gives 0.
i32 WrapText(CFontHandle* font, const CStr& text, i32 right, i32 left, std::vector<CStr>* lines);

// Draws a text with a style into rect, clipped to clip ∩ rect; the flags are
// the alignment byte (gui/geometry.h). Nothing happens without a style, a font
// or a text.
void DrawTextInRect(CTextStyle* style, const CStr& text, u8 flags, const CRect& rect, const CRect& clip);
