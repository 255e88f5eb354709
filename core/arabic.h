// Arabic shaping for display and the reordering of a right-to-left line.
//
// Shaping replaces each base letter (U+0621..U+06D2 with a table row) by its
// contextual presentation form (isolated, final, initial, medial) and lam
// followed by alef by one ligature; unshaping maps the forms back. Both work
// on 16-bit units up to the first 0 unit.
//
// The reordering turns a line from reading order into the left-to-right order
// in which it is drawn: runs of Arabic letters and neutral signs are reversed,
// runs of other text (Latin words, numbers) keep their order, and parentheses
// inside Arabic runs are drawn as '>' and '<'. It is this program's own simple
// rule, not the Unicode bidirectional algorithm.
//
// IsArabicLetter, the two shaping tables, ShapeArabic / UnshapeArabic and
// ReorderForRtlDisplay.
#pragma once

#include "core/str.h"

// One shaping table row: a base letter and its four presentation forms.
struct ArabicShapeRow
{
    char16_t base;
    char16_t finalForm;
    char16_t initialForm;
    char16_t medialForm;
    char16_t isolatedForm;
};

// Letters that join on both sides (24 rows) and letters that join only the
// letter before them (12 rows).
extern const ArabicShapeRow kDualJoiningRows[24];
extern const ArabicShapeRow kRightJoiningRows[12];

// True for U+0621..U+06D2 and for every code point of the two shaping tables.
bool IsArabicLetter(u32 c);

// The index of the first row whose base letter is c, or, when baseOnly is
// false, whose base letter or any form is c; -1 when none. 0 matches no row.
int FindDualJoiningRow(u32 c, bool baseOnly);
int FindRightJoiningRow(u32 c, bool baseOnly);

// Shapes a text in reading order and returns it in display order.
CStr ShapeArabic(const CStr& text);
// Turns a displayed text back into base letters in reading order.
CStr UnshapeArabic(const CStr& text);

// Reorders a line in place from reading order into display order. A text of
// fewer than two units, or without Arabic letters, is left as it is.
void ReorderForRtlDisplay(CStr& text);
