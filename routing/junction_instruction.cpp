#include "routing/junction_instruction.h"

#include "core/geo.h"
#include "mapdata/network_cell.h"
#include "mapdata/network_db_set.h"
#include "routing/junction_directions.h"
#include "routing/junction_rules.h"
#include "routing/route_distance.h"

#include <algorithm>

namespace navcon
{
namespace
{
constexpr u8 kRoundabout = CLinkInfo::kFlag0002;
constexpr u8 kFlag4 = CLinkInfo::kFlag0001WithKind;
constexpr u8 kFlag8 = CLinkInfo::kFlag0001NoKind;
const CFixed kOneSecond = CFixed::FromInt(1);

bool Against(const CLinkInfo& link)
{
    return (link.flags & CLinkInfo::kReversedElement) != 0;
}

bool IsRoundabout(const CLinkInfo& link)
{
    return (link.flags & kRoundabout) != 0;
}

// The node the route reaches at the end of a link.
u32 EndNodeOf(const CLinkInfo& link)
{
    return Against(link) ? link.startNode : link.endNode;
}

bool SameLink(u32 id, const CLinkInfo& link)
{
    return id == link.requestedId || id == link.id;
}

// The sum of the chord distances between the polyline's points (each
// GeoDistance), the points' positions through the cache when there is one.
CFixed PolylineMetres(const std::vector<MapPoint>& polyline, GeoVectorCache* vectors)
{
    CFixed length;
    if (polyline.size() < 2)
        return length;
    const auto at = [&](size_t i) {
        const CGeoPoint p(polyline[i].y, polyline[i].x);
        return vectors ? vectors->Get(p) : p.ToVector();
    };
    // Copied out: the next look-up may take the cache's entry.
    CVector3 previous = at(0);
    for (size_t i = 1; i < polyline.size(); i++)
    {
        const CVector3 next = at(i);
        length += CVector3::Distance(previous, next);
        previous = next;
    }
    return length;
}

void ClearExpired(SideBlock& side)
{
    if (side.time2 > CFixed::FromInt(static_cast<i32>(std::min<u32>(side.count, 0x7FFFFFFF))))
        side = SideBlock();
}

// The instruction fields that come from A.
void FromIncoming(const CLinkInfo& a, CFixed aLength, JunctionInstruction& out)
{
    out.linkId = a.id;
    out.reversed = Against(a) ? 1 : 0;
    out.junctionOffset = Against(a) ? CFixed() : aLength;
    out.roadAttribute = a.roadAttribute;
}

// The map's manoeuvre objects at the node: fork, turn ban, marked links and
// the sequences under way, which exclude ways out. Cell-local link indices
// compare the links, as the objects name them.
// links: the caller's room for the node's links as the objects name them
// (cell-local index, id).
void ApplyManoeuvreObjects(ManoeuvreBuilder& builder, JunctionContext& context,
                           std::vector<std::pair<u16, u32>>& links)
{
    CNetworkDbSet* networks = builder.GetNetworks();
    CRoadNetworkService* roads = builder.GetRoads();
    const CNodeInfo* node = context.node.get();
    if (!networks || !roads || !node)
        return;
    // Without objects at the node and sequences under way nothing below
    // changes the context or the builder.
    if (node->objects.empty() && builder.pendingKind1.empty() && builder.pendingKind3.empty())
        return;
    u32 nodeCell = 0;
    u16 nodeIndex = 0;
    if (!networks->FindDb(node->id) || networks->FindLinkCell(node->id, nodeCell, nodeIndex) != 0)
        return;
    context.fork = false;
    context.turnBan = false;
    // Without objects at the node only the sequences under way count.
    if (!node->objects.empty())
    {
        u32 aCell = 0;
        u16 a = 0xFFFF;
        const bool aFound = networks->FindLinkCell(context.a->requestedId, aCell, a) == 0;
        if (!aFound || aCell != nodeCell)
            return;
        u32 bCell = 0;
        u16 b = 0xFFFF;
        networks->FindLinkCell(context.b->requestedId, bCell, b);

        // The node's links as the objects name them: A, B, then the others.
        links.clear();
        links.emplace_back(a, context.a->requestedId);
        links.emplace_back(b, context.b->requestedId);
        for (const CLinkInfo& other : context.others)
        {
            u32 cell = 0;
            u16 local = 0xFFFF;
            if (networks->FindLinkCell(other.requestedId, cell, local) == 0)
                links.emplace_back(local, other.requestedId);
        }

        plat::CsLock lock(roads->GetLock());
        const CNetworkCell* cell = roads->GetCell(node->objectCell);
        for (u16 object : node->objects)
        {
            const u8* sequence = cell ? cell->GetSequenceRecord(object) : nullptr;
            if (!sequence)
                break;
            const u32 kind = SequenceKind(sequence);
            const u32 count = SequenceLength(sequence);
            auto entry = [&](u32 k) { return cell->GetLinkWord(sequence, k); };
            if (kind == 1 && count == 2 && !context.turnBan)
                context.turnBan = entry(0) != a && entry(1) == b;
            u32 named = 0;
            for (const auto& [local, id] : links)
            {
                for (u32 k = 0; k < count; k++)
                {
                    if (entry(k) == local)
                    {
                        named++;
                        break;
                    }
                }
            }
            if (named < 2)
                continue;
            if (kind == 4 && count > 0 && entry(0) == a)
            {
                for (u32 k = 1; k < count; k++)
                    context.fork = context.fork || entry(k) == b;
            }
            else if (kind == 0)
            {
                for (const auto& [local, id] : links)
                {
                    bool listed = false;
                    for (u32 k = 0; k < count && !listed; k++)
                        listed = entry(k) == local;
                    if (listed && std::find(context.marked.begin(), context.marked.end(), id) == context.marked.end())
                        context.marked.push_back(id);
                }
            }
            else if ((kind == 1 || kind == 3) && count > 0 && entry(0) == a)
            {
                std::vector<u32> ids;
                for (u32 k = count - 1; k >= 1; k--)
                {
                    u32 id = 0xFFFFFFFFu;
                    networks->GetGlobalNodeId(node->objectCell, entry(k), id);
                    ids.push_back(id);
                }
                (kind == 1 ? builder.pendingKind1 : builder.pendingKind3).push_back(std::move(ids));
            }
        }
    }

    if (builder.pendingKind3.size() < 2)
    {
        for (const std::vector<u32>& pending : builder.pendingKind1)
        {
            if (pending.size() == 1)
                context.excluded.push_back(pending[0]);
        }
    }
    else
    {
        context.excluded.insert(context.excluded.end(), node->linkIds.begin(), node->linkIds.end());
        const u32 expected = builder.pendingKind3.front().back();
        std::erase(context.excluded, expected);
    }
    for (auto* list : {&builder.pendingKind3, &builder.pendingKind1})
    {
        for (std::vector<u32>& pending : *list)
        {
            if (!pending.empty())
                pending.pop_back();
        }
        std::erase_if(*list, [](const std::vector<u32>& pending) { return pending.empty(); });
    }
}
} // namespace

// The pictures of junctions described before, by the links in and out: a
// route's junctions are described again at every calculation. A picture is
// kept only where the map's manoeuvre objects take no part (no object at the
// node, no sequence under way), A has two points or more and the junction
// has few ways (kOthers, kWays); it is served again while the records it came
// from are read under the same stamps and route mode and A and B match in
// every field the picture was made from. An entry is one flat block (no
// lists of its own): of the other links it keeps what the rules read (id,
// road attribute, flags, kind bits, and the name of a sole other link), as
// their bearings and codes are in the picture, each naming its way by its
// place among B and the other links (a junction whose ways name another link
// is not kept). An entry is four cache lines: A's print with the stamps, B's
// print, the other links, the bearings and codes. 8192 entries (2 MB, made
// at the first use), two ways per set (the one used longer ago gives way):
// room for the junctions of a few thousand links with few sets of three.
class JunctionMemo
{
public:
    static constexpr size_t kOthers = 4; // other links kept
    static constexpr size_t kWays = 5;   // ways out kept (B and the others)

