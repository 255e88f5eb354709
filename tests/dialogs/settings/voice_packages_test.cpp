// Voice packages written by the kit's packer into a temporary "voices"
// folder: the scan, the language table, selection by code, the speaker
// arrows, what the choosers show, and mounting the selected speaker.
#include "tests/dialogs/settings/voice_test_env.h"

#include <cstdio>

namespace
{
class VoicePackages : public VoiceScreenTest
{
protected:
    // The package list as the scan would have left it, in this order.
    void SetPackages(std::initializer_list<const char16_t*> files)
    {
        std::vector<CStr> names;
        std::vector<CStr> ids;
        for (const char16_t* f : files)
        {
            names.push_back(CStr(f));
            ids.push_back(CStr(u"Voice (") + f + u")");
        }
        g_voicePackFiles.Set(names);
        g_voicePackIds.Set(ids);
        m_voice.BuildLanguageTable();
    }
    static std::string Table(const std::vector<std::vector<CStr>>& table)
    {
        std::string text;
        for (const std::vector<CStr>& entry : table)
        {
            text += "[";
            for (size_t i = 0; i < entry.size(); i++)
                text += (i ? " " : "") + WideToUtf8String(entry[i]);
            text += "]";
        }
        return text;
    }
};
} // namespace

TEST_F(VoicePackages, TableGroupsPackagesByCodeInOrderOfFirstAppearance)
{
    SetPackages({u"eng_f_ann.fpak", u"deu_m_max.fpak", u"eng_m_bob.fpak", u"plain.fpak"});
    EXPECT_EQ(Table(m_voice.GetLanguageTable()),
              "[eng eng_f_ann.fpak eng_m_bob.fpak][deu deu_m_max.fpak][plain.fpak plain.fpak]");
    EXPECT_EQ(m_voice.GetLanguageCode(0), u"eng");
    EXPECT_EQ(m_voice.GetLanguageCode(2), u"plain.fpak");
    EXPECT_TRUE(m_voice.GetLanguageCode(3).IsEmpty());
    EXPECT_TRUE(m_voice.GetLanguageCode(0xFFFFFFFFu).IsEmpty());

    // Language 0, speaker 2: eng_m_bob.fpak, "2 / 2" in the speaker dialog.
    m_select.SetSkinName(u"voice_set2");
    ASSERT_TRUE(ShowDialog(&m_select));
    g_voiceLang.Set(0);
    g_voiceType.Set(2);
    m_voice.ShowVoiceInfo();
    EXPECT_EQ(m_select.m_speakerName.GetText(), u"eng_m_bob.fpak");
    EXPECT_EQ(m_select.m_voiceNumbers.GetText(), u"2 / 2");
    EXPECT_EQ(m_select.m_speakerPicture.MapImageName(u"contents"), u"male");
    g_voiceType.Set(1);
    m_voice.ShowVoiceInfo();
    EXPECT_EQ(m_select.m_speakerPicture.MapImageName(u"contents"), u"female");
    g_voiceLang.Set(2);
    m_voice.ShowVoiceInfo();
    m_voice.ShowLanguageFlags();
    EXPECT_EQ(m_select.m_speakerPicture.MapImageName(u"contents"), u"unknown");
    EXPECT_EQ(m_select.m_flagPicture.MapImageName(u"contents"), u"ico_plain.fpak");
}

TEST_F(VoicePackages, SelectVoiceByCode)
{
    SetPackages({u"eng_f_ann.fpak", u"deu_m_max.fpak", u"eng_m_bob.fpak"});
    g_voiceLang.Set(1);
    g_voiceType.Set(1);
    struct Case
    {
        const char16_t* code;
        const char16_t* gender;
        bool result;
        i32 lang;
        i32 type;
    };
    const Case cases[] = {
        {u"ENG", u"Male", true, 0, 2},  // code without case, the first male speaker
        {u"", u"f", true, 0, 1},        // the language kept, its first female speaker
        {u"deu", u"x", false, 1, 1},    // the language is set, the gender refused
        {u"deu", u"f", false, 1, 1},    // no female German speaker
        {u"fra", u"", true, 1, 1},      // an unknown code keeps the language
        {u"eng", u"", true, 0, 1},      // no gender: the speaker stays
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(m_voice.SelectVoiceByCode(CStr(c.code), CStr(c.gender)), c.result) << WideToUtf8String(c.code);
        EXPECT_EQ(g_voiceLang.Get(), c.lang) << WideToUtf8String(c.code);
        EXPECT_EQ(g_voiceType.Get(), c.type) << WideToUtf8String(c.code);
    }
    // Without a table, and with a selection beyond it, nothing is chosen.
    g_voiceLang.Set(7);
    EXPECT_FALSE(m_voice.SelectVoiceByCode(CStr(), CStr(u"m")));
    SetPackages({});
    EXPECT_FALSE(m_voice.SelectVoiceByCode(CStr(u"eng"), CStr()));
}

