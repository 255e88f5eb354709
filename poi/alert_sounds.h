// The alert sound names: a sound number anywhere in the program is an index
// into "poidlg.poiVoicesNames", and a sound is played by posting
// "VoiceCommand " followed by its name.
#pragma once

#include "core/cvar.h"

extern CStringListCVar g_poiVoicesNames; // "poidlg.poiVoicesNames", empty

// The 37 alert sound names, in order.
constexpr u32 kAlertSoundCount = 37;
extern const char16_t* const kAlertSoundNames[kAlertSoundCount];

// Appends the 37 names to "poidlg.poiVoicesNames" (callers do so when the
// list is empty).
void FillAlertSoundNames();
