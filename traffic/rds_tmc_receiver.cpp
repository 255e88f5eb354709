/*
 * Turns TMC messages from the driver into traffic factors per road link and answers queries about
 * them. The driver's hooks call AddMessage and RemoveMessage, which walk the message's location
 * and keep, for each link, one factor entry per message handle; UpdateLinkFactors merges these
 * into the values that queries read. m_lock guards the link store, the event codes and the status
 * text. Start opens the location table before the driver, since incoming messages need it to find
 * their links. The driver's Open and Close run no state hook, so Start and Close call
 * SyncDriverState themselves.
 */
#include "traffic/rds_tmc_receiver.h"

#include "core/text_convert.h"
#include "mapdata/road_network_service.h"
#include "traffic/tmc_events.h"

#include <cstdio>

namespace
{
// The position of "next affected link", one for the whole process.
uint32_t g_nextAffectedPosition = 0;

// A side that is closed or blocked: 0.0 to 0.1 (-1.0 is no information).
bool ClosedOrBlocked(float value)
{
    // The lower bound keeps out -1.0, which would otherwise pass as the most blocked value of all.
    return value >= 0.0f && value <= kTrafficBlocked;
}
}

CRdsTmcReceiver::CRdsTmcReceiver()
{
    m_driver.hooks[kHookStateChanged].call = [this](const uint32_t*) { SyncDriverState(); };
    m_driver.hooks[kHookMessageAdded].call = [this](const uint32_t* h) { AddMessage(*h); };
    m_driver.hooks[kHookMessageUpdated].call = [this](const uint32_t* h) {
        // An updated message may cover other links than before, so its old entries are removed
        // before it is read and walked again.
        RemoveMessage(*h);
        AddMessage(*h);
    };
    m_driver.hooks[kHookMessageRemoved].call = [this](const uint32_t* h) { RemoveMessage(*h); };
}

CRdsTmcReceiver::~CRdsTmcReceiver()
{
    m_locations.Close();
    m_driver.Close();
}

void CRdsTmcReceiver::SetDataFolder(const std::string& folder, CRoadNetworkService* roadNetwork)
{
    // Start builds the table path from this folder, so the folder has to be set first. The road
    // network is kept as a plain pointer and must stay alive while message lists are built.
    m_dataFolder = folder;
    m_roadNetwork = roadNetwork;
    if (m_logSwitch)
        m_driver.OpenLog(true, folder + "/MLOGGER/rdstmc.log");
}

void CRdsTmcReceiver::SyncDriverState()
{
    m_driverState = m_driver.state;
    m_driverTmcHealth = m_driver.tmcHealth;
    if (m_driver.state == kRdsTmcOff)
    {
        // The library's records are gone: the kept codes read as its read would.
        plat::CsLock lock(m_lock);
        // The codes are set to 0, not erased, and the link store is left as it is, so links keep
        // their factors after the driver goes off.
        for (auto& [handle, code] : m_eventCodes)
            code = 0;
    }
}

void CRdsTmcReceiver::Start()
{
    // Without the location table no message could be placed on a link, so the driver is not opened
    // at all.
    if (!m_locations.Open(MakeTmcDatPath(m_dataFolder)))
    {
        plat::CsLock lock(m_lock);
        m_statusText = u"tmc.dat missing";
        m_driver.Log("tmc.dat missing");
        return;
    }
    {
        plat::CsLock lock(m_lock);
        m_statusText = CStr();
    }
    if (!m_driver.Open())
        m_locations.Close();
    SyncDriverState();
}

void CRdsTmcReceiver::Close()
{
    if (m_driver.state != kRdsTmcOff)
        m_driver.Close();
    m_locations.Close();
    SyncDriverState();
}

bool CRdsTmcReceiver::IsActive()
{
    const int32_t state = m_driverState;
    const int32_t health = m_driverTmcHealth;
    // Running counts as active only with a health of 0 to 4; starting, lost and closing count
    // whatever the health is.
    return (state >= kRdsTmcStarting && state <= kRdsTmcClosing)
           || (state == kRdsTmcRunning && health >= 0 && health <= 4);
}

void CRdsTmcReceiver::UpdateLinkFactors(TmcLinkState& state)
{
    // 2.0 stands for a side no message has touched. The lowest value wins, so 0.0 and 2.0 give
    // 0.0, while 2.0 alone stays above 1.0 and becomes no information.
    float forward = 2.0f, backward = 2.0f;
    bool marker = false, first = false;
    for (const TmcLinkFactor& f : state.factors)
    {
        forward = std::min(forward, f.forward);
        backward = std::min(backward, f.backward);
        marker = marker || f.marker;
        first = first || f.firstLink;
    }
    state.forward = forward > 1.0f ? kTrafficNoInformation : forward;
    state.backward = backward > 1.0f ? kTrafficNoInformation : backward;
    state.marker = marker;
    state.firstLink = first;
}

