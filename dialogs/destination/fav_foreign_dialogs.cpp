// The county and entry lists of a foreign point-of-interest database and the
// four pages of a chosen entry.
#include "dialogs/destination/fav_foreign_dialogs.h"

#include "core/text_convert.h"
#include "dialogs/destination/destination_handover.h"
#include "dialogs/destination/recent_destinations.h"
#include "gui/app_hooks.h"
#include "gui/desktop.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/image_entry.h"
#include "gui/screen_flags.h"
#include "poi/favorites_store.h"
#include "shell/want_destination.h"

#include <cstdio>
#include <memory>

namespace
{
constexpr i32 kKeyEnter = 13;
// A chosen place's pick kind.
constexpr u32 kFavoritePickKind = 8;

// Queued rather than run at once, so the dialog is not closed from inside the click handler of its
// own back button.
void PostCloseDialog()
{
    QueueCommand(u"CloseDialog");
}

CDelegatePtr<void()> PostingDelegate(const char16_t* command)
{
    return MakeBoundDelegate(MakeFunctionDelegate(&QueueCommand), CStr(command));
}

// Turns a set id back into a set at the moment of use; the pages hold on to the id, not to the
// pointer. Callers must be ready for null: id 0 means no set, and without a store nothing can be
// looked up.
CFavoritesDb* SetOf(const CFavoritesStore* store, u32 setId)
{
    return store && setId != 0 ? store->FindDbById(setId) : nullptr;
}

// The store's current foreign entry into a page's fields.
void CopyForeignEntry(const CFavoritesStore* store, u32& setId, i32& entryId, CStr& countyName)
{
    if (!store)
        return;
    const ForeignEntry& entry = store->GetForeignEntry();
    setId = entry.setId;
    entryId = entry.entryId;
    countyName = entry.countyName;
}

// Under the smartphone layout Enter runs the dialog's choice; true when it
// was taken.
template <class Dialog>
bool TakeSmartphoneEnter(Dialog* dialog, void (Dialog::*choose)(), i32 key)
{
    if (!g_bSmartphone || key != kKeyEnter)
        return false;
    (dialog->*choose)();
    return true;
}

// Sets a label's text and repaints it, only when the text changes.
void SetLabel(CLabel& label, const CStr& text)
{
    if (label.GetText() != text)
    {
        label.SetText(text);
        label.Invalidate(/*onlyIfShown=*/true);
    }
}

void SetVisibleRepaint(CControl& control, bool visible)
{
    if (control.IsVisible() != visible)
    {
        control.SetVisible(visible);
        // Invalidated even when not shown, because a control that has just been hidden must still
        // have the area it covered repainted.
        control.Invalidate(/*onlyIfShown=*/false);
    }
}

CStr FormatDegrees(i32 units)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.4lf", UnitsToDegrees(units));
    return Utf8ToWide(CStrA(buffer));
}

CStr FormatPager(i32 index, i32 count)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d/%d", index, count);
    return Utf8ToWide(CStrA(buffer));
}

// Climbs the parent chain to the topmost control. When that is not a desktop, as for a dialog not
// attached to one, the global desktop is used, so the result is never null.
CDesktop* RootDesktop(CControl& control)
{
    CControl* root = &control;
    while (root->GetParent())
        root = root->GetParent();
    auto* desktop = dynamic_cast<CDesktop*>(root);
    return desktop ? desktop : &CDesktop::Instance();
}

// The chosen row of a list when it is one of the items held; -1 otherwise.
i32 ChosenRow(const CListBox& list, size_t itemCount)
{
    // The row is checked against the control and against the data behind it, because callers use
    // it directly as a vector index. With 5 rows shown but 3 items held, row 3 gives -1.
    const i32 row = list.GetSelectedIndex();
    if (row < 0 || row >= list.GetCount() || static_cast<size_t>(row) >= itemCount)
        return -1;
    return row;
}
} // namespace

void SetToMapImages(CButton& button)
{
    const bool showMap = GetPickLabel() == u"dlg_address_showmap";
    button.SetImage(u"_btn_back", showMap ? CStr(u"on_map") : CStr(u"choose"));
    button.SetImage(u"_btn_back_p", showMap ? CStr(u"on_map_p") : CStr(u"choose_p"));
}

