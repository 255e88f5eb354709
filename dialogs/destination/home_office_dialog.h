// CHomeOfficeDialog (skin "homeOffice"): shown by the "Home" and "Office"
// commands while that point is not set. It says so and offers three ways to
// set it: an address search (the main menu's search page, with the address
// screen handing the chosen point back through a pick), the map (the map's
// pop-up menu then saves the point), or the address screen's last GPS
// position. The point is stored in "rteddlg.home" or "rteddlg.office"
// (StoreHomeOffice), the dialog closes with everything above it, and the
// command runs again ("Home CHOOSE" / "Office CHOOSE"), now finding the point.
//
// An address search started here is ended when the dialog comes back to the
// top: the menu's start position is restored, pick mode goes off and the
// main menu's search items are switched back ("SpecialSearch POP …"). Main
// thread only.
//
// Here: CHomeOfficeDialog (home_office_dialog.*; skin "homeOffice"): home
// (isHome 1) or office not set; the address button saves the menu position,
// turns pick mode on with its own pick handler and posts "SpecialSearch PUSH
// …" (the menu's search page); the picked point is stored (routeplan's
// StoreHomeOffice), the dialogs down to this one close and "Home CHOOSE" /
// "Office CHOOSE" is posted. Back on top after a search (lastSource 1) the
// search ends: menu position restored, pick mode off, "SpecialSearch POP …"
// (again at every later activation). The GPS button (enabled while the address
// screen holds a GPS position not older than 10 s) stores that position; the
// map button closes down to the map ("CloseMenu").
#pragma once

#include "core/geo.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"

class CAddressDialog;

class CHomeOfficeDialog : public CDialog
{
public:
    // lastSource values.
    static constexpr i32 kSourceNone = 0;
    static constexpr i32 kSourceAddress = 1;
    static constexpr i32 kSourceMap = 2;
    static constexpr i32 kSourceGps = 3;

    CHomeOfficeDialog();
    ~CHomeOfficeDialog() override;

    // "backButton", "addrBtn", "mapBtn", "gpsposBtn", "title", "lbDlgText".
    CControl* GetControlByName(const CStr& name) override;
    // The explanation and the title for home or office.
    void OnShow() override;
    // On top: the GPS button follows the address screen's GPS position, and
    // an address search started here ends.
    void SetActive(bool active) override;

    void OnAddressButton();
    // The pick handler of the address search.
    void OnAddressPicked();
    void OnMapButton();
    void OnGpsPositionButton();

    CButton& GetBackButton() { return m_backButton; }
    CButton& GetAddressButton() { return m_addrBtn; }
    CButton& GetMapButton() { return m_mapBtn; }
    CButton& GetGpsPositionButton() { return m_gpsposBtn; }
    CLabel& GetTitleLabel() { return m_title; }
    CLabel& GetTextLabel() { return m_lbDlgText; }

    i32 lastSource = kSourceNone;
    u8 isHome = 1;

private:
    static CAddressDialog* FindAddressDialog();
    // Closes the dialogs above this one, then this one.
    void CloseDownToThis();
    // "Home CHOOSE" or "Office CHOOSE", posted.
    void PostChooseCommand();

    CButton m_backButton;
    CButton m_addrBtn;
    CButton m_mapBtn;
    CButton m_gpsposBtn;
    CLabel m_title;
    CLabel m_lbDlgText;
};