TEST_F(VoicePackages, SpeakerArrowsWrap)
{
    SetPackages({u"eng_f_a.fpak", u"eng_m_b.fpak", u"eng_m_c.fpak", u"deu_m_d.fpak"});
    struct Case
    {
        i32 lang;
        i32 from;
        bool next;
        i32 to;
    };
    const Case cases[] = {
        {0, 3, true, 1}, {0, 1, false, 3}, {0, 2, true, 3}, {0, 2, false, 1}, // three speakers
        {1, 1, true, 1}, {1, 1, false, 1},                                    // one speaker
        {0, 4, true, 4}, {0, 0, false, 0}, {5, 1, true, 1},                   // no speaker named
    };
    for (const Case& c : cases)
    {
        g_voiceLang.Set(c.lang);
        g_voiceType.Set(c.from);
        c.next ? m_voice.OnNextSpeaker() : m_voice.OnPrevSpeaker();
        EXPECT_EQ(g_voiceType.Get(), c.to) << c.lang << " " << c.from << " " << c.next;
    }
}

TEST_F(VoicePackages, SpeakerNameOfADescription)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"English (Ann)", u"Ann"},         {u"English (Synthetic voice, female)", u"Synthetic voice, female"},
        {u"English", u"English"},           {u"English (Ann", u"English (Ann"},
        {u"Eng) (Bob) (Cy)", u"Bob"},       {u"()", u""},
    };
    for (const auto& [description, name] : cases)
        EXPECT_EQ(CVoiceDialog::SpeakerNameOf(CStr(description)), name) << WideToUtf8String(description);
}

TEST_F(VoicePackages, ScanReadsDescriptionsAndMountsTheSelection)
{
    WriteVoice("eng_m_bob.fpak", "English (Bob)");
    WriteVoice("eng_f_ann.fpak", "\xEF\xBB\xBF" "English (Ann)");
    WriteVoice("deu_m_max.fpak", "German (Max)");
    WriteVoice("eng_m_cy.fpak", "");              // no description: left out
    m_dir.WriteFile("voices/fra_m_xx.fpak", "not a pack");
    m_dir.WriteFile("voices/readme.txt", "not a package");
    WriteCommonPack();

    ShowVoice();
    m_frame.m_posted.clear();
    m_voice.ScanVoicePackages();
    // The folder lists its files in name order.
    EXPECT_EQ(g_voicePackFiles.Get(), (std::vector<CStr>{CStr(u"deu_m_max.fpak"), CStr(u"eng_f_ann.fpak"),
                                                          CStr(u"eng_m_bob.fpak")}));
    EXPECT_EQ(g_voicePackIds.Get(),
              (std::vector<CStr>{CStr(u"German (Max)"), CStr(u"English (Ann)"), CStr(u"English (Bob)")}));
    EXPECT_EQ(Table(m_voice.GetLanguageTable()), "[deu deu_m_max.fpak][eng eng_f_ann.fpak eng_m_bob.fpak]");
    // The missing choice is repaired to the first language's first speaker,
    // which is mounted and the sentences rebuilt.
    EXPECT_EQ(g_voiceLang.Get(), 0);
    EXPECT_EQ(g_voiceType.Get(), 1);
    EXPECT_EQ(MountedVoice(), "German (Max)");
    EXPECT_EQ(Posted("RebuildSentences"), 1u);
    EXPECT_TRUE(Element<CControl>(m_voice, u"voiceButton").IsVisible());
    EXPECT_TRUE(Element<CControl>(m_voice, u"testButton").IsVisible());
    EXPECT_FALSE(Element<CControl>(m_voice, u"noVoicesLabel").IsVisible());
    EXPECT_FALSE(m_fs.FindNode(u"/?vcetmp"));

    // English, speaker 1: the byte-order mark is not part of the name.
    g_voiceLang.Set(1);
    EXPECT_EQ(MountedVoice(), "\xEF\xBB\xBF" "English (Ann)");
    EXPECT_EQ(Element<CLabel>(m_voice, u"speakerName").GetText(), u"Ann");
    EXPECT_EQ(Element<CPicture>(m_voice, u"currentFlagPicture").MapImageName(u"contents"), u"ico_eng");

    // Speaker 0 mounts nothing; a package that does not open leaves the
    // voice mounted before.
    m_frame.m_posted.clear();
    g_voiceType.Set(0);
    EXPECT_EQ(Posted("RebuildSentences"), 0u);
    std::remove(m_dir.Path("voices/eng_m_bob.fpak").c_str());
    g_voiceType.Set(2);
    EXPECT_EQ(MountedVoice(), "\xEF\xBB\xBF" "English (Ann)");
    EXPECT_EQ(Posted("RebuildSentences"), 0u);

    // A later scan repairs speaker 0 to 1.
    g_voiceType.Set(0);
    m_voice.ScanVoicePackages();
    EXPECT_EQ(g_voiceType.Get(), 1);
    EXPECT_EQ(g_voicePackFiles.GetSize(), 2u);
}

