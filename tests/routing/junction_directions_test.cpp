// Direction codes of the ways out of a junction: the classification of
// angles as a table, the admissibility of ways, the two adjusting rules, and
// the assignment against an exhaustive search in python3.
#include "routing/junction_directions.h"

#include "core/geo.h"
#include "tests/support/python_runner.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace navcon;

namespace
{
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The bearing of a way at a whole-degree angle from the travel bearing 0
// (a third of a degree inside it, so the floor gives the angle).
CFixed BearingAt(i32 angle)
{
    return NormalizeAngleSigned(CFixed(-(angle + 0.3) * kDegree));
}

LinkValues<i32> CodesOf(const std::vector<i32>& angles, bool promote)
{
    LinkValues<CFixed> bearings;
    for (size_t i = 0; i < angles.size(); i++)
        bearings.emplace_back(static_cast<u32>(100 + i), BearingAt(angles[i]));
    LinkValues<i32> codes;
    ClassifyBranches(bearings, CFixed(), codes);
    if (promote)
        PromoteSoleSharpCode(codes);
    return codes;
}

// Code of way i (link 100 + i), or 99 without one.
std::vector<i32> CodeList(const LinkValues<i32>& codes, size_t ways)
{
    std::vector<i32> out;
    for (size_t i = 0; i < ways; i++)
    {
        const i32* code = FindLinkValue(codes, static_cast<u32>(100 + i));
        out.push_back(code ? *code : 99);
    }
    return out;
}
} // namespace

TEST(JunctionDirections, CostTableAndAngles)
{
    const DirectionCostTable& table = BuildDirectionCostTable();
    EXPECT_EQ(&table, &BuildDirectionCostTable()); // built once
    EXPECT_EQ(table[0][0], 20 + 25);               // class 0 (centre 205 = -155) at -180
    EXPECT_EQ(table[1][180 - 90], 0);              // class 1 at -90
    EXPECT_EQ(table[3][180 + 180], 35 + 180);
    EXPECT_EQ(table[6][180 + 155], 20);
    EXPECT_EQ(table[2][180 - 20], 35);
    EXPECT_EQ(BranchAngle(CFixed(), CFixed()), 0);      // straight on
    EXPECT_EQ(BranchAngle(kPi, CFixed()), -180);        // the way back
    EXPECT_EQ(BranchAngle(kPi / CFixed::FromInt(2), CFixed()), -90); // counter-clockwise: left
    EXPECT_EQ(BranchAngle(BearingAt(90), CFixed()), 90);
    EXPECT_EQ(BranchAngle(BearingAt(37), CFixed()), 37);
    EXPECT_EQ(BranchAngle(BearingAt(-91), CFixed()), -91);
}

