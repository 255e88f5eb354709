// Location files for tests and benchmarks: one road of many locations.
#pragma once

#include "traffic/tmc_format.h"

#include <string>

// Table (high, low) with locations 1..locations along one road in direction
// 1, each with linksPerLocation links of their own (ids location * 1000 + i),
// stepping to the next location; the last ends the chain.
inline std::string ChainedRoadFile(uint32_t locations, uint32_t linksPerLocation, uint8_t high, uint8_t low)
{
    TmcLocationFileWriter w;
    w.BeginTable(TmcTableKey(high, low));
    w.Direction(1);
    for (uint32_t location = 1; location <= locations; location++)
    {
        w.Location(static_cast<uint16_t>(location));
        for (uint32_t i = 0; i < linksPerLocation; i++)
            w.Link(location * 1000 + i, 0);
        if (location < locations)
            w.Step(static_cast<uint16_t>(location + 1));
        else
            w.ChainEnd();
    }
    return w.Finish();
}
