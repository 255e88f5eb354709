// The favourites sets screen and the information page of one favourite or
// place.
#include "dialogs/destination/favorites_dialogs.h"

#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/simple_edit_dialog.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/localize.h"
#include "gui/screen_flags.h"
#include "platform/clock.h"
#include "poi/alert_list_dialogs.h"
#include "poi/favorites_store.h"

namespace
{
// Shows the favourites sets as rows with an icon and a shown mark, and separately an information
// page of captions and values. Each dialog is the factory of its own rows and registers itself in
// a global pointer; a row being bound finds the dialog through Current and has itself filled from
// the dialog's data. That data must therefore be in place before the row count changes. On the
// sets screen a tap opens a set, by search or by the foreign opener, while edit mode offers
// adding, renaming and removing through a shared name dialog.
CFavoritesDialog* g_favoritesDialog = nullptr;
CFavInfoDialog* g_favInfoDialog = nullptr;

constexpr i32 kKeyEnter = 13;
constexpr i32 kKeySpace = 32;
// The icon name is formatted into a buffer of this many UTF-16 units; a
// longer display name is cut so that name and terminator fit.
constexpr u32 kIconNameUnits = 512;

// Row count 0, then n, each change signalling the list.
void ResetRowCount(CItemList& list, i32 count)
{
    CItemListModel& model = list.GetItemModel();
    // Passing through 0 forces a rebuild even when the old and new counts are equal. A count of 0
    // ends here, because the second test then finds nothing to change.
    if (model.m_count != 0)
    {
        model.m_count = 0;
        model.NotifyChanged();
    }
    if (model.m_count != count)
    {
        model.m_count = count;
        // The first pass makes the template row, whose height lays out the
        // second.
        model.NotifyChanged();
        model.NotifyChanged();
    }
}

// The shown mark is the check picture's drawn image.
void SetShownMark(CPicture& check, bool shown)
{
    check.SetImage(u"contents", shown ? CStr(u"poi_check") : CStr());
}

CStr Translated(const char16_t* id)
{
    // TranslateText changes its argument in place, so the id is copied into a string of its own
    // first.
    CStr text(id);
    TranslateText(text);
    return text;
}

void SetVisibleRepaint(CControl& control, bool visible)
{
    // Repaints only when the state really changes, so the button update can run on each showing
    // without extra drawing.
    if (control.IsVisible() != visible)
    {
        control.SetVisible(visible);
        control.Invalidate(/*onlyIfShown=*/false);
    }
}
} // namespace

CStr FavoriteSetIconName(const CStr& displayName)
{
    CStr name = CStr(u"$/") + displayName;
    // With 512 units, 511 remain for text. A display name of 600 units gives 602 with the prefix
    // and is cut to 511, which leaves 509 units of the name itself.
    if (name.GetLength() > kIconNameUnits - 1)
        name = name.Left(kIconNameUnits - 1);
    return name;
}

// Shared by the sets screen and the favourites list, so that both switch modes alike. The edit
// buttons are hidden and also disabled outside edit mode.
void ShowEditModeButtons(bool editMode, CButton& switchButton, std::initializer_list<CButton*> editButtons)
{
    for (CButton* button : editButtons)
    {
        SetVisibleRepaint(*button, editMode);
        button->Enable(editMode);
    }
    // The switch button pictures the mode it leads to, not the current one: in edit mode it shows
    // the browse picture, otherwise the edit picture.
    switchButton.SetImage(u"_btn_back", editMode ? CStr(u"btn_browse") : CStr(u"btn_edit"));
    switchButton.SetImage(u"_btn_back_p", editMode ? CStr(u"btn_browse_p") : CStr(u"btn_edit_p"));
}

// ---- Set rows ----

CControl* CFavSetItem::GetControlByName(const CStr& name)
{
    if (name == u"icon")
        return &m_icon;
    if (name == u"check")
        return &m_check;
    if (name == u"text")
        return &m_text;
    return nullptr;
}

