// The kit's synthetic voices, made by the kit step as `make kit` makes them:
// the packages, their XML, their sounds against espeak-ng's speech, and every
// sentence guidance can say.
#include "core/fsys.h"
#include "core/text_convert.h"
#include "gui/resource_locator.h"
#include "navcon/announcer.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "platform/wav_file.h"
#include "speech/adpcm.h"
#include "speech/speech_table.h"
#include "speech/voice_packs.h"
#include "tests/support/python_runner.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

using speechnav::CSpeechTable;
using speechnav::Sentence;
using speechnav::SentencePart;
using speechnav::SoundList;

namespace
{
// The voice step run once per test process, keeping its sounds.
struct VoiceKit
{
    // Belongs to the static kit in Voices, so the folder outlives the single tests that read from
    // it.
    TempDir dir;
    // True only if the step's command exited with 0.
    bool made = false;
    // The folder the step builds the kit into, with the finished packages.
    std::string Kit() const { return dir.Path("kit"); }
    // A path among the working files the step leaves behind: the unpacked XML and sounds of each
    // pack, and the WAV files they were made from.
    std::string Kept(const std::string& what) const { return dir.Path("kept/" + what); }
};

// The static locals are initialised on the first call, which runs the step; later calls return the
// same kit at once. The kit has to be declared before the flag, because the flag's initialiser
// fills it in.
const VoiceKit& Voices()
{
    static VoiceKit kit;
    static const bool once = [] {
        // The variable in front of the command tells the step where to keep its working files.
        // Both output streams go to log.txt, which SetUp shows when the step fails.
        const std::string command = "VQ_VOICE_KEEP=" + kit.dir.Path("kept") + " " + std::string(VQ_SOURCE_DIR)
                                    + "/scripts/kit.d/35-voices " + VQ_BINARY_DIR + " " + kit.Kit() + " "
                                    + VQ_SOURCE_DIR + " >" + kit.dir.Path("log.txt") + " 2>&1";
        kit.made = std::system(command.c_str()) == 0;
        return true;
    }();
    (void)once;
    return kit;
}

class VoiceKitTest : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can count on the step
    // having succeeded.
    void SetUp() override
    {
        ASSERT_TRUE(Voices().made) << Voices().dir.ReadFile("log.txt");
    }
};

// Gives an empty list when the file cannot be read within the 64 MiB limit; callers notice this as
// a wrong number of samples.
std::vector<i16> DecodeFile(const std::string& path)
{
    std::string codes;
    if (!plat::ReadWholeFile(path, codes, 64u << 20))
        return {};
    // Each byte holds two 4-bit codes and each code gives one sample.
    std::vector<i16> pcm(2 * codes.size());
    speechnav::DecodeAdpcm(reinterpret_cast<const u8*>(codes.data()), codes.size(), pcm.data());
    return pcm;
}

// The sound names of a voice's sounds folder.
std::vector<std::string> SoundNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::string& f : plat::ListDirectory(folder))
    {
        // The suffix has six characters. Asking for more than six keeps a file called just
        // ".adpcm" from giving an empty name; "a.adpcm" gives "a".
        if (f.size() > 6 && f.compare(f.size() - 6, 6, ".adpcm") == 0)
            names.push_back(f.substr(0, f.size() - 6));
    }
    return names;
}

// The common pack "uni" is not a language here, so the signal-to-noise test does not cover its
// sounds.
const char* const kLanguages[] = {"eng", "deu"};
} // namespace

TEST_F(VoiceKitTest, MakesBothPackagesAndTheCommonPackWithReadableXml)
{
    for (const char* pack : {"app/voices/eng_m_synth.fpak", "app/voices/deu_m_synth.fpak", "app/voicesUNI/uni.fpak"})
        EXPECT_TRUE(plat::FileExists(Voices().dir.Path(std::string("kit/") + pack))) << pack;
    // Without the tool the test ends as skipped: the package files have been checked by then, but
    // the XML and the tag have not.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not installed";
    for (const char* file : {"eng/pack/speech.xml", "eng/pack/len.xml", "deu/pack/speech.xml", "deu/pack/len.xml",
                             "uni/pack/uni.xml", "uni/pack/len.xml"})
    {
        // With --noout the tool prints no document and reports errors only. This checks that the
        // XML is well formed, not what it says.
        const std::string command = "xmllint --noout " + Voices().Kept(file) + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << file;
    }
    std::string tag;
    ASSERT_TRUE(plat::ReadWholeFile(Voices().Kept("eng/pack/id.tag"), tag, 1000));
    // The whole file is compared, so even a line break at its end would fail.
    EXPECT_EQ(tag, "English (Synthetic voice)");
}