// One pass finds the first "(" and the first ")"; the length stands for "not found". "Zoo (Brno)"
// has length 10, open 4 and close 9: place gets characters 5 to 8, "Brno", and name the first 4,
// "Zoo " with its blank. Without a "(" the whole text is the name.
void SplitEntryName(const CStr& full, CStr& name, CStr& place)
{
    const u32 length = full.GetLength();
    u32 open = length;
    u32 close = length;
    for (u32 i = 0; i < length; ++i)
    {
        if (full[i] == u'(' && open == length)
            open = i;
        if (full[i] == u')' && close == length)
            close = i;
    }
    // Characters are appended to place, which is not cleared here, so callers pass it empty. A ")"
    // standing before the "(" makes the range empty and leaves place as it was.
    for (u32 i = open + 1; i < close && i < length; ++i)
        place += full[i];
    name = full.Left(open);
}

// ---- Counties ----

CFavCountyDialog::CFavCountyDialog()
{
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_listBox.m_onRowClicked, MakeDelegate(this, &CFavCountyDialog::OnCountyChosen)));
}

CFavCountyDialog::~CFavCountyDialog() = default;

CControl* CFavCountyDialog::GetControlByName(const CStr& name)
{
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"listBox")
        return &m_listBox;
    return nullptr;
}

bool CFavCountyDialog::OnKeyDown(i32 key, i32 modifiers)
{
    return TakeSmartphoneEnter(this, &CFavCountyDialog::OnCountyChosen, key) || CDialog::OnKeyDown(key, modifiers);
}

CFavoritesDb* CFavCountyDialog::GetSet() const
{
    return SetOf(m_store, m_setId);
}

// The title goes to the summary page, not to this list, and waits there until an entry is opened.
// A null set is stored as id 0, for which GetSet finds nothing, so the list comes up empty.
void CFavCountyDialog::OpenForeignSet(CFavoritesDb* set, const CStr& title)
{
    if (m_firstInfo)
        m_firstInfo->SetTitle(title);
    m_setId = set ? set->GetId() : 0;
    ShowDialog(this);
}

void CFavCountyDialog::OnShow()
{
    m_listBox.SetTopIndex(0);
    m_listBox.SelectItem(-1);
    // The empty test makes the first show read, and also reads again at every show for a set that
    // gave no counties. Otherwise the names are kept while the set id stays the same.
    if (m_countyNames.empty() || m_loadedSetId != m_setId)
    {
        m_countyNames.clear();
        if (CFavoritesDb* set = GetSet())
            set->ListCounties(m_countyNames);
        m_loadedSetId = m_setId;
    }
    m_listBox.SetItems(m_countyNames);
}

void CFavCountyDialog::OnCountyChosen()
{
    const i32 row = ChosenRow(m_listBox, m_countyNames.size());
    if (!m_entryList || row < 0)
        return;
    // The county number passed on is the row plus one: row 0 is county 1, row 4 is county 5. The
    // names must therefore stay in the order ListCounties gave them; sorting or filtering the list
    // would break the link.
    m_entryList->m_county = row + 1;
    m_entryList->m_countyName = m_countyNames[static_cast<size_t>(row)];
    m_entryList->m_setId = m_setId;
    ShowDialog(m_entryList);
}

// ---- Entries of a county ----

CFavExtListDialog::CFavExtListDialog()
{
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_listBox.m_onRowClicked, MakeDelegate(this, &CFavExtListDialog::OnEntryChosen)));
}

CFavExtListDialog::~CFavExtListDialog() = default;

CControl* CFavExtListDialog::GetControlByName(const CStr& name)
{
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"listBox")
        return &m_listBox;
    if (name == u"label_county")
        return &m_countyLabel;
    return nullptr;
}

bool CFavExtListDialog::OnKeyDown(i32 key, i32 modifiers)
{
    return TakeSmartphoneEnter(this, &CFavExtListDialog::OnEntryChosen, key) || CDialog::OnKeyDown(key, modifiers);
}

CFavoritesDb* CFavExtListDialog::GetSet() const
{
    return SetOf(m_store, m_setId);
}