void CFavSetItem::Bind(i32 index)
{
    // The row holds no data of its own. Without a live dialog it stays as it is.
    if (CFavoritesDialog* dialog = CFavoritesDialog::Current())
        dialog->FillRow(index, *this);
}

bool CFavSetItem::OnKeyDown(i32 key, i32 modifiers)
{
    // On a smartphone the space key does what a click on the icon does; other keys go on to the
    // base class.
    if (g_bSmartphone && key == kKeySpace)
    {
        OnIconClick();
        return true;
    }
    return CDialog::OnKeyDown(key, modifiers);
}

void CFavSetItem::OnIconClick()
{
    // m_index is the row number that FillRow stored last, so a click acts on the set the row shows
    // at the moment.
    if (CFavoritesDialog* dialog = CFavoritesDialog::Current())
        dialog->ToggleShown(m_index, this);
}

// ---- The sets screen ----

CFavoritesDialog* CFavoritesDialog::Current()
{
    return g_favoritesDialog;
}

CFavoritesDialog::CFavoritesDialog()
{
    // The last dialog constructed is the one rows find through Current, so only one sets screen
    // can serve its rows at a time.
    g_favoritesDialog = this;
    m_lastTapTime = plat::TickMs();
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CFavoritesDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_switchButton.m_onClicked, MakeDelegate(this, &CFavoritesDialog::OnSwitch)));
    KeepConnection(CSignal::Connect(m_addButton.m_onClicked, MakeDelegate(this, &CFavoritesDialog::OnAdd)));
    KeepConnection(CSignal::Connect(m_editButton.m_onClicked, MakeDelegate(this, &CFavoritesDialog::OnEdit)));
    KeepConnection(CSignal::Connect(m_removeButton.m_onClicked, MakeDelegate(this, &CFavoritesDialog::OnRemove)));
    KeepConnection(CSignal::Connect(m_list.m_onRowClicked, MakeDelegate(this, &CFavoritesDialog::OnListTap)));
    m_list.GetItemModel().m_factory = this;
}

CFavoritesDialog::~CFavoritesDialog()
{
    DropEditConnections();
    // The rows are dropped while the factory is still set, and only then is the pointer to this
    // object removed from the model.
    m_list.GetItemModel().SetRowCount(0);
    m_list.GetItemModel().m_factory = nullptr;
    // Cleared only if it still points here, so that destroying an older dialog does not unregister
    // a newer one.
    if (g_favoritesDialog == this)
        g_favoritesDialog = nullptr;
}

CControl* CFavoritesDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"listBox")
        return &m_list;
    if (name == u"switchButton")
        return &m_switchButton;
    if (name == u"addButton")
        return &m_addButton;
    if (name == u"editButton")
        return &m_editButton;
    if (name == u"removeButton")
        return &m_removeButton;
    return nullptr;
}

bool CFavoritesDialog::OnKeyDown(i32 key, i32 modifiers)
{
    if (g_bSmartphone && key == kKeyEnter)
    {
        OnListTap();
        return true;
    }
    return CDialog::OnKeyDown(key, modifiers);
}

CItemRow* CFavoritesDialog::Create(CItemList* list)
{
    auto* row = new CFavSetItem();
    row->LoadSkin(u"fav_item", /*asTemplate=*/true, list);
    row->SetAnchor(CControl::kAnchorTop, EdgeAnchor{});
    row->SetVisible(true);
    // The click is connected to the row itself, not to the dialog, because only the row knows
    // which index it shows.
    row->KeepConnection(CSignal::Connect(row->m_icon.m_onClicked, MakeDelegate(row, &CFavSetItem::OnIconClick)));
    return row;
}

void CFavoritesDialog::OnSkinLoaded()
{
    m_list.GetItemModel().m_factory = this;
    // Starts with no rows; OnShow builds them through Refresh.
    m_list.GetItemModel().SetRowCount(0);
    UpdateButtons();
}