// A decoder written apart from ours, from the format's description, gives
// the same samples for every sound of the kit.
TEST_F(VoiceKitTest, AnIndependentDecoderGivesTheSameSamples)
{
    const std::string python = FindPython();
    // Unlike xmllint above, a missing Python fails the test instead of skipping it.
    ASSERT_FALSE(python.empty());
    // The high half of a byte is decoded first, and the index moves before the step is looked up.
    // Code 7 at the start moves it from 0 to 8, so the step is 16 and the sample 2 + 16 + 8 + 4 =
    // 30. The averaging runs forward in place, so it uses the next sample before that one is
    // averaged, and it leaves the last two alone. int(t / 2) cuts towards zero as C++ division
    // does: -3 gives -1, where Python's // would give -2.
    const char* script = R"(
import struct, sys, zlib
STEPS = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80,
         88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598,
         658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327,
         3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289,
         16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767]
ADJUST = [-1, -1, -1, -1, 2, 4, 6, 8]
for path in sys.stdin.read().split():
    data = open(path, 'rb').read()
    p, i, out = 0, 0, []
    for b in data:
        for c in (b >> 4, b & 15):
            i = min(88, max(0, i + ADJUST[c & 7]))
            s = STEPS[i]
            d = (s >> 3) + (s if c & 4 else 0) + (s >> 1 if c & 2 else 0) + (s >> 2 if c & 1 else 0)
            p = max(-32768, min(32767, p - d if c & 8 else p + d))
            out.append(p)
    for k in range(len(out) - 2):
        t = out[k] + out[k + 1]
        out[k] = int(t / 2)
    print(path, len(out), zlib.crc32(struct.pack('<%dh' % len(out), *out)))
)";
    std::string input;
    // Keyed by path because the script prints the path with each result. Paths must be free of
    // spaces, since both sides split on whitespace.
    std::map<std::string, std::pair<size_t, unsigned long>> ours;
    for (const char* lang : {"eng", "deu", "uni"})
    {
        const std::string folder = Voices().Kept(std::string(lang) + "/pack/snd");
        for (const std::string& name : SoundNames(folder))
        {
            const std::string path = folder + "/" + name + ".adpcm";
            const std::vector<i16> pcm = DecodeFile(path);
            // The samples are laid out low byte first on any machine, matching the little-endian
            // format the script packs, so the two checksums cover the same bytes.
            std::string le(pcm.size() * 2, '\0');
            for (size_t k = 0; k < pcm.size(); k++)
            {
                // The cast to unsigned makes a negative sample split cleanly: -2 becomes FE, then
                // FF.
                le[2 * k] = static_cast<char>(static_cast<u16>(pcm[k]) & 0xFF);
                le[2 * k + 1] = static_cast<char>(static_cast<u16>(pcm[k]) >> 8);
            }
            ours[path] = {pcm.size(), crc32(0L, reinterpret_cast<const Bytef*>(le.data()), static_cast<uInt>(le.size()))};
            input += path + "\n";
        }
    }
    // Guards against empty folders, with which the comparison below would pass without checking
    // anything.
    ASSERT_GT(ours.size(), 100u);
    const std::vector<std::string> lines = RunPythonText(python, script, input);
    // One line is due for each sound; a script that breaks off early shows here.
    ASSERT_EQ(lines.size(), ours.size());
    for (const std::string& line : lines)
    {
        std::istringstream in(line);
        std::string path;
        size_t count = 0;
        unsigned long crc = 0;
        in >> path >> count >> crc;
        SCOPED_TRACE(path);
        // Checked before the lookups below, because operator[] would quietly add an unknown path.
        ASSERT_TRUE(ours.count(path));
        EXPECT_EQ(ours[path].first, count);
        EXPECT_EQ(ours[path].second, crc);
    }
}

