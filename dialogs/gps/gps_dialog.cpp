/*
 * Lets the user choose, configure and test a GPS source on a working copy of the manager's
 * settings. OnShow takes the copy, the kind chooser queues GPSSearch commands whose arguments
 * OnSearchCommand handles, the manager reports back to OnSourceSettings, and ShowDeviceInfo
 * redraws labels and lists from the copy. m_committedSettings is the last accepted state:
 * CommitSettings moves it forward and RevertSettings returns to it. ConnectSubDialogs must run
 * first, since it supplies the manager and the choosers and joins their buttons to this screen.
 * The detection functions at the end bypass the choosers and install a single serial source.
 */
#include "dialogs/gps/gps_dialog.h"

#include "core/log.h"
#include "dialogs/gps/gps_test_dialog.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/localize.h"
#include "gui/named_controls.h"
#include "platform/gpsd_client.h"
#include "shell/dialog_helpers.h"
#include "shell/shell_services.h"

namespace
{
void Post(const char16_t* command)
{
    QueueCommand(CStr(command));
}

// A label takes a text; it repaints only when the text differs.
void SetLabel(CLabel& label, const CStr& text)
{
    label.SetText(text);
}

void SetShown(CControl& control, bool shown)
{
    if (control.IsVisible() != shown)
        control.SetVisible(shown);
}

// The sign is tested before the cast: -1, the index for no selection, would otherwise become a
// huge size_t.
template <class T>
bool Indexes(const std::vector<T>& list, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

CStr Decimal(int32_t value)
{
    CStr text;
    text.Format(u"%d", value);
    return text;
}

// Rates a serial port can be set to (platform/serial_port.h).
bool IsSerialRate(int32_t rate)
{
    static constexpr int32_t kRates[] = {300,   600,   1200,   2400,   4800,   9600,  19200,
                                         38400, 57600, 115200, 230400, 460800, 921600};
    for (int32_t r : kRates)
    {
        if (r == rate)
            return true;
    }
    return false;
}
} // namespace

// Maps a rate to its row in kGpsBaudRates, which is also its row in the baud combo. A rate that
// the table lacks gives kGpsOtherBaudRow.
int32_t GpsBaudRow(int32_t rate)
{
    for (int32_t row = 0; row < kGpsBaudRateCount; row++)
    {
        if (kGpsBaudRates[row] == rate)
            return row;
    }
    return kGpsOtherBaudRow;
}

// --- the source kind chooser ---

CGpsDeviceTypeDialog::CGpsDeviceTypeDialog()
{
    // The plus turns the captureless lambda into a plain function pointer, the same kind of
    // argument as PostCloseDialog below. The buttons queue commands, so this dialog needs no
    // pointer to the settings screen.
    KeepConnection(CSignal::Connect(m_btButton.m_onClicked, MakeFunctionDelegate(+[] { Post(u"GPSSearch -bt"); })));
    KeepConnection(
        CSignal::Connect(m_serialButton.m_onClicked, MakeFunctionDelegate(+[] { Post(u"GPSSearch -serial"); })));
    KeepConnection(
        CSignal::Connect(m_tcpipButton.m_onClicked, MakeFunctionDelegate(+[] { Post(u"GPSSearch -tcpip"); })));
    KeepConnection(CSignal::Connect(m_noneButton.m_onClicked, MakeFunctionDelegate(+[] {
                                        // The search command has to be queued ahead of the close,
                                        // because OnSearchCommand ignores it once this dialog is
                                        // no longer shown.
                                        Post(u"GPSSearch -none");
                                        Post(u"CloseDialog");
                                    })));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
}

CGpsDeviceTypeDialog::~CGpsDeviceTypeDialog() = default;

CControl* CGpsDeviceTypeDialog::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {
                                      {u"btButton", &m_btButton},
                                      {u"serialButton", &m_serialButton},
                                      {u"tcpipButton", &m_tcpipButton},
                                      {u"backButton", &m_backButton},
                                      {u"noneButton", &m_noneButton},
                                  });
}

// --- the device list ---

CGpsDeviceListDialog::CGpsDeviceListDialog()
{
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
}

CGpsDeviceListDialog::~CGpsDeviceListDialog() = default;

