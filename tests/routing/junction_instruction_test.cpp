// Junction instructions on small road networks written in code and read
// through the road network service: roundabouts, exits, border nodes, side
// roads counted, turning back, and the map's manoeuvre sequences (fork, turn
// ban, marked links, sequences under way across junctions).
#include "routing/junction_instruction.h"

#include "core/geo.h"
#include "tests/support/map_services.h"

#include <gtest/gtest.h>

using namespace navcon;

namespace
{
constexpr u16 kBoth = 0xC0;
constexpr u16 kForward = 0x80; // enterable at the start only: one way, start to end
constexpr u16 kRoundaboutFlag = 0x0002;
constexpr u16 kFlag4Word = 0x0001 | (1u << 9); // flag 4: bit 0 with kind bits
constexpr u16 kFlag8Word = 0x0001;             // flag 8: bit 0 without them
constexpr u16 kFlag16Word = 0x0800;

CFixed Length(const CLinkInfo& link)
{
    CFixed length;
    for (size_t i = 1; i < link.polyline.size(); i++)
    {
        const MapPoint& p = link.polyline[i - 1];
        const MapPoint& q = link.polyline[i];
        length += GeoDistance(CGeoPoint(p.y, p.x), CGeoPoint(q.y, q.x));
    }
    return length;
}

struct Step
{
    u16 link;
    bool against = false;
};

struct Said
{
    size_t junction; // the junction at the end of route link `junction`
    JunctionInstruction instruction;
};

// A town of cell 0 of "aut" whose roads are all named (so the service gives
// their attribute and polyline).
struct JunctionTown
{
    JunctionTown()
    {
        for (u32 attribute = 0; attribute < 10; attribute++)
        {
            static constexpr i32 kSeeds[10] = {30, 22, 16, 13, 12, 11, 8, 8, 8, 8};
            builder.speeds1[attribute] = CFixed::FromInt(kSeeds[attribute]);
            builder.speeds2[attribute] = CFixed::FromInt(kSeeds[attribute]);
        }
    }
    u16 Node(i32 x, i32 y) { return cell.AddNode(x, y); }
    u16 Road(u16 a, u16 b, u16 attribute, u16 flags = kBoth, std::u16string name = u"Main")
    {
        const u16 link = cell.AddLink(a, b, RoadValues(50, 13), flags);
        cell.NameLink(link, std::move(name));
        cell.SetRoadAttribute(link, attribute);
        return link;
    }
    CLinkInfo Link(Step step)
    {
        CLinkInfo info;
        EXPECT_EQ(net.roads.GetLinkInfo(net.Id(step.link), info), 1);
        if (step.against)
            info.flags |= CLinkInfo::kReversedElement;
        return info;
    }
    // The instructions of a route, each with the junction it was written for.
    std::vector<Said> Drive(const std::vector<Step>& route)
    {
        builder.Reset();
        std::vector<Said> said;
        for (size_t i = 0; i + 1 < route.size(); i++)
        {
            const CLinkInfo a = Link(route[i]);
            const CLinkInfo b = Link(route[i + 1]);
            JunctionInstruction instruction;
            if (DescribeJunction(builder, a, b, instruction))
                said.push_back(Said{i, instruction});
        }
        return said;
    }

    ServedTestNetwork net;
    TestCell& cell = net.aut.Cell(0);
    ManoeuvreBuilder builder{nullptr, &net.net.Set(), &net.roads};
};
} // namespace