// Each sound against espeak-ng's speech it was made from, both through the
// decoder's two-tap average: at least 30 dB signal to noise.
TEST_F(VoiceKitTest, EverySoundKeepsItsSpeechAbove30Db)
{
    size_t checked = 0;
    for (const char* lang : kLanguages)
    {
        const std::string wavFolder = Voices().Kept(std::string(lang) + "/wav");
        for (const std::string& name : SoundNames(Voices().Kept(std::string(lang) + "/pack/snd")))
        {
            SCOPED_TRACE(std::string(lang) + "/" + name);
            plat::WavData wav;
            ASSERT_TRUE(plat::ReadWavFile(wavFolder + "/" + name + ".wav", wav));
            std::vector<i16> input = wav.samples;
            std::vector<i16> decoded = DecodeFile(Voices().Kept(std::string(lang) + "/pack/snd/" + name + ".adpcm"));
            // Two codes fill a byte, so an odd number of samples decodes to one more than went in:
            // 2205 become 2206. The surplus is cut off before comparing.
            ASSERT_GE(decoded.size(), input.size());
            decoded.resize(input.size());
            // The decoded sound has been through this average already. Giving the original the
            // same treatment keeps the filter's own effect from counting as noise.
            speechnav::SmoothAdpcmSamples(input.data(), input.size());
            double signal = 0;
            double noise = 0;
            for (size_t k = 0; k < input.size(); k++)
            {
                signal += double(input[k]) * input[k];
                // A difference can reach 65535, whose square does not fit in a 32-bit int, so the
                // product is taken in double.
                noise += double(input[k] - decoded[k]) * (input[k] - decoded[k]);
            }
            // 30 dB means a signal power 1000 times that of the noise. The floor of 1 avoids
            // dividing by zero when both agree exactly; a silent original gives minus infinity and
            // fails.
            EXPECT_GE(10 * std::log10(signal / std::max(noise, 1.0)), 30.0);
            checked++;
        }
    }
    EXPECT_GT(checked, 100u);
}

namespace
{
// Every manoeuvre list guidance can speak of: each type alone, turns of every
// direction, roundabout exits 1 to 9, and each after another manoeuvre (so
// it is neither first nor last) and before one.
std::vector<std::vector<navcon::ManoeuvreEntry>> ManoeuvreLists()
{
    using navcon::ManoeuvreEntry;
    // Eight turns, nine roundabout exits and three others make 20 entries; each goes into four
    // lists, 80 in all.
    std::vector<ManoeuvreEntry> singles;
    for (i32 d = -3; d <= 4; d++)
        singles.push_back({navcon::kManoeuvreTurn, d, 0});
    for (i32 e = 1; e <= 9; e++)
        singles.push_back({navcon::kManoeuvreRoundabout, e, 0});
    singles.push_back({navcon::kManoeuvreExit, 3, 0});
    singles.push_back({navcon::kManoeuvreWaypoint, 1, 0});
    singles.push_back({navcon::kManoeuvreNone, 0, 0});
    std::vector<std::vector<ManoeuvreEntry>> lists;
    // The fixed neighbour that is put before, after, or on both sides of each entry.
    const ManoeuvreEntry turn{navcon::kManoeuvreTurn, 2, 0};
    for (const ManoeuvreEntry& m : singles)
    {
        lists.push_back({m});
        lists.push_back({turn, m});
        lists.push_back({m, turn});
        lists.push_back({turn, m, turn});
    }
    return lists;
}

// The sentences the announcer makes of those lists, and those the route jobs
// make.
std::vector<Sentence> AllSentences()
{
    std::vector<Sentence> sentences;
    // One announcer serves all lists. Its message is copied into the result after each build,
    // before the next build replaces it.
    navcon::CAnnouncer announcer;
    for (const auto& list : ManoeuvreLists())
    {
        announcer.BuildFarMessage(list);
        sentences.push_back(announcer.GetMessage());
        // A waypoint alone has no short message: nothing is said then.
        announcer.BuildShortMessage(list);
        if (!announcer.GetMessage().empty())
            sentences.push_back(announcer.GetMessage());
    }
    // The distance messages vary only in the distance, so one fixed manoeuvre is enough.
    const std::vector<navcon::ManoeuvreEntry> one{{navcon::kManoeuvreTurn, -2, 0}};
    for (const i32 step : navcon::kDistanceSteps)
    {
        announcer.BuildDistanceMessage(one, CFixed::FromInt(step));
        sentences.push_back(announcer.GetMessage());
    }
    // The last two sentences are put together by hand, without the announcer.
    sentences.push_back({SentencePart{CStr(u"junction"),
                                      {{u"type", u"waypoint"}, {u"data", u"0"}, {u"cmd", u"short"}}}});
    sentences.push_back({SentencePart{CStr(u"gps_signal_lost"), {}}});
    return sentences;
}
} // namespace