CControl* CGpsDeviceListDialog::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {
                                      {u"testButton", &m_testButton},
                                      {u"applyButton", &m_applyButton},
                                      {u"okButton", &m_okButton},
                                      {u"backButton", &m_backButton},
                                      {u"descLabel", &m_descLabel},
                                      {u"listBox", &m_listBox},
                                  });
}

// Chooses the text by whether the list has rows, so it has to be called after each SetItems on the
// list.
void CGpsDeviceListDialog::UpdateDescription()
{
    const char16_t* id = m_listBox.GetCount() > 0 ? u"dlg_gps2_desc" : u"dlg_gps2_desc_none";
    CStr text(id);
    TranslateText(text);
    m_descLabel.SetText(text);
}

// --- the baud rate chooser ---

CGpsBaudRateDialog::CGpsBaudRateDialog()
{
    // OK and back both only close here. What makes OK accept the rate is the second connection
    // that ConnectSubDialogs adds to it.
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
}

CGpsBaudRateDialog::~CGpsBaudRateDialog() = default;

CControl* CGpsBaudRateDialog::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {
                                      {u"okButton", &m_okButton},
                                      {u"backButton", &m_backButton},
                                      {u"baudCombo", &m_baudCombo},
                                  });
}

// --- the settings screen ---

CGPSDialog::CGPSDialog()
{
    // Joins a button to a member function of this screen and keeps the connection with the dialog.
    auto click = [this](CButton& button, void (CGPSDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    click(m_okButton, &CGPSDialog::OnOk);
    click(m_backButton, &CGPSDialog::OnBack);
    click(m_changeButton, &CGPSDialog::OnChangeDevice);
    click(m_testButton, &CGPSDialog::OnTest);
    KeepConnection(
        CSignal::Connect(m_tcpiphostEdit.GetEdit().m_onTextChanged, MakeDelegate(this, &CGPSDialog::OnHostEdited)));
    click(m_tcpiphostEdit.GetButton(), &CGPSDialog::EditTcpIpHost);
    click(m_autoCheckBox, &CGPSDialog::OnAutoDetectToggled);
}

CGPSDialog::~CGPSDialog() = default;

CControl* CGPSDialog::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {
                                      {u"noneTitle", &m_noneTitle},
                                      {u"title", &m_title},
                                      {u"type", &m_type},
                                      {u"typeLabel", &m_typeLabel},
                                      {u"name", &m_name},
                                      {u"nameLabel", &m_nameLabel},
                                      {u"protocol", &m_protocol},
                                      {u"protocolLabel", &m_protocolLabel},
                                      {u"baudrate", &m_baudrate},
                                      {u"baudrateLabel", &m_baudrateLabel},
                                      {u"okButton", &m_okButton},
                                      {u"backButton", &m_backButton},
                                      {u"autoButton", &m_autoButton},
                                      {u"changeButton", &m_changeButton},
                                      {u"testButton", &m_testButton},
                                      {u"devTypeTitle", &m_devTypeTitle},
                                      {u"devTypeCombo", &m_devTypeCombo},
                                      {u"deviceTitle", &m_deviceTitle},
                                      {u"deviceCombo", &m_deviceCombo},
                                      {u"settingsTitle", &m_settingsTitle},
                                      {u"settingsCombo", &m_settingsCombo},
                                      {u"protocolTitle", &m_protocolTitle},
                                      {u"protocolCombo", &m_protocolCombo},
                                      {u"tcpiphostTitle", &m_tcpiphostTitle},
                                      {u"tcpiphostEdit", &m_tcpiphostEdit},
                                      {u"autoCheckBox", &m_autoCheckBox},
                                  });
}

