// Whether a junction is announced: one row per rule (every clause of the
// last-but-one rule too), as links described by their attribute, flags,
// class fields and name.
#include "routing/junction_rules.h"

#include <gtest/gtest.h>

using namespace navcon;

namespace
{
// The row names use these numbers: a "flag-4 road" is a link built with F4, and likewise for F8
// and F16.
constexpr u8 F4 = CLinkInfo::kFlag0001WithKind;
constexpr u8 F8 = CLinkInfo::kFlag0001NoKind;
constexpr u8 F16 = CLinkInfo::kFlag0800;

// One link as a row describes it. Rows name only the fields that matter to their rule. Designated
// initializers must follow the declaration order, so a new field's place here decides where rows
// may write it.
struct L
{
    u32 attr = 3;
    u8 flags = 0;
    u32 cls = 0;  // first class field
    u32 kind = 0; // second class field
    // The default goes to the other links too: in {{.attr = 5}, {.attr = 5}} both are called Main,
    // like A and B. A row that needs a different name has to give it.
    const char16_t* name = u"Main";
};

// Bits for Row::marked, not link ids. The test loop turns them into ids: A is 1, B is 2 and the
// first other link is 10.
constexpr u32 kMarkA = 1, kMarkB = 2, kMarkOther0 = 4;

// One case: the links at the junction, the state around it and the expected answer. The defaults
// describe a turn with several ways on, no fork, no ban and nothing marked, so a row spells out
// only what differs.
struct Row
{
    // Like the setters below, this leaves its own row alone and returns a changed copy, which lets
    // calls be chained on the temporary that R() returns.
    Row Code(i32 v) const
    {
        Row r = *this;
        r.code = v;
        return r;
    }
    Row Several(bool v) const
    {
        Row r = *this;
        r.several = v;
        return r;
    }
    Row Fork(bool v) const
    {
        Row r = *this;
        r.fork = v;
        return r;
    }
    Row Ban(bool v) const
    {
        Row r = *this;
        r.turnBan = v;
        return r;
    }
    Row Exclude(bool v) const
    {
        Row r = *this;
        r.excludeOther0 = v;
        return r;
    }
    // Replaces the whole mask instead of adding to it, so two marks go into one call, as in
    // Mark(kMarkA | kMarkB).
    Row Mark(u32 v) const
    {
        Row r = *this;
        r.marked = v;
        return r;
    }
    Row SameName(u32 v) const
    {
        Row r = *this;
        r.sameName = v;
        return r;
    }
    Row SameAttribute(u32 v) const
    {
        Row r = *this;
        r.sameAttribute = v;
        return r;
    }
    Row Prev(u32 v) const
    {
        Row r = *this;
        r.prevFlags = v;
        return r;
    }
    Row Turn(double v) const
    {
        Row r = *this;
        r.bTurn = v;
        return r;
    }
    Row Rule(u32 v) const
    {
        Row r = *this;
        r.rule = v;
        return r;
    }
    Row Announce(bool v) const
    {
        Row r = *this;
        r.announce = v;
        return r;
    }

    const char* name = "";
    L a;
    L b;
    std::vector<L> others;
    // The row names show the scale: 0 is straight on, 1 and -1 slight (-1 to the right), 2 and -2
    // a turn, 3 sharp.
    i32 code = 2;
    bool several = true;
    bool fork = false;
    bool turnBan = false;
    bool excludeOther0 = false;
    u32 marked = 0;
    // Handed to the context as it is and not counted from the links' names. A row whose rule
    // depends on the count sets it by hand, as 25.3 does with 2 and 25.5 with 0.
    u32 sameName = 1;
    u32 sameAttribute = 1;
    u32 prevFlags = 0;
    // The default, 3.0, is close to a half turn; the row for rule 18 that needs B nearly straight
    // ahead sets 0.5.
    double bTurn = 3.0; // radians between B's bearing and the way A is driven
    // Ten times the rule's number, plus the clause for rule 25: rule 7 gives 70 and clause 25.4
    // gives 254.
    u32 rule = 0;
    // A row without Announce(true) expects the junction not to be announced; it is not left
    // unchecked.
    bool announce = false;
};

// Sets only the name and the links; everything else keeps Row's defaults until a chained setter
// changes it. The name is kept as a pointer, which is fine for the string literals used here.
Row R(const char* name, L a, L b, std::vector<L> others)
{
    Row r;
    r.name = name;
    r.a = a;
    r.b = b;
    r.others = std::move(others);
    return r;
}

// Turns a row's short description into the link type the rules read. The id comes from the caller
// because marks, exclusions and bearings refer to links by id.
CLinkInfo Make(const L& l, u32 id)
{
    CLinkInfo info;
    info.requestedId = info.id = id;
    info.roadAttribute = l.attr;
    info.flags = l.flags;
    info.classBits = l.cls;
    info.kindBits = l.kind;
    info.name = CStr(l.name);
    return info;
}
} // namespace

