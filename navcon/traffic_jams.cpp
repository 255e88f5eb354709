/*
 * Writes traffic delays into the link costs along the current route and reports how much they
 * grew. ApplyTrafficJams first walks the route, sorts links by speed ratio, changes their costs
 * and feeds them to TrackJamLink, which gathers jammed stretches into a queue. EndJam stamps a
 * finished stretch's peak length on its queued links, and a second pass uses that length to add
 * the detour JamDiversion reads from the configured table. Table, queue and run counters are
 * shared under one recursive lock, and ResetJamState has to clear them before a walk.
 */
#include "navcon/traffic_jams.h"

#include "core/app_folder.h"
#include "core/log.h"
#include "core/text_convert.h"
#include "mapdata/network_cell.h"
#include "mapdata/network_db_set.h"
#include "mapdata/road_network_service.h"
#include "navcon/nav_controller.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace navcon
{
namespace
{
constexpr u32 kNoNode = 0xFFFFFFFFu;

// One number of a "/jam.cfg" line: digits after optional blanks, at most
// 65535. Negative numbers and numbers beyond 16 bits make the line
// malformed rather than wrapping into another length.
enum class Field
{
    kNone,
    kValue,
    kBad,
};
// On kValue p stands after the digits; on kBad it stands on the character that failed, which
// ParseJamLine inspects. value is written only on kValue.
Field ReadField(const char*& p, u16& value)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')
        p++;
    if (*p < '0' || *p > '9')
        return *p == '\0' ? Field::kNone : Field::kBad;
    u32 v = 0;
    while (*p >= '0' && *p <= '9')
    {
        v = v * 10 + static_cast<u32>(*p - '0');
        // Tested after each digit, so v cannot overflow its 32 bits: 70000 fails at its last
        // digit, with p still on that digit.
        if (v > 0xFFFF)
            return Field::kBad;
        p++;
    }
    value = static_cast<u16>(v);
    return Field::kValue;
}

// A line's pair: false for a line that gives no pair to store.
bool ParseJamLine(const char* line, u16& jam, u16& detour)
{
    const char* p = line;
    const Field first = ReadField(p, jam);
    if (first != Field::kValue)
        return false;
    detour = 0;
    const Field second = ReadField(p, detour);
    if (second == Field::kBad)
    {
        // "%u %u" stops at the first character that is not a number: a
        // second field that is text leaves the detour 0, a negative or
        // over-long number is malformed.
        const char* q = p;
        if (*q == '-' || *q == '+' || (*q >= '0' && *q <= '9'))
            return false;
        detour = 0;
    }
    return jam != 0 || detour != 0;
}

// The end nodes of a route link (global ids), kNoNode each when they cannot
// be read (a detail element, a cell that does not load).
void ReadLinkEnds(CNetworkDbSet& set, CCellHolder& holder, u32 routeType, u32 cellId, u16 index, u32& start,
                  u32& end)
{
    start = end = kNoNode;
    CNetworkCell* cell = holder.GetCachedCell(set, routeType, cellId, true);
    if (!cell)
        return;
    const u8* record = cell->GetLinkRecord(index);
    if (!record)
        return;
    if (set.GetGlobalNodeId(cellId, LinkStartNode(record), start) != 0)
        start = kNoNode;
    if (set.GetGlobalNodeId(cellId, LinkEndNode(record), end) != 0)
        end = kNoNode;
}

// The limits are tested in ascending order, and a ratio equal to a limit falls into the next
// faster category.
i32 Category(bool known, float r)
{
    if (!known || r < 0)
        return kTrafficUnknown;
    if (r < kStandstillRatio)
        return kTrafficStandstill;
    if (r < kJamRatio)
        return kTrafficJam;
    if (r < kSlowRatio)
        return kTrafficSlow;
    return kTrafficFree;
}

// cost / r, truncated, kept within the record's 32 bits.
u32 DivideCost(u32 cost, float r)
{
    const float v = static_cast<float>(cost) / r;
    // Written as a negation so that the NaN of 0 / 0 is caught along with negative values; the
    // cost then stays as it was.
    if (!(v >= 0))
        return cost;
    // As a float this constant rounds to 2^32, so whatever passes the test fits in 32 bits. A
    // ratio of 0 with a cost above 0 gives infinity and ends here.
    if (v >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return static_cast<u32>(static_cast<u64>(v));
}
} // namespace

// Keeps a running total that cannot go below zero or wrap: an increase that would overflow is
// ignored, and a decrease larger than the total gives 0. The order of changes therefore matters:
// from 0, a drop of 200 followed by a rise of 300 gives 300, not 100.
void AddCostChange(u64& total, u32 oldCost, u64 newCost)
{
    if (newCost >= oldCost)
    {
        const u64 increase = newCost - oldCost;
        if (total > std::numeric_limits<u64>::max() - increase)
            return;
        total += increase;
        return;
    }
    const u64 decrease = oldCost - newCost;
    total = decrease > total ? 0 : total - decrease;
}

void CTrafficJams::LoadJamConfig()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_table.clear();
    m_queue.clear();
    // Without a source the table stays empty, which makes TrackJamLink return at once and
    // JamDiversion give 0.
    if (!m_source)
        return;
    const CStr path = configPath.IsEmpty() ? GetAppFolder() + CStr(u"/jam.cfg") : configPath;
    const CStrA native = WideToUtf8(path);
    FILE* file = std::fopen(native.GetData(), "r");
    // The defaults stand in only for a file that cannot be opened. A file without a usable line
    // leaves the table empty.
    if (!file)
    {
        for (const auto& [jam, detour] : kDefaultJamTable)
            m_table[jam] = detour;
        return;
    }
    // Lines are read whole: a line longer than kJamConfigLineLength keeps
    // its first characters, and the rest of it is not taken for a line.
    char buffer[kJamConfigLineLength + 2];
    bool continuation = false;
    while (std::fgets(buffer, sizeof buffer, file))
    {
        const size_t n = std::strlen(buffer);
        const bool complete = n > 0 && buffer[n - 1] == '\n';
        const bool partOfEarlier = continuation;
        continuation = !complete;
        if (partOfEarlier)
            continue;
        // The buffer holds one character more than the limit, so a line of exactly that length
        // still gets its newline and counts as complete. The cut removes that newline or the
        // surplus character.
        if (n > kJamConfigLineLength)
            buffer[kJamConfigLineLength] = '\0';
        // A semicolon anywhere in the kept characters drops the whole line, even after a valid
        // pair.
        if (std::strchr(buffer, ';'))
            continue;
        u16 jam = 0, detour = 0;
        if (!ParseJamLine(buffer, jam, detour))
            continue;
        // For a jam length given twice, the later line wins.
        m_table[jam] = detour;
        LogPrintf("JAMCFG: %i jam -> %i diversion\n", static_cast<int>(jam), static_cast<int>(detour));
    }
    std::fclose(file);
}

