/*
 * Decides whether an ordinary junction gets its own instruction. An ordered chain of tests looks
 * at the links in and out, the junction's other links, the direction code and a summary of the
 * previous junction; the first test that matches settles the answer and yields a number naming it.
 * Later tests lean on what earlier ones ruled out, so moving one changes the outcome of others.
 * Once the answer is known, this junction overwrites the summary for the next call, so junctions
 * must be put through in driving order, once each.
 */
#include "routing/junction_rules.h"

#include "core/geo.h"

#include <algorithm>

namespace navcon
{
namespace
{
constexpr u8 kFlag4 = CLinkInfo::kFlag0001WithKind;
constexpr u8 kFlag8 = CLinkInfo::kFlag0001NoKind;
constexpr u8 kFlag16 = CLinkInfo::kFlag0800;

bool Has(const CLinkInfo& link, u8 flag)
{
    return (link.flags & flag) != 0;
}

// Signed, so that differences between attributes may fall below zero: 1 - 4 has to be -3 and fail
// a "> 2" test, where unsigned arithmetic would wrap to a huge value and pass it.
i64 Attr(const CLinkInfo& link)
{
    return static_cast<i64>(link.roadAttribute);
}

// The smallest of limit and the other links' road attributes.
i64 SmallestOtherAttribute(const JunctionContext& c, i64 limit)
{
    i64 m = limit;
    for (const CLinkInfo& o : c.others)
        m = std::min(m, Attr(o));
    return m;
}

template <class Pred> bool AnyOther(const JunctionContext& c, Pred pred)
{
    return std::any_of(c.others.begin(), c.others.end(), pred);
}

bool InMarked(const JunctionContext& c, const CLinkInfo& link)
{
    return std::find(c.marked.begin(), c.marked.end(), link.requestedId) != c.marked.end();
}

// The rules in order: the rule x 10 + clause that decided, and the answer.
u32 ApplyRules(const JunctionContext& c, const PreviousJunction& prev, bool& yes)
{
    // Both pointers are null in a fresh context and are not tested here, so the caller must have
    // set them.
    const CLinkInfo& a = *c.a;
    const CLinkInfo& b = *c.b;
    const size_t others = c.others.size();
    // Set only when there is exactly one other link; every rule that tests it is skipped at larger
    // junctions.
    const CLinkInfo* o1 = others == 1 ? &c.others[0] : nullptr;
    const bool twoOthersFlag16 = others == 2 && Has(c.others[0], kFlag16) && Has(c.others[1], kFlag16);
    const i32 code = c.code;
    const bool slight = code == 1 || code == -1;
    const bool several = c.severalWays;
    const bool sameNames = a.name == b.name;
    const bool sameAttrs = a.roadAttribute == b.roadAttribute;
    auto no = [&](u32 rule) {
        yes = false;
        return rule;
    };
    auto ok = [&](u32 rule) {
        yes = true;
        return rule;
    };

    if (Has(a, kFlag16) && !Has(b, kFlag16) && o1 && Has(*o1, kFlag16) && c.IsExcluded(o1->requestedId))
        return no(10);
    if (!Has(a, kFlag16) && Has(b, kFlag16) && o1 && Has(*o1, kFlag16) && c.turnBan)
        return no(20);
    // From here on at least one other link exists, which the all_of in rule 230 needs: over an
    // empty list it would be true.
    if (others == 0)
        return no(30);
    if (b.classBits == 3)
        return a.kindBits == 1 && b.kindBits == 1 ? no(40) : ok(40);
    if (a.classBits == 3)
    {
        if (a.kindBits == 1 && (prev.flags & PreviousJunction::kAFlag4))
            return !several && !(prev.flags & PreviousJunction::kSeveralWays) ? no(50) : ok(50);
        return no(50);
    }
    if (Attr(a) < 2 && !several)
        return no(60);
    if (c.fork)
    {
        if (Attr(a) < 2 && Attr(b) < 2 && o1 && Attr(*o1) > 2)
            return no(70);
        if (o1 && Attr(*o1) - Attr(b) > 2)
            return no(80);
        if (!Has(a, kFlag4 | kFlag8) && !Has(b, kFlag4 | kFlag8) && o1 && Has(*o1, kFlag4) && sameNames &&
            !(o1->name == a.name))
            return no(90);
        if (!Has(a, kFlag8) && !Has(b, kFlag8) && o1 && Has(*o1, kFlag8))
            return no(100);
        return ok(110);
    }
    // Past this point a code of -1, 0 or 1 implies several ways, so a later test for !several can
    // only meet the larger codes.
    if ((slight || code == 0) && !several)
        return no(120);
    if (o1 && Has(*o1, kFlag8) && !Has(*o1, kFlag4) && !Has(b, kFlag4))
        return no(130);
    if (!Has(a, kFlag4 | kFlag8) && !Has(b, kFlag4 | kFlag8) && o1 && Has(*o1, kFlag4))
        return no(140);
    if (Has(a, kFlag4) && a.kindBits == 1 && Has(b, kFlag4) && b.kindBits == 1 && o1 && Has(*o1, kFlag4) &&
        o1->kindBits == 3)
        return no(150);

    const bool aMarked = InMarked(c, a);
    const bool bMarked = InMarked(c, b);
    if (aMarked != bMarked)
        return ok(160);
    // The marks of A and B are equal by now, so this is the case where neither is marked but some
    // other link is.
    if (!aMarked && !c.marked.empty() && !twoOthersFlag16)
        return ok(170);
    if (aMarked && bMarked)
    {
        // With B at 3 and the smallest other attribute at 7, 7 - 3 = 4 exceeds 3 and the junction
        // stays silent.
        if (SmallestOtherAttribute(c, 15) - Attr(b) > 3)
            return no(180);
        const CFixed* bearing = FindLinkValue(c.bearings, b.requestedId);
        if (o1 && Attr(*o1) - Attr(b) > 1 && bearing && AbsAngleDifference(*bearing, c.travelBearing) < CFixed(0.8))
            return no(180);
    }
    if (Attr(a) < 2 && sameAttrs && code != 0 &&
        AnyOther(c, [&](const CLinkInfo& o) { return !Has(o, kFlag4) && o.roadAttribute == a.roadAttribute; }))
        return ok(190);
    if (!Has(a, kFlag4) && Has(b, kFlag4) && several)
        return ok(200);
    if (Has(a, kFlag4) && Has(b, kFlag4))
    {
        if (!several)
            return no(210);
        // Must come before the next test, which would answer yes for the same sole flag 4 link.
        if (code == 0 && o1 && Has(*o1, kFlag4))
            return no(210);
        if (AnyOther(c, [](const CLinkInfo& o) { return Has(o, kFlag4); }))
            return ok(210);
    }
    if (Has(a, kFlag4) && !Has(b, kFlag4) && !several &&
        !AnyOther(c, [](const CLinkInfo& o) { return Has(o, kFlag4); }))
        return no(220);
    if (slight && !Has(a, kFlag8) &&
        std::all_of(c.others.begin(), c.others.end(), [](const CLinkInfo& o) { return Has(o, kFlag4); }))
        return no(230);
    if (code == 0)
    {
        // A drop of one step counts only when B is below 5: 5 to 4 can announce, 6 to 5 cannot,
        // while 6 to 4 passes as a drop of two.
        if (Attr(a) > Attr(b) && c.sameAttribute != 0 && (Attr(a) - Attr(b) >= 2 || Attr(b) < 5))
            return ok(240);
        if (Attr(a) < Attr(b) && (Attr(b) - Attr(a) >= 2 || Attr(a) < 5) &&
            AnyOther(c, [&](const CLinkInfo& o) { return o.roadAttribute == b.roadAttribute; }))
            return ok(240);
        if (Has(a, kFlag8) && o1 && Has(*o1, kFlag4))
            return ok(240);
        // Every path in this block returns, so the rules after it never see code 0. The remaining
        // clauses concern exactly two other links, both with flag 16.
        if (!twoOthersFlag16)
            return no(240);
        if (b.classBits == 1)
            return no(240);
        if (prev.code != 0 && a.classBits == 1 && (prev.flags & PreviousJunction::kInstruction))
            return no(240);
        if (b.name == prev.name && c.sameName == 1)
            return no(240);
        return ok(240);
    }
    // Capped at 10, so the margins below also limit A's own attribute. With A and B at 3 and
    // others at 8 and 9, m is 8 and 3 + 4 < 8 gives rule 258; at 6 that rule can never hold, since
    // 6 + 4 is not below 10.
    const i64 m = SmallestOtherAttribute(c, 10);
    const bool sharp = code == 2 || code == -2;
    if (code == -1 && o1 && Attr(*o1) - Attr(b) > 1)
        return no(251);
    if (slight && sameNames && c.sameName == 1 && sameAttrs && Attr(a) < m)
        return no(252);
    if (slight && sameNames && c.sameName == 2 && sameAttrs && Attr(b) < m)
        return no(253);
    if (slight && sameNames && c.sameName == 1 && !sameAttrs && Attr(a) + 2 < m)
        return no(254);
    if (slight && !sameNames && c.sameName == 0 && sameAttrs && Attr(a) + 2 < m)
        return no(255);
    if (sharp && sameNames && c.sameName == 1 && sameAttrs && Attr(a) + 1 < m)
        return no(256);
    if (sharp && !sameNames && c.sameName == 0 && sameAttrs && Attr(a) + 3 < m)
        return no(257);
    if (sameAttrs && Attr(a) + 4 < m)
        return no(258);
    return ok(260);
}
} // namespace

u32 DecideAnnouncement(const JunctionContext& context, PreviousJunction& previous, bool& announce)
{
    // The rules read the junction before this one: decided first, then
    // this one is kept in its place.
    const u32 rule = ApplyRules(context, previous, announce);
    const CLinkInfo& a = *context.a;
    previous.code = context.code;
    // Replaces all the flags, kInstruction included, so that bit must be set after this call if
    // rule 240 is to find it at the next junction.
    previous.flags = (context.severalWays ? PreviousJunction::kSeveralWays : 0) |
                     ((a.flags & kFlag4) ? PreviousJunction::kAFlag4 : 0) |
                     ((a.flags & kFlag8) ? PreviousJunction::kAFlag8 : 0);
    previous.classBits = a.classBits;
    previous.kindBits = a.kindBits;
    previous.name = a.name;
    return rule;
}

bool IsAnnouncementNeeded(const JunctionContext& context, PreviousJunction& previous)
{
    bool announce = true;
    // Also advances the previous-junction summary, so asking twice about one junction would
    // compare it with itself.
    DecideAnnouncement(context, previous, announce);
    return announce;
}

bool IsMarkedLink(const JunctionContext& context, const CLinkInfo& link)
{
    return InMarked(context, link);
}
} // namespace navcon
