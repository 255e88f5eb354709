/*
 * Edits one alert entry on copies held by the form. OnShow loads the owner list's selected entry
 * into the members and fills the controls, the step and edit handlers change the range and sound
 * held here, and OnOk hands the values back to the owner. The owner must be set before the form is
 * shown and stay alive while it is used; without one, OnShow loads nothing and OnOk only closes.
 * Closing and test playback go through queued commands.
 */
#include "poi/alert_detail_dialogs.h"

#include "gui/app_hooks.h"
#include "poi/alert_list_dialogs.h"
#include "poi/alert_sounds.h"
#include "poi/poi_categories.h"

CAlertDetailDialog::CAlertDetailDialog()
{
    m_soundEdit.SetReadOnly(true);
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CAlertDetailDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CAlertDetailDialog::OnBack)));
    // Both range buttons share one handler, which needs the signal that passes the sender to tell
    // up from down.
    for (CButton* button : {&m_rangeUp, &m_rangeDown})
        KeepConnection(
            CSignal::Connect(button->m_onClickedSender, MakeDelegate(this, &CAlertDetailDialog::OnRangeStep)));
    for (CButton* button : {&m_voiceUp, &m_voiceDown})
        KeepConnection(
            CSignal::Connect(button->m_onClickedSender, MakeDelegate(this, &CAlertDetailDialog::OnVoiceStep)));
    KeepConnection(
        CSignal::Connect(m_rangeEdit.m_onTextChanged, MakeDelegate(this, &CAlertDetailDialog::OnRangeEdited)));
    KeepConnection(CSignal::Connect(m_testButton.m_onClicked, MakeDelegate(this, &CAlertDetailDialog::OnTestSound)));
}

// Maps the control names to the members; a name added to the skin needs an entry here, as unknown
// names give null.
CControl* CAlertDetailDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"range")
        return &m_rangeEdit;
    if (name == u"voices_edit")
        return &m_soundEdit;
    if (name == u"range_up")
        return &m_rangeUp;
    if (name == u"range_down")
        return &m_rangeDown;
    if (name == u"voice_up")
        return &m_voiceUp;
    if (name == u"voice_down")
        return &m_voiceDown;
    if (name == u"testButton")
        return &m_testButton;
    if (name == u"audibleCheckBox")
        return &m_audibleCheckBox;
    if (name == u"visibleCheckBox")
        return &m_visibleCheckBox;
    if (name == u"poi_icon")
        return &m_icon;
    if (name == u"text_poi_name")
        return &m_nameLabel;
    return nullptr;
}

void CAlertDetailDialog::OnSkinLoaded()
{
    m_audibleCheckBox.SetKindName(CStr(u"checkbox"));
    m_visibleCheckBox.SetKindName(CStr(u"checkbox"));
    m_soundEdit.SetReadOnly(true);
}

void CAlertDetailDialog::ShowRange()
{
    CStr text;
    text.Format(LeadingBlank() ? u" %d" : u"%d", m_range);
    m_rangeEdit.SetText(text);
}

void CAlertDetailDialog::ShowSound()
{
    // The clamp comes before the cast: a negative number would otherwise turn into a huge index.
    const CStr name = g_poiVoicesNames.GetAt(static_cast<u32>(ClampSoundNumber(m_sound)));
    m_soundEdit.SetText(LeadingBlank() ? CStr(u" ") + name : name);
}

// Sets the boxes from the loaded bits, and only where they differ. Later clicks do not change
// m_bits; OnOk reads the boxes themselves.
void CAlertDetailDialog::ShowSwitches()
{
    const bool visible = (m_bits & kPoiFlagShown) != 0;
    const bool audible = (m_bits & kPoiFlagAudible) != 0;
    if (m_visibleCheckBox.IsChecked() != visible)
        m_visibleCheckBox.SetChecked(visible);
    if (m_audibleCheckBox.IsChecked() != audible)
        m_audibleCheckBox.SetChecked(audible);
}

void CAlertDetailDialog::OnRangeStep(CControl* button)
{
    // Steps start from the number in the edit, not from m_range; the two differ once a number
    // below the minimum has been typed, which OnRangeEdited ignores.
    i32 range = ParseLeadingNumber(m_rangeEdit.GetText());
    if (button == &m_rangeUp)
    {
        // Compared before adding, so the sum cannot overflow; near the top the range stops at
        // INT32_MAX.
        range = range > INT32_MAX - m_rangeStep ? INT32_MAX : range + m_rangeStep;
    }
    else if (button == &m_rangeDown)
    {
        // Anything below 60 goes straight to 50: 55 less 10 would be 45.
        range = range < kMinimumRange + m_rangeStep ? kMinimumRange : range - m_rangeStep;
    }
    else
    {
        return;
    }
    m_range = range;
    ShowRange();
}