    // The fields of A or B the picture depends on: ids, nodes, attribute,
    // direction, flags, name and the two polyline points at the junction's
    // end (the first two, or the last two when travelled from the end).
    struct LinkPrint
    {
        u32 requestedId = 0xFFFFFFFFu;
        u32 id = 0xFFFFFFFFu;
        u32 startNode = 0xFFFFFFFFu;
        u32 endNode = 0xFFFFFFFFu;
        u32 roadAttribute = 0xFFFFFFFFu;
        u32 points = 0;
        u16 direction = 0;
        u8 flags = 0;
        MapPoint end0{};
        MapPoint end1{};
        CStr name;

        // fromEnd: the junction lies at the polyline's last point.
        void Set(const CLinkInfo& link, bool fromEnd)
        {
            requestedId = link.requestedId;
            id = link.id;
            startNode = link.startNode;
            endNode = link.endNode;
            roadAttribute = link.roadAttribute;
            direction = link.direction;
            flags = link.flags;
            points = static_cast<u32>(link.polyline.size());
            EndPoints(link, fromEnd, end0, end1);
            name = link.name;
        }
        bool Matches(const CLinkInfo& link, bool fromEnd) const
        {
            if (requestedId != link.requestedId || id != link.id || startNode != link.startNode ||
                endNode != link.endNode || roadAttribute != link.roadAttribute || direction != link.direction ||
                flags != link.flags || points != link.polyline.size())
                return false;
            MapPoint p0{};
            MapPoint p1{};
            EndPoints(link, fromEnd, p0, p1);
            // Records copied from one another share the name's body.
            return p0 == end0 && p1 == end1 && (name.GetBody() == link.name.GetBody() || name == link.name);
        }
        static void EndPoints(const CLinkInfo& link, bool fromEnd, MapPoint& p0, MapPoint& p1)
        {
            const size_t n = link.polyline.size();
            if (n == 0)
                return;
            p0 = fromEnd ? link.polyline[n - 1] : link.polyline[0];
            p1 = n < 2 ? p0 : fromEnd ? link.polyline[n - 2] : link.polyline[1];
        }
    };

