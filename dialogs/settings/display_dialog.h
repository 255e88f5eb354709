// The display settings: what the navigation screen and the map show, one
// check box per switch, on pages. CDisplayDialog (skin "display", four
// pages) edits the "displaydlg." switches of the normal application type,
// CDisplayTourismDialog (skin "display_tourism", two pages) those of the
// tourism type and two of the display dialog's.
//
// A click writes its switch at once (notified); OK closes, saves when a value
// differs from the snapshot taken at the show, and has the rest of the
// program apply the display dialog's changes ("OnNavModeChange" and
// "POIStatusChanged" at once; "SetDispStreetName", "ShowDirectionsChange",
// "ShowDrivingBansChange" posted); Back writes the snapshot back. The readers
// (navigation screen, map renderer, the application's tick) read the switches
// by name. Main thread only.
//
// Here: CDisplayDialog, CDisplayTourismDialog (display_dialog.*; shared part
// CSwitchPagesDialog: boxes bound to switches, pages "page_01".."page_04" with
// the pager "%d/%d" and wrap, the edit snapshot): the 16 "displaydlg."
// switches (all true but "displaydlg.showLicenceText", whose box "check_4_2"
// shows only with the licence-screen option) and the five "displaytourismdlg."
// ones with "displaydlg.batterystatus" and ".clickStreet". OK posts
// "CloseDialog", then for changes "SaveCVars", runs
// "OnNavModeChange"/"POIStatusChanged" at once and posts "SetDispStreetName",
// "ShowDirectionsChange", "ShowDrivingBansChange" as their switches changed
// (tourism: "SaveCVars" only); Back restores.
#pragma once

#include "core/cvar.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/panel.h"

#include <vector>

// The display dialog's switches, all true by default.
extern CBoolCVar g_displayStreetsInNav;      // "displaydlg.streetsInNav"
extern CBoolCVar g_displayPoiInNav;          // "displaydlg.poiInNav"
extern CBoolCVar g_displayRoadName;          // "displaydlg.roadName"
extern CBoolCVar g_displayNextRoadName;      // "displaydlg.nextRoadName"
extern CBoolCVar g_displayCityName;          // "displaydlg.cityName"
extern CBoolCVar g_displayElevation;         // "displaydlg.ele" (no check box)
extern CBoolCVar g_displayRuler;             // "displaydlg.ruler"
extern CBoolCVar g_displayRoadNamesOnOneLine; // "displaydlg.roadNamesOnOneLine"
extern CBoolCVar g_displayClickStreet;       // "displaydlg.clickStreet"
extern CBoolCVar g_displayDrivingBans;       // "displaydlg.drivingBans"
extern CBoolCVar g_displayDirections;        // "displaydlg.directions"
extern CBoolCVar g_displayDrivingBansInMap;  // "displaydlg.drivingBansInMap"
extern CBoolCVar g_displayDirectionsInMap;   // "displaydlg.directionsInMap"
extern CBoolCVar g_displayBatteryStatus;     // "displaydlg.batterystatus"
extern CBoolCVar g_displaySpeedInMapMode;    // "displaydlg.showSpeedInMapMode" (no check box)
// The licence-text switch, false by default; its box shows only with the
// licence-screen option.
extern CBoolCVar g_displayShowLicenceText;   // "displaydlg.showLicenceText"
// The tourism dialog's own switches.
extern CBoolCVar g_tourismElevation;         // "displaytourismdlg.ele", true
extern CBoolCVar g_tourismSpeed;             // "displaytourismdlg.speed", true
extern CBoolCVar g_tourismRuler;             // "displaytourismdlg.ruler", true
extern CBoolCVar g_tourismDrivingBansInMap;  // "displaytourismdlg.drivingBansInMap", false
extern CBoolCVar g_tourismDirectionsInMap;   // "displaytourismdlg.directionsInMap", false

// What both dialogs share: check boxes bound to switches, pages with a
// "%d/%d" pager and wrap-around arrows, OK and Back over an edit snapshot.
class CSwitchPagesDialog : public CDialog
{
public:
    CControl* GetControlByName(const CStr& name) override;
    void OnShow() override;

    void ShowPage();
    void PrevPage();
    void NextPage();
    void BeginEdit();
    void RevertEdit();
    void OnBack();
    // Whether a switch differs from its snapshot.
    bool Changed(const CBoolCVar& var) const;
    bool AnyChanged() const;

    u8 GetPage() const { return m_page; }
    u8 GetPageCount() const { return m_pageCount; }

protected:
    static constexpr i32 kPanels = 4;
    // A check box and its switch (none for the boxes that are always hidden).
    struct Box
    {
        const char16_t* name;
        CBoolCVar* var;
        CButton button;
    };

    explicit CSwitchPagesDialog(u8 pageCount);
    // The derived dialog's boxes (it owns them) and the switches of the
    // snapshot that have no box; connects the boxes' clicks.
    void Attach(Box* boxes, size_t count, std::vector<CBoolCVar*> extra);
    void OnBoxClicked(i32 index);
    // The panels the pages do not use are hidden.
    virtual void ShowOtherPanels() {}

    u8 m_page = 1;
    u8 m_pageCount;
    Box* m_boxes = nullptr;
    size_t m_boxCount = 0;
    std::vector<CBoolCVar*> m_edited; // every switch of the snapshot, boxes first
    std::vector<bool> m_snapshot;

    CButton m_okButton;
    CButton m_backButton;
    CButton m_leftButton;
    CButton m_rightButton;
    CPanel m_pages[kPanels];
    CLabel m_pager;
};

class CDisplayDialog : public CSwitchPagesDialog
{
public:
    CDisplayDialog();
    void OnSkinLoaded() override;
    void OnOk();
    // The licence-screen option of start-up ([licence] "showLicense").
    void SetLicenceOption(bool on) { m_licenceOption = on; }

private:
    static constexpr size_t kBoxes = 16;
    Box m_displayBoxes[kBoxes];
    bool m_licenceOption = false;
};

class CDisplayTourismDialog : public CSwitchPagesDialog
{
public:
    CDisplayTourismDialog();
    void OnSkinLoaded() override;
    void OnOk();

protected:
    void ShowOtherPanels() override;

private:
    static constexpr size_t kBoxes = 8;
    Box m_tourismBoxes[kBoxes];
};
