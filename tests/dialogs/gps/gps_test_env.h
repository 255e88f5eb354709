// The GPS screens on the shipped skins and texts (menu_test_env.h), with a
// real source manager whose hooks only record, and the "gpsdlg." variables
// back at their defaults around each test.
#pragma once

#include "core/text_convert.h"
#include "dialogs/destination/simple_edit_dialog.h"
#include "dialogs/gps/gps_dialog.h"
#include "dialogs/gps/gps_test_dialog.h"
#include "gps/gps_manager.h"
#include "platform/sync.h"
#include "tests/dialogs/menus/menu_test_env.h"

#include <mutex>
#include <string>
#include <vector>

// A source manager whose hooks keep the GPS fixes and count the losses (on
// the reader threads) and signal a search's end.
class RecordingGps final : public myGPS
{
public:
    ~RecordingGps() override { Shutdown(); }
    void OnGlonassFix(const GpsFixEvent&) override {}
    void OnGpsFix(const GpsFixEvent& event) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_fixes.push_back(event.fix);
    }
    void OnReserved() override {}
    void OnConnectionCheck(int) override {}
    void OnSearchEvent(int&) override { searchEnded.Set(); }
    void OnNoSource() override {}
    void OnProtocolDetected(int, CNmeaParser*) override {}
    void OnConnectionLost(bool&) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_losses++;
    }

    std::vector<CGpsFix> TakeFixes()
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<CGpsFix> out;
        out.swap(m_fixes);
        return out;
    }
    int Losses()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_losses;
    }

    plat::Event searchEnded{/*manualReset=*/false, /*initialState=*/false};

private:
    std::mutex m_lock;
    std::vector<CGpsFix> m_fixes;
    int m_losses = 0;
};

inline void ResetGpsVariables()
{
    g_gpsDevType.Set(kGpsSourceNone);
    g_gpsAutoDetect.Set(false);
    g_gpsCurBthDevice.Set(0);
    g_gpsBthAddresses.Set({});
    g_gpsBthPorts.Set({});
    g_gpsBthDevices.Set({});
    g_gpsBthServices.Set({});
    g_gpsBthProtocols.Set({});
    g_gpsCurSppDevice.Set(0);
    g_gpsSppBaudRates.Set({});
    g_gpsSppDevices.Set({});
    g_gpsSppDrivers.Set({});
    g_gpsSppProtocols.Set({});
    g_gpsDelinfoHost.Set(CStr(kDefaultDelinfoHost));
}

inline std::string Text(const CStr& text)
{
    return WideToUtf8String(text);
}

class GpsScreenTest : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        ResetGpsVariables();
        MenuScreenTest::SetUp();
        m_settings.ConnectSubDialogs(&m_gps, &m_test, &m_wait, &m_edit, &m_type, &m_list, &m_baud);
        m_settings.SetSkinName(u"gps_set");
        m_type.SetSkinName(u"gps_set1");
        m_list.SetSkinName(u"gps_set2");
        m_baud.SetSkinName(u"gps_set3");
        m_test.SetSkinName(u"gps_test");
        m_edit.SetSkinName(u"simple_edit");
        m_wait.SetSkinName(u"wait");
    }
    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        for (CDialog* dialog : std::initializer_list<CDialog*>{&m_settings, &m_type, &m_list, &m_baud, &m_test, &m_edit})
            dialog->ClearSkin();
        MenuScreenTest::TearDown();
        m_gps.StopReaders();
        ResetGpsVariables();
    }

    // The manager takes the variables as they are, then the screen is shown.
    void ShowSettings()
    {
        m_gps.SnapshotSettings();
        ASSERT_TRUE(ShowDialog(&m_settings));
    }

    RecordingGps m_gps;
    CGpsTestDialog m_test;
    CSimpleEditDialog m_edit;
    CGpsDeviceTypeDialog m_type;
    CGpsDeviceListDialog m_list;
    CGpsBaudRateDialog m_baud;
    CGPSDialog m_settings;
};