// Stores the manager and the sub-dialogs and connects to their signals. Any of them may be null,
// in which case the part that needs it is skipped. The pointers are kept and used by later
// handlers, so the objects must stay alive as long as this screen can use them.
void CGPSDialog::ConnectSubDialogs(myGPS* manager, CGpsTestDialog* testDialog, CWaitDialog* waitDialog,
                                   CSimpleEditDialog* editDialog, CGpsDeviceTypeDialog* typeDialog,
                                   CGpsDeviceListDialog* listDialog, CGpsBaudRateDialog* baudDialog)
{
    m_gps = manager;
    m_testDialog = testDialog;
    m_waitDialog = waitDialog;
    m_editDialog = editDialog;
    m_typeDialog = typeDialog;
    m_listDialog = listDialog;
    m_baudDialog = baudDialog;

    if (m_baudDialog)
    {
        std::vector<CStr> rows;
        // The table ends with a zero, which stops the loop. Row n of the combo is entry n of
        // kGpsBaudRates, and both ApplyBaudRateChoice and ShowDeviceInfo rely on that match.
        for (int32_t row = 0; kGpsBaudRates[row] != 0; row++)
            rows.push_back(Decimal(kGpsBaudRates[row]));
        m_baudDialog->m_baudCombo.GetList().SetItems(rows);
    }
    // A sub-dialog's own action on a button was connected first, so it runs first.
    if (m_typeDialog)
        KeepConnection(CSignal::Connect(m_typeDialog->m_backButton.m_onClicked,
                                        MakeDelegate(this, &CGPSDialog::RevertSettings)));
    if (m_listDialog)
    {
        KeepConnection(
            CSignal::Connect(m_listDialog->m_testButton.m_onClicked, MakeDelegate(this, &CGPSDialog::OnTest)));
        KeepConnection(CSignal::Connect(m_listDialog->m_okButton.m_onClicked,
                                        MakeDelegate(this, &CGPSDialog::OnDeviceConfirmed)));
        KeepConnection(CSignal::Connect(m_listDialog->m_applyButton.m_onClicked,
                                        MakeDelegate(this, &CGPSDialog::OnDeviceListApply)));
        KeepConnection(CSignal::Connect(m_listDialog->m_listBox.m_onSelectionChanged,
                                        MakeDelegate(this, &CGPSDialog::OnDeviceSelected)));
    }
    if (m_baudDialog)
        KeepConnection(CSignal::Connect(m_baudDialog->m_okButton.m_onClicked,
                                        MakeDelegate(this, &CGPSDialog::OnDeviceConfirmed)));
    if (m_gps)
        KeepConnection(CSignal::Connect(m_gps->sigSettings, MakeDelegate(this, &CGPSDialog::OnSourceSettings)));
}

void CGPSDialog::OnResourcesApplied()
{
    CDialog::OnResourcesApplied();
    // The edit button lays its two parts out again.
    m_tcpiphostEdit.SetRect(m_tcpiphostEdit.GetRect());
}

void CGPSDialog::OnSkinLoaded()
{
    m_autoCheckBox.SetKindName(u"checkbox");
    m_protocolCombo.GetList().SetItems({CStr(u"NMEA")});
}

void CGPSDialog::OnShow()
{
    // Edits left over from an earlier showing are replaced by the manager's settings; without a
    // manager the old copy stays.
    if (m_gps)
        m_settings = m_gps->Settings();
    // The starting point for RevertSettings and for the comparison in OnOk.
    m_committedSettings = m_settings;
    // Kept for OnBack, because the check box changes the variable as soon as it is toggled.
    m_savedAutoDetect = g_gpsAutoDetect.Get();
    m_autoCheckBox.SetChecked(m_savedAutoDetect);
    // The host box starts from the stored host, so an edit starts there too.
    m_tcpiphostEdit.GetEdit().SetText(m_settings.delinfoHost);

    std::vector<CStr> kinds;
    // ShowDeviceInfo selects a row by using the source kind as its number, so the order of these
    // ids has to follow the kGpsSource constants.
    for (const char16_t* id : {u"gps_devtype_none", u"gps_devtype_bluetooth", u"gps_devtype_serial"})
    {
        CStr text(id);
        TranslateText(text);
        kinds.push_back(text);
    }
    m_devTypeCombo.GetList().SetItems(kinds);
    ShowDeviceInfo(true);

    if (m_testDialog)
    {
        CStr title(m_testDialog->m_glonassEnabled ? u"dlg_gpsglo_title" : u"dlg_gps_title");
        TranslateText(title);
        m_title.SetText(title);
    }
}

