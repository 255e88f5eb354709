// The traffic event table (data/traffic/tmc_events.txt, compiled in): for
// each event code its update class, whether it affects both directions,
// whether it closes the road, and its English text. Codes not in the table
// are class 0 with neither flag.
//
// Here: the event table data/traffic/tmc_events.txt (code, update class, both
// directions, closure, text) compiled in by cmake.
#pragma once

#include <cstdint>

constexpr uint16_t kTmcEventCount = 2048;
constexpr uint16_t kTmcNullEvent = 2047; // cancels the messages at a location

struct TmcEventInfo
{
    uint16_t code = 0;
    uint8_t updateClass = 0;
    bool bothDirections = false;
    bool closure = false;
    const char* text = ""; // UTF-8; empty for a code without event
};

// The row of a code; a default row (code 0) for codes not listed or out of range.
const TmcEventInfo& FindTmcEvent(uint32_t code);
// The update class of a code: 0..39, 0 for a code without event or of 2048 or more.
int TmcUpdateClass(uint32_t code);
// Every listed row in code order, for the kit's texts and the tests.
const TmcEventInfo* TmcEventRows(uint32_t& count);