    // What the rules read of another link of the node.
    struct OtherWay
    {
        u32 requestedId = 0;
        u32 roadAttribute = 0;
        u8 flags = 0;
        u8 kindBits = 0;
    };

    // Ways are named by their place: 0 for B, 1 + i for the other link i.
    struct alignas(64) Entry
    {
        u32 generation = 0; // 0: empty
        u32 lastUse = 0;    // the memo's count of look-ups at its last
        LinkPrint a;
        LinkPrint b;
        u8 otherCount = 0;
        u8 bearingCount = 0;
        u8 codeCount = 0;
        bool border = false;
        i32 code = 0;
        CFixed travelBearing;
        CStr soleOtherName;
        std::array<OtherWay, kOthers> others;
        std::array<CFixed, kWays> bearings;
        u16 sameName = 0;
        u16 sameAttribute = 0;
        std::array<u8, kWays> bearingWays;
        std::array<u8, kWays> codeWays;
        std::array<i8, kWays> codes;
    };
    static_assert(sizeof(Entry) == 256, "an entry is four cache lines");

    // The entry of the junction from a into b: its picture when it holds
    // one for these records and stamps (hit), else the slot to keep it in.
    Entry& Slot(const CLinkInfo& a, const CLinkInfo& b, const CRoadNetworkService::RecordStamps& stamps, bool& hit)
    {
        if (m_entries.empty())
            m_entries.resize(size_t{1} << kBits);
        // The entries of other stamps are told apart by their generation.
        if (m_generation == 0 || !(stamps == m_stamps))
        {
            m_stamps = stamps;
            if (++m_generation == 0)
            {
                for (Entry& e : m_entries)
                    e.generation = 0;
                m_generation = 1;
            }
        }
        const u64 key = (static_cast<u64>(a.requestedId) << 1 | AgainstBit(a)) * 0x9E3779B97F4A7C15ull ^
                        (static_cast<u64>(b.requestedId) << 1 | AgainstBit(b));
        // Two ways per set: a junction whose entry another one would take
        // in a one-way table stays beside it.
        Entry* set = &m_entries[((key * 0xC2B2AE3D27D4EB4Full) >> (64 - kBits + 1)) * 2];
        const u32 use = ++m_use;
        for (Entry* e : {set, set + 1})
        {
            if (e->generation == m_generation && e->a.Matches(a, !Against(a)) && e->b.Matches(b, Against(b)))
            {
                hit = true;
                e->lastUse = use;
                return *e;
            }
        }
        hit = false;
        // The empty or stale way, else the one used longer ago.
        Entry* e = set;
        if (set[0].generation == m_generation &&
            (set[1].generation != m_generation || use - set[1].lastUse > use - set[0].lastUse))
            e = set + 1;
        e->lastUse = use;
        return *e;
    }

