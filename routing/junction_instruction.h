// What a route's junctions tell the driver. The leg update walks a leg's
// links in driving order and asks, for each pair of consecutive links (A in,
// B out), whether the junction between them needs an instruction: a turn
// with its direction code, a motorway exit, a roundabout exit with its
// number, a border crossing; the arrival at a route point gives a waypoint
// instruction. Junctions that need none are folded into the next
// instruction, which carries the distance and time since the previous one
// and, for a turn, how many side roads on its side were passed.
//
// ManoeuvreBuilder keeps the state across one leg's links (distances, times,
// side roads, the roundabout, the previous junction, the map's manoeuvre
// sequences under way); JunctionContext is one junction's picture (the node,
// its other links, the bearings and direction codes of the ways out). The
// direction codes come from junction_directions.h, the decision to announce
// an ordinary junction from junction_rules.h.
//
// Runs on the routing worker only; the road network service locks itself
// for each query (and for the manoeuvre objects of a node, read from its
// cell).
//
// JunctionInstruction kinds: 1 turn, 2 exit, 3 roundabout, 4 waypoint, 5
// border. ManoeuvreBuilder (one per routing state): speed tables 1 and 2
// seeded with 30, 22, 16, 13, 12, 11, 8, 8, 8, 8 m/s for attributes 0..9 (a
// missing attribute 13 m/s); roundabout state, previous-junction summary,
// lower and upper side blocks, the kind-1 and kind-3 sequences under way;
// Reset; the junction's context, node record and other links' records, read
// again in place for each junction, the bearing and direction-class memos, the
// junction memo (a junction described before is pictured again from it while
// the records it came from hold: JunctionMemo in junction_instruction.cpp), and
// the lengths of the last two links measured or noted by the leg update.
// JunctionContext; DescribeJunction (one node read per junction, its
// manoeuvre objects read from the node's cell under the service's lock; the
// folded junction's side test keeps its unsigned difference);
// DescribeWaypoint; HasRoundaboutExit; LinkStartsAt (a node of an alias group:
// the nearer polyline end). JunctionItemEvaluator's item: kind, value, exit
// number, first distance, side distance, road attribute, side count, link key
// and offset on A, real = under a second since the instruction before (it
// joins its manoeuvre group).
#pragma once

#include "core/fixed.h"
#include "core/sorted_vector.h"
#include "core/str.h"
#include "core/types.h"
#include "mapdata/road_network_service.h"
#include "routing/route_geometry.h"

#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CNetworkDbSet;
class GeoVectorCache;

namespace navcon
{
class PointBearingMemo;
class DirectionClassMemo;
class JunctionMemo;

// Instruction types.
enum JunctionType : u32
{
    kJunctionTurn = 1,
    kJunctionExit = 2,
    kJunctionRoundabout = 3,
    kJunctionWaypoint = 4,
    kJunctionBorder = 5,
};

// A direction code of a way out: -3..3 around the junction, or this when the
// route turns back on the link it came on.
constexpr i32 kSameLinkCode = 4;

struct JunctionInstruction
{
    u32 type = 0;
    i32 value =
        0; // turn, border: direction code; exit: A's road attribute; roundabout: exit number; waypoint: its number
    u32 count = 0;         // turn: side roads passed on its side plus one, or 0
    CFixed sideDistance;   // metres since the first counted side road; roundabout: metres driven inside it
    CFixed junctionOffset; // where the junction lies on A from A's first polyline point; waypoint: its offset
    CFixed distance;       // metres since the previous instruction
    u32 roadAttribute = 0; // A's
    u32 exitNumber = 0;    // roundabout: the exit taken
    u8 close = 0;          // less than a second since the previous instruction (or the counted side road)
    u32 linkId = 0;        // A's second id word (CLinkInfo::id)
    u8 reversed = 0;       // A is driven from its end to its start
};

// Side roads passed on one side since the last instruction.
struct SideBlock
{
    CFixed distance;
    CFixed time1; // by speed table 1
    CFixed time2; // by speed table 2: the block expires once this exceeds its count in seconds
    u32 count = 0;
};

// The previous junction as the announcement rules see it.
struct PreviousJunction
{
    static constexpr u32 kInstruction = 1; // it produced an instruction
    static constexpr u32 kSeveralWays = 2;
    static constexpr u32 kAFlag4 = 4; // its incoming link had flag 4
    static constexpr u32 kAFlag8 = 8; // ... flag 8
    i32 code = 0;
    u32 flags = 0;
    u32 classBits = 0; // its incoming link's class fields
    u32 kindBits = 0;
    CStr name; // its incoming link's name
};

// Road attribute -> speed in metres per second, read at every junction: the
// attributes below kDense (the road attribute's 7 bits) straight from an
// array, any other from a sorted list.
class SpeedTable
{
public:
    static constexpr u32 kDense = 128;

