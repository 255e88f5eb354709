/*
 * Edits three map variables through check boxes. A click handler writes the variable at once, and
 * the variable's change signal sets the box, so the variables hold the state and the boxes only
 * display it. OnShow takes the snapshot that Changed compares with and RevertEdit restores, so it
 * must run before OnOk or OnBack.
 */
#include "dialogs/settings/map_settings_dialog.h"

#include "gui/app_hooks.h"
#include "shell/dialog_helpers.h"

CBoolCVar g_mapSpeech(u"mapsetdlg.speech", true);
CIntCVar g_mapCenter(u"mapsetdlg.center", 0);
CBoolCVar g_mapRuler(u"mapsetdlg.ruler", true);

CMapSettingsDialog::CMapSettingsDialog()
{
    auto click = [this](CButton& button, void (CMapSettingsDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    click(m_okButton, &CMapSettingsDialog::OnOk);
    click(m_backButton, &CMapSettingsDialog::OnBack);
    click(m_speechCheck, &CMapSettingsDialog::OnSpeechClicked);
    click(m_centerCheck, &CMapSettingsDialog::OnCenterClicked);
    click(m_rulerCheck, &CMapSettingsDialog::OnRulerClicked);
    KeepConnection(CSignal::Connect(g_mapSpeech.m_onChanged, MakeDelegate(this, &CMapSettingsDialog::OnSpeechChanged)));
    KeepConnection(CSignal::Connect(g_mapCenter.m_onChanged, MakeDelegate(this, &CMapSettingsDialog::OnCenterChanged)));
    KeepConnection(CSignal::Connect(g_mapRuler.m_onChanged, MakeDelegate(this, &CMapSettingsDialog::OnRulerChanged)));
}

CControl* CMapSettingsDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"speechCheckBox")
        return &m_speechCheck;
    if (name == u"centerCheckBox")
        return &m_centerCheck;
    if (name == u"rulerCheckBox")
        return &m_rulerCheck;
    return nullptr;
}

void CMapSettingsDialog::OnSkinLoaded()
{
    for (CButton* box : {&m_speechCheck, &m_centerCheck, &m_rulerCheck})
        box->SetKindName(u"checkbox");
}

void CMapSettingsDialog::OnShow()
{
    // The centre value is kept as a number, so Back can restore a 2, which the check box alone
    // could not tell from 1.
    m_snapshot = {g_mapSpeech.Get(), g_mapCenter.Get(), g_mapRuler.Get()};
}

void CMapSettingsDialog::OnSpeechClicked()
{
    g_mapSpeech.Set(m_speechCheck.IsChecked());
}

void CMapSettingsDialog::OnCenterClicked()
{
    // A click loses the value 2: unchecking writes 0, and checking again writes 1, which Changed
    // then reports as different from the snapshot.
    g_mapCenter.Set(m_centerCheck.IsChecked() ? 1 : 0);
}

void CMapSettingsDialog::OnRulerClicked()
{
    g_mapRuler.Set(m_rulerCheck.IsChecked());
}

void CMapSettingsDialog::OnSpeechChanged(CVar&)
{
    m_speechCheck.SetChecked(g_mapSpeech.Get());
}

void CMapSettingsDialog::OnCenterChanged(CVar&)
{
    m_centerCheck.SetChecked(g_mapCenter.Get() != 0);
}

void CMapSettingsDialog::OnRulerChanged(CVar&)
{
    m_rulerCheck.SetChecked(g_mapRuler.Get());
}

bool CMapSettingsDialog::Changed() const
{
    // The variables are compared, not the boxes, so a change made by other code while the dialog
    // is open also counts.
    return m_snapshot.speech != g_mapSpeech.Get() || m_snapshot.center != g_mapCenter.Get() ||
           m_snapshot.ruler != g_mapRuler.Get();
}

void CMapSettingsDialog::OnOk()
{
    // The clicks have already written the values, so OK has only to close and, after a change, to
    // save.
    PostCloseDialog();
    if (Changed())
        QueueCommand(CStr(u"SaveCVars"));
}

void CMapSettingsDialog::RevertEdit()
{
    // The old values go through the variables, whose change signals then set the boxes back.
    g_mapSpeech.Set(m_snapshot.speech);
    g_mapCenter.Set(m_snapshot.center);
    g_mapRuler.Set(m_snapshot.ruler);
}

void CMapSettingsDialog::OnBack()
{
    RevertEdit();
    PostCloseDialog();
}