// Redraws the screen and the choosers from m_settings. With refill the device list is loaded again
// and its row selected anew; without it the rows stay and a selection is made only where it
// differs. OnDeviceSelected passes false, so the list that reported the selection is not rebuilt
// under it.
void CGPSDialog::ShowDeviceInfo(bool refill)
{
    // During a search the old display stays; the report that ends the search redraws it.
    if (m_settings.searching)
        return;
    CListBox& kinds = m_devTypeCombo.GetList();
    if (kinds.GetSelectedIndex() != m_settings.sourceKind)
        kinds.SelectItem(m_settings.sourceKind);

    // These defaults describe no source: no device row, everything hidden but the "none" title.
    // Each case below changes only what its kind needs.
    int32_t cur = -1;
    bool deviceShown = false;
    bool protocolShown = false;
    bool baudShown = false;
    int32_t baudRow = 0;
    CStr typeText(u"gps_devtype_none");
    CStr nameText;
    CStr protocolText;
    CStr baudText;
    const GpsSettings& s = m_settings;
    switch (s.sourceKind)
    {
    case kGpsSourceBluetooth:
        if (refill && m_listDialog)
        {
            m_listDialog->m_listBox.SetItems(s.bthDevices);
            m_listDialog->UpdateDescription();
        }
        cur = s.curBthDevice;
        // An empty list counts as no device, so the labels are hidden and m_noneTitle appears even
        // though the kind is Bluetooth.
        deviceShown = protocolShown = !s.bthDevices.empty();
        typeText = u"gps_devtype_bluetooth";
        // An index outside the list shows a question mark: with two devices, index 2 or -1 gives
        // "?", index 1 the second name.
        nameText = Indexes(s.bthDevices, cur) ? s.bthDevices[static_cast<size_t>(cur)] : CStr(u"?");
        protocolText = u"NMEA";
        break;
    case kGpsSourceSerial:
        if (refill && m_listDialog)
        {
            m_listDialog->m_listBox.SetItems(s.sppDevices);
            m_listDialog->UpdateDescription();
        }
        cur = s.curSppDevice;
        deviceShown = protocolShown = baudShown = !s.sppDevices.empty();
        // The serial lists are parallel, with one entry per device, but each is checked on its own
        // because their lengths may differ. Without a rate for this device, the combo row stays 0.
        if (Indexes(s.sppBaudRates, cur))
            baudRow = GpsBaudRow(s.sppBaudRates[static_cast<size_t>(cur)]);
        typeText = u"gps_devtype_serial";
        nameText = Indexes(s.sppDevices, cur) ? s.sppDevices[static_cast<size_t>(cur)] : CStr(u"?");
        protocolText = Indexes(s.sppProtocols, cur) ? CStr(u"NMEA") : CStr(u"?");
        // The label shows the stored number itself, so a rate that has no row in the combo is
        // still readable here.
        baudText = Indexes(s.sppBaudRates, cur) ? Decimal(s.sppBaudRates[static_cast<size_t>(cur)]) : CStr(u"?");
        break;
    case kGpsSourceTcpIp:
        // A network source has no device list, so it counts as present even when the host is
        // empty. baudShown stays false, which keeps the baud rate labels hidden.
        deviceShown = protocolShown = true;
        typeText = u"gps_devtype_tcpip";
        nameText = s.delinfoHost;
        protocolText = u"TCP/IP";
        baudText = u"-";
        break;
    default:
        break;
    }
    TranslateText(typeText);
    SetLabel(m_typeLabel, typeText);
    SetLabel(m_nameLabel, nameText);
    SetLabel(m_protocolLabel, protocolText);
    SetLabel(m_baudrateLabel, baudText);

    for (CControl* control : {static_cast<CControl*>(&m_testButton), static_cast<CControl*>(&m_type),
                              static_cast<CControl*>(&m_typeLabel), static_cast<CControl*>(&m_name),
                              static_cast<CControl*>(&m_nameLabel)})
        SetShown(*control, deviceShown);
    SetShown(m_noneTitle, !deviceShown);
    SetShown(m_protocol, protocolShown);
    SetShown(m_protocolLabel, protocolShown);
    SetShown(m_baudrate, baudShown);
    SetShown(m_baudrateLabel, baudShown);

    if (deviceShown && s.sourceKind != kGpsSourceTcpIp && m_listDialog)
    {
        CListBox& list = m_listDialog->m_listBox;
        // After a refill the row is selected even if the index looks unchanged, since the items
        // are new. Otherwise an equal index is left alone, which ends the round trip from
        // OnDeviceSelected: it has just stored the list's own index, so nothing is selected again.
        if (refill || list.GetSelectedIndex() != cur)
            list.SelectItem(cur);
    }
    if (m_baudDialog)
    {
        if (baudShown && s.sourceKind != kGpsSourceTcpIp)
        {
            CListBox& list = m_baudDialog->m_baudCombo.GetList();
            if (refill || list.GetSelectedIndex() != baudRow)
                list.SelectItem(baudRow);
        }
        else
        {
            // Clears the combo's text so that it does not show the rate of a serial device chosen
            // earlier.
            m_baudDialog->m_baudCombo.GetEdit().SetText(CStr());
        }
    }
}

