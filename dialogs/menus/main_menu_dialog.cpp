/*
 * Shows a tree of menu items as pages of button sets and turns clicks into navigation or queued
 * commands. OnInitMenu builds the tree; navigation and paging then change m_current (the list
 * shown), m_first (the item at position 0) and m_count, and mark the page dirty. RefreshButtons,
 * run on ticks and in OnShow, copies the visible stretch of the list into the controls.
 * ActivateButton enters a sublist and pushes page and focus on two stacks; GoUp pops the page and
 * a later RefreshButtons the focus. The button sets must exist before a page can be filled.
 */
#include "dialogs/menus/main_menu_dialog.h"

#include "core/app_folder.h"
#include "core/cvar.h"
#include "core/text_convert.h"
#include "shell/dialog_helpers.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/localize.h"
#include "gui/screen_flags.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/paths.h"
#include "shell/screen_metrics.h"

#include <algorithm>

// A function-local static is built at the first call, so static initialisers elsewhere can use the
// variable in whatever order they run.
CIntCVar& MainMenuAppTypeVar()
{
    static CIntCVar var(u"mmdlg.appType", 0);
    return var;
}

namespace
{
// Registered at start-up with the others, so that they are saved and loaded.
[[maybe_unused]] const CIntCVar& g_appTypeRegistered = MainMenuAppTypeVar();
// Kept in the configuration file; nothing reads them.
CIntCVar g_altRoute(u"altRoute", 0);
CIntCVar g_testState(u"testState", 0);

// The clock labels change at most this often.
constexpr u32 kClockIntervalMs = 250;
// The first refills after start-up reach the screen at once.
i32 g_immediateRepaintsLeft = 5;

constexpr i32 kRowsClass = 4; // the screen class whose nine positions are laid out 4 + 5

CStr Named(const char16_t* format, i32 index)
{
    CStr name;
    name.Format(format, index);
    return name;
}
} // namespace

// Each count returned here has a row split in SetKeyboardRows. A new count needs a case there too,
// or the keyboard rows keep the split of the previous layout.
i32 MainMenuButtonCountForClass(i32 screenClass)
{
    switch (screenClass)
    {
    case 0:
        return 8;
    case 1:
        return 9;
    case 2:
        return 6;
    case 4:
    case 64:
        return 10;
    case 16:
    case 32:
    case 128:
        return 12;
    case 256:
        return 18;
    default:
        return 9;
    }
}

// ---- CMenuButtonSet ----

CMenuButtonSet::CMenuButtonSet(i32 index)
    : m_names{Named(u"virtMenuButton%d", index), Named(u"menuButton%d", index), Named(u"menuTitle%d", index),
              Named(u"menuText%d", index)}
{
}

// The controls stand in the same order as the names built in the constructor (touch area, icon,
// title, text); the index links the two, so both lists must change together.
CControl* CMenuButtonSet::Find(const CStr& name)
{
    CControl* controls[4] = {&m_touchArea, &m_icon, &m_title, &m_text};
    for (int i = 0; i < 4; i++)
    {
        if (name == m_names[i])
            return controls[i];
    }
    return nullptr;
}

// Compares addresses and never looks into the control, so null or a control of another set simply
// gives false.
bool CMenuButtonSet::Holds(const CControl* control) const
{
    return control == &m_touchArea || control == &m_icon || control == &m_title || control == &m_text;
}

// ---- CMainMenuDialog ----

CMainMenuDialog::CMainMenuDialog()
{
    m_appType = MainMenuAppTypeVar().Get();
    m_conditions.rotationAvailable = plat::DisplayCanRotate();
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CMainMenuDialog::OnBack)));
    KeepConnection(CSignal::Connect(m_navL.m_onClicked, MakeDelegate(this, &CMainMenuDialog::OnPageLeft)));
    KeepConnection(CSignal::Connect(m_navR.m_onClicked, MakeDelegate(this, &CMainMenuDialog::OnPageRight)));
    KeepConnection(CSignal::Connect(m_root.m_onChanged, MakeDelegate(this, &CMainMenuDialog::OnRootChanged)));
}

