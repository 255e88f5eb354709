// CActionKeysDialog (skin "action_keys"): hardware keys bound to actions.
// The actions are the texts whose ids begin with "$keyMapEntry_": the rest of
// the id is the command the action runs, the text its name. The bindings are
// "actionKeysDlg.actionKeys" (one key code per action, -1 none), mirrored in a
// table of 512 key codes holding action indexes (16-bit, so every action of
// a long list can be bound) and a list of the actions' keys.
//
// The application offers every key-down and key-up (Alt: 260/261) but the
// keep-awake key 4 to OnHardwareKey before the dialogs see it. Of the down
// and up of one key only the type that came first acts; after a key is taken
// others are refused for 300 ms (counted by OnTick). Keys are left alone
// while no dialog is open or the top one takes typing (WantsKeyboard). While
// the dialog is closed a bound key runs its action's command; while it is
// shown a key selects its action's row (or names the key as unbound); after
// "btnSet" the next key is bound to the selected action. OK keeps the
// changes, Back restores the bindings of the moment the dialog was shown.
//
// On the smartphone platform the arrows, enter, tab, space and a few soft
// keys are reserved, and an empty list gets default bindings for the
// actions that exist. Main thread only.
//
// Here: CActionKeysDialog (action_keys_dialog.*, "action_keys", rows
// CActionKeysItem "action_keys_item"): "actionKeysDlg.actionKeys" (int list),
// actions from the "$keyMapEntry_<command>" texts, a 512-entry key table of
// 16-bit action indexes; OnHardwareKey (lock-out 300 ms by OnTick, repeat
// filter, reserved smartphone keys, bind while waiting, select in show mode,
// else run the command); Back restores.
#pragma once

#include "core/cvar.h"
#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_control.h"
#include "gui/panel.h"
#include "platform/sync.h"

#include <optional>
#include <set>
#include <vector>

extern CIntListCVar g_actionKeys; // "actionKeysDlg.actionKeys", empty

class CActionKeysItem : public CDialog, public CItemRow
{
public:
    CControl* GetControlByName(const CStr& name) override;
    CDialog* GetControl() override { return this; }
    void Bind(i32 index) override;
    bool OnKeyDown(i32 key, i32 modifiers) override;

    i32 m_index = -1;
    CLabel m_action;
    CLabel m_key;
};

class CActionKeysDialog : public CDialog, public CItemRowFactory
{
public:
    static constexpr i32 kKeyTableSize = 512;
    static constexpr i32 kFirstKey = 8;
    static constexpr u32 kLockOutMs = 300;
    static constexpr u32 kMsgKeyDown = 256;
    static constexpr u32 kMsgKeyUp = 257;
    static constexpr u32 kMsgSysKeyDown = 260;
    static constexpr u32 kMsgSysKeyUp = 261;

    CActionKeysDialog();
    ~CActionKeysDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnTick(u32 elapsedMs) override;
    void OnShow() override;
    void OnClose() override;
    bool OnKeyDown(i32 key, i32 modifiers) override;
    // The names and commands of the new language's texts.
    void OnLanguageChanged() override { LoadActionList(); }
    CItemRow* Create(CItemList* list) override;

    void LoadActionList();
    void LoadKeyMap();
    void StoreKeyMap();
    bool BindKey(u32 key, u32 action);
    void BindDefault(u32 key, const CStr& command);
    void ApplyDefaultKeys();
    bool OnHardwareKey(u32 key, u32 message);

    void OnSet();
    void OnPopupBack();
    void OnReset();
    void OnOk();
    void OnBack();
    void OnSelectionChanged(i32 index);
    void FillRow(i32 index, CActionKeysItem& row);
    void RefreshList();
    void ClearBackups();

    // The popup's two lines for an action name.
    static void SplitName(const CStr& name, CStr& first, CStr& second);

    const std::vector<CStr>& GetCommands() const { return m_commands; }
    const std::vector<CStr>& GetNames() const { return m_names; }
    const std::vector<i16>& GetActionKeys() const { return m_actionKeys; }
    // The action bound to a key, -1 none (also for keys outside the table).
    i32 ActionOfKey(u32 key) const;
    bool IsWaiting() const { return m_waiting; }
    bool IsShowMode() const { return m_showMode; }
    CItemList& GetList() { return m_list; }
    // Forgets the last key seen (a new device's state).
    static void ResetKeyMemory();

private:
    void SetFocusable(bool focusable);
    void ShowPopup(bool show);
    i32 SelectedAction() const;

    std::vector<i16> m_keyTable;
    std::vector<CStr> m_commands;
    std::vector<CStr> m_names;
    std::vector<i16> m_actionKeys;
    plat::CountedCriticalSection m_lock;
    bool m_waiting = false;
    bool m_showMode = false;
    bool m_lockOut = false;
    u32 m_lockOutMs = 0;
    std::optional<std::vector<i32>> m_backupList;
    std::vector<i16> m_backupKeyTable;
    std::vector<i16> m_backupActionKeys;

    CButton m_okButton;
    CButton m_backButton;
    CItemList m_list;
    CButton m_setButton;
    CButton m_resetButton;
    CPanel m_page;
    CButton m_popup;
    CButton m_popupBack;
    CLabel m_actionName;
    CLabel m_actionName2;
    CLabel m_showAction;
};