TEST(JunctionRules, OneRowPerRule)
{
    // Differs from a default link in its name alone, so it adds another way on without bringing in
    // a greater or lesser attribute.
    const L side{.name = u"Side"};
    // Several rules need more than one row because the rule number alone does not settle the
    // answer. The two rule 5 rows with kAFlag4 differ only in Several: both expect 50, but only
    // the one with several ways is announced.
    const Row rows[] = {
        R("1: along flag 16, the other flag-16 way excluded", L{.flags = F16}, L{}, {{.flags = F16}})
            .Exclude(true)
            .Rule(10),
        R("2: onto flag 16 past a banned flag-16 way", L{}, L{.flags = F16}, {{.flags = F16}}).Ban(true).Rule(20),
        R("3 (case): no other link", L{}, L{}, {}).Rule(30),
        R("4: B class 3, both second fields 1", L{.kind = 1}, L{.cls = 3, .kind = 1}, {side}).Rule(40),
        R("4 (case): B class 3", L{}, L{.cls = 3}, {side}).Rule(40).Announce(true),
        R("5: A class 3 after a flag-4 road, no several ways", L{.cls = 3, .kind = 1}, L{}, {side})
            .Several(false)
            .Prev(PreviousJunction::kAFlag4)
            .Rule(50),
        R("5: A class 3 after a flag-4 road, several ways", L{.cls = 3, .kind = 1}, L{}, {side})
            .Prev(PreviousJunction::kAFlag4)
            .Rule(50)
            .Announce(true),
        R("5: A class 3 otherwise", L{.cls = 3}, L{}, {side}).Rule(50),
        R("6: a minor road, one way on", L{.attr = 1}, L{.attr = 1}, {side}).Several(false).Rule(60),
        R("7: fork of minor roads beside a greater one", L{.attr = 1}, L{.attr = 1}, {{.attr = 3}}).Fork(true).Rule(70),
        R("8 (case): fork, the other far above B", L{}, L{}, {{.attr = 6}}).Fork(true).Rule(80),
        R("9: fork, the other a flag-4 road of another name", L{}, L{}, {{.flags = F4, .name = u"Ramp"}})
            .Fork(true)
            .Rule(90),
        R("10: fork, the other a flag-8 road", L{.flags = F4}, L{}, {{.flags = F8}}).Fork(true).Rule(100),
        R("11 (case): fork otherwise", L{}, L{}, {side}).Fork(true).Rule(110).Announce(true),
        R("12: slight, one way", L{}, L{}, {side}).Code(1).Several(false).Rule(120),
        R("13: the other a flag-8 road", L{}, L{}, {{.flags = F8}}).Rule(130),
        R("14: the other a flag-4 road", L{}, L{}, {{.flags = F4}}).Rule(140),
        R("15: flag-4 roads of field 1 beside one of field 3", L{.flags = F4, .kind = 1}, L{.flags = F4, .kind = 1},
          {{.flags = F4, .kind = 3}})
            .Rule(150),
        R("16: A marked, B not", L{}, L{}, {side, side}).Mark(kMarkA).Rule(160).Announce(true),
        R("17: marked ways, neither A nor B", L{}, L{}, {side, side}).Mark(kMarkOther0).Rule(170).Announce(true),
        R("18: both marked, the others far above B", L{}, L{}, {{.attr = 8}, {.attr = 9}})
            .Mark(kMarkA | kMarkB)
            .Rule(180),
        R("18: both marked, B goes on nearly straight past a greater road", L{}, L{}, {{.attr = 5}})
            .Mark(kMarkA | kMarkB)
            .Turn(0.5)
            .Rule(180),
        R("19: minor roads, another of the same kind", L{.attr = 1}, L{.attr = 1}, {{.attr = 1}})
            .Rule(190)
            .Announce(true),
        R("20: onto a flag-4 road", L{}, L{.flags = F4}, {side}).Rule(200).Announce(true),
        R("21: flag-4 roads, one way", L{.flags = F4}, L{.flags = F4}, {side}).Several(false).Rule(210),
        R("21: flag-4 roads, straight on past one", L{.flags = F4}, L{.flags = F4}, {{.flags = F4}}).Code(0).Rule(210),
        R("21: flag-4 roads past flag-4 roads", L{.flags = F4}, L{.flags = F4}, {{.flags = F4}, side})
            .Rule(210)
            .Announce(true),
        R("22: off a flag-4 road, one way, no other flag 4", L{.flags = F4}, L{}, {side}).Several(false).Rule(220),
        R("23: slight, every other a flag-4 road", L{}, L{}, {{.flags = F4}, {.flags = F4}}).Code(-1).Rule(230),
        R("24 (case): straight onto a lesser road", L{.attr = 3}, L{.attr = 1}, {side})
            .Code(0)
            .Rule(240)
            .Announce(true),
        R("24: straight onto a greater road, another of it", L{.attr = 1}, L{.attr = 3}, {{.attr = 3}})
            .Code(0)
            .Rule(240)
            .Announce(true),
        R("24: off flag 8 past a flag-4 road", L{.flags = F8}, L{}, {{.flags = F4}}).Code(0).Rule(240).Announce(true),
        R("24: straight on otherwise", L{}, L{}, {side}).Code(0).Rule(240),
        R("24: straight on between two flag-16 roads", L{}, L{}, {{.flags = F16}, {.flags = F16}})
            .Code(0)
            .Rule(240)
            .Announce(true),
        R("24: ... onto a road of class 1", L{}, L{.cls = 1}, {{.flags = F16}, {.flags = F16}}).Code(0).Rule(240),
        R("24: ... after an instruction of another code", L{.cls = 1}, L{}, {{.flags = F16}, {.flags = F16}})
            .Code(0)
            .Prev(PreviousJunction::kInstruction)
            .Rule(240),
        R("25.1: slight right past a greater road", L{}, L{}, {{.attr = 5}}).Code(-1).Rule(251),
        R("25.2 (case): slight along the named road", L{.attr = 2}, L{.attr = 2}, {{.attr = 3}, {.attr = 4}})
            .Code(1)
            .Rule(252),
        R("25.3: slight, the name twice", L{}, L{}, {{.attr = 5, .name = u"Main"}, {.attr = 5}})
            .Code(1)
            .SameName(2)
            .Rule(253),
        R("25.4: slight along the name onto another attribute", L{.attr = 2}, L{.attr = 3}, {{.attr = 6}, {.attr = 6}})
            .Code(1)
            .Rule(254),
        R("25.5: slight, no name goes on", L{}, L{.name = u"Other"}, {{.attr = 6}, {.attr = 6}})
            .Code(1)
            .SameName(0)
            .Rule(255),
        R("25.6: turn along the name", L{}, L{}, {{.attr = 5}, {.attr = 5}}).Code(2).Rule(256),
        R("25.7: turn, no name goes on", L{}, L{.name = u"Other"}, {{.attr = 7}, {.attr = 7}})
            .Code(-2)
            .SameName(0)
            .Rule(257),
        R("25.8: sharp on a road far below the others", L{.attr = 2}, L{.attr = 2, .name = u"Other"},
          {{.attr = 7}, {.attr = 7}})
            .Code(3)
            .Rule(258),
        R("26 (case): onto a greater road, none of it beside", L{.attr = 2}, L{.attr = 5}, {{.attr = 3}})
            .Code(2)
            .Rule(260)
            .Announce(true),
    };
    for (const Row& row : rows)
    {
        // The checks below do not stop the loop, so the trace is what tells which row a failure
        // belongs to.
        SCOPED_TRACE(row.name);
        // Both links are declared before the context, which holds plain pointers to them and so
        // must not outlive them.
        const CLinkInfo a = Make(row.a, 1);
        const CLinkInfo b = Make(row.b, 2);
        JunctionContext context;
        context.a = &a;
        context.b = &b;
        // The other links get ids 10, 11 and so on, clear of A's 1 and B's 2.
        for (size_t i = 0; i < row.others.size(); i++)
            context.others.push_back(Make(row.others[i], static_cast<u32>(10 + i)));
        context.code = row.code;
        context.severalWays = row.several;
        context.fork = row.fork;
        context.turnBan = row.turnBan;
        // Id 10 is the first other link, so a row using Exclude or kMarkOther0 must list at least
        // one.
        if (row.excludeOther0)
            context.excluded.push_back(10);
        if (row.marked & kMarkA)
            context.marked.push_back(1);
        if (row.marked & kMarkB)
            context.marked.push_back(2);
        if (row.marked & kMarkOther0)
            context.marked.push_back(10);
        context.sameName = row.sameName;
        context.sameAttribute = row.sameAttribute;
        // With the travel bearing at zero, the bearing stored for B under id 2 is itself the angle
        // between the two, so bTurn can be passed unchanged.
        context.travelBearing = CFixed();
        context.bearings = {{2, CFixed(row.bTurn)}};
        PreviousJunction previous;
        previous.flags = row.prevFlags;
        // Together with the name below, this makes the previous junction unlike the rows that look
        // back at it: the last rule 24 row sets kInstruction with code 0 against this 1, and no
        // link in the table is called Elsewhere.
        previous.code = 1;
        previous.name = CStr(u"Elsewhere");
        // Starts as the opposite of the expected value, so a rule that returns its number without
        // writing the result fails the check.
        bool announce = !row.announce;
        EXPECT_EQ(DecideAnnouncement(context, previous, announce), row.rule);
        EXPECT_EQ(announce, row.announce);
        // Only A is asked about, so a mark on B or on another link must not make this true.
        EXPECT_EQ(IsMarkedLink(context, a), (row.marked & kMarkA) != 0);
    }
}