TEST_F(VoiceKitTest, EverySentenceGuidanceMakesIsSaidWithSoundsThatExist)
{
    // Sentences hold command ids and parameters, not sounds, so the same list serves both
    // languages.
    const std::vector<Sentence> sentences = AllSentences();
    for (const char* package : {"eng_m_synth.fpak", "deu_m_synth.fpak"})
    {
        SCOPED_TRACE(package);
        // A new file system for each package, so nothing of the previous voice can stand in for a
        // sound this one lacks.
        fsys::CFileSystem fs;
        // Both links must be there before the package is mounted: it is named by file name alone,
        // and the kit's folders are reached through them.
        fs.AddLink(u"voices", Utf8ToWide(Voices().dir.Path("kit/app/voices").c_str(), Voices().dir.Path("kit/app/voices").size()));
        fs.AddLink(u"voicesUNI", Utf8ToWide(Voices().dir.Path("kit/app/voicesUNI").c_str(),
                                            Voices().dir.Path("kit/app/voicesUNI").size()));
        ASSERT_EQ(speechnav::MountVoicePackage(Utf8ToWide(package, std::strlen(package)), &fs),
                  speechnav::VoiceMountResult::Mounted);
        CSpeechTable table;
        const speechnav::SpeechLoadReport report = table.LoadSpeechTable(&fs);
        EXPECT_EQ(report.filesRead, 4u);
        EXPECT_TRUE(report.errors.empty());
        ResourceLocator locator(&fs);
        size_t said = 0;
        for (const Sentence& sentence : sentences)
        {
            SoundList sounds;
            // False would mean that a sentence uses a command this voice does not define.
            ASSERT_TRUE(table.BuildSentence(sentence, sounds));
            // Every part of a sentence says something.
            for (const SentencePart& part : sentence)
            {
                SoundList partSounds;
                // Each part is expanded by itself as well, because BuildSentence leaves out what
                // follows the second long part and would hide a silent part there.
                ASSERT_TRUE(table.Expand(part.commandId, part.parameters, partSounds));
                EXPECT_FALSE(partSounds.empty()) << WideToUtf8String(part.commandId);
            }
            for (const CStr& sound : sounds)
            {
                SCOPED_TRACE(WideToUtf8String(sound));
                EXPECT_FALSE(locator.OpenSound(sound).IsEmpty());
                // A sound without an entry in len.xml reads as 0, so this also finds missing
                // lengths.
                EXPECT_GT(table.GetSoundLength(sound).raw, 0);
            }
            EXPECT_GT(table.GetSentenceLength(sentence).raw, 0);
            said += sounds.empty() ? 0 : 1;
        }
        EXPECT_EQ(said, sentences.size());
        SoundList chime;
        EXPECT_TRUE(table.ExpandCommand(u"chime", chime));
        // The chime must be exactly one sound, and the next check opens it from the mounted packs.
        ASSERT_EQ(chime.size(), 1u);
        EXPECT_FALSE(locator.OpenSound(chime[0]).IsEmpty());
    }
}