// Without reload only the run counters are cleared; table and queue stay. m_firstElement is a
// position in the queue, so whoever empties the queue must also set it back to -1, as happens here
// after a reload.
void CTrafficJams::ResetJamState(bool reload)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (reload)
        LoadJamConfig();
    m_runLength = CFixed();
    m_peakLength = CFixed();
    m_jamTableKey = 0;
    m_firstElement = -1;
}

// Gives one link's share of the extra way around a jam. With the points 1000 -> 1500 and 3000 ->
// 5500, a jam of 2000 gives (5500 - 1500) * (2000 - 1000) / (3000 - 1000) = 2000, and a link of
// 500 in it takes 500 / 2000 of that, so 500.
CFixed CTrafficJams::JamDiversion(i32 jamLength, i32 weightLength) const
{
    if (m_table.size() < 2 || jamLength <= 0)
        return CFixed();
    const i64 L = jamLength;
    i64 k1 = 0, d1 = 0, k2 = 0, d2 = 0;
    // The key is capped before the cast so that a longer jam does not wrap to a small one; the
    // test on L below sends such a jam beyond the table.
    const auto upper = m_table.lower_bound(static_cast<u16>(std::min<i64>(L, 0xFFFF)));
    if (L <= 0xFFFF && upper != m_table.end())
    {
        // A jam no longer than the table's first key has no lower point: no
        // detour.
        if (upper == m_table.begin())
            return CFixed();
        k2 = upper->first;
        d2 = upper->second;
        const auto lower = std::prev(upper);
        k1 = lower->first;
        d1 = lower->second;
    }
    else
    {
        // Beyond the table: the detour grows with the jam from the last point.
        const auto lower = std::prev(m_table.end());
        k1 = lower->first;
        d1 = lower->second;
        if (k1 == 0)
            return CFixed();
        // The upper point lies at the jam's own length, so the interpolation yields d2 - d1 in
        // full. With a last point of 3000 -> 5000, a jam of 7000 has d2 = (7000 / 3000) * 5000 =
        // 10000 and an increase of 5000; the first division drops its remainder.
        k2 = L;
        d2 = (L / k1) * d1;
    }
    i64 increase = 0;
    if (k2 == k1 || L == k1 || d2 == d1)
        increase = d2 - k2;
    else
        increase = (d2 - d1) * (L - k1) / (k2 - k1);
    const CFixed weight = CFixed::FromInt(weightLength) / CFixed::FromInt(jamLength);
    return CFixed(static_cast<double>(increase)) * weight;
}

