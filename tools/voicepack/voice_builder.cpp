/*
 * Turns a folder of WAV files into encoded sound files and the XML that gives their lengths.
 * BuildVoiceSounds checks and encodes one file after another and records each in a list;
 * VoiceLengthXml formats that list, and WriteVoiceFile saves the text, so the build has to come
 * first. The build stops at the first file it refuses, and the sounds written before it stay in
 * the output folder.
 */
#include "tools/voicepack/voice_builder.h"

#include "platform/paths.h"
#include "platform/wav_file.h"
#include "speech/adpcm.h"
#include "speech/sound_queue.h"

#include <cstdio>
#include <fstream>

namespace
{
bool WriteBytes(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A failed open or write leaves the stream in an error state that flush does not clear, so
    // this one test covers all the steps.
    return static_cast<bool>(out.flush());
}

// Names made of these characters also need no escaping in the id attribute that VoiceLengthXml
// writes.
bool IsSoundName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name)
    {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}
} // namespace

bool WriteVoiceFile(const std::string& path, const std::string& text)
{
    return WriteBytes(path, text.data(), text.size());
}

bool BuildVoiceSounds(const std::string& wavFolder, const std::string& outFolder, std::vector<VoiceSound>& sounds,
                      std::string& error)
{
    sounds.clear();
    const std::string snd = outFolder + "/snd";
    if (!plat::MakeDirectories(snd))
    {
        error = "cannot make " + snd;
        return false;
    }
    for (const std::string& file : plat::ListDirectory(wavFolder))
    {
        // The suffix match is case-sensitive, and a file called just ".wav" is passed over because
        // no name would remain.
        if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".wav") != 0)
            continue;
        const std::string name = file.substr(0, file.size() - 4);
        if (!IsSoundName(name))
        {
            error = file + ": a sound name is made of a-z, 0-9 and _";
            return false;
        }
        plat::WavData wav;
        std::string why;
        if (!plat::ReadWavFile(wavFolder + "/" + file, wav, &why))
        {
            error = file + ": " + why;
            return false;
        }
        if (wav.rate != speechnav::kSoundRate || wav.channels != 1)
        {
            error = file + ": not 44,100 Hz mono";
            return false;
        }
        const std::vector<u8> codes = speechnav::EncodeAdpcm(wav.samples.data(), wav.samples.size());
        if (!WriteBytes(snd + "/" + name + ".adpcm", codes.data(), codes.size()))
        {
            error = "cannot write " + snd + "/" + name + ".adpcm";
            return false;
        }
        // Each byte of codes counts as two samples, so 22,050 bytes give 44,100 samples, which
        // VoiceLengthXml prints as 1.000000.
        sounds.push_back({name, 2 * codes.size()});
    }
    if (sounds.empty())
    {
        error = "no WAV file in " + wavFolder;
        return false;
    }
    return true;
}

std::string VoiceLengthXml(const std::vector<VoiceSound>& sounds)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<speechnav>\n  <sounds>\n";
    for (const VoiceSound& s : sounds)
    {
        char line[160];
        std::snprintf(line, sizeof line, "    <sound id=\"%s\" length=\"%.6f\"/>\n", s.name.c_str(),
                      static_cast<double>(s.samples) / speechnav::kSoundRate);
        xml += line;
    }
    xml += "  </sounds>\n</speechnav>\n";
    return xml;
}
