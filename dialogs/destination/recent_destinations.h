// The recent destinations: every destination the user took (an address, a
// coordinate, a point of interest, a favourite, home or office), newest
// first, at most 20, kept in four configuration variables so that they are
// saved with the configuration ("recentDlgSearch.Names", "…Icons", "…Lons",
// "…Lats"; entry i is element i of each). CRecentDialog (skin "recent",
// "recentDlg") shows them and takes one again: as the destination when the
// application wants one, as a picked location when a dialog asked for one,
// or to show it on the map.
//
// Add saves the configuration at once (the save writes a temporary file and
// renames it over the old one), so a destination chosen just before the
// power goes is kept, and the file always holds the old list or the new one.
// Main thread only.
//
// Here: CRecentDestinations, CRecentDialog (recent_destinations.*;
// "recentDlg", skins "recent" and "recent_item"): at most 20 places, newest
// first, in "recentDlgSearch.Names", "…Icons", "…Lons", "…Lats"; Add replaces
// the entry at the same position and saves the configuration at once through
// the hook the application sets (a whole file or the old one, never a damaged
// one); the dialog takes an entry as a pick (source 16), as the destination or
// on the map, and gives back the want-destination flag it found when it
// closes.
#pragma once

#include "core/cvar.h"
#include "core/geo.h"
#include "core/str.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_control.h"
#include "gui/picture.h"

#include <functional>

class CMapView;
class IDestinationLine;

class CRecentDestinations
{
public:
    static constexpr u32 kMaxEntries = 20;

    // The one store of the process, made at static initialisation.
    static CRecentDestinations& Instance();

    CRecentDestinations();
    ~CRecentDestinations() { Free(); }

    // Deletes the four variables; a second call does nothing.
    void Free();
    // Puts an entry at the front. An entry at the same position (name and
    // icon are not compared) goes; a full list loses its oldest entry. Then
    // the configuration is saved.
    void Add(const CStr& name, const CStr& icon, i32 longitude, i32 latitude);
    // Add with entry i's own values; an index past the list does nothing.
    void MoveToFront(u32 i);
    void Clear();
    // Empties the lists when their lengths differ (a damaged or older file).
    void CheckLists();

    u32 GetCount() const;
    CStr GetName(u32 i) const;
    CStr GetIcon(u32 i) const;
    CGeoPoint GetPoint(u32 i) const;

    CStringListCVar* m_names = nullptr;
    CStringListCVar* m_icons = nullptr;
    CIntListCVar* m_longitudes = nullptr;
    CIntListCVar* m_latitudes = nullptr;
    // The configuration save that Add runs; the application sets it.
    std::function<void()> m_saveConfiguration;
};

class CRecentDialog;

// One row of the list (skin "recent_item"): the entry's icon and name.
class CRecentItem : public CDialog, public CItemRow
{
public:
    CControl* GetControlByName(const CStr& name) override;
    CDialog* GetControl() override { return this; }
    void Bind(i32 index) override;

    CPicture m_icon;
    CLabel m_text;
    i32 m_index = -1;
};

class CRecentDialog : public CDialog, public CItemRowFactory
{
public:
    CRecentDialog();
    ~CRecentDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;
    void OnClose() override;
    bool OnKeyDown(i32 key, i32 modifiers) override;
    CItemRow* Create(CItemList* list) override;

    void UpdateList();
    void FillRow(i32 index, CRecentItem& row);
    void OnSelect();
    void OnChoose();
    void OnClear();

    // The dialog that made the rows reach it through this.
    static CRecentDialog* Current();

    CButton m_okButton;
    CButton m_backButton;
    CButton m_nextButton;
    CButton m_clearButton;
    CItemList m_list;
    CLabel m_listEmpty;
    CRecentDestinations* m_store = nullptr;
    i32 m_selected = -1;
    IDestinationLine* m_routingDialog = nullptr;
    CMapView* m_mapView = nullptr;
    bool m_savedWantDestination = false;
    // Set by "SetDestAddr" with a destination form: a chosen destination
    // leaves the menu open.
    u8 m_keepMenu = 0;

private:
    void OnBack();
    void OnListSelection(i32) { OnSelect(); }
};
