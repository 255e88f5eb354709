// The screens of a foreign point-of-interest database (a favourites set whose
// category type is not 0, with the read-only tables counties, informations,
// advanced_info and images): its counties (skin "fav_county"), the entries
// of one county (skin "fav_qel_list"), and four pages of the chosen entry:
// the summary (skin "fav_ext_firstInfo"), its information items (skin
// "fav_ext_selinfo"), the text pages of one item (skin "fav_ext_info") and
// its pictures (skin "fav_ext_pict").
//
// In: the set to browse from the favourites sets screen (the county list is
// its IForeignSetOpener), the store's sets. The entry list writes the store's
// current foreign entry and posts "PushFavExtDialog firstInfo"; every page
// copies that entry when shown. Out: the summary page takes the entry as a
// picked place, as the route's destination or shows it on the map.
//
// Every list and page cache is keyed by the set's run-unique id, never by a
// pointer or a position in the store, so a deleted set or a re-sorted store
// never shows another set's data; a page whose set is gone shows nothing.
// Picture blobs are third-party input: only the graphics context decodes
// them (the skin format or PNG with its size limits); what it refuses shows
// the skin's "pict_missing" image. Main thread only.
#pragma once

#include "core/geo.h"
#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"
#include "dialogs/destination/favorites_dialogs.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_box.h"
#include "gui/picture.h"

#include <vector>

class CFavoritesDb;
class CFavoritesStore;
class CMapView;
class IDestinationLine;
class CFavExtListDialog;
class CFavExtFirstInfoDialog;

// The "btnToMap" look: "on_map" while the pick action shows on the map,
// else "choose".
void SetToMapImages(CButton& button);

class CFavCountyDialog : public CDialog, public IForeignSetOpener
{
public:
    CFavCountyDialog();
    ~CFavCountyDialog() override;

    // "backButton", "listBox".
    CControl* GetControlByName(const CStr& name) override;
    // Under the smartphone layout Enter chooses the selected county.
    bool OnKeyDown(i32 key, i32 modifiers) override;
    // From the top, nothing selected; the counties read only for another set.
    void OnShow() override;
    // The entry page's title, the set, the list shown.
    void OpenForeignSet(CFavoritesDb* set, const CStr& title) override;

    void OnCountyChosen();
    CFavoritesDb* GetSet() const;

    std::vector<CStr> m_countyNames;
    CFavoritesStore* m_store = nullptr;
    u32 m_setId = 0;
    CFavExtListDialog* m_entryList = nullptr;
    CFavExtFirstInfoDialog* m_firstInfo = nullptr;
    // The set the county names were read from (0: none).
    u32 m_loadedSetId = 0;

    CButton m_backButton;
    CListBox m_listBox;
};

class CFavExtListDialog : public CDialog
{
public:
    CFavExtListDialog();
    ~CFavExtListDialog() override;

    // "backButton", "listBox", "label_county".
    CControl* GetControlByName(const CStr& name) override;
    bool OnKeyDown(i32 key, i32 modifiers) override;
    // The entries read only for another county or set.
    void OnShow() override;

    // The store's current foreign entry written, the first page posted.
    void OnEntryChosen();
    CFavoritesDb* GetSet() const;

    CFavoritesStore* m_store = nullptr;
    u32 m_setId = 0;
    i32 m_county = 0;
    i32 m_loadedCounty = -2;
    u32 m_loadedSetId = 0;
    CStr m_countyName;
    std::vector<CStr> m_entryNames;
    std::vector<i32> m_entryIds;

    CButton m_backButton;
    CListBox m_listBox;
    CLabel m_countyLabel;
};

class CFavExtFirstInfoDialog : public CDialog
{
public:
    CFavExtFirstInfoDialog();
    ~CFavExtFirstInfoDialog() override;

    // "title", "name", "lbCounty", "smallDesc", "lbLat", "lbLon", "select",
    // "okButton", "backButton", "btnFoto", "btnInfo", "btnSmallDesc",
    // "btnToMap".
    CControl* GetControlByName(const CStr& name) override;
    // Forgets the set until the next show.
    void OnSkinLoaded() override;
    // The summary of the store's current foreign entry.
    void OnShow() override;

    void SetTitle(const CStr& title) { m_title = title; }
    CStr GetEntryName() { return m_entryName; }
    // Takes the entry: a waiting pick, the route's destination, else the map.
    void GoToPoint();
    CFavoritesDb* GetSet() const;

    IDestinationLine* m_routingDialog = nullptr;
    CFavoritesStore* m_store = nullptr;
    u32 m_setId = 0; // 0: no set (after a skin load)
    i32 m_entryId = 0;
    CStr m_countyName;
    CGeoPoint m_position{CGeoPoint::kUnset, CGeoPoint::kUnset};
    CStr m_entryName;
    CStr m_place;
    CStr m_title;
    CMapView* m_mapView = nullptr;

    CLabel m_titleLabel;
    CLabel m_nameLabel;
    CLabel m_countyLabel;
    CLabel m_smallDesc;
    CLabel m_latLabel;
    CLabel m_lonLabel;
    CListBox m_select;
    CButton m_okButton;
    CButton m_backButton;
    CButton m_fotoButton;
    CButton m_infoButton;
    CButton m_smallDescButton;
    CButton m_toMapButton;

private:
    void OnNothing() {}
};