// Takes a report from the manager. Comparing the old and new searching flags finds the start and
// the end of a search: the start puts up the wait dialog if the kind chooser is open, and the end
// replaces it with the device list. Reports without such a change only refresh the screen.
void CGPSDialog::OnSourceSettings(GpsSettings& newSettings)
{
    // Read before m_settings is overwritten below; afterwards the two flags would be equal and no
    // change could be seen.
    const bool wasSearching = m_settings.searching != 0;
    if (m_typeDialog && m_waitDialog && m_typeDialog->IsShown() && !wasSearching && newSettings.searching)
    {
        ShowDialog(m_waitDialog);
        m_waitDialog->Start(/*cancellable=*/true);
        m_waitDialog->SetMessage(TranslatedText(CStr(u"gps_scan_in_progress")));
    }
    if (m_waitDialog && m_waitDialog->IsShown() && wasSearching && !newSettings.searching)
    {
        // CloseTopDialog names no dialog, so this counts on the wait dialog being topmost. The
        // list opened next gets its rows from ShowDeviceInfo at the end.
        CloseTopDialog();
        if (m_listDialog)
            ShowDialog(m_listDialog);
    }
    m_settings = newSettings;
    // Applies only to reports that arrive inside the SelectSource call in OnEditConfirmed; at
    // other times the manager's host is taken.
    if (m_keepConfirmedHost)
        m_settings.delinfoHost = m_confirmedHost;
    ShowDeviceInfo(true);
}

// The row is read from the list, not from the argument, and stored for the current kind. With no
// selection it is -1, which ShowDeviceInfo shows as "?".
void CGPSDialog::OnDeviceSelected(i32)
{
    const i32 row = m_listDialog ? m_listDialog->m_listBox.GetSelectedIndex() : -1;
    if (m_settings.sourceKind == kGpsSourceBluetooth)
        m_settings.curBthDevice = row;
    else if (m_settings.sourceKind == kGpsSourceSerial)
        m_settings.curSppDevice = row;
    ShowDeviceInfo(false);
}

// A serial device still needs a rate, so the baud chooser opens on top and the commit waits for
// its OK. A Bluetooth device is accepted at once. With no row selected, only the list closes.
void CGPSDialog::OnDeviceListApply()
{
    if (m_listDialog && m_listDialog->m_listBox.GetSelectedIndex() != -1 && m_listDialog->m_listBox.GetCount() > 0)
    {
        if (m_settings.sourceKind == kGpsSourceSerial)
        {
            if (m_baudDialog)
                ShowDialog(m_baudDialog);
            return;
        }
        // Two closes, one for the list and one for the kind chooser beneath it, lead back to the
        // settings screen.
        Post(u"CloseDialog");
        Post(u"CloseDialog");
        CommitSettings();
        return;
    }
    Post(u"CloseDialog");
}

// Runs for OK in the device list and in the baud chooser. The two closes take away the list and
// the kind chooser; coming from the baud chooser there are three dialogs to close, and the first
// close was queued by that dialog's own OK connection.
void CGPSDialog::OnDeviceConfirmed()
{
    const i32 row = m_baudDialog ? m_baudDialog->m_baudCombo.GetList().GetSelectedIndex() : -1;
    ApplyBaudRateChoice(row);
    Post(u"CloseDialog");
    Post(u"CloseDialog");
    CommitSettings();
}

