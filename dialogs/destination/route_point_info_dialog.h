// CRoutePointInfoDialog (skin "rtpt_info", keyboard mode 0): one point of the
// route plan, its name in an edit box, its latitude and longitude, and a
// check box "do not route through it". The route editor opens it for a point
// with Edit, which fills the controls from the point and shows the dialog; OK
// writes the typed name (an empty one too) and the check box into the point
// and emits confirmed, on which the editor saves its plan. Back leaves the
// point alone and emits nothing.
//
// The dialog keeps a pointer to the point it edits: the owner keeps the
// point alive, and where it is in place, until the dialog has closed. With
// no point set, OK only closes. Main thread only.
//
// Here: CRoutePointInfoDialog (route_point_info_dialog.*; skin "rtpt_info",
// keyboard mode 0): one point of the route plan. Edit(RoutePoint&) fills the
// name box, the latitude and longitude labels ("52.43440°", empty without a
// position) and the don't-route check box, keeps the point in routePoint and
// shows the dialog; OK posts "CloseDialog", writes the typed name (an empty
// one too) and the check box (1/0) into the point and emits confirmed; back
// changes nothing. With no point set OK only closes. The route editor opens it
// and saves its plan on confirmed.
#pragma once

#include "core/signal.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "routeplan/route_plan.h"

class CRoutePointInfoDialog : public CInputDialog
{
public:
    CRoutePointInfoDialog();
    ~CRoutePointInfoDialog() override;

    // "okButton", "backButton", "nameEdit", "latLabel", "lonLabel",
    // "dontRouteCheckBox".
    CControl* GetControlByName(const CStr& name) override;
    // The keyboard's first character page.
    void OnSkinLoaded() override;
    // OK, except on the smartphone layout, where the key goes on as usual.
    bool OnEnterKey() override;

    // Fills the dialog from the point (its text, its coordinates in degrees,
    // its don't-route flag), keeps it as the point to edit and shows the
    // dialog.
    void Edit(RoutePoint& point);
    // "CloseDialog" posted; then, with a point set, its text from the edit
    // box, its don't-route flag from the check box, and confirmed.
    void OnOkButton();

    // The label text of one coordinate ("52.43333°"); empty for an unset
    // position.
    static CStr FormatDegrees(i32 units, bool set);

    CEdit& GetNameEdit() { return m_nameEdit; }
    CLabel& GetLatLabel() { return m_latLabel; }
    CLabel& GetLonLabel() { return m_lonLabel; }
    CButton& GetDontRouteCheckBox() { return m_dontRouteCheckBox; }
    CButton& GetOkButton() { return m_okButton; }
    CButton& GetBackButton() { return m_backButton; }

    CSignalPtr<void()> confirmed;
    // The point being edited; null until an owner sets it.
    RoutePoint* routePoint = nullptr;

private:
    CButton m_okButton;
    CButton m_backButton;
    CEdit m_nameEdit;
    CLabel m_latLabel;
    CLabel m_lonLabel;
    CButton m_dontRouteCheckBox;
};
