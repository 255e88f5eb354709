// The screens of a foreign point-of-interest set as the application wires
// them: the county list as the favourites sets screen's opener, the entry
// list, the entry's pages with the store, the routing dialog and the map
// view, and the command "PushFavExtDialog PAGE".
#include "shell/app/my_app.h"

#include "gui/dialog_manager.h"
#include "shell/command.h"

void CMyApp::SetUpForeignPoiDialogs()
{
    m_favCounty.m_store = &m_favorites;
    m_favCounty.m_entryList = &m_favExtList;
    m_favCounty.m_firstInfo = &m_favExtFirstInfo;
    m_favExtList.m_store = &m_favorites;
    m_favExtFirstInfo.m_store = &m_favorites;
    m_favExtFirstInfo.m_routingDialog = &m_routing;
    m_favExtFirstInfo.m_mapView = m_navDialog ? &m_navDialog->GetMapView() : nullptr;
    m_favExtSelInfo.m_store = &m_favorites;
    m_favExtInfo.m_store = &m_favorites;
    m_favExtPict.m_store = &m_favorites;

    CSignal::Connect(m_favExtInfo.m_selectedInfoQuery,
                     MakeDelegate(&m_favExtSelInfo, &CFavExtSelInfoDialog::GetSelectedInfo));
    CSignal::Connect(m_favExtInfo.m_entryNameQuery,
                     MakeDelegate(&m_favExtFirstInfo, &CFavExtFirstInfoDialog::GetEntryName));
    CSignal::Connect(m_favExtSelInfo.m_toMap, MakeDelegate(&m_favExtFirstInfo, &CFavExtFirstInfoDialog::GoToPoint));
    CSignal::Connect(m_favExtPict.m_toMap, MakeDelegate(&m_favExtFirstInfo, &CFavExtFirstInfoDialog::GoToPoint));

    m_favoritesDialog.m_foreignOpener = &m_favCounty;

    RegisterCommand(u"PushFavExtDialog", MakeDelegate(this, &CMyApp::OnPushFavExtDialog));
}

void CMyApp::OnPushFavExtDialog(const CStr& argument)
{
    if (argument == u"firstInfo")
        ShowDialog(&m_favExtFirstInfo);
    else if (argument == u"selInfo")
        ShowDialog(&m_favExtSelInfo);
    else if (argument == u"info")
        ShowDialog(&m_favExtInfo);
    else if (argument == u"pict")
        ShowDialog(&m_favExtPict);
    else if (argument == u"mainInfo")
    {
        // The entry's items loaded and the first selected, the list itself
        // not shown.
        m_favExtSelInfo.OnShow();
        ShowDialog(&m_favExtInfo);
    }
}
