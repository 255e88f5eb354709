/*
 * Decides when the next manoeuvre is spoken and builds the sentence for it. Update runs once per
 * route job: it takes the upcoming manoeuvres, compares the seconds left with the prepared
 * trigger, lets NextStage skip the moments already passed and calls SpeakNow when one is due.
 * NextStage and SpeakNow share the stage, the trigger and the prepared message, and the message
 * must be built before its length is asked, because the length is part of the trigger. Repeat
 * drives the same two methods once, outside the timing, and leaves the stages restarted.
 */
#include "navcon/announcer.h"

namespace navcon
{
namespace
{
const CStr kTrue(u"true");
const CStr kFalse(u"false");
const CStr kFull(u"full");
// Also compared by value in AppendJunctionParts, where this command leaves waypoints out.
const CStr kShort(u"short");
const CStr kCmd(u"cmd");

CStr Number(i32 value)
{
    CStr text;
    text.Format(u"%i", value);
    return text;
}
} // namespace

const CStr& ManoeuvreTypeName(i32 type)
{
    // Built once, on first use.
    static const CStr kNames[] = {CStr(u"none"),     CStr(u"turning"),  CStr(u"exit"),
                                  CStr(u"round-about"), CStr(u"waypoint"), CStr(u"bordercrossing")};
    // The names stand in the numeric order of the types, so a new type needs its name at the same
    // index and a new upper bound here. The reference stays valid because the table is static.
    return type >= 0 && type <= kManoeuvreBorderCrossing ? kNames[type] : kNames[0];
}

CAnnouncer::CAnnouncer()
{
    const i32 far[] = {600, 250, 150, 100, 70, 70, 70, 70, 70, 70};
    const i32 near[] = {90, 50, 40, 35, 30, 30, 30, 30, 20, 20};
    for (u32 roadClass = 0; roadClass < 10; roadClass++)
    {
        m_farDistance[roadClass] = CFixed::FromInt(far[roadClass]);
        m_nearDistance[roadClass] = CFixed::FromInt(near[roadClass]);
    }
}

void CAnnouncer::Restart()
{
    // The trigger keeps its old value, which is harmless because Update leaves stage 0 without
    // looking at it.
    m_stage = kStageNone;
    m_spoken = 0;
}

void CAnnouncer::Reset()
{
    Restart();
    m_distanceMode = 0;
}

CFixed CAnnouncer::QueryLength()
{
    return CSignal::EmitGetBytes(m_lengthQuery, m_message);
}

// Compares whole metres with every step. For 75 the gaps to 100 and 50 are both 25, and 100 wins
// as the earlier one; anything above 10000 gives 10000.
i32 CAnnouncer::NearestDistanceStep(CFixed distance)
{
    const i64 metres = distance.HighWord();
    i32 best = kDistanceSteps[0];
    i64 bestGap = -1;
    for (const i32 step : kDistanceSteps)
    {
        const i64 gap = metres > step ? metres - step : step - metres;
        // The earlier (larger) step wins a tie.
        if (bestGap < 0 || gap < bestGap)
        {
            best = step;
            bestGap = gap;
        }
    }
    return best;
}

bool CAnnouncer::AppendJunctionParts(const std::vector<ManoeuvreEntry>& manoeuvres, speechnav::Sentence& message,
                                     const CStr& cmd)
{
    // Marks where this call's parts begin, so that a border crossing at any place in the list
    // removes them and leaves earlier parts, such as the distance, to the caller.
    const size_t remembered = message.size();
    for (size_t i = 0; i < manoeuvres.size(); i++)
    {
        const ManoeuvreEntry& entry = manoeuvres[i];
        // A skipped waypoint still counts as a place: for a waypoint followed by a turning, the
        // short form holds one part, with first "false" and last "true".
        if (entry.type == kManoeuvreWaypoint && cmd == kShort)
            continue;
        if (entry.type == kManoeuvreBorderCrossing)
        {
            // Nothing is said of manoeuvres up to a border crossing.
            message.resize(remembered);
            return false;
        }
        speechnav::SentencePart part;
        part.commandId = u"junction";
        // "first" and "last" are the entry's place in the list, not among
        // the parts appended.
        part.parameters[CStr(u"first")] = i == 0 ? kTrue : kFalse;
        part.parameters[CStr(u"last")] = i + 1 == manoeuvres.size() ? kTrue : kFalse;
        part.parameters[CStr(u"type")] = ManoeuvreTypeName(entry.type);
        part.parameters[CStr(u"data")] = Number(entry.data);
        part.parameters[CStr(u"index")] = Number(entry.index);
        part.parameters[kCmd] = cmd;
        message.push_back(std::move(part));
    }
    return message.size() > remembered;
}

void CAnnouncer::BuildFullMessage(const std::vector<ManoeuvreEntry>& manoeuvres, const CStr& dist)
{
    m_message.clear();
    speechnav::SentencePart part;
    part.commandId = u"distance";
    part.parameters[CStr(u"dist")] = dist;
    part.parameters[kCmd] = kFull;
    m_message.push_back(std::move(part));
    // A distance is not spoken alone: without a junction part the whole message is emptied.
    if (!AppendJunctionParts(manoeuvres, m_message, kFull))
        m_message.clear();
}

void CAnnouncer::BuildFarMessage(const std::vector<ManoeuvreEntry>& manoeuvres)
{
    // The actual distance is not known until the moment of speaking. This wording serves to ask
    // the spoken length, and SpeakNow replaces it with the distance message.
    BuildFullMessage(manoeuvres, CStr(u"unknown"));
}

void CAnnouncer::BuildDistanceMessage(const std::vector<ManoeuvreEntry>& manoeuvres, CFixed distance)
{
    BuildFullMessage(manoeuvres, Number(NearestDistanceStep(distance)));
}

void CAnnouncer::BuildShortMessage(const std::vector<ManoeuvreEntry>& manoeuvres)
{
    m_message.clear();
    AppendJunctionParts(manoeuvres, m_message, kShort);
}

void CAnnouncer::NextStage(const std::vector<ManoeuvreEntry>& manoeuvres)
{
    // Each trigger is a lead plus the sentence's length, so a sentence started on it ends with the
    // lead still to travel. The message is built first in each case because QueryLength measures
    // m_message.
    switch (m_stage)
    {
    case kStageNone:
        BuildFarMessage(manoeuvres);
        m_trigger = m_farLead + QueryLength();
        m_distanceMode = 1;
        m_stage = kStageFar;
        break;
    case kStageFar:
        BuildFarMessage(manoeuvres);
        m_trigger = m_repeatLead + QueryLength();
        m_distanceMode = 1;
        m_stage = kStageRepeat;
        break;
    case kStageRepeat:
        BuildShortMessage(manoeuvres);
        m_trigger = m_shortLead + QueryLength();
        m_distanceMode = 2;
        m_stage = kStageShort;
        break;
    case kStageShort:
        BuildShortMessage(manoeuvres);
        m_trigger = m_lastLead + QueryLength();
        m_distanceMode = 2;
        m_stage = kStageLast;
        break;
    case kStageLast:
        // The last moment has passed unspoken, so nothing remains to be said until a restart.
        m_message.clear();
        m_stage = kStageDone;
        break;
    default:
        break;
    }
}

// Appends the due announcement and moves the stage on. With a null sentence nothing is handed out,
// but the stage and the spoken mark change all the same.
void CAnnouncer::SpeakNow(const std::vector<ManoeuvreEntry>& manoeuvres, CFixed distance, speechnav::Sentence* sentence)
{
    m_spoken = 1;
    if (m_stage == kStageFar || m_stage == kStageRepeat)
    {
        // The latest trigger the short announcement may have: with the default leads 20 s after a
        // far announcement and 10 s after a repeat.
        const CFixed limit = (m_stage == kStageFar ? m_farLead : m_repeatLead) - CFixed::FromInt(2);
        BuildDistanceMessage(manoeuvres, distance);
        if (sentence)
            sentence->insert(sentence->end(), m_message.begin(), m_message.end());
        // Goes past kStageShort, so after a spoken distance a single short announcement is left.
        // SpeakNow has to hand out the distance message before the next line overwrites it.
        m_stage = kStageLast;
        BuildShortMessage(manoeuvres);
        const CFixed due = QueryLength() + m_lastLead;
        // After a repeat, a short sentence of 4 s is due at 7 s and is kept; one of 8 s would be
        // due at 11 s, above the limit of 10, and is dropped.
        if (due > limit)
        {
            // The short announcement would follow too closely: none.
            m_stage = kStageDone;
            m_message.clear();
        }
        else
        {
            m_distanceMode = 2;
            m_trigger = due;
        }
    }
    else if (m_stage == kStageLast || m_stage == kStageShort)
    {
        // The short message was prepared by NextStage or by an earlier SpeakNow and goes out
        // unchanged.
        if (sentence)
            sentence->insert(sentence->end(), m_message.begin(), m_message.end());
        m_stage = kStageDone;
        m_message.clear();
    }
}

ManoeuvreGroup::const_iterator CAnnouncer::TakeUpcoming(const ManoeuvreGroup& items,
                                                        std::vector<ManoeuvreEntry>* manoeuvres,
                                                        CFixed* manoeuvreDistance)
{
    // Relies on the items being in rising order of distance: the first one that is not negative is
    // the next manoeuvre. When all are passed, both outputs stay untouched.
    auto next = items.begin();
    while (next != items.end() && next->first < CFixed())
        ++next;
    if (next == items.end())
        return next;
    if (manoeuvreDistance)
        *manoeuvreDistance = next->first;
    if (manoeuvres)
    {
        for (auto it = next; it != items.end(); ++it)
            manoeuvres->push_back(MakeManoeuvreEntry(it->second));
    }
    return next;
}

void CAnnouncer::Update(const ManoeuvreGroup& items, bool manoeuvreChanged, CFixed speed, CFixed candidateScore,
                        std::vector<ManoeuvreEntry>* manoeuvres, CFixed* manoeuvreDistance,
                        speechnav::Sentence* sentence)
{
    const CFixed one = CFixed::FromInt(1);
    // Keeps the divisions below away from zero; a standing vehicle is timed as if it moved at 1
    // m/s.
    if (speed < one)
        speed = one;
    std::vector<ManoeuvreEntry> local;
    std::vector<ManoeuvreEntry>& entries = manoeuvres ? *manoeuvres : local;
    // The caller's list may already hold entries. Only those appended after this mark may be
    // spoken, and the copy into tail is made only when there are older ones.
    const size_t from = entries.size();
    if (TakeUpcoming(items, &entries, manoeuvreDistance) == items.end())
        return;
    // The manoeuvres this job speaks of: those appended now.
    std::vector<ManoeuvreEntry> tail;
    if (from > 0)
        tail.assign(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end());
    const std::vector<ManoeuvreEntry>& upcoming = from > 0 ? tail : entries;

    // The manoeuvres and their distance have been handed out by now, so the returns from here on
    // suppress speech, not the display data.
    if (manoeuvreChanged)
        Restart();
    else if (m_stage >= kStageDone)
        return;

    // The way left to the list's first item, even when it lies behind.
    const ItineraryPart& first = items.begin()->second;
    const CFixed d = items.begin()->first - first.sideDistance;
    if (d < CFixed())
        return;
    if (candidateScore <= one)
        return;
    const CFixed seconds = d / speed;
    CFixed minimum;
    // The mode is read before the stages advance, so it is the one left by an earlier call. A road
    // class without an entry gives 0, which cannot exceed the distance and so forces nothing.
    if (m_distanceMode == 1)
        minimum = m_farDistance[first.roadAttribute];
    else if (m_distanceMode == 2)
        minimum = m_nearDistance[first.roadAttribute];

    // Every moment already passed is skipped; the loop stops at the first
    // stage whose moment is still ahead.
    while (m_stage == kStageNone || (m_stage < kStageDone && m_trigger > seconds))
        NextStage(upcoming);
    // With a 4 s sentence the default moments are 26, 16, 10 and 7 s. At 12 s left the loop stops
    // with the short announcement at 10; at 5 s all are passed and nothing is said.
    if (m_stage >= kStageDone)
        return;

    // The loop has ensured that the trigger is not above the seconds left, so speech starts up to
    // one window early: a trigger of 16 speaks from just under 19 s on.
    const bool inWindow = m_trigger + m_window > seconds;
    const bool tooClose = minimum > d;
    // Applies while nothing has been spoken since the restart. The limit grows with speed: at 20
    // m/s it holds below 440 m, since (440 - 400) / 20 is 2.
    const bool hurry = (d - speed * speed) / speed < CFixed::FromInt(2) && m_spoken == 0;
    if (inWindow || tooClose || hurry)
        SpeakNow(upcoming, d, sentence);
}

void CAnnouncer::Repeat(const ManoeuvreGroup& items, std::vector<ManoeuvreEntry>* manoeuvres,
                        CFixed* manoeuvreDistance, speechnav::Sentence* sentence)
{
    std::vector<ManoeuvreEntry> local;
    std::vector<ManoeuvreEntry>& entries = manoeuvres ? *manoeuvres : local;
    const size_t from = entries.size();
    const auto next = TakeUpcoming(items, &entries, manoeuvreDistance);
    if (next == items.end())
        return;
    std::vector<ManoeuvreEntry> tail;
    if (from > 0)
        tail.assign(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end());
    const std::vector<ManoeuvreEntry>& upcoming = from > 0 ? tail : entries;
    const CFixed d = next->first - next->second.sideDistance;
    if (d < CFixed())
        return;
    // From stage 0 one NextStage gives kStageFar, the stage in which SpeakNow speaks the distance
    // form. The second restart discards the short announcement that SpeakNow prepares.
    Restart();
    NextStage(upcoming);
    SpeakNow(upcoming, d, sentence);
    Restart();
}
}
