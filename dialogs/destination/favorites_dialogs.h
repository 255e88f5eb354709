// The favourites screens: the sets (skin "favorites"), the search of one set
// (skin "fav_type"), the list of one set's favourites (skin "fav_list"), the
// favourite editor (skin "fav_point") and the information page of one
// favourite or place (skin "fav_info").
//
// The sets screen lists every set of the application's favourites store with
// its icon and a mark for the sets shown on the map; a tap on the icon shows
// or hides a set at once, a tap on a row opens it (ordinary sets in the
// search screen, foreign point-of-interest databases through the foreign-set
// opener); in edit mode it adds, renames and deletes sets through the simple
// edit dialog. The search screen collects favourite ids near a point (the
// vehicle, the route's destination, an address) or along the route and hands
// them to the list as a result list. The list fetches rows a page of 15 at a
// time, filters by typed text 700 ms after the last key, and hands a chosen
// favourite to a waiting pick, to the route as destination or to the map; in
// edit mode it adds, edits (through the editor) and removes favourites.
//
// Files: favorites_dialog.cpp (sets and info), fav_search_dialog.cpp (the
// searches), fav_list_dialog.cpp (the list and the editor). Main thread only;
// the route legs are copied under the routing state's route lock.
//
// Here: The favourites screens (favorites_dialogs.h; favorites_dialog.cpp,
// fav_search_dialog.cpp, fav_list_dialog.cpp) over the application's
// CFavoritesStore (poi/): CFavoritesDialog (skin "favorites", rows "fav_item")
// lists the sets with their "$/" + name icons and the shown mark ("poi_check";
// the icon toggles and stores it at once), opens a set by a tap (browse) or a
// second tap on the same row within 500 ms (edit mode): category type 0 in
// CFavTypeDialog, others through IForeignSetOpener; edit mode adds, renames
// and deletes sets through CSimpleEditDialog. CFavTypeDialog (skin "fav_type")
// collects ids near the vehicle, the route's destination or an address (a
// square widened every query until more than 4 hits, 500 ms or the whole
// globe) or along the route (the legs copied under the route lock, 500 m
// segments, margins 500 to 2,000 m, 5 s) and hands them to CFavListDialog
// (skin "fav_list"; pages of 15 rows, the typed filter applied 700 ms after
// the last key; a chosen favourite goes to a pick of kind 8, the route or the
// map, and heads the recent destinations; edit mode adds, edits, moves and
// deletes favourites through CFavPointDialog, skin "fav_point", which refuses
// a latitude beyond ±90° or a longitude beyond ±180°). CFavInfoDialog (skin
// "fav_info", rows "fav_info_item") shows caption / value lines; its OK emits
// confirmed.
#pragma once

#include "core/geo.h"
#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/list_box.h"
#include "gui/list_control.h"
#include "gui/picture.h"
#include "poi/favorites_db.h"

#include <functional>
#include <optional>
#include <vector>

class CAddressDialog;
class CFavoritesStore;
class CFavListDialog;
class CFavTypeDialog;
class CMapView;
class CSimpleEditDialog;
class IDestinationLine;
namespace navcon
{
class CRoutingState;
}

// Opens a foreign point-of-interest database (a set whose category type is
// not 0) with a title for its entry pages.
class IForeignSetOpener
{
public:
    virtual ~IForeignSetOpener() = default;
    virtual void OpenForeignSet(CFavoritesDb* set, const CStr& title) = 0;
};

// The image name of a set's icon: "$/" + its display name.
CStr FavoriteSetIconName(const CStr& displayName);

// ---- The sets ----

class CFavoritesDialog;

// A row of the sets list: the set's icon, the shown mark, the name.
class CFavSetItem : public CDialog, public CItemRow
{
public:
    // "icon", "check", "text".
    CControl* GetControlByName(const CStr& name) override;
    CDialog* GetControl() override { return this; }
    void Bind(i32 index) override;
    // With the smartphone's keys, Space shows or hides the row's set.
    bool OnKeyDown(i32 key, i32 modifiers) override;
    void OnIconClick();

