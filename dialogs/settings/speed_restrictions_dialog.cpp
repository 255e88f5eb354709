/*
 * Binds the controls of the speed-limit settings to six configuration variables, which hold the
 * real state while the controls only display it. A click or selection writes a variable at once;
 * the change signals of the sign, the modes and the tolerance then refresh the controls, so writes
 * from elsewhere show up too. The sound index has no such connection here, so code that changes it
 * must redraw the name itself. Showing the dialog records all six values, and that record decides
 * whether OK saves and what Back restores.
 */
#include "dialogs/settings/speed_restrictions_dialog.h"

#include "gui/app_hooks.h"
#include "gui/named_controls.h"
#include "shell/dialog_helpers.h"

// Of the three warning flags below, exactly one starts as true; the handlers further down keep at
// most one set.
CBoolCVar g_speedLimitSign(u"spdrestrdlg.spdRestrEnabled", true);
CBoolCVar g_speedWarnVoice(u"spdrestrdlg.voiceRestr", false);
CBoolCVar g_speedWarnSound(u"spdrestrdlg.sndRestr", false);
CBoolCVar g_speedWarnNone(u"spdrestrdlg.noRestr", true);
CIntCVar g_speedTolerance(u"spdrestrdlg.tolerance", 10);
CIntCVar g_speedWarnSoundIndex(u"spdrestrdlg.voice", 0);

namespace
{
// The alert sounds' names belong to the point-of-interest settings; read by
// name (an empty list while they are not there).
const std::vector<CStr>& SoundNames()
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::vector<CStr> none;
    // The cast gives null both when the variable isn't registered and when it has another type, so
    // either case ends in the empty list. The lookup is repeated on each call, so a list
    // registered later is still found.
    const auto* names =
        dynamic_cast<const CStringListCVar*>(CVarRegistry::Instance().Find(CStr(u"poidlg.poiVoicesNames")));
    return names ? names->Get() : none;
}

// The chosen sound's name; empty when the index lies outside the list.
CStr ChosenSound()
{
    // With three names, indices 0 to 2 give a name, while -1 or 3 gives an empty string.
    const std::vector<CStr>& names = SoundNames();
    const i32 index = g_speedWarnSoundIndex.Get();
    return index >= 0 && static_cast<size_t>(index) < names.size() ? names[static_cast<size_t>(index)] : CStr();
}
} // namespace

CSpeedRestrictionsDialog::CSpeedRestrictionsDialog()
{
    SetKinds();
    m_voiceEdit.SetReadOnly(true);
    auto click = [this](CButton& button, void (CSpeedRestrictionsDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    // Passes the sender along, because the boxes and the two step buttons share handlers that tell
    // them apart by address.
    auto clickBy = [this](CButton& button, void (CSpeedRestrictionsDialog::*handler)(CControl*)) {
        KeepConnection(CSignal::Connect(button.m_onClickedSender, MakeDelegate(this, handler)));
    };
    click(m_okButton, &CSpeedRestrictionsDialog::OnOk);
    click(m_backButton, &CSpeedRestrictionsDialog::OnBack);
    click(m_signCheck, &CSpeedRestrictionsDialog::OnSignClicked);
    click(m_testButton, &CSpeedRestrictionsDialog::OnTest);
    for (CButton* box : {&m_voiceCheck, &m_soundCheck, &m_noneCheck})
        clickBy(*box, &CSpeedRestrictionsDialog::OnWarningModeClick);
    clickBy(m_voiceUp, &CSpeedRestrictionsDialog::OnVoiceStep);
    clickBy(m_voiceDown, &CSpeedRestrictionsDialog::OnVoiceStep);
    KeepConnection(CSignal::Connect(m_toleranceCombo.GetList().m_onSelectionChanged,
                                    MakeDelegate(this, &CSpeedRestrictionsDialog::OnToleranceSelected)));
    for (CBoolCVar* mode : {&g_speedWarnVoice, &g_speedWarnSound, &g_speedWarnNone})
        KeepConnection(
            CSignal::Connect(mode->m_onChanged, MakeDelegate(this, &CSpeedRestrictionsDialog::OnWarningModeChanged)));
    KeepConnection(
        CSignal::Connect(g_speedLimitSign.m_onChanged, MakeDelegate(this, &CSpeedRestrictionsDialog::OnSignChanged)));
    KeepConnection(CSignal::Connect(g_speedTolerance.m_onChanged,
                                    MakeDelegate(this, &CSpeedRestrictionsDialog::OnToleranceChanged)));
}

CSpeedRestrictionsDialog::~CSpeedRestrictionsDialog() = default;

CControl* CSpeedRestrictionsDialog::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {
                                      {u"okButton", &m_okButton},
                                      {u"backButton", &m_backButton},
                                      {u"toleranceCombo", &m_toleranceCombo},
                                      {u"speedRestrictionsCheckBox", &m_signCheck},
                                      {u"voiceWarningCheckBox", &m_voiceCheck},
                                      {u"soundWarningCheckBox", &m_soundCheck},
                                      {u"noWarningCheckBox", &m_noneCheck},
                                      {u"voice_edit", &m_voiceEdit},
                                      {u"voice_up", &m_voiceUp},
                                      {u"voice_down", &m_voiceDown},
                                      {u"testButton", &m_testButton},
                                  });
}

