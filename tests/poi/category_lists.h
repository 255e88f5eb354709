// The category variables of a fresh start, for the category tests.
#pragma once

#include "poi/alert_sounds.h"
#include "poi/poi_categories.h"

// Empties the names, both modes' flags, ranges and sounds, and the sound
// names.
inline void ClearPoiCategoryLists()
{
    for (CIntListCVar* list : {&g_poiFlags, &g_poiFlagsTourism, &g_poiAudibleRanges, &g_poiAudibleRangesTourism,
                               &g_poiVoices, &g_poiVoicesTourism})
        list->Clear();
    g_poiNames.Clear();
    g_poiVoicesNames.Clear();
}
