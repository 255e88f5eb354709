/*
 * Two list screens let the user switch favourites sets and point-of-interest categories, and a
 * change made in a row is stored right away, not at OK. Each dialog is the row factory of its own
 * list: Create makes a row, and the row's Bind finds the dialog through the static Current and
 * calls FillRow. Bind has no effect until OnShow marks the dialog active, after which RefillRows
 * fills the rows made earlier. The store or the categories must be attached first; without them
 * fills and writes do nothing. The functions for a detail form check the selected index again at
 * each call.
 */
#include "poi/alert_list_dialogs.h"

#include "gui/app_hooks.h"
#include "gui/desktop.h"
#include "gui/image.h"
#include "gui/image_entry.h"
#include "gui/localize.h"
#include "gui/screen_flags.h"
#include "poi/alert_sounds.h"
#include "poi/favorites_store.h"
#include "poi/poi_categories.h"

#include <algorithm>
#include <memory>

namespace
{
// Set by the constructor, so the newest dialog wins, and cleared by the destructor only if it
// still points at that dialog. Rows and their click handlers have no other way to their dialog.
CFavAlertListDialog* g_favAlertList = nullptr;
CPoiAlertListDialog* g_poiAlertList = nullptr;

constexpr i32 kKeyEnter = 13;
constexpr i32 kKeySpace = 32;
// The highest row index the detail forms take.
constexpr i32 kMaxSelectedIndex = 100000;
// The upper end, in metres, of the alert range of a favourites set. The category dialog does not
// apply it.
constexpr i32 kMaxFavouriteRange = 1000;

void SetCheck(CButton& box, bool checked)
{
    // Refilling a row mostly repeats the state the box already has, so the control is touched only
    // on a difference.
    if (box.IsChecked() != checked)
        box.SetChecked(checked);
}

void PutInCheckBoxMode(CButton& box)
{
    box.SetKindName(CStr(u"checkbox"));
}
} // namespace

// Climbs the parent chain from the control, which must therefore already hang in the desktop's
// tree. A detached control ends at a root that is not a desktop, and the result is false.
bool EnsureSharedImage(CControl& from, const CStr& name)
{
    CControl* root = &from;
    while (root->GetParent())
        root = root->GetParent();
    auto* desktop = dynamic_cast<CDesktop*>(root);
    if (!desktop)
        return false;
    // Many rows may ask for the same icon; from the second request on, this exit keeps a second
    // entry from being made.
    if (desktop->FindImage(name))
        return true;
    CImage* image = desktop->GetImage(name);
    if (!image)
        return false;
    auto entry = std::make_unique<CImageEntry>();
    // One piece covers the whole picture: an image of 32 by 32 gives the rectangle 0, 0, 32, 32.
    entry->AddPiece(image, 0, CRect{0, 0, image->GetWidth(), image->GetHeight()});
    desktop->AddImage(name, std::move(entry));
    return true;
}

CStrA ResolveSpecialImageName(const CFavoritesStore* store, const CPoiCategories* categories, CStr& name)
{
    if (name.GetLength() >= 2 && name[0] == u'$' && name[1] == u'/')
    {
        // "$/Home" loses its first two characters and "Home" is looked up. The result of FindDb
        // goes to GetDbAt unchecked, so a name without a set has to come out as null there for the
        // fallback to be reached.
        const CFavoritesDb* set = store ? store->GetDbAt(store->FindDb(name.Mid(2))) : nullptr;
        if (set && set->GetIcon().IsNotEmpty())
            return set->GetIcon();
        // The name is an in-out argument: empty bytes together with a rewritten name mean that the
        // picture is to be loaded under the new name.
        name = u"/fav.png";
        return CStrA();
    }
    if (categories)
        categories->ResolveIconName(name);
    return CStrA();
}

// "  -12abc" gives -12, while "abc" and a lone "+" give 0, so the caller cannot tell a missing
// number from a real zero.
i32 ParseLeadingNumber(const CStr& text)
{
    u32 i = 0;
    const u32 n = text.GetLength();
    // The span from tab to carriage return also takes in line feed, vertical tab and form feed.
    while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    i64 value = 0;
    // The cap after each digit keeps the 64-bit value from overflowing however long the text is.
    // It lies one above INT32_MAX, at 2147483648, so that "-2147483648" still comes out exactly
    // after the negation.
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<i64>(value * 10 + (text[i] - u'0'), static_cast<i64>(INT32_MAX) + 1);
    if (negative)
        value = -value;
    // A positive 2147483648 drops to INT32_MAX here, while its negative fits as it is.
    return static_cast<i32>(std::clamp<i64>(value, INT32_MIN, INT32_MAX));
}