// The previous junction is read before it is replaced: rule 5 sees the
// summary of the junction before, and the summary then describes this one.
TEST(JunctionRules, PreviousJunctionIsReadThenReplaced)
{
    // Not const, because the context keeps its address: assigning a new link to it further down
    // changes what the next call sees without setting context.a again.
    CLinkInfo a = Make({.flags = F4, .cls = 2, .kind = 1, .name = u"Ring"}, 1);
    const CLinkInfo b = Make({}, 2);
    const CLinkInfo other = Make({.name = u"Side"}, 10);
    JunctionContext context;
    context.a = &a;
    context.b = &b;
    context.others = {other};
    context.code = -2;
    context.severalWays = true;
    PreviousJunction previous;
    // A flag this junction should not leave behind. The exact comparison of flags below fails if
    // the old bits are merged with the new ones instead of replaced.
    previous.flags = PreviousJunction::kInstruction;
    // The answer is ignored here; what counts is the summary the call leaves in previous.
    IsAnnouncementNeeded(context, previous);
    EXPECT_EQ(previous.code, -2);
    EXPECT_EQ(previous.flags, PreviousJunction::kSeveralWays | PreviousJunction::kAFlag4);
    // B has class fields 0 and the name Main, so 2, 1 and Ring can only have come from A.
    EXPECT_EQ(previous.classBits, 2u);
    EXPECT_EQ(previous.kindBits, 1u);
    EXPECT_EQ(previous.name, CStr(u"Ring"));

    // Now a class-3 incoming road with field 1 and one way on: the stored
    // summary (A's flag 4, several ways) makes it announced; the next time
    // the summary is this junction's, without flag 4, and it is folded.
    a = Make({.cls = 3, .kind = 1}, 1);
    // Applies to this junction only. The several ways of the junction before are still recorded in
    // previous.
    context.severalWays = false;
    EXPECT_TRUE(IsAnnouncementNeeded(context, previous));
    // Nothing but previous has changed since the call above, so the different answer comes from
    // the replaced summary alone.
    EXPECT_FALSE(IsAnnouncementNeeded(context, previous));
}