CMainMenuDialog::~CMainMenuDialog()
{
    // The tree goes first: its change notices must not reach a half-destroyed dialog.
    ReleaseConnections();
    // The map holds plain pointers to items of the tree, so it is emptied before the tree is
    // cleared.
    m_itemIds.clear();
    m_root.Clear();
}

CControl* CMainMenuDialog::GetControlByName(const CStr& name)
{
    // Names of button controls are found only for sets that CreateButtons has made: with 6 sets
    // "menuButton5" is found and "menuButton6" gives null.
    for (const std::unique_ptr<CMenuButtonSet>& set : m_buttons)
    {
        if (CControl* control = set->Find(name))
            return control;
    }
    const std::pair<const char16_t*, CControl*> fixed[] = {
        {u"okButton", &m_okButton}, {u"title", &m_title}, {u"pager", &m_pager},     {u"navL", &m_navL},
        {u"navR", &m_navR},         {u"time", &m_time},   {u"date", &m_date},       {u"gpsinfo", &m_gpsInfo},
        {u"gpsinfo2", &m_gpsInfo2},
    };
    for (const auto& [element, control] : fixed)
    {
        if (name == element)
            return control;
    }
    return nullptr;
}

CMenuButtonSet* CMainMenuDialog::GetButtonSet(i32 position)
{
    return position >= 0 && position < GetPositionCount() ? m_buttons[static_cast<size_t>(position)].get() : nullptr;
}

void CMainMenuDialog::CreateButtons(i32 n)
{
    // Destroys the old sets with their controls, so pointers got earlier from GetButtonSet or
    // GetControlByName are no longer valid after this call.
    m_buttons.clear();
    m_focusIndex = kNoFocus;
    for (i32 i = 0; i < n; i++)
    {
        auto set = std::make_unique<CMenuButtonSet>(i);
        // The four controls of a set share one handler; OnButtonClicked works out the position
        // from the sender, so a click on the caption counts like one on the icon.
        for (CControl* control : {static_cast<CControl*>(&set->m_touchArea), static_cast<CControl*>(&set->m_icon),
                                  static_cast<CControl*>(&set->m_title), static_cast<CControl*>(&set->m_text)})
            CSignal::Connect(control->m_onClickedSender, MakeDelegate(this, &CMainMenuDialog::OnButtonClicked));
        m_buttons.push_back(std::move(set));
    }
}

// The row lengths add up to the number of positions, for example 12 as 3 + 3 + 3 + 3. Nine
// positions are split 3 + 3 + 3, or 4 + 5 in the one screen class set apart for it.
void CMainMenuDialog::SetKeyboardRows(i32 positions)
{
    switch (positions)
    {
    case 6:
        m_keyboardRows = {3, 3};
        break;
    case 8:
        m_keyboardRows = {4, 4};
        break;
    case 9:
        m_keyboardRows = GetScreenClass() == kRowsClass ? std::vector<i32>{4, 5} : std::vector<i32>{3, 3, 3};
        break;
    case 10:
        m_keyboardRows = {5, 5};
        break;
    case 12:
        m_keyboardRows = {3, 3, 3, 3};
        break;
    case 18:
        m_keyboardRows = {6, 6, 6};
        break;
    default:
        break; // the rows stay as they were
    }
}

// ---- building ----

