/*
 * Binds hardware keys to actions and runs the actions' commands. A binding is held in three places
 * that must agree: the setting g_actionKeys, m_actionKeys with a key for each action, and
 * m_keyTable with an action for each key. LoadKeyMap has to run before keys arrive, because it
 * gives m_keyTable its size. OnHardwareKey filters each key message and then, going by m_waiting
 * and m_showMode, binds the key, selects its row or runs its command. Edits take effect at once,
 * so OnOk just drops the backups made by OnShow, while OnBack puts them back.
 */
#include "dialogs/settings/action_keys_dialog.h"

#include "gui/app_hooks.h"
#include "gui/dialog_stack.h"
#include "gui/localize.h"
#include "gui/named_controls.h"
#include "gui/screen_flags.h"
#include "shell/dialog_helpers.h"

CIntListCVar g_actionKeys(u"actionKeysDlg.actionKeys");

namespace
{
const char16_t kActionPrefix[] = u"$keyMapEntry_";
constexpr u32 kActionPrefixLength = 13;
constexpr i32 kLongName = 21;
constexpr u32 kSplitFrom = 12;
constexpr i32 kSpaceKey = 32;
constexpr i32 kEnterKey = 13;

// OnHardwareKey looks these up as 16-bit values and first checks that the key fits; without that
// check 65573 would be cut to 37 and pass for a reserved key.
constexpr u16 kReservedKeys[] = {37, 39, 38, 40, 13, 9, 106, 120, 119, 238, 236, 32};

struct DefaultKey
{
    u32 key;
    const char16_t* command;
};
constexpr DefaultKey kDefaultKeys[] = {
    {113, u"ZoomOutBack"}, {55, u"MenuNav pageLeft"}, {53, u"Center"}, {112, u"ZoomInNext"},
    {27, u"MenuNav back"}, {49, u"MainMenu"},         {52, u"AltRoute"},
};

// The reserved keys (filled on the smartphone platform) and the memory of
// the last key message.
std::set<u16> g_reservedKeys;
// Kept outside the dialog object, so it outlasts a dialog that is destroyed and made again, until
// ResetKeyMemory clears it.
struct KeyMemory
{
    bool seen = false;
    u32 lastKey = 0;
    u32 firstType = 0;
    u32 previousType = 0;
};
KeyMemory g_keyMemory;

CActionKeysDialog* g_actionKeysDialog = nullptr;

CStr KeyText(i32 key)
{
    CStr text;
    text.Format(u"KEY_%3d", key);
    return text;
}
} // namespace

// ---- a row ----

CControl* CActionKeysItem::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {{u"action", &m_action}, {u"key", &m_key}});
}

void CActionKeysItem::Bind(i32 index)
{
    if (g_actionKeysDialog)
        g_actionKeysDialog->FillRow(index, *this);
}

bool CActionKeysItem::OnKeyDown(i32 key, i32 modifiers)
{
    // Returning true ends the space key here, so it does not reach CDialog::OnKeyDown.
    if (g_bSmartphone && key == kSpaceKey)
        return true;
    return CDialog::OnKeyDown(key, modifiers);
}

// ---- the dialog ----

CActionKeysDialog::CActionKeysDialog()
{
    g_actionKeysDialog = this;
    auto click = [this](CButton& button, void (CActionKeysDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    click(m_okButton, &CActionKeysDialog::OnOk);
    click(m_backButton, &CActionKeysDialog::OnBack);
    click(m_setButton, &CActionKeysDialog::OnSet);
    click(m_resetButton, &CActionKeysDialog::OnReset);
    click(m_popupBack, &CActionKeysDialog::OnPopupBack);
    KeepConnection(CSignal::Connect(m_list.m_onSelectionChanged,
                                    MakeDelegate(this, &CActionKeysDialog::OnSelectionChanged)));
    m_list.GetItemModel().m_factory = this;
}

CActionKeysDialog::~CActionKeysDialog()
{
    m_list.GetItemModel().m_count = 0;
    m_list.GetItemModel().SetRowCount(0);
    m_list.GetItemModel().m_factory = nullptr;
    if (g_actionKeysDialog == this)
        g_actionKeysDialog = nullptr;
}

CControl* CActionKeysDialog::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {
                                      {u"okButton", &m_okButton},
                                      {u"backButton", &m_backButton},
                                      {u"listBox", &m_list},
                                      {u"btnSet", &m_setButton},
                                      {u"btnReset", &m_resetButton},
                                      {u"page_01", &m_page},
                                      {u"popup_waitForPress", &m_popup},
                                      {u"backButton_popup", &m_popupBack},
                                      {u"lbActionName", &m_actionName},
                                      {u"lbActionName2", &m_actionName2},
                                      {u"lbShowAction", &m_showAction},
                                  });
}

