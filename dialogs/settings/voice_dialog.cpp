// The voice dialog's volume, options, pages, OK and Back; the voice packages
// and the choosers are in voice_packages.cpp.
#include "dialogs/settings/voice_dialog.h"

#include "dialogs/menus/choice_dialog.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/wait_cursor.h"
#include "navcon/nav_controller.h"
#include "shell/dialog_helpers.h"
#include "speech/sound_queue.h"
#include "speech/speech_queue.h"
#include "speech/speech_table.h"

// Turns the controls for spoken guidance into configuration variables that take effect at once. A
// control's handler writes its variable and the variable's change signal sets the control; since
// an equal value is not announced, the round trip ends by itself. The volume goes on to the speech
// player and the signal-loss option to the navigation controller. Showing the dialog takes a
// snapshot, which Back writes back through the same signals and OK compares with to decide whether
// to save. The option pages depend on the speech switch and are all hidden while it is off.
CBoolCVar g_voiceSpeech(u"voicedlg.speech", true);
CIntCVar g_voiceType(u"voicedlg.voiceType", -1);
CIntCVar g_voiceLang(u"voicedlg.voiceLang", -1);
CIntCVar g_voiceVolume(u"voicedlg.volume", 43690);
CIntCVar g_voiceAutoVolumeMinimum(u"voicedlg.auto_volumeMinimum", 43690);
CStringListCVar g_voicePackFiles(u"voicedlg.fpakFiles");
CStringListCVar g_voicePackIds(u"voicedlg.fpakIds");
CBoolCVar g_voiceSpeechMap(u"voicedlg.speechMap", true);
CBoolCVar g_voiceCommFail(u"voicedlg.commFail", true);
CBoolCVar g_voiceSigLost(u"voicedlg.sigLost", false);
CBoolCVar g_voiceTrackingLost(u"voicedlg.trackingLost", false);
CBoolCVar g_voiceAutoVolume(u"voicedlg.autoVolume", false);

namespace
{
i32 Clamp(i32 value, i32 low, i32 high)
{
    return value < low ? low : (value > high ? high : value);
}
} // namespace