i32 ClampSoundNumber(i32 sound)
{
    const i32 count = static_cast<i32>(g_poiVoicesNames.GetSize());
    // With no names loaded, count - 1 would be -1, so the empty list gets 0 instead. With 37
    // names, 40 gives 36 and -3 gives 0.
    if (count == 0 || sound < 0)
        return 0;
    return std::min(sound, count - 1);
}

// ---- Rows ----

CControl* CAlertListItem::GetControlByName(const CStr& name)
{
    if (name == u"icon")
        return &m_icon;
    if (name == u"check")
        return &m_check;
    if (name == u"text")
        return &m_text;
    if (name == u"audibleCheckBox")
        return &m_audibleCheckBox;
    if (name == u"visibleCheckBox")
        return &m_visibleCheckBox;
    // A name the row does not know gives null. The other results point at members, so they last
    // only as long as the row.
    return nullptr;
}

// Without an active dialog the row is left as it is. Rows made before the first show are filled
// later by RefillRows, which calls FillRow directly.
void CFavAlertItem::Bind(i32 index)
{
    CFavAlertListDialog* dialog = CFavAlertListDialog::Current();
    if (dialog && dialog->IsActive())
        dialog->FillRow(index, *this);
}

void CFavAlertItem::OnAudibleClicked()
{
    CFavAlertListDialog* dialog = CFavAlertListDialog::Current();
    CFavoritesStore* store = dialog ? dialog->GetStore() : nullptr;
    // -1 marks a row that was never filled.
    if (m_index == -1 || !store)
        return;
    // FillRow stores the index even for a row past the last set, so the looked-up set is tested as
    // well.
    if (CFavoritesDb* set = store->GetDbAt(m_index))
        set->SetAudible(m_audibleCheckBox.IsChecked());
}

// Expects the box to show the new state already; OnKeyDown therefore flips the box first and calls
// this afterwards.
void CFavAlertItem::OnVisibleClicked()
{
    CFavAlertListDialog* dialog = CFavAlertListDialog::Current();
    CFavoritesStore* store = dialog ? dialog->GetStore() : nullptr;
    if (m_index == -1 || !store)
        return;
    if (CFavoritesDb* set = store->GetDbAt(m_index))
        set->SetVisible(m_visibleCheckBox.IsChecked());
}

bool CFavAlertItem::OnKeyDown(i32 key, i32 modifiers)
{
    if (g_bSmartphone && key == kKeySpace)
    {
        m_visibleCheckBox.SetChecked(!m_visibleCheckBox.IsChecked());
        // The flip above changes the control; this call is what carries the new state to the set.
        OnVisibleClicked();
        // The base class is not called for this key, so Space has no second effect.
        return true;
    }
    return CAlertListItem::OnKeyDown(key, modifiers);
}

void CPoiAlertItem::Bind(i32 index)
{
    CPoiAlertListDialog* dialog = CPoiAlertListDialog::Current();
    if (dialog && dialog->IsActive())
        dialog->FillRow(index, *this);
}

void CPoiAlertItem::OnVisibleClicked()
{
    // Both switches of a category share one flag word and are written together. The audible box is
    // hidden in these rows but still holds the stored audible state from FillRow, so a click on
    // the shown box does not lose it.
    if (CPoiAlertListDialog* dialog = CPoiAlertListDialog::Current())
        dialog->StoreSwitches(m_index, m_audibleCheckBox.IsChecked(), m_visibleCheckBox.IsChecked());
}

bool CPoiAlertItem::OnKeyDown(i32 key, i32 modifiers)
{
    if (g_bSmartphone && key == kKeySpace)
    {
        // Flipped first, because OnVisibleClicked reads the box when it builds the flag word.
        m_visibleCheckBox.SetChecked(!m_visibleCheckBox.IsChecked());
        OnVisibleClicked();
        return true;
    }
    return CAlertListItem::OnKeyDown(key, modifiers);
}

