// The voice settings in the application, in-process: start-up scans the voice
// packages and mounts the chosen speaker (a first start takes settings.ini's
// voice), "VoiceSettings" and "VoiceSelectUpdate", the test sentence and the
// volume heard through the WAV output, and the choice read back at the next
// start.
#include "core/text_convert.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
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
// Three speakers in two languages, each with a single command "test" that plays a tone of its own
// frequency, so the samples in the WAV file tell which speaker was heard. m_tests holds the
// samples expected of each speaker under its pack's file name.
class AppVoice : public AppTest
{
protected:
    void SetUp() override
    {
        // The base comes first: it makes the application and removes the old configuration. The
        // packs must be there before RunApp, whose start-up scans them.
        AppTest::SetUp();
        WriteVoice("deu_m_max.fpak", "German (Max)", 400);
        // The tag begins with a UTF-8 byte order mark, which MountedVoice returns unchanged while
        // the dialogs must still show plain "Ann". The literal is split because the E of "English"
        // is a hex digit and would otherwise be read as part of the \xBF escape.
        WriteVoice("eng_f_ann.fpak", "\xEF\xBB\xBF" "English (Ann)", 700);
        WriteVoice("eng_m_bob.fpak", "English (Bob)", 900);
        // The common pack has no commands, so the ones counted in the speech table come from the
        // mounted speaker alone.
        WriteRootPack("app/voicesUNI/uni.fpak", {{"uni.xml", "<speechnav/>"}});
        FrameRunOptions o = app->GetRunOptions();
        o.audio.kind = plat::AudioChoice::Kind::Wav;
        o.audio.wavPath = dir.Path("speech.wav");
        app->SetRunOptions(o);
    }
    void TearDown() override
    {
        // The application goes before the packs it has mounted are deleted. The device root is
        // shared by the tests of the process, so files left here would show up in the next one.
        AppTest::TearDown();
        // A missing settings.ini leaves the values read before: an empty one
        // clears them for the tests that follow.
        WriteRootFile("settings.ini", "");
        std::filesystem::remove_all(RootPath("app/voices"));
        std::filesystem::remove_all(RootPath("app/voicesUNI"));
        plat::RemoveFile(RootPath("app/cvars.bin"));
    }
    // A speaker whose test sentence is one tone of its own.
    void WriteVoice(const std::string& name, const std::string& idTag, double frequency)
    {
        std::vector<i16> pcm(3000);
        for (size_t i = 0; i < pcm.size(); i++)
            pcm[i] = static_cast<i16>(9000 * std::sin(2 * 3.14159 * frequency * double(i) / 44100));
        const std::vector<u8> codes = speechnav::EncodeAdpcm(pcm.data(), pcm.size());
        // ADPCM is lossy, so the expected samples are the decoded codes and not the tone that went
        // in. Each code byte yields two samples, hence the doubled size.
        std::vector<i16>& played = m_tests[name];
        played.resize(2 * codes.size());
        speechnav::DecodeAdpcm(codes.data(), codes.size(), played.data());
        WriteRootPack("app/voices/" + name,
                  {{"id.tag", idTag},
                   {"speech.xml", R"(<speechnav><command id="test"><sound name="test"/></command></speechnav>)"},
                   {"len.xml", R"(<speechnav><sounds><sound id="test" length="0.1"/></sounds></speechnav>)"},
                   {"snd/test.adpcm", std::string(codes.begin(), codes.end())}});
    }
    // Reads the whole file again on each call, so that WaitForSamples can watch it grow while the
    // player is writing.
    std::vector<i16> Written()
    {
        plat::WavData wav;
        plat::ReadWavFile(dir.Path("speech.wav"), wav);
        return wav.samples;
    }
    // The samples written once at least count are there.
    std::vector<i16> WaitForSamples(size_t count)
    {
        // Not an ASSERT, which cannot be used in a function that returns a value: after a timeout
        // the samples found so far go back to the caller. More than count samples also end the
        // wait, so callers compare the exact size or contents themselves.
        EXPECT_TRUE(WaitUntil([&] { return Written().size() >= count; }, 20)) << count;
        return Written();
    }
    // Asks the file system which pack lies under /speechnav, independently of the voice variables,
    // so a test can check that the two agree.
    static std::string MountedVoice()
    {
        CStrA bytes;
        fsys::CFileSystem::Instance().Open(u"/speechnav/id.tag").ReadAll(bytes);
        return std::string(bytes.GetData(), bytes.GetLength());
    }

