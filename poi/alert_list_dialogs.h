// The two alert list screens (skin "poi-fav", rows "poi-fav_item"):
//
// - CFavAlertListDialog lists the favourites sets with a check box for shown
//   on the map and one for audible; a click stores the switch in the set's
//   options row at once (the tourism columns while the favourites tourism
//   flag is set). "but_default" hides and silences every set, "but_pref"
//   opens the detail form of the selected set ("FAVAdvanceSettings"), OK
//   posts "CloseDialog" and "FavStatusChanged".
// - CPoiAlertListDialog lists the point-of-interest categories of the
//   current mode with the shown check box; a click writes the category's
//   flag word at once. It fronts the category operations of CPoiCategories
//   (rebuild, start-up, defaults, mode switch, the shown codes), which also
//   run while it is closed. OK posts "CloseDialog" and "POIStatusChanged".
//
// Rows (CAlertListItem: "icon", "check", "text", "audibleCheckBox",
// "visibleCheckBox") are made by each dialog's row factory and filled only
// while the dialog is active (from OnShow until the skin is loaded again).
// The detail forms (alert_detail_dialogs.h) read and write the selected
// entry through GetSelectedSettings, SetSelectedSwitches and
// SetSelectedRangeVoice.
//
// Main thread only.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_control.h"
#include "gui/picture.h"

#include <vector>

class CFavoritesStore;
class CPoiCategories;

// Image entries made from the desktop's image cache: an image name that no
// skin resource holds (the "$/" set icons, the "$" category icons) is added
// to the desktop, the root of every control, once. False when it cannot be
// read.
bool EnsureSharedImage(CControl& from, const CStr& name);

// The application's image names that begin with "$": "$/" + a favourites
// set's display name gives that set's icon bytes, or the name rewritten to
// "/fav.png" when it has none or is not found; "$" + a category code is
// rewritten to the path of that category's style icon. Empty bytes with the
// name unchanged for anything else.
CStrA ResolveSpecialImageName(const CFavoritesStore* store, const CPoiCategories* categories, CStr& name);

// The number at the start of a text (leading blanks, a sign, decimal digits
// up to the first other character); 0 when it has none.
i32 ParseLeadingNumber(const CStr& text);

// A sound number held to the alert sound names ("poidlg.poiVoicesNames"):
// below 0 gives 0, past the end the last.
i32 ClampSoundNumber(i32 sound);

// A row of either list.
class CAlertListItem : public CDialog, public CItemRow
{
public:
    CControl* GetControlByName(const CStr& name) override;
    CDialog* GetControl() override { return this; }

    i32 m_index = -1;
    CPicture m_icon;
    CPicture m_check;
    CLabel m_text;
    CButton m_audibleCheckBox;
    CButton m_visibleCheckBox;
};

class CFavAlertItem : public CAlertListItem
{
public:
    void Bind(i32 index) override;
    // With the smartphone's keys, Space toggles the shown box and stores it.
    bool OnKeyDown(i32 key, i32 modifiers) override;
    void OnAudibleClicked();
    void OnVisibleClicked();
};

class CPoiAlertItem : public CAlertListItem
{
public:
    void Bind(i32 index) override;
    bool OnKeyDown(i32 key, i32 modifiers) override;
    void OnVisibleClicked();
};

class CFavAlertListDialog : public CDialog, public CItemRowFactory
{
public:
    CFavAlertListDialog();
    ~CFavAlertListDialog() override;

    // The dialog that made the rows reach it through this.
    static CFavAlertListDialog* Current();

    void SetStore(CFavoritesStore* store) { m_store = store; }
    CFavoritesStore* GetStore() const { return m_store; }

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;
    bool OnKeyDown(i32 key, i32 modifiers) override;
    // Rebuilds the rows after a fill found the store's sets changed.
    void OnTick(u32 elapsedMs) override;
    CItemRow* Create(CItemList* list) override;

