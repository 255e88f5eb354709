// The map data folders, the navigation adjustment values and the hardware
// key bindings: the commands "DataManager", "AdjSet" and "KeySettings", the
// database start-up's folder step, and the keys offered to the bindings.
//
// Here: "DataManager" unless on top, "AdjSet" / "AdjSet onchange" (values 0..5
// to the controller's announcement thresholds, 6/7 the automatic zoom, 8 when
// above 0 the traffic re-routing threshold; run once at the end of start-up),
// "KeySettings", the database start-up's folder step SetUpDataFolders (the
// data manager's discovery; nothing found keeps the paths), OfferHardwareKey:
// key-down/up (Alt: 260/261) but key 4 to the bindings first, from
// PreTranslateMessage; "InitDB waitCursor" shows the wait cursor.
#include "shell/app/my_app.h"

#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "shell/command.h"

#include <array>
#include <cmath>
#include <vector>

void CMyApp::SetUpDataSettings()
{
    RegisterCommand(u"DataManager", MakeDelegate(this, &CMyApp::OnDataManager));
    RegisterCommand(u"AdjSet", MakeDelegate(this, &CMyApp::OnAdjSet));
}

void CMyApp::OnDataManager(const CStr&)
{
    ShowDialogIfNotTop(&m_dataManager);
}

void CMyApp::OnAdjSet(const CStr& argument)
{
    if (argument != u"onchange")
    {
        ShowDialog(&m_adjust);
        return;
    }
    // Values 0..5: the controller's announcement thresholds; 6 and 7 the
    // automatic zoom; 8, when above 0, the traffic re-routing threshold.
    // The dialog keeps every value within the range of 32.32 fixed point.
    const adjset::Values& values = m_adjust.GetValues();
    if (m_navController)
    {
        std::array<CFixed, navcon::CNavController::kAnnouncementThresholds> thresholds;
        for (size_t i = 0; i < thresholds.size(); i++)
            thresholds[i] = CFixed(values[i]);
        m_navController->SetAnnouncementThresholds(thresholds);
    }
    m_adjustValues.zoomFactor = CFixed(values[6]);
    m_adjustValues.zoomSpeedCap = CFixed(values[adjset::kZoomTopSpeed]);
    if (values[adjset::kRerouteThreshold] > 0.0)
        m_adjustValues.rerouteThreshold = static_cast<i32>(std::trunc(values[adjset::kRerouteThreshold]));
}

bool CMyApp::SetUpDataFolders()
{
    // The discovered folders replace the country list's paths; when nothing
    // is found, the paths in force stay.
    std::vector<CStr> folders;
    if (m_dataManager.DiscoverDataFolders(folders) > 0)
    {
        m_countries.ClearDataPaths();
        for (const CStr& folder : folders)
            m_countries.AddDataPath(folder);
    }
    return true;
}

void CMyApp::SetUpActionKeys()
{
    m_actionKeys.LoadKeyMap();
    RegisterCommand(u"KeySettings", MakeDelegate(this, &CMyApp::OnKeySettings));
}

void CMyApp::OnKeySettings(const CStr&)
{
    ShowDialog(&m_actionKeys);
}

bool CMyApp::OfferHardwareKey(const plat::Message& message)
{
    // Every key but the keep-awake one, down and up; with Alt as the
    // system pair.
    if (message.id != plat::kMsgKeyDown && message.id != plat::kMsgKeyUp)
        return false;
    const u32 key = static_cast<u32>(message.wParam);
    if (key == kVkKeepAwake)
        return false;
    const bool alt = (message.lParam & plat::kModAlt) != 0;
    const bool down = message.id == plat::kMsgKeyDown;
    const u32 type = alt ? (down ? CActionKeysDialog::kMsgSysKeyDown : CActionKeysDialog::kMsgSysKeyUp)
                         : (down ? CActionKeysDialog::kMsgKeyDown : CActionKeysDialog::kMsgKeyUp);
    return m_actionKeys.OnHardwareKey(key, type);
}
