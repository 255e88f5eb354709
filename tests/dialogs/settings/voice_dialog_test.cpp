// The voice settings dialog on the shipped skin: the volume handed to a real
// player, the slider steps, the pages, OK and Back with the edit snapshot, the
// automatic-volume rules and the sliders' arrow keys.
#include "gui/screen_flags.h"
#include "tests/dialogs/settings/voice_test_env.h"

namespace
{
// Checks the voice settings dialog by moving its sliders, boxes and page arrows and reading back
// the variables, the controls and the volume requested from the player. A volume change travels
// from the slider or SetVolume to the variable and on to the player, and Back sends the old volume
// down the same path. Opening the dialog fixes the values that Back restores and OK compares, so
// tests set their starting volume before ShowVoice. Closing and saving are only posted, and
// RunPostedCommands must run them before the dialog is opened again.
class VoiceDialog : public VoiceScreenTest
{
protected:
    CButton& Button(const char16_t* name) { return Element<CButton>(m_voice, name); }
    CControl& Control(const char16_t* name) { return Element<CControl>(m_voice, name); }
    CLabel& Label(const char16_t* name) { return Element<CLabel>(m_voice, name); }
};

// Switches key navigation for one scope. The old value is saved before the constructor body
// overwrites the global, and the destructor puts it back, so the setting does not leak into other
// tests.
struct ScopedKeyNavigation
{
    explicit ScopedKeyNavigation(bool on) : old(g_bSmartphone) { g_bSmartphone = on ? 1 : 0; }
    ~ScopedKeyNavigation() { g_bSmartphone = old; }
    u8 old;
};
} // namespace

TEST_F(VoiceDialog, SetVolumeClampsAndHandsThePlayerTheWordOnce)
{
    struct Case
    {
        i32 volume;
        i32 stored;
        u32 word;
    };
    // The volume is first clamped to 0..65535, then repeated in both 16-bit halves of the player's
    // word: 43690 is 0xAAAA, so the word is 0xAAAAAAAA. That equals volume * 65537, the form used
    // in the tests below.
    const Case cases[] = {
        {-5, 0, 0x00000000u},
        {70000, 65535, 0xFFFFFFFFu},
        {43690, 43690, 0xAAAAAAAAu},
        {1, 1, 0x00010001u},
    };
    for (const Case& c : cases)
    {
        m_voice.SetVolume(c.volume);
        EXPECT_EQ(g_voiceVolume.Get(), c.stored) << c.volume;
        EXPECT_EQ(m_voice.GetVolumeSlider().GetValue(), c.stored) << c.volume;
        EXPECT_EQ(m_player.GetRequestedVolume(), c.word) << c.volume;
    }
    // The same value again changes nothing and sets no event.
    const u32 events = m_player.GetVolumeRequestCount();
    m_voice.SetVolume(1);
    EXPECT_EQ(m_player.GetVolumeRequestCount(), events);
    m_voice.SetVolume(2);
    // Variable and slider both change here, yet the player must get one request, not one for each.
    EXPECT_EQ(m_player.GetVolumeRequestCount(), events + 1);
}

TEST_F(VoiceDialog, StepButtonsMoveTheSlidersByATwentieth)
{
    ShowVoice();
    struct Case
    {
        const char16_t* button;
        i32 from;
        i32 to;
    };
    // A step is 65535 / 20 = 3276 in whole numbers, and the result is clamped: 43690 + 3276 =
    // 46966, 64000 + 3276 would be 67276 and stops at 65535, and 2000 - 3276 stops at 0.
    const Case cases[] = {
        {u"slide_btn_add", 43690, 46966}, {u"slide_btn_add", 64000, 65535}, {u"slide_btn_sub", 2000, 0},
        {u"slide_btn_sub", 43690, 40414}, {u"slide_btn_add", 65535, 65535},
    };
    for (const Case& c : cases)
    {
        m_voice.SetVolume(c.from);
        Tap(Button(c.button));
        EXPECT_EQ(g_voiceVolume.Get(), c.to) << c.from;
        EXPECT_EQ(m_player.GetRequestedVolume(), static_cast<u32>(c.to) * 65537u) << c.from;
    }
    // The minimum's buttons on page 2 write "voicedlg.auto_volumeMinimum".
    Tap(Button(u"rightButton"));
    m_voice.GetMinimumSlider().SetValue(64000);
    EXPECT_EQ(g_voiceAutoVolumeMinimum.Get(), 64000);
    Tap(Button(u"slide_btn_add2"));
    EXPECT_EQ(g_voiceAutoVolumeMinimum.Get(), 65535);
    // Stepping down starts from the clamped 65535, not from the 67276 the step up would have
    // reached, so it ends at 62259.
    Tap(Button(u"slide_btn_sub2"));
    EXPECT_EQ(g_voiceAutoVolumeMinimum.Get(), 65535 - 3276);
}