void CRdsTmcReceiver::AddMessage(uint32_t handle)
{
    TmcMessageRecord record;
    // The record is read before the lock is taken, so queries are not held up by the library call.
    m_driver.ReadMessage(handle, record);
    plat::CsLock lock(m_lock);
    // The code is kept even when the location cannot be walked; the message then has a code but no
    // links.
    m_eventCodes[handle] = record.Event();
    if (!m_locations.BeginWalk(record))
        return;
    const float value = record.Closure() ? kTrafficClosed : kTrafficSlow;
    uint32_t index = 0;
    int counter = 0;
    for (;;)
    {
        const TmcItem item = m_locations.NextLink();
        if (!item.ok || item.linkId == 0xFFFFFFFF)
            break;
        index++;
        bool marker = index == 1;
        // Links 1, 5, 10, 15 and so on of a walk get the marker: the first by its index, the
        // others each time the counter reaches 5.
        if (++counter == 5)
        {
            marker = true;
            counter = 0;
        }
        TmcLinkState& state = m_store[item.linkId];
        TmcLinkFactor* entry = nullptr;
        // A walk can meet the same link again, for instance for its other side. Reusing the entry
        // keeps one per handle, with both sides in it.
        for (TmcLinkFactor& f : state.factors)
            if (f.handle == handle)
                entry = &f;
        if (!entry)
        {
            state.factors.push_back(TmcLinkFactor{handle, 2.0f, 2.0f, false, false});
            entry = &state.factors.back();
        }
        (item.side == 0 ? entry->forward : entry->backward) = value;
        // The flags are only ever added, so a later visit to the link in the same walk does not
        // clear a marker or first-link flag.
        entry->marker = entry->marker || marker;
        entry->firstLink = entry->firstLink || index == 1;
        UpdateLinkFactors(state);
    }
}

void CRdsTmcReceiver::RemoveMessage(uint32_t handle)
{
    plat::CsLock lock(m_lock);
    m_eventCodes.erase(handle);
    for (auto it = m_store.begin(); it != m_store.end();)
    {
        std::vector<TmcLinkFactor>& factors = it->second.factors;
        const size_t before = factors.size();
        std::erase_if(factors, [&](const TmcLinkFactor& f) { return f.handle == handle; });
        // The merged values are recomputed only where an entry went, so the remaining messages
        // take over: if a closure is removed, a slow factor from another handle shows again.
        if (factors.size() != before)
            UpdateLinkFactors(it->second);
        // A link without entries is erased, so presence in the store means that at least one
        // message covers it. The returned iterator keeps the loop valid.
        if (factors.empty())
            it = m_store.erase(it);
        else
            ++it;
    }
}

bool CRdsTmcReceiver::GetLinkFactors(uint32_t link, float& forward, float& backward)
{
    // A blocked factor of 0 or more overrides the messages and applies to both directions.
    const float blocked = GetBlockedFactor(link);
    if (blocked >= 0.0f)
    {
        forward = blocked;
        backward = blocked;
        return true;
    }
    plat::CsLock lock(m_lock);
    auto it = m_store.find(link);
    if (it == m_store.end())
    {
        forward = kTrafficNoInformation;
        backward = kTrafficNoInformation;
        return true;
    }
    forward = it->second.forward;
    backward = it->second.backward;
    if (m_logSwitch)
    {
        char line[64];
        std::snprintf(line, sizeof line, "nwid %u, event code %d", link, ClassOfCode(EventCodeLocked(link)));
        m_driver.Log(line);
    }
    return true;
}

CStr CRdsTmcReceiver::GetStatusText()
{
    plat::CsLock lock(m_lock);
    return m_statusText;
}

// The caller must hold m_lock. The code is that of the entry added first: with handles 7 and 9 it
// is 7's, but an update of 7 moves it behind 9, and 9's code is then reported. -1 means no
// message, 0 a handle without a stored code.
int32_t CRdsTmcReceiver::EventCodeLocked(uint32_t link)
{
    auto it = m_store.find(link);
    if (it == m_store.end() || it->second.factors.empty())
        return -1;
    const uint32_t handle = it->second.factors.front().handle;
    if (handle == 0)
        return -1;
    auto code = m_eventCodes.find(handle);
    return code == m_eventCodes.end() ? 0 : code->second;
}

int32_t CRdsTmcReceiver::ClassOfCode(int32_t code)
{
    if (code < 0)
        return -1;
    // 2047 is the highest code looked up in the event table; anything above it gets class 0.
    if (code >= 2048)
        return 0;
    return TmcUpdateClass(static_cast<uint32_t>(code));
}

int32_t CRdsTmcReceiver::GetEventCode(uint32_t link)
{
    plat::CsLock lock(m_lock);
    return EventCodeLocked(link);
}

int32_t CRdsTmcReceiver::GetUpdateClass(uint32_t link)
{
    plat::CsLock lock(m_lock);
    return ClassOfCode(EventCodeLocked(link));
}