class CFavExtSelInfoDialog : public CDialog
{
public:
    CFavExtSelInfoDialog();
    ~CFavExtSelInfoDialog() override;

    // "select", "backButton", "backButton2", "btnToMap", "lbCounty".
    CControl* GetControlByName(const CStr& name) override;
    bool OnKeyDown(i32 key, i32 modifiers) override;
    // The entry's information items, the first selected.
    void OnShow() override;

    void OnSelect();
    // The selected item's id (its name into name); 0 when none.
    i32 GetSelectedInfo(CStr& name);

    CFavoritesStore* m_store = nullptr;
    u32 m_setId = 0;
    CStr m_countyName;
    i32 m_entryId = 0;
    std::vector<CStr> m_infoNames;
    std::vector<i32> m_infoIds;
    i32 m_selected = 0;

    CListBox m_select;
    CButton m_backButton;
    CButton m_backButton2;
    CButton m_toMapButton;
    CLabel m_countyLabel;
    CSignalPtr<void()> m_toMap;

private:
    void EmitToMap() { CSignal::EmitNoArgs(m_toMap); }
};

class CFavExtInfoDialog : public CDialog
{
public:
    CFavExtInfoDialog();
    ~CFavExtInfoDialog() override;

    // "multitext", "backButton", "backButton2", "left", "right", "lbiName",
    // "lbiType", "ipager", "title".
    CControl* GetControlByName(const CStr& name) override;
    // Repaints the whole screen at once.
    void OnSkinLoaded() override;
    // The pages of the selected information item, read only for another
    // item or set.
    void OnShow() override;

    void ShowCurrentPage();
    void OnPrevious();
    void OnNext();

    CFavoritesStore* m_store = nullptr;
    u32 m_setId = 0;
    CStr m_countyName;
    i32 m_entryId = 0;
    i32 m_infoId = 0;
    CStr m_infoName;
    CStr m_entryName;
    i32 m_pageCount = 0;
    i32 m_pageIndex = 0;
    std::vector<CStr> m_pageNames;
    std::vector<i32> m_pageIds;
    // The key of the pages held: set id and information id (-2: none).
    u32 m_loadedSetId = 0;
    i32 m_loadedInfoId = -2;

    CListBox m_multitext;
    CButton m_backButton;
    CButton m_backButton2;
    CButton m_left;
    CButton m_right;
    CLabel m_pageName;
    CLabel m_infoType;
    CLabel m_pager;
    CLabel m_titleLabel;
    // The selected information (its name filled) and the entry's name.
    CSignalPtr<i32(CStr&)> m_selectedInfoQuery;
    CSignalPtr<CStr()> m_entryNameQuery;
};

class CFavExtPictDialog : public CDialog
{
public:
    CFavExtPictDialog();
    ~CFavExtPictDialog() override;

    // "okButton", "backButton", "backButton2", "leftPict", "rightPict",
    // "leftPict2", "rightPict2", "btnToMap", "mainPicture", "fullScreen",
    // "lbDesc", "pictPager", "lbDesc2", "pictPager2".
    CControl* GetControlByName(const CStr& name) override;
    // Forgets the list, so the next show reads it again.
    void OnSkinLoaded() override;
    // The entry's pictures, read only for another entry or set; the first
    // shown.
    void OnShow() override;

    // The picture at the index, its bytes read first when asked.
    void ShowPicture(bool read);
    void OnPrevious();
    void OnNext();
    void SetFullScreen(bool on);
    void OnMainPictureClick() { SetFullScreen(true); }
    void OnFullScreenClick() { SetFullScreen(false); }
    // Whether the picture shown decoded (false: "pict_missing" shown).
    bool IsPictureDecoded() const { return m_decoded; }

    CFavoritesStore* m_store = nullptr;
    u32 m_setId = 0;
    i32 m_entryId = 0;
    CStr m_countyName;
    std::vector<CStr> m_descriptions;
    std::vector<i32> m_imageIds;
    i32 m_count = -1;
    i32 m_index = -1;
    CStrA m_pictureBytes;
    bool m_fullScreen = false;
    bool m_decoded = false;
    // The key of the list held: set id and entry id (-1: none).
    u32 m_loadedSetId = 0;
    i32 m_loadedEntryId = -1;

    CButton m_okButton;
    CButton m_backButton;
    CButton m_backButton2;
    CButton m_leftPict;
    CButton m_rightPict;
    CButton m_leftPict2;
    CButton m_rightPict2;
    CButton m_toMapButton;
    CPicture m_mainPicture;
    CPicture m_fullScreenPicture;
    CLabel m_desc;
    CLabel m_pager;
    CLabel m_desc2;
    CLabel m_pager2;
    CSignalPtr<void()> m_toMap;

private:
    void EmitToMap() { CSignal::EmitNoArgs(m_toMap); }
};

// Splits a foreign entry's name "Name (Place)": the name up to the first
// "(" (a blank before it kept) and the characters between the first "(" and
// the first ")" (a missing one counting as the end).
void SplitEntryName(const CStr& full, CStr& name, CStr& place);