void CSpeedRestrictionsDialog::SetKinds()
{
    m_signCheck.SetKindName(u"checkbox");
    for (CButton* box : {&m_voiceCheck, &m_soundCheck, &m_noneCheck})
        box->SetKindName(u"radio");
}

// Tolerances 10 and 11 both give row 5, shown as "10%"; 30 gives the last row, 15; 31 wraps round
// to row 0.
i32 CSpeedRestrictionsDialog::ToleranceRow(i32 tolerance)
{
    // The C remainder of a negative value is negative: such a value from the
    // configuration file selects no row.
    return (tolerance % 31) / 2;
}

void CSpeedRestrictionsDialog::SelectToleranceRow()
{
    const i32 row = ToleranceRow(g_speedTolerance.Get());
    if (row < 0 || row >= kToleranceRows)
        return;
    // The selection shows the value; it writes nothing back (a stored odd
    // value stays as it is).
    m_selectingRow = true;
    // The flag makes OnToleranceSelected ignore this selection. Without it a stored 11 would
    // select row 5 and come back as 10.
    m_toleranceCombo.GetList().SelectItem(row);
    m_selectingRow = false;
}

void CSpeedRestrictionsDialog::OnSkinLoaded()
{
    SetKinds();
    std::vector<CStr> rows;
    // Row r stands for 2 * r percent. OnToleranceSelected and ToleranceRow rely on the same step,
    // so all three must change together.
    for (i32 r = 0; r < kToleranceRows; r++)
    {
        CStr text;
        text.Format(u"%d%%", 2 * r);
        rows.push_back(text);
    }
    m_toleranceCombo.GetList().SetItems(rows);
    SelectToleranceRow();
    m_signCheck.SetChecked(g_speedLimitSign.Get());
}

CSpeedRestrictionsDialog::Snapshot CSpeedRestrictionsDialog::Current()
{
    return {g_speedLimitSign.Get(), g_speedWarnVoice.Get(), g_speedWarnSound.Get(),
            g_speedWarnNone.Get(),  g_speedTolerance.Get(), g_speedWarnSoundIndex.Get()};
}

void CSpeedRestrictionsDialog::OnShow()
{
    m_snapshot = Current();
    ShowWarningModes();
    ShowSoundName();
}

void CSpeedRestrictionsDialog::ShowWarningModes()
{
    m_voiceCheck.SetChecked(g_speedWarnVoice.Get());
    m_soundCheck.SetChecked(g_speedWarnSound.Get());
    m_noneCheck.SetChecked(g_speedWarnNone.Get());
}

