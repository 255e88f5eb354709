// The shapes of a data set, per region: the level-0 cells with one road
// element per road link (its shape id goes into the link), the other roads,
// areas cut into convex polygons, buildings, railways, rivers, points of
// interest and settlements; then the coarser levels 3 to 9 with fewer
// classes and thinner lines, for the map seen from afar. Levels 1 and 2 are
// never loaded (the shapes service serves them from level 0) and stay empty.
#pragma once

#include "tools/mapc/network_plan.h"
#include "tools/osm/osm_model.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

struct ShapeBuildOptions
{
    uint16_t capacity = 1024;          // elements per cell, the shape ids a cell owns
    uint32_t maxCellBytes = 192 * 1024; // unpacked blob size of a cell, about
    uint32_t dataVersion = 2064;       // names UTF-8 from 2064 on
    uint32_t packPreset = 6;
};

struct ShapeStats
{
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> elements; // (level, element class) -> count
    uint32_t cells = 0;
};

// The highest level written, and the levels whose content the compiler
// chooses (0 and 3 up to it).
inline constexpr uint32_t kTopShapeLevel = 9;
inline constexpr uint32_t kFirstCoarseLevel = 3;

// Writes the region's "sh" file and sets the shape ids of its links in plan.
bool WriteShapesRegion(const OsmModel& model, NetworkPlan& plan, uint32_t region, const ShapeBuildOptions& options,
                       const std::string& path, ShapeStats& stats, std::string& error);

// A name as the shapes store it: native form, the character 7 and the Latin
// form when there is one, then '|' and the road number.
std::u16string ShapeName(const OsmName& name);
