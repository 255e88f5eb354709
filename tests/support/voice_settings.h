// The voice settings' configuration variables are process-wide: tests that
// show the voice dialog or start the application put them back to their
// defaults first.
#pragma once

#include "dialogs/settings/voice_dialog.h"

#include <initializer_list>

inline void ResetVoiceVariables()
{
    g_voiceSpeech.Set(true);
    g_voiceType.Set(-1);
    g_voiceLang.Set(-1);
    g_voiceVolume.Set(43690);
    g_voiceAutoVolumeMinimum.Set(43690);
    g_voicePackFiles.Clear();
    g_voicePackIds.Clear();
    g_voiceSpeechMap.Set(true);
    g_voiceCommFail.Set(true);
    g_voiceSigLost.Set(false);
    g_voiceTrackingLost.Set(false);
    g_voiceAutoVolume.Set(false);
    // As start-up does after loading the configuration: every dependant
    // takes the values up.
    for (CVar* var : std::initializer_list<CVar*>{&g_voiceSpeech, &g_voiceType, &g_voiceLang, &g_voiceVolume,
                                                  &g_voiceAutoVolumeMinimum, &g_voicePackFiles, &g_voicePackIds,
                                                  &g_voiceSpeechMap, &g_voiceCommFail, &g_voiceSigLost,
                                                  &g_voiceTrackingLost, &g_voiceAutoVolume})
        var->NotifyChanged();
}