    i32 m_index = -1;
    CPicture m_icon;
    CPicture m_check;
    CLabel m_text;
};

class CFavoritesDialog : public CDialog, public CItemRowFactory
{
public:
    static constexpr u32 kDoubleTapMs = 500;

    CFavoritesDialog();
    ~CFavoritesDialog() override;

    // The dialog whose rows are filled (the last one made).
    static CFavoritesDialog* Current();

    // Under the smartphone layout Enter opens the selected set.
    bool OnKeyDown(i32 key, i32 modifiers) override;
    // "okButton", "listBox", "switchButton", "addButton", "editButton",
    // "removeButton".
    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    // Browse mode, a fresh list.
    void OnShow() override;
    CItemRow* Create(CItemList* list) override;

    void Refresh();
    void UpdateButtons();
    void OnSwitch();
    // "CloseDialog", then "FavStatusChanged" posted.
    void OnOk();
    void FillRow(i32 index, CFavSetItem& row);
    // The set's shown flag inverted and stored at once, the row's mark with it.
    void ToggleShown(i32 index, CFavSetItem* row);
    void OnListTap();
    void OnAdd();
    void OnEdit();
    void OnNameEntered();
    void OnNameCancelled();
    void OnRemove();

    CItemList& GetList() { return m_list; }
    bool IsEditMode() const { return m_editMode != 0; }
    const std::vector<CStr>& GetNames() const { return m_names; }

    CSimpleEditDialog* m_editDialog = nullptr;
    CConnectionPtr m_confirmConnection;
    CConnectionPtr m_cancelConnection;
    u8 m_adding = 0;
    CStr m_nameUnderEdit;
    i32 m_lastRow = -1;
    u32 m_lastTapTime = 0;
    CFavTypeDialog* m_searchDialog = nullptr;
    IForeignSetOpener* m_foreignOpener = nullptr;
    u8 m_editMode = 0;
    std::vector<CStr> m_names;
    CFavoritesStore* m_store = nullptr;

    CButton m_okButton;
    CButton m_switchButton;
    CButton m_addButton;
    CButton m_editButton;
    CButton m_removeButton;
    CItemList m_list;

private:
    void DropEditConnections();
    void ConnectEditDialog();
};

// Shows the switch button's images: "btn_browse" in edit mode, "btn_edit"
// in browse mode; the three edit buttons shown and enabled in edit mode.
void ShowEditModeButtons(bool editMode, CButton& switchButton, std::initializer_list<CButton*> editButtons);

// ---- The information page ----

struct FavInfoLine
{
    CStr caption; // translated
    CStr value;   // may hold line feeds
};

// A value as one line: each line feed becomes ", ".
CStr JoinInfoLines(const CStr& value);

class CFavInfoItem : public CDialog, public CItemRow
{
public:
    // "text", "smalltext", "smalltext2".
    CControl* GetControlByName(const CStr& name) override;
    CDialog* GetControl() override { return this; }
    void Bind(i32 index) override;

    CLabel m_text;
    CLabel m_smallText;
    CLabel m_smallText2;
};

class CFavInfoDialog : public CDialog, public CItemRowFactory
{
public:
    CFavInfoDialog();
    ~CFavInfoDialog() override;

    static CFavInfoDialog* Current();

    // "okButton", "infobox", "backButton".
    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    // OK offered only with choose, its look by the pick action text.
    void OnShow() override;
    CItemRow* Create(CItemList* list) override;

    void FillRow(i32 index, CFavInfoItem& row);
    // The lines replaced, choose set, the list from its first row, shown.
    void ShowLines(std::vector<FavInfoLine> lines, bool choose);
    // Emits confirmed; the dialog stays.
    void OnOk();
    // "CloseDialog" posted.
    void OnBack();

