// The route dialogs of the application: what they are given at start-up and
// the commands that show them or act on the route files.
//
// "LoadRoute NAME" reads the route file into "rteddlg.route" (announced once
// when the plan changed); "SaveRoute NAME" writes the plan under that name
// (asking before a file is replaced). Without a name both show their dialog.
// Names that are no plain file name are refused by the route files. Main
// thread.
#include "shell/app/my_app.h"

#include "core/text_convert.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "routeplan/route_files.h"
#include "routeplan/route_plan.h"
#include "shell/command.h"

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
    RoutePlan plan = g_routePlan.Get();
    if (!LoadRouteFile(argument, plan))
        return;
    g_routePlan.Get() = std::move(plan);
    g_routePlan.NotifyChanged();
}

void CMyApp::OnSaveRoute(const CStr& argument)
{
    if (argument.IsEmpty())
    {
        ShowDialog(&m_routeSave);
        return;
    }
    SaveRouteFile(argument, g_routePlan.Get());
}

void CMyApp::OnRouteDest(const CStr& argument)
{
    m_routeLoad.SetModes(/*routeDestination=*/true, /*xml=*/argument == u"-XML");
    if (GetTopDialog() != &m_routeLoad)
        ShowDialog(&m_routeLoad);
}