// ---- The favourites list ----

CFavAlertListDialog* CFavAlertListDialog::Current()
{
    return g_favAlertList;
}

CFavAlertListDialog::CFavAlertListDialog()
{
    g_favAlertList = this;
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CFavAlertListDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked,
                                    MakeDelegate(this, &CFavAlertListDialog::OnBack)));
    KeepConnection(
        CSignal::Connect(m_defaultButton.m_onClicked, MakeDelegate(this, &CFavAlertListDialog::OnDefaults)));
    KeepConnection(CSignal::Connect(m_prefButton.m_onClicked, MakeDelegate(this, &CFavAlertListDialog::OnDetails)));
    // The dialog hands itself to the model as a plain pointer, which the destructor has to take
    // back.
    m_list.GetItemModel().m_factory = this;
}

CFavAlertListDialog::~CFavAlertListDialog()
{
    // The row count goes to 0 before the factory is taken away, so the model is never left with
    // rows to make and no factory.
    m_list.GetItemModel().SetRowCount(0);
    m_list.GetItemModel().m_factory = nullptr;
    // If a newer dialog has taken over the pointer, it must stay.
    if (g_favAlertList == this)
        g_favAlertList = nullptr;
}

CControl* CFavAlertListDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"but_default")
        return &m_defaultButton;
    if (name == u"but_pref")
        return &m_prefButton;
    if (name == u"listBox")
        return &m_list;
    if (name == u"title")
        return &m_title;
    return nullptr;
}

CItemRow* CFavAlertListDialog::Create(CItemList* list)
{
    // Made with new and returned as a plain pointer; nothing in this class deletes a row, so its
    // lifetime is up to the caller.
    auto* row = new CFavAlertItem();
    row->LoadSkin(u"poi-fav_item", /*asTemplate=*/true, list);
    row->SetAnchor(CControl::kAnchorTop, EdgeAnchor{});
    row->SetVisible(true);
    PutInCheckBoxMode(row->m_audibleCheckBox);
    PutInCheckBoxMode(row->m_visibleCheckBox);
    // The handlers are bound to the row, not to the dialog, because the row's m_index tells which
    // set was clicked.
    row->KeepConnection(
        CSignal::Connect(row->m_audibleCheckBox.m_onClicked, MakeDelegate(row, &CFavAlertItem::OnAudibleClicked)));
    row->KeepConnection(
        CSignal::Connect(row->m_visibleCheckBox.m_onClicked, MakeDelegate(row, &CFavAlertItem::OnVisibleClicked)));
    return row;
}

void CFavAlertListDialog::OnSkinLoaded()
{
    m_list.GetItemModel().m_factory = this;
    m_list.GetItemModel().SetRowCount(0);
    // From here to the next OnShow, Bind leaves new rows unfilled.
    m_active = false;
}

void CFavAlertListDialog::OnShow()
{
    // While the name list is empty, ClampSoundNumber turns every sound into 0, so the names must
    // be there before a sound is stored. The size test keeps a later show from appending them
    // again.
    if (g_poiVoicesNames.GetSize() == 0)
        FillAlertSoundNames();
    // The names come first, since their number is the row count of the next step.
    LoadNames();
    SetItemCount(static_cast<i32>(m_names.size()));
    // With no sets this gives no usable selection, because SelectedSet checks the index against
    // the store and the names.
    m_list.SelectItem(0);
    CStr title(u"dlg_favorites_title");
    TranslateText(title);
    if (m_title.GetText() != title)
        m_title.SetText(title);
    // After a skin load the rows were just made while Bind was still switched off, so they have no
    // content yet. The flag goes on for later Bind calls, and RefillRows fills the present rows.
    m_active = true;
    RefillRows();
}

bool CFavAlertListDialog::OnKeyDown(i32 key, i32 modifiers)
{
    // Enter is reported as handled without doing anything, so the base dialog does not get to act
    // on it.
    if (g_bSmartphone && key == kKeyEnter)
        return true;
    return CDialog::OnKeyDown(key, modifiers);
}

void CFavAlertListDialog::LoadNames()
{
    // Cleared before the store is tested, so a dialog without a store ends with an empty list and
    // not with old names.
    m_names.clear();
    if (m_store)
        m_store->GetDisplayNames(m_names);
}

