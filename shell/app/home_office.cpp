// Home and office: the dialog that sets them, the commands that offer them as
// a picked location, the main menu's search page and the menu's record of
// whether the two are set.
//
// "Home ARG" / "Office ARG": while the point is not set, the home and office
// dialog in that mode (whatever ARG). Otherwise ARG "CHOOSE" or "SPECIAL"
// prepares the pick as the search screens do (accepted source 32 for home,
// 64 for office), any other ARG prepares nothing; then the point goes to the
// front of the recent destinations, a save is requested ("SaveSettings") and
// the point is offered as a picked location labelled "Home [lon; lat]".
//
// "SpecialSearch TOKENS": the main menu's search page and its items. A token
// counts only when a blank follows it; "PUSH" shows the page (and opens it),
// "GPSPOS-SEARCH", "HOME-SEARCH", "OFFICE-SEARCH" take the next word, "TRUE"
// or anything else. Home and office stay disabled while they are not set.
//
// "OfficeHomeChange": the menu's record follows "rteddlg.home" and
// "rteddlg.office", the menu refreshes and the settings are saved. Main
// thread.
//
// Here: "Home"/"Office": the home and office dialog while the point is not
// set, else "CHOOSE"/"SPECIAL" prepare a pick of source 32/64 and the point
// goes to the recent destinations ("Home"/"Office",
// "icon_home"/"icon_office"), "SaveSettings" is posted and the point is
// offered as a picked location labelled "Home [lon; lat]"; "SpecialSearch"
// switches the main menu's search page and its GPS, home and office items (a
// token counts only with a blank after it; unset points stay disabled);
// "OfficeHomeChange" sets the menu's homeSet/officeSet from
// "rteddlg.home"/"rteddlg.office", rebuilds the menu and posts "SaveSettings
// FORCE".
#include "shell/app/my_app.h"

#include "dialogs/destination/recent_destinations.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/localize.h"
#include "routeplan/route_points.h"
#include "shell/command.h"
#include "shell/want_destination.h"

namespace
{
constexpr u32 kHomeSource = 32;
constexpr u32 kOfficeSource = 64;
} // namespace

void CMyApp::SetUpHomeOfficeDialog()
{
    RegisterCommand(u"Home", MakeDelegate(this, &CMyApp::OnHome));
    RegisterCommand(u"Office", MakeDelegate(this, &CMyApp::OnOffice));
    RegisterCommand(u"SpecialSearch", MakeDelegate(this, &CMyApp::OnSpecialSearch));
    RegisterCommand(u"OfficeHomeChange", MakeDelegate(this, &CMyApp::OnOfficeHomeChange));
    // The configuration is read by now; the menu is built from it when its
    // skin is read.
    m_mainMenu.m_conditions.homeSet = IsHomeSet();
    m_mainMenu.m_conditions.officeSet = IsOfficeSet();
}

void CMyApp::OnHome(const CStr& argument)
{
    OfferHomeOffice(argument, /*home=*/true);
}

void CMyApp::OnOffice(const CStr& argument)
{
    OfferHomeOffice(argument, /*home=*/false);
}

void CMyApp::OfferHomeOffice(const CStr& argument, bool home)
{
    if (!(home ? IsHomeSet() : IsOfficeSet()))
    {
        m_homeOffice.isHome = home ? 1 : 0;
        ShowDialog(&m_homeOffice);
        return;
    }
    const u32 source = home ? kHomeSource : kOfficeSource;
    if (argument == u"CHOOSE" || argument == u"SPECIAL")
        PrepareSearchPick(argument, source);

    CGeoPoint position;
    CStr icon;
    CStr text;
    if (!(home ? MakeHomeRoutePoint(&position, &icon, &text) : MakeOfficeRoutePoint(&position, &icon, &text)))
        return;
    // Longitude first, as the map shows coordinates.
    CStr label;
    label.Format(u"%s [%.4lf; %.4lf]", text, CGeoPoint::UnitsToDegrees(position.lon).ToDouble(),
                 CGeoPoint::UnitsToDegrees(position.lat).ToDouble());
    CStr name(home ? u"@menu_home_title" : u"@menu_office_title");
    TranslateText(name);
    CRecentDestinations::Instance().Add(name, icon, position.lon, position.lat);
    PostCommand(u"SaveSettings");
    SubmitPickedLocation(source, position, icon, label, /*closeDialog=*/true);
}

void CMyApp::OnSpecialSearch(const CStr& argument)
{
    bool pushed = false;
    bool gps = false;
    bool home = m_mainMenu.m_conditions.homeSet;
    bool office = m_mainMenu.m_conditions.officeSet;
    // The word that starts at start, up to the next blank or the end.
    const u32 length = argument.GetLength();
    auto wordEnd = [&](u32 start) {
        u32 end = start;
        while (end < length && argument[end] != u' ')
            end++;
        return end;
    };
    u32 start = 0;
    while (start < length)
    {
        const u32 end = wordEnd(start);
        if (end >= length)
            break; // no blank follows: not taken
        const CStr token = argument.Mid(start, end - start);
        start = end + 1;
        if (token == u"PUSH")
            pushed = true;
        else if (token == u"GPSPOS-SEARCH" || token == u"HOME-SEARCH" || token == u"OFFICE-SEARCH")
        {
            const u32 valueEnd = wordEnd(start);
            const bool value = argument.Mid(start, valueEnd - start) == u"TRUE";
            start = valueEnd + 1;
            if (token == u"GPSPOS-SEARCH")
                gps = value;
            else if (token == u"HOME-SEARCH")
                home = value && m_mainMenu.m_conditions.homeSet;
            else
                office = value && m_mainMenu.m_conditions.officeSet;
        }
    }
    m_mainMenu.SetItemState(CStr(u"MAIN-SPECIAL_SEARCH"), CMainMenuDialog::kStateVisible, pushed);
    m_mainMenu.SetItemState(CStr(u"GPSPOS-SEARCH"), CMainMenuDialog::kStateVisible, gps);
    m_mainMenu.SetItemState(CStr(u"HOME-SEARCH"), CMainMenuDialog::kStateEnabled, home);
    m_mainMenu.SetItemState(CStr(u"OFFICE-SEARCH"), CMainMenuDialog::kStateEnabled, office);
    if (pushed)
        PostCommand(u"MainMenu menu_find_title");
}

void CMyApp::OnOfficeHomeChange(const CStr&)
{
    m_mainMenu.m_conditions.homeSet = IsHomeSet();
    m_mainMenu.m_conditions.officeSet = IsOfficeSet();
    m_mainMenu.OnInitMenu();
    PostCommand(u"SaveSettings FORCE");
}