int32_t CRdsTmcReceiver::GetLinkMarker(uint32_t link, uint8_t& marker)
{
    plat::CsLock lock(m_lock);
    const int32_t cls = ClassOfCode(EventCodeLocked(link));
    auto it = m_store.find(link);
    // marker is written only for a link in the store; otherwise the caller's value stays, so set
    // it beforehand.
    if (it != m_store.end())
        marker = it->second.marker ? 1 : 0;
    return cls;
}

int32_t CRdsTmcReceiver::GetNextAffectedLink()
{
    plat::CsLock lock(m_lock);
    if (m_store.empty())
        return -1;
    // With three links in the store the position runs 1, 2, 3, 0 and then 1 again. All receivers
    // in the process share and advance it.
    g_nextAffectedPosition = g_nextAffectedPosition >= m_store.size() ? 0 : g_nextAffectedPosition + 1;
    int64_t k = g_nextAffectedPosition;
    for (const auto& [link, state] : m_store)
    {
        if (ClosedOrBlocked(state.forward) || ClosedOrBlocked(state.backward))
            k--;
        if (k < 1)
            return static_cast<int32_t>(link);
    }
    return -1;
}

size_t CRdsTmcReceiver::StoreSize()
{
    plat::CsLock lock(m_lock);
    return m_store.size();
}

void CRdsTmcReceiver::BuildMessageList(std::vector<TmcListEntry>& list)
{
    plat::CsLock lock(m_lock);
    list.clear();
    for (const auto& [link, state] : m_store)
    {
        // Only links that begin a message's walk are listed, so a message over many links does not
        // fill the list. Messages starting on the same link share one entry.
        if (!state.firstLink)
            continue;
        TmcListEntry entry;
        entry.updateClass = ClassOfCode(EventCodeLocked(link));
        entry.link = link;
        CStr base, tilde, bar;
        if (m_roadNetwork)
        {
            if (std::unique_ptr<CLinkInfo> info = m_roadNetwork->NewLinkInfo(link))
                info->SplitName(base, tilde, bar);
        }
        char id[24];
        // Code 101 becomes "tmc_101", the key of the event's text.
        std::snprintf(id, sizeof id, "tmc_%d", EventCodeLocked(link));
        entry.eventTextId = Utf8ToWide(id);
        CStr place = bar;
        place += u", ";
        if (!tilde.IsEmpty())
        {
            place += tilde;
            place += u", ";
        }
        place += base;
        entry.place = place;
        list.push_back(std::move(entry));
    }
    char line[64];
    std::snprintf(line, sizeof line, "data size %d, list size %d", static_cast<int>(m_store.size()),
                  static_cast<int>(list.size()));
    m_driver.Log(line);
}

int32_t CRdsTmcReceiver::GetDetectStatus() const
{
    switch (m_driver.state)
    {
    case kRdsTmcOff: return kDetectNoHardware;
    case kRdsTmcStarting:
    case kRdsTmcLost:
    case kRdsTmcClosing: return kDetectStarting;
    case kRdsTmcRunning:
        // 1 is the health the driver sets on becoming ready, so a fresh start reads as searching
        // until a poll brings another value.
        switch (m_driver.tmcHealth)
        {
        case 1: return kDetectSearching;
        case 0:
        case 3: return kDetectNoTmc;
        case 2:
        case 4: return kDetectTmcFound;
        default: return kDetectNoHardware;
        }
    default: return kDetectNoHardware;
    }
}

bool CRdsTmcReceiver::SetTuning(bool automatic, int32_t frequency)
{
    const int32_t state = m_driver.state;
    // Before the driver runs, the choice is only stored; the driver sends it when the library
    // reports ready.
    if (state >= kRdsTmcOff && state <= kRdsTmcClosing)
    {
        if (!automatic)
            m_driver.frequency = frequency;
        m_driver.tunerMode = automatic ? 0 : 1;
        return true;
    }
    if (state != kRdsTmcRunning)
        return false;
    // Mode 0 goes with command 0x4F and mode 1 with command 1, as in the driver's own table. The
    // mode is stored only once the command was accepted, so a refusal leaves the old one.
    if (!m_driver.ControlTuner(automatic ? 0x4F : 1, automatic ? 0 : frequency))
        return false;
    m_driver.tunerMode = automatic ? 0 : 1;
    return true;
}

bool CRdsTmcReceiver::StepDownBaudRate()
{
    static const int32_t kRates[] = {57600, 38400, 19200, 9600, 4800};
    for (size_t i = 0; i + 1 < std::size(kRates); i++)
    {
        // From 38400 the steps are 19200, 9600 and 4800, then false. A rate not in the list also
        // gives false and stays unchanged. The new rate is used at the next Open.
        if (m_driver.baudRate == kRates[i])
        {
            m_driver.baudRate = kRates[i + 1];
            return true;
        }
    }
    return false;
}