void CMainMenuDialog::OnInitMenu()
{
    // The states the application gave items by id survive the rebuild.
    std::map<CStr, SavedItemState> saved;
    // Values are copied rather than item pointers kept, because the items go away when the tree is
    // cleared below. Only items registered under an id are covered; others return with the state
    // their builder gives them.
    for (const auto& [id, item] : m_itemIds)
        saved[id] = {item->GetIcon(), item->GetTitleId(), item->GetTextId(), item->IsVisible(), item->IsEnabled()};

    SetKeyboardRows(GetPositionCount());
    for (const std::unique_ptr<CMenuButtonSet>& set : m_buttons)
        set->m_icon.SetClicksOnAnyRelease(true);

    m_itemIds.clear();
    m_root.Clear();
    // Reads the configuration variable and not m_appType, so SetAppType has to store the new type
    // there before it calls this method.
    switch (MainMenuAppTypeVar().Get())
    {
    case 0:
        BuildDefaultMenu();
        break;
    case 1:
        BuildTourismMenu();
        break;
    default:
        break; // an empty menu
    }

    for (const auto& [id, state] : saved)
    {
        // An id that the newly built menu does not register is dropped, as happens when the
        // application type changes.
        CMenuItem* item = FindItem(id);
        if (!item)
            continue;
        item->SetTexts(state.icon, state.titleId, state.textId);
        item->SetVisible(state.visible);
        // The icon was saved together with the enabled state and has just been put back, so
        // SetEnabled is told not to update it.
        item->SetEnabled(state.enabled, /*updateIcon=*/0);
    }
    UpdateChoicesRecursive(m_root);

    // The old tree is gone: the root list becomes current, and its count is
    // taken again even when it already was current.
    if (m_current != &m_root)
        ReturnToRoot();
    else
    {
        m_count = static_cast<i32>(m_root.GetChildCount());
        // The rebuilt list may be shorter: with m_first at 9 and 8 items left, the page would
        // start beyond the end, so it goes back to the first item. A page start that still exists
        // is kept.
        if (m_first >= m_count)
            m_first = 0;
        MarkDirty();
    }
    // No handler is registered under this name; it is there for one.
    RunCommand(CStr(u"OnInitMenu"));
}

void CMainMenuDialog::UpdateChoicesRecursive(CMenuNode& node)
{
    for (u32 i = 0; i < node.GetChildCount(); i++)
    {
        CMenuItem* item = node.GetChild(i);
        UpdateChoicesRecursive(item->GetChildren());
        item->UpdateChoiceDisplay();
    }
}

void CMainMenuDialog::RegisterItem(const CStr& id, CMenuItem* item)
{
    // Registering an id again replaces the earlier item. The pointer is valid until the tree is
    // cleared, which is why the map is emptied whenever m_root is.
    m_itemIds[id] = item;
}

CMenuItem* CMainMenuDialog::FindItem(const CStr& id) const
{
    auto it = m_itemIds.find(id);
    return it != m_itemIds.end() ? it->second : nullptr;
}

// An id without an item and an unknown mode are both ignored, so a caller need not know which menu
// is built at the moment.
void CMainMenuDialog::SetItemState(const CStr& id, int mode, bool on)
{
    CMenuItem* item = FindItem(id);
    if (!item)
        return;
    if (mode == kStateEnabled)
        item->SetEnabled(on, /*updateIcon=*/1);
    else if (mode == kStateVisible)
        item->SetVisible(on);
}

// An unknown id counts as disabled.
bool CMainMenuDialog::IsItemEnabled(const CStr& id) const
{
    const CMenuItem* item = FindItem(id);
    return item && item->IsEnabled();
}

void CMainMenuDialog::SetAppType(i32 type)
{
    m_appType = type;
    CIntCVar& var = MainMenuAppTypeVar();
    // Set notifies, so it is called only for a real change; the menu is rebuilt below in either
    // case. The variable comes first because OnInitMenu reads the type from it.
    if (var.Get() != type)
        var.Set(type); // notifies
    OnInitMenu();
    m_first = 0;
    m_count = static_cast<i32>(m_root.GetChildCount());
}

bool HelpFileExistsIn(const CStr& folder, i32 language)
{
    const CStr code = GetLanguageCode(language);
    // A language number without a code gives false at once, before the other languages are looked
    // at.
    if (code.IsEmpty())
        return false;
    const std::string help = plat::ResolvePath(WideToUtf8String(folder + CStr(u"/Help_vlq")));
    if (plat::FileExists(plat::ResolvePath(help + "/" + WideToUtf8String(code) + "/help.xml")))
        return true;
    // No manual in the interface language: the help viewer shows the first
    // language's, so any language's manual offers the item.
    for (const std::string& name : plat::ListDirectory(help))
    {
        if (name != "." && name != ".." && plat::FileExists(plat::ResolvePath(help + "/" + name + "/help.xml")))
            return true;
    }
    return false;
}

