// Whether an ordinary junction (neither an exit nor a border crossing) must
// be announced: an ordered list of rules over the link flags, class fields,
// road attributes and names of the incoming link A, the outgoing link B and
// the node's other links, B's direction code, the map's manoeuvre objects
// and the previous junction. The first rule that applies decides; when none
// does, the junction is announced.
//
// IsAnnouncementNeeded applies the ordered rules (DecideAnnouncement tells
// which one decided); IsMarkedLink.
#pragma once

#include "routing/junction_instruction.h"

namespace navcon
{
// The previous junction is read, then replaced by this one (B's code,
// several ways, A's flags 4 and 8, class fields and name; its instruction
// bit left for DescribeJunction). True to announce.
bool IsAnnouncementNeeded(const JunctionContext& context, PreviousJunction& previous);
// The rule that decided, as rule x 10 + clause (clauses of rule 25: 251 ..
// 258; 260 when none applied), for tests and traces; the same update of
// previous.
u32 DecideAnnouncement(const JunctionContext& context, PreviousJunction& previous, bool& announce);
// Whether a kind-0 manoeuvre object named the link.
bool IsMarkedLink(const JunctionContext& context, const CLinkInfo& link);
} // namespace navcon
