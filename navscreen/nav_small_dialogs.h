// The navigation screen's three small dialogs, members of the application:
//
// CItineraryDialog (skin "itinerary"): the route's manoeuvres as a list of
// rows (skin "it_item": "arrow" picture, "maneuver", "location", "desc").
// Rows come from the navigation controller's routing state; each shows its
// manoeuvre picture and translated name, "=> " and the street of the next
// item's link (the last row its own), and from the second row on the
// distance from the item before and to the target. A row touched stores its
// link's first point and posts "SetItineraryPos", "CloseDialog",
// "CloseMenu". The list refreshes on show and when the controller publishes
// a new route (RouteComputed).
//
// CQuickVolumeDialog (skin "vol_quick"): the spoken volume on a slider of
// 0..65535 with step buttons of 5 % and a mute box; it works on the voice
// settings through IVoiceVolume, looked up once as the dialog registered
// "voiceDlg" (nothing while there is none). It closes itself 4000 ms after
// its last use.
//
// CLockScreenDialog (skin "unlock"): shown over the locked screen; its unlock
// button posts "LockScreen -unlock" and "CloseDialog".
//
// Main thread only.
//
// Here: CItineraryDialog ("itinerary", rows "it_item" filled from the
// controller's routing state and the road network's links; RouteComputed
// refreshes it; a row touched posts "SetItineraryPos", "CloseDialog",
// "CloseMenu"), CQuickVolumeDialog ("vol_quick": the voice settings through
// IVoiceVolume, which the voice dialog implements, found as "voiceDlg"; closes
// 4000 ms after its last use), CLockScreenDialog ("unlock": "LockScreen
// -unlock", "CloseDialog").
#pragma once

#include "core/geo.h"
#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_control.h"
#include "gui/picture.h"
#include "gui/scroll_bar.h"

class CRoadNetworkService;
namespace navcon
{
class CNavController;
}

// ---- itinerary ----

class CItineraryDialog;

// One row of the itinerary; its dialog loads the skin "it_item". A press
// anywhere on the row is its click.
class CItineraryRow : public CDialog, public CItemRow
{
public:
    CControl* GetControlByName(const CStr& name) override;
    bool HitTest(const CPoint& point) override { return ContainsPoint(point); }
    CDialog* GetControl() override { return this; }
    void Bind(i32 index) override;
    void OnClick() override;

    CPicture m_arrow;
    CPicture m_blackBrush;
    CLabel m_maneuver;
    CLabel m_location;
    CLabel m_desc;
    // The first point of the row's link; unset when it has none.
    CGeoPoint m_position;
};

class CItineraryDialog : public CDialog, public CItemRowFactory
{
public:
    CItineraryDialog();
    ~CItineraryDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    // The refresh: the rows anew from the routing state.
    void OnShow() override;
    CItemRow* Create(CItemList* list) override;

    void SetRoadNetwork(CRoadNetworkService* network) { m_network = network; }
    // The controller whose route the list shows; its RouteComputed refreshes
    // the list (once per controller).
    void AttachNavController(navcon::CNavController* controller);
    void FillRow(i32 index, CItineraryRow& row);

    // The icon of an itinerary item's manoeuvre (as the guidance panel's) and,
    // when baseName is given, its base name: the turn names, "nav_exit",
    // "nav_roundabout", "nav_waypoint", "nav_bordercrossing", or empty.
    static CStr GetItineraryIconName(i32 kind, i32 value, i32 exitNumber, CStr* baseName);
    // "%d m" below 1000 m, else "%0.1lf km".
    static CStr FormatDistance(double metres);

    // The position of the row touched last (both coordinates 0x7fffffff:
    // none), read by "SetItineraryPos".
    CGeoPoint m_selectedPosition;
    // The dialog the rows reach (null while none exists).
    static CItineraryDialog* Current();

    CButton m_okButton;
    CItemList m_list;

private:
    CRoadNetworkService* m_network = nullptr;
    navcon::CNavController* m_controller = nullptr;
    CConnectionPtr m_routeConnection;
};

// ---- quick volume ----

// What the quick volume uses of the voice settings.
class IVoiceVolume
{
public:
    virtual ~IVoiceVolume() = default;
    // Clamps, stores "voicedlg.volume" and gives it to the sound output.
    virtual void SetVolume(i32 volume) = 0;
    // Whether its sound-on box is checked.
    virtual bool IsSoundOn() const = 0;
};

class CQuickVolumeDialog : public CDialog
{
public:
    static constexpr i32 kMaximum = 65535;
    static constexpr i32 kStep = 3276;
    static constexpr u32 kCloseAfterMs = 4000;

    CQuickVolumeDialog();

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnTick(u32 elapsedMs) override;
    void OnShow() override;

    void OnSlideLeft();
    void OnSlideRight();
    void OnSliderChanged();
    void OnMuteClicked();
    u32 GetLastUse() const { return m_lastUse; }
    IVoiceVolume* GetVoice() const { return m_voice; }

    CButton m_slideLeft;
    CButton m_slideRight;
    CButton m_backButton;
    CButton m_muteCheck;
    CScrollBar m_slider;

private:
    void Step(bool up);
    IVoiceVolume* m_voice = nullptr;
    u8 m_voiceLookedUp = 0;
    u32 m_lastUse = 0;
};

// ---- screen lock ----

class CLockScreenDialog : public CDialog
{
public:
    CLockScreenDialog();
    CControl* GetControlByName(const CStr& name) override;

    CButton m_okButton;
    CButton m_unlockButton;
};