bool CMainMenuDialog::HelpFileExists() const
{
    return HelpFileExistsIn(GetAppFolder(), g_langID.Get());
}

// ---- the page ----

void CMainMenuDialog::SetCurrentNode(CMenuNode* node)
{
    // For the list already shown this keeps the page and does not retake the count, which is why
    // OnInitMenu handles that case itself. The node is dereferenced right after, so it must not be
    // null.
    if (node == m_current)
        return;
    m_first = 0;
    m_count = static_cast<i32>(node->GetChildCount());
    // A list without children never becomes current.
    if (m_count > 0)
        m_current = node;
    MarkDirty();
}

void CMainMenuDialog::ReturnToRoot()
{
    // Unlike SetCurrentNode, this resets the page and the count even when the root is already
    // current. The page and focus stacks are left as they are.
    m_first = 0;
    m_count = static_cast<i32>(m_root.GetChildCount());
    // Even an empty root: no list of an old tree may stay current.
    m_current = &m_root;
    MarkDirty();
}

void CMainMenuDialog::ResetMenuPos()
{
    ReturnToRoot();
}

void CMainMenuDialog::RefreshButtons()
{
    if (m_dirty)
    {
        // Cleared before the work, so a change reported while the items are being updated marks
        // the page dirty again and is drawn by the next call.
        m_dirty = false;
        if (m_current && !m_buttons.empty())
        {
            const i32 positions = GetPositionCount();
            // A list that fits exactly is not paged: with 9 positions, 9 items hide the two
            // buttons and 10 show them.
            const bool paged = m_current->GetChildCount() > static_cast<u32>(positions);
            for (CButton* nav : {&m_navL, &m_navR})
            {
                nav->SetVisible(paged);
                nav->Enable(paged);
            }
            // ActivateButton and the paging methods return early while the page size is not
            // positive, so they depend on a refresh having reached this line.
            m_pageSize = positions;
            for (i32 p = 0; p < positions; p++)
            {
                CMenuButtonSet& set = *m_buttons[static_cast<size_t>(p)];
                // With 20 items, 9 positions and m_first at 18, positions 0 and 1 show items 18
                // and 19, and the other seven find no item and are hidden.
                CMenuItem* item = m_current->GetChild(static_cast<u32>(m_first + p));
                if (!item || p >= m_pageSize)
                {
                    for (CControl* c : {static_cast<CControl*>(&set.m_touchArea), static_cast<CControl*>(&set.m_icon),
                                        static_cast<CControl*>(&set.m_title), static_cast<CControl*>(&set.m_text)})
                    {
                        c->SetVisible(false);
                        c->Enable(false);
                    }
                    continue;
                }
                item->UpdateChoiceDisplay();
                const bool visible = item->IsVisible();
                // The buttons stay enabled even for a disabled item; only the labels show that
                // state, and ActivateButton is what refuses the click.
                for (CButton* b : {&set.m_touchArea, static_cast<CButton*>(&set.m_icon)})
                {
                    b->SetVisible(visible);
                    b->Enable(true);
                }
                for (CLabel* l : {&set.m_title, &set.m_text})
                {
                    l->SetVisible(visible);
                    l->Enable(item->IsEnabled());
                }
                // The images are replaced only when the icon's name differs from the one in place,
                // so an unchanged button is not invalidated. The pressed image has the same name
                // with "_p" added.
                if (item->GetIcon() != set.m_icon.MapImageName(CStr(u"_btn_back")))
                {
                    set.m_icon.SetImage(CStr(u"_btn_back"), item->GetIcon());
                    set.m_icon.SetImage(CStr(u"_btn_back_p"), item->GetIcon() + CStr(u"_p"));
                    set.m_icon.Invalidate(false);
                }
                set.m_title.SetText(item->GetTitleId());
                set.m_text.SetText(item->GetTextId());
            }
            UpdatePager();
            if (g_immediateRepaintsLeft > 0)
            {
                RepaintScreenNow();
                g_immediateRepaintsLeft--;
            }
        }
    }
    // Done after the buttons are filled, so the focus returns to the list now shown. The entry was
    // pushed by ActivateButton when the sublist was entered, and OnBack asks for it.
    if (m_restoreFocus && !m_focusStack.empty())
    {
        m_restoreFocus = false;
        const i32 target = m_focusStack.back();
        SetFocusIndex(target);
        m_focusStack.pop_back();
    }
}