CItemRow* CActionKeysDialog::Create(CItemList* list)
{
    auto* row = new CActionKeysItem();
    row->LoadSkin(u"action_keys_item", /*asTemplate=*/true, list);
    row->SetAnchor(CControl::kAnchorTop, EdgeAnchor{});
    row->SetVisible(true);
    return row;
}

void CActionKeysDialog::ResetKeyMemory()
{
    g_keyMemory = KeyMemory{};
}

i32 CActionKeysDialog::ActionOfKey(u32 key) const
{
    return key < m_keyTable.size() ? m_keyTable[key] : -1;
}

i32 CActionKeysDialog::SelectedAction() const
{
    const i32 row = m_list.GetSelectedIndex();
    // The list may still show rows from before LoadActionList last ran, so the row is checked
    // against the present commands.
    return row >= 0 && static_cast<size_t>(row) < m_commands.size() ? row : -1;
}

// An action's index is its place in this order. m_commands and m_names are filled side by side so
// that one index serves both, and g_actionKeys is read by the same index.
void CActionKeysDialog::LoadActionList()
{
    m_commands.clear();
    m_names.clear();
    CTextTable texts;
    FindTextIdsContaining(CStr(kActionPrefix), texts);
    for (const auto& [id, text] : texts)
    {
        // "$keyMapEntry_Center" gives "Center"; an id that is only the prefix has no command and
        // is skipped.
        const CStr command = id.Mid(kActionPrefixLength);
        if (command.IsEmpty())
            continue;
        m_commands.push_back(command);
        m_names.push_back(text);
    }
}

// Rebuilds both tables from g_actionKeys. The command list has to be loaded first, since its size
// decides how many entries are made and read.
void CActionKeysDialog::LoadKeyMap()
{
    if (g_bSmartphone)
        g_reservedKeys.insert(std::begin(kReservedKeys), std::end(kReservedKeys));
    LoadActionList();
    const bool wasEmpty = g_actionKeys.GetSize() == 0;
    if (wasEmpty)
    {
        for (size_t i = 0; i < m_commands.size(); i++)
            g_actionKeys.Append(-1);
    }
    m_keyTable.assign(kKeyTableSize, -1);
    m_actionKeys.assign(g_actionKeys.GetSize(), -1);
    // Only the actions of the list take their keys; an entry past it (the
    // texts changed) stays in the variable and is never run.
    const size_t count = std::min<size_t>(m_commands.size(), g_actionKeys.GetSize());
    for (size_t i = 0; i < count; i++)
    {
        const i32 key = g_actionKeys.GetAt(static_cast<u32>(i));
        // A code outside 0 to 511 counts as no key, and the -1 already in both tables stays. The
        // limit also makes sure that the code fits in 16 bits.
        if (key >= 0 && key < kKeyTableSize)
        {
            m_keyTable[static_cast<size_t>(key)] = static_cast<i16>(i);
            m_actionKeys[i] = static_cast<i16>(key);
        }
    }
    // The defaults go in last, because BindKey refuses every key until m_keyTable has its size. A
    // setting whose entries are all -1 is not empty, so a user who cleared every key does not get
    // the defaults back.
    if (wasEmpty && g_bSmartphone)
        ApplyDefaultKeys();
}