void CFavoritesDialog::OnShow()
{
    // Each showing starts in browse mode, whatever mode the screen was left in.
    m_editMode = 0;
    Refresh();
    UpdateButtons();
}

void CFavoritesDialog::Refresh()
{
    // The names are renewed before the row count changes, because the change makes rows ask
    // FillRow, which reads m_names.
    m_names.clear();
    if (m_store)
        m_store->GetDisplayNames(m_names);
    ResetRowCount(m_list, static_cast<i32>(m_names.size()));
}

void CFavoritesDialog::UpdateButtons()
{
    ShowEditModeButtons(m_editMode != 0, m_switchButton, {&m_addButton, &m_editButton, &m_removeButton});
}

void CFavoritesDialog::OnSwitch()
{
    m_editMode = m_editMode ? 0 : 1;
    UpdateButtons();
}

void CFavoritesDialog::OnOk()
{
    QueueCommand(u"CloseDialog");
    QueueCommand(u"FavStatusChanged");
}

void CFavoritesDialog::FillRow(i32 index, CFavSetItem& row)
{
    // When the store and the name list differ in length, row numbers no longer match sets, so the
    // row is left untouched until Refresh has run.
    if (!m_store || m_store->GetCount() != static_cast<i32>(m_names.size()))
        return;
    // Stored even for an index out of range; ToggleShown checks the range again before it uses the
    // value.
    row.m_index = index;
    if (index < 0 || index >= m_store->GetCount())
    {
        row.m_text.SetText(CStr());
        return;
    }
    const CStr& name = m_names[static_cast<size_t>(index)];
    const CStr icon = FavoriteSetIconName(name);
    // The image is requested before the icon refers to it by the same name.
    EnsureSharedImage(row, icon);
    row.m_icon.SetImage(u"contents", icon);
    const CFavoritesDb* set = m_store->GetDbAt(index);
    SetShownMark(row.m_check, set && set->IsShown());
    row.m_text.SetText(name);
}

void CFavoritesDialog::ToggleShown(i32 index, CFavSetItem* row)
{
    if (!m_store || index < 0 || index >= m_store->GetCount())
        return;
    CFavoritesDb* set = m_store->GetDbAt(index);
    const bool shown = !set->IsShown();
    set->SetVisible(shown);
    // The set is switched in either case; a row is needed only to bring its mark up to date at
    // once, without refilling the list.
    if (row)
    {
        SetShownMark(row->m_check, shown);
        row->m_check.Invalidate(/*onlyIfShown=*/false);
    }
}

void CFavoritesDialog::OnListTap()
{
    const u32 now = plat::TickMs();
    const i32 selected = m_list.GetSelectedIndex();
    // In browse mode elapsed stays 0 and m_lastRow equals the selection, so one tap passes the
    // test below. In edit mode the second tap must hit the same row within kDoubleTapMs.
    u32 elapsed = 0;
    if (m_editMode)
        elapsed = now - m_lastTapTime;
    else
        m_lastRow = selected;
    if (elapsed <= kDoubleTapMs && selected == m_lastRow && m_lastRow >= 0 &&
        m_lastRow < m_list.GetItemModel().m_count)
    {
        const i32 row = m_list.GetSelectedIndex();
        // The set is looked up by the name shown in the row, so a row whose set has gone from the
        // store does not open another one.
        const i32 position = (m_store && row >= 0 && row < static_cast<i32>(m_names.size()))
                                 ? m_store->FindDb(m_names[static_cast<size_t>(row)])
                                 : -1;
        CFavoritesDb* set = m_store && position >= 0 ? m_store->GetDbAt(position) : nullptr;
        // Category 0 goes to the search dialog. Other categories go to the foreign opener, with a
        // fixed title for 1 and 2 and the set's own name for the rest.
        if (set && set->GetCategoryType() == 0)
        {
            if (m_searchDialog)
            {
                m_searchDialog->m_db = set;
                ShowDialog(m_searchDialog);
            }
        }
        else if (set && m_foreignOpener)
        {
            CStr title;
            if (set->GetCategoryType() == 1)
                title = Translated(u"dlg_favExtFirstInfo_title");
            else if (set->GetCategoryType() == 2)
                title = Translated(u"dlg_favExtFirstInfo_titleGolf");
            else
                title = set->GetDisplayName();
            m_foreignOpener->OpenForeignSet(set, title);
        }
    }
    // Remembered after the test, so that the next tap is compared with this one.
    m_lastRow = m_list.GetSelectedIndex();
    if (m_editMode)
        m_lastTapTime = now;
}

