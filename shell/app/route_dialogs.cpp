// The route dialogs of the application: what they are given at start-up and
// the commands that show them or act on the route files.
//
// "LoadRoute NAME" reads the route file into "rteddlg.route" (announced once
// when the plan changed); "SaveRoute NAME" writes the plan under that name
// (asking before a file is replaced). Without a name both show their dialog.
// Names that are no plain file name are refused by the route files. Main
// thread.
//
// Here: the route dialogs' set-up and commands: "RouteSettings",
// "RouteTypeSettings", "RouteComp", "RouteCompSelection", "SpeedwaysSettings",
// "CustomSpeedwaysSettings", "RouteDest", "LoadRoute"/"SaveRoute" (no name:
// the dialog; a name: the route editor's LoadRouteFile / SaveRouteFile),
// "RouteEditor [N]" (shown unless on top; row N - 1 selected), "FeedNavCore"
// (Navigate 0, 1, -1, 0, 1), "Summary"; the route editor gets the controller,
// routing thread, road network, routing dialog and route point info dialog and
// is the map's route-point locator; the summary gets the navigation dialog's
// NewRouteSignal and every routing result (OnRoutingResult, routing thread);
// the detour dialog ("altRouteDlg") the controller; the routing dialog is the
// address and recent dialogs' destination line.
#include "shell/app/my_app.h"

#include "core/text_convert.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "routeplan/route_files.h"
#include "routeplan/route_plan.h"
#include "shell/command.h"

#include <cstdlib>
#include <string>

void CMyApp::SetUpRouteDialogs()
{
    m_routeSave.SetNameDialog(&m_simpleEdit);
    m_countriesDialog.SetCountryList(&m_countries);
    EnsureRouteFolder();
    RegisterCommand(u"RouteSettings", MakeDelegate(this, &CMyApp::OnRouteSettings));
    RegisterCommand(u"RouteTypeSettings", MakeDelegate(this, &CMyApp::OnRouteTypeSettings));
    RegisterCommand(u"RouteComp", MakeDelegate(this, &CMyApp::OnRouteComp));
    RegisterCommand(u"RouteCompSelection", MakeDelegate(this, &CMyApp::OnRouteCompSelection));
    RegisterCommand(u"SpeedwaysSettings", MakeDelegate(this, &CMyApp::OnSpeedwaysSettings));
    RegisterCommand(u"CustomSpeedwaysSettings", MakeDelegate(this, &CMyApp::OnCustomSpeedwaysSettings));
    RegisterCommand(u"LoadRoute", MakeDelegate(this, &CMyApp::OnLoadRoute));
    RegisterCommand(u"SaveRoute", MakeDelegate(this, &CMyApp::OnSaveRoute));
    RegisterCommand(u"RouteDest", MakeDelegate(this, &CMyApp::OnRouteDest));
}

void CMyApp::OnRouteSettings(const CStr&)
{
    ShowDialog(&m_routing);
}

void CMyApp::OnRouteTypeSettings(const CStr&)
{
    ShowDialog(&m_routingSet);
}

void CMyApp::OnRouteComp(const CStr&)
{
    ShowDialog(&m_routeComp);
}

void CMyApp::OnRouteCompSelection(const CStr&)
{
    ShowDialog(&m_routeSel);
}

void CMyApp::OnSpeedwaysSettings(const CStr&)
{
    ShowDialog(&m_speedways);
}

void CMyApp::OnCustomSpeedwaysSettings(const CStr&)
{
    ShowDialog(&m_countriesDialog);
}

void CMyApp::OnLoadRoute(const CStr& argument)
{
    if (argument.IsEmpty())
    {
        ShowDialog(&m_routeLoad);
        return;
    }
    m_routeEditor.LoadRouteFile(argument);
}

void CMyApp::OnSaveRoute(const CStr& argument)
{
    if (argument.IsEmpty())
    {
        ShowDialog(&m_routeSave);
        return;
    }
    m_routeEditor.SaveRouteFile(argument);
}

void CMyApp::SetUpRouteEditor()
{
    m_routeEditor.UseRoutesFolder();
    m_routeEditor.navController = m_navController.get();
    m_routeEditor.routingThread = m_routingThread.get();
    m_routeEditor.network = &m_roadNetwork;
    if (m_routeEditor.navController)
        m_routeEditor.ConnectController();
    m_routeEditor.ConnectRoutingDialog(&m_routing);
    m_routeEditor.ConnectPointInfoDialog(&m_routePointInfo);
    if (m_navDialog)
        m_navDialog->SetRoutePointLocator(&m_routeEditor);
    RegisterCommand(u"RouteEditor", MakeDelegate(this, &CMyApp::OnRouteEditor));
    RegisterCommand(u"FeedNavCore", MakeDelegate(this, &CMyApp::OnFeedNavCore));
}

void CMyApp::SetUpSummaryDialog()
{
    m_summary.navDialog = m_navDialog.get();
    m_summary.routeEditor = &m_routeEditor;
    if (m_navDialog)
        m_summary.ConnectNewRouteSignal();
    RegisterCommand(u"Summary", MakeDelegate(this, &CMyApp::OnSummary));
}

void CMyApp::SetUpAltRouteDialog()
{
    // "AltRoute" and "PopupAltRoute" show it and call Apply.
    m_altRoute.navController = m_navController.get();
}

void CMyApp::OnSummary(const CStr&)
{
    ShowDialog(&m_summary);
}

void CMyApp::OnRouteEditor(const CStr& argument)
{
    if (GetTopDialog() == &m_routeEditor)
        return;
    ShowDialog(&m_routeEditor);
    // "RouteEditor N" selects waypoint row N - 1.
    const std::string digits = WideToUtf8String(argument);
    char* end = nullptr;
    const unsigned long n = std::strtoul(digits.c_str(), &end, 10);
    CItemList& list = m_routeEditor.GetList();
    if (end != digits.c_str() && n != 0 && n <= static_cast<unsigned long>(list.GetCount()))
        list.SelectItem(static_cast<i32>(n - 1));
}

void CMyApp::OnFeedNavCore(const CStr&)
{
    m_routeEditor.Navigate(0, 1, -1, 0, 1);
}

void CMyApp::OnRouteDest(const CStr& argument)
{
    m_routeLoad.SetModes(/*routeDestination=*/true, /*xml=*/argument == u"-XML");
    if (GetTopDialog() != &m_routeLoad)
        ShowDialog(&m_routeLoad);
}
