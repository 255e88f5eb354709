// The detour around a stretch of the route (skin "alt_route"): a small
// wizard of pages in one dialog. Page 1: the stretch begins at the vehicle
// ("btnCurPos") or some distance ahead ("btnAfterPos"), or a place is picked
// ("btnMunicAlongRoute"); page 2: how far ahead (presets or page 21, typed);
// page 3: how long (presets or page 31, typed). The stretch goes to the
// navigation controller's link overrides, so the next route search avoids
// it. The preset distances are the numbers on the skin's buttons.
//
// Main thread only.
#pragma once

#include "core/cvar.h"
#include "core/geo.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/custom_button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/picture.h"

#include <array>
#include <functional>
#include <vector>

namespace navcon
{
class CNavController;
class IAvoidObserver;
}

// Kilometres; held between 0 and kMaxAltRouteKm.
extern CIntCVar g_altRouteAfterDist; // "altRoutedlg.afterDist"
extern CIntCVar g_altRouteSkipDist;  // "altRoutedlg.skipDist"
// The most kilometres whose metres still fit a signed 32-bit count.
inline constexpr i32 kMaxAltRouteKm = 2147483;

class CAltRouteDialog : public CInputDialog
{
public:
    CAltRouteDialog();
    ~CAltRouteDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    // Edit texts from the variables, presets from the buttons' labels.
    void OnSkinLoaded() override;
    // Page 1 with an empty history.
    void OnShow() override;
    // Back on top with a picked place pending: Apply.
    void SetActive(bool active) override;
    // Enter acts as OK (not on the smartphone layout).
    bool OnEnterKey() override;

    // The place stored as the dialog result: its stretch avoided and a route
    // asked for at once. Nothing without a result.
    void Apply();
    void ShowPage(i32 page);
    void OnOk();
    void OnBack();
    // Hands the chosen stretch over (metres) and closes.
    void AvoidSection();

    i32 GetPage() const { return m_page; }
    const std::vector<i32>& GetAfterPresets() const { return m_afterPresets; }
    const std::vector<i32>& GetSkipPresets() const { return m_skipPresets; }
    static std::vector<i32>& PageHistory();
    static u8& BypassPending();

    navcon::CNavController* navController = nullptr;
    navcon::IAvoidObserver* linkListener = nullptr;
    // The two controller calls (nothing without a controller); tests
    // replace them.
    std::function<bool(navcon::CNavController*, int after, int skip, navcon::IAvoidObserver*)> overrideLinks;
    std::function<bool(navcon::CNavController*, const CGeoPoint&, navcon::IAvoidObserver*)> overrideSection;

private:
    void Go(i32 page);
    void OnCurPos();
    void OnAfterPos();
    void OnAfterPreset(i32 i);
    void OnSkipPreset(i32 i);
    void OnStep(CIntCVar& var, CEdit& edit, i32 delta);
    void OnEditChanged(CIntCVar& var, CEdit& edit);
    void OnMunicAlongRoute();
    void OnCustomAfter();
    void OnCustomSkip();
    void OnAfterUp();
    void OnAfterDown();
    void OnSkipUp();
    void OnSkipDown();
    void OnAfterEdited();
    void OnSkipEdited();
    void ShowCustomEntry(CEdit& edit);

    std::vector<i32> m_afterPresets;
    std::vector<i32> m_skipPresets;
    CButton m_okButton2;
    CButton m_okButton3;
    CButton m_backButton;
    CButton m_skipUp;
    CButton m_skipDown;
    CButton m_afterUp;
    CButton m_afterDown;
    CButton m_backButton2;
    CButton m_backButton3;
    CButton m_okButtonWok;
    CButton m_backButtonWok;
    CEdit m_afterEdit;
    CEdit m_skipEdit;
    CButton m_btnCurPos;
    CButton m_btnAfterPos;
    CButton m_btnMunicAlongRoute;
    CPicture m_p1;
    CPicture m_p2;
    CPicture m_p3;
    CPicture m_pCustomAfter;
    CPicture m_pCustomSkip;
    CPicture m_titleBar;
    CPicture m_titleBarWok;
    std::array<CCustomButton, 8> m_km;   // "btnKM_1".."btnKM_8": skip presets
    std::array<CCustomButton, 8> m_kmSk; // "btnKM_1sk".."btnKM_8sk": after presets
    CButton m_kmCustom;
    CButton m_kmCustomSk;
    i32 m_page = 1;
    u8 m_withAfter = 0;
    i32 m_chosenSkip = 0;
    i32 m_chosenAfter = 0;
};