TEST_F(VoiceDialog, PagesFollowSpeechAndWrapBothWays)
{
    ShowVoice();
    // One digit per page in page order, '1' for visible: "010" means that only the second page
    // shows.
    auto shown = [&] {
        std::string pages;
        for (const char16_t* page : {u"page_0", u"page_1", u"page_2"})
            pages += Control(page).IsVisible() ? '1' : '0';
        return pages;
    };
    EXPECT_EQ(shown(), "100");
    EXPECT_EQ(Label(u"pageIndex").GetText(), u"1 / 3");

    // Speech off: no page, no page text, both arrows disabled.
    Tap(Button(u"speechCheckBox"));
    EXPECT_FALSE(g_voiceSpeech.Get());
    EXPECT_EQ(shown(), "000");
    EXPECT_TRUE(Label(u"pageIndex").GetText().IsEmpty());
    EXPECT_FALSE(Button(u"leftButton").IsEnabled());
    EXPECT_FALSE(Button(u"rightButton").IsEnabled());
    // The speech box can still be tapped with all three pages hidden, so it is the way back to
    // them.
    Tap(Button(u"speechCheckBox"));
    EXPECT_EQ(shown(), "100");
    EXPECT_EQ(Label(u"pageIndex").GetText(), u"1 / 3");
    EXPECT_TRUE(Button(u"leftButton").IsEnabled());

    struct Step
    {
        const char16_t* arrow;
        const char* pages;
        const char16_t* text;
    };
    // The walk starts on page 1: left wraps to 3, right wraps back to 1, and three more steps
    // right pass 2 and 3 and wrap again.
    const Step steps[] = {
        {u"leftButton", "001", u"3 / 3"},  {u"rightButton", "100", u"1 / 3"}, {u"rightButton", "010", u"2 / 3"},
        {u"rightButton", "001", u"3 / 3"}, {u"rightButton", "100", u"1 / 3"},
    };
    for (const Step& s : steps)
    {
        Tap(Button(s.arrow));
        EXPECT_EQ(shown(), s.pages);
        EXPECT_EQ(Label(u"pageIndex").GetText(), s.text);
    }
    // A change of "voicedlg.speech" starts on the first page again.
    Tap(Button(u"rightButton"));
    g_voiceSpeech.Set(false);
    g_voiceSpeech.Set(true);
    EXPECT_EQ(m_voice.GetPage(), 0);
    EXPECT_EQ(shown(), "100");
}

TEST_F(VoiceDialog, BackRestoresTheSnapshotAndOkSavesOnlyChanges)
{
    // Set before the dialog opens, so 30000 is the volume that the snapshot holds.
    m_voice.SetVolume(30000);
    ShowVoice();
    m_frame.m_posted.clear();
    m_voice.GetVolumeSlider().SetValue(50000); // a drag ends in the change signal
    Tap(Button(u"leftButton"));                // the warnings' page
    Tap(Button(u"commFailCheckBox"));
    EXPECT_EQ(g_voiceVolume.Get(), 50000);
    EXPECT_FALSE(g_voiceCommFail.Get());
    // The unsigned factors matter: 50000 * 65537 is 3276850000, which fits in 32 unsigned bits but
    // not in a signed int.
    EXPECT_EQ(m_player.GetRequestedVolume(), 50000u * 65537u);
    Tap(Button(u"backButton"));
    EXPECT_EQ(g_voiceVolume.Get(), 30000);
    EXPECT_EQ(m_voice.GetVolumeSlider().GetValue(), 30000);
    EXPECT_EQ(m_player.GetRequestedVolume(), 30000u * 65537u);
    EXPECT_TRUE(g_voiceCommFail.Get());
    EXPECT_TRUE(Button(u"commFailCheckBox").IsChecked());
    // Read before the commands are run: Back has restored everything within the tap and posted
    // only the closing, with no save.
    EXPECT_EQ(m_frame.m_posted, std::vector<std::string>{"CloseDialog"});
    RunPostedCommands();

    // Automatic volume is not part of the snapshot: Back keeps it, and OK
    // does not save for it alone.
    ShowVoice();
    Tap(Button(u"autoVolumeCheckBox"));
    EXPECT_TRUE(g_voiceAutoVolume.Get());
    Tap(Button(u"backButton"));
    EXPECT_TRUE(g_voiceAutoVolume.Get());
    RunPostedCommands();
    ShowVoice();
    Tap(Button(u"autoVolumeCheckBox"));
    EXPECT_FALSE(g_voiceAutoVolume.Get());
    Tap(Button(u"okButton"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});

    // A snapshot value changed: OK saves.
    ShowVoice();
    // Automatic volume was switched off just above; while it is on, this button is disabled and
    // the volume would stay at 30000.
    Tap(Button(u"slide_btn_add"));
    Tap(Button(u"okButton"));
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog", "SaveCVars"}));
    EXPECT_EQ(g_voiceVolume.Get(), 30000 + 3276);
}

