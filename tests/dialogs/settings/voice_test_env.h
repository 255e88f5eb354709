// The voice settings as the program shows them, without its frame: the
// shipped skins and texts on the desktop of the information screens' tests,
// the shared chooser, the speaker dialog, a real speech player on the null
// output, and voice packages written by the kit's packer into a temporary
// "voices" folder linked in the dialogs' file system. Every test starts with
// the voice variables at their defaults.
#pragma once

#include "core/text_convert.h"
#include "dialogs/settings/voice_dialog.h"
#include "dialogs/settings/voice_select_dialog.h"
#include "platform/audio.h"
#include "platform/paths.h"
#include "speech/sound_queue.h"
#include "speech/speech_queue.h"
#include "speech/speech_table.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/support/voice_settings.h"
#include "tests/support/temp_dir.h"
#include "tools/vqpack/pack_writer.h"

#include <algorithm>
#include <map>
#include <string>

class VoiceScreenTest : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        plat::MakeDirectories(m_dir.Path("voices"));
        plat::MakeDirectories(m_dir.Path("voicesUNI"));
        m_fs.AddLink(u"voices", Wide(m_dir.Path("voices")));
        m_fs.AddLink(u"voicesUNI", Wide(m_dir.Path("voicesUNI")));
        m_voice.SetFileSystem(&m_fs);
        m_voice.SetSpeech(&m_player, &m_sounds, &m_table);
        m_voice.BindChoiceDialog(&m_choice, &m_select);
        m_choice.SetSkinName(u"voice_set1");
        m_select.SetSkinName(u"voice_set2");
        ResetVoiceVariables();
    }
    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_voice.ClearSkin();
        m_select.ClearSkin();
        MenuScreenTest::TearDown();
        ResetVoiceVariables();
    }

    static CStr Wide(const std::string& text) { return Utf8ToWide(text.c_str(), text.size()); }

    // A voice package: its description and a sentence table saying "test".
    void WriteVoice(const std::string& name, const std::string& idTag)
    {
        PackWriter pack;
        ASSERT_TRUE(pack.AddFile("id.tag", idTag));
        ASSERT_TRUE(pack.AddFile("speech.xml", "<speechnav><command id=\"test\"><sound name=\"t_" + name +
                                                   "\"/></command></speechnav>"));
        ASSERT_TRUE(pack.AddFile("snd/t_" + name + ".adpcm", std::string(64, '\x11')));
        ASSERT_TRUE(pack.Write(m_dir.Path("voices/" + name))) << pack.Error();
    }
    void WriteCommonPack()
    {
        PackWriter pack;
        ASSERT_TRUE(pack.AddFile("uni.xml", "<speechnav/>"));
        ASSERT_TRUE(pack.Write(m_dir.Path("voicesUNI/uni.fpak"))) << pack.Error();
    }
    // The "id.tag" of the voice mounted at "/speechnav" (empty: none).
    std::string MountedVoice()
    {
        CStrA bytes;
        m_fs.Open(u"/speechnav/id.tag").ReadAll(bytes);
        return std::string(bytes.GetData(), bytes.GetLength());
    }
    // How many of the posted commands are this one; the posts are kept.
    size_t Posted(const std::string& command) const
    {
        return static_cast<size_t>(std::count(m_frame.m_posted.begin(), m_frame.m_posted.end(), command));
    }
    void ShowVoice()
    {
        m_voice.SetSkinName(u"voice");
        ASSERT_TRUE(ShowDialog(&m_voice));
    }

    TempDir m_dir;
    speechnav::CSoundQueue m_sounds{&m_locator};
    speechnav::CSpeechQueue m_player{&m_sounds, plat::CreateNullAudioOut()};
    speechnav::CSpeechTable m_table;
    CVoiceSelectDialog m_select;
    CVoiceDialog m_voice;
};