TEST_F(VoicePackages, WithoutTheCommonPackTheSpeakerIsMountedButNotRebuilt)
{
    WriteVoice("eng_m_bob.fpak", "English (Bob)");
    ShowVoice();
    m_frame.m_posted.clear();
    m_voice.ScanVoicePackages();
    EXPECT_EQ(MountedVoice(), "English (Bob)");
    EXPECT_FALSE(m_fs.FindNode(u"/speechnavUNI/uni.xml"));
    EXPECT_EQ(Posted("RebuildSentences"), 0u);
    // Nor is the speaker shown.
    EXPECT_TRUE(Element<CLabel>(m_voice, u"speakerName").GetText().IsEmpty());
}

TEST_F(VoicePackages, NoPackagesShowTheNotice)
{
    ShowVoice();
    m_voice.ScanVoicePackages();
    EXPECT_TRUE(m_voice.GetLanguageTable().empty());
    EXPECT_FALSE(Element<CControl>(m_voice, u"voiceButton").IsVisible());
    EXPECT_FALSE(Element<CControl>(m_voice, u"testButton").IsVisible());
    EXPECT_TRUE(Element<CControl>(m_voice, u"noVoicesLabel").IsVisible());
    EXPECT_EQ(g_voiceLang.Get(), -1);
}

TEST_F(VoicePackages, ChoosersWalkLanguageAndSpeakerAndBackRestores)
{
    WriteVoice("eng_f_ann.fpak", "English (Ann)");
    WriteVoice("eng_m_bob.fpak", "English (Bob)");
    WriteVoice("deu_m_max.fpak", "German (Max)");
    WriteCommonPack();
    m_voice.ScanVoicePackages();
    ShowVoice();
    m_frame.m_posted.clear();

    // The chooser shows a button per language with its badge.
    Tap(Element<CButton>(m_voice, u"voiceButton"));
    ASSERT_EQ(GetTopDialog(), &m_choice);
    EXPECT_TRUE(m_choice.GetButton(1)->IsVisible());
    EXPECT_FALSE(m_choice.GetButton(2)->IsVisible());
    EXPECT_EQ(m_choice.GetButton(1)->MapImageName(u"_btn_back"), u"ico_eng");
    EXPECT_EQ(m_choice.GetButton(1)->MapImageName(u"_btn_back_p"), u"ico_p_eng");
    EXPECT_TRUE(m_choice.GetButton(1)->GetCaption().IsEmpty()); // the badge names it

    // English: speaker 1, then the arrow to Bob.
    Tap(*m_choice.GetButton(1));
    ASSERT_EQ(GetTopDialog(), &m_select);
    EXPECT_EQ(g_voiceLang.Get(), 1);
    EXPECT_EQ(g_voiceType.Get(), 1);
    EXPECT_EQ(MountedVoice(), "English (Ann)");
    Tap(m_select.m_rightButton);
    EXPECT_EQ(MountedVoice(), "English (Bob)");
    EXPECT_EQ(m_select.m_voiceNumbers.GetText(), u"2 / 2");
    EXPECT_EQ(m_select.m_speakerName.GetText(), u"Bob");

    // Back restores the voice of the snapshot and returns to the chooser.
    Tap(m_select.m_backButton);
    EXPECT_EQ(g_voiceLang.Get(), 0);
    EXPECT_EQ(g_voiceType.Get(), 1);
    EXPECT_EQ(MountedVoice(), "German (Max)");
    RunPostedCommands();
    ASSERT_EQ(GetTopDialog(), &m_choice);

    // The language already chosen keeps its speaker.
    g_voiceType.Set(1);
    Tap(*m_choice.GetButton(0));
    EXPECT_EQ(g_voiceType.Get(), 1);
    ASSERT_EQ(GetTopDialog(), &m_select);

    // Choosing closes both dialogs without OK's steps.
    m_frame.m_posted.clear();
    Tap(m_select.m_confirmButton);
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog", "CloseDialog"}));
    EXPECT_EQ(GetTopDialog(), &m_voice);

    // OK of the speaker dialog closes it and the voice dialog's OK runs:
    // twice "CloseDialog", and "SaveCVars" for the changed voice.
    Tap(Element<CButton>(m_voice, u"voiceButton"));
    Tap(*m_choice.GetButton(1));
    m_frame.m_posted.clear();
    Tap(m_select.m_okButton);
    std::vector<std::string> posted = m_frame.m_posted;
    posted.erase(std::remove(posted.begin(), posted.end(), "RebuildSentences"), posted.end());
    EXPECT_EQ(posted, (std::vector<std::string>{"CloseDialog", "CloseDialog", "SaveCVars"}));
}
