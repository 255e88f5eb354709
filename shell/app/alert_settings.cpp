// The alert settings of the application: the point-of-interest category
// switches (CPoiCategories, fronted by the category list), the two alert
// lists and their detail forms, their start-up, and the commands that open
// them from the settings menu ("PointsOfInterestSet", "…Tourism",
// "POISETSettings", "POIAdvanceSettings", "FavoritesSettings", "…Tourism",
// "FAVAdvanceSettings"). Main thread.
//
// Here: the point-of-interest category switches (CPoiCategories) fronted by
// the category list, the favourites alert list given the store, each detail
// form its list; start-up builds the categories of "navdlg.appType" after the
// sound names, records each category's icon of the day 2-D style ("$" + code
// names the style's PNG), and rebuilds them once more at the end of a first
// start; "PointsOfInterestSet"/"…Tourism" (want-destination flag from the
// argument, mode 0/1, the list), "POISETSettings", "POIAdvanceSettings",
// "FavoritesSettings"/"…Tourism" (the favourites tourism flag, the options
// re-read on a change), "FAVAdvanceSettings"; "TourismMenu"/"DefaultMenu"
// switch categories and favourites and hand the shown codes to the map view.
#include "shell/app/my_app.h"

#include "render/renderer_statics.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "poi/alert_sounds.h"
#include "scene/style_sheet.h"
#include "shell/command.h"
#include "shell/want_destination.h"

#include <set>

namespace
{
// The map style whose icons stand for the categories in the dialogs.
constexpr const char16_t* kCategoryIconStyle = u"/day_settings2d.xml";

// The want-destination flag from a command's argument: set (with the
// destination request) for any text, cleared for none.
void WantDestinationFrom(const CStr& argument)
{
    SetDestinationWanted(argument.IsNotEmpty());
    if (argument.IsNotEmpty())
        SetDestinationRequest(true);
}
} // namespace

void CMyApp::SetUpAlertDialogs()
{
    m_poiAlertList.SetCategories(&m_poiCategories);
    m_favAlertList.SetStore(&m_favorites);
    m_favAlertDetail.SetOwner(&m_favAlertList);
    m_poiAlertDetail.SetOwner(&m_poiAlertList);
}

void CMyApp::InitAlertCategories()
{
    if (g_poiVoicesNames.GetSize() == 0)
        FillAlertSoundNames();
    m_poiAlertList.InitCategories(ReadCVarInt(u"navdlg.appType", 0) != 0 ? 1 : 0);
}

void CMyApp::RecordCategoryIcons()
{
    CStyleSheet sheet;
    if (sheet.Load(CStr(kCategoryIconStyle)) == 0)
        m_poiCategories.RecordIcons(sheet);
}

void CMyApp::SendShownPoiCategories()
{
    if (!m_navDialog)
        return;
    std::vector<u32> codes;
    m_poiAlertList.GetVisibleCategories(codes);
    m_navDialog->GetMapView().SetShownPoiCategories(std::set<u32>(codes.begin(), codes.end()));
}

void CMyApp::SwitchAlertMode(i32 mode)
{
    m_poiAlertList.SetTourismMode(mode);
    SetFavoritesTourism(mode != 0);
    SendShownPoiCategories();
    m_favAlertList.ReloadAndNotify();
}

void CMyApp::RegisterAlertCommands()
{
    RegisterCommand(u"PointsOfInterestSet", MakeDelegate(this, &CMyApp::OnPointsOfInterestSet));
    RegisterCommand(u"PointsOfInterestTourism", MakeDelegate(this, &CMyApp::OnPointsOfInterestTourism));
    RegisterCommand(u"POISETSettings", MakeDelegate(this, &CMyApp::OnPoiSetSettings));
    RegisterCommand(u"POIAdvanceSettings", MakeDelegate(this, &CMyApp::OnPoiAdvanceSettings));
    RegisterCommand(u"FavoritesSettings", MakeDelegate(this, &CMyApp::OnFavoritesSettings));
    RegisterCommand(u"FavoritesSettingsTourism", MakeDelegate(this, &CMyApp::OnFavoritesSettingsTourism));
    RegisterCommand(u"FAVAdvanceSettings", MakeDelegate(this, &CMyApp::OnFavAdvanceSettings));
}

void CMyApp::ShowCategoryList(const CStr& argument, i32 mode)
{
    WantDestinationFrom(argument);
    m_poiAlertList.SetTourismMode(mode);
    ShowDialog(&m_poiAlertList);
}

void CMyApp::OnPointsOfInterestSet(const CStr& argument)
{
    ShowCategoryList(argument, 0);
}

void CMyApp::OnPointsOfInterestTourism(const CStr& argument)
{
    ShowCategoryList(argument, 1);
}

void CMyApp::OnPoiSetSettings(const CStr&)
{
    ShowDialog(&m_poiAlertList);
}

void CMyApp::OnPoiAdvanceSettings(const CStr&)
{
    ShowDialog(&m_poiAlertDetail);
}

void CMyApp::ShowFavouritesList(const CStr& argument, bool tourism)
{
    WantDestinationFrom(argument);
    if (GetFavoritesTourism() != tourism)
    {
        // The options rows are read in the columns of the new mode, so that
        // the rows show and the clicks write the same switches.
        SetFavoritesTourism(tourism);
        m_favorites.ReloadOptions();
    }
    ShowDialog(&m_favAlertList);
}

void CMyApp::OnFavoritesSettings(const CStr& argument)
{
    ShowFavouritesList(argument, false);
}

void CMyApp::OnFavoritesSettingsTourism(const CStr& argument)
{
    ShowFavouritesList(argument, true);
}

void CMyApp::OnFavAdvanceSettings(const CStr&)
{
    ShowDialog(&m_favAlertDetail);
}