    // Keeps the context's picture in the entry Slot gave for the same
    // stamps; a junction with more ways than an entry holds is not kept.
    void Keep(Entry& e, const JunctionContext& context, bool border)
    {
        const CLinkInfo& a = *context.a;
        const CLinkInfo& b = *context.b;
        if (context.others.size() > kOthers || context.bearings.size() > kWays || context.codes.size() > kWays ||
            a.polyline.size() > 0xFFFFFFFFu || b.polyline.size() > 0xFFFFFFFFu)
            return;
        for (const auto& [id, code] : context.codes)
        {
            if (code < -128 || code > 127)
                return;
        }
        // The ways by their places among B and the other links.
        const auto placeOf = [&](u32 id, u8& place) {
            if (id == b.requestedId)
            {
                place = 0;
                return true;
            }
            for (size_t i = 0; i < context.others.size(); i++)
            {
                if (context.others[i].requestedId == id)
                {
                    place = static_cast<u8>(i + 1);
                    return true;
                }
            }
            return false;
        };
        std::array<u8, kWays> bearingWays{};
        std::array<u8, kWays> codeWays{};
        for (size_t i = 0; i < context.bearings.size(); i++)
        {
            if (!placeOf(context.bearings[i].first, bearingWays[i]))
                return;
        }
        for (size_t i = 0; i < context.codes.size(); i++)
        {
            if (!placeOf(context.codes[i].first, codeWays[i]))
                return;
        }
        e.generation = m_generation;
        e.a.Set(a, !Against(a));
        e.b.Set(b, Against(b));
        e.otherCount = static_cast<u8>(context.others.size());
        for (size_t i = 0; i < context.others.size(); i++)
        {
            const CLinkInfo& other = context.others[i];
            e.others[i] =
                OtherWay{other.requestedId, other.roadAttribute, other.flags, static_cast<u8>(other.kindBits)};
        }
        if (context.others.size() == 1)
            e.soleOtherName = context.others[0].name;
        else
            e.soleOtherName.Clear();
        e.travelBearing = context.travelBearing;
        e.bearingCount = static_cast<u8>(context.bearings.size());
        for (size_t i = 0; i < context.bearings.size(); i++)
            e.bearings[i] = context.bearings[i].second;
        e.bearingWays = bearingWays;
        e.codeCount = static_cast<u8>(context.codes.size());
        for (size_t i = 0; i < context.codes.size(); i++)
            e.codes[i] = static_cast<i8>(context.codes[i].second);
        e.codeWays = codeWays;
        e.sameName = static_cast<u16>(std::min<u32>(context.sameName, 0xFFFF));
        e.sameAttribute = static_cast<u16>(std::min<u32>(context.sameAttribute, 0xFFFF));
        e.code = context.code;
        e.border = border;
    }

