/*
 * Edits four settings that live in registered variables. A show records their values in
 * m_snapshot; the boxes and interval buttons then write the variables directly, and the change
 * signals connected in the constructor bring the controls and the keep-awake service into line,
 * whoever made the change. The simulation speed takes another path: its buttons move
 * m_snapshot.workingSpeed, which reaches the variable through OnOk. The snapshot therefore serves
 * twice, to detect changes in OnOk and to undo them in RevertEdit, and its taken flag marks an
 * edit in progress.
 */
#include "dialogs/settings/app_settings_dialog.h"

#include "gui/app_hooks.h"
#include "gui/named_controls.h"
#include "shell/dialog_helpers.h"
#include "shell/shell_services.h"

#include <cstdint>

CBoolCVar g_appKeepAwake(u"appDlg.devOff", true);
CIntCVar g_appSimSpeed(u"appDlg.simSpeed", 4);

namespace
{
// The track point interval belongs to the tracks, which register it; read
// by name (nothing to edit while it is not registered).
CIntCVar* TimeDelayVar()
{
    // The cast gives null both for an unknown name and for a variable of another type, so callers
    // need a single null check.
    return dynamic_cast<CIntCVar*>(CVarRegistry::Instance().Find(CStr(u"appDlg.timeDelay")));
}

i32 TimeDelay()
{
    // 0 stands for "not registered". The snapshot and the comparison in OnOk then both hold 0, so
    // a missing variable does not count as a change.
    const CIntCVar* var = TimeDelayVar();
    return var ? var->Get() : 0;
}
} // namespace

CAppSettingsDialog::CAppSettingsDialog()
{
    m_recordEdit.SetReadOnly(true);
    m_speedEdit.SetReadOnly(true);
    m_abcCheck.SetKindName(u"radio");
    m_qwertyCheck.SetKindName(u"radio");
    m_devOffCheck.SetKindName(u"checkbox");
    auto click = [this](CButton& button, void (CAppSettingsDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    // For buttons that share a handler: the sender tells it which of the pair was clicked.
    auto clickBy = [this](CButton& button, void (CAppSettingsDialog::*handler)(CControl*)) {
        KeepConnection(CSignal::Connect(button.m_onClickedSender, MakeDelegate(this, handler)));
    };
    click(m_okButton, &CAppSettingsDialog::OnOk);
    click(m_backButton, &CAppSettingsDialog::OnBack);
    click(m_devOffCheck, &CAppSettingsDialog::OnDevOffClicked);
    clickBy(m_abcCheck, &CAppSettingsDialog::OnKeyboardTypeClick);
    clickBy(m_qwertyCheck, &CAppSettingsDialog::OnKeyboardTypeClick);
    clickBy(m_recordUp, &CAppSettingsDialog::OnRecordStep);
    clickBy(m_recordDown, &CAppSettingsDialog::OnRecordStep);
    clickBy(m_speedUp, &CAppSettingsDialog::OnSpeedStep);
    clickBy(m_speedDown, &CAppSettingsDialog::OnSpeedStep);
    KeepConnection(
        CSignal::Connect(g_appKeepAwake.m_onChanged, MakeDelegate(this, &CAppSettingsDialog::OnDevOffChanged)));
    KeepConnection(CSignal::Connect(KeyboardLayoutTypeVar().m_onChanged,
                                    MakeDelegate(this, &CAppSettingsDialog::OnLayoutChanged)));
    // Connected once, here: the tracks must have registered their variable before this dialog is
    // constructed, or its changes do not reach the edit. The other methods look it up afresh.
    if (CIntCVar* delay = TimeDelayVar())
        KeepConnection(CSignal::Connect(delay->m_onChanged, MakeDelegate(this, &CAppSettingsDialog::OnRecordChanged)));
}

CControl* CAppSettingsDialog::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {
                                      {u"okButton", &m_okButton},
                                      {u"backButton", &m_backButton},
                                      {u"devOffCheckBox", &m_devOffCheck},
                                      {u"keybTypeABC", &m_abcCheck},
                                      {u"keybTypeQWERTY", &m_qwertyCheck},
                                      {u"recordEdit", &m_recordEdit},
                                      {u"recordUp", &m_recordUp},
                                      {u"recordDown", &m_recordDown},
                                      {u"simSpeedEdit", &m_speedEdit},
                                      {u"simSpeedUp", &m_speedUp},
                                      {u"simSpeedDown", &m_speedDown},
                                  });
}

// Minutes are not folded into hours: 125 gives "02:05", 3600 gives "60:00".
CStr CAppSettingsDialog::FormatInterval(i32 seconds)
{
    CStr text;
    text.Format(u"%02d:%02d", seconds / 60, seconds % 60);
    return text;
}

void CAppSettingsDialog::OnSkinLoaded()
{
    m_abcCheck.SetKindName(u"radio");
    m_qwertyCheck.SetKindName(u"radio");
    m_devOffCheck.SetKindName(u"checkbox");
    m_recordEdit.SetReadOnly(true);
    m_speedEdit.SetReadOnly(true);
    m_devOffCheck.SetChecked(g_appKeepAwake.Get());
    ShowLayout();
    ShowRecordInterval();
    CStr speed;
    speed.Format(u" %d", g_appSimSpeed.Get());
    m_speedEdit.SetText(speed);
}