void CFavoritesDialog::DropEditConnections()
{
    m_confirmConnection.Disconnect();
    m_cancelConnection.Disconnect();
}

void CFavoritesDialog::ConnectEditDialog()
{
    // Connected anew for each use and dropped once the name is entered or cancelled, because the
    // add and edit buttons share one name dialog.
    Reconnect(m_confirmConnection, m_editDialog->m_okPressed, MakeDelegate(this, &CFavoritesDialog::OnNameEntered));
    Reconnect(m_cancelConnection, m_editDialog->m_cancelPressed,
              MakeDelegate(this, &CFavoritesDialog::OnNameCancelled));
}

void CFavoritesDialog::OnAdd()
{
    if (!m_editDialog)
        return;
    // OnNameEntered serves both cases and tells them apart by this flag alone, so it must be set
    // before the dialog is shown.
    m_adding = 1;
    ConnectEditDialog();
    m_editDialog->SetTitle(u"dlg_favorites_add_title");
    m_editDialog->SetLabelText(u"dlg_favorites_add_category");
    m_editDialog->GetEdit().SetText(CStr());
    ShowDialog(m_editDialog);
}

void CFavoritesDialog::OnEdit()
{
    const i32 row = m_list.GetSelectedIndex();
    if (!m_editDialog || row < 0 || row >= m_list.GetItemModel().m_count || row >= static_cast<i32>(m_names.size()))
        return;
    m_adding = 0;
    ConnectEditDialog();
    m_editDialog->SetTitle(u"dlg_favorites_edit_title");
    m_editDialog->SetLabelText(u"dlg_favorites_edit_category");
    // The old name is kept as the key for the rename, so the rename does not depend on which row
    // is selected when the new name arrives.
    m_nameUnderEdit = m_names[static_cast<size_t>(row)];
    m_editDialog->GetEdit().SetText(m_nameUnderEdit);
    ShowDialog(m_editDialog);
}

void CFavoritesDialog::OnNameEntered()
{
    DropEditConnections();
    if (!m_editDialog)
        return;
    const CStr text = m_editDialog->GetEdit().GetText();
    if (m_store)
    {
        // A refused name leaves the list as it was.
        if (m_adding)
            (void)m_store->GetDb(text);
        else
            (void)m_store->RenameDb(m_nameUnderEdit, text);
    }
    // The list is read again whether or not the store accepted the name, so the rows show what the
    // store really holds.
    Refresh();
}

void CFavoritesDialog::OnNameCancelled()
{
    DropEditConnections();
}

void CFavoritesDialog::OnRemove()
{
    const i32 row = m_list.GetSelectedIndex();
    // Checked against the names as well as the row count, since the name at this row is what
    // identifies the set to delete.
    if (row < 0 || row >= m_list.GetItemModel().m_count || row >= static_cast<i32>(m_names.size()))
        return;
    if (m_store)
        m_store->DeleteDb(m_names[static_cast<size_t>(row)]);
    Refresh();
}

// ---- The information page ----

CStr JoinInfoLines(const CStr& value)
{
    CStr out;
    for (u32 i = 0; i < value.GetLength(); ++i)
    {
        // Each line break becomes a comma and a space, so a value of several lines fits the single
        // small text: "A\nB" is shown as "A, B". Other characters are copied unchanged.
        if (value[i] == u'\n')
            out += u", ";
        else
            out += value[i];
    }
    return out;
}