    std::vector<FavInfoLine> m_lines;
    u8 m_choose = 0;
    CButton m_okButton;
    CButton m_backButton;
    CItemList m_infobox;
    CSignalPtr<void()> m_confirmed;
};

// ---- The search of one set ----

class CFavTypeDialog : public CDialog
{
public:
    static constexpr u32 kNearTimeMs = 500;
    static constexpr u32 kRouteTimeMs = 5000;
    // The square stops growing once it covers the globe (in 1/3,600,000
    // degree).
    static constexpr i32 kGlobeHalfSize = 648000000;

    CFavTypeDialog();
    ~CFavTypeDialog() override;

    // "title", "backButton", "nearButton", "routeButton", "listButton",
    // "nearFinishButton", "nearAdressButton".
    CControl* GetControlByName(const CStr& name) override;
    // Takes an address chosen for a near search.
    void OnTick(u32 elapsedMs) override;
    // The buttons by the application type, the route and the position.
    void OnShow() override;
    void OnClose() override;
    // Ends the wait for the address choice: the application's copy of the
    // want-destination flag is restored ("PopAppWantDest").
    void StopWaitingForAddress();

    void OnBack();
    void OnNearPosition();
    void OnNearDestination();
    void OnNearAddress();
    void OnAlongRoute();
    void OnList();
    // The ids of the favourites near a point (the last square's), handed to
    // the list; also returned.
    std::vector<i32> SearchNear(i32 lat, i32 lon);
    // The ids along the route in route order, handed to the list; empty
    // without a route of two points (and no list shown then).
    std::vector<i32> SearchAlongRoute();

    CDialog* m_lookupDialog = nullptr;
    CFavoritesStore* m_store = nullptr;
    navcon::CRoutingState* m_routingState = nullptr; // the navigation controller's
    CFavListDialog* m_listDialog = nullptr;
    CFavoritesDb* m_db = nullptr;
    CAddressDialog* m_addressDialog = nullptr;
    CGeoPoint m_chosenPosition{CGeoPoint::kUnset, CGeoPoint::kUnset};
    bool m_waitingForAddress = false;
    CConnectionPtr m_listConnection;

    CLabel m_title;
    CButton m_backButton;
    CButton m_nearButton;
    CButton m_routeButton;
    CButton m_listButton;
    CButton m_nearFinishButton;
    CButton m_nearAddressButton;

    // Called after each area query (tests and benchmarks move their clock
    // and count queries there).
    std::function<void()> m_onQuery;

private:
    void ReleaseListConnection();
    void HandOver(const std::vector<i32>& ids);
    bool HasValidPosition() const;
};

// The favourites of a set along a route's points in route order: segments
// of at least 500 m, each queried with the margin of the pass (500 to 2,000
// m); ids listed once, where found first; stops above 20 ids, at the end of
// a pass with more than 5, or after 5,000 ms. onQuery runs after each query.
std::vector<i32> SearchAlongPoints(CFavoritesDb& db, const std::vector<CGeoPoint>& points,
                                   const std::function<void()>& onQuery);

// ---- The favourite editor ----

class CFavPointDialog : public CInputDialog
{
public:
    CFavPointDialog();
    ~CFavPointDialog() override;

    // "okButton", "backButton", "catCombo", "nameEdit", "commEdit",
    // "latEdit", "lonEdit".
    CControl* GetControlByName(const CStr& name) override;
    // The keyboard's second character page off, the name selected.
    void OnShow() override;
    bool OnEnterKey() override;

    void OnOk();
    void OnBack();
    void Clear();
    void Fill(const FavoriteRecord* record);
    // A position in 1/3,600,000 degree shown in degrees ("%0.4lf").
    void SetLatitude(i32 value);
    void SetLongitude(i32 value);
    i32 GetLatitude() const;
    i32 GetLongitude() const;
    // Whether a field's degrees lie within ±limit.
    bool IsLatitudeInRange() const;
    bool IsLongitudeInRange() const;