    SpeedTable() = default;
    // The pairs in any order; of equal attributes the first is kept.
    SpeedTable(std::initializer_list<std::pair<u32, CFixed>> pairs)
    {
        for (const auto& [attribute, speed] : pairs)
        {
            if (!Find(attribute))
                (*this)[attribute] = speed;
        }
    }
    // The attribute's speed, made 0 when the table lacks it.
    CFixed& operator[](u32 attribute)
    {
        if (attribute >= kDense)
            return m_rest[attribute];
        m_has[attribute] = true;
        return m_dense[attribute];
    }
    // The attribute's speed; null when the table lacks it.
    const CFixed* Find(u32 attribute) const
    {
        if (attribute < kDense)
            return m_has[attribute] ? &m_dense[attribute] : nullptr;
        const auto found = m_rest.find(attribute);
        return found != m_rest.end() ? &found->second : nullptr;
    }

private:
    std::array<CFixed, kDense> m_dense{};
    std::array<bool, kDense> m_has{};
    SortedVectorMap<u32, CFixed> m_rest;
};

// The speed a road attribute missing from a table reads as (that of a
// plain town road): a time is never divided by 0.
inline const CFixed kUnknownAttributeSpeed = CFixed::FromInt(13);

// A way out of a junction by its link id, with what the classification
// gave it.
template <class T> using LinkValues = std::vector<std::pair<u32, T>>;

template <class T> const T* FindLinkValue(const LinkValues<T>& values, u32 linkId)
{
    for (const auto& [id, value] : values)
    {
        if (id == linkId)
            return &value;
    }
    return nullptr;
}

// One junction's picture. DescribeJunction keeps it in the builder and makes
// it anew for each junction in the room of the last.
struct JunctionContext
{
    // Null when A and B are one link, the node cannot be read or the
    // picture came from the builder's junction memo.
    std::unique_ptr<CNodeInfo> node;
    const CLinkInfo* a = nullptr;
    const CLinkInfo* b = nullptr;
    // The node's other links that could be read; from the memo only what
    // the rules read (id, road attribute, flags, kind bits; a sole link's name).
    std::vector<CLinkInfo> others;
    CFixed travelBearing;               // the way A is driven into the node
    std::vector<u32> excluded;          // link ids not classified
    LinkValues<CFixed> bearings;        // ways out leaving the node, in the order considered (B first)
    LinkValues<i32> codes;              // direction codes -3..3 (4: A and B one link)
    u32 sameName = 0;                   // ways out considered named like A
    u32 sameAttribute = 0;              // ways out considered with A's road attribute
    bool majorRoad = false;
    bool exit = false;
    bool fork = false;
    bool turnBan = false;
    std::vector<u32> marked; // link ids named by a kind-0 object
    bool severalWays = false;
    i32 code = 0; // B's
    PointBearingMemo* bearingMemo = nullptr;   // bearings through it when set
    DirectionClassMemo* classMemo = nullptr;   // direction classes likewise

    bool IsExcluded(u32 id) const;
};

// The route's state between its junctions. One per routing state, reset
// before a leg's links are described.
class ManoeuvreBuilder
{
public:
    ManoeuvreBuilder(CShapeService* shapes, CNetworkDbSet* networks, CRoadNetworkService* roads);
    ~ManoeuvreBuilder();
    ManoeuvreBuilder(const ManoeuvreBuilder&) = delete;
    ManoeuvreBuilder& operator=(const ManoeuvreBuilder&) = delete;

    // Starts a new route: roundabout, times, distances, side blocks and the
    // sequences under way cleared; the previous junction keeps its code and
    // name.
    void Reset();

    CShapeService* GetShapes() const { return m_shapes; }
    CNetworkDbSet* GetNetworks() const { return m_networks; }
    CRoadNetworkService* GetRoads() const { return m_roads; }
    // Map points' positions on the sphere for link lengths and bearings
    // (null: each turned anew). The routing state gives the leg update's.
    void SetVectorCache(GeoVectorCache* vectors);

    // The speed of a road attribute in a table (kUnknownAttributeSpeed when
    // the table lacks it or holds no positive speed).
    static CFixed SpeedOf(const SpeedTable& table, u32 attribute);

    // A link record's polyline length measured elsewhere as LinkLength
    // measures it (the leg update's link shapes): kept as the newest of the
    // lengths LinkLength serves.
    void NoteLinkLength(const CLinkInfo& link, CFixed length);

    SpeedTable speeds1;
    SpeedTable speeds2;
    u8 inRoundabout = 0;
    PreviousJunction previous;
    CFixed time;
    u32 roundaboutExits = 0;
    CFixed roundaboutDistance;
    CFixed distance;
    SideBlock lower;                            // side roads with codes below the way taken
    SideBlock upper;                            // ... above it
    std::vector<std::vector<u32>> pendingKind3; // link ids still to come, the next last
    std::vector<std::vector<u32>> pendingKind1;