void CFavExtListDialog::OnShow()
{
    // County and set form the key together, as the same county number can occur in another set.
    // m_loadedCounty starts at -2, which no chosen row plus one can give, so the first show reads.
    if (m_county != m_loadedCounty || m_setId != m_loadedSetId)
    {
        // Both vectors are cleared even when the set is gone, so no old rows stay. They run in
        // parallel: the row chosen among the names picks the id at the same position.
        m_entryNames.clear();
        m_entryIds.clear();
        if (CFavoritesDb* set = GetSet())
            set->ListByCounty(m_county, m_entryNames, m_entryIds);
        m_loadedSetId = m_setId;
        m_loadedCounty = m_county;
    }
    m_listBox.SetTopIndex(0);
    m_listBox.SelectItem(-1);
    m_listBox.SetItems(m_entryNames);
    SetLabel(m_countyLabel, m_countyName);
}

void CFavExtListDialog::OnEntryChosen()
{
    const i32 row = ChosenRow(m_listBox, m_entryIds.size());
    if (row < 0 || !m_store)
        return;
    // The entry is stored before the command is queued, because the summary page takes set, entry
    // and county from the store in its OnShow. The other pages of the entry copy it again in the
    // same way.
    m_store->SetForeignEntry({m_setId, m_entryIds[static_cast<size_t>(row)], m_countyName});
    QueueCommand(u"PushFavExtDialog firstInfo");
}

// ---- The entry's summary ----

CFavExtFirstInfoDialog::CFavExtFirstInfoDialog()
{
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CFavExtFirstInfoDialog::OnNothing)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    // These three buttons only queue the next page; it finds the entry in the store, so nothing is
    // passed along.
    KeepConnection(CSignal::Connect(m_fotoButton.m_onClicked,
                                    PostingDelegate(u"PushFavExtDialog pict")));
    KeepConnection(CSignal::Connect(m_infoButton.m_onClicked,
                                    PostingDelegate(u"PushFavExtDialog selInfo")));
    KeepConnection(CSignal::Connect(m_smallDescButton.m_onClicked,
                                    PostingDelegate(u"PushFavExtDialog mainInfo")));
    KeepConnection(CSignal::Connect(m_toMapButton.m_onClicked, MakeDelegate(this, &CFavExtFirstInfoDialog::GoToPoint)));
}

CFavExtFirstInfoDialog::~CFavExtFirstInfoDialog() = default;

CControl* CFavExtFirstInfoDialog::GetControlByName(const CStr& name)
{
    if (name == u"title")
        return &m_titleLabel;
    if (name == u"name")
        return &m_nameLabel;
    if (name == u"lbCounty")
        return &m_countyLabel;
    if (name == u"smallDesc")
        return &m_smallDesc;
    if (name == u"lbLat")
        return &m_latLabel;
    if (name == u"lbLon")
        return &m_lonLabel;
    if (name == u"select")
        return &m_select;
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"btnFoto")
        return &m_fotoButton;
    if (name == u"btnInfo")
        return &m_infoButton;
    if (name == u"btnSmallDesc")
        return &m_smallDescButton;
    if (name == u"btnToMap")
        return &m_toMapButton;
    return nullptr;
}

CFavoritesDb* CFavExtFirstInfoDialog::GetSet() const
{
    return SetOf(m_store, m_setId);
}

void CFavExtFirstInfoDialog::OnSkinLoaded()
{
    // With id 0 GetSet returns null, so GoToPoint does nothing until OnShow has filled the page
    // again.
    m_setId = 0;
}

void CFavExtFirstInfoDialog::OnShow()
{
    SetLabel(m_titleLabel, m_title);
    SetToMapImages(m_toMapButton);
    CopyForeignEntry(m_store, m_setId, m_entryId, m_countyName);
    m_entryName.Clear();
    m_place.Clear();
    CStr fullName;
    CStr text;
    CFavoritesDb* set = GetSet();
    if (set)
    {
        // Preset so that coordinates the query leaves untouched stay kUnset.
        i32 lat = CGeoPoint::kUnset;
        i32 lon = CGeoPoint::kUnset;
        set->GetEntrySummary(m_entryId, fullName, text, lat, lon);
        m_position = CGeoPoint{lat, lon};
    }
    else
    {
        // The set is gone: nothing of it is shown and nothing can be taken.
        m_setId = 0;
        m_position = CGeoPoint{CGeoPoint::kUnset, CGeoPoint::kUnset};
    }
    SplitEntryName(fullName, m_entryName, m_place);
    SetLabel(m_nameLabel, m_entryName);
    SetLabel(m_countyLabel, set ? m_place + u" (" + m_countyName + u")" : CStr());
    SetLabel(m_smallDesc, text);
    SetLabel(m_latLabel, set ? FormatDegrees(m_position.lat) : CStr());
    SetLabel(m_lonLabel, set ? FormatDegrees(m_position.lon) : CStr());
}

