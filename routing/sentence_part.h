// What the guidance says, as the routing results carry it to the main
// thread: a sentence is a list of parts, each a voice command's id with its
// parameters, which the speech table matches against the conditions of the
// command's items and turns into sounds. Routing only carries sentences; it
// knows nothing of the speech table or the sounds.
//
// Results carry these without knowing speech.
#pragma once

#include "core/str.h"

#include <map>
#include <vector>

namespace speechnav
{
struct SentencePart
{
    CStr commandId;                  // the voice command, e.g. "junction" or "gps_signal_lost"
    std::map<CStr, CStr> parameters; // parameter name -> value, e.g. "type" -> "waypoint"
};

using Sentence = std::vector<SentencePart>;
}