// Wires both directions, control to variable and variable to control. The automatic volume and its
// minimum have no change handler here: OnSpeechChanged refreshes the check box and OnSkinLoaded
// sets the minimum slider.
CVoiceDialog::CVoiceDialog()
{
    auto click = [this](CButton& button, void (CVoiceDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    click(m_okButton, &CVoiceDialog::OnOk);
    click(m_backButton, &CVoiceDialog::OnBack);
    click(m_testButton, &CVoiceDialog::OnTest);
    click(m_voiceButton, &CVoiceDialog::OnVoiceButton);
    // Both arrows share one handler, so they use the signal that passes the sender; OnPageButton
    // tells them apart by its address.
    for (CButton* arrow : {&m_leftButton, &m_rightButton})
        KeepConnection(CSignal::Connect(arrow->m_onClickedSender, MakeDelegate(this, &CVoiceDialog::OnPageButton)));
    click(m_volumeDown, &CVoiceDialog::OnVolumeDown);
    click(m_volumeUp, &CVoiceDialog::OnVolumeUp);
    click(m_minimumDown, &CVoiceDialog::OnMinimumDown);
    click(m_minimumUp, &CVoiceDialog::OnMinimumUp);
    KeepConnection(CSignal::Connect(m_volumeBar.m_onValueChanged, MakeDelegate(this, &CVoiceDialog::OnVolumeScroll)));
    KeepConnection(CSignal::Connect(m_minimumBar.m_onValueChanged, MakeDelegate(this, &CVoiceDialog::OnMinimumScroll)));
    click(m_speechCheck, &CVoiceDialog::UpdateSpeechControls);
    click(m_autoVolumeCheck, &CVoiceDialog::OnAutoVolumeClicked);
    click(m_speechMapCheck, &CVoiceDialog::OnSpeechMapClicked);
    click(m_commFailCheck, &CVoiceDialog::OnCommFailClicked);
    click(m_sigLostCheck, &CVoiceDialog::OnSigLostClicked);
    click(m_trackingLostCheck, &CVoiceDialog::OnTrackingLostClicked);

    auto follow = [this](CVar& var, void (CVoiceDialog::*handler)(CVar&)) {
        KeepConnection(CSignal::Connect(var.m_onChanged, MakeDelegate(this, handler)));
    };
    follow(g_voiceVolume, &CVoiceDialog::OnVolumeChanged);
    follow(g_voiceSpeech, &CVoiceDialog::OnSpeechChanged);
    follow(g_voiceSpeechMap, &CVoiceDialog::OnSpeechMapChanged);
    follow(g_voiceCommFail, &CVoiceDialog::OnCommFailChanged);
    follow(g_voiceSigLost, &CVoiceDialog::OnSigLostChanged);
    follow(g_voiceTrackingLost, &CVoiceDialog::OnTrackingLostChanged);
    follow(g_voiceLang, &CVoiceDialog::OnVoiceLangChanged);
    follow(g_voiceType, &CVoiceDialog::OnVoiceTypeChanged);

    for (CStepScrollBar* bar : {&m_volumeBar, &m_minimumBar})
    {
        bar->m_maximum = kVolumeMaximum;
        bar->m_pageStep = kVolumeStep;
    }
}

CVoiceDialog::~CVoiceDialog() = default;

// Finds a member control by its skin name, or returns null for a name not in the table. The table
// holds addresses inside this object, so it is built on each call and is not static. A new control
// needs a row here to be found by name.
CControl* CVoiceDialog::GetControlByName(const CStr& name)
{
    struct Binding
    {
        const char16_t* name;
        CControl* control;
    };
    const Binding bindings[] = {
        {u"okButton", &m_okButton},
        {u"backButton", &m_backButton},
        {u"testButton", &m_testButton},
        {u"voiceButton", &m_voiceButton},
        {u"noVoicesLabel", &m_noVoicesLabel},
        {u"voiceTitle", &m_voiceTitle},
        {u"volumeTitle", &m_volumeTitle},
        {u"optionsTitle", &m_optionsTitle},
        {u"currentFlagPicture", &m_flagPicture},
        {u"speakerName", &m_speakerName},
        {u"volumeScrollBar", &m_volumeBar},
        {u"slide_btn_sub", &m_volumeDown},
        {u"slide_btn_add", &m_volumeUp},
        {u"volumeScrollBar2", &m_minimumBar},
        {u"slide_btn_sub2", &m_minimumDown},
        {u"slide_btn_add2", &m_minimumUp},
        {u"autoVolNotice", &m_autoVolNotice},
        {u"speechCheckBox", &m_speechCheck},
        {u"commFailCheckBox", &m_commFailCheck},
        {u"sigLostCheckBox", &m_sigLostCheck},
        {u"speechMapCheckBox", &m_speechMapCheck},
        {u"trackingLostCheckBox", &m_trackingLostCheck},
        {u"autoVolumeCheckBox", &m_autoVolumeCheck},
        {u"page_0", &m_pages[0]},
        {u"page_1", &m_pages[1]},
        {u"page_2", &m_pages[2]},
        {u"pageIndex", &m_pageIndex},
        {u"leftButton", &m_leftButton},
        {u"rightButton", &m_rightButton},
    };
    for (const Binding& b : bindings)
    {
        if (name == b.name)
            return b.control;
    }
    return nullptr;
}

// Keeps plain pointers and does not own them, so the three objects must stay alive while the
// dialog can use them. Volume needs only the player; the test sentence needs all three.
void CVoiceDialog::SetSpeech(speechnav::CSpeechQueue* player, speechnav::CSoundQueue* sounds,
                             speechnav::CSpeechTable* table)
{
    m_player = player;
    m_sounds = sounds;
    m_table = table;
}

void CVoiceDialog::SetNavController(navcon::CNavController* controller)
{
    m_controller = controller;
}

void CVoiceDialog::OnSkinLoaded()
{
    // Puts back the volume range when the maximum is no longer the one the constructor set. The
    // page step goes with it, and SetPos places the thumb anew for the changed range.
    if (m_volumeBar.m_maximum != kVolumeMaximum)
    {
        m_volumeBar.m_maximum = kVolumeMaximum;
        m_volumeBar.m_pageStep = kVolumeStep;
        m_volumeBar.SetPos();
    }
    // No change handler follows this variable, so its stored value has to be put on the slider
    // here.
    m_minimumBar.SetValue(g_voiceAutoVolumeMinimum.Get());
    // Whatever kind of button the skin made them, the options are check
    // boxes (SetKindName repaints a button whose kind changed).
    for (CButton* box : {&m_speechCheck, &m_commFailCheck, &m_sigLostCheck, &m_speechMapCheck, &m_trackingLostCheck,
                         &m_autoVolumeCheck})
        box->SetKindName(u"checkbox");
    FillLanguageButtons();
    ShowLanguageFlags();
    ShowVoiceInfo();
}

void CVoiceDialog::OnShow()
{
    m_page = 0;
    ShowPage();
    {
        CWaitCursor wait;
        // The snapshot comes before the user can change anything, so it holds the values Back must
        // return to. Mounting the voice afterwards writes none of them. The enclosing block ends
        // the wait cursor once the mount is done.
        BeginEdit();
        MountSelectedVoice();
    }
    ApplyVolumeRule(/*speechCounts=*/true);
}

// --- volume ---

void CVoiceDialog::SetVolume(i32 volume)
{
    // The upper limit is the minimum slider's maximum; if that is zero or less, kVolumeMaximum
    // takes over, so the range cannot shrink to nothing.
    const i32 v = Clamp(volume, 0, m_minimumBar.m_maximum > 0 ? m_minimumBar.m_maximum : kVolumeMaximum);
    g_voiceVolume.Set(v); // notifies only a change; the slider follows
    HandVolumeToPlayer(v);
}

void CVoiceDialog::HandVolumeToPlayer(i32 volume)
{
    // Without a player the volume still lives in its variable and on the slider.
    if (!m_player)
        return;
    // The player stores the word v | v << 16 under its volume lock and sets
    // its volume event, only when the word differs from the pending one.
    m_player->SetVolume(static_cast<u32>(Clamp(volume, 0, kVolumeMaximum)));
}

// Also runs when OnVolumeChanged moves the slider. SetVolume then gets the value already stored,
// the variable announces nothing, and the loop stops after one round.
void CVoiceDialog::OnVolumeScroll()
{
    SetVolume(m_volumeBar.GetValue());
}

void CVoiceDialog::OnVolumeChanged(CVar&)
{
    // SetValue clamps to the slider's range and moves, announces and
    // repaints only a change.
    m_volumeBar.SetValue(g_voiceVolume.Get());
}

void CVoiceDialog::UpdateSpeechControls()
{
    // A change here runs OnSpeechChanged, which sets the boxes and the pages. That handler does
    // not touch the volume slider, so the volume rule is applied separately below.
    g_voiceSpeech.Set(m_speechCheck.IsChecked());
    ApplyVolumeRule(/*speechCounts=*/true);
}

void CVoiceDialog::ApplyVolumeRule(bool speechCounts)
{
    // With automatic volume on and speech off, the result depends on the caller: speechCounts true
    // gives false and leaves the slider enabled, speechCounts false gives true and disables it.
    const bool automatic = g_voiceAutoVolume.Get() && (!speechCounts || g_voiceSpeech.Get());
    m_volumeBar.Enable(!automatic);
    // The step buttons need a slider that is both visible and enabled, so a hidden slider also
    // disables them and shows the notice.
    const bool usable = m_volumeBar.IsVisible() && m_volumeBar.IsEnabled();
    m_volumeDown.Enable(usable);
    m_volumeUp.Enable(usable);
    m_autoVolNotice.SetVisible(!usable); // repaints a change
}

void CVoiceDialog::StepSlider(CScrollBar& bar, bool up)
{
    // The cast drops the fraction: a maximum of 65535 gives 3276.75, so the step is 3276. From
    // 43690 one step up gives 46966.
    const i32 step = static_cast<i32>(bar.m_maximum * 0.05);
    // The sum is formed in 64 bits and clamped before it is narrowed: 65000 plus 3276 is 68276 and
    // becomes 65535, while 1000 minus 3276 becomes 0.
    const i64 moved = static_cast<i64>(bar.m_value) + (up ? step : -step);
    const i32 target = static_cast<i32>(moved < 0 ? 0 : (moved > bar.m_maximum ? bar.m_maximum : moved));
    // The slider announces the change, and that signal stores the variable through OnVolumeScroll
    // or OnMinimumScroll; the step itself writes no variable.
    bar.SetValue(target);
}

void CVoiceDialog::OnVolumeDown()
{
    StepSlider(m_volumeBar, false);
}

void CVoiceDialog::OnVolumeUp()
{
    StepSlider(m_volumeBar, true);
}

void CVoiceDialog::OnMinimumDown()
{
    StepSlider(m_minimumBar, false);
}

void CVoiceDialog::OnMinimumUp()
{
    StepSlider(m_minimumBar, true);
}

void CVoiceDialog::OnMinimumScroll()
{
    g_voiceAutoVolumeMinimum.Set(m_minimumBar.GetValue());
}

// --- options ---

void CVoiceDialog::OnAutoVolumeClicked()
{
    g_voiceAutoVolume.Set(m_autoVolumeCheck.IsChecked());
    // Applies the rule without regard to the speech switch, unlike OnShow and
    // UpdateSpeechControls: ticking the box disables the volume slider even while speech is off.
    ApplyVolumeRule(/*speechCounts=*/false);
}

void CVoiceDialog::OnSpeechMapClicked()
{
    g_voiceSpeechMap.Set(m_speechMapCheck.IsChecked());
}

void CVoiceDialog::OnCommFailClicked()
{
    g_voiceCommFail.Set(m_commFailCheck.IsChecked());
}

void CVoiceDialog::OnSigLostClicked()
{
    g_voiceSigLost.Set(m_sigLostCheck.IsChecked());
}

void CVoiceDialog::OnTrackingLostClicked()
{
    g_voiceTrackingLost.Set(m_trackingLostCheck.IsChecked());
}

void CVoiceDialog::OnSpeechChanged(CVar&)
{
    m_speechCheck.SetChecked(g_voiceSpeech.Get());
    // The automatic volume has no change signal connected, so its box is brought up to date along
    // with the speech box.
    m_autoVolumeCheck.SetChecked(g_voiceAutoVolume.Get());
    // Back to the first page, whether speech went on or off; ShowPage then hides or shows the
    // pages to match.
    m_page = 0;
    ShowPage();
}

void CVoiceDialog::OnSpeechMapChanged(CVar&)
{
    m_speechMapCheck.SetChecked(g_voiceSpeechMap.Get());
}

void CVoiceDialog::OnCommFailChanged(CVar&)
{
    m_commFailCheck.SetChecked(g_voiceCommFail.Get());
}

void CVoiceDialog::OnSigLostChanged(CVar&)
{
    m_sigLostCheck.SetChecked(g_voiceSigLost.Get());
    // The controller gets its own copy of this option as 1 or 0. It is optional, so the box is set
    // first and works without it.
    if (m_controller)
        m_controller->speakSignalLoss.store(g_voiceSigLost.Get() ? 1 : 0);
}

void CVoiceDialog::OnTrackingLostChanged(CVar&)
{
    m_trackingLostCheck.SetChecked(g_voiceTrackingLost.Get());
}

// --- pages ---

void CVoiceDialog::ShowPage()
{
    // Limits the index to 0..2, so a page number out of range still shows a page.
    const i32 p = Clamp(m_page, 0, kPageCount - 1);
    // With speech off there is nothing to page through: the pages, the number text and both arrows
    // go, but m_page keeps its value.
    if (!g_voiceSpeech.Get())
    {
        for (CPanel& page : m_pages)
            page.SetVisible(false);
        m_pageIndex.SetText(CStr());
        m_rightButton.Enable(false);
        m_leftButton.Enable(false);
        return;
    }
    // The right arrow stands for both, since the two are enabled and disabled together here.
    if (!m_rightButton.IsVisibleAndEnabled())
    {
        m_rightButton.Enable(true);
        m_leftButton.Enable(true);
    }
    for (i32 i = 0; i < kPageCount; i++)
        m_pages[i].SetVisible(i == p);
    CStr text;
    // Pages count from 0 inside and from 1 on screen, so page 0 reads "1 / 3".
    text.Format(u"%d / %d", p + 1, kPageCount);
    m_pageIndex.SetText(text);
}

// Wraps at both ends: left from page 0 goes to page 2, right from page 2 to page 0. A sender other
// than the left button counts as right.
void CVoiceDialog::OnPageButton(CControl* sender)
{
    if (sender == &m_leftButton)
        m_page = m_page - 1 < 0 ? kPageCount - 1 : m_page - 1;
    else
        m_page = m_page + 1 >= kPageCount ? 0 : m_page + 1;
    ShowPage();
}

// --- OK, Back and the test sentence ---

void CVoiceDialog::BeginEdit()
{
    // A value that Back should undo must be listed here and in RevertEdit; for OK to save a change
    // of it, it must also be in the comparison in OnOk.
    m_snapshot.speech = g_voiceSpeech.Get();
    m_snapshot.voiceType = g_voiceType.Get();
    m_snapshot.voiceLang = g_voiceLang.Get();
    m_snapshot.volume = g_voiceVolume.Get();
    m_snapshot.commFail = g_voiceCommFail.Get();
    m_snapshot.sigLost = g_voiceSigLost.Get();
    m_snapshot.speechMap = g_voiceSpeechMap.Get();
    m_snapshot.trackingLost = g_voiceTrackingLost.Get();
    m_snapshot.packFiles = g_voicePackFiles.Get();
    m_snapshot.packIds = g_voicePackIds.Get();
}

void CVoiceDialog::RevertEdit()
{
    // Each Set notifies only a change; the change handlers bring the
    // controls, the mounted voice and the player's volume back.
    g_voiceSpeech.Set(m_snapshot.speech);
    // The speaker goes back before the language. Each change tries to mount, and whichever of the
    // two changes last already sees the restored pair, so the last attempt is for the snapshot's
    // voice.
    g_voiceType.Set(m_snapshot.voiceType);
    g_voiceLang.Set(m_snapshot.voiceLang);
    g_voiceVolume.Set(m_snapshot.volume);
    g_voiceCommFail.Set(m_snapshot.commFail);
    g_voiceSigLost.Set(m_snapshot.sigLost);
    g_voiceSpeechMap.Set(m_snapshot.speechMap);
    g_voiceTrackingLost.Set(m_snapshot.trackingLost);
    g_voicePackFiles.Set(m_snapshot.packFiles);
    g_voicePackIds.Set(m_snapshot.packIds);
}

void CVoiceDialog::OnOk()
{
    // Repeating a volume the player already has pending does no harm, because an equal word is
    // dropped.
    HandVolumeToPlayer(g_voiceVolume.Get());
    PostCloseDialog();
    // Compares values and does not track edits, so a box ticked and cleared again causes no save.
    // The package lists are left out of the test.
    const bool changed = m_snapshot.speech != g_voiceSpeech.Get() || m_snapshot.voiceType != g_voiceType.Get() ||
                         m_snapshot.voiceLang != g_voiceLang.Get() || m_snapshot.volume != g_voiceVolume.Get() ||
                         m_snapshot.commFail != g_voiceCommFail.Get() || m_snapshot.sigLost != g_voiceSigLost.Get() ||
                         m_snapshot.speechMap != g_voiceSpeechMap.Get() ||
                         m_snapshot.trackingLost != g_voiceTrackingLost.Get();
    if (changed)
        QueueCommand(CStr(u"SaveCVars"));
}

void CVoiceDialog::OnBack()
{
    // Goes through the change handlers, so the volume, the voice and the boxes return as well as
    // the stored values.
    RevertEdit();
    PostCloseDialog();
}

void CVoiceDialog::OnTest()
{
    if (!m_player || !m_sounds || !m_table)
        return;
    speechnav::SoundList sentence;
    m_table->ExpandCommand(CStr(u"test"), sentence);
    m_sounds->Enqueue(sentence);
    // The wake-up follows the enqueue, so the sentence is already in the queue when the player is
    // told to look.
    m_player->NotifyQueueReady();
}

void CVoiceDialog::OnVoiceButton()
{
    // Until BindChoiceDialog has supplied a chooser, the button does nothing.
    if (!m_chooser)
        return;
    ShowDialog(m_chooser);
    // The chooser's first showing reads its skin, whose placeholder
    // captions would stand over the badges again.
    FillLanguageButtons();
}