// Works with the name and position that OnShow read, not with a fresh query; the set is looked up
// again to confirm that it still exists and, for a destination, to choose the icon. Each outcome
// returns before the next is tried, so one click hands the entry to one taker.
void CFavExtFirstInfoDialog::GoToPoint()
{
    CFavoritesDb* set = GetSet();
    if (!set)
        return;
    RunCommand(u"CorrectWantGeo");
    RunCommand(u"CloseDialog");
    // Recorded before the branches, so the entry joins the recent destinations whichever way it is
    // then used. Longitude is passed first here, while CGeoPoint is filled latitude first.
    CRecentDestinations::Instance().Add(m_entryName, u"icon_fav", m_position.lon, m_position.lat);
    if (SubmitPickedLocation(kFavoritePickKind, m_position, u"icon_fav", m_entryName, /*closeDialog=*/true))
        return;
    if (IsDestinationWanted())
    {
        RunCommand(u"CloseMenu");
        if (m_routingDialog)
            m_routingDialog->SetDestinationInfo(FavoriteSetIconName(set->GetDisplayName()), m_entryName, CStr());
        SetDialogResult(m_position, u"ico_favorites", m_entryName);
        return;
    }
    ShowPointOnMap(m_mapView, m_position, CStr());
    RunCommand(u"CloseMenu");
}

// ---- The information items ----

CFavExtSelInfoDialog::CFavExtSelInfoDialog()
{
    KeepConnection(CSignal::Connect(m_select.m_onRowClicked, MakeDelegate(this, &CFavExtSelInfoDialog::OnSelect)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_backButton2.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_toMapButton.m_onClicked, MakeDelegate(this, &CFavExtSelInfoDialog::EmitToMap)));
}

CFavExtSelInfoDialog::~CFavExtSelInfoDialog() = default;

CControl* CFavExtSelInfoDialog::GetControlByName(const CStr& name)
{
    if (name == u"select")
        return &m_select;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"backButton2")
        return &m_backButton2;
    if (name == u"btnToMap")
        return &m_toMapButton;
    if (name == u"lbCounty")
        return &m_countyLabel;
    return nullptr;
}

bool CFavExtSelInfoDialog::OnKeyDown(i32 key, i32 modifiers)
{
    return TakeSmartphoneEnter(this, &CFavExtSelInfoDialog::OnSelect, key) || CDialog::OnKeyDown(key, modifiers);
}

// Reads the items afresh on each show and keeps no cache key, unlike the neighbouring lists.
// m_selected goes back to 0 along with the list's first row, so GetSelectedInfo agrees with what
// is highlighted.
void CFavExtSelInfoDialog::OnShow()
{
    SetToMapImages(m_toMapButton);
    m_selected = 0;
    CopyForeignEntry(m_store, m_setId, m_entryId, m_countyName);
    m_infoNames.clear();
    m_infoIds.clear();
    if (CFavoritesDb* set = SetOf(m_store, m_setId))
        set->ListInformations(m_entryId, m_infoNames, m_infoIds);
    m_select.SetItems(m_infoNames);
    if (!m_infoNames.empty())
    {
        m_select.SetTopIndex(0);
        m_select.SelectItem(0);
    }
}

void CFavExtSelInfoDialog::OnSelect()
{
    // Recorded before the page is queued, so GetSelectedInfo already answers for this row when the
    // page is shown.
    m_selected = m_select.GetSelectedIndex();
    QueueCommand(u"PushFavExtDialog info");
}

