// The traffic message store (the RDS-TMC receiver) as the map renderer and
// the map scene see it: speed ratios and jam segments of road ids, which the
// map-object generator turns into the traffic overlay of roads, and the
// receiver's state. The renderer holds the store it draws with, or none.
//
// Threads: the generator thread calls these while the main thread and the
// receiver run, so every implementation must be safe to call from any thread.
#pragma once

#include "core/types.h"

#include <vector>

// One jammed stretch of a road: a colour category (0 free to 3 stopped, 4
// faster than usual) and its two ends as point index and fraction (in 255ths
// of the way to the next point), in the order of the road's points or
// against it.
struct JamSegment
{
    u8 colorCategory = 0;
    u8 startIndex = 0;
    u8 startFraction = 0;
    u8 endIndex = 0;
    u8 endFraction = 0;
};

class ITrafficMessageStore
{
public:
    virtual ~ITrafficMessageStore() = default;

    // The speed ratio of a road id (current speed over the usual one);
    // negative when the store knows nothing of the road.
    virtual float GetSpeedRatio(u32 roadId) = 0;
    virtual u32 GetMode() = 0;
    virtual bool IsEnabled() = 0;
    // Whether the receiver is in an active state.
    virtual bool IsReceiving() = 0;
    // Whether the store holds jam segments at all.
    virtual bool HasSegmentData() = 0;
    // The event code of a message link; -1 (found false) when none.
    virtual i32 LookupEvent(u32 messageLink, bool& found) = 0;
    // The second look-up of a speed ratio, with its extra word.
    virtual void LookupSpeedRatio(u32 roadId, float& ratio, u32& extra) = 0;
    // The jam segments of a road id, appended to out; their count.
    virtual u32 GetJamSegments(u32 roadId, std::vector<JamSegment>& out) = 0;
};