// Writes the chosen rate to the current serial device. Another source kind, a device index without
// a rate entry, or a row outside the table (-1 when nothing is selected) leaves the rates as they
// are.
void CGPSDialog::ApplyBaudRateChoice(i32 row)
{
    if (m_settings.sourceKind == kGpsSourceSerial && Indexes(m_settings.sppBaudRates, m_settings.curSppDevice) &&
        row >= 0 && row < kGpsBaudRateCount)
        m_settings.sppBaudRates[static_cast<size_t>(m_settings.curSppDevice)] = kGpsBaudRates[row];
    ShowDeviceInfo(false);
}

void CGPSDialog::CommitSettings()
{
    // The comparison has to come before the next line, which makes both copies equal. OnOk reads
    // the flag, since by then the difference can no longer be found.
    m_settingsChanged = m_settings.Differs(m_committedSettings);
    m_committedSettings = m_settings;
}

// Runs when the kind chooser is left with back. Choosing a kind may already have switched the
// manager's source, so the last accepted settings go to the manager as well as to the screen.
void CGPSDialog::RevertSettings()
{
    m_settingsChanged = false;
    m_settings = m_committedSettings;
    if (m_gps)
        m_gps->ApplySettings(m_settings);
    ShowDeviceInfo(false);
}

void CGPSDialog::OnOk()
{
    if (m_gps)
    {
        m_gps->ApplySettings(m_settings);
        // The Bluetooth manager is kept only while a Bluetooth source is in use.
        if (m_settings.sourceKind != kGpsSourceBluetooth)
            m_gps->ReleaseBtManager();
    }
    Post(u"CloseDialog");
    // The flag covers choices accepted in the sub-dialogs, and the comparison covers edits made
    // since. A device taken from the list is already in m_committedSettings, so Differs alone
    // would report nothing and no save would be queued.
    if (m_settingsChanged || m_settings.Differs(m_committedSettings))
        Post(u"SaveCVars");
}

void CGPSDialog::OnBack()
{
    // Undoes the check box, which OnAutoDetectToggled had written to the variable directly.
    // Listeners are told only if the value really goes back.
    if (g_gpsAutoDetect.Get() != m_savedAutoDetect)
    {
        g_gpsAutoDetect.Set(m_savedAutoDetect);
        g_gpsAutoDetect.NotifyChanged();
    }
    if (m_gps && m_settings.sourceKind != kGpsSourceBluetooth)
        m_gps->ReleaseBtManager();
    Post(u"CloseDialog");
}

// Empties the list before the kind is chosen, so devices from an earlier search are not offered
// for a different kind.
void CGPSDialog::OnChangeDevice()
{
    if (m_listDialog)
    {
        m_listDialog->m_listBox.SetItems({});
        m_listDialog->UpdateDescription();
    }
    if (m_typeDialog)
        ShowDialog(m_typeDialog);
}

void CGPSDialog::OnTest()
{
    // Applied before the test command is queued, so that the test meets the settings on the
    // screen, accepted or not.
    if (m_gps)
        m_gps->ApplySettings(m_settings);
    Post(u"GPSTest");
}

void CGPSDialog::OnAutoDetectToggled()
{
    const bool checked = m_autoCheckBox.IsChecked();
    // A toggle that leaves the variable's value as it was notifies nobody.
    if (checked != g_gpsAutoDetect.Get())
    {
        g_gpsAutoDetect.Set(checked);
        g_gpsAutoDetect.NotifyChanged();
    }
}

// Reached from the host box's button and from "GPSSearch -tcpip". The edit dialog is shared with
// other screens and keeps what its last user set, so the listener, text, title and prompt are all
// set again each time.
void CGPSDialog::EditTcpIpHost()
{
    if (!m_editDialog)
        return;
    m_editDialog->SetListener(this);
    m_editDialog->GetEdit().SetText(m_tcpiphostEdit.GetEdit().GetText());
    m_editDialog->SetTitle(CStr(u"dlg_edit_tcpip_gps_title"));
    m_editDialog->SetLabelText(CStr(u"dlg_edit_tcpip_gps_label"));
    // The kind chooser is closed before the edit dialog opens, so that closing the edit dialog
    // returns to the settings screen. Once the edit dialog was on top, this test would fail.
    if (m_typeDialog && GetTopDialog() == m_typeDialog)
        CloseTopDialog();
    ShowDialog(m_editDialog);
}