// In on a road, four links round a one-way roundabout past three exits, out
// at the fourth: one instruction, when the roundabout is left.
TEST(JunctionInstructions, RoundaboutFourthExit)
{
    JunctionTown town;
    const u16 p = town.Node(-640, 0);
    const u16 r[5] = {town.Node(0, 0), town.Node(320, 320), town.Node(640, 0), town.Node(320, -320),
                      town.Node(0, -320)};
    const u16 in = town.Road(p, r[0], 3);
    u16 ring[4];
    for (int k = 0; k < 4; k++)
        ring[k] = town.Road(r[k], r[k + 1], 3, kForward | kRoundaboutFlag, u"Ring");
    for (int k = 1; k < 4; k++)
        town.Road(r[k], town.Node(k * 960, 1280), 3, kBoth, u"Spoke");
    const u16 out = town.Road(r[4], town.Node(0, -1280), 3, kBoth, u"Out");
    ASSERT_TRUE(town.net.Load()) << town.net.net.Error();

    const std::vector<Said> said = town.Drive({{in}, {ring[0]}, {ring[1]}, {ring[2]}, {ring[3]}, {out}});
    ASSERT_EQ(said.size(), 1u);
    const JunctionInstruction& left = said[0].instruction;
    EXPECT_EQ(said[0].junction, 4u);
    EXPECT_EQ(left.type, kJunctionRoundabout);
    EXPECT_EQ(left.value, 4);
    EXPECT_EQ(left.exitNumber, 4u);
    EXPECT_EQ(left.count, 0u);
    CFixed inside;
    CFixed driven = Length(town.Link({in}));
    for (u16 link : ring)
    {
        inside += Length(town.Link({link}));
        driven += Length(town.Link({link}));
    }
    EXPECT_EQ(left.sideDistance, inside);
    EXPECT_EQ(left.distance, driven);
    EXPECT_EQ(left.linkId, town.net.Id(ring[3]));
    EXPECT_EQ(left.junctionOffset, Length(town.Link({ring[3]})));
    EXPECT_EQ(town.builder.inRoundabout, 0);
    EXPECT_EQ(town.builder.distance, CFixed());

    // A spoke that only leads into the roundabout is no exit.
    EXPECT_TRUE(HasRoundaboutExit(&town.net.roads, town.Link({ring[0]}), town.Link({ring[1]})));
    EXPECT_FALSE(HasRoundaboutExit(&town.net.roads, town.Link({in}), town.Link({ring[0]})));
}

TEST(JunctionInstructions, OneWaySpokeIntoTheRoundaboutIsNoExit)
{
    JunctionTown town;
    const u16 r0 = town.Node(0, 0), r1 = town.Node(320, 320), r2 = town.Node(640, 0);
    const u16 a = town.Road(r0, r1, 3, kForward | kRoundaboutFlag, u"Ring");
    const u16 b = town.Road(r1, r2, 3, kForward | kRoundaboutFlag, u"Ring");
    town.Road(town.Node(320, 1280), r1, 3, kForward, u"Into"); // drivable toward the ring only
    ASSERT_TRUE(town.net.Load()) << town.net.net.Error();
    EXPECT_FALSE(HasRoundaboutExit(&town.net.roads, town.Link({a}), town.Link({b})));
}

// Off a road of attribute 0 onto a slip road of attribute 2 bearing right,
// the road going on: an exit carrying A's attribute. One bearing left is a
// turn: exits leave to the right.
TEST(JunctionInstructions, MotorwayExit)
{
    JunctionTown town;
    const u16 m0 = town.Node(0, 0), m1 = town.Node(3200, 0), m2 = town.Node(6400, 0);
    const u16 a = town.Road(m0, m1, 0, kBoth, u"A1");
    town.Road(m1, m2, 0, kBoth, u"A1");
    const u16 ramp = town.Road(m1, town.Node(5120, -1920), 2, kBoth, u"Ramp");
    const u16 left = town.Road(m1, town.Node(5120, 1920), 2, kBoth, u"Left");
    ASSERT_TRUE(town.net.Load()) << town.net.net.Error();
    const std::vector<Said> said = town.Drive({{a}, {ramp}});
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].instruction.type, kJunctionExit);
    EXPECT_EQ(said[0].instruction.value, 0);
    EXPECT_EQ(said[0].instruction.roadAttribute, 0u);
    EXPECT_EQ(town.builder.nodeReads, 1u);
    const std::vector<Said> turn = town.Drive({{a}, {left}});
    ASSERT_EQ(turn.size(), 1u);
    EXPECT_EQ(turn[0].instruction.type, kJunctionTurn);
    EXPECT_LT(turn[0].instruction.value, 0);
}