    // The picture into the context: its other links' records hold what the
    // rules read (the rest as a new record's, no polyline; a name only for
    // a sole other link).
    static void Restore(const Entry& e, ManoeuvreBuilder& builder, JunctionContext& context,
                        CLinkInfo& (*next)(ManoeuvreBuilder&))
    {
        static const CLinkInfo blank;
        for (size_t i = 0; i < e.otherCount; i++)
        {
            CLinkInfo& other = next(builder);
            other.CopyFieldsButShape(blank);
            other.requestedId = e.others[i].requestedId;
            other.roadAttribute = e.others[i].roadAttribute;
            other.flags = e.others[i].flags;
            other.kindBits = e.others[i].kindBits;
            if (e.otherCount == 1)
                other.name = e.soleOtherName;
            else
                other.name.Clear();
        }
        context.travelBearing = e.travelBearing;
        const auto idOf = [&](u8 place) { return place == 0 ? e.b.requestedId : e.others[place - 1].requestedId; };
        context.bearings.clear();
        for (size_t i = 0; i < e.bearingCount; i++)
            context.bearings.emplace_back(idOf(e.bearingWays[i]), e.bearings[i]);
        context.codes.clear();
        for (size_t i = 0; i < e.codeCount; i++)
            context.codes.emplace_back(idOf(e.codeWays[i]), static_cast<i32>(e.codes[i]));
        context.sameName = e.sameName;
        context.sameAttribute = e.sameAttribute;
        context.code = e.code;
    }

private:
    static u64 AgainstBit(const CLinkInfo& link) { return Against(link) ? 1 : 0; }