TEST(JunctionDirections, ClassifiedWays)
{
    struct Case
    {
        const char* name;
        std::vector<i32> angles;
        bool promote;
        std::vector<i32> codes; // 99: no code
    };
    const Case cases[] = {
        {"crossroads: straight on, left, right", {0, -90, 90}, true, {0, -2, 2}},
        {"the stem of a T: left and right", {-90, 90}, true, {-2, 2}},
        {"straight on and a slight left", {0, -30}, true, {0, -1}},
        {"a fork: slight left and slight right", {-25, 25}, true, {-1, 1}},
        {"a sole slight way before the rule", {-30, 90}, false, {-1, 2}},
        {"a sole slight way becomes straight on", {-30, 90}, true, {0, 2}},
        {"five ways", {-150, -45, 10, 60, 120}, true, {-3, -2, 0, 2, 3}},
        {"nine ways: the seven smallest angles",
         {-170, -120, -80, -40, -5, 30, 70, 110, 160},
         true,
         {-3, -2, -1, 0, 1, 2, 3, 99, 99}},
        {"one way to the right", {100}, true, {2}},
        {"equal angles: by link id", {-90, -90}, true, {-3, -2}},
        {"the way back at -180", {0, -180}, true, {0, -3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeList(CodesOf(c.angles, c.promote), c.angles.size()), c.codes);
    }
}

TEST(JunctionDirections, PromoteAndSplit)
{
    // No code 0 and one slight code: it becomes 0; two slight codes stay.
    LinkValues<i32> one = {{1, -3}, {2, 1}};
    PromoteSoleSharpCode(one);
    EXPECT_EQ(one[1].second, 0);
    LinkValues<i32> two = {{1, -1}, {2, 1}};
    PromoteSoleSharpCode(two);
    EXPECT_EQ(two, (LinkValues<i32>{{1, -1}, {2, 1}}));
    LinkValues<i32> withZero = {{1, 0}, {2, 1}};
    PromoteSoleSharpCode(withZero);
    EXPECT_EQ(withZero, (LinkValues<i32>{{1, 0}, {2, 1}}));

    struct Case
    {
        const char* name;
        double apart; // radians between the 0 and the +1
        bool fork;
        bool flag4; // the code-0 link has flag 4
        i32 zeroAfter;
    };
    const Case cases[] = {
        {"close", 0.3, false, false, -1},           {"apart", 0.5, false, false, 0},
        {"apart but a fork", 0.5, true, false, -1}, {"far at a fork", 0.7, true, false, 0},
        {"far with flag 4", 1.2, false, true, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLinkInfo a, b, other;
        b.requestedId = 1;
        other.requestedId = 2;
        if (c.flag4)
            b.flags = CLinkInfo::kFlag0001WithKind;
        JunctionContext context;
        context.a = &a;
        context.b = &b;
        context.others = {other};
        context.fork = c.fork;
        context.bearings = {{1, CFixed(1.0)}, {2, CFixed(1.0 + c.apart)}};
        context.codes = {{1, 0}, {2, 1}};
        SplitCloseSharpCodes(context);
        EXPECT_EQ(context.codes[0].second, c.zeroAfter);
        EXPECT_EQ(context.codes[1].second, 1);
    }
}

// Ways a junction does not classify: excluded, flag 32, no points, not
// drivable away from the node (one way in either stored direction), not
// passable. The way in is A along the x axis (east), ending at the node.
TEST(JunctionDirections, AdmissibleWays)
{
    const MapPoint node{360000, 0};
    auto link = [&](u32 id, MapPoint far, bool startsAtNode) {
        CLinkInfo l;
        l.requestedId = l.id = id;
        l.roadAttribute = 3;
        if (startsAtNode)
        {
            l.startNode = 7;
            l.endNode = 8;
            l.polyline = {node, far};
        }
        else
        {
            l.startNode = 8;
            l.endNode = 7;
            l.polyline = {far, node};
        }
        return l;
    };
    CLinkInfo a = link(1, MapPoint{0, 0}, false);
    CLinkInfo b = link(2, MapPoint{720000, 0}, true); // straight on
    std::vector<CLinkInfo> others = {
        link(3, MapPoint{360000, -360000}, true),  // right: drivable
        link(4, MapPoint{360000, 360000}, false),  // left: drivable
        link(5, MapPoint{700000, 300000}, true),   // excluded
        link(6, MapPoint{700000, -300000}, true),  // flag 32
        link(7, MapPoint{100000, 300000}, true),   // no points
        link(8, MapPoint{100000, -300000}, true),  // one way toward the node
        link(9, MapPoint{200000, -300000}, false), // one way toward the node, stored the other way
        link(10, MapPoint{200000, 300000}, true),  // not passable
        link(11, MapPoint{300000, 300000}, false), // one way away, stored toward the node
    };
    others[3].flags = CLinkInfo::kFlag8000;
    others[4].polyline.clear();
    others[5].direction = CLinkInfo::kEndToStart;
    others[6].direction = CLinkInfo::kStartToEnd;
    others[7].direction = CLinkInfo::kNoDirection;
    others[8].direction = CLinkInfo::kEndToStart;
    others[0].name = a.name = CStr(u"Main");

    JunctionContext context;
    context.node = std::make_unique<CNodeInfo>();
    context.node->id = 7;
    context.node->position = node;
    context.a = &a;
    context.b = &b;
    context.others = others;
    context.excluded = {5};
    ComputeBranchBearings(context, nullptr);

    std::vector<u32> coded;
    for (const auto& [id, code] : context.codes)
        coded.push_back(id);
    std::sort(coded.begin(), coded.end());
    EXPECT_EQ(coded, (std::vector<u32>{2, 3, 4, 11}));
    EXPECT_EQ(context.sameAttribute, 4u); // the four ways considered share A's attribute
    EXPECT_EQ(context.sameName, 1u);
    EXPECT_NEAR(context.travelBearing.ToDouble(), 0.0, 1e-3); // A is driven east
    EXPECT_EQ(*FindLinkValue(context.codes, 2u), 0);            // straight on
    EXPECT_EQ(*FindLinkValue(context.codes, 3u), 2);            // right
    EXPECT_LT(*FindLinkValue(context.codes, 4u), 0);            // left
}

// Every order-keeping assignment of random sets of 1..7 angles, searched
// exhaustively in python3: the least summed cost, and where several reach
// it, the one that leaves the highest classes free.
TEST(JunctionDirections, AssignmentMatchesExhaustiveSearch)
{
    const std::string python = FindPython();
    if (python.empty())
        GTEST_SKIP() << "python3 is not available";
    static constexpr char kScript[] = R"(
import sys, itertools
centres = [205, 270, 340, 0, 20, 90, 155]
base = [20, 0, 35, 35, 35, 0, 20]
def cost(c, a):
    d = abs(a - centres[c]) % 360
    return base[c] + (360 - d if d > 180 else d)
bad = 0
for line in sys.stdin:
    f = list(map(int, line.split()))
    n = f[0]; angles = f[1:1 + n]; got_cost = f[1 + n]; got = f[2 + n:2 + 2 * n]
    best = None
    for combo in itertools.combinations(range(7), n):
        key = (sum(cost(c, a) for c, a in zip(combo, angles)), sum(1 << c for c in combo))
        if best is None or key < best[0]:
            best = (key, list(combo))
    if best[0][0] != got_cost or best[1] != got:
        bad += 1
        if bad <= 5:
            print('mismatch', line.strip(), 'expected', best[0][0], best[1])
print('bad', bad)
)";
    std::mt19937 random(73);
    std::uniform_int_distribution<i32> angle(-180, 179);
    std::uniform_int_distribution<u32> count(1, 7);
    std::ostringstream input;
    for (int set = 0; set < 10000; set++)
    {
        std::vector<i32> angles(count(random));
        for (i32& a : angles)
            a = set % 4 == 0 ? angle(random) / 30 * 30 : angle(random); // many ties on the coarse sets
        std::sort(angles.begin(), angles.end());
        std::array<u8, kDirectionClasses> classes{};
        const i32 cost = AssignDirectionClasses(angles, classes);
        input << angles.size();
        for (i32 a : angles)
            input << ' ' << a;
        input << ' ' << cost;
        for (size_t i = 0; i < angles.size(); i++)
            input << ' ' << static_cast<int>(classes[i]);
        input << '\n';
    }
    const std::vector<std::string> lines = RunPythonText(python, kScript, input.str());
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
    {
        if (line != "bad 0")
            ADD_FAILURE() << line;
    }
    EXPECT_EQ(lines.back(), "bad 0");
}