void CFavAlertListDialog::SetItemCount(i32 count)
{
    CItemListModel& model = m_list.GetItemModel();
    // The model first sees an empty list. A call with an unchanged count, for example after a
    // rename, thus still passes through a real change.
    model.m_count = 0;
    model.NotifyChanged();
    model.m_count = count;
    // The first pass makes the template row, whose height lays out the
    // second.
    model.NotifyChanged();
    model.NotifyChanged();
}

void CFavAlertListDialog::FillRow(i32 index, CFavAlertItem& row)
{
    if (!m_store)
        return;
    // Comparing the counts finds an added or a deleted set. A renamed set leaves the count equal
    // and needs ReloadSetNames.
    if (m_store->GetCount() != static_cast<i32>(m_names.size()))
    {
        // A set was made or deleted elsewhere. The names are read now; the
        // rows, one of which is being filled, are rebuilt after this pass.
        LoadNames();
        m_rowsStale = true;
    }
    row.m_index = index;
    // The index must lie inside both lists, since one gives the set and the other its name.
    if (index < 0 || index >= m_store->GetCount() || index >= static_cast<i32>(m_names.size()))
    {
        row.m_text.SetText(CStr());
        return;
    }
    const CFavoritesDb* set = m_store->GetDbAt(index);
    const CStr& name = m_names[static_cast<size_t>(index)];
    // The form that ResolveSpecialImageName takes apart again: the set "Home" asks for the image
    // "$/Home".
    const CStr icon = CStr(u"$/") + name;
    // Registered before SetImage, which refers to the picture by name only.
    EnsureSharedImage(row, icon);
    row.m_icon.SetImage(u"contents", icon);
    row.m_text.SetText(name);
    SetCheck(row.m_visibleCheckBox, set && set->IsShown());
    SetCheck(row.m_audibleCheckBox, set && set->AlertsOn());
}

void CFavAlertListDialog::RefillRows()
{
    const std::vector<CItemRow*>& rows = m_list.GetItemModel().Rows();
    const i32 top = m_list.GetTopIndex();
    for (size_t k = 0; k < rows.size(); ++k)
    {
        // Row k shows item top + k: with item 5 at the top, the third row (k = 2) gets item 7.
        if (auto* row = dynamic_cast<CFavAlertItem*>(rows[k]))
            FillRow(top + static_cast<i32>(k), *row);
    }
}

void CFavAlertListDialog::OnTick(u32 elapsedMs)
{
    (void)elapsedMs;
    if (m_rowsStale)
    {
        // Cleared before the rebuild, because the rebuild may fill rows and FillRow may ask for
        // another one. Clearing it afterwards would lose that request.
        m_rowsStale = false;
        SetItemCount(static_cast<i32>(m_names.size()));
    }
}

void CFavAlertListDialog::OnDefaults()
{
    if (m_store)
    {
        for (i32 i = 0; i < m_store->GetCount(); ++i)
        {
            CFavoritesDb* set = m_store->GetDbAt(i);
            // Each writes only when the switch changes.
            set->SetVisible(false);
            set->SetAudible(false);
        }
    }
    m_list.Invalidate(/*onlyIfShown=*/true);
    // The boxes on the screen follow only when FillRow reads the sets again, which the rebuilt
    // rows bring about.
    ReloadSetNames();
}

void CFavAlertListDialog::OnOk()
{
    // The switches are in the store already, so OK has nothing to save; it closes the dialog and
    // announces the change.
    QueueCommand(u"CloseDialog");
    QueueCommand(u"FavStatusChanged");
}

void CFavAlertListDialog::OnBack()
{
    // Switches stored by earlier clicks stay as they are. Back differs from OK only in not posting
    // "FavStatusChanged".
    QueueCommand(u"CloseDialog");
}

void CFavAlertListDialog::OnDetails()
{
    // Tests only that a row is selected; whether it names a set is decided by SelectedSet when the
    // settings are asked for.
    if (m_list.GetSelectedIndex() != -1)
        QueueCommand(u"FAVAdvanceSettings");
}

