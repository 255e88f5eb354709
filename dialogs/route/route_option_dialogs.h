// The route option dialogs opened from the menus, each a member of the
// application shown by its command:
//
//   CRouteCompDialog ("route_comp", "RouteComp"): the route type choice with
//   the "optimalCheckbox" option ("routecompdlg.optimize"); "selectButton"
//   goes on to the comparison ("RouteCompSelection").
//   CRouteSelDialog ("route_sel", "RouteCompSelection"): quick or short
//   route, with the labels of its skin.
//   CSpeedwaysDialog ("speedways", "SpeedwaysSettings"): toll roads: ask,
//   free roads, charged roads or per country ("speedwaysdlg.speedways" 0..3,
//   stored as soon as a choice is checked); "nextButton" (per country only)
//   opens the country list ("CustomSpeedwaysSettings").
//   CCountriesDialog ("countries", "CustomSpeedwaysSettings"): the per-country
//   list, rows of "sws_item" (CSpeedwaysItem); it gets the country list but
//   shows no rows.
//   CChargedUseDialog ("charged_use"): built, never opened by the program.
//
// Main thread.
#pragma once

#include "core/cvar.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_control.h"
#include "gui/picture.h"

class CCountryList;

extern CBoolCVar g_routeCompOptimize; // "routecompdlg.optimize", false
extern CIntCVar g_speedways;          // "speedwaysdlg.speedways", 0 ask, 1 free, 2 charged, 3 custom

class CRouteCompDialog : public CDialog
{
public:
    CRouteCompDialog();

    CControl* GetControlByName(const CStr& name) override;
    // "optimalCheckbox" becomes a check box whatever the skin made it.
    void OnSkinLoaded() override;
    // The check box shows the variable's value.
    void OnShow() override;

private:
    void OnOptimalClicked();
    void OnSelect();

    CButton m_quickButton;
    CButton m_shortButton;
    CButton m_footButton;
    CButton m_selectButton;
    CButton m_optimalCheckbox;
};

class CRouteSelDialog : public CDialog
{
public:
    CControl* GetControlByName(const CStr& name) override;
    // The two buttons take their translated captions.
    void OnSkinLoaded() override;

private:
    CButton m_quickButton;
    CButton m_shortButton;
    CLabel m_labelQuickLen;
    CLabel m_labelShortLen;
    CLabel m_labelQuickTime;
    CLabel m_labelShortTime;
};

class CSpeedwaysDialog : public CDialog
{
public:
    CSpeedwaysDialog();

    CControl* GetControlByName(const CStr& name) override;
    // The button of the stored value checked ("askButton" for any value but
    // 1, 2 and 3), "nextButton" enabled exactly with "customButton".
    void OnSkinLoaded() override;

private:
    void OnChoiceChanged(i32 value);
    void OnAskChanged();
    void OnFreeChanged();
    void OnChargedChanged();
    void OnCustomChanged();
    void OnNext();
    void OnOk();
    CButton* ButtonOf(i32 value);

    CButton m_askButton;
    CButton m_usefreeButton;
    CButton m_usechargedButton;
    CButton m_customButton;
    CButton m_nextButton;
    CButton m_okButton;
    CButton m_backButton;
    CRadioGroup m_choices;
};

class CCountriesDialog;

// One row of the per-country list (skin "sws_item"): icon, check and text.
class CSpeedwaysItem : public CDialog, public CItemRow
{
public:
    // The row factory of the countries dialog: a row loaded into the list,
    // visible, its "check" connected.
    static CItemRow* Create(CItemList* list, CCountriesDialog* owner);

    CControl* GetControlByName(const CStr& name) override;
    // Space on the smartphone layout acts as a tap on "check".
    bool OnKeyDown(i32 key, i32 modifiers) override;
    CDialog* GetControl() override { return this; }
    void Bind(i32 index) override { m_index = index; }

private:
    void OnCheck();

    CCountriesDialog* m_owner = nullptr;
    i32 m_index = -1;
    CPicture m_icon;
    CButton m_check;
    CLabel m_text;
};

class CCountriesDialog : public CDialog, public CItemRowFactory
{
public:
    CCountriesDialog();
    ~CCountriesDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    // The row factory installed, no rows.
    void OnSkinLoaded() override;
    // No country rows; no selection.
    void OnShow() override;

    void SetCountryList(CCountryList* countries) { m_countries = countries; }
    CCountryList* GetCountryList() const { return m_countries; }
    CItemRow* Create(CItemList* list) override { return CSpeedwaysItem::Create(list, this); }
    // A row's check: nothing is kept per country yet.
    void OnRowActivated(i32 index) { (void)index; }
    CItemList& GetList() { return m_listBox; }

private:
    void OnOk();

    CCountryList* m_countries = nullptr;
    CButton m_okButton;
    CItemList m_listBox;
};

// The one countries dialog while it exists.
CCountriesDialog* GetCountriesDialog();

class CChargedUseDialog : public CDialog
{
public:
    CChargedUseDialog();
    CControl* GetControlByName(const CStr& name) override;

private:
    CButton m_usechargedButton;
    CButton m_usefreeButton;
};
