/*
 * Edits three configuration variables through two check boxes and a combo box. A click writes
 * straight into its variable, and the variable's change signal sets the control again, so a value
 * set elsewhere moves the control too. OnShow must run before OnOk or OnBack, since both work
 * against the snapshot it takes. The shift variable is not owned here: it is looked up by name at
 * each use and may be missing.
 */
#include "dialogs/settings/gps_sync_dialog.h"

#include "gui/app_hooks.h"
#include "gui/named_controls.h"
#include "shell/dialog_helpers.h"

CBoolCVar g_gpsClockSync(u"gpssyncdlg.gpsSync", true);
CBoolCVar g_gpsClockDaylight(u"gpssyncdlg.gpsDayLight", true);

namespace
{
// The time zone is stored with every track point, so the tracks register
// it; read by name (3 while it is not registered).
CIntCVar* ShiftVar()
{
    return dynamic_cast<CIntCVar*>(CVarRegistry::Instance().Find(CStr(u"gpssyncdlg.gmtShift")));
}

i32 Shift()
{
    const CIntCVar* var = ShiftVar();
    return var ? var->Get() : 3;
}
} // namespace

CGpsSyncDialog::CGpsSyncDialog()
{
    m_syncCheck.SetKindName(u"checkbox");
    m_daylightCheck.SetKindName(u"checkbox");
    auto click = [this](CButton& button, void (CGpsSyncDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    click(m_okButton, &CGpsSyncDialog::OnOk);
    click(m_backButton, &CGpsSyncDialog::OnBack);
    click(m_syncCheck, &CGpsSyncDialog::OnSyncClicked);
    click(m_daylightCheck, &CGpsSyncDialog::OnDaylightClicked);
    KeepConnection(CSignal::Connect(m_gmtCombo.GetList().m_onSelectionChanged,
                                    MakeDelegate(this, &CGpsSyncDialog::OnGmtSelected)));
    KeepConnection(CSignal::Connect(g_gpsClockSync.m_onChanged, MakeDelegate(this, &CGpsSyncDialog::OnSyncChanged)));
    KeepConnection(
        CSignal::Connect(g_gpsClockDaylight.m_onChanged, MakeDelegate(this, &CGpsSyncDialog::OnSyncChanged)));
    // The signal is connected only here, so the combo box follows the shift only if the variable
    // is registered before this dialog is constructed.
    if (CIntCVar* shift = ShiftVar())
        KeepConnection(CSignal::Connect(shift->m_onChanged, MakeDelegate(this, &CGpsSyncDialog::OnShiftChanged)));
}

CControl* CGpsSyncDialog::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {
                                      {u"okButton", &m_okButton},
                                      {u"backButton", &m_backButton},
                                      {u"gpsSyncCheckBox", &m_syncCheck},
                                      {u"gpsDLCheckBox", &m_daylightCheck},
                                      {u"gmtCombo", &m_gmtCombo},
                                  });
}

CStr CGpsSyncDialog::ZoneText(i32 row)
{
    // Row 0 gives "-12:00", row 12 gives "+0:00" and row 15 gives "+3:00". The hours are formatted
    // without their sign, which is put in front so that positive zones show a plus.
    const i32 shift = row - 12;
    CStr hours;
    hours.Format(u"%d:00", shift < 0 ? -shift : shift);
    return CStr(shift < 0 ? u"-" : u"+") + hours;
}

void CGpsSyncDialog::SelectZoneRow()
{
    // A value outside -12..+12 (only from the configuration file) selects
    // no row and stays as it is.
    const i32 row = Shift() + 12;
    // While the flag is set OnGmtSelected ignores selection signals, so a row selected by code
    // never writes the variable.
    m_selectingRow = true;
    m_gmtCombo.GetList().SelectItem(row >= 0 && row < kZoneRows ? row : -1);
    m_selectingRow = false;
}

void CGpsSyncDialog::OnSkinLoaded()
{
    m_syncCheck.SetKindName(u"checkbox");
    m_daylightCheck.SetKindName(u"checkbox");
    std::vector<CStr> rows;
    for (i32 row = 0; row < kZoneRows; row++)
        rows.push_back(ZoneText(row));
    m_gmtCombo.GetList().SetItems(rows);
    // The row can be selected only after SetItems has filled the list.
    SelectZoneRow();
    m_syncCheck.SetChecked(g_gpsClockSync.Get());
    m_daylightCheck.SetChecked(g_gpsClockDaylight.Get());
}

CGpsSyncDialog::Snapshot CGpsSyncDialog::Current()
{
    return {g_gpsClockSync.Get(), g_gpsClockDaylight.Get(), Shift()};
}

void CGpsSyncDialog::OnShow()
{
    m_snapshot = Current();
}

void CGpsSyncDialog::OnOk()
{
    PostCloseDialog();
    // Values are compared, not clicks: a box ticked and unticked again saves nothing and asks for
    // no resync.
    if (Current() == m_snapshot)
        return;
    QueueCommand(CStr(u"SaveCVars"));
    if (g_gpsClockSync.Get() && m_onResync)
        m_onResync();
}

void CGpsSyncDialog::RevertEdit()
{
    g_gpsClockSync.Set(m_snapshot.sync);
    g_gpsClockDaylight.Set(m_snapshot.daylight);
    if (CIntCVar* shift = ShiftVar())
        shift->Set(m_snapshot.shift);
}

void CGpsSyncDialog::OnBack()
{
    RevertEdit();
    PostCloseDialog();
}

void CGpsSyncDialog::OnGmtSelected(i32 row)
{
    CIntCVar* shift = ShiftVar();
    // Row 15 stores 3. A row of -1, which stands for no selection, leaves the shift alone.
    if (!m_selectingRow && shift && row >= 0 && row < kZoneRows)
        shift->Set(row - 12);
}

void CGpsSyncDialog::OnSyncClicked()
{
    g_gpsClockSync.Set(m_syncCheck.IsChecked());
}

void CGpsSyncDialog::OnDaylightClicked()
{
    g_gpsClockDaylight.Set(m_daylightCheck.IsChecked());
}

void CGpsSyncDialog::OnSyncChanged(CVar&)
{
    m_syncCheck.SetChecked(g_gpsClockSync.Get());
    m_daylightCheck.SetChecked(g_gpsClockDaylight.Get());
}

void CGpsSyncDialog::OnShiftChanged(CVar&)
{
    SelectZoneRow();
}