// A node joined to a node of another country's file: always announced, as a
// border crossing.
TEST(JunctionInstructions, BorderNode)
{
    JunctionTown town;
    TestRegion& deu = town.net.net.AddRegion(u"deu", u"d52", 64, 4);
    const u16 n0 = town.Node(0, 0), n1 = town.Node(3200, 0);
    const u16 a = town.Road(n0, n1, 3);
    town.Road(n1, town.Node(3200, 3200), 3, kBoth, u"Side");
    TestCell& other = deu.Cell(0);
    const u16 d0 = other.AddNode(3200, 0), d1 = other.AddNode(6400, 0);
    const u16 b = other.AddLink(d0, d1, RoadValues(100, 13));
    other.NameLink(b, u"Main");
    other.SetRoadAttribute(b, 3);
    // As the map compiler joins a border node: its copy and itself to it.
    town.net.aut.JoinNodes(town.net.aut.NodeId(0, n1), town.net.aut.NodeId(0, n1));
    deu.JoinNodes(deu.NodeId(0, d0), town.net.aut.NodeId(0, n1));
    ASSERT_TRUE(town.net.Load()) << town.net.net.Error();

    std::unique_ptr<CNodeInfo> node = town.net.roads.GetNodeInfo(town.net.aut.NodeId(0, n1));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->border, 1);
    std::unique_ptr<CNodeInfo> inland = town.net.roads.GetNodeInfo(town.net.aut.NodeId(0, n0));
    ASSERT_TRUE(inland);
    EXPECT_EQ(inland->border, 0);

    CLinkInfo in = town.Link({a});
    CLinkInfo out;
    ASSERT_EQ(town.net.roads.GetLinkInfo(deu.LinkId(0, b), out), 1);
    town.builder.Reset();
    JunctionInstruction instruction;
    ASSERT_TRUE(DescribeJunction(town.builder, in, out, instruction));
    EXPECT_EQ(instruction.type, kJunctionBorder);
}

// Three junctions folded past side roads on the right (flag-8 links, codes
// above the road bending left ahead), then a right turn: the count names the
// fourth road on that side while the side block lasts (links of 10 m), and
// 0 once it expired (links of 20 m: more seconds than roads counted).
TEST(JunctionInstructions, SideRoadsCountedUntilTheyExpire)
{
    for (const i32 step : {320, 640})
    {
        SCOPED_TRACE(step);
        JunctionTown town;
        const u16 n[6] = {town.Node(0, 0),         town.Node(step, 0),       town.Node(2 * step, 32),
                          town.Node(3 * step, 96), town.Node(4 * step, 192), town.Node(5 * step, 320)};
        u16 main[5];
        for (int k = 0; k < 5; k++)
            main[k] = town.Road(n[k], n[k + 1], 3);
        for (int k = 1; k <= 3; k++)
            town.Road(n[k], town.Node(k * step, -1280), 3, kFlag8Word | kBoth, u"Lane");
        const u16 turn = town.Road(n[4], town.Node(4 * step, -1280), 3, kBoth, u"Turn");
        ASSERT_TRUE(town.net.Load()) << town.net.net.Error();

        const std::vector<Said> said = town.Drive({{main[0]}, {main[1]}, {main[2]}, {main[3]}, {turn}});
        ASSERT_EQ(said.size(), 1u);
        const JunctionInstruction& right = said[0].instruction;
        EXPECT_EQ(said[0].junction, 3u);
        EXPECT_EQ(right.type, kJunctionTurn);
        EXPECT_EQ(right.value, 2);
        CFixed driven;
        CFixed sides;
        for (int k = 0; k < 4; k++)
        {
            driven += Length(town.Link({main[k]}));
            if (k > 0)
                sides += Length(town.Link({main[k]}));
        }
        EXPECT_EQ(right.distance, driven);
        if (step == 320)
        {
            EXPECT_EQ(right.count, 4u);
            EXPECT_EQ(right.sideDistance, sides);
            EXPECT_EQ(right.close, 1); // the first link alone lies before the side roads: under a second
        }
        else
        {
            EXPECT_EQ(right.count, 0u);
            EXPECT_EQ(right.sideDistance, CFixed());
        }
        EXPECT_EQ(town.builder.lower.count, 0u);
        EXPECT_EQ(town.builder.nodeReads, 4u); // one per junction
    }
}

