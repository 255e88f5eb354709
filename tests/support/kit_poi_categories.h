// The point-of-interest categories of the kit's map data in the order of
// data/poi_categories.txt, without 7000 (no other category): the codes the
// map styles draw an icon for.
#pragma once

#include <cstdint>

inline constexpr uint32_t kKitPoiCategories[] = {7311, 7369, 7315, 7004, 7314, 7321, 7326, 7397, 7377, 7339,
                                                 7324, 7322, 9361, 7373, 7376, 7380, 7312, 7319, 7019};