void CActionKeysDialog::StoreKeyMap()
{
    if (g_actionKeys.GetSize() == 0)
    {
        LoadKeyMap();
        return;
    }
    for (size_t i = 0; i < m_actionKeys.size() && i < g_actionKeys.GetSize(); i++)
        g_actionKeys.SetAt(static_cast<u32>(i), m_actionKeys[i]);
}

// Moves a key to an action and ends the old pairings of both. With key 112 on action 3 and key 113
// on action 5, BindKey(112, 5) clears action 3, frees key 113 and then pairs 112 with 5. It
// returns false and changes nothing for a key below 8, a key past the table or an unknown action.
bool CActionKeysDialog::BindKey(u32 key, u32 action)
{
    if (key < static_cast<u32>(kFirstKey) || key >= m_keyTable.size() || action >= m_commands.size())
        return false;
    // The variable and the action keys hold an entry for every action.
    while (g_actionKeys.GetSize() <= action)
        g_actionKeys.Append(-1);
    if (m_actionKeys.size() <= action)
        m_actionKeys.resize(action + 1, -1);
    const i32 owner = m_keyTable[key];
    if (owner >= 0 && static_cast<size_t>(owner) < m_actionKeys.size())
    {
        m_actionKeys[static_cast<size_t>(owner)] = -1;
        g_actionKeys.SetAt(static_cast<u32>(owner), -1);
    }
    // Read after the owner was cleared: if the action already has this very key, old is -1 here
    // and the binding is simply written again.
    const i32 old = m_actionKeys[action];
    if (old >= 0 && old < kKeyTableSize)
        m_keyTable[static_cast<size_t>(old)] = -1;
    m_keyTable[key] = static_cast<i16>(action);
    m_actionKeys[action] = static_cast<i16>(key);
    g_actionKeys.SetAt(action, static_cast<i32>(key));
    return true;
}

void CActionKeysDialog::BindDefault(u32 key, const CStr& command)
{
    for (size_t i = 0; i < m_commands.size(); i++)
    {
        if (m_commands[i] == command)
        {
            BindKey(key, static_cast<u32>(i));
            return;
        }
    }
}

void CActionKeysDialog::ApplyDefaultKeys()
{
    for (const DefaultKey& entry : kDefaultKeys)
        BindDefault(entry.key, CStr(entry.command));
}

bool CActionKeysDialog::OnHardwareKey(u32 key, u32 message)
{
    // 1. Lock-out, no dialog, or a dialog that takes typing.
    if (m_lockOut)
        return false;
    CDialog* top = GetTopDialog();
    if (!top || top->WantsKeyboard())
        return false;

    // 2. Of the down and up of one key only the type seen first acts.
    KeyMemory& memory = g_keyMemory;
    if (!memory.seen)
    {
        memory = KeyMemory{true, key, message, message};
    }
    else
    {
        // Traced for key 113: the down (256) passes and is kept as firstType, the up (257) differs
        // from both kept types and is dropped, and the next down equals firstType and passes. A
        // message refused by the lock-out does not get this far and leaves the memory as it was.
        if (memory.previousType != message && memory.lastKey == key && memory.firstType != message)
        {
            memory.previousType = message;
            return false;
        }
        // Another key starts afresh with whichever type arrives first, so a key whose down was
        // refused earlier can act on its up.
        if (memory.lastKey != key)
        {
            memory.lastKey = key;
            memory.firstType = message;
        }
        memory.previousType = message;
    }

    // 3. Reserved keys.
    if (g_bSmartphone && key <= 0xFFFF && g_reservedKeys.count(static_cast<u16>(key)))
        return false;

    // 4. The key is taken.
    m_lockOut = true;
    // The lock-out starts for each key that gets this far, bound or not. Reserved keys have left
    // before it and so do not hold up the next key.
    m_lockOutMs = 0;
    plat::CountedCsLock lock(m_lock);
    m_showAction.SetText(CStr());
    bool result = false;
    if (m_waiting)
    {
        // 5. Bound to the selected action.
        m_waiting = false;
        // The wait ends after one key, whatever it was: if BindKey refuses it, the popup still
        // closes and the result stays false.
        const i32 action = SelectedAction();
        if (action >= 0 && BindKey(key, static_cast<u32>(action)))
        {
            RefreshList();
            result = true;
        }
        ShowPopup(false);
        if (g_bSmartphone)
            SetFocusable(true);
    }
    else if (m_showMode)
    {
        // 6. Selects its action.
        result = true;
        if (key >= static_cast<u32>(kFirstKey) && key < static_cast<u32>(kKeyTableSize))
        {
            const i32 action = m_keyTable[key];
            if (action >= 0)
            {
                if (action < m_list.GetCount())
                {
                    m_list.SelectItem(action);
                    m_list.SetTopIndex(action);
                }
            }
            else
            {
                // A change of selection runs OnSelectionChanged, which empties m_showAction, so
                // the message is set after SelectItem and not before.
                m_list.SelectItem(-1);
                m_showAction.SetText(TranslatedText(CStr(u"dlg_action_keys_noActionIsMapped")) + u" " +
                                     KeyText(static_cast<i32>(key)));
            }
        }
    }
    else if (key >= static_cast<u32>(kFirstKey) && key < static_cast<u32>(kKeyTableSize))
    {
        // 7. Runs its action.
        const i32 action = m_keyTable[key];
        if (action >= 0 && static_cast<size_t>(action) < m_commands.size())
        {
            RunCommand(m_commands[static_cast<size_t>(action)]);
            result = true;
        }
    }
    return result;
}