// Back along the link the route came on: a turn of code 4, no node read.
TEST(JunctionInstructions, TurningBackOnOneLink)
{
    JunctionTown town;
    const u16 a = town.Road(town.Node(0, 0), town.Node(3200, 0), 3);
    ASSERT_TRUE(town.net.Load()) << town.net.net.Error();
    const std::vector<Said> said = town.Drive({{a}, {a, true}});
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].instruction.type, kJunctionTurn);
    EXPECT_EQ(said[0].instruction.value, kSameLinkCode);
    EXPECT_EQ(said[0].instruction.count, 0u);
    EXPECT_EQ(town.builder.nodeReads, 0u);
}

// The map's manoeuvre sequences at a node. Each junction is built twice,
// alike, the first with the sequence and the second without: the answer
// differs.
TEST(JunctionInstructions, ManoeuvreSequences)
{
    struct Case
    {
        const char* name;
        u8 kind;
        // Roads of the node: 0 = A (from the west), 1 = B (east, or south
        // when B turns right), 2 and 3 the others (north-east, south-east);
        // their attributes and flag words.
        u16 attributes[4];
        u16 flags[4];
        std::vector<int> sequence; // road numbers
        bool announcedWith;
        bool announcedWithout;
        bool bTurnsRight = false;
    };
    const Case cases[] = {
        // Two greater roads beside: folded (the others far above), unless a
        // fork object names A and B.
        {"fork", 4, {3, 3, 8, 9}, {kBoth, kBoth, kBoth, kBoth}, {0, 1}, true, false},
        // Onto a flag-16 road past another one: a ban from that road into B
        // folds it.
        {"turn ban", 1, {3, 3, 3, 3}, {kBoth, kFlag16Word | kBoth, kFlag16Word | kBoth, 0}, {2, 1}, false, true, true},
        // A named by a marking object with one of the others, B not.
        {"marked links", 0, {3, 3, 8, 9}, {kBoth, kBoth, kBoth, kBoth}, {0, 2}, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        JunctionTown town;
        u16 roads[2][4];
        for (int copy = 0; copy < 2; copy++)
        {
            const i32 x = copy * 32000;
            const u16 centre = town.Node(x, 0);
            const u16 ends[4] = {town.Node(x - 3200, 0), c.bTurnsRight ? town.Node(x, -3200) : town.Node(x + 3200, 0),
                                 town.Node(x + 2240, 2240), town.Node(x + 2240, -2240)};
            for (int k = 0; k < 4; k++)
            {
                if (c.flags[k] == 0)
                {
                    roads[copy][k] = 0xFFFF;
                    continue;
                }
                const u16 from = k == 0 ? ends[k] : centre;
                const u16 to = k == 0 ? centre : ends[k];
                roads[copy][k] = town.Road(from, to, c.attributes[k], c.flags[k], k == 1 ? u"Main" : u"Other");
            }
            if (copy == 0)
            {
                std::vector<u16> links;
                for (int road : c.sequence)
                    links.push_back(roads[0][road]);
                town.cell.AddSequence(c.kind, links);
            }
        }
        ASSERT_TRUE(town.net.Load()) << town.net.net.Error();
        for (int copy = 0; copy < 2; copy++)
        {
            SCOPED_TRACE(copy);
            const std::vector<Said> said = town.Drive({{roads[copy][0]}, {roads[copy][1]}});
            EXPECT_EQ(!said.empty(), copy == 0 ? c.announcedWith : c.announcedWithout);
        }
    }
}

// Two forbidding sequences of kind 3 from A over B (to C, and to D): at A's
// junction only B is a way out, at B's only C, so neither has several ways
// and both fold (minor roads); without them both right turns, past a road
// going on, are announced. The sequences under way are dropped link by link.
TEST(JunctionInstructions, Kind3SequencesAcrossTwoJunctions)
{
    for (const bool withSequences : {true, false})
    {
        SCOPED_TRACE(withSequences);
        JunctionTown town;
        const u16 n0 = town.Node(0, 0), n1 = town.Node(3200, 0), n2 = town.Node(3200, -3200);
        const u16 a = town.Road(n0, n1, 1);
        const u16 b = town.Road(n1, n2, 1);
        const u16 c = town.Road(n2, town.Node(0, -3200), 1);
        const u16 d = town.Road(n2, town.Node(3200, -6400), 1, kBoth, u"Other");
        town.Road(n1, town.Node(6400, 0), 1, kBoth, u"Other");
        if (withSequences)
        {
            town.cell.AddSequence(3, {a, b, c});
            town.cell.AddSequence(3, {a, b, d});
        }
        ASSERT_TRUE(town.net.Load()) << town.net.net.Error();

        town.builder.Reset();
        JunctionInstruction instruction;
        const bool first = DescribeJunction(town.builder, town.Link({a}), town.Link({b}), instruction);
        if (withSequences)
        {
            ASSERT_EQ(town.builder.pendingKind3.size(), 2u);
            EXPECT_EQ(town.builder.pendingKind3[0], std::vector<u32>{town.net.Id(c)});
            EXPECT_EQ(town.builder.pendingKind3[1], std::vector<u32>{town.net.Id(d)});
        }
        const bool second = DescribeJunction(town.builder, town.Link({b}), town.Link({c}), instruction);
        EXPECT_TRUE(town.builder.pendingKind3.empty());
        EXPECT_EQ(first, !withSequences);
        EXPECT_EQ(second, !withSequences);
    }
}

// A forbidding sequence of kind 1 over two junctions excludes its last link
// at the second: that way gets no code there.
TEST(JunctionInstructions, Kind1SequenceExcludesItsLastLink)
{
    JunctionTown town;
    const u16 n0 = town.Node(0, 0), n1 = town.Node(3200, 0), n2 = town.Node(6400, 0);
    const u16 a = town.Road(n0, n1, 3);
    const u16 b = town.Road(n1, n2, 3);
    const u16 c = town.Road(n2, town.Node(9600, 0), 3);
    town.Road(n2, town.Node(6400, 3200), 3, kBoth, u"Other");
    town.cell.AddSequence(1, {a, b, c});
    ASSERT_TRUE(town.net.Load()) << town.net.net.Error();
    town.builder.Reset();
    JunctionInstruction instruction;
    DescribeJunction(town.builder, town.Link({a}), town.Link({b}), instruction);
    ASSERT_EQ(town.builder.pendingKind1.size(), 1u);
    EXPECT_EQ(town.builder.pendingKind1[0], std::vector<u32>{town.net.Id(c)});
    DescribeJunction(town.builder, town.Link({b}), town.Link({c}), instruction);
    EXPECT_TRUE(town.builder.pendingKind1.empty());
}

// A waypoint on a link: the distance to it, and the rest of the link
// carried on; a link driven against counts from its far end.
TEST(JunctionInstructions, Waypoint)
{
    JunctionTown town;
    const u16 a = town.Road(town.Node(0, 0), town.Node(3200, 0), 3);
    ASSERT_TRUE(town.net.Load()) << town.net.net.Error();
    for (const bool against : {false, true})
    {
        SCOPED_TRACE(against);
        const CLinkInfo link = town.Link({a, against});
        const CFixed length = Length(link);
        town.builder.Reset();
        town.builder.distance = CFixed::FromInt(5);
        JunctionInstruction instruction;
        EXPECT_TRUE(DescribeWaypoint(town.builder, link, 2, CFixed::FromInt(30), instruction));
        const CFixed d = against ? length - CFixed::FromInt(30) : CFixed::FromInt(30);
        EXPECT_EQ(instruction.type, kJunctionWaypoint);
        EXPECT_EQ(instruction.value, 2);
        EXPECT_EQ(instruction.distance, CFixed::FromInt(5) + d);
        EXPECT_EQ(instruction.junctionOffset, CFixed::FromInt(30));
        EXPECT_EQ(instruction.reversed, against ? 1 : 0);
        EXPECT_EQ(instruction.close, d < CFixed::FromInt(13) ? 1 : 0);
        EXPECT_EQ(town.builder.distance, length - d);
    }
}

// An attribute missing from the speed tables, or without a positive speed,
// takes the speed of a town road; attributes of the array and beyond it alike.
TEST(JunctionInstructions, MissingAttributeSpeed)
{
    SpeedTable table = {{0, CFixed::FromInt(30)}, {4, CFixed()}, {200, CFixed::FromInt(9)}, {0, CFixed::FromInt(5)}};
    table[127] = CFixed::FromInt(7);
    struct Case
    {
        u32 attribute;
        CFixed speed;
    };
    const Case cases[] = {
        {0, CFixed::FromInt(30)}, // the first of two pairs
        {4, kUnknownAttributeSpeed},
        {17, kUnknownAttributeSpeed},
        {127, CFixed::FromInt(7)},
        {128, kUnknownAttributeSpeed},
        {200, CFixed::FromInt(9)},
        {0xFFFFFFFFu, kUnknownAttributeSpeed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManoeuvreBuilder::SpeedOf(table, c.attribute), c.speed) << c.attribute;
}

// A junction described again by the same builder says what a new builder
// says, also when A's or B's record changed under the same ids and stamps
// (each change alters the answer, so a picture kept from the first
// description would not do).
TEST(JunctionInstructions, JunctionDescribedAgain)
{
    JunctionTown town;
    const u16 n1 = town.Node(3200, 0);
    const u16 a = town.Road(town.Node(0, 0), n1, 3);
    town.Road(n1, town.Node(6400, 0), 3);
    const u16 right = town.Road(n1, town.Node(3200, -3200), 3, kBoth, u"Side");
    const u16 left = town.Road(n1, town.Node(3200, 3200), 3, kBoth, u"Side");
    ASSERT_TRUE(town.net.Load()) << town.net.net.Error();

    const auto same = [](const JunctionInstruction& x, const JunctionInstruction& y) {
        return x.type == y.type && x.value == y.value && x.count == y.count && x.distance == y.distance &&
               x.sideDistance == y.sideDistance && x.close == y.close && x.exitNumber == y.exitNumber;
    };
    struct Case
    {
        const char* name;
        void (*change)(CLinkInfo& in, CLinkInfo& out, const CLinkInfo& other);
    };
    const Case cases[] = {
        {"unchanged", [](CLinkInfo&, CLinkInfo&, const CLinkInfo&) {}},
        {"B bends the other way",
         [](CLinkInfo&, CLinkInfo& out, const CLinkInfo& other) { out.polyline = other.polyline; }},
        {"A comes from below",
         [](CLinkInfo& in, CLinkInfo&, const CLinkInfo&) {
             in.polyline.front() = MapPoint{3200, -3200};
         }},
        {"B is not considered",
         [](CLinkInfo&, CLinkInfo& out, const CLinkInfo&) { out.flags |= CLinkInfo::kFlag8000; }},
        {"A of attribute 0", [](CLinkInfo& in, CLinkInfo&, const CLinkInfo&) { in.roadAttribute = 0; }},
    };
    const CLinkInfo other = town.Link({left});
    JunctionInstruction first;
    town.builder.Reset();
    ASSERT_TRUE(DescribeJunction(town.builder, town.Link({a}), town.Link({right}), first));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLinkInfo in = town.Link({a});
        CLinkInfo out = town.Link({right});
        c.change(in, out, other);
        town.builder.Reset();
        ManoeuvreBuilder fresh{nullptr, &town.net.net.Set(), &town.net.roads};
        fresh.speeds1 = town.builder.speeds1;
        fresh.speeds2 = town.builder.speeds2;
        fresh.previous = town.builder.previous;
        JunctionInstruction expected;
        JunctionInstruction again;
        const bool said = DescribeJunction(fresh, in, out, expected);
        EXPECT_EQ(DescribeJunction(town.builder, in, out, again), said);
        if (said)
        {
            EXPECT_TRUE(same(again, expected));
        }
        if (c.change != cases[0].change)
        {
            EXPECT_FALSE(said && same(expected, first));
        }
        // Back to the first junction for the next case.
        town.builder.Reset();
        JunctionInstruction back;
        DescribeJunction(town.builder, town.Link({a}), town.Link({right}), back);
    }
}