void CAppSettingsDialog::OnShow()
{
    // A show during a pending edit must not take a new snapshot: it would record values already
    // edited, and Back could no longer restore the first ones.
    if (!m_snapshot.taken)
    {
        m_snapshot.keepAwake = g_appKeepAwake.Get();
        m_snapshot.layout = KeyboardLayoutTypeVar().Get();
        m_snapshot.timeDelay = TimeDelay();
        m_snapshot.simSpeed = g_appSimSpeed.Get();
        m_snapshot.workingSpeed = m_snapshot.simSpeed;
        m_snapshot.taken = true;
    }
    ShowWorkingSpeed();
}

// A stepped speed is dropped here, since OnOk alone copies it to the variable; the other settings
// have already been written.
void CAppSettingsDialog::OnClose()
{
    // Closed by neither OK nor Back (the dialog manager dropped it): the
    // edit ends with the values as they are, so the next show starts afresh.
    m_snapshot.taken = false;
}

void CAppSettingsDialog::ShowWorkingSpeed()
{
    CStr speed;
    speed.Format(u" %d", m_snapshot.workingSpeed);
    m_speedEdit.SetText(speed);
}

void CAppSettingsDialog::OnOk()
{
    // Compares end values, not clicks: a box switched and switched back queues no save. The speed
    // is compared within the snapshot because its variable has not been touched yet, for example 6
    // against 4 after two steps up.
    if (g_appKeepAwake.Get() != m_snapshot.keepAwake || KeyboardLayoutTypeVar().Get() != m_snapshot.layout ||
        TimeDelay() != m_snapshot.timeDelay || m_snapshot.workingSpeed != m_snapshot.simSpeed)
        QueueCommand(CStr(u"SaveCVars"));
    m_snapshot.taken = false;
    g_appSimSpeed.Set(m_snapshot.workingSpeed);
    PostCloseDialog();
}

void CAppSettingsDialog::RevertEdit()
{
    // Without a pending edit the snapshot holds defaults or values of an earlier edit, which must
    // not overwrite the variables.
    if (!m_snapshot.taken)
        return;
    g_appKeepAwake.Set(m_snapshot.keepAwake);
    KeyboardLayoutTypeVar().Set(m_snapshot.layout);
    if (CIntCVar* delay = TimeDelayVar())
        delay->Set(m_snapshot.timeDelay);
    g_appSimSpeed.Set(m_snapshot.simSpeed);
    m_snapshot.taken = false;
}

void CAppSettingsDialog::OnBack()
{
    RevertEdit();
    PostCloseDialog();
}

void CAppSettingsDialog::OnDevOffClicked()
{
    g_appKeepAwake.Set(m_devOffCheck.IsChecked());
}

// Runs for changes from the box, from RevertEdit and from elsewhere, which is why the service is
// told here and not in the click handler.
void CAppSettingsDialog::OnDevOffChanged(CVar&)
{
    const bool keepAwake = g_appKeepAwake.Get();
    SetBacklightKeepAlive(keepAwake);
    m_devOffCheck.SetChecked(keepAwake);
}

void CAppSettingsDialog::OnKeyboardTypeClick(CControl* button)
{
    // Any sender other than the ABC box selects 1, the QWERTY layout.
    KeyboardLayoutTypeVar().Set(button == &m_abcCheck ? 0 : 1);
    // Redrawn without waiting for a change signal, so the pair is right even when the box clicked
    // was the one in force.
    ShowLayout();
}

void CAppSettingsDialog::OnLayoutChanged(CVar&)
{
    ShowLayout();
}

// A stored value other than 0 or 1 leaves both boxes unchecked.
void CAppSettingsDialog::ShowLayout()
{
    const i32 layout = KeyboardLayoutTypeVar().Get();
    m_abcCheck.SetChecked(layout == 0);
    m_qwertyCheck.SetChecked(layout == 1);
}

// Changes the variable and not the text; OnRecordChanged refreshes the edit when the change signal
// arrives.
void CAppSettingsDialog::OnRecordStep(CControl* button)
{
    CIntCVar* delay = TimeDelayVar();
    if (!delay)
        return;
    if (button == &m_recordUp)
    {
        // No upper limit but the counter's own.
        if (delay->Get() < INT32_MAX)
            delay->Set(delay->Get() + 1);
    }
    else if (delay->Get() > 1)
        delay->Set(delay->Get() - 1);
}

void CAppSettingsDialog::OnRecordChanged(CVar&)
{
    ShowRecordInterval();
}

void CAppSettingsDialog::ShowRecordInterval()
{
    m_recordEdit.SetText(FormatInterval(TimeDelay()));
}

void CAppSettingsDialog::OnSpeedStep(CControl* button)
{
    // A reference, so the steps change the snapshot's working copy in place. At 10 the up button
    // fails the first test and is not the down button either, so nothing moves; the down button
    // stops likewise at 1.
    i32& speed = m_snapshot.workingSpeed;
    if (button == &m_speedUp && speed < kMaxSimSpeed)
        speed++;
    else if (button == &m_speedDown && speed > kMinSimSpeed)
        speed--;
    ShowWorkingSpeed();
}
