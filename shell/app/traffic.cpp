// The traffic receiver in the program: the RDS-TMC receiver made by each
// load of the map databases, published as the application's one current
// traffic source (the route's traffic-jam step, the map's traffic store and
// the RDS-TMC dialog see it), and the command "RdsTmcSettings".
//
// Only one receiver ever runs: a new load stops and deletes the earlier one
// first. Before it goes, nothing may still use it on another thread: the
// navigation controller's registration is cleared under the traffic-jam
// lock (the route job reads and uses it under that lock), and the map's
// store is cleared before the generator's conversion lock is passed through
// once (the generator reads the store per cell under that lock).
//
// Here: CreateRdsTmcReceiver, run by every LoadMapDatabases: the earlier
// receiver detached, withdrawn and deleted first, a new CRdsTmcReceiver given
// the program folder and road network, the RDS-TMC dialog's skin "rdstmc" and
// Attach, the receiver published as the current traffic source (the navigation
// controller's traffic step through ApplyTrafficJams, the renderer's traffic
// store while it shows traffic; "rds_show" changes it and clears the scene),
// "trafficProvider" 0; "RdsTmcSettings" (the question "traffic_rdstmc_default"
// unless "trafficProvider" is 0); OnExit releases the receiver before the
// navigation screen.
#include "shell/app/my_app.h"

#include "core/app_folder.h"
#include "core/str.h"
#include "core/text_convert.h"
#include "gui/dialog_manager.h"
#include "gui/localize.h"
#include "navcon/nav_controller.h"
#include "navcon/traffic_jams.h"
#include "scene/geo_object_generator.h"
#include "scene/map_view.h"
#include "shell/command.h"

#include <new>

void CMyApp::SetUpRdsTmcDialog()
{
    RegisterCommand(u"RdsTmcSettings", MakeDelegate(this, &CMyApp::OnRdsTmcSettings));
    CSignal::Connect(g_rdsShow.m_onChanged, MakeDelegate(this, &CMyApp::OnRdsShowChanged));
}

void CMyApp::PublishTrafficSource(CTrafficSource* source)
{
    m_trafficSource = source;
    navcon::CNavController* controller = m_navController.get();
    if (controller)
    {
        if (source)
        {
            // Registers the source for the route job and prices the traffic
            // on the current route once.
            navcon::ApplyTrafficJams(*controller, source, nullptr, CFixed());
        }
        else
        {
            std::lock_guard<std::recursive_mutex> lock(controller->GetTrafficJams().GetLock());
            controller->GetTrafficJams().RegisterSource(nullptr);
        }
    }
    UpdateMapTrafficStore();
}

void CMyApp::UpdateMapTrafficStore()
{
    if (!m_navDialog)
        return;
    CMapView& view = m_navDialog->GetMapView();
    // The map draws traffic only while the source shows it.
    ITrafficMessageStore* store = m_trafficSource && m_trafficSource->GetShowOnMap() ? m_trafficSource : nullptr;
    if (view.GetRenderer().m_pTrafficStore.exchange(store) == store)
        return;
    // A conversion that took the old store ends before the lock is free.
    {
        GeneratorLockHold hold(view.GetGenerator().GetConversionLock());
    }
    // The objects drawn with or without the overlay are made anew.
    view.ClearScene(/*all=*/true);
    m_navDialog->RequestMapRedraw(/*force=*/true);
}

void CMyApp::OnRdsShowChanged(CVar&)
{
    UpdateMapTrafficStore();
}

void CMyApp::ReleaseRdsTmcReceiver()
{
    if (!m_rdsTmcReceiver)
        return;
    m_rdsTmc.Attach(nullptr, &m_roadNetwork, m_navDialog.get());
    PublishTrafficSource(nullptr);
    m_rdsTmcReceiver->Close();
    m_rdsTmcReceiver.reset();
}

void CMyApp::CreateRdsTmcReceiver()
{
    // The earlier receiver is stopped and deleted first.
    ReleaseRdsTmcReceiver();
    m_rdsTmcReceiver.reset(new (std::nothrow) CRdsTmcReceiver());
    if (m_rdsTmcReceiver)
        m_rdsTmcReceiver->SetDataFolder(WideToUtf8String(GetAppFolder()), &m_roadNetwork);
    m_rdsTmc.SetSkinName(u"rdstmc");
    m_rdsTmc.Attach(m_rdsTmcReceiver.get(), &m_roadNetwork, m_navDialog.get());
    PublishTrafficSource(m_rdsTmcReceiver.get());
    if (g_trafficProvider.Get() != 0)
        g_trafficProvider.Set(0);
}

void CMyApp::OnRdsTmcSettings(const CStr&)
{
    if (g_trafficProvider.Get() != 0)
    {
        CStr question(u"traffic_rdstmc_default");
        TranslateText(question);
        if (RunConfirmBox(/*boxType=*/1, question, 0, /*panel=*/0) == 1)
        {
            PublishTrafficSource(m_rdsTmcReceiver.get());
            g_trafficProvider.Set(0);
            if (m_navDialog)
                m_navDialog->GetMapView().UpdateCamera(/*allowScene=*/false);
        }
    }
    ShowDialog(&m_rdsTmc);
}
