// The application's speech, in-process: the voice package mounted at
// start-up with the common pack, the sentences rebuilt, "VoiceCommand" and the
// sentence service played through the player into a WAV file.
#include "platform/wav_file.h"
#include "shell/command.h"
#include "speech/adpcm.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/wait_until.h"
#include "tools/vqpack/pack_writer.h"

#include <cmath>
#include <filesystem>

namespace
{
// A voice of two sounds and the common pack with a third.
class AppSpeech : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        WriteRootPack("app/voices/eng_m_test.fpak",
                  {{"id.tag", "English (Test)"},
                   {"speech.xml", R"(<speechnav><command id="hello"><sound name="hi"/><sound name="there"/></command>
                                     <command id="junction"><sound name="hi" type="turning"/></command></speechnav>)"},
                   {"len.xml", R"(<speechnav><sounds><sound id="hi" length="0.5"/><sound id="there" length="0.25"/>
                                  </sounds></speechnav>)"},
                   {"snd/hi.adpcm", Sound("hi", 2000, 300)},
                   {"snd/there.adpcm", Sound("there", 3000, 500)}});
        WriteRootPack("app/voicesUNI/uni.fpak",
                  {{"uni.xml", R"(<speechnav><command id="chime"><sound name="chime"/></command></speechnav>)"},
                   {"len.xml", R"(<speechnav><sounds><sound id="chime" length="1"/></sounds></speechnav>)"},
                   {"snd/chime.adpcm", Sound("chime", 1000, 900)}});
        FrameRunOptions o = app->GetRunOptions();
        o.audio.kind = plat::AudioChoice::Kind::Wav;
        o.audio.wavPath = dir.Path("speech.wav");
        // At full volume the player writes the decoded samples as they are.
        o.startSettings.push_back({CStr(u"voicedlg.volume"), CStr(u"65535")});
        app->SetRunOptions(o);
    }
    void TearDown() override
    {
        AppTest::TearDown();
        std::filesystem::remove_all(RootPath("app/voices"));
        std::filesystem::remove_all(RootPath("app/voicesUNI"));
    }
    // The file of a tone, and what the player plays for it.
    std::string Sound(const std::string& name, size_t samples, double frequency)
    {
        std::vector<i16> pcm(samples);
        for (size_t i = 0; i < samples; i++)
            pcm[i] = static_cast<i16>(8000 + 5000 * std::sin(2 * 3.14159 * frequency * double(i) / 44100));
        const std::vector<u8> codes = speechnav::EncodeAdpcm(pcm.data(), pcm.size());
        std::vector<i16>& played = m_played[name];
        played.resize(2 * codes.size());
        speechnav::DecodeAdpcm(codes.data(), codes.size(), played.data());
        return std::string(codes.begin(), codes.end());
    }
    std::vector<i16> Played(std::initializer_list<const char*> names)
    {
        std::vector<i16> all;
        for (const char* n : names)
            all.insert(all.end(), m_played[n].begin(), m_played[n].end());
        return all;
    }
    size_t Written()
    {
        plat::WavData wav;
        return plat::ReadWavFile(dir.Path("speech.wav"), wav) ? wav.samples.size() : 0;
    }
    std::vector<i16> WrittenSamples()
    {
        plat::WavData wav;
        plat::ReadWavFile(dir.Path("speech.wav"), wav);
        return wav.samples;
    }

    std::map<std::string, std::vector<i16>> m_played;
};
} // namespace

TEST_F(AppSpeech, VoiceCommandPlaysTheMountedVoiceAndTheCommonPack)
{
    SetMaxFrames(4);
    app->script = [&](int f) {
        if (f != 0)
            return;
        ASSERT_NE(app->GetPlayer(), nullptr);
        // Start-up mounted the package and the common pack and had the
        // sentences rebuilt before the first frame's tick.
        EXPECT_EQ(app->GetSpeechTable().GetCommandCount(), 3u);
        ExecuteCommand(u"VoiceCommand hello");
        ExecuteCommand(u"VoiceCommand *chime");
        const size_t both = Played({"hi", "there", "chime"}).size();
        ASSERT_TRUE(WaitUntil([&] { return Written() >= both; }, 20));
        EXPECT_EQ(WrittenSamples(), Played({"hi", "there", "chime"}));

        // Speech off: only "*" with a name speaks.
        app->SetSpeechEnabled(false);
        ExecuteCommand(u"VoiceCommand hello");
        ExecuteCommand(u"VoiceCommand *");
        ExecuteCommand(u"VoiceCommand ");
        ExecuteCommand(u"VoiceCommand *unknown");
        ExecuteCommand(u"VoiceCommand *hello");
        const size_t more = both + Played({"hi", "there"}).size();
        ASSERT_TRUE(WaitUntil([&] { return Written() >= more; }, 20));
        EXPECT_EQ(WrittenSamples(), Played({"hi", "there", "chime", "hi", "there"}));
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppSpeech, GuidanceSentencesAreSaidAndMeasured)
{
    SetMaxFrames(4);
    app->script = [&](int f) {
        if (f != 0)
            return;
        const speechnav::Sentence sentence{
            {CStr(u"junction"), {{u"type", u"turning"}}}, {CStr(u"hello"), {}}, {CStr(u"missing"), {}}};
        EXPECT_EQ(app->QuerySentenceLength(sentence).raw, CFixed(1.25).raw);
        app->SpeakSentence(sentence);
        const size_t all = Played({"hi", "hi", "there"}).size();
        ASSERT_TRUE(WaitUntil([&] { return Written() >= all; }, 20));
        EXPECT_EQ(WrittenSamples(), Played({"hi", "hi", "there"}));
        // Silenced, nothing more is said of what was queued.
        EXPECT_TRUE(app->SilenceSpeech(5000));
        app->SetSpeechEnabled(false);
        app->SpeakSentence(sentence);
        EXPECT_EQ(app->GetSoundQueue().GetCount(), 0u);
    };
    EXPECT_EQ(app->RunApp(), 0);
    // The player was stopped by OnExit.
    ASSERT_NE(app->GetPlayer(), nullptr);
    EXPECT_FALSE(app->GetPlayer()->IsRunning());
}