void CMainMenuDialog::UpdatePager()
{
    if (m_pageSize <= 0 || m_count <= m_pageSize)
    {
        m_pager.SetText(CStr());
        return;
    }
    // With 20 items, 9 to a page and m_first at 18, the page is 18 / 9 + 1 = 3 and the page count
    // 20 / 9 = 2 plus 1 for the remainder: "(3/3)".
    const i32 page = m_first >= m_pageSize ? m_first / m_pageSize + 1 : 1;
    const i32 pages = m_count / m_pageSize + (m_count % m_pageSize != 0 ? 1 : 0);
    CStr text;
    text.Format(u"(%d/%d)", page, pages);
    m_pager.SetText(text);
}

void CMainMenuDialog::OnPageLeft()
{
    if (m_pageSize <= 0 || m_count <= 0)
        return;
    const i32 positions = GetPositionCount();
    m_first -= m_pageSize;
    if (m_first >= 0)
        m_focusIndex = m_pageSize;
    else
    {
        // Round to the last page.
        m_first = 0;
        m_focusIndex = m_count - positions;
        // With 20 items and pages of 9, m_first goes 0, 9, 18 and stops, as 18 + 9 is no longer
        // below 20. With 18 items it stops at 9, so a full last page is not followed by an empty
        // one.
        if (m_pageSize < m_count)
        {
            do
                m_first += m_pageSize;
            while (m_first + m_pageSize < m_count);
        }
    }
    if (g_bSmartphone)
    {
        // Counted from the entries really on the page: a last page of 2 gives 3 here and 4 in
        // OnPageRight, both beyond the entries' own indices 0 and 1. The keyboard focus goes to
        // the paging button itself.
        m_focusIndex = std::min(m_count - m_first, positions) + 1;
        CControl::SetFocus(&m_navL, CControl::kFocusNone);
    }
    MarkDirty();
}

void CMainMenuDialog::OnPageRight()
{
    if (m_pageSize <= 0 || m_count <= m_pageSize)
        return;
    const i32 positions = GetPositionCount();
    // With 20 items and pages of 9, 9 + 9 = 18 is below 20 and the page moves on to 18; from there
    // 27 is not, and it wraps to 0.
    if (m_first + m_pageSize < m_count)
    {
        m_first += m_pageSize;
        m_focusIndex = m_count - positions + 1;
    }
    else
    {
        m_first = 0;
        m_focusIndex = m_pageSize + 1;
    }
    if (g_bSmartphone)
    {
        m_focusIndex = std::min(m_count - m_first, positions) + 2;
        CControl::SetFocus(&m_navR, CControl::kFocusNone);
    }
    MarkDirty();
}

// ---- activation and back ----

void CMainMenuDialog::OnButtonClicked(CControl* control)
{
    for (i32 p = 0; p < GetPositionCount(); p++)
    {
        if (m_buttons[static_cast<size_t>(p)]->Holds(control))
        {
            ActivateButton(p, /*force=*/false);
            return;
        }
    }
}