void CActionKeysDialog::OnTick(u32 elapsedMs)
{
    if (!m_lockOut)
        return;
    m_lockOutMs += elapsedMs;
    // The limit itself is still locked: with ticks of 100 ms the count passes 300 and the keys are
    // released at 400.
    if (m_lockOutMs > kLockOutMs)
    {
        m_lockOut = false;
        m_lockOutMs = 0;
    }
}

void CActionKeysDialog::OnSkinLoaded()
{
    m_list.GetItemModel().m_factory = this;
    m_list.GetItemModel().m_count = 0;
    m_list.GetItemModel().SetRowCount(0);
    m_popup.SetVisible(false);
}

void CActionKeysDialog::ShowPopup(bool show)
{
    if (m_popup.IsVisible() == show)
        return;
    m_popup.SetVisible(show);
    if (show)
        if (CControl* parent = m_popup.GetParent())
            parent->BringToFront(&m_popup);
    Invalidate(false);
}

// On the smartphone platform the controls behind the popup are switched off while it waits for a
// key, so that the focus stays on m_popupBack. Each way out of the wait has to switch them on
// again.
void CActionKeysDialog::SetFocusable(bool focusable)
{
    for (CControl* control : std::initializer_list<CControl*>{&m_okButton, &m_backButton, &m_setButton, &m_resetButton,
                                                               &m_list})
        control->SetFlag(CControl::kFlagFocusable, focusable);
}

void CActionKeysDialog::OnShow()
{
    // Taken before anything can be edited. All three are needed, because OnBack copies the setting
    // and both tables back without rebuilding one from another.
    m_backupList = g_actionKeys.Get();
    m_backupKeyTable = m_keyTable;
    m_backupActionKeys = m_actionKeys;
    RefreshList();
    {
        plat::CountedCsLock lock(m_lock);
        m_waiting = false;
        m_showMode = true;
    }
    m_showAction.SetText(CStr());
    ShowPopup(false);
    if (g_bSmartphone)
        SetFocusable(true);
}

void CActionKeysDialog::OnClose()
{
    plat::CountedCsLock lock(m_lock);
    m_waiting = false;
    m_showMode = false;
}

bool CActionKeysDialog::OnKeyDown(i32 key, i32 modifiers)
{
    if (g_bSmartphone && key == kEnterKey)
        return true;
    return CDialog::OnKeyDown(key, modifiers);
}

// Names under 21 characters stay whole. Longer ones are cut at the first blank from position 12
// on: "Switch the day and night view" is cut at 14 into "Switch the day" and " and night view",
// the blank staying with the second part. Without such a blank the name stays whole and the second
// line is empty.
void CActionKeysDialog::SplitName(const CStr& name, CStr& first, CStr& second)
{
    first = name;
    second = CStr();
    if (static_cast<i32>(name.GetLength()) < kLongName)
        return;
    const u32 blank = name.Find(u' ', kSplitFrom);
    if (blank >= name.GetLength())
        return;
    first = name.Left(blank);
    second = name.Mid(blank);
}