i32 CFavExtSelInfoDialog::GetSelectedInfo(CStr& name)
{
    // A row of -1, as when nothing is selected, or one past the items returns 0 and leaves name as
    // it was.
    if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_infoIds.size())
        return 0;
    name = m_infoNames[static_cast<size_t>(m_selected)];
    return m_infoIds[static_cast<size_t>(m_selected)];
}

// ---- The text pages of one item ----

CFavExtInfoDialog::CFavExtInfoDialog()
{
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_backButton2.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_left.m_onClicked, MakeDelegate(this, &CFavExtInfoDialog::OnPrevious)));
    KeepConnection(CSignal::Connect(m_right.m_onClicked, MakeDelegate(this, &CFavExtInfoDialog::OnNext)));
}

CFavExtInfoDialog::~CFavExtInfoDialog() = default;

CControl* CFavExtInfoDialog::GetControlByName(const CStr& name)
{
    if (name == u"multitext")
        return &m_multitext;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"backButton2")
        return &m_backButton2;
    if (name == u"left")
        return &m_left;
    if (name == u"right")
        return &m_right;
    if (name == u"lbiName")
        return &m_pageName;
    if (name == u"lbiType")
        return &m_infoType;
    if (name == u"ipager")
        return &m_pager;
    if (name == u"title")
        return &m_titleLabel;
    return nullptr;
}

void CFavExtInfoDialog::OnSkinLoaded()
{
    CDesktop* desktop = RootDesktop(*this);
    if (!desktop->GetGraphics())
        return;
    desktop->InvalidateRect(0, 0, desktop->GetWidth(), desktop->GetHeight());
    desktop->PaintDirtyRect();
}

void CFavExtInfoDialog::OnShow()
{
    CopyForeignEntry(m_store, m_setId, m_entryId, m_countyName);
    if (!SetOf(m_store, m_setId))
        m_setId = 0; // the set is gone: nothing of it stays shown
    CStr infoName;
    // Whatever is connected to the two query signals answers here: the first returns the item's id
    // and fills in its name, the second gives the entry's name. They are asked anew on each show,
    // before the cache test, which needs the id.
    m_infoId = CSignal::EmitGetBytes(m_selectedInfoQuery, infoName);
    m_infoName = infoName;
    m_entryName = CSignal::EmitGetStr(m_entryNameQuery);
    SetLabel(m_infoType, m_infoName);
    SetLabel(m_titleLabel, m_entryName);
    // The labels above are refreshed in any case, but the same item of the same set keeps its
    // pages and the page last open. A vanished set has just become id 0, which differs from the
    // key of pages loaded from it, so they are dropped below. The start value -2 differs from the
    // 0 that GetSelectedInfo returns for none.
    if (m_setId == m_loadedSetId && m_infoId == m_loadedInfoId)
        return;
    m_loadedSetId = m_setId;
    m_loadedInfoId = m_infoId;
    m_pageIndex = 0;
    m_pageNames.clear();
    m_pageIds.clear();
    m_pageCount = 0;
    if (CFavoritesDb* set = SetOf(m_store, m_setId))
        m_pageCount = set->ListAdvancedInfo(m_infoId, m_pageNames, m_pageIds);
    // The count is limited to the ids actually read, since ShowCurrentPage uses m_pageIndex to
    // index that vector.
    if (m_pageCount > static_cast<i32>(m_pageIds.size()))
        m_pageCount = static_cast<i32>(m_pageIds.size());
    if (m_pageCount > 0)
    {
        ShowCurrentPage();
    }
    else
    {
        // No pages: the list's placeholder, no page name or pager.
        m_multitext.SetItems({});
        SetLabel(m_pageName, CStr());
        SetLabel(m_pager, CStr());
    }
    const bool paged = m_pageCount > 1;
    m_left.Enable(paged);
    m_right.Enable(paged);
    m_pager.Enable(paged);
}