    CSignalPtr<void()> m_confirmed;
    CSignalPtr<void()> m_cancelled;
    CButton m_okButton;
    CButton m_backButton;
    CComboBox m_catCombo;
    CEdit m_nameEdit;
    CEdit m_commEdit;
    CEdit m_latEdit;
    CEdit m_lonEdit;
};

// Degrees as typed: more than 512 characters count as 0; "," is read as
// "."; the longest number prefix in the "C" locale (blanks skipped), 0
// without one.
double ParseTypedDegrees(const CStr& text);
// Degrees to 1/3,600,000 degree through 32.32 fixed point (truncated).
i32 DegreesToUnits(double degrees);
// 1/3,600,000 degree to degrees through the exact 32.32 division.
double UnitsToDegrees(i32 units);

// ---- The list of one set ----

class CFavListDialog : public CInputDialog
{
public:
    static constexpr i32 kPageSize = 15;
    static constexpr i32 kSearchDelayMs = 700;
    static constexpr u32 kDoubleTapMs = 500;

    CFavListDialog();
    ~CFavListDialog() override;

    // Under the smartphone layout Enter chooses the selected favourite.
    bool OnKeyDown(i32 key, i32 modifiers) override;
    // "okButton", "backButton", "editLookup", "listBox", "switchButton",
    // "addButton", "editButton", "removeButton".
    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnTick(u32 elapsedMs) override;
    void OnShow() override;
    bool OnEnterKey() override;

    // The editor for a new favourite in the current set; each value may be
    // absent.
    void AddPoint(const std::optional<CStr>& name, const std::optional<i32>& latitude,
                  const std::optional<i32>& longitude);
    // The result list of a search, in result-list mode.
    void SetResults(CFavoritesDb* set, std::vector<i32> ids);
    void SetCurrentSet(CFavoritesDb* set) { m_currentSet = set; }
    CFavoritesDb* GetCurrentSet() const { return m_currentSet; }

    void UpdateButtons();
    void OnSwitch();
    void OnOk();
    void OnBack();
    void OnSearchChanged();
    void GetRowText(CStr& text, i32 row);
    void Reload();
    void OnListTap();
    void GoToSelected();
    void OnAdd();
    void OnEdit();
    void OnEditorConfirmed();
    void OnEditorCancelled();
    void OnRemove();

    CFavPointDialog* m_pointEditor = nullptr;
    CFavoritesStore* m_store = nullptr;
    CFavoritesDb* m_currentSet = nullptr;
    IDestinationLine* m_routingDialog = nullptr;
    CConnectionPtr m_confirmConnection;
    CConnectionPtr m_cancelConnection;
    CMapView* m_mapView = nullptr;
    u8 m_adding = 0;
    i32 m_editedRow = -1;
    i32 m_lastRow = -1;
    u32 m_lastTapTime = 0;
    i32 m_pageStart = 0;
    std::vector<FavoriteListItem> m_page;
    CStr m_searchText;
    u8 m_searchPending = 0;
    i32 m_searchDelay = 0;
    u8 m_editMode = 0;
    std::vector<i32> m_resultIds;
    u8 m_resultMode = 0;

    CButton m_okButton;
    CButton m_backButton;
    CButton m_switchButton;
    CButton m_addButton;
    CButton m_editButton;
    CButton m_removeButton;
    COwnerDrawListBox m_listBox;
    CEdit m_editLookup;
    CSignalPtr<void()> m_left;

    // Rows fetched as pages (their first row each), for tests and the
    // benchmark.
    std::vector<i32> m_pageFetches;

private:
    // The id of the favourite at a row: the result id, else the n-th of
    // the search text; -1 when none.
    i32 FavoriteIdAt(i32 row);
    void ConnectEditor();
    void DropEditorConnections();
    void FillSetCombo();
};

// Moves a favourite (its id in from) into to, keeping its type and county:
// added to to first, then deleted from from; a failed add leaves it where it
// was. False when it stays.
bool MoveFavorite(CFavoritesDb& from, CFavoritesDb& to, const FavoriteRecord& record);