TEST_F(VoiceDialog, AutomaticVolumeDisablesTheVolumeSlider)
{
    ShowVoice();
    // One letter each for the slider, its minus and its plus button, 'e' for enabled and '-' for
    // disabled, followed by " notice" while the notice is visible.
    auto state = [&] {
        std::string s;
        for (const char16_t* name : {u"volumeScrollBar", u"slide_btn_sub", u"slide_btn_add"})
            s += Control(name).IsEnabled() ? 'e' : '-';
        return s + (Control(u"autoVolNotice").IsVisible() ? " notice" : "");
    };
    EXPECT_EQ(state(), "eee");
    // Rule B on the tick.
    Tap(Button(u"autoVolumeCheckBox"));
    EXPECT_EQ(state(), "--- notice");
    Tap(Button(u"autoVolumeCheckBox"));
    EXPECT_EQ(state(), "eee");
    Tap(Button(u"autoVolumeCheckBox"));
    EXPECT_EQ(state(), "--- notice");
    // Rule A: with speech off the slider can be used again.
    Tap(Button(u"speechCheckBox"));
    EXPECT_EQ(state(), "eee");
    // Automatic volume stayed ticked while speech was off, so turning speech on disables the
    // slider again.
    Tap(Button(u"speechCheckBox"));
    EXPECT_EQ(state(), "--- notice");
    // Rule B does not look at speech (the box is on a hidden page then, so
    // its click is run directly).
    Tap(Button(u"speechCheckBox"));
    Button(u"autoVolumeCheckBox").SetChecked(false);
    m_voice.OnAutoVolumeClicked();
    EXPECT_EQ(state(), "eee");
    // Speech off with the box ticked gave "eee" under rule A, but the same pair gives "--- notice"
    // here. The rule that ran last decides, so the state cannot be worked out from the two
    // variables alone.
    Button(u"autoVolumeCheckBox").SetChecked(true);
    m_voice.OnAutoVolumeClicked();
    EXPECT_EQ(state(), "--- notice");
    // The minimum's buttons are never disabled.
    EXPECT_TRUE(Control(u"slide_btn_sub2").IsEnabled());
    EXPECT_TRUE(Control(u"slide_btn_add2").IsEnabled());
}

TEST_F(VoiceDialog, CheckBoxesFollowTheirVariables)
{
    ShowVoice();
    struct Case
    {
        const char16_t* box;
        CBoolCVar* var;
    };
    const Case cases[] = {
        {u"speechMapCheckBox", &g_voiceSpeechMap}, {u"commFailCheckBox", &g_voiceCommFail},
        {u"sigLostCheckBox", &g_voiceSigLost},     {u"trackingLostCheckBox", &g_voiceTrackingLost},
        {u"speechCheckBox", &g_voiceSpeech},
    };
    for (const Case& c : cases)
    {
        CButton& box = Button(c.box);
        EXPECT_EQ(box.GetKind(), CButton::kCheckBox);
        EXPECT_EQ(box.IsChecked(), c.var->Get());
        // Flipped twice, so the box is seen to follow in both directions and the variable ends at
        // its old value for the next case. Speech comes last, since switching it hides the pages
        // with the other boxes.
        c.var->Set(!c.var->Get());
        EXPECT_EQ(box.IsChecked(), c.var->Get());
        c.var->Set(!c.var->Get());
        EXPECT_EQ(box.IsChecked(), c.var->Get());
    }
}

TEST_F(VoiceDialog, ArrowKeysStepTheSliderOnlyWithKeyNavigation)
{
    CStepScrollBar& slider = m_voice.GetVolumeSlider();
    {
        // The inner block ends this guard before the second one below saves the global.
        ScopedKeyNavigation keys(true);
        slider.SetValue(1000);
        EXPECT_TRUE(slider.OnKeyDown(CStepScrollBar::kKeyLeft, 0));
        EXPECT_EQ(slider.GetValue(), 0);
        EXPECT_EQ(g_voiceVolume.Get(), 0);
        slider.SetValue(64000);
        EXPECT_TRUE(slider.OnKeyDown(CStepScrollBar::kKeyRight, 0));
        EXPECT_EQ(slider.GetValue(), 65535);
        slider.SetValue(1000);
        EXPECT_TRUE(slider.OnKeyDown(CStepScrollBar::kKeyRight, 0));
        // Away from the ends, a key moves the slider by the same step as the buttons: 1000 + 3276
        // = 4276.
        EXPECT_EQ(slider.GetValue(), 4276);
        // Other keys take the default way.
        EXPECT_EQ(slider.OnKeyDown(65, 0), slider.CControl::OnKeyDown(65, 0));
        EXPECT_EQ(slider.GetValue(), 4276);
    }
    ScopedKeyNavigation keys(false);
    slider.SetValue(1000);
    slider.OnKeyDown(CStepScrollBar::kKeyLeft, 0);
    // Without key navigation the left arrow must not step; with it, 1000 would have dropped to 0
    // as above.
    EXPECT_EQ(slider.GetValue(), 1000);
}