void CSpeedRestrictionsDialog::ShowSoundName()
{
    m_voiceEdit.SetText(CStr(u" ") + ChosenSound());
}

// Compares values, not edits: a setting changed and then put back by hand causes no save.
void CSpeedRestrictionsDialog::OnOk()
{
    PostCloseDialog();
    if (!(Current() == m_snapshot))
        QueueCommand(CStr(u"SaveCVars"));
}

// Before the first OnShow the snapshot holds the defaults from its declaration, so a call that
// early would write those.
void CSpeedRestrictionsDialog::RevertEdit()
{
    g_speedLimitSign.Set(m_snapshot.sign);
    g_speedWarnVoice.Set(m_snapshot.voice);
    g_speedWarnSound.Set(m_snapshot.sound);
    g_speedWarnNone.Set(m_snapshot.none);
    g_speedTolerance.Set(m_snapshot.tolerance);
    g_speedWarnSoundIndex.Set(m_snapshot.soundIndex);
    // The exclusion of the modes may have cleared one the snapshot holds.
    ShowWarningModes();
    ShowSoundName();
}

void CSpeedRestrictionsDialog::OnBack()
{
    RevertEdit();
    PostCloseDialog();
}

void CSpeedRestrictionsDialog::OnToleranceSelected(i32 row)
{
    if (!m_selectingRow && row >= 0 && row < kToleranceRows)
        g_speedTolerance.Set(2 * row);
}

// Clicking the mode that is already chosen writes the same values again, and the redraw keeps its
// box checked.
void CSpeedRestrictionsDialog::OnWarningModeClick(CControl* box)
{
    g_speedWarnVoice.Set(box == &m_voiceCheck);
    g_speedWarnSound.Set(box == &m_soundCheck);
    g_speedWarnNone.Set(box == &m_noneCheck);
    ShowWarningModes();
}

// Only a flag that became true clears the other two. The changes to false this causes skip the
// loop, so the signals can't chase each other. Clearing a flag selects no replacement.
void CSpeedRestrictionsDialog::OnWarningModeChanged(CVar& var)
{
    auto* changed = dynamic_cast<CBoolCVar*>(&var);
    if (changed && changed->Get())
    {
        for (CBoolCVar* mode : {&g_speedWarnVoice, &g_speedWarnSound, &g_speedWarnNone})
        {
            if (mode != changed)
                mode->Set(false);
        }
    }
    ShowWarningModes();
}

// Stops at both ends instead of wrapping: with three sounds, up at index 2 stays at 2 and down at
// 0 stays at 0. With an empty list, up leaves an index of 0 alone.
void CSpeedRestrictionsDialog::OnVoiceStep(CControl* button)
{
    const i32 count = static_cast<i32>(SoundNames().size());
    const i32 index = g_speedWarnSoundIndex.Get();
    if (button == &m_voiceUp)
        g_speedWarnSoundIndex.Set(index + 1 < count ? index + 1 : index);
    else if (button == &m_voiceDown)
        g_speedWarnSoundIndex.Set(index - 1 >= 0 ? index - 1 : index);
    ShowSoundName();
}

// Plays the sound currently chosen, whichever warning mode is set.
void CSpeedRestrictionsDialog::OnTest()
{
    const CStr sound = ChosenSound();
    if (sound.IsNotEmpty())
        QueueCommand(CStr(u"VoiceCommand *") + sound);
}

void CSpeedRestrictionsDialog::OnSignClicked()
{
    g_speedLimitSign.Set(m_signCheck.IsChecked());
}

void CSpeedRestrictionsDialog::OnSignChanged(CVar&)
{
    m_signCheck.SetChecked(g_speedLimitSign.Get());
}

// Also runs after the user's own selection: picking row 5 stores 10, which selects row 5 again
// under the guard flag.
void CSpeedRestrictionsDialog::OnToleranceChanged(CVar&)
{
    SelectToleranceRow();
}