// Shows the page at m_pageIndex, which the callers set first; an index out of range leaves the
// display as it is. A page's text is read each time it is turned to, not kept, and a set no longer
// found gives an empty text.
void CFavExtInfoDialog::ShowCurrentPage()
{
    if (m_pageCount <= 0 || m_pageIndex < 0 || m_pageIndex >= m_pageCount)
        return;
    m_multitext.SetTopIndex(0);
    m_multitext.SelectItem(0);
    CFavoritesDb* set = SetOf(m_store, m_setId);
    const CStr text = set ? set->GetAdvancedText(m_pageIds[static_cast<size_t>(m_pageIndex)]) : CStr();
    ResolveResources(); // the wrap needs the skin's fonts
    m_multitext.SetWrappedText(text);
    m_multitext.Invalidate(/*onlyIfShown=*/true);
    SetLabel(m_pageName, m_pageNames[static_cast<size_t>(m_pageIndex)]);
    SetLabel(m_pager, FormatPager(m_pageIndex + 1, m_pageCount));
}

void CFavExtInfoDialog::OnPrevious()
{
    if (m_pageCount <= 0)
        return;
    // Wraps round: with 3 pages, index 0 becomes 3 - 1 = 2, and index 2 becomes 1.
    m_pageIndex = (m_pageIndex == 0 ? m_pageCount : m_pageIndex) - 1;
    ShowCurrentPage();
}

void CFavExtInfoDialog::OnNext()
{
    if (m_pageCount <= 0)
        return;
    m_pageIndex = m_pageIndex + 1 >= m_pageCount ? 0 : m_pageIndex + 1;
    ShowCurrentPage();
}

// ---- The pictures ----

CFavExtPictDialog::CFavExtPictDialog()
{
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_backButton2.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    // Both pairs of arrows, for the small and the full-screen picture, share two handlers and one
    // index, so the position carries over when the view is switched.
    KeepConnection(CSignal::Connect(m_leftPict.m_onClicked, MakeDelegate(this, &CFavExtPictDialog::OnPrevious)));
    KeepConnection(CSignal::Connect(m_leftPict2.m_onClicked, MakeDelegate(this, &CFavExtPictDialog::OnPrevious)));
    KeepConnection(CSignal::Connect(m_rightPict.m_onClicked, MakeDelegate(this, &CFavExtPictDialog::OnNext)));
    KeepConnection(CSignal::Connect(m_rightPict2.m_onClicked, MakeDelegate(this, &CFavExtPictDialog::OnNext)));
    KeepConnection(CSignal::Connect(m_toMapButton.m_onClicked, MakeDelegate(this, &CFavExtPictDialog::EmitToMap)));
    KeepConnection(
        CSignal::Connect(m_mainPicture.m_onClicked, MakeDelegate(this, &CFavExtPictDialog::OnMainPictureClick)));
    KeepConnection(
        CSignal::Connect(m_fullScreenPicture.m_onClicked, MakeDelegate(this, &CFavExtPictDialog::OnFullScreenClick)));
}

CFavExtPictDialog::~CFavExtPictDialog() = default;

CControl* CFavExtPictDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"backButton2")
        return &m_backButton2;
    if (name == u"leftPict")
        return &m_leftPict;
    if (name == u"rightPict")
        return &m_rightPict;
    if (name == u"leftPict2")
        return &m_leftPict2;
    if (name == u"rightPict2")
        return &m_rightPict2;
    if (name == u"btnToMap")
        return &m_toMapButton;
    if (name == u"mainPicture")
        return &m_mainPicture;
    if (name == u"fullScreen")
        return &m_fullScreenPicture;
    if (name == u"lbDesc")
        return &m_desc;
    if (name == u"pictPager")
        return &m_pager;
    if (name == u"lbDesc2")
        return &m_desc2;
    if (name == u"pictPager2")
        return &m_pager2;
    return nullptr;
}

void CFavExtPictDialog::OnSkinLoaded()
{
    m_entryId = 0;
    m_count = -1;
    m_index = -1;
    m_fullScreen = false;
    m_loadedSetId = 0;
    m_loadedEntryId = -1;
}

