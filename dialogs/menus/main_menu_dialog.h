// CMainMenuDialog ("mainDlg", skin "mainmenu"): the main menu, from which the
// user reaches every function. It owns the root of the menu tree
// (menu_item.h), which its two builders fill in code (main_menu_trees.cpp):
// the default tree for "mmdlg.appType" 0, the tourism tree for 1, nothing for
// any other value. It shows the children of one node at a time as a page of
// big buttons, each an icon, a title and a short text.
//
// Skin elements: per button position i (0 .. positions - 1, made by
// CreateButtons) "virtMenuButton<i>" (the large touch area), "menuButton<i>"
// (the icon, in its image slots "_btn_back" and "_btn_back_p"),
// "menuTitle<i>" and "menuText<i>"; then "okButton" (back), "title",
// "pager" ("(%d/%d)"), "navL" and "navR" (previous and next page, shown only
// when the list is longer than a page), "time", "date", "gpsinfo" and
// "gpsinfo2" (the application's lines).
//
// The application holds the dialog, gives it its button count (CreateButtons,
// by screen layout class), writes the menu conditions below and rebuilds the
// tree (OnInitMenu) when one changes; it addresses items by the ids the
// builders register (SetItemState), and these states survive a rebuild.
// Activating an item opens its sub-menu, steps a choice item, and posts its
// command with or without "CloseDialog" (the command runs at the next frame).
//
// With hardware-key navigation (g_bSmartphone) a keyboard focus moves over the
// item buttons, "okButton", "navL" and "navR" (main_menu_keys.cpp); without
// it those operations do nothing. Main thread only.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "dialogs/menus/menu_item.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"

#include <map>
#include <memory>
#include <vector>

class CIntCVar;

// The icon button of a position, whose pressed look follows the touch area.
class CMenuIconButton : public CButton
{
public:
    using CButton::SetPressed;
};

// The four controls of one button position and the element names they bind.
class CMenuButtonSet
{
public:
    explicit CMenuButtonSet(i32 index);

    // The control bound to one of the set's names; null for another name.
    CControl* Find(const CStr& name);
    bool Holds(const CControl* control) const;

    CButton m_touchArea;        // "virtMenuButton%d"
    CMenuIconButton m_icon;     // "menuButton%d"
    CLabel m_title;             // "menuTitle%d"
    CLabel m_text;              // "menuText%d"

private:
    CStr m_names[4];
};

// What the builders read while they build. The application writes them
// (directly) and rebuilds the tree with OnInitMenu.
struct MenuConditions
{
    bool rotationAvailable = false;  // the display can rotate (from the platform, in the constructor)
    bool quitAllowed = true;
    bool phoneAvailable = false;
    bool recordingActive = false;
    bool trackLoaded = false;
    bool recordingPaused = false;
    bool routeViewsEnabled = false;  // "EnableAltWholeRouteButtons TRUE"/"FALSE"
    bool adjustmentEnabled = false;  // [application] "adjEnabled"
    bool searchWithGps = false;      // "MainMenuSett 1_searchWithGPS"
    bool homeSet = false;            // "rteddlg.home" holds a point ("OfficeHomeChange")
    bool officeSet = false;          // "rteddlg.office" holds a point
    bool dataManagerEnabled = false; // [application] "dataManager"
    bool tourismEnabled = false;     // [application] "tourismEnabled"
    bool cursorShown = false;        // "CursorOnOff": the pointer shows (no builder reads it)
};

class CMainMenuDialog : public CDialog
{
public:
    // SetItemState modes.
    static constexpr int kStateEnabled = 0;
    static constexpr int kStateVisible = 1;
    // Focus index values below 0.
    static constexpr i32 kNoFocus = -2;
    static constexpr i32 kFocusPastList = -3;

    CMainMenuDialog();
    ~CMainMenuDialog() override;

    // ---- the dialog's slots ----
    // Enter and Space on a focused touch area activate its position (with
    // hardware-key navigation); everything else goes to the default handler.
    bool OnKeyDown(i32 key, i32 modifiers) override;
    CControl* GetControlByName(const CStr& name) override;
    // Rebuilds the tree after each load of the skin.
    void OnSkinLoaded() override { OnInitMenu(); }
    // The pressed looks, the clock every 250 ms, and the refill.
    void OnTick(u32 elapsedMs) override;
    // From the root list, or down the start path when one is set.
    void OnShow() override;
    void OnClose() override;

    // ---- the menu's own operations ----
    virtual void OnBack();
    virtual void OnPageLeft();
    virtual void OnPageRight();
    // Activates the item at a position of the current page; force acts even
    // while commands are queued and on disabled items.
    virtual void ActivateButton(i32 position, bool force);
    virtual void OnButtonClicked(CControl* control);
    virtual void MarkDirty() { m_dirty = true; }
    // Replaces the button positions by n new ones (none for n < 1).
    virtual void CreateButtons(i32 n);
    virtual void UpdatePager();
    virtual void BuildDefaultMenu();
    virtual void BuildTourismMenu();
    // Keeps the variant, writes it into "mmdlg.appType" (notifying) when it
    // differs, rebuilds and shows the root from its first item.
    virtual void SetAppType(i32 type);

    // Saves the registered items' states, rebuilds the tree for the variant
    // and gives the states back; returns to the root list.
    void OnInitMenu();
    // Fills the button positions from the current list when marked dirty.
    void RefreshButtons();

    // Mode 0 enables or disables (with the "_d" icon), mode 1 shows or hides
    // the item registered under the id; anything else does nothing.
    void SetItemState(const CStr& id, int mode, bool on);
    // False for an id without an item.
    bool IsItemEnabled(const CStr& id) const;
    // The item registered under the id, or null.
    CMenuItem* FindItem(const CStr& id) const;

