// Traffic on the route: a traffic source's speed ratios of the route's links
// become higher link costs (link attribute overrides of the network set), so
// that the route search avoids slow links, and the route's growth is
// reported. Runs of jammed links form jams, priced with the jam-diversion
// table "/jam.cfg" in the program folder: how long the detour around a jam
// of a given length is.
//
// Callers: the route job on the routing thread after a route change, the
// application's tick on the main thread, and the application once when it
// makes its traffic receiver the current source (which registers it for the
// route job). One lock (CTrafficJams::GetLock) serialises them over the jam
// table, the jam queue, the run state, the registered source and the
// remembered values; it is taken before the routing state's locks.
//
// Here: the jam-diversion table (defaults 50->0, 100->20, 200->400, 300->900
// only when the file is missing; lines with ';', negative or over 16-bit
// numbers skipped; "JAMCFG: ..." log lines), jam tracking (runs of jammed
// links, ended at a standstill or a third below their peak; "JAM_INFO: ..."),
// JamDiversion, AddCostChange. ApplyTrafficJams walks the first leg (20 km):
// standstill 4,000,000,000, slow normal / ratio, free undoes a raise, jams
// priced newest first; links within the next manoeuvre (up to 500 m, 10 m just
// after the start) keep their costs unless one stands still; the increase in
// minutes or metres, and the link 3 km beyond the last raised one remembered
// for a re-plan.
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"

#include <map>
#include <mutex>
#include <vector>

namespace navcon
{
class CNavController;

// A source of current traffic (the application's traffic receiver).
class ITrafficSource
{
public:
    virtual ~ITrafficSource() = default;
    virtual bool IsReady() = 0;
    virtual bool HasData() = 0;
    // The link's current speed relative to free flow, each way; false when
    // the source knows nothing of the link.
    virtual bool GetLinkSpeedRatios(u32 linkId, float& forward, float& backward) = 0;
};

// Link categories by speed ratio.
enum JamCategory : i32
{
    kTrafficUnknown = 0,
    kTrafficFree = 1,
    kTrafficSlow = 2,
    kTrafficJam = 3,
    kTrafficStandstill = 4,
};

// The ratio bounds of the categories: below the first a link stands still,
// below the second it is jammed, below the third slow.
inline constexpr float kStandstillRatio = 0.4f;
inline constexpr float kJamRatio = 0.7f;
inline constexpr float kSlowRatio = 1.0f;
// The cost of a link at a standstill.
inline constexpr u32 kStandstillCost = 4000000000u;
// Links within the distance to the next manoeuvre keep their costs while it
// is at most this far (metres), or this while the route has just started.
inline constexpr i32 kManoeuvreSkipLimit = 500;
inline constexpr i32 kStartSkipLimit = 10;
// How far along the route traffic is looked at (metres).
inline constexpr i32 kTrafficLookAhead = 20000;
// The link remembered for a re-plan lies this far beyond the last raised one.
inline constexpr float kRememberedLinkDistance = 3000.0f;
// The jam table when "/jam.cfg" is missing: jam length -> detour length.
inline constexpr std::pair<u16, u16> kDefaultJamTable[] = {{50, 0}, {100, 20}, {200, 400}, {300, 900}};
// A "/jam.cfg" line is read up to this many characters.
inline constexpr size_t kJamConfigLineLength = 255;

// One jammed link of a jam.
struct JamElement
{
    u32 linkId = 0;
    u32 index = 0; // in the route's link list
    i32 category = kTrafficJam;
    i32 direction = 0; // 0 forward, 1 backward
    u16 jamLength = 0; // metres of the whole jam, stamped when the jam ends
    u16 linkLength = 0;
};

// total += newCost - oldCost: an increase that would overflow the total is
// dropped, a decrease larger than the total leaves 0.
void AddCostChange(u64& total, u32 oldCost, u64 newCost);

class CTrafficJams
{
public:
    // Held for a whole ApplyTrafficJams; the other members expect it held.
    std::recursive_mutex& GetLock() { return m_lock; }

    // "/jam.cfg" beside the program unless a test names another file.
    CStr configPath;

    // Empties the table and the queue; without a registered source that is
    // all. Else reads the table from the file, or takes the default table
    // when the file cannot be opened.
    void LoadJamConfig();
    // LoadJamConfig when reload is set, then the run state back to no jam.
    void ResetJamState(bool reload);
    // The extra length (metres) a jam of jamLength metres causes, spread
    // over weightLength of it.
    CFixed JamDiversion(i32 jamLength, i32 weightLength) const;
    // Follows a run of jammed links along the route: jams open on jammed
    // links, end at a standstill or once their run has fallen a third below
    // its peak, and then stamp their length into their elements.
    void TrackJamLink(u32 index, u32 linkId, i32 length, i32 category, i32 direction);

    const std::map<u16, u16>& Table() const { return m_table; }
    std::map<u16, u16>& Table() { return m_table; }
    const std::vector<JamElement>& Queue() const { return m_queue; }
    CFixed RunLength() const { return m_runLength; }
    CFixed PeakLength() const { return m_peakLength; }
    i32 JamTableKey() const { return m_jamTableKey; }
    i32 FirstElement() const { return m_firstElement; }

    void RegisterSource(ITrafficSource* source) { m_source = source; }
    ITrafficSource* RegisteredSource() const { return m_source; }
    // The link the application advances the route to before a re-plan, or -1.
    u32 RememberedLink() const { return m_rememberedLink; }
    void SetRememberedLink(u32 linkId) { m_rememberedLink = linkId; }

private:
    // The jam ends: its elements get its peak length.
    void EndJam();

    std::recursive_mutex m_lock;
    std::map<u16, u16> m_table;
    std::vector<JamElement> m_queue;
    CFixed m_runLength;
    CFixed m_peakLength;
    i32 m_jamTableKey = 0;
    i32 m_firstElement = -1;
    ITrafficSource* m_source = nullptr;
    u32 m_rememberedLink = 0xFFFFFFFFu;
};

// Prices the traffic on the first leg of the controller's route (see the
// file comment): registers source, and with a ready source that has data
// raises the costs of slow, jammed and stopped links, undoes earlier raises
// of links that run freely again, and prices the jams. Links within
// distanceToManoeuvre (when at most kManoeuvreSkipLimit) keep their costs
// unless one stands still. increase gets the growth of the route, in the
// route type's units (minutes or metres), and a link beyond the last raised
// one is remembered for a re-plan. False when nothing was raised.
bool ApplyTrafficJams(CNavController& ctrl, ITrafficSource* source, i32* increase, CFixed distanceToManoeuvre);
}