void CFavExtPictDialog::OnShow()
{
    SetToMapImages(m_toMapButton);
    CopyForeignEntry(m_store, m_setId, m_entryId, m_countyName);
    if (!SetOf(m_store, m_setId))
        m_setId = 0; // the set is gone: nothing of it stays shown
    // The same entry of the same set keeps its list, its picture and its full-screen state. When
    // the set has vanished, m_setId is now 0 and no longer matches the loaded key, so the old list
    // is cleared here.
    if (m_entryId != m_loadedEntryId || m_setId != m_loadedSetId)
    {
        m_loadedEntryId = m_entryId;
        m_loadedSetId = m_setId;
        m_imageIds.clear();
        m_descriptions.clear();
        m_count = 0;
        if (CFavoritesDb* set = SetOf(m_store, m_setId))
            m_count = set->ListImages(m_entryId, m_imageIds, m_descriptions);
        if (m_count > static_cast<i32>(m_imageIds.size()))
            m_count = static_cast<i32>(m_imageIds.size());
        // The index must be -1 before SetFullScreen: that call ends in ShowPicture, which then
        // returns at once instead of decoding the emptied bytes and showing "pict_missing".
        m_index = -1;
        m_pictureBytes.Clear();
        SetFullScreen(false);
        if (m_count <= 0)
        {
            // Nothing of an earlier entry stays on the page.
            m_mainPicture.AddImage(u"contents", nullptr);
            m_mainPicture.SetImage(u"contents", CStr());
            m_mainPicture.Invalidate(/*onlyIfShown=*/true);
            SetLabel(m_desc, CStr());
            SetLabel(m_pager, CStr());
        }
    }
    // Holds after a new list with pictures was read; a picture already in view has an index of 0
    // or more and is not read or decoded again.
    if (m_index == -1 && m_count > 0)
    {
        m_index = 0;
        ShowPicture(/*read=*/true);
    }
}

void CFavExtPictDialog::ShowPicture(bool read)
{
    if (m_index < 0 || m_index >= m_count)
        return;
    if (read)
    {
        CFavoritesDb* set = SetOf(m_store, m_setId);
        // The bytes are kept in a member so that switching between the small and the full-screen
        // view can decode them again without another read from the set.
        m_pictureBytes = set ? set->GetImage(m_imageIds[static_cast<size_t>(m_index)]) : CStrA();
    }
    CPicture& target = m_fullScreen ? m_fullScreenPicture : m_mainPicture;
    CGraphics* graphics = RootDesktop(*this)->GetGraphics();
    CImage* image = graphics ? graphics->LoadImage(m_pictureBytes) : CGraphics::Instance().LoadImage(m_pictureBytes);
    m_decoded = image != nullptr;
    if (image)
    {
        auto entry = std::make_unique<CImageEntry>();
        entry->AddPiece(image, 0, CRect{0, 0, image->GetWidth(), image->GetHeight()});
        target.SetImage(u"contents", CStr());
        target.AddImage(u"contents", std::move(entry));
    }
    else
    {
        // What the decoder refuses shows the skin's picture for "none".
        target.AddImage(u"contents", nullptr);
        target.SetImage(u"contents", u"pict_missing");
    }
    target.Invalidate(/*onlyIfShown=*/true);
    const CStr pager = FormatPager(m_index + 1, m_count);
    const CStr& description = m_descriptions[static_cast<size_t>(m_index)];
    SetLabel(m_pager, pager);
    SetLabel(m_desc, description);
    // The second pair of labels belongs to the full-screen view and is filled only there.
    // Switching to full screen passes through here too, so they are current when they appear.
    if (m_fullScreen)
    {
        SetLabel(m_desc2, description);
        SetLabel(m_pager2, pager);
    }
}

void CFavExtPictDialog::OnPrevious()
{
    if (m_index < 0)
        return;
    // Wraps from the first picture to the last: with 4 pictures, index 0 becomes 3.
    m_index = m_index == 0 ? m_count - 1 : m_index - 1;
    ShowPicture(/*read=*/true);
}

void CFavExtPictDialog::OnNext()
{
    if (m_count <= 0)
        return;
    m_index = m_index + 1 >= m_count ? 0 : m_index + 1;
    ShowPicture(/*read=*/true);
}

void CFavExtPictDialog::SetFullScreen(bool on)
{
    for (CControl* control : std::initializer_list<CControl*>{&m_fullScreenPicture, &m_desc2, &m_pager2,
                                                               &m_leftPict2, &m_rightPict2})
        SetVisibleRepaint(*control, on);
    // Set before ShowPicture, which picks the picture control to fill by this flag. The bytes
    // already held are reused.
    m_fullScreen = on;
    ShowPicture(/*read=*/false);
}