void CMainMenuDialog::ActivateButton(i32 position, bool force)
{
    // A quick second tap waits until the first one's commands have run.
    if (!force && HasQueuedCommands())
        return;
    if (!m_current || m_pageSize <= 0 || m_first >= m_count)
        return;
    // Positions count within the page: position 3 on a page that starts at 9 is item 12. A
    // negative position gives no item, and nothing is opened or queued.
    CMenuItem* item = position >= 0 ? m_current->GetChild(static_cast<u32>(m_first + position)) : nullptr;
    if (m_current == &m_root)
    {
        // Remembered for SaveStartPos, and only at the root: further steps inside a sublist do not
        // overwrite the way into it.
        m_rootActivationPosition = position;
        m_rootActivationFirst = m_first;
    }
    if (item)
    {
        // `force` is for OnShow and RestoreStartPos, which step into the menu by themselves and
        // must get through a disabled item or a command still queued.
        if (!item->IsEnabled() && !force)
            return;
        // What is posted is read before anything runs that could rebuild the tree.
        const CStr command = item->GetCommand();
        const bool commandFirst = item->IsCommandFirst();
        const bool keepOpen = item->IsKeepOpen();
        CSignal::EmitNoArgs(item->m_onActivated);
        if (item->GetChildren().GetChildCount() > 0)
        {
            // The children of a choice item are its options, so a click moves on to the next
            // option instead of opening them as a list.
            if (item->IsChoice())
                item->CycleChoice();
            else
            {
                // Both pushes must come before the calls that overwrite the values: SetCurrentNode
                // sets m_first to 0, and SetFocusIndex(0) replaces the focus index.
                m_firstStack.push_back(m_first);
                m_title.SetText(item->GetTitleId());
                SetCurrentNode(&item->GetChildren());
                m_focusStack.push_back(m_focusIndex);
                SetFocusIndex(0);
            }
        }
        // Independent of the branch above, so an item with children can queue a command as well.
        // The usual order is close, then command; a command-first item reverses it, and a
        // keep-open item queues the command alone.
        if (command.IsNotEmpty())
        {
            const CStr close(u"CloseDialog");
            if (commandFirst)
            {
                QueueCommand(command);
                if (!keepOpen)
                    QueueCommand(close);
            }
            else
            {
                if (!keepOpen)
                    QueueCommand(close);
                QueueCommand(command);
            }
        }
    }
    if (position >= m_count)
        m_focusIndex = kFocusPastList;
}

bool CMainMenuDialog::GoUp()
{
    if (!m_current)
        return false;
    // The owner is the item whose sublist is shown, and its parent is the list that holds that
    // item. The root list has no owner, so there the result is false and OnBack closes the dialog.
    CMenuItem* owner = m_current->GetOwner();
    if (!owner || !owner->GetParent())
        return false;
    CMenuNode* target = owner->GetParent();
    if (CMenuItem* above = target->GetOwner())
        m_title.SetText(above->GetTitleId());
    if (target == &m_root)
    {
        // A menu opened straight at a sublist through a start path does not lead back to the root;
        // false makes OnBack close it instead.
        if (m_openedByPath)
            return false;
        m_title.SetText(CStr(u"menu_title"));
    }
    SetCurrentNode(target);
    if (!m_firstStack.empty())
    {
        // After SetCurrentNode, which has just set m_first to 0: the user returns to the page from
        // which the sublist was opened.
        m_first = m_firstStack.back();
        m_firstStack.pop_back();
    }
    return true;
}

namespace
{
// The control holds the keyboard focus itself, not through a child.
bool HoldsFocusItself(const CControl& control)
{
    return control.IsOnFocusPath() && !control.GetFocusedChild();
}
} // namespace

void CMainMenuDialog::OnBack()
{
    m_focusIndex = kNoFocus;
    if (!GoUp())
    {
        // Closes only while this dialog is on top, so a dialog lying above it is not closed in its
        // place.
        if (GetTopDialog() == this)
            CloseTopDialog();
    }
    else if (g_bSmartphone && HoldsFocusItself(m_okButton))
        MoveFocus(/*Tab*/ 9, 0);
    // Only a request: the next RefreshButtons puts the focus back once the buttons show the upper
    // list.
    m_restoreFocus = true;
}

// ---- show, close, start position ----

