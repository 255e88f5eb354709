#include "mapdata/map_data_settings.h"

// Start-up sets the version before it loads anything; 1796 is the version it
// assumes until the road network files say otherwise.
std::atomic<u32> MapDataVersion{1796};
std::atomic<u8> MapNameLanguage{1};