    static constexpr u32 kBits = 13;
    std::vector<Entry> m_entries;
    CRoadNetworkService::RecordStamps m_stamps;
    u32 m_generation = 0;
    u32 m_use = 0;
};

ManoeuvreBuilder::ManoeuvreBuilder(CShapeService* shapes, CNetworkDbSet* networks, CRoadNetworkService* roads)
    : m_shapes(shapes), m_networks(networks), m_roads(roads), m_bearings(std::make_unique<PointBearingMemo>()),
      m_classes(std::make_unique<DirectionClassMemo>())
{
    Reset();
}

ManoeuvreBuilder::~ManoeuvreBuilder() = default;

void ManoeuvreBuilder::SetVectorCache(GeoVectorCache* vectors)
{
    m_vectors = vectors;
    m_bearings->SetVectors(vectors);
    // A length kept was measured the other way; the figures are the same,
    // but nothing is kept across the change.
    m_lengths = {};
}

JunctionContext& ManoeuvreBuilder::NewContext(const CLinkInfo& a, const CLinkInfo& b)
{
    JunctionContext& context = m_context;
    if (context.node)
        m_node = std::move(context.node);
    // The other links' records of the last junction stay where they are, to
    // be read again in place (NextOther); none counts yet.
    m_othersUsed = 0;
    context.a = &a;
    context.b = &b;
    context.travelBearing = CFixed();
    context.excluded.clear();
    context.bearings.clear();
    context.codes.clear();
    context.sameName = 0;
    context.sameAttribute = 0;
    context.majorRoad = false;
    context.exit = false;
    context.fork = false;
    context.turnBan = false;
    context.marked.clear();
    context.severalWays = false;
    context.code = 0;
    context.bearingMemo = m_bearings.get();
    context.classMemo = m_classes.get();
    return context;
}

void ManoeuvreBuilder::AddOther()
{
    std::vector<CLinkInfo>& others = m_context.others;
    if (m_spareOthers.empty())
        others.emplace_back();
    else
    {
        others.push_back(std::move(m_spareOthers.back()));
        m_spareOthers.pop_back();
    }
}

void ManoeuvreBuilder::DropOthers()
{
    // Records beyond those taken go to the spares, their room kept.
    std::vector<CLinkInfo>& others = m_context.others;
    while (others.size() > m_othersUsed)
    {
        m_spareOthers.push_back(std::move(others.back()));
        others.pop_back();
    }
}

void ManoeuvreBuilder::Reset()
{
    inRoundabout = 0;
    previous.classBits = 0;
    previous.kindBits = 0;
    previous.flags = 0;
    roundaboutExits = 0;
    time = CFixed();
    roundaboutDistance = CFixed();
    distance = CFixed();
    lower = SideBlock();
    upper = SideBlock();
    pendingKind3.clear();
    pendingKind1.clear();
    // The maps may have changed since the last route.
    m_lengths = {};
}

CFixed ManoeuvreBuilder::SpeedOf(const SpeedTable& table, u32 attribute)
{
    const CFixed* speed = table.Find(attribute);
    return speed && *speed > CFixed() ? *speed : kUnknownAttributeSpeed;
}

void ManoeuvreBuilder::KeepLength(const CLinkInfo& link, CFixed length)
{
    m_lengths[1] = m_lengths[0];
    m_lengths[0] = KeptLength{link.requestedId, link.flags, link.polyline.size(), length};
}

void ManoeuvreBuilder::NoteLinkLength(const CLinkInfo& link, CFixed length)
{
    KeepLength(link, length);
}

CFixed ManoeuvreBuilder::LinkLength(const CLinkInfo& link)
{
    for (const KeptLength& kept : m_lengths)
    {
        if (kept.id == link.requestedId && kept.flags == link.flags && kept.points == link.polyline.size())
            return kept.length;
    }
    const CFixed length = PolylineMetres(link.polyline, m_vectors);
    KeepLength(link, length);
    return length;
}

bool JunctionContext::IsExcluded(u32 id) const
{
    return std::find(excluded.begin(), excluded.end(), id) != excluded.end();
}

bool LinkStartsAt(const CLinkInfo& link, u32 nodeId, const MapPoint& nodePosition)
{
    if (link.startNode == nodeId)
        return true;
    if (link.endNode == nodeId || link.polyline.empty())
        return false;
    const CGeoPoint node(nodePosition.y, nodePosition.x);
    const MapPoint& first = link.polyline.front();
    const MapPoint& last = link.polyline.back();
    return GeoDistance(node, CGeoPoint(first.y, first.x)) <= GeoDistance(node, CGeoPoint(last.y, last.x));
}

bool HasRoundaboutExit(CRoadNetworkService* roads, const CLinkInfo& a, const CLinkInfo& b)
{
    if (!IsRoundabout(a) || !roads)
        return false;
    const u32 nodeId = EndNodeOf(a);
    std::unique_ptr<CNodeInfo> node = roads->GetNodeInfo(nodeId);
    if (!node)
        return false;
    CLinkInfo link;
    for (u32 id : node->linkIds)
    {
        if (SameLink(id, a) || SameLink(id, b))
            continue;
        if (roads->GetLinkInfo(id, link) == 0 || IsRoundabout(link))
            continue;
        const bool atStart = LinkStartsAt(link, nodeId, node->position);
        if ((atStart && link.direction != CLinkInfo::kEndToStart) ||
            (!atStart && link.direction != CLinkInfo::kStartToEnd))
            return true;
    }
    return false;
}

bool DescribeJunction(ManoeuvreBuilder& builder, const CLinkInfo& a, const CLinkInfo& b, JunctionInstruction& out)
{
    builder.junctions++;
    const CFixed aLength = builder.LinkLength(a);
    builder.distance += aLength;
    if (!IsRoundabout(a))
        builder.time += aLength / ManoeuvreBuilder::SpeedOf(builder.speeds1, a.roadAttribute);

    if (!IsRoundabout(a) && IsRoundabout(b))
        builder.inRoundabout = 1;
    if (builder.inRoundabout && IsRoundabout(b))
    {
        builder.roundaboutDistance += builder.LinkLength(b);
        if (IsRoundabout(a))
            builder.nodeReads++;
        if (HasRoundaboutExit(builder.GetRoads(), a, b))
            builder.roundaboutExits++;
        builder.previous.flags &= ~PreviousJunction::kInstruction;
        return false;
    }
    if (builder.inRoundabout && IsRoundabout(a))
    {
        out.type = kJunctionRoundabout;
        out.value = static_cast<i32>(builder.roundaboutExits + 1);
        out.exitNumber = builder.roundaboutExits + 1;
        out.count = 0;
        out.sideDistance = builder.roundaboutDistance;
        out.close = builder.time < kOneSecond ? 1 : 0;
        FromIncoming(a, aLength, out);
        out.distance = builder.distance;
        builder.inRoundabout = 0;
        builder.time = CFixed();
        builder.lower = SideBlock();
        builder.upper = SideBlock();
        builder.roundaboutExits = 0;
        builder.roundaboutDistance = CFixed();
        builder.distance = CFixed();
        builder.previous.flags |= PreviousJunction::kInstruction;
        return true;
    }

    JunctionContext& context = builder.NewContext(a, b);
    context.majorRoad = !(a.flags & kFlag4) && a.roadAttribute == 0;
    bool border = false;
    bool announce = false;
    if (a.id == b.id)
    {
        // Back along the link it came on.
        builder.EndOthers();
        context.code = kSameLinkCode;
        context.exit = false;
        announce = true;
    }
    else
    {
        CRoadNetworkService* roads = builder.GetRoads();
        const u32 nodeId = EndNodeOf(a);
        context.exit = context.majorRoad && !(b.flags & kFlag8) && b.roadAttribute > a.roadAttribute;
        // A junction described before under the same records is taken as
        // it was pictured; objects at the node or sequences under way make
        // every junction anew.
        const bool memoable =
            roads && builder.pendingKind1.empty() && builder.pendingKind3.empty() && a.polyline.size() >= 2;
        CRoadNetworkService::RecordStamps stamps;
        JunctionMemo::Entry* entry = nullptr;
        bool hit = false;
        if (memoable)
        {
            stamps = roads->GetRecordStamps();
            if (!builder.m_junctions)
                builder.m_junctions = std::make_unique<JunctionMemo>();
            entry = &builder.m_junctions->Slot(a, b, stamps, hit);
        }
        if (hit)
        {
            builder.nodeReads++;
            JunctionMemo::Restore(*entry, builder, context,
                                  [](ManoeuvreBuilder& b) -> CLinkInfo& { return b.NextOther(); });
            builder.EndOthers();
            border = entry->border;
        }
        else
        {
            if (roads)
            {
                // The node record is read into the room of the last one.
                if (!builder.m_node)
                    builder.m_node = std::make_unique<CNodeInfo>();
                if (roads->FillNodeInfo(nodeId, *builder.m_node) != 0)
                    context.node = std::move(builder.m_node);
                builder.nodeReads++;
            }
            if (context.node)
            {
                for (u32 id : context.node->linkIds)
                {
                    if (id == a.requestedId || id == b.requestedId)
                        continue;
                    // A record that cannot be read gives its place back.
                    if (roads->GetLinkInfo(id, builder.NextOther()) == 0)
                        builder.GiveBackOther();
                }
            }
            builder.EndOthers();
            ApplyManoeuvreObjects(builder, context, builder.m_named);
            ComputeBranchBearings(context, roads);
            PromoteSoleSharpCode(context.codes);
            SplitCloseSharpCodes(context);
            if (const i32* code = FindLinkValue(context.codes, b.requestedId))
                context.code = *code;
            else
                context.codes.emplace_back(b.requestedId, context.code = 0);
            border = context.node && context.node->border != 0;
            if (entry && context.node && context.node->objects.empty())
                builder.m_junctions->Keep(*entry, context, border);
        }
        context.severalWays = context.codes.size() >= 2;
        if (context.code < 0)
            context.exit = false;
        if (context.others.size() == 1 && context.others[0].roadAttribute != a.roadAttribute)
            context.exit = false;
        announce = context.exit || border || IsAnnouncementNeeded(context, builder.previous);
    }

    if (!announce)
    {
        u32 lowerWays = 0;
        u32 upperWays = 0;
        if (context.severalWays && context.code != kSameLinkCode)
        {
            // A single side road well below the road driven is not counted;
            // the difference is unsigned, so one above it is not either.
            const bool minorSideRoad =
                context.others.size() == 1 &&
                std::max(a.roadAttribute, b.roadAttribute) - context.others[0].roadAttribute > 3u;
            if (!minorSideRoad)
            {
                for (const auto& [id, code] : context.codes)
                {
                    if (id == a.requestedId || id == b.requestedId)
                        continue;
                    if (code < context.code)
                        lowerWays++;
                    else if (code > context.code)
                        upperWays++;
                }
            }
        }
        const CFixed bLength = builder.LinkLength(b);
        const CFixed t1 = bLength / ManoeuvreBuilder::SpeedOf(builder.speeds1, b.roadAttribute);
        const CFixed t2 = bLength / ManoeuvreBuilder::SpeedOf(builder.speeds2, b.roadAttribute);
        ClearExpired(builder.lower);
        ClearExpired(builder.upper);
        if (lowerWays > 0)
            builder.lower.count++;
        if (upperWays > 0)
            builder.upper.count++;
        for (SideBlock* side : {&builder.lower, &builder.upper})
        {
            side->distance += bLength;
            side->time1 += t1;
            side->time2 += t2;
        }
        builder.previous.flags &= ~PreviousJunction::kInstruction;
        return false;
    }

    ClearExpired(builder.lower);
    ClearExpired(builder.upper);
    out.value = context.code;
    out.exitNumber = 0;
    FromIncoming(a, aLength, out);
    if (context.code == 0 || context.code == kSameLinkCode)
    {
        out.count = 0;
        out.sideDistance = CFixed();
        out.close = builder.time < kOneSecond ? 1 : 0;
    }
    else
    {
        const SideBlock& side = context.code < 0 ? builder.lower : builder.upper;
        out.count = side.count != 0 ? side.count + 1 : 0;
        out.sideDistance = side.distance;
        out.close = builder.time - side.time1 < kOneSecond ? 1 : 0;
    }
    if (context.exit)
    {
        out.type = kJunctionExit;
        out.value = static_cast<i32>(a.roadAttribute);
    }
    else
    {
        out.type = border ? kJunctionBorder : kJunctionTurn;
    }
    out.distance = builder.distance;
    builder.lower = SideBlock();
    builder.upper = SideBlock();
    builder.time = CFixed();
    builder.distance = CFixed();
    builder.previous.flags |= PreviousJunction::kInstruction;
    return true;
}

bool DescribeWaypoint(ManoeuvreBuilder& builder, const CLinkInfo& link, u32 waypoint, CFixed offset,
                      JunctionInstruction& out)
{
    const CFixed length = builder.LinkLength(link);
    const CFixed d = Against(link) ? length - offset : offset;
    const CFixed speed = ManoeuvreBuilder::SpeedOf(builder.speeds1, link.roadAttribute);
    out.type = kJunctionWaypoint;
    out.value = static_cast<i32>(waypoint);
    out.count = 0;
    out.sideDistance = CFixed();
    out.exitNumber = 0;
    out.close = builder.time + d / speed < kOneSecond ? 1 : 0;
    out.linkId = link.id;
    out.reversed = Against(link) ? 1 : 0;
    out.junctionOffset = offset;
    out.roadAttribute = link.roadAttribute;
    out.distance = builder.distance + d;
    builder.distance = length - d;
    builder.time = builder.distance / speed;
    return true;
}

void JunctionItemEvaluator::FillItem(const JunctionInstruction& instruction, const CLinkInfo& link, ItineraryItem& item)
{
    ItineraryPart& part = item.part;
    part.kind = static_cast<i32>(instruction.type);
    part.value = instruction.value;
    part.exitNumber = static_cast<i32>(instruction.exitNumber);
    part.firstDistance = instruction.distance;
    part.sideDistance = instruction.sideDistance;
    part.roadAttribute = instruction.roadAttribute;
    part.sideCount = instruction.count;
    part.linkId = link.requestedId;
    part.linkDirection = instruction.reversed;
    part.real = instruction.close;
    // Where the item lies on its segment: the offset counts from the link's
    // first point, which is the far end of a link driven against it.
    part.offset = instruction.junctionOffset;
    part.offsetFromEnd = instruction.reversed;
}

bool JunctionItemEvaluator::EvaluateItem(const CLinkInfo& previous, const CLinkInfo& current, ItineraryItem& item)
{
    JunctionInstruction instruction;
    if (!DescribeJunction(m_builder, previous, current, instruction))
        return false;
    FillItem(instruction, previous, item);
    return true;
}

int JunctionItemEvaluator::EvaluateArrival(const CLinkInfo& last, const WaypointEntry& target, ItineraryItem& item)
{
    JunctionInstruction instruction;
    DescribeWaypoint(m_builder, last, m_waypoint, target.offset, instruction);
    item = ItineraryItem();
    FillItem(instruction, last, item);
    return 1;
}
} // namespace navcon
