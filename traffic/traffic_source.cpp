/*
 * Answers the map's and route's queries through the source's virtual operations, and keeps one
 * mutex-guarded blocked-link set shared by all sources.
 */
#include "traffic/traffic_source.h"

#include <mutex>
#include <set>

namespace
{
struct BlockedLinks
{
    std::mutex mutex;
    std::set<uint32_t> links;
};

BlockedLinks& Blocked()
{
    // Built on first call, so static initialisation order does not matter.
    static BlockedLinks blocked;
    return blocked;
}
}

float CTrafficSource::GetSpeedRatio(u32 roadId)
{
    // Any event code from 0 up yields 0.1, never 0.7 or 0.0.
    if (GetBlockedFactor(roadId) >= 0.0f || GetEventCode(roadId) >= 0)
        return kTrafficBlocked;
    return kTrafficNoInformation;
}

i32 CTrafficSource::LookupEvent(u32 messageLink, bool& found)
{
    const int32_t code = GetEventCode(messageLink);
    found = code >= 0;
    return code;
}

void CTrafficSource::LookupSpeedRatio(u32 roadId, float& ratio, u32& extra)
{
    ratio = GetSpeedRatio(roadId);
    extra = 0;
}

bool CTrafficSource::GetLinkSpeedRatios(u32 linkId, float& forward, float& backward)
{
    GetLinkFactors(linkId, forward, backward);
    // The factors decide, not GetLinkFactors' result: 0.7 and -1.0 give true, -1.0 twice gives
    // false.
    return !(forward == kTrafficNoInformation && backward == kTrafficNoInformation);
}

CTrafficSourceBase::~CTrafficSourceBase()
{
    // Destroying one source also drops links added through another.
    ClearBlockedLinks();
}

void CTrafficSourceBase::AddBlockedLink(uint32_t link)
{
    std::lock_guard<std::mutex> lock(Blocked().mutex);
    Blocked().links.insert(link);
}

float CTrafficSourceBase::GetBlockedFactor(uint32_t link)
{
    std::lock_guard<std::mutex> lock(Blocked().mutex);
    return Blocked().links.count(link) ? kTrafficBlocked : kTrafficNoInformation;
}

void CTrafficSourceBase::ClearBlockedLinks()
{
    std::lock_guard<std::mutex> lock(Blocked().mutex);
    Blocked().links.clear();
}
