// The GPS settings screen (CGPSDialog, skin "gps_set") and its three helpers:
// the source kind chooser (CGpsDeviceTypeDialog, "gps_set1"), the list of the
// devices a search found (CGpsDeviceListDialog, "gps_set2") and the baud rate
// chooser (CGpsBaudRateDialog, "gps_set3").
//
// The screen never talks to a receiver. It edits its own copy of the source
// manager's GpsSettings record and hands it back with myGPS::ApplySettings
// (OK, the test button, a revert). Searches are started by the "GPSSearch"
// command on the manager; the manager's sigSettings reports the search, and
// the screen follows it with the wait dialog and the device list.
//
//     gps_set --change--> gps_set1 --"GPSSearch -serial"--> wait --> gps_set2
//        ^                   |back: revert                      ok: commit, close 2
//        |                   v                                  apply (serial) --> gps_set3
//     OK: apply, "CloseDialog", "SaveCVars" when changed         ok: commit, close 3
//
// Receiver detection without the user (FastDetect, ApplyDetectResult) takes
// the device description's port, or gpsd's first device through the port
// "GPD0:" (platform/serial_port.h), as the serial source.
//
// Main thread only.
#pragma once

#include "dialogs/destination/simple_edit_dialog.h"
#include "dialogs/menus/wait_dialog.h"
#include "gps/gps_manager.h"
#include "gps/gps_settings.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit_button.h"
#include "gui/label.h"
#include "gui/list_box.h"
#include "shell/device_info.h"

#include <string>
#include <vector>

class CGpsTestDialog;

// The baud rates offered, ended by 0.
inline constexpr int32_t kGpsBaudRates[] = {4800, 7200, 9600, 14400, 19200, 28800, 38400, 57600, 115200, 0};
inline constexpr int32_t kGpsBaudRateCount = 9;
// The row shown for a rate that is not in the table (the row of 28800).
inline constexpr int32_t kGpsOtherBaudRow = 5;

// The row of a rate in kGpsBaudRates, or kGpsOtherBaudRow.
int32_t GpsBaudRow(int32_t rate);

// The source kind chooser: its kind buttons post "GPSSearch -bt", "-serial",
// "-tcpip" and "-none" (then "CloseDialog"); back posts "CloseDialog".
class CGpsDeviceTypeDialog : public CDialog
{
public:
    CGpsDeviceTypeDialog();
    ~CGpsDeviceTypeDialog() override;
    CControl* GetControlByName(const CStr& name) override;

    CButton m_btButton;
    CButton m_serialButton;
    CButton m_tcpipButton;
    CButton m_backButton;
    CButton m_noneButton;
};

// The devices the search found; back posts "CloseDialog", the other buttons
// are the settings screen's.
class CGpsDeviceListDialog : public CDialog
{
public:
    CGpsDeviceListDialog();
    ~CGpsDeviceListDialog() override;
    CControl* GetControlByName(const CStr& name) override;
    void OnShow() override { UpdateDescription(); }

    // "dlg_gps2_desc" over a list with rows, else "dlg_gps2_desc_none".
    void UpdateDescription();

    CButton m_testButton;
    CButton m_applyButton;
    CButton m_okButton;
    CButton m_backButton;
    CLabel m_descLabel;
    CListBox m_listBox;
};

// The baud rate chooser: both buttons post "CloseDialog"; the settings
// screen fills the rows and takes OK too.
class CGpsBaudRateDialog : public CDialog
{
public:
    CGpsBaudRateDialog();
    ~CGpsBaudRateDialog() override;
    CControl* GetControlByName(const CStr& name) override;

    CButton m_okButton;
    CButton m_backButton;
    CComboBox m_baudCombo;
};

class CGPSDialog : public CDialog, public ISimpleEditListener
{
public:
    CGPSDialog();
    ~CGPSDialog() override;

    void OnResourcesApplied() override;
    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    // Once, before the skin: the manager, the dialogs the screen works with,
    // the baud rows and the connections to them.
    void ConnectSubDialogs(myGPS* manager, CGpsTestDialog* testDialog, CWaitDialog* waitDialog,
                           CSimpleEditDialog* editDialog, CGpsDeviceTypeDialog* typeDialog,
                           CGpsDeviceListDialog* listDialog, CGpsBaudRateDialog* baudDialog);