    // Counters for the benchmark and tests: junction nodes read (or pictured
    // again from the junction memo), junctions described.
    u64 nodeReads = 0;
    u64 junctions = 0;

private:
    friend bool DescribeJunction(ManoeuvreBuilder&, const CLinkInfo&, const CLinkInfo&, JunctionInstruction&);
    friend bool DescribeWaypoint(ManoeuvreBuilder&, const CLinkInfo&, u32, CFixed, JunctionInstruction&);
    // A link's polyline length, kept for the last two links measured or
    // noted (B of one junction is A of the next).
    CFixed LinkLength(const CLinkInfo& link);

    // One junction's picture for DescribeJunction, made anew for each
    // junction in the room of the last: its lists keep their storage, the
    // node record and the other links' records (spare) are read again in
    // place.
    JunctionContext& NewContext(const CLinkInfo& a, const CLinkInfo& b);
    // The context's next other link's record to fill: the last junction's
    // record in that place, a spare or a new one. GiveBackOther undoes the
    // last NextOther (its record is left for the next); EndOthers makes the
    // records taken since NewContext the context's others.
    CLinkInfo& NextOther()
    {
        if (m_othersUsed == m_context.others.size())
            AddOther();
        return m_context.others[m_othersUsed++];
    }
    void GiveBackOther() { m_othersUsed--; }
    void EndOthers()
    {
        if (m_context.others.size() > m_othersUsed)
            DropOthers();
    }
    void AddOther();
    void DropOthers();

    CShapeService* m_shapes;
    CNetworkDbSet* m_networks;
    CRoadNetworkService* m_roads;
    GeoVectorCache* m_vectors = nullptr;
    JunctionContext m_context;
    std::unique_ptr<CNodeInfo> m_node;      // the node record while no context holds it
    std::vector<CLinkInfo> m_spareOthers;   // records for the next context's other links
    size_t m_othersUsed = 0;                // the context's other links' records taken
    std::vector<std::pair<u16, u32>> m_named; // the manoeuvre objects' view of a node's links
    std::unique_ptr<PointBearingMemo> m_bearings;
    std::unique_ptr<DirectionClassMemo> m_classes;
    std::unique_ptr<JunctionMemo> m_junctions; // made at the first junction it could serve
    // LinkLength's lengths by record (requested id, flags, point count),
    // the newest first.
    struct KeptLength
    {
        u32 id = 0xFFFFFFFFu;
        u8 flags = 0;
        size_t points = 0;
        CFixed length;
    };
    std::array<KeptLength, 2> m_lengths;
    void KeepLength(const CLinkInfo& link, CFixed length);
};

// The instruction for the junction at the end of A into B: true with it
// written, false when the junction is folded into the next one.
bool DescribeJunction(ManoeuvreBuilder& builder, const CLinkInfo& a, const CLinkInfo& b, JunctionInstruction& out);
// The waypoint instruction for a route point offset metres from the link's
// first polyline point (always true).
bool DescribeWaypoint(ManoeuvreBuilder& builder, const CLinkInfo& link, u32 waypoint, CFixed offset,
                      JunctionInstruction& out);
// Whether the roundabout link A passes an exit at its end (a link of the
// node, neither A nor B, off the roundabout and drivable away from it).
bool HasRoundaboutExit(CRoadNetworkService* roads, const CLinkInfo& a, const CLinkInfo& b);

// Where a link meets a node: true at its start. A node of a group joined
// across files may carry another id: the nearer end of the polyline decides.
bool LinkStartsAt(const CLinkInfo& link, u32 nodeId, const MapPoint& nodePosition);

// The routing state's item evaluator: junction items and waypoint items of
// the leg update from a ManoeuvreBuilder.
class JunctionItemEvaluator : public IRouteItemEvaluator
{
public:
    explicit JunctionItemEvaluator(ManoeuvreBuilder& builder) : m_builder(builder) {}
    void Reset() override { m_builder.Reset(); }
    bool EvaluateItem(const CLinkInfo& previous, const CLinkInfo& current, ItineraryItem& item) override;
    int EvaluateArrival(const CLinkInfo& last, const WaypointEntry& target, ItineraryItem& item) override;
    void NoteLinkLength(const CLinkInfo& link, CFixed length) override { m_builder.NoteLinkLength(link, length); }
    // The number the next arrival's instruction carries.
    void SetWaypointNumber(u32 number) { m_waypoint = number; }

    // An instruction as an itinerary item.
    static void FillItem(const JunctionInstruction& instruction, const CLinkInfo& link, ItineraryItem& item);

private:
    ManoeuvreBuilder& m_builder;
    u32 m_waypoint = 0;
};
} // namespace navcon
