// Map name labels as the map databases store them, turned into the texts the
// screens show: "first|second", the second part cut at '~', and within each
// part a native and a Latin spelling separated by U+0007, of which the
// spelling setting "langSel::dbLang" (1 native, 2 Latin, 3 both) chooses.
// The navigation screen's street line, the itinerary and the route editor's
// waypoint descriptions use one splitter.
#pragma once

#include "core/cvar.h"
#include "core/str.h"

// "langSel::dbLang": the spelling of map names, 1 native, 2 Latin, 3 both
// ("native, Latin"). Saved with the configuration.
extern CIntCVar g_mapLabelSpelling;

// Labels longer than this are not split.
inline constexpr u32 kMaxMapLabelLength = 256;

// Splits label into its first and second part in the current spelling. An
// empty label, and one longer than kMaxMapLabelLength, give two empty texts
// (so the previous road's names never stay on screen). A label without '|'
// is all second part. A separator that ends a part is dropped with it; any
// spelling value other than 2 and 3 shows the native spelling.
void SplitMapLabel(const CStr& label, CStr& first, CStr& second);

// One part in a spelling (the rule above), for callers that hold a part.
CStr MapLabelSpelling(const CStr& part, i32 spelling);