    // Brings the controls in line with the edited record; with refill the
    // device list gets the devices of the current kind too.
    void ShowDeviceInfo(bool refill);
    // The manager's report of a search.
    void OnSourceSettings(GpsSettings& newSettings);
    void OnDeviceSelected(i32 row);
    void OnDeviceListApply();
    void OnDeviceConfirmed();
    void ApplyBaudRateChoice(i32 row);
    void CommitSettings();
    void RevertSettings();
    void OnOk();
    void OnBack();
    void OnChangeDevice();
    void OnTest();
    void OnAutoDetectToggled();
    // Asks for the TCP/IP host in the one-line edit dialog.
    void EditTcpIpHost();
    void OnEditConfirmed() override;
    void OnHostEdited();
    // The "GPSSearch" command: acts only while the source kind chooser is
    // shown; "-serial" and "-bt" start a search of that kind, "-tcpip" asks
    // for the host, anything else chooses no receiver.
    void OnSearchCommand(const CStr& argument);

    // Receiver detection (the tick's first-run flow). FastDetect: gpsd's first
    // device, asked within kFastDetectWaitMs, becomes the serial source on
    // "GPD0:" at 4800 baud; false without gpsd, an answer or a device.
    static constexpr uint32_t kFastDetectWaitMs = 1000;
    bool FastDetect();
    // The device description's port and rate become the serial source; a rate
    // the port cannot be set to is replaced by 4800 (and logged).
    void ApplyDetectResult(GpsDetectResult info);

    // The record being edited; the "GPSSearch" command writes its kind.
    GpsSettings m_settings;
    // The settings as last committed (or taken at show time), whether the last
    // commit changed them, and "gpsdlg.autoDetect" at show time.
    GpsSettings m_committedSettings;
    bool m_settingsChanged = false;
    bool m_savedAutoDetect = false;

    // Emitted by nothing here; the application clears its GPS position on it.
    CSignalPtr<void()> m_positionReset;

    myGPS* GetManager() const { return m_gps; }
    CGpsDeviceTypeDialog* GetTypeDialog() const { return m_typeDialog; }
    CGpsDeviceListDialog* GetListDialog() const { return m_listDialog; }
    CGpsBaudRateDialog* GetBaudDialog() const { return m_baudDialog; }

    CLabel m_noneTitle;
    CLabel m_title;
    CLabel m_type;
    CLabel m_typeLabel;
    CLabel m_name;
    CLabel m_nameLabel;
    CLabel m_protocol;
    CLabel m_protocolLabel;
    CLabel m_baudrate;
    CLabel m_baudrateLabel;
    CButton m_okButton;
    CButton m_backButton;
    CButton m_autoButton;
    CButton m_changeButton;
    CButton m_testButton;
    CLabel m_devTypeTitle;
    CComboBox m_devTypeCombo;
    CLabel m_deviceTitle;
    CComboBox m_deviceCombo;
    CLabel m_settingsTitle;
    CComboBox m_settingsCombo;
    CLabel m_protocolTitle;
    CComboBox m_protocolCombo;
    CLabel m_tcpiphostTitle;
    CEditButton m_tcpiphostEdit;
    CButton m_autoCheckBox;

private:
    // The serial source on one port: device "GPSID <port>", driver <port>,
    // the rate, protocol 0, index 0, over the manager's record; applied.
    void ApplySerialPort(const CStr& port, int32_t baudRate);

    myGPS* m_gps = nullptr;
    CGpsTestDialog* m_testDialog = nullptr;
    CWaitDialog* m_waitDialog = nullptr;
    CSimpleEditDialog* m_editDialog = nullptr;
    CGpsDeviceTypeDialog* m_typeDialog = nullptr;
    CGpsDeviceListDialog* m_listDialog = nullptr;
    CGpsBaudRateDialog* m_baudDialog = nullptr;
    // A host confirmed in the edit dialog, kept across the manager's report
    // that follows it (which carries the stored host).
    bool m_keepConfirmedHost = false;
    CStr m_confirmedHost;
};

// "GPD<index>:" for gpsd's device of that index in the list; false beyond it.
bool ReadDevicePortName(const std::vector<std::string>& gpsdDevices, size_t index, CStr& out);