i32 CFavAlertListDialog::SelectedSet() const
{
    const i32 index = m_list.GetSelectedIndex();
    // Sets can vanish after the row was selected, so the index is tested anew at each use. Callers
    // may then index both the store and m_names with the result.
    if (index < 0 || index > kMaxSelectedIndex || !m_store || index >= m_store->GetCount() ||
        index >= static_cast<i32>(m_names.size()))
        return -1;
    return index;
}

bool CFavAlertListDialog::GetSelectedSettings(CStr& name, u32& bits, i32& range, i32& sound) const
{
    const i32 index = SelectedSet();
    if (index < 0)
        return false;
    const CFavoritesDb* set = m_store->GetDbAt(index);
    // Uses the same two masks as the flag words of the categories, but without a category code.
    bits = (set->IsShown() ? kPoiFlagShown : 0) | (set->AlertsOn() ? kPoiFlagAudible : 0);
    name = m_names[static_cast<size_t>(index)];
    range = set->GetRange();
    sound = set->GetVoice();
    return true;
}

void CFavAlertListDialog::SetSelectedSwitches(bool audible, bool visible)
{
    const i32 index = SelectedSet();
    if (index < 0)
        return;
    CFavoritesDb* set = m_store->GetDbAt(index);
    set->SetAudible(audible);
    set->SetVisible(visible);
}

void CFavAlertListDialog::SetSelectedRangeVoice(i32 range, i32 sound)
{
    const i32 index = SelectedSet();
    if (index < 0)
        return;
    CFavoritesDb* set = m_store->GetDbAt(index);
    // 1500 becomes 1000 and -5 becomes 0. Clamping comes before the comparisons below, so they see
    // the values that would be stored.
    range = std::clamp(range, 0, kMaxFavouriteRange);
    sound = ClampSoundNumber(sound);
    // SetRange and SetVoice write to the database even when nothing changed, so the comparison
    // here is what saves the write.
    if (set->GetRange() != range)
        set->SetRange(range);
    if (set->GetVoice() != sound)
        set->SetVoice(sound);
}

void CFavAlertListDialog::ReloadSetNames()
{
    LoadNames();
    // The names are fresh now, so a pending rebuild is settled. The flag is cleared before
    // SetItemCount so that a request raised during it survives to the next tick.
    m_rowsStale = false;
    SetItemCount(static_cast<i32>(m_names.size()));
}

void CFavAlertListDialog::ReloadAndNotify()
{
    // Runs before the command is posted, so its receiver finds the options already read again.
    if (m_store)
        m_store->ReloadOptions();
    QueueCommand(u"FavStatusChanged");
}

// ---- The category list ----

CPoiAlertListDialog* CPoiAlertListDialog::Current()
{
    return g_poiAlertList;
}

CPoiAlertListDialog::CPoiAlertListDialog()
{
    g_poiAlertList = this;
    m_audiblePicture.SetVisible(false);
    m_prefButton.SetVisible(false);
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CPoiAlertListDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CPoiAlertListDialog::OnBack)));
    KeepConnection(
        CSignal::Connect(m_defaultButton.m_onClicked, MakeDelegate(this, &CPoiAlertListDialog::OnDefaults)));
    m_list.GetItemModel().m_factory = this;
}

CPoiAlertListDialog::~CPoiAlertListDialog()
{
    // The same order as in the favourites dialog: rows, factory, then the global pointer.
    m_list.GetItemModel().SetRowCount(0);
    m_list.GetItemModel().m_factory = nullptr;
    if (g_poiAlertList == this)
        g_poiAlertList = nullptr;
}

CControl* CPoiAlertListDialog::GetControlByName(const CStr& name)
{
    if (name == u"pict_visible")
        return &m_visiblePicture;
    if (name == u"pict_audible")
        return &m_audiblePicture;
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"but_default")
        return &m_defaultButton;
    if (name == u"but_pref")
        return &m_prefButton;
    if (name == u"listBox")
        return &m_list;
    return nullptr;
}

