// Sounds made in code for the player's tests: ADPCM files of known tones in
// a pack mounted as a speaker's "snd" folder, in a file tree of their own,
// and the PCM the player must play for them.
#pragma once

#include "core/fsys.h"
#include "gui/resource_locator.h"
#include "speech/adpcm.h"
#include "tools/vqpack/pack_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

// count samples of a tone around a positive offset, so no sample is 0 and
// the start of a sound can be found in a stream.
inline std::vector<i16> Tone(size_t count, double frequency, int amplitude = 6000, int offset = 9000)
{
    std::vector<i16> pcm(count);
    for (size_t i = 0; i < count; i++)
        pcm[i] = static_cast<i16>(offset + amplitude * std::sin(2 * 3.14159265 * frequency * double(i) / 44100));
    return pcm;
}

class TestSounds
{
public:
    // A sound of the given PCM (its ADPCM file, and what decoding gives).
    void Add(const std::string& name, const std::vector<i16>& pcm)
    {
        const std::vector<u8> codes = speechnav::EncodeAdpcm(pcm.data(), pcm.size());
        m_files[name] = std::string(codes.begin(), codes.end());
        std::vector<i16> decoded(2 * codes.size());
        speechnav::DecodeAdpcm(codes.data(), codes.size(), decoded.data());
        m_decoded[name] = decoded;
    }
    // Mounts the sounds at "/speechnav/snd" and links "spx" there.
    void Mount()
    {
        PackWriter pack;
        for (const auto& [name, bytes] : m_files)
            ASSERT_TRUE(pack.AddFile("snd/" + name + ".adpcm", bytes)) << pack.Error();
        std::vector<uint8_t> image;
        ASSERT_TRUE(pack.Build(image));
        m_fs.Remove(u"/speechnav");
        ASSERT_EQ(m_fs.MountPack(u"/speechnav", new fsys::CMemoryStream(image.data(), image.size())),
                  fsys::PackResult::Ok);
        m_fs.AddLink(u"spx", u"/speechnav/snd");
    }
    ResourceLocator& Locator() { return m_locator; }
    fsys::CFileSystem& Fs() { return m_fs; }
    // The samples the player plays for the sounds, one after the other.
    std::vector<i16> Played(const std::vector<std::string>& names) const
    {
        std::vector<i16> all;
        for (const std::string& n : names)
        {
            const std::vector<i16>& d = m_decoded.at(n);
            all.insert(all.end(), d.begin(), d.end());
        }
        return all;
    }

private:
    fsys::CFileSystem m_fs;
    ResourceLocator m_locator{&m_fs};
    std::map<std::string, std::string> m_files;
    std::map<std::string, std::vector<i16>> m_decoded;
};
