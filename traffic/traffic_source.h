// The traffic source interface: what the route's traffic-jam step, the map
// and the dialogs ask of the current source of traffic (the RDS-TMC
// receiver). A factor is a fraction of a link's normal speed: 0.0 closed,
// 0.1 blocked, 0.7 slow; -1.0 means no information.
//
// One object serves everyone: CTrafficSource is also the renderer's
// ITrafficMessageStore and the navigation controller's ITrafficSource, both
// answered from the operations below, so the map, the route and the dialogs
// ask the same store.
//
// CTrafficSourceBase keeps the process-wide blocked-link set (links that
// count as blocked whatever the radio says), under a lock of its own.
//
// Threads: written on the main thread; read by the routing thread and the
// map's generator thread. Every implementation's reads are safe from any thread.
//
// Here: CTrafficSource, the one traffic source object: its 27 operations (link
// factors 0.0 closed, 0.1 blocked, 0.7 slow, -1.0 no information; event code,
// update class, marker; next affected link), the renderer's
// ITrafficMessageStore and the navigation controller's ITrafficSource answered
// from them. CTrafficSourceBase: the process-wide blocked-link set (own lock).
#pragma once

#include "core/str.h"
#include "navcon/traffic_jams.h"
#include "render/traffic_store.h"

#include <cstdint>

class CTrafficSource : public ITrafficMessageStore, public navcon::ITrafficSource
{
public:
    // The operations, in their order.
    virtual int32_t GetNextAffectedLink() = 0;
    virtual void Reserved1() {}
    virtual void AddBlockedLink(uint32_t link) = 0;
    virtual float GetBlockedFactor(uint32_t link) = 0;
    virtual void ClearBlockedLinks() = 0;
    ~CTrafficSource() override = default;
    virtual void Start() = 0;
    virtual void Close() = 0;
    virtual bool IsActive() = 0;
    virtual void SetShowOnMap(bool show) = 0;
    virtual bool GetShowOnMap() = 0;
    virtual void EnableRouting() = 0;
    virtual void DisableRouting() = 0;
    virtual bool IsRoutingEnabled() = 0;
    virtual bool Reserved14() { return true; }
    virtual bool Reserved15() { return true; }
    virtual bool Reserved16() { return true; }
    virtual void Reserved17() {}
    virtual bool GetLinkFactors(uint32_t link, float& forward, float& backward) = 0;
    virtual bool QueryLinkFactors(uint32_t link, float& forward, float& backward) = 0;
    virtual bool Reserved20() { return false; }
    virtual bool Reserved21() { return false; }
    virtual CStr GetStatusText() = 0;
    virtual int32_t GetEventCode(uint32_t link) = 0;
    virtual int32_t GetLinkMarker(uint32_t link, uint8_t& marker) = 0;
    virtual int32_t GetUpdateClass(uint32_t link) = 0;
    // The map draws traffic markers only for a source whose value is 0 or 2.
    virtual uint32_t GetSourceMode() { return 0; }

    // The renderer's view.
    float GetSpeedRatio(u32 roadId) override;
    u32 GetMode() override { return GetSourceMode(); }
    bool IsEnabled() override { return GetShowOnMap(); }
    bool IsReceiving() override { return IsActive(); }
    bool HasSegmentData() override { return false; }
    i32 LookupEvent(u32 messageLink, bool& found) override;
    void LookupSpeedRatio(u32 roadId, float& ratio, u32& extra) override;
    u32 GetJamSegments(u32, std::vector<JamSegment>&) override { return 0; }

    // The navigation controller's view.
    bool IsReady() override { return IsActive(); }
    bool HasData() override { return IsRoutingEnabled(); }
    bool GetLinkSpeedRatios(u32 linkId, float& forward, float& backward) override;
};

class CTrafficSourceBase : public CTrafficSource
{
public:
    ~CTrafficSourceBase() override;
    void AddBlockedLink(uint32_t link) override;
    float GetBlockedFactor(uint32_t link) override;
    void ClearBlockedLinks() override;
};

constexpr float kTrafficNoInformation = -1.0f;
constexpr float kTrafficBlocked = 0.1f;
constexpr float kTrafficSlow = 0.7f;
constexpr float kTrafficClosed = 0.0f;