CItemRow* CPoiAlertListDialog::Create(CItemList* list)
{
    auto* row = new CPoiAlertItem();
    row->LoadSkin(u"poi-fav_item", /*asTemplate=*/true, list);
    row->SetAnchor(CControl::kAnchorTop, EdgeAnchor{});
    row->SetVisible(true);
    // Must come after LoadSkin, which shows the elements the skin names. The hidden box still
    // serves as the holder of the audible state.
    row->m_audibleCheckBox.SetVisible(false);
    PutInCheckBoxMode(row->m_visibleCheckBox);
    row->KeepConnection(
        CSignal::Connect(row->m_visibleCheckBox.m_onClicked, MakeDelegate(row, &CPoiAlertItem::OnVisibleClicked)));
    return row;
}

void CPoiAlertListDialog::OnSkinLoaded()
{
    // The skin shows every element it names; these two stay hidden here.
    m_audiblePicture.SetVisible(false);
    m_prefButton.SetVisible(false);
    m_list.GetItemModel().m_factory = this;
    m_list.GetItemModel().SetRowCount(0);
    // Must be off before SetItemCount, whose rows are to stay unfilled until OnShow.
    m_active = false;
    SetItemCount(static_cast<i32>(g_poiNames.GetSize()));
}

void CPoiAlertListDialog::OnShow()
{
    m_list.SelectItem(0);
    m_active = true;
    // The number of rows was set by OnSkinLoaded or SetTourismMode; showing the dialog only reads
    // their contents again.
    RefillRows();
}

bool CPoiAlertListDialog::OnKeyDown(i32 key, i32 modifiers)
{
    if (g_bSmartphone && key == kKeyEnter)
        return true;
    return CDialog::OnKeyDown(key, modifiers);
}

void CPoiAlertListDialog::SetItemCount(i32 count)
{
    CItemListModel& model = m_list.GetItemModel();
    model.m_count = 0;
    model.NotifyChanged();
    model.m_count = count;
    model.NotifyChanged();
    model.NotifyChanged();
}

void CPoiAlertListDialog::RebuildCategories()
{
    if (m_categories)
        m_categories->RebuildCategories();
}

void CPoiAlertListDialog::InitCategories(i32 mode)
{
    if (m_categories)
        m_categories->InitCategories(mode);
}

void CPoiAlertListDialog::ResetToDefaults(i32 mode)
{
    if (m_categories)
        m_categories->ResetToDefaults(mode);
}

void CPoiAlertListDialog::SetTourismMode(i32 mode)
{
    // The name list can have another length in the new mode, so the rows are counted anew, but
    // only when the categories report a change.
    if (m_categories && m_categories->SetTourismMode(mode))
        SetItemCount(static_cast<i32>(g_poiNames.GetSize()));
}

void CPoiAlertListDialog::GetVisibleCategories(std::vector<u32>& codes) const
{
    // Cleared first, so without categories the caller gets an empty list and not its old contents.
    codes.clear();
    if (m_categories)
        m_categories->GetVisibleCategories(codes);
}

u32 CPoiAlertListDialog::GetMode() const
{
    return m_categories ? m_categories->GetMode() : 0;
}

void CPoiAlertListDialog::FillRow(i32 index, CPoiAlertItem& row)
{
    // Names and flag words are separate lists that may differ in length, so the index must lie in
    // both. A negative index is rejected before the casts, which would turn it into a huge number.
    if (!m_categories || index < 0 || static_cast<u32>(index) >= g_poiNames.GetSize() ||
        static_cast<u32>(index) >= m_categories->Flags().GetSize())
    {
        // With -1 a later click on this row is turned away by StoreSwitches.
        row.m_index = -1;
        row.m_text.SetText(CStr());
        return;
    }
    const u32 word = static_cast<u32>(m_categories->Flags().GetAt(static_cast<u32>(index)));
    row.m_index = index;
    const u32 code = word & kPoiFlagCodeMask;
    CStr icon;
    // For code 12 the name is "$12", registered on demand, or "sett_poi_12", which must exist
    // already because nothing registers it here.
    if (g_bHighResScreen)
    {
        icon.Format(u"$%d", code);
        EnsureSharedImage(row, icon);
    }
    else
    {
        icon.Format(u"sett_poi_%d", code);
    }
    row.m_icon.SetImage(u"contents", icon);
    row.m_text.SetText(g_poiNames.GetAt(static_cast<u32>(index)));
    SetCheck(row.m_visibleCheckBox, (word & kPoiFlagShown) != 0);
    // The box is not visible but has to be right, since OnVisibleClicked writes its state back
    // with the shown switch.
    SetCheck(row.m_audibleCheckBox, (word & kPoiFlagAudible) != 0);
}

