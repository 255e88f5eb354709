// Builds the sound half of a voice package from WAV files: each
// "<name>.wav" of a folder (44,100 Hz, mono, 16-bit PCM) becomes
// "snd/<name>.adpcm" (speech/adpcm.h's encoder) in the output folder, and
// "len.xml" lists every sound's playing time in seconds, the sample count of
// its decoded file over 44,100. The sentence file, "id.tag" and the packing
// are the kit step's (scripts/kit.d/35-voices).
#pragma once

#include <string>
#include <vector>

struct VoiceSound
{
    std::string name;
    size_t samples = 0; // decoded samples of its file
};

// False (with error set) when the folder holds no WAV file, a file is not
// 44,100 Hz mono 16-bit PCM, a name is not [a-z0-9_]+, or a file cannot be
// written. sounds lists what was written, by name.
bool BuildVoiceSounds(const std::string& wavFolder, const std::string& outFolder, std::vector<VoiceSound>& sounds,
                      std::string& error);
// Writes a file of the package (no sync: the kit is made anew when lost).
bool WriteVoiceFile(const std::string& path, const std::string& text);
// The text of "len.xml" for the sounds.
std::string VoiceLengthXml(const std::vector<VoiceSound>& sounds);
