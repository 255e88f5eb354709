// The voice announcer: when the next manoeuvre is announced, and what is
// said.
//
// Each manoeuvre gets up to three announcements: a far one that names the
// distance, a repeat of it when the far moment was missed, and a short one
// just before the manoeuvre. Their moments are seconds of travel at the
// current speed ahead of the manoeuvre (the leads), lengthened by the spoken
// length of the prepared sentence, with minimum distances per road class.
// The stages run 0 → 1 → 2 → 4 → 3 → 5:
//   0 nothing done; 1 far announcement prepared; 2 repeat prepared;
//   4 and 3 short announcement prepared; 5 done (until the next restart).
// Speaking the far announcement (stage 1 or 2) goes straight on to stage 3,
// or to 5 when the short one would come too soon after it.
//
// The sentence parts it makes:
//   "distance"  dist = a distance step ("%i") or "unknown"; cmd = "full"
//   "junction"  first, last = "true"/"false"; type = a type name; data,
//               index = "%i"; cmd = "full" or "short"
// A manoeuvre list that begins with a border crossing says nothing.
//
// The items are the route calculation's upcoming group: distance ahead
// (negative once passed) → itinerary part, whose entry is spoken, whose side
// distance is taken off the distance, and whose road attribute is the road
// class of the minimum distances.
//
// Runs on the routing thread inside the route job, under the navigation
// controller's lock. The length question goes out through m_lengthQuery on
// that thread; the last receiver answers (0 without one).
//
// Here: the voice announcements of the next manoeuvre. Stages 0 -> 1 (far, 22
// s + length) -> 2 (repeat, 12 s + length) -> 4 (short, 6 s + length) -> 3
// (last, 3 s + length) -> 5 (done); a 3 s speaking window; per road class
// minimum distances (far 600 ... 70 m, near 90 ... 20 m, a missing class reads
// 0). Sentences: "distance" (the nearest of 24 steps, ties to the larger, or
// "unknown") and "junction" parts (first/last, type name, data, index,
// full/short); a list that begins with a border crossing says nothing. Update
// per route job, Repeat for the signal-loss job, Restart/Reset.
#pragma once

#include "core/fixed.h"
#include "core/signal.h"
#include "core/str.h"
#include "routing/route_leg.h"
#include "routing/route_search.h"
#include "routing/sentence_part.h"

#include <map>
#include <vector>

namespace navcon
{
// The spoken distance steps, metres, largest first.
constexpr i32 kDistanceSteps[] = {10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000, 900, 800,
                                  700,   600,  500,  450,  400,  350,  300,  250,  200,  150,  100,  50};

// "none", "turning", "exit", "round-about", "waypoint", "bordercrossing" by
// manoeuvre type; "none" for a type outside them.
const CStr& ManoeuvreTypeName(i32 type);

class CAnnouncer
{
public:
    // Stage values.
    static constexpr i32 kStageNone = 0;
    static constexpr i32 kStageFar = 1;
    static constexpr i32 kStageRepeat = 2;
    static constexpr i32 kStageLast = 3;
    static constexpr i32 kStageShort = 4;
    static constexpr i32 kStageDone = 5;

    // Fills the distance tables (far: 600, 250, 150, 100 and 70 m from road
    // class 0 on; near: 90, 50, 40, 35, 30, and 20 m from class 8 on).
    CAnnouncer();

    // The per-job step: the manoeuvres from the next one on go to
    // manoeuvres, its distance to manoeuvreDistance, and what is to be said
    // now is appended to sentence.
    void Update(const ManoeuvreGroup& items, bool manoeuvreChanged, CFixed speed, CFixed candidateScore,
                std::vector<ManoeuvreEntry>* manoeuvres, CFixed* manoeuvreDistance, speechnav::Sentence* sentence);
    // Says the current announcement again (the signal-loss job), then
    // restarts so the next Update plans the manoeuvre from the beginning.
    void Repeat(const ManoeuvreGroup& items, std::vector<ManoeuvreEntry>* manoeuvres, CFixed* manoeuvreDistance,
                speechnav::Sentence* sentence);

    // The stage machine.
    void NextStage(const std::vector<ManoeuvreEntry>& manoeuvres);
    void SpeakNow(const std::vector<ManoeuvreEntry>& manoeuvres, CFixed distance, speechnav::Sentence* sentence);

    // The sentence builders; each replaces the prepared message.
    void BuildFarMessage(const std::vector<ManoeuvreEntry>& manoeuvres);
    void BuildDistanceMessage(const std::vector<ManoeuvreEntry>& manoeuvres, CFixed distance);
    void BuildShortMessage(const std::vector<ManoeuvreEntry>& manoeuvres);
    // Appends a junction part per manoeuvre; true when one was appended.
    static bool AppendJunctionParts(const std::vector<ManoeuvreEntry>& manoeuvres, speechnav::Sentence& message,
                                    const CStr& cmd);
    // The distance step nearest the whole metres of distance (ties to the
    // larger).
    static i32 NearestDistanceStep(CFixed distance);

    bool IsStarted() const { return m_stage != kStageNone; }
    bool IsDone() const { return m_stage >= kStageDone; }
    // A restart: stage 0 and nothing spoken (a changed manoeuvre, Repeat).
    void Restart();
    // The controller's reset (waypoint take-over, destination reached or
    // unreachable): a restart and no distance table.
    void Reset();

    i32 GetStage() const { return m_stage; }
    i32 GetDistanceMode() const { return m_distanceMode; }
    bool HasSpoken() const { return m_spoken != 0; }
    CFixed GetTrigger() const { return m_trigger; }
    const speechnav::Sentence& GetMessage() const { return m_message; }
    // The minimum distance of a road class (0, and added, when missing).
    CFixed FarDistance(u32 roadClass) { return m_farDistance[roadClass]; }
    CFixed NearDistance(u32 roadClass) { return m_nearDistance[roadClass]; }

    // Asked for the spoken length of the prepared message, in seconds.
    CSignalPtr<CFixed(const speechnav::Sentence&)> m_lengthQuery;

    // The leads, in seconds, and the width of the speaking window.
    CFixed m_farLead = CFixed::FromInt(22);
    CFixed m_repeatLead = CFixed::FromInt(12);
    CFixed m_lastLead = CFixed::FromInt(3);
    CFixed m_shortLead = CFixed::FromInt(6);
    CFixed m_window = CFixed::FromInt(3);

private:
    // The first item at or ahead of the vehicle, with the manoeuvres from
    // it on and its distance handed out; end() when none.
    ManoeuvreGroup::const_iterator TakeUpcoming(const ManoeuvreGroup& items, std::vector<ManoeuvreEntry>* manoeuvres,
                                                CFixed* manoeuvreDistance);
    CFixed QueryLength();
    // The far or distance message: "dist" then junction parts with "full".
    void BuildFullMessage(const std::vector<ManoeuvreEntry>& manoeuvres, const CStr& dist);

    u8 m_spoken = 0;
    i32 m_stage = kStageNone;
    i32 m_distanceMode = 0;
    speechnav::Sentence m_message;
    CFixed m_trigger;
    std::map<u32, CFixed> m_farDistance;
    std::map<u32, CFixed> m_nearDistance;
};
}