// Closes the current run. Elements from m_firstElement to the end of the queue belong to it and
// get its peak length; those of earlier runs keep theirs. A run that queued no link only has its
// counters cleared.
void CTrafficJams::EndJam()
{
    if (m_firstElement >= 0 && static_cast<size_t>(m_firstElement) < m_queue.size())
    {
        const i32 peak = m_peakLength.HighWord();
        const u16 length = static_cast<u16>(std::clamp(peak, 0, 0xFFFF));
        for (size_t i = static_cast<size_t>(m_firstElement); i < m_queue.size(); i++)
            m_queue[i].jamLength = length;
        LogPrintf("JAM_INFO: ELEM %i ... LENGTH/CAT %im/%im\n", static_cast<int>(m_queue[m_firstElement].linkId),
                  static_cast<int>(length), static_cast<int>(m_jamTableKey));
    }
    m_runLength = CFixed();
    m_peakLength = CFixed();
    m_jamTableKey = 0;
    m_firstElement = -1;
}

// Follows the length of a jam link by link: jammed links add to the run, free and unknown ones
// subtract, slow ones leave it alone and a standstill ends it. Links must come in route order.
// Jammed links of 600 and 600 give a peak of 1200; a free link of 300 leaves the run open, and
// another of 200 brings the drop to 500, more than a third of 1200, so the jam ends with length
// 1200.
void CTrafficJams::TrackJamLink(u32 index, u32 linkId, i32 length, i32 category, i32 direction)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_table.empty())
        return;
    const CFixed linkLength = CFixed::FromInt(length);
    if (category == kTrafficUnknown || category == kTrafficFree)
    {
        m_runLength -= linkLength;
        if (m_runLength < CFixed())
            m_runLength = CFixed();
    }
    else if (category == kTrafficStandstill)
    {
        EndJam();
        return;
    }
    else if (category == kTrafficJam)
    {
        m_runLength += linkLength;
        m_peakLength = std::max(m_peakLength, m_runLength);
        const i32 run = m_runLength.HighWord();
        // Picks the largest key not above the run, or the first key for a shorter run: with keys
        // 500 and 1000, runs of 700 and 300 both give 500. The maximum below keeps the highest key
        // reached, since the run may shrink again.
        auto entry = m_table.upper_bound(static_cast<u16>(std::clamp(run, 0, 0xFFFF)));
        if (entry != m_table.begin() && run >= 0)
            --entry;
        else
            entry = m_table.begin();
        m_jamTableKey = std::max<i32>(m_jamTableKey, entry->first);
        // A link shorter than the table's first key lengthens the run but is not queued, so it
        // gets no detour cost of its own.
        if (length >= static_cast<i32>(m_table.begin()->first))
        {
            JamElement element;
            element.linkId = linkId;
            element.index = index;
            element.category = kTrafficJam;
            element.direction = direction;
            element.linkLength = static_cast<u16>(std::clamp(length, 0, 0xFFFF));
            if (m_firstElement < 0)
                m_firstElement = static_cast<i32>(m_queue.size());
            m_queue.push_back(element);
        }
    }
    if (m_jamTableKey > 0 && m_runLength < m_peakLength)
    {
        if ((m_peakLength - m_runLength).ToDouble() > m_peakLength.ToDouble() / 3.0)
            EndJam();
    }
}