void CMainMenuDialog::OnShow()
{
    m_restoreFocus = false;
    m_first = 0;
    m_openedByPath = false;
    ReturnToRoot();
    // Called here rather than left to the next tick, because the start path below goes through
    // ActivateButton, which needs the page size.
    RefreshButtons();

    const bool hadPath = !m_startPath.empty();
    // Each title is looked up in the list that the step before made current, so two titles lead
    // two levels down. A title that is not found is skipped, and the next is looked up in the same
    // list.
    for (const CStr& titleId : m_startPath)
    {
        for (u32 i = 0; m_current && i < m_current->GetChildCount(); i++)
        {
            if (m_current->GetChild(i)->GetTitleId() == titleId)
            {
                m_openedByPath = true;
                // The child index can serve as the position because m_first is 0 in a list just
                // entered; it may exceed the number of buttons, since ActivateButton indexes items
                // and not controls.
                ActivateButton(static_cast<i32>(i), /*force=*/true);
                break;
            }
        }
    }
    // A start path serves one showing; the next one opens at the root unless a new path is set.
    m_startPath.clear();
    if (!hadPath)
        m_title.SetText(CStr(u"menu_title"));

    // OnClose takes one entry off again.
    m_firstStack.push_back(m_first);
    SetFocusIndex(0);
    if (g_bSmartphone && HoldsFocusItself(m_okButton))
        MoveFocus(/*Tab*/ 9, 0);
}

void CMainMenuDialog::OnClose()
{
    m_restoreFocus = false;
    if (!m_firstStack.empty())
        m_firstStack.pop_back();
    if (!m_firstStack.empty())
        m_first = m_firstStack.back();
    UseShowMapPickLabel();
    SetMenuChooseSearch(false);
    m_focusStack.clear();
}

void CMainMenuDialog::SaveStartPos()
{
    // Plain numbers and no item pointers, so the saved place can still be used after OnInitMenu
    // has rebuilt the tree.
    m_savedFirstStack = m_firstStack;
    m_savedStartPosition = m_rootActivationPosition;
    m_savedStartFirst = m_rootActivationFirst;
}

void CMainMenuDialog::ClearStartPos()
{
    m_savedFirstStack.clear();
    m_savedStartPosition = 0;
    m_savedStartFirst = 0;
}

void CMainMenuDialog::RestoreStartPos()
{
    m_first = 0;
    if (m_current != &m_root)
        ReturnToRoot();
    m_firstStack = m_savedFirstStack;
    m_rootActivationPosition = m_savedStartPosition;
    // Must follow ReturnToRoot, which sets m_first to 0, and precede ActivateButton, which adds
    // the position to it: a saved page start of 9 and position 2 open item 11 again.
    m_first = m_savedStartFirst;
    m_openedByPath = false;
    ActivateButton(m_savedStartPosition, /*force=*/true);
    MarkDirty();
}

// ---- tick ----

void CMainMenuDialog::OnTick(u32 elapsedMs)
{
    // While hidden the dialog neither advances its clock nor refills buttons; a dirty mark waits
    // for the first tick after it is shown.
    if (!IsVisible() || (GetParent() && !GetParent()->IsShown()))
        return;
    if (!g_bSmartphone)
    {
        // The icon looks pressed while the larger touch area is held.
        for (const std::unique_ptr<CMenuButtonSet>& set : m_buttons)
        {
            const bool pressed = set->m_touchArea.IsPressed();
            if (set->m_icon.IsPressed() != pressed)
                set->m_icon.SetPressed(pressed);
        }
    }
    m_clockMs += elapsedMs;
    if (m_clockMs >= kClockIntervalMs)
    {
        // The surplus is dropped: with ticks of 100 ms the sum reaches 300 at the third, the
        // labels are set, and counting starts again from 0.
        m_clockMs = 0;
        UpdateClock();
    }
    // Several changes between two ticks cost a single refill, since they only set the dirty mark.
    RefreshButtons();
}

void CMainMenuDialog::UpdateClock()
{
    const plat::DateTime now = plat::LocalNow();
    CStr time;
    time.Format(u"%02d:%02d:%02d", now.hour, now.minute, now.second);
    CStr date;
    // Day and month are printed without a leading zero, the year as two digits: 2007 % 100 is 7,
    // shown as "07".
    date.Format(u"%d.%d.%02d", now.day, now.month, now.year % 100);
    m_time.SetText(time);
    m_date.SetText(date);
}
