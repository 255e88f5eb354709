#include "dialogs/destination/home_office_dialog.h"

#include "dialogs/destination/address_dialog.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/dialog_stack.h"
#include "gui/localize.h"
#include "routeplan/route_points.h"
#include "shell/dialog_helpers.h"

CHomeOfficeDialog::CHomeOfficeDialog()
{
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_addrBtn.m_onClicked, MakeDelegate(this, &CHomeOfficeDialog::OnAddressButton)));
    KeepConnection(CSignal::Connect(m_mapBtn.m_onClicked, MakeDelegate(this, &CHomeOfficeDialog::OnMapButton)));
    KeepConnection(
        CSignal::Connect(m_gpsposBtn.m_onClicked, MakeDelegate(this, &CHomeOfficeDialog::OnGpsPositionButton)));
}

CHomeOfficeDialog::~CHomeOfficeDialog() = default;

CControl* CHomeOfficeDialog::GetControlByName(const CStr& name)
{
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"addrBtn")
        return &m_addrBtn;
    if (name == u"mapBtn")
        return &m_mapBtn;
    if (name == u"gpsposBtn")
        return &m_gpsposBtn;
    if (name == u"title")
        return &m_title;
    if (name == u"lbDlgText")
        return &m_lbDlgText;
    return nullptr;
}

void CHomeOfficeDialog::OnShow()
{
    CStr text(isHome ? u"dlg_ho_home_not_set" : u"dlg_ho_office_not_set");
    TranslateText(text);
    if (m_lbDlgText.GetText() != text)
        m_lbDlgText.SetText(text);
    CStr title(isHome ? u"menu_home_title" : u"menu_office_title");
    TranslateText(title);
    if (m_title.GetText() != title)
        m_title.SetText(title);
}

CAddressDialog* CHomeOfficeDialog::FindAddressDialog()
{
    return dynamic_cast<CAddressDialog*>(FindDialog(u"adrDlg"));
}

void CHomeOfficeDialog::SetActive(bool active)
{
    if (!active)
        return;
    if (CAddressDialog* address = FindAddressDialog())
        m_gpsposBtn.Enable(address->m_lastGpsPositionValid != 0);
    if (lastSource == kSourceAddress)
    {
        // Back from the address search started here (with or without a
        // point): the search ends. lastSource stays, so every later
        // activation says the same.
        SetPickMode(false, /*runMenuCommands=*/true);
        QueueCommand(u"SpecialSearch POP GPSPOS-SEARCH FALSE HOME-SEARCH TRUE OFFICE-SEARCH TRUE");
    }
}

void CHomeOfficeDialog::OnAddressButton()
{
    lastSource = kSourceAddress;
    SetPickMode(true, /*runMenuCommands=*/true);
    ConnectPickHandler(MakeDelegate(this, &CHomeOfficeDialog::OnAddressPicked));
    // The search page of the main menu, without the item of the point being
    // set.
    QueueCommand(isHome ? u"SpecialSearch PUSH GPSPOS-SEARCH TRUE HOME-SEARCH FALSE OFFICE-SEARCH TRUE"
                        : u"SpecialSearch PUSH GPSPOS-SEARCH TRUE HOME-SEARCH TRUE OFFICE-SEARCH FALSE");
}

void CHomeOfficeDialog::OnAddressPicked()
{
    CGeoPoint point;
    CStr text1;
    CStr text2;
    if (TakePickedLocation(point, text1, text2))
        StoreHomeOffice(point, isHome != 0, /*ask=*/false);
    CloseDownToThis();
    RepaintScreenNow();
    PostChooseCommand();
}

void CHomeOfficeDialog::OnMapButton()
{
    lastSource = kSourceMap;
    CloseDownToThis();
    // On the map, the pop-up menu offers to save the point.
    QueueCommand(u"CloseMenu");
}

void CHomeOfficeDialog::OnGpsPositionButton()
{
    lastSource = kSourceGps;
    CAddressDialog* address = FindAddressDialog();
    if (!address || !address->m_lastGpsPositionValid)
        return;
    const CGeoPoint position = address->m_lastGpsPosition;
    StoreHomeOffice(position, isHome != 0, /*ask=*/false);
    CloseDownToThis();
    RunCommand(u"CloseMenu");
    RunCommand(u"MainMenu menu_navigation_dest_title");
    PostChooseCommand();
}

void CHomeOfficeDialog::CloseDownToThis()
{
    // Only while this dialog is open, and only as long as each close takes
    // a dialog off: the loop never reaches below this dialog and always ends.
    while (IsDialogOpen(this) && GetTopDialog() != this)
    {
        const size_t before = OpenDialogStack().size();
        RunCommand(u"CloseDialog");
        if (OpenDialogStack().size() >= before)
            return;
    }
    if (GetTopDialog() == this)
        RunCommand(u"CloseDialog");
}

void CHomeOfficeDialog::PostChooseCommand()
{
    QueueCommand(isHome ? u"Home CHOOSE" : u"Office CHOOSE");
}
