// The navigation screen's map commands and its three small dialogs: the
// itinerary, the quick volume and the screen lock, with the start-up steps
// of the map view (the saved camera, the raster maps).
//
// Here: the navigation screen's small dialogs, members of CMyApp with their
// set-up lines: the itinerary ("itinerary", given the road network and the
// controller, which StopNavigation takes back), the screen lock ("unlock"),
// the quick volume ("vol_quick"); registered for --dialog as "itineraryDlg",
// "unlockDlg", "volQuickDlg"; commands "Itinerary", "SetItineraryPos" (a set
// place centred at 400 m, "navdlg.zoomPos" kept), "ViewRoute", "Move",
// "LockScreen" (empty argument locks: the frame's flag and the renderer's lock
// icon), "QuickVolume" (over the map it toggles the screen's quick volume
// panel, which a routing wait closes), "Volume" (-up/-down by 3276, -mute toggles the voice
// dialog's sound-on box and silences the speech); start-up restores the saved
// camera after the skins and sets "navdlg.IsVectorMaps" 1 when "rdb_data"
// holds no "*.rdb", with the screen's raster option; FilterLockedInput
// (quit.cpp): while locked, presses pass only to the lock screen, and one in
// the map's lock corner shows it.
#include "shell/app/my_app.h"

#include "core/app_folder.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "shell/command.h"
#include "shell/frame_state.h"
#include "shell/shell_services.h"

#include <vector>

namespace
{
// The folder of raster maps beside the program.
constexpr char16_t kRasterFolderName[] = u"rdb_data";
// "SetItineraryPos" shows the place at this eye distance (metres).
constexpr i64 kItineraryZoomMetres = 400;
// Coordinates at or above this are the unset position.
constexpr i32 kUnsetFrom = 0x70000000;

CStr RasterFolder()
{
    return GetAppFolder() + u"/" + kRasterFolderName;
}
} // namespace

// ---- set-up ----

void CMyApp::SetUpItineraryDialog()
{
    m_itinerary.SetRoadNetwork(&m_roadNetwork);
    if (m_navController)
        m_itinerary.AttachNavController(m_navController.get());
    RegisterCommand(u"Itinerary", MakeDelegate(this, &CMyApp::OnItinerary));
    RegisterCommand(u"SetItineraryPos", MakeDelegate(this, &CMyApp::OnSetItineraryPos));
    // The map's own commands.
    RegisterCommand(u"ViewRoute", MakeDelegate(this, &CMyApp::OnViewRoute));
    RegisterCommand(u"Move", MakeDelegate(this, &CMyApp::OnMove));
}

void CMyApp::SetUpLockScreenDialog()
{
    RegisterCommand(u"LockScreen", MakeDelegate(this, &CMyApp::OnLockScreen));
}

void CMyApp::SetUpQuickVolumeDialog()
{
    RegisterCommand(u"QuickVolume", MakeDelegate(this, &CMyApp::OnQuickVolume));
    RegisterCommand(u"Volume", MakeDelegate(this, &CMyApp::OnVolume));
}

// ---- start-up ----

void CMyApp::RestoreMapViewStep()
{
    if (!m_navDialog)
        return;
    m_navDialog->RestoreMapView();
}

void CMyApp::CheckRasterMapsStep()
{
    if (!m_navDialog)
        return;
    std::vector<CStr> names;
    const bool any = ListFilesByPattern(RasterFolder() + u"/*.rdb", names, /*includeHidden=*/true) > 0;
    if (!any)
        g_navIsVectorMaps.Set(1);
    m_navDialog->SetRasterOption(any);
}

void CMyApp::LoadRasterMapsStep()
{
    if (!m_navDialog)
        return;
    const std::vector<CStr> folders{RasterFolder()};
    m_navDialog->LoadRasterMaps(&folders);
}

// ---- commands ----

void CMyApp::OnItinerary(const CStr&)
{
    if (GetTopDialog() != &m_itinerary)
        ShowDialog(&m_itinerary);
}

void CMyApp::OnSetItineraryPos(const CStr&)
{
    const CGeoPoint& position = m_itinerary.m_selectedPosition;
    if (!m_navDialog || (position.lat >= kUnsetFrom && position.lon >= kUnsetFrom))
        return;
    CMapView& view = m_navDialog->GetMapView();
    view.SetCenter(position.ToVector(), /*markDirty=*/false);
    // The view's own zoom only: "navdlg.zoomPos" stays as the user left it.
    SetViewZoomFromFixed(view, kItineraryZoomMetres << 32);
    m_navDialog->RequestMapRedraw(true);
}

void CMyApp::OnViewRoute(const CStr&)
{
    if (m_navDialog)
        m_navDialog->ViewWholeRoute();
}

void CMyApp::OnMove(const CStr& argument)
{
    if (!m_navDialog)
        return;
    if (argument == u"-down")
        m_navDialog->MoveMap(0, -10);
    else if (argument == u"-up")
        m_navDialog->MoveMap(0, 10);
    else if (argument == u"-left")
        m_navDialog->MoveMap(10, 0);
    else if (argument == u"-right")
        m_navDialog->MoveMap(-10, 0);
    m_navDialog->GetMapView().UpdateCamera(true);
}

void CMyApp::OnLockScreen(const CStr& argument)
{
    // An empty argument locks, any other unlocks; the map shows the lock.
    const bool lock = argument.IsEmpty();
    g_frameState.screenLocked = lock;
    if (m_navDialog)
    {
        m_navDialog->GetMapView().GetRenderer().m_screenLocked = lock ? 1 : 0;
        m_navDialog->m_screenLocked = lock ? 1 : 0;
        m_navDialog->RequestMapRedraw(true);
    }
}

void CMyApp::OnQuickVolume(const CStr&)
{
    if (m_navDialog && GetTopDialog() == m_navDialog.get())
    {
        m_navDialog->ToggleQuickVolumePanel();
        m_navDialog->RenderMapNow();
        RepaintNow();
    }
    ShowDialog(&m_quickVolume);
}

void CMyApp::OnVolume(const CStr& argument)
{
    const i32 volume = g_voiceVolume.Get();
    if (argument == u"-up")
    {
        TraceCheckpoint("app-ppc", u"volume at Volume up");
        m_voice.SetVolume(volume + CVoiceDialog::kVolumeStep);
    }
    else if (argument == u"-down")
    {
        TraceCheckpoint("app-ppc", u"volume at Volume down");
        m_voice.SetVolume(volume - CVoiceDialog::kVolumeStep);
    }
    else if (argument == u"-mute")
    {
        TraceCheckpoint("app-ppc", u"volume at Volume mute");
        CButton& box = m_voice.GetSpeechCheckBox();
        box.SetChecked(!box.IsChecked());
        m_voice.UpdateSpeechControls();
        // What is being said stops at once.
        SilenceSpeech(0);
    }
}