void CAlertDetailDialog::OnRangeEdited()
{
    const i32 range = ParseLeadingNumber(m_rangeEdit.GetText());
    // Numbers still being typed are passed over: on the way to 120, the texts 1 and 12 leave the
    // range alone. OnOk stores the last range taken, not the text.
    if (range >= kMinimumRange)
        m_range = range;
}

void CAlertDetailDialog::OnVoiceStep(CControl* button)
{
    const i32 count = static_cast<i32>(g_poiVoicesNames.GetSize());
    // The ends do not wrap round: with 3 names, up from index 2 stays at 2 and down from 0 stays
    // at 0.
    if (button == &m_voiceUp)
        m_sound = m_sound + 1 >= count ? count - 1 : m_sound + 1;
    else if (button == &m_voiceDown)
        m_sound = m_sound - 1 < 0 ? 0 : m_sound - 1;
    else
        return;
    m_sound = ClampSoundNumber(m_sound);
    ShowSound();
}

void CAlertDetailDialog::OnTestSound()
{
    // With no names loaded there is no valid index for GetAt below.
    if (g_poiVoicesNames.GetSize() == 0)
        return;
    // Plays the sound now chosen in the form, which the owner may not have been given yet.
    QueueCommand(CStr(u"VoiceCommand *") + g_poiVoicesNames.GetAt(static_cast<u32>(ClampSoundNumber(m_sound))));
}

void CAlertDetailDialog::OnBack()
{
    QueueCommand(u"CloseDialog");
}

// ---- The favourites form ----

void CFavAlertDetailDialog::OnShow()
{
    CStr name;
    u32 bits = 0;
    i32 range = 0;
    i32 sound = 0;
    // Filled into locals first, so a failed call leaves the members and controls as they were.
    if (!m_owner || !m_owner->GetSelectedSettings(name, bits, range, sound))
        return;
    m_name = name;
    m_bits = bits;
    m_range = range;
    m_sound = ClampSoundNumber(sound);
    m_nameLabel.SetText(m_name);
    // Favourites icons are named after the set, "$/" plus its name, whereas the category form
    // builds the name from a number.
    const CStr icon = CStr(u"$/") + m_name;
    EnsureSharedImage(*this, icon);
    m_icon.SetImage(u"contents", icon);
    ShowSwitches();
    ShowRange();
    ShowSound();
}

void CFavAlertDetailDialog::OnOk()
{
    if (m_owner)
    {
        // The audible switch comes first, then the visible one; both are plain truth values, so
        // the compiler would not notice a swap.
        m_owner->SetSelectedSwitches(m_audibleCheckBox.IsChecked(), m_visibleCheckBox.IsChecked());
        m_owner->SetSelectedRangeVoice(m_range, m_sound);
        // Called after both writes, so that the reload comes when the new values have been handed
        // over. The category form has no such step.
        m_owner->ReloadSetNames();
    }
    QueueCommand(u"CloseDialog");
}

// ---- The category form ----

void CPoiAlertDetailDialog::OnShow()
{
    u32 code = 0;
    CStr name;
    u32 bits = 0;
    i32 range = 0;
    i32 sound = 0;
    if (!m_owner || !m_owner->GetSelectedSettings(code, name, bits, range, sound))
        return;
    m_code = code;
    m_bits = bits;
    m_range = range;
    m_sound = ClampSoundNumber(sound);
    // The label is set again only when the name differs from the one last shown.
    if (m_name != name)
    {
        m_name = name;
        m_nameLabel.SetText(m_name);
    }
    CStr icon;
    // The icon's name is "$" and the code in decimal: code 12 gives "$12".
    icon.Format(u"$%d", m_code);
    EnsureSharedImage(*this, icon);
    m_icon.SetImage(u"contents", icon);
    ShowSwitches();
    ShowRange();
    ShowSound();
}

void CPoiAlertDetailDialog::OnOk()
{
    if (m_owner)
    {
        // The switches and the range with its sound are handed over in two calls, both before the
        // close command is queued.
        m_owner->SetSelectedSwitches(m_audibleCheckBox.IsChecked(), m_visibleCheckBox.IsChecked());
        m_owner->SetSelectedRangeVoice(m_range, m_sound);
    }
    QueueCommand(u"CloseDialog");
}