void CPoiAlertListDialog::StoreSwitches(i32 index, bool audible, bool visible)
{
    if (!m_categories || index < 0 || static_cast<u32>(index) >= m_categories->Flags().GetSize())
        return;
    CIntListCVar& flags = m_categories->Flags();
    // Only the category bit and the code survive; both old switches drop out and are set again
    // from the arguments. A word that was shown and audible, stored with audible false and visible
    // true, ends up only shown.
    u32 word = static_cast<u32>(flags.GetAt(static_cast<u32>(index))) & (kPoiFlagCategory | kPoiFlagCodeMask);
    if (audible)
        word |= kPoiFlagAudible;
    if (visible)
        word |= kPoiFlagShown;
    flags.SetAt(static_cast<u32>(index), static_cast<i32>(word));
}

void CPoiAlertListDialog::OnDefaults()
{
    ResetToDefaults(-1);
    // The reset changes the lists and not the controls, so the rows on the screen are filled
    // again.
    RefillRows();
}

void CPoiAlertListDialog::RefillRows()
{
    const std::vector<CItemRow*>& rows = m_list.GetItemModel().Rows();
    const i32 top = m_list.GetTopIndex();
    for (size_t k = 0; k < rows.size(); ++k)
    {
        if (auto* row = dynamic_cast<CPoiAlertItem*>(rows[k]))
            FillRow(top + static_cast<i32>(k), *row);
    }
}

void CPoiAlertListDialog::OnOk()
{
    QueueCommand(u"CloseDialog");
    QueueCommand(u"POIStatusChanged");
}

void CPoiAlertListDialog::OnBack()
{
    QueueCommand(u"CloseDialog");
}

i32 CPoiAlertListDialog::SelectedCategory() const
{
    const i32 index = m_list.GetSelectedIndex();
    // Applies the limits of FillRow too, so a row that was left empty there does not count as a
    // category.
    if (index < 0 || index > kMaxSelectedIndex || !m_categories ||
        static_cast<u32>(index) >= g_poiNames.GetSize() ||
        static_cast<u32>(index) >= m_categories->Flags().GetSize())
        return -1;
    return index;
}

bool CPoiAlertListDialog::GetSelectedSettings(u32& code, CStr& name, u32& bits, i32& range, i32& sound) const
{
    const i32 index = SelectedCategory();
    if (index < 0)
        return false;
    const u32 at = static_cast<u32>(index);
    // The whole word is returned, code included, so the receiver has to mask out the switches.
    bits = static_cast<u32>(m_categories->Flags().GetAt(at));
    code = bits & kPoiFlagCodeMask;
    name = g_poiNames.GetAt(at);
    const CIntListCVar& ranges = m_categories->Ranges();
    const CIntListCVar& voices = m_categories->Voices();
    // Reading a short list does not extend it; only SetSelectedRangeVoice does that.
    range = at < ranges.GetSize() ? ranges.GetAt(at) : kPoiDefaultRange;
    sound = at < voices.GetSize() ? voices.GetAt(at) : kPoiDefaultSound;
    return true;
}

void CPoiAlertListDialog::SetSelectedSwitches(bool audible, bool visible)
{
    const i32 index = SelectedCategory();
    if (index < 0)
        return;
    StoreSwitches(index, audible, visible);
    m_list.Invalidate(/*onlyIfShown=*/true);
}

void CPoiAlertListDialog::SetSelectedRangeVoice(i32 range, i32 sound)
{
    const i32 index = SelectedCategory();
    if (index < 0)
        return;
    const u32 at = static_cast<u32>(index);
    CIntListCVar& ranges = m_categories->Ranges();
    CIntListCVar& voices = m_categories->Voices();
    // SetAt needs an existing entry. With three entries and row 5, three defaults are appended and
    // index 5 is there.
    while (ranges.GetSize() <= at)
        ranges.Append(kPoiDefaultRange);
    while (voices.GetSize() <= at)
        voices.Append(kPoiDefaultSound);
    ranges.SetAt(at, range);
    // The sound is held to the name list, unlike the range above it.
    voices.SetAt(at, ClampSoundNumber(sound));
}
