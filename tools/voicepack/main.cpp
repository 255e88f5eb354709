// voicepack: encodes a folder of WAV files (44,100 Hz mono 16-bit) into the
// sounds of a voice package: OUT/snd/<name>.adpcm and OUT/len.xml.
//
//   voicepack WAV_FOLDER OUT_FOLDER
#include "tools/voicepack/voice_builder.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--help") == 0)
    {
        std::fprintf(stderr, "usage: voicepack WAV_FOLDER OUT_FOLDER\n");
        return 2;
    }
    std::vector<VoiceSound> sounds;
    std::string error;
    if (!BuildVoiceSounds(argv[1], argv[2], sounds, error))
    {
        std::fprintf(stderr, "voicepack: %s\n", error.c_str());
        return 1;
    }
    const std::string xml = VoiceLengthXml(sounds);
    const std::string lenPath = std::string(argv[2]) + "/len.xml";
    if (!WriteVoiceFile(lenPath, xml))
    {
        std::fprintf(stderr, "voicepack: cannot write %s\n", lenPath.c_str());
        return 1;
    }
    return 0;
}