    // Fills a row; when the store's set count differs from the names, the
    // names are read again first (and the rows rebuilt at the next tick).
    void FillRow(i32 index, CFavAlertItem& row);
    // Every set hidden and silent; only sets that were shown or audible are
    // written.
    void OnDefaults();
    void OnOk();
    void OnDetails();
    // The selected set's display name, switches (bit 29 shown, bit 30
    // audible), range and sound; false without a usable selection.
    bool GetSelectedSettings(CStr& name, u32& bits, i32& range, i32& sound) const;
    void SetSelectedSwitches(bool audible, bool visible);
    // The range held to 0 to 1,000 and a valid sound; each written only when
    // it changed.
    void SetSelectedRangeVoice(i32 range, i32 sound);
    // Names again from the store, then the rows rebuilt.
    void ReloadSetNames();
    // Every set re-reads its options row (the tourism flag changed), then
    // "FavStatusChanged" is posted.
    void ReloadAndNotify();

    const std::vector<CStr>& GetNames() const { return m_names; }
    bool IsActive() const { return m_active; }
    CItemList& GetList() { return m_list; }

    std::vector<CStr> m_names;
    CFavoritesStore* m_store = nullptr;
    CButton m_okButton;
    CButton m_backButton;
    CButton m_defaultButton;
    CButton m_prefButton;
    CItemList m_list;
    CLabel m_title;

private:
    void OnBack();
    // Fills every held row with the item it shows.
    void RefillRows();
    void LoadNames();
    void SetItemCount(i32 count);
    // The selected row's index when it names a set, else -1.
    i32 SelectedSet() const;
    bool m_active = false;
    bool m_rowsStale = false;
};

class CPoiAlertListDialog : public CDialog, public CItemRowFactory
{
public:
    CPoiAlertListDialog();
    ~CPoiAlertListDialog() override;

    static CPoiAlertListDialog* Current();

    void SetCategories(CPoiCategories* categories) { m_categories = categories; }
    CPoiCategories* GetCategories() const { return m_categories; }

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;
    bool OnKeyDown(i32 key, i32 modifiers) override;
    CItemRow* Create(CItemList* list) override;

    // The category operations (poi_categories.h).
    void RebuildCategories();
    void InitCategories(i32 mode);
    void ResetToDefaults(i32 mode);
    // A change of mode rebuilds and refills the rows.
    void SetTourismMode(i32 mode);
    void GetVisibleCategories(std::vector<u32>& codes) const;
    u32 GetMode() const;

    void FillRow(i32 index, CPoiAlertItem& row);
    // Defaults, then every held row refilled with the item it shows.
    void OnDefaults();
    void OnOk();
    // The selected category's code, name, flag word, range and sound (200
    // and the first sound where the mode's lists stop short); false without
    // a usable selection.
    bool GetSelectedSettings(u32& code, CStr& name, u32& bits, i32& range, i32& sound) const;
    void SetSelectedSwitches(bool audible, bool visible);
    // Written as given (no clamp) into the mode's lists, which are first
    // extended with defaults up to the row.
    void SetSelectedRangeVoice(i32 range, i32 sound);
    // Writes a row's switches into the flag word at an index.
    void StoreSwitches(i32 index, bool audible, bool visible);

    bool IsActive() const { return m_active; }
    CItemList& GetList() { return m_list; }

    CPoiCategories* m_categories = nullptr;
    CPicture m_visiblePicture;
    CPicture m_audiblePicture;
    CButton m_okButton;
    CButton m_backButton;
    CButton m_defaultButton;
    CButton m_prefButton;
    CItemList m_list;

private:
    void OnBack();
    // Fills every held row with the item it shows: the first shown item's
    // index plus the row's position.
    void RefillRows();
    void SetItemCount(i32 count);
    // The selected row's index when it names a category, else -1.
    i32 SelectedCategory() const;
    bool m_active = false;
};