// Called by the edit dialog's OK before that dialog closes. It makes TCP/IP the source; without a
// manager nothing more is done.
void CGPSDialog::OnEditConfirmed()
{
    if (!m_editDialog)
        return;
    m_tcpiphostEdit.GetEdit().SetText(m_editDialog->GetEdit().GetText());
    m_settings.sourceKind = kGpsSourceTcpIp;
    if (!m_gps)
        return;
    // The manager reports its own stored host at once; the typed one stays.
    m_confirmedHost = m_settings.delinfoHost;
    // Raised only around SelectSource, so that the report arriving during the call keeps the host
    // and later reports are taken as they come.
    m_keepConfirmedHost = true;
    m_gps->SelectSource(kGpsSourceTcpIp);
    m_keepConfirmedHost = false;
}

// Handles the argument of a GPSSearch command, and only while the kind chooser is shown. Serial
// and Bluetooth are handed to the manager to select, TCP/IP asks for a host first, and any other
// argument, "-none" included, means no source.
void CGPSDialog::OnSearchCommand(const CStr& argument)
{
    if (!m_typeDialog || !m_typeDialog->IsShown())
        return;
    if (argument == u"-serial" || argument == u"-bt")
    {
        const int kind = argument == u"-serial" ? kGpsSourceSerial : kGpsSourceBluetooth;
        m_settings.sourceKind = kind;
        if (m_gps)
            m_gps->SelectSource(kind);
    }
    else if (argument == u"-tcpip")
    {
        EditTcpIpHost();
    }
    else
    {
        // Changes only the working copy; the manager learns of it when OnOk applies the settings.
        m_settings.sourceKind = kGpsSourceNone;
        ShowDeviceInfo(true);
    }
}

// Each change in the box goes straight into the working copy, so OnOk needs no extra step to
// collect the host.
void CGPSDialog::OnHostEdited()
{
    m_settings.delinfoHost = m_tcpiphostEdit.GetEdit().GetText();
}

// --- receiver detection ---

void CGPSDialog::ApplySerialPort(const CStr& port, int32_t baudRate)
{
    // Starts from the manager's settings, so unapplied edits on the screen are dropped. m_gps is
    // not checked here: both callers do that first.
    m_settings = m_gps->Settings();
    m_settings.sourceKind = kGpsSourceSerial;
    // Index 0 is the one entry of the four lists below, which must stay the same length. Port
    // "GPD0:" at 4800 gives the device "GPSID GPD0:", the driver "GPD0:" and the rate 4800.
    m_settings.curSppDevice = 0;
    m_settings.sppBaudRates = {baudRate};
    m_settings.sppDevices = {CStr(u"GPSID ") + port};
    m_settings.sppDrivers = {port};
    m_settings.sppProtocols = {0};
    m_gps->ApplySettings(m_settings);
}

// Builds the name from the position alone; the device's own string is not used. Index 0 of a list
// with one device gives "GPD0:", while index 1 returns false and leaves out unchanged.
bool ReadDevicePortName(const std::vector<std::string>& gpsdDevices, size_t index, CStr& out)
{
    if (index >= gpsdDevices.size())
        return false;
    out.Format(u"GPD%d:", static_cast<int>(index));
    return true;
}

// Asks gpsd for its devices and installs the first one as a serial source at 4800 baud. Returns
// false, with the settings untouched, if there is no manager, the query fails or the device list
// is empty.
bool CGPSDialog::FastDetect()
{
    TraceCheckpoint("app-ppc", u"CGPSDialog::FastDetect()");
    if (!m_gps)
        return false;
    std::vector<std::string> devices;
    if (!plat::QueryGpsdDevices(devices, kFastDetectWaitMs))
        return false;
    CStr port;
    if (!ReadDevicePortName(devices, 0, port))
        return false;
    ApplySerialPort(port, 4800);
    return true;
}

// Installs a detected receiver under the port it was found on. The rate must match an entry of
// IsSerialRate exactly: 9600 is kept, while 14400 is logged and replaced by 4800.
void CGPSDialog::ApplyDetectResult(GpsDetectResult info)
{
    if (!m_gps)
        return;
    int32_t rate = info.baudrate;
    if (!IsSerialRate(rate))
    {
        LogPrintf("gps: the device description's baud rate %d cannot be set; using 4800\n", rate);
        rate = 4800;
    }
    ApplySerialPort(info.port, rate);
}