    // "SaveMenuStartPos": the first stack and the last root activation into
    // their saved copies. "RestoreMenuStartPos": back to them, re-entering
    // the root item that was active.
    void SaveStartPos();
    void RestoreStartPos();
    // Forgets the saved start position: a later RestoreStartPos opens the
    // root list's first item from the first page.
    void ClearStartPos();
    // "ResetMenuPos": the root list from its first page.
    void ResetMenuPos();
    // The title ids the next show opens in turn ("MainMenu" arguments).
    void SetStartPath(const std::vector<CStr>& path) { m_startPath = path; }
    // One step up; false at the root (and at a list opened by the start path).
    bool GoUp();

    // Key navigation (main_menu_keys.cpp): one focus step for the arrow keys
    // (37-40) and Tab (9; flags bit 0 for backward), and steps towards an
    // index. Both act only with hardware-key navigation.
    bool MoveFocus(int key, int flags);
    void SetFocusIndex(i32 target);

    // ---- state, for the application and tests ----
    MenuConditions m_conditions;
    CMenuNode& GetRoot() { return m_root; }
    CMenuNode* GetCurrentNode() const { return m_current; }
    const std::map<CStr, CMenuItem*>& GetItemIds() const { return m_itemIds; }
    i32 GetFirst() const { return m_first; }
    i32 GetCount() const { return m_count; }
    i32 GetPageSize() const { return m_pageSize; }
    i32 GetPositionCount() const { return static_cast<i32>(m_buttons.size()); }
    CMenuButtonSet* GetButtonSet(i32 position);
    i32 GetFocusIndex() const { return m_focusIndex; }
    const std::vector<i32>& GetKeyboardRows() const { return m_keyboardRows; }
    i32 GetAppType() const { return m_appType; }
    CLabel& GetTitleLabel() { return m_title; }
    CLabel& GetPagerLabel() { return m_pager; }
    CButton& GetBackButton() { return m_okButton; }
    CButton& GetLeftButton() { return m_navL; }
    CButton& GetRightButton() { return m_navR; }
    CLabel& GetTimeLabel() { return m_time; }
    CLabel& GetDateLabel() { return m_date; }
    CLabel& GetGpsInfo(int line) { return line == 0 ? m_gpsInfo : m_gpsInfo2; }

protected:
    // Whether the help item is offered: a help file for the current language
    // (or, failing that, for any language) in the program folder.
    virtual bool HelpFileExists() const;

private:
    struct SavedItemState
    {
        CStr icon;
        CStr titleId;
        CStr textId;
        bool visible = true;
        bool enabled = true;
    };

    void OnRootChanged() { MarkDirty(); }
    void SetCurrentNode(CMenuNode* node);
    // First 0, the root current, a refill.
    void ReturnToRoot();
    void RegisterItem(const CStr& id, CMenuItem* item);
    void UpdateChoicesRecursive(CMenuNode& node);
    void SetKeyboardRows(i32 positions);
    void UpdateClock();
    // Builders' parts (main_menu_trees.cpp).
    void BuildTree(bool tourism);
    void AddDestinationMenu(CMenuNode& menu, bool search);
    void AddPoiCategories(CMenuNode& parent, const char16_t* mode);
    void AddRecordingMenu(CMenuNode& parent);
    void AddSettingsMenu(CMenuNode& parent, bool tourism);
    void AddMapViewMenu(CMenuNode& parent, bool tourism);
    // Key navigation helpers (main_menu_keys.cpp).
    i32 ItemButtonsOnPage() const;
    bool IsPositionFocusable(i32 position);
    // The keyboard row that holds a position and the position that starts
    // it; the number of rows when the rows end before the position.
    size_t RowOf(i32 position, i32& rowStart) const;
    void FocusIndexControl();

    CMenuNode m_root;
    std::map<CStr, CMenuItem*> m_itemIds;
    CMenuNode* m_current = nullptr;
    i32 m_first = 0;
    i32 m_count = 0;
    i32 m_pageSize = 0;
    i32 m_focusIndex = kNoFocus;
    std::vector<i32> m_firstStack;
    std::vector<i32> m_savedFirstStack;
    std::vector<i32> m_focusStack;
    std::vector<CStr> m_startPath;
    i32 m_rootActivationPosition = 0;
    i32 m_rootActivationFirst = 0;
    i32 m_savedStartPosition = 0;
    i32 m_savedStartFirst = 0;
    bool m_openedByPath = false;
    bool m_dirty = true;
    bool m_restoreFocus = false;
    u32 m_clockMs = 0;
    i32 m_appType = 0;
    std::vector<i32> m_keyboardRows;

    std::vector<std::unique_ptr<CMenuButtonSet>> m_buttons;
    CButton m_okButton;
    CLabel m_title;
    CLabel m_pager;
    CButton m_navL;
    CButton m_navR;
    CLabel m_time;
    CLabel m_date;
    CLabel m_gpsInfo;
    CLabel m_gpsInfo2;
};

// "mmdlg.appType" (default 0): the menu variant.
CIntCVar& MainMenuAppTypeVar();
// Whether the help item is offered for a language: its help file lies in
// the folder ("Help_vlq/<code>/help.xml", the names matched without regard
// to case), or, failing that, another language's does (the help viewer then
// shows the first language's manual). False for a language the table lacks.
bool HelpFileExistsIn(const CStr& folder, i32 language);
// The number of main-menu buttons a screen layout class has, as the skin
// loading fixes them: 8 for class 0, 9 for 1, 6 for 2, 10 for 4 and 64, 12
// for 16, 32 and 128, 18 for 256, and 9 for any other.
i32 MainMenuButtonCountForClass(i32 screenClass);