void CActionKeysDialog::OnSet()
{
    m_showAction.SetText(CStr());
    const i32 action = SelectedAction();
    if (action < 0)
        return;
    {
        plat::CountedCsLock lock(m_lock);
        m_waiting = true;
    }
    CStr first;
    CStr second;
    SplitName(m_names[static_cast<size_t>(action)], first, second);
    m_actionName.SetText(CStr(u"~") + first);
    m_actionName2.SetText(second.IsEmpty() ? CStr() : CStr(u"~") + second);
    ShowPopup(true);
    if (g_bSmartphone)
    {
        // The focus moves before the other controls are made unfocusable, so it is already on the
        // popup's button when they are switched off.
        CControl::SetFocus(&m_popupBack, 0);
        SetFocusable(false);
    }
}

void CActionKeysDialog::OnPopupBack()
{
    {
        plat::CountedCsLock lock(m_lock);
        m_waiting = false;
    }
    ShowPopup(false);
    if (g_bSmartphone)
        SetFocusable(true);
}

void CActionKeysDialog::OnReset()
{
    m_showAction.SetText(CStr());
    const i32 action = SelectedAction();
    if (action < 0 || static_cast<size_t>(action) >= m_actionKeys.size())
        return;
    const i32 key = m_actionKeys[static_cast<size_t>(action)];
    if (key < 0)
        return;
    // The pairing is cleared in all three places; an entry left in m_keyTable would let the key go
    // on running the action.
    if (key < kKeyTableSize)
        m_keyTable[static_cast<size_t>(key)] = -1;
    m_actionKeys[static_cast<size_t>(action)] = -1;
    g_actionKeys.SetAt(static_cast<u32>(action), -1);
    RefreshList();
}

void CActionKeysDialog::ClearBackups()
{
    m_backupList.reset();
    m_backupKeyTable.clear();
    m_backupActionKeys.clear();
}

void CActionKeysDialog::OnOk()
{
    ClearBackups();
    PostCloseDialog();
}

void CActionKeysDialog::OnBack()
{
    if (m_backupList)
    {
        if (g_actionKeys.Get() != *m_backupList)
            g_actionKeys.Set(*m_backupList);
        m_keyTable = m_backupKeyTable;
        m_actionKeys = m_backupActionKeys;
    }
    ClearBackups();
    PostCloseDialog();
}

void CActionKeysDialog::OnSelectionChanged(i32)
{
    m_showAction.SetText(CStr());
}

void CActionKeysDialog::FillRow(i32 index, CActionKeysItem& row)
{
    row.m_index = index;
    if (index < 0 || static_cast<size_t>(index) >= m_names.size())
        return;
    row.m_action.SetText(CStr(u"~") + m_names[static_cast<size_t>(index)]);
    // m_actionKeys can be shorter than the list of names; an action past its end shows an empty
    // key, like an unbound one.
    const i32 key = static_cast<size_t>(index) < m_actionKeys.size() ? m_actionKeys[static_cast<size_t>(index)] : -1;
    row.m_key.SetText(key >= 0 ? KeyText(key) : CStr());
}

void CActionKeysDialog::RefreshList()
{
    // Keeps the top row: the list scrolls only as far as it must.
    const i32 top = m_list.GetTopIndex();
    const i32 selected = m_list.GetSelectedIndex();
    CItemListModel& model = m_list.GetItemModel();
    // The top row and the selection were read above because the count now drops to zero. Both are
    // put back afterwards, the selection only if its row still exists.
    model.m_count = 0;
    model.NotifyChanged();
    model.m_count = static_cast<i32>(m_commands.size());
    // The first pass makes the template row, whose height lays out the
    // second.
    model.NotifyChanged();
    model.NotifyChanged();
    m_list.SetTopIndex(top);
    if (selected >= 0 && selected < model.m_count)
        m_list.SelectItem(selected);
}
