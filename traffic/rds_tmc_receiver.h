// CRdsTmcReceiver: the program's traffic source. It owns the receiver
// library's driver and the location file, turns each traffic message into
// speed factors on the road links it covers (the message store), and answers
// the traffic source interface. The driver's hooks 8, 9 and 10 add, update
// (remove, then add) and remove messages; hook 0 keeps the state the other
// threads read.
//
// The store: link id → TmcLinkState, one factor entry per message covering
// the link, in arrival order; each side's value is the least of its entries
// (above 1.0: no information, -1.0); each entry carries its message's marker
// and first-link flags, and a link's flags are those of its entries. The
// event code of each message is kept when it is added, so readers on other
// threads never call into the library; after the driver stops the kept codes
// read 0.
//
// Threads: written on the main thread (the driver's hooks); read by the
// routing and generator threads. Every read of the store holds the store
// lock; the flags and the driver's state for IsActive are atomic.
//
// Here: the driver's message hooks (added / updated / removed handles and
// their records); the location file "<program folder>/vqdb_data/tmc.dat"
// (layout in tmc_format.h, written by mapc --tmc). CRdsTmcReceiver: the store
// link → TmcLinkState {TmcLinkFactor per message with its marker and
// first-link flags, least forward / backward}, Start ("tmc.dat missing") /
// Close, the message list (TmcListEntry), detection status, tuning, baud-rate
// steps. Event codes are kept with each message (readers never call the
// library; 0 once the driver stopped); next-affected counts only sides of
// 0.0..0.1. the application makes one CRdsTmcReceiver per load of the map
// databases (shell/app traffic.cpp) and publishes it as the current source;
// the RDS-TMC dialog (dialogs/settings) searches for the receiver hardware,
// starts it and lists its messages. A source is withdrawn (navigation
// controller under its traffic-jam lock, the renderer's store before one pass
// through the generator's conversion lock) before it is deleted. the store is
// written on the main thread and read by the routing and generator threads:
// every read holds the store lock (re-entrant); the show and routing flags and
// the driver state that IsActive reads are atomic.
#pragma once

#include "core/str.h"
#include "platform/sync.h"
#include "traffic/rds_tmc_driver.h"
#include "traffic/tmc_location_file.h"
#include "traffic/traffic_source.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CRoadNetworkService;

struct TmcLinkFactor
{
    uint32_t handle = 0;
    float forward = 2.0f;
    float backward = 2.0f;
    bool marker = false;
    bool firstLink = false;
};

struct TmcLinkState
{
    std::vector<TmcLinkFactor> factors;
    float forward = kTrafficNoInformation;
    float backward = kTrafficNoInformation;
    bool marker = false;
    bool firstLink = false;
};

// One row of the message list.
struct TmcListEntry
{
    int32_t updateClass = 0;
    uint32_t link = 0;
    CStr place;
    CStr eventTextId; // "tmc_<code>"
};

// What the receiver's detection shows (from the driver's state and TMC health).
enum : int32_t
{
    kDetectNoHardware = 0,
    kDetectStarting = 1,
    kDetectSearching = 2,
    kDetectNoTmc = 3,
    kDetectTmcFound = 4,
};

class CRdsTmcReceiver : public CTrafficSourceBase
{
public:
    CRdsTmcReceiver();
    ~CRdsTmcReceiver() override;

    void SetDataFolder(const std::string& folder, CRoadNetworkService* roadNetwork);

    int32_t GetNextAffectedLink() override;
    void Start() override;
    void Close() override;
    bool IsActive() override;
    void SetShowOnMap(bool show) override { m_show = show; }
    bool GetShowOnMap() override { return m_show; }
    void EnableRouting() override { m_routing = true; }
    void DisableRouting() override { m_routing = false; }
    bool IsRoutingEnabled() override { return m_routing; }
    bool GetLinkFactors(uint32_t link, float& forward, float& backward) override;
    bool QueryLinkFactors(uint32_t link, float& forward, float& backward) override
    {
        return GetLinkFactors(link, forward, backward);
    }
    CStr GetStatusText() override;
    int32_t GetEventCode(uint32_t link) override;
    int32_t GetLinkMarker(uint32_t link, uint8_t& marker) override;
    int32_t GetUpdateClass(uint32_t link) override;

    // For the settings dialog (main thread).
    void BuildMessageList(std::vector<TmcListEntry>& list);
    int32_t GetDetectStatus() const;
    bool SetTuning(bool automatic, int32_t frequency);
    bool StepDownBaudRate();

    void AddMessage(uint32_t handle);
    void RemoveMessage(uint32_t handle);

    CRdsTmcDriver& Driver() { return m_driver; }
    CTmcLocationFile& LocationFile() { return m_locations; }
    // The number of links in the store (tests, the list's log line).
    size_t StoreSize();

private:
    void UpdateLinkFactors(TmcLinkState& state);
    void SyncDriverState();
    int32_t EventCodeLocked(uint32_t link);
    static int32_t ClassOfCode(int32_t code);

    CRoadNetworkService* m_roadNetwork = nullptr;
    std::string m_dataFolder;
    std::atomic<bool> m_routing{true};
    std::atomic<bool> m_show{true};
    bool m_logSwitch = false;
    CRdsTmcDriver m_driver;
    CTmcLocationFile m_locations;
    std::map<uint32_t, TmcLinkState> m_store;
    std::map<uint32_t, int32_t> m_eventCodes; // handle → kept event code
    plat::CriticalSection m_lock;
    CStr m_statusText;
    std::atomic<int32_t> m_driverState{0};
    std::atomic<int32_t> m_driverTmcHealth{0};
};
