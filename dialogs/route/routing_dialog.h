// The route type question and its preference page.
//
//   CRoutingDialog (skin "routing"): asked before a route is calculated:
//   fastest or shortest, ferries, charged roads, and whether to remember the
//   answer; it shows what the route leads to (an icon and two lines handed in
//   through SetDestinationInfo). ChooseRouteType answers at once when a type
//   is remembered ("routedlg.defRtType" 0 or 1) and shows the question when
//   not (-1); the answer goes out through RouteTypeChosen as a route options
//   code (GetRouteOptionsCode). OK and back undo the check boxes and post
//   "CloseDialog" and "PushPoiLookup"; no route type is chosen then.
//
//   CRoutingSetDialog (skin "routing_set"): the default route type (always
//   ask, fastest, shortest) and the two options; OK stores them, back stores
//   nothing. Touch layouts use three large buttons (the chosen one held
//   pressed), the smartphone layout three radio buttons.
//
// Route options code: 2 shortest, 1 charged roads (type 0 or 1 only), 4 no
// ferries. Every variable is written only when its value changes, and then
// announced. Main thread.
#pragma once

#include "core/cvar.h"
#include "dialogs/destination/destination_handover.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/picture.h"

extern CBoolCVar g_routeCharged;       // "routedlg.charged", false
extern CBoolCVar g_routeEnableFerries; // "routedlg.enable_ferries", true
extern CIntCVar g_routeType;           // "routedlg.rttype", 0: fastest, 1: shortest
extern CIntCVar g_routeDefaultType;    // "routedlg.defRtType", -1: ask, 0, 1

// Route options code bits.
constexpr i32 kRouteOptionCharged = 1;
constexpr i32 kRouteOptionShortest = 2;
constexpr i32 kRouteOptionNoFerries = 4;

// The options as they were when the question was shown; put back when it is
// dismissed without a choice.
struct SavedRouteOptions
{
    u8 ferriesAllowed = 1;
    u8 charged = 0;
    i32 routeType = 0;
};

// A button whose pressed look the dialog holds to mark the chosen one.
class CHoldableButton : public CButton
{
public:
    using CButton::SetPressed;
};

class CRoutingDialog : public CDialog, public IDestinationLine
{
public:
    CRoutingDialog();
    ~CRoutingDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    // "chargedCheckBox" becomes a check box whatever the skin made it.
    void OnSkinLoaded() override;
    // Saves the options, shows the destination, then ChooseRouteType.
    void OnShow() override;
    // The destination texts are for one showing.
    void OnClose() override;

    // For the next showing: the icon and the two destination lines.
    void SetDestinationInfo(const CStr& icon, const CStr& line1, const CStr& line2) override;
    // Returns "routedlg.defRtType" and acts on it: -1 shows the dialog
    // unless it is on top, 0 and 1 choose that type at once, any other
    // value does nothing. The argument is not used.
    i32 ChooseRouteType(i32 unused = -2);
    // The code of the current variables.
    static i32 GetRouteOptionsCode();

    // The two choices ("fastButton", "shortButton").
    void OnChooseFastest();
    void OnChooseShortest();
    // OK and back: the options as saved, "CloseDialog", "PushPoiLookup".
    void OnCancel();

    const CStr& GetIcon() const { return m_icon; }
    const CStr& GetLine1() const { return m_line1; }
    const CStr& GetLine2() const { return m_line2; }
    static const SavedRouteOptions& GetSavedOptions();

    // Emitted with the route options code when a route type is chosen.
    CSignalPtr<void(i32)> m_routeTypeChosen;

private:
    void Choose(i32 type);
    void OnChargedClicked();
    void OnFerriesClicked();
    void OnChargedChanged(CVar& var);
    void OnFerriesChanged(CVar& var);

    CStr m_line1;
    CStr m_line2;
    CStr m_icon;
    CButton m_okButton;
    CButton m_backButton;
    CPicture m_titleBar;
    CPicture m_backGround;
    CButton m_chargedCheckBox;
    CButton m_rememberCheckBox;
    CButton m_ferriesCheckBox;
    CButton m_fastButton;
    CButton m_shortButton;
    CLabel m_info1;
    CLabel m_info2;
    CPicture m_typeIcon;
};

class CRoutingSetDialog : public CDialog
{
public:
    CRoutingSetDialog();

    CControl* GetControlByName(const CStr& name) override;
    // Hides the radio buttons unless on the smartphone layout.
    void OnSkinLoaded() override;
    // The working choice from "routedlg.defRtType", the boxes from their
    // variables, then the choice display.
    void OnShow() override;

    // The radio of the working choice checked, the others not; on touch
    // layouts the matching large button held pressed. A choice other than
    // -1, 0 and 1 changes nothing.
    void UpdateRouteTypeButtons();
    i32 GetChoice() const { return m_choice; }

private:
    void OnAlwaysAsk();
    void OnFastest();
    void OnShortest();
    void OnOk();

    i32 m_choice = -1;
    CButton m_okButton;
    CButton m_backButton;
    CPicture m_titleBar;
    CPicture m_backGround;
    CButton m_chargedCheckBox;
    CButton m_ferriesCheckBox;
    CHoldableButton m_fastButton;
    CHoldableButton m_shortButton;
    CHoldableButton m_alwaysAskButton;
    CButton m_rbAlwaysAsk;
    CButton m_rbFastest;
    CButton m_rbShortest;
};