CControl* CFavInfoItem::GetControlByName(const CStr& name)
{
    if (name == u"text")
        return &m_text;
    if (name == u"smalltext")
        return &m_smallText;
    if (name == u"smalltext2")
        return &m_smallText2;
    return nullptr;
}

void CFavInfoItem::Bind(i32 index)
{
    if (CFavInfoDialog* dialog = CFavInfoDialog::Current())
        dialog->FillRow(index, *this);
}

CFavInfoDialog* CFavInfoDialog::Current()
{
    return g_favInfoDialog;
}

CFavInfoDialog::CFavInfoDialog()
{
    g_favInfoDialog = this;
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CFavInfoDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CFavInfoDialog::OnBack)));
    m_infobox.GetItemModel().m_factory = this;
}

CFavInfoDialog::~CFavInfoDialog()
{
    // Same order as in the sets screen: rows first, then the factory, then the global pointer if
    // it is still this dialog's.
    m_infobox.GetItemModel().SetRowCount(0);
    m_infobox.GetItemModel().m_factory = nullptr;
    if (g_favInfoDialog == this)
        g_favInfoDialog = nullptr;
}

CControl* CFavInfoDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"infobox")
        return &m_infobox;
    if (name == u"backButton")
        return &m_backButton;
    return nullptr;
}

CItemRow* CFavInfoDialog::Create(CItemList* list)
{
    auto* row = new CFavInfoItem();
    row->LoadSkin(u"fav_info_item", /*asTemplate=*/true, list);
    row->SetAnchor(CControl::kAnchorTop, EdgeAnchor{});
    row->SetVisible(true);
    return row;
}

void CFavInfoDialog::OnSkinLoaded()
{
    m_infobox.GetItemModel().m_factory = this;
    m_infobox.GetItemModel().SetRowCount(0);
}

void CFavInfoDialog::OnShow()
{
    // Without a choice to make, the page is for reading only and the OK button is hidden.
    if (!m_choose)
    {
        SetVisibleRepaint(m_okButton, false);
        return;
    }
    SetVisibleRepaint(m_okButton, true);
    // The pick label decides the picture: a map for showing the place on the map, otherwise the
    // choose picture. Both the normal and the "_p" image are changed together.
    const bool showMap = GetPickLabel() == u"dlg_address_showmap";
    m_okButton.SetImage(u"_btn_back", showMap ? CStr(u"on_map") : CStr(u"choose"));
    m_okButton.SetImage(u"_btn_back_p", showMap ? CStr(u"on_map_p") : CStr(u"choose_p"));
}

void CFavInfoDialog::FillRow(i32 index, CFavInfoItem& row)
{
    // A row outside the current lines keeps its old text.
    if (index < 0 || index >= static_cast<i32>(m_lines.size()))
        return;
    const FavInfoLine& line = m_lines[static_cast<size_t>(index)];
    row.m_text.SetText(line.caption);
    row.m_smallText.SetText(JoinInfoLines(line.value));
}

void CFavInfoDialog::ShowLines(std::vector<FavInfoLine> lines, bool choose)
{
    // Lines and choice flag are stored first, because the row reset below fills rows from m_lines
    // and OnShow reads m_choose.
    m_lines = std::move(lines);
    m_choose = choose ? 1 : 0;
    // Scrolls back to the top, so that a new page does not open at the position where the last one
    // was left.
    m_infobox.SetTopIndex(0);
    ResetRowCount(m_infobox, static_cast<i32>(m_lines.size()));
    ShowDialog(this);
}

void CFavInfoDialog::OnBack()
{
    QueueCommand(u"CloseDialog");
}

void CFavInfoDialog::OnOk()
{
    // Only reports the choice. Unlike OnBack it sends no close command, so what happens to the
    // page is up to the listener.
    CSignal::EmitNoArgs(m_confirmed);
}
