// The favourites screens as the application wires them: the sets screen
// with its store, the search of a set, the list with its editor, the
// information page, and the commands "Favorites", "FavList", "FavPoint"
// (plus the test aid "TestFavInfo SET ID").
//
// Here: the favourites screens given the store, the simple edit dialog, the
// search, the lookup, the address screen, the controller's routing state, the
// routing dialog's line and the map view; the information page's OK to the
// final selection's ConfirmLastRow; "Favorites" (the pick table with kind 8;
// any argument but "CHOOSE"/"SPECIAL" keeps the pick label), "FavList" (the
// set of the sets screen's selected row), "FavPoint", and the test aid
// "TestFavInfo SET ID".
#include "shell/app/my_app.h"

#include "core/log.h"
#include "core/text_convert.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/localize.h"
#include "gui/wait_cursor.h"
#include "shell/command.h"
#include "shell/want_destination.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// The pick kind of a chosen favourite.
constexpr u32 kFavoriteSource = 8;

CStr Translated(const char16_t* id)
{
    CStr text(id);
    TranslateText(text);
    return text;
}

CStr FormatDegrees(i32 units)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.4f", static_cast<double>(units) / 3600000.0);
    return Utf8ToWide(CStrA(buffer));
}
} // namespace

void CMyApp::SetUpFavoritesDialogs()
{
    m_favoritesDialog.m_store = &m_favorites;
    m_favoritesDialog.m_editDialog = &m_simpleEdit;
    m_favoritesDialog.m_searchDialog = &m_favType;

    m_favType.m_lookupDialog = &m_lookup;
    m_favType.m_store = &m_favorites;
    m_favType.m_routingState = m_navController ? &m_navController->GetRoutingState() : nullptr;
    m_favType.m_listDialog = &m_favList;
    m_favType.m_addressDialog = &m_address;

    m_favList.m_pointEditor = &m_favPoint;
    m_favList.m_store = &m_favorites;
    m_favList.m_routingDialog = &m_routing;
    m_favList.m_mapView = m_navDialog ? &m_navDialog->GetMapView() : nullptr;

    CSignal::Connect(m_favInfo.m_confirmed, MakeDelegate(&m_finalSelect, &CFinalSelectDialog::ConfirmLastRow));

    RegisterCommand(u"Favorites", MakeDelegate(this, &CMyApp::OnFavorites));
    RegisterCommand(u"FavList", MakeDelegate(this, &CMyApp::OnFavList));
    RegisterCommand(u"FavPoint", MakeDelegate(this, &CMyApp::OnFavPoint));
    RegisterCommand(u"TestFavInfo", MakeDelegate(this, &CMyApp::OnTestFavInfo));
}

void CMyApp::OnFavorites(const CStr& argument)
{
    if (argument == u"CHOOSE" || argument == u"SPECIAL")
    {
        PrepareSearchPick(argument, kFavoriteSource);
        ShowDialog(&m_favoritesDialog);
        return;
    }
    // Any other text (the empty one too) leaves the pick label alone.
    CWaitCursor wait;
    const bool wanted = argument.IsNotEmpty();
    SetDestinationWanted(wanted);
    if (wanted)
        SetDestinationRequest(true);
    PickRequest& request = CurrentPickRequest();
    request.flags = wanted ? 2 : 1;
    request.acceptedKinds = kFavoriteSource;
    ShowDialog(&m_favoritesDialog);
}

void CMyApp::OnFavList(const CStr&)
{
    const i32 row = m_favoritesDialog.GetList().GetSelectedIndex();
    if (row < 0 || row >= m_favorites.GetCount())
        return;
    m_favList.SetCurrentSet(m_favorites.GetDbAt(row));
    m_favList.m_resultIds.clear();
    m_favList.m_resultMode = 0;
    ShowDialog(&m_favList);
}

void CMyApp::OnFavPoint(const CStr&)
{
    ShowDialog(&m_favPoint);
}

void CMyApp::OnTestFavInfo(const CStr& argument)
{
    // "SET ID": the set's display name may hold blanks; the id is the last
    // word.
    const u32 length = argument.GetLength();
    u32 blank = length;
    for (u32 i = 0; i < length; ++i)
        if (argument[i] == u' ')
            blank = i;
    if (blank == 0 || blank >= length)
        return;
    const CStr setName = argument.Left(blank);
    const i32 id = std::atoi(WideToUtf8(argument.Mid(blank + 1)).GetData());
    CFavoritesDb* set = m_favorites.GetDbAt(m_favorites.FindDb(setName));
    FavoriteRecord record;
    if (!set || !set->ReadFavorite(id, record))
    {
        LogPrintf("TestFavInfo: no favourite %d in %s\n", id, WideToUtf8(setName).GetData());
        return;
    }
    std::vector<FavInfoLine> lines = {
        {Translated(u"poi_info_name"), record.name},
        {Translated(u"poi_info_address"), record.address},
        {Translated(u"poi_info_phone"), record.phone},
        {Translated(u"poi_info_web"), record.web},
        {Translated(u"poi_info_comments"), record.comments},
        {Translated(u"poi_info_lat"), FormatDegrees(record.lat)},
        {Translated(u"poi_info_lon"), FormatDegrees(record.lon)},
    };
    m_favInfo.ShowLines(std::move(lines), /*choose=*/true);
}