// Returns true only when at least one cost was raised. increase may be null; otherwise it is set
// on every path and is 0 whenever the result is false. The jam lock is held throughout, and the
// jam methods called here can take it again because it is recursive.
bool ApplyTrafficJams(CNavController& ctrl, ITrafficSource* source, i32* increase, CFixed distanceToManoeuvre)
{
    CTrafficJams& jams = ctrl.GetTrafficJams();
    std::lock_guard<std::recursive_mutex> lock(jams.GetLock());
    jams.RegisterSource(source);
    i32 ignored = 0;
    i32& reported = increase ? *increase : ignored;
    reported = 0;
    u64 total = 0;
    if (!source || !source->IsReady() || !source->HasData())
        return false;

    // The returns above leave a pending reroute request standing; it is cleared only once the
    // source has data.
    ctrl.trafficRerouteRequested = 0;
    CRoutingState& state = ctrl.GetRoutingState();
    std::vector<u32> links;
    state.GetRouteLinkIds(links, 1);
    if (links.empty())
        return false;
    CNetworkDbSet* networks = ctrl.GetNetworks();
    if (!networks)
        return false;
    // The table is read again for each check, so a changed file counts from the next one, and the
    // emptied queue makes sure that only this walk's jams are priced.
    jams.ResetJamState(true);
    const u32 routeType = RouteType(ctrl);

    // Links up to the coming manoeuvre keep their costs, but only when it is near. Beyond the
    // limit nothing is skipped. The limit for a new route serves a single check, as the flag is
    // cleared below.
    i32 skip = distanceToManoeuvre.HighWord();
    const i32 limit = ctrl.routeJustStarted ? kStartSkipLimit : kManoeuvreSkipLimit;
    if (skip > limit)
        skip = 0;
    ctrl.routeJustStarted = 0;
    i32 budget = kTrafficLookAhead;
    const size_t none = links.size();
    size_t lastRaised = none;

    std::map<u32, CCellHolder> cells;
    // Stores a cost for the driven direction and tells whether it rose. An equal cost is not
    // written, which spares the leg searches in that cell a reset. current refers into record, so
    // it must be assigned before the record is handed to the network set.
    const auto changeCost = [&](CLinkAttrRecord& record, i32 direction, u32 cellId, u64 newCost) {
        u32& current = direction ? record.groupB[routeType] : record.groupA[routeType];
        const u32 stored = static_cast<u32>(std::min<u64>(newCost, 0xFFFFFFFFu));
        if (stored == current)
            return false;
        const bool raised = stored > current;
        AddCostChange(total, current, stored);
        current = stored;
        networks->SetLinkAttributes(record);
        state.ResetLegSearchesInCell(cellId);
        return raised;
    };

    u32 previousStart = kNoNode, previousEnd = kNoNode;
    // The route's last link is left out, and the first one only supplies its end nodes for finding
    // the second one's direction.
    for (size_t i = 0; i + 1 < links.size(); i++)
    {
        const u32 linkId = links[i];
        u32 cellId = 0;
        u16 index = 0;
        if (networks->FindLinkCell(linkId, cellId, index) != 0)
            continue;
        CCellHolder& holder = cells[cellId];
        u32 start = kNoNode, end = kNoNode;
        ReadLinkEnds(*networks, holder, routeType, cellId, index, start, end);
        const u32 beforeStart = previousStart, beforeEnd = previousEnd;
        // Remembered before the exits below, so that a link whose attributes cannot be read still
        // serves its successor.
        previousStart = start;
        previousEnd = end;
        if (i == 0)
            continue;
        CLinkAttrRecord record;
        if (networks->GetLinkAttributes(routeType, linkId, record, holder) != 0)
            continue;
        const i32 length = static_cast<i32>(record.groupC[2] / 10);
        // A link whose end node touches the previous link is driven from end to start. After a
        // link with nodes 7 and 8, one from 9 to 8 gets direction 1, hence groupB and the backward
        // ratio. The kNoNode test keeps two unreadable links from looking joined.
        const i32 direction = end != kNoNode && (end == beforeStart || end == beforeEnd) ? 1 : 0;
        float forward = 0, backward = 0;
        const bool known = source->GetLinkSpeedRatios(linkId, forward, backward);
        const float r = direction ? backward : forward;
        const i32 category = Category(known, r);

        bool leave = false;
        // With 300 to skip and links of 200 and 200, the first leaves 100 and is passed over, the
        // second goes below zero and is priced. A standstill ends the skipping at once.
        if (skip > 0)
        {
            if (category == kTrafficStandstill)
                skip = 0;
            else
            {
                skip -= length;
                leave = skip > 0;
            }
        }
        if (!leave)
        {
            const u32 current = direction ? record.groupB[routeType] : record.groupA[routeType];
            const u32 normal = record.groupC[routeType];
            bool apply = false;
            u64 newCost = 0;
            // Links in the jam category get no cost here; the queue pass below prices those that
            // were queued.
            if (category == kTrafficStandstill)
            {
                apply = true;
                newCost = kStandstillCost;
            }
            else if (category == kTrafficSlow)
            {
                apply = true;
                // Divides the normal cost, not the current one, so that repeated checks do not
                // pile up.
                newCost = DivideCost(normal, r);
            }
            else if (category == kTrafficUnknown || category == kTrafficFree)
            {
                // An earlier raise is undone.
                if (current != normal && networks->HasLinkOverride(linkId))
                {
                    apply = true;
                    newCost = normal;
                }
            }
            if (apply && changeCost(record, direction, cellId, newCost))
                lastRaised = i;
        }
        // Also called for links passed over by the skip, so that a jam's length includes them.
        jams.TrackJamLink(static_cast<u32>(i), linkId, length, category, direction);
        // Tested before the subtraction, so one more link is handled after the one that brings the
        // budget below zero.
        if (budget < 0)
            break;
        budget -= length;
    }

    // The jams, newest first.
    const std::map<u16, u16>& table = jams.Table();
    const i32 smallestKey = table.empty() ? 0 : table.begin()->first;
    const std::vector<JamElement> queue = jams.Queue();
    for (auto element = queue.rbegin(); element != queue.rend(); ++element)
    {
        // A jam no longer than the first key has no detour in the table, and a link length of 0
        // would be a divisor below.
        if (table.empty() || element->jamLength <= smallestKey || element->linkLength == 0)
            continue;
        CFixed extra = jams.JamDiversion(element->jamLength, element->linkLength);
        u32 cellId = 0;
        u16 index = 0;
        if (networks->FindLinkCell(element->linkId, cellId, index) != 0)
            continue;
        CLinkAttrRecord record;
        if (networks->GetLinkAttributes(routeType, element->linkId, record, cells[cellId]) != 0)
            continue;
        const u32 normal = record.groupC[routeType];
        u64 base = normal;
        float forward = 0, backward = 0;
        if (source->GetLinkSpeedRatios(element->linkId, forward, backward))
        {
            const float r = element->direction ? backward : forward;
            if (r > 0)
                base = DivideCost(normal, r);
        }
        // Drops the fraction and turns a negative detour, possible when table values fall, into
        // none.
        const i64 whole = std::max<i32>(extra.HighWord(), 0);
        // Route types 0 and 1 price the detour at the link's own cost per length: base 6000, link
        // length 500 and detour 250 add 3000. Other types add the detour's number itself.
        const u64 added = routeType < 2 ? base * static_cast<u64>(whole) / element->linkLength : static_cast<u64>(whole);
        if (changeCost(record, element->direction, cellId, base + added))
        {
            const size_t at = element->index;
            // The queue is read backwards and the first pass may have reached further, so the
            // larger position is kept.
            lastRaised = lastRaised == none ? at : std::max(lastRaised, at);
        }
    }

    // Costs that were only lowered have been written by now, but they are not reported.
    if (lastRaised == none)
        return false;
    const u64 units = routeType < 2 ? total / 1000 : total / 10000;
    reported = static_cast<i32>(std::min<u64>(units, std::numeric_limits<i32>::max()));
    // Costs rose, but the net total is below one unit, for example 900 / 1000 for route type 0.
    // The result is still true, with an increase of 0.
    if (reported == 0)
    {
        jams.SetRememberedLink(0xFFFFFFFFu);
        return true;
    }
    // The link about kRememberedLinkDistance beyond the last raised one
    // (links that cannot be read add nothing), or the route's last link.
    CRoadNetworkService* roads = ctrl.GetRoads();
    u32 remembered = links.back();
    float sum = 0;
    // The sum starts with the raised link's own length and is cut to a whole number after each
    // link.
    for (size_t i = lastRaised; i < links.size(); i++)
    {
        CLinkInfo info;
        if (roads && roads->GetLinkInfo(links[i], info))
            sum = static_cast<float>(static_cast<i64>(sum + info.length));
        if (sum > kRememberedLinkDistance)
        {
            remembered = links[i];
            break;
        }
    }
    jams.SetRememberedLink(remembered);
    return true;
}
}