    std::map<std::string, std::vector<i16>> m_tests;
};
} // namespace

TEST_F(AppVoice, StartUpScansThePackagesAndMountsTheFirstLanguage)
{
    SetMaxFrames(3);
    app->script = [&](int f) {
        if (f != 0)
            return;
        CVoiceDialog& voice = app->GetVoiceDialog();
        EXPECT_EQ(FindDialog(CStr(u"voiceDlg")), &voice);
        // Three packs but two languages: Ann and Bob share English. German has index 0 and English
        // 1, which is also why button1 picks English in the chooser below.
        EXPECT_EQ(voice.GetLanguageTable().size(), 2u);
        EXPECT_EQ(g_voiceLang.Get(), 0);
        EXPECT_EQ(g_voiceType.Get(), 1);
        EXPECT_EQ(MountedVoice(), "German (Max)");
        // The sentences of that voice were loaded.
        EXPECT_EQ(app->GetSpeechTable().GetCommandCount(), 1u);

        ExecuteCommand(u"VoiceSettings");
        EXPECT_EQ(GetTopDialog(), &voice);
        EXPECT_EQ(static_cast<CLabel*>(voice.GetControlByName(CStr(u"speakerName")))->GetText(), u"Max");
        // The chooser, then English: its first speaker is Ann.
        ExecuteCommand(u"TestPress voiceButton");
        EXPECT_EQ(GetTopDialog(), &app->GetChoiceDialog());
        ExecuteCommand(u"TestPress button1");
        EXPECT_EQ(GetTopDialog(), &app->GetVoiceSelectDialog());
        // Choosing the language mounts its first speaker at once, before anything is confirmed.
        EXPECT_EQ(MountedVoice(), "\xEF\xBB\xBF" "English (Ann)");
        // "VoiceSelectUpdate" fills the speaker dialog from the selection.
        app->GetVoiceSelectDialog().m_speakerName.SetText(CStr());
        // The label was emptied just before, so "Ann" can only have come from this command.
        ExecuteCommand(u"VoiceSelectUpdate");
        EXPECT_EQ(app->GetVoiceSelectDialog().m_speakerName.GetText(), u"Ann");
        EXPECT_EQ(app->GetVoiceSelectDialog().m_voiceNumbers.GetText(), u"1 / 2");
        EXPECT_EQ(app->GetVoiceSelectDialog().m_flagPicture.MapImageName(u"contents"), u"ico_eng");
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppVoice, FirstStartTakesTheVoiceOfSettingsIni)
{
    // Takes the preset langID out of the start options; with it the start would count as one on a
    // device used before.
    MakeFirstRun();
    // WriteRootFile also loads the settings again, so they are in force before RunApp. "male" must
    // pass over Ann, the first English speaker, and reach Bob.
    WriteRootFile("settings.ini", "[application]\nvoiceLang=ENG\nvoiceType=male\n");
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_EQ(g_voiceLang.Get(), 1);
        EXPECT_EQ(g_voiceType.Get(), 2);
        EXPECT_EQ(MountedVoice(), "English (Bob)");
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppVoice, TestSentenceVolumeAndTheChoiceKeptForTheNextStart)
{
    // The script works in three steps on frames 0, 1 and 2, because the sentences of a newly
    // chosen voice are rebuilt between frames.
    SetMaxFrames(6);
    app->script = [&](int f) {
        if (f == 0)
        {
            // Full volume: the test sentence plays as decoded.
            ExecuteCommand(u"VoiceSettings");
            app->GetVoiceDialog().SetVolume(65535);
            ExecuteCommand(u"TestPress testButton");
            // Max is still the mounted speaker here, and nothing else has been played, so the
            // whole file must equal his sentence.
            const std::vector<i16>& max = m_tests["deu_m_max.fpak"];
            EXPECT_EQ(WaitForSamples(max.size()), max);

            // English's second speaker, half volume, speech warnings changed, OK.
            ExecuteCommand(u"TestPress voiceButton");
            ExecuteCommand(u"TestPress button1");
            ExecuteCommand(u"TestPress rightButton");
            EXPECT_EQ(MountedVoice(), "English (Bob)");
            ExecuteCommand(u"TestPress confirmButton");
        }
        if (f == 1)
        {
            // The sentences of the new voice were rebuilt before this frame.
            EXPECT_EQ(GetTopDialog(), &app->GetVoiceDialog());
            // Half of 65535. The two variables below are changed while the dialog is open, and OK
            // has to keep them along with the volume.
            app->GetVoiceDialog().GetVolumeSlider().SetValue(32767);
            g_voiceSigLost.Set(true);
            g_voiceSpeechMap.Set(false);
            ExecuteCommand(u"TestPress okButton");
        }
        if (f == 2)
        {
            EXPECT_NE(GetTopDialog(), &app->GetVoiceDialog());
            // Speech on the map screen is off now: the prompt is forced.
            ExecuteCommand(u"VoiceCommand *test");
            const std::vector<i16>& bob = m_tests["eng_m_bob.fpak"];
            // The file still begins with Max's sentence from frame 0, so Bob's samples start at
            // this offset.
            const size_t before = m_tests["deu_m_max.fpak"].size();
            const std::vector<i16> all = WaitForSamples(before + bob.size());
            // The exact size shows that browsing the speakers added no sound, and it keeps the
            // index below in range. The tolerance of 1 covers rounding: 9000 * 32767 / 65535 is
            // 4499.9, which integer division cuts to 4499.
            ASSERT_EQ(all.size(), before + bob.size());
            // Half volume: every sample about half of the full one.
            for (size_t i = 0; i < bob.size(); i++)
                ASSERT_LE(std::abs(all[before + i] - bob[i] * 32767 / 65535), 1) << i;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);

    // The next start reads the choice back from "app/cvars.bin".
    ResetVoiceVariables();
    // The variables are globals that outlive the application, so they were reset above; what the
    // next start finds must come from the file. NewApp would by default delete that file, so the
    // application is replaced by hand.
    g_frameState = FrameState{};
    // Copied before the old application is destroyed; the copy carries the WAV output over to the
    // new one.
    const FrameRunOptions options = app->GetRunOptions();
    app.reset();
    app = std::make_unique<ScriptedApp>();
    app->SetRunOptions(options);
    SetMaxFrames(3);
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_EQ(g_voiceLang.Get(), 1);
        EXPECT_EQ(g_voiceType.Get(), 2);
        EXPECT_EQ(g_voiceVolume.Get(), 32767);
        EXPECT_TRUE(g_voiceSigLost.Get());
        EXPECT_FALSE(g_voiceSpeechMap.Get());
        EXPECT_EQ(MountedVoice(), "English (Bob)");
        ASSERT_NE(app->GetPlayer(), nullptr);
        // The requested volume holds the 16-bit value in both halves of a 32-bit word: 32767 *
        // 65537 is 0x7FFF7FFF.
        EXPECT_EQ(app->GetPlayer()->GetRequestedVolume(), 32767u * 65537u);
        ExecuteCommand(u"VoiceSettings");
        CVoiceDialog& voice = app->GetVoiceDialog();
        EXPECT_EQ(voice.GetVolumeSlider().GetValue(), 32767);
        // The check boxes must show the values read back, each the one set in frame 1 of the first
        // run.
        EXPECT_TRUE(static_cast<CButton*>(voice.GetControlByName(CStr(u"sigLostCheckBox")))->IsChecked());
        EXPECT_FALSE(static_cast<CButton*>(voice.GetControlByName(CStr(u"speechMapCheckBox")))->IsChecked());
        EXPECT_EQ(static_cast<CLabel*>(voice.GetControlByName(CStr(u"speakerName")))->GetText(), u"Bob");
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppVoice, SpeechOffSilencesGuidance)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_TRUE(app->IsSpeechEnabled());
        // The application follows the variable at once, with no dialog, command or further frame
        // in between; the test checks both directions.
        g_voiceSpeech.Set(false);
        EXPECT_FALSE(app->IsSpeechEnabled());
        g_voiceSpeech.Set(true);
        EXPECT_TRUE(app->IsSpeechEnabled());
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppVoice, SettingsCommandsShowTheirDialogs)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        // The table is built inside the script and points at dialogs the application owns, so it
        // is valid only while that application lives.
        const std::pair<const char16_t*, CDialog*> cases[] = {
            {u"VoiceSettings", &app->GetVoiceDialog()},
            {u"DisplaySettings", &app->GetDisplayDialog()},
            {u"DisplayTourismSettings", &app->GetDisplayTourismDialog()},
            {u"MapSettings", &app->GetMapSettingsDialog()},
        };
        for (const auto& [command, dialog] : cases)
        {
            ExecuteCommand(command);
            // The command's name goes into the message, since all the cases fail on this same
            // line.
            EXPECT_EQ(GetTopDialog(), dialog) << WideToUtf8String(CStr(command));
            CloseTopDialog();
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}
