/*
 * Keeps the list of recently used places, newest first, in four parallel configuration lists, and
 * shows it in a dialog where one place can be chosen. The dialog takes the shared store when it is
 * shown, then sets the row count on the list model; each row, when bound, asks the current dialog
 * to fill it by index. A choice goes to a waiting location pick, else to the route as destination,
 * else to the map. The last two also move the place to the front, which renumbers the entries, so
 * a row index holds only until the next change of the store.
 */
#include "dialogs/destination/recent_destinations.h"

#include "dialogs/destination/destination_handover.h"
#include "gui/app_hooks.h"
#include "gui/dialog_result.h"
#include "gui/layout.h"
#include "gui/screen_flags.h"
#include "poi/alert_list_dialogs.h"
#include "shell/want_destination.h"

namespace
{
CRecentDestinations g_recentDestinations;
// Set by the dialog's constructor and not owning. Rows reach their dialog through it, since
// binding gives them an index and nothing else.
CRecentDialog* g_recentDialog = nullptr;

constexpr i32 kKeyEnter = 13;
// The pick source of a recent destination.
constexpr u32 kRecentPickKind = 16;
} // namespace

// ---- The store ----

CRecentDestinations& CRecentDestinations::Instance()
{
    return g_recentDestinations;
}

CRecentDestinations::CRecentDestinations()
    : m_names(new CStringListCVar(u"recentDlgSearch.Names")),
      m_icons(new CStringListCVar(u"recentDlgSearch.Icons")),
      m_longitudes(new CIntListCVar(u"recentDlgSearch.Lons")),
      m_latitudes(new CIntListCVar(u"recentDlgSearch.Lats"))
{
}

// The four lists are made and freed together, so the other methods can take a null m_names to mean
// that none of them exists. After this call the store reads as empty, and adding or clearing does
// nothing.
void CRecentDestinations::Free()
{
    delete m_names;
    delete m_icons;
    delete m_longitudes;
    delete m_latitudes;
    m_names = nullptr;
    m_icons = nullptr;
    m_longitudes = nullptr;
    m_latitudes = nullptr;
}

u32 CRecentDestinations::GetCount() const
{
    return m_names ? m_names->GetSize() : 0;
}

CStr CRecentDestinations::GetName(u32 i) const
{
    return m_names ? m_names->GetAt(i) : CStr();
}

CStr CRecentDestinations::GetIcon(u32 i) const
{
    return m_icons ? m_icons->GetAt(i) : CStr();
}

// Checks both coordinate lists itself, because their lengths can differ from that of the names
// until CheckLists has run. An index out of range gives a default point.
CGeoPoint CRecentDestinations::GetPoint(u32 i) const
{
    if (!m_latitudes || !m_longitudes || i >= m_latitudes->GetSize() || i >= m_longitudes->GetSize())
        return CGeoPoint();
    return CGeoPoint(m_latitudes->GetAt(i), m_longitudes->GetAt(i));
}

void CRecentDestinations::Clear()
{
    if (!m_names)
        return;
    m_names->Clear();
    m_icons->Clear();
    m_longitudes->Clear();
    m_latitudes->Clear();
}

// One index must mean the same place in all four lists. When the lengths differ there is no
// telling which entries belong together, so everything is dropped.
void CRecentDestinations::CheckLists()
{
    if (!m_names)
        return;
    const u32 n = m_names->GetSize();
    if (m_icons->GetSize() != n || m_longitudes->GetSize() != n || m_latitudes->GetSize() != n)
        Clear();
}

// Puts a place at the front. Takes the longitude before the latitude, the reverse of CGeoPoint's
// constructor. The work is done on copies that are written back at the end, after which the save
// callback runs if one is set.
void CRecentDestinations::Add(const CStr& name, const CStr& icon, i32 longitude, i32 latitude)
{
    if (!m_names)
        return;
    // Must come before the loop below, which indexes the coordinate lists by the length of the
    // names.
    CheckLists();
    std::vector<CStr> names = m_names->Get();
    std::vector<CStr> icons = m_icons->Get();
    std::vector<i32> lons = m_longitudes->Get();
    std::vector<i32> lats = m_latitudes->Get();
    for (size_t i = 0; i < names.size(); i++)
    {
        // Only exactly equal coordinates make a duplicate; the name and icon don't count. The same
        // place under a new name therefore replaces the old entry, while one name at two positions
        // stays twice.
        if (lons[i] == longitude && lats[i] == latitude)
        {
            names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
            icons.erase(icons.begin() + static_cast<std::ptrdiff_t>(i));
            lons.erase(lons.begin() + static_cast<std::ptrdiff_t>(i));
            lats.erase(lats.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    // Leaves room for the new entry, so the list never ends up longer than kMaxEntries. A full
    // list loses its oldest place, unless a duplicate was just removed and has already made the
    // room.
    const size_t keep = kMaxEntries - 1;
    if (names.size() > keep)
    {
        names.resize(keep);
        icons.resize(keep);
        lons.resize(keep);
        lats.resize(keep);
    }
    names.insert(names.begin(), name);
    icons.insert(icons.begin(), icon);
    lons.insert(lons.begin(), longitude);
    lats.insert(lats.begin(), latitude);
    m_names->Set(names);
    m_icons->Set(icons);
    m_longitudes->Set(lons);
    m_latitudes->Set(lats);
    if (m_saveConfiguration)
        m_saveConfiguration();
}

// Adds the entry again under its own coordinates, and Add removes the old copy: with A, B, C and
// index 2 the order becomes C, A, B.
void CRecentDestinations::MoveToFront(u32 i)
{
    if (i >= GetCount())
        return;
    const CGeoPoint point = GetPoint(i);
    Add(GetName(i), GetIcon(i), point.lon, point.lat);
}

// ---- The rows ----

CControl* CRecentItem::GetControlByName(const CStr& name)
{
    if (name == u"icon")
        return &m_icon;
    if (name == u"text")
        return &m_text;
    return nullptr;
}

void CRecentItem::Bind(i32 index)
{
    if (CRecentDialog* dialog = CRecentDialog::Current())
        dialog->FillRow(index, *this);
}

// ---- The dialog ----

CRecentDialog* CRecentDialog::Current()
{
    return g_recentDialog;
}

CRecentDialog::CRecentDialog()
{
    g_recentDialog = this;
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CRecentDialog::OnChoose)));
    KeepConnection(CSignal::Connect(m_nextButton.m_onClicked, MakeDelegate(this, &CRecentDialog::OnChoose)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CRecentDialog::OnBack)));
    KeepConnection(CSignal::Connect(m_clearButton.m_onClicked, MakeDelegate(this, &CRecentDialog::OnClear)));
    KeepConnection(
        CSignal::Connect(m_list.m_onSelectionChanged, MakeDelegate(this, &CRecentDialog::OnListSelection)));
    m_list.GetItemModel().m_factory = this;
}

CRecentDialog::~CRecentDialog()
{
    // The rows are dropped while the dialog and its factory link still exist; only then is the
    // link cut.
    m_list.GetItemModel().SetRowCount(0);
    m_list.GetItemModel().m_factory = nullptr;
    // A dialog constructed later may have taken the pointer over, and it must keep it.
    if (g_recentDialog == this)
        g_recentDialog = nullptr;
}

CControl* CRecentDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"nextButton")
        return &m_nextButton;
    if (name == u"clearButton")
        return &m_clearButton;
    if (name == u"recent")
        return &m_list;
    if (name == u"listempty")
        return &m_listEmpty;
    return nullptr;
}

CItemRow* CRecentDialog::Create(CItemList* list)
{
    auto* row = new CRecentItem();
    row->LoadSkin(u"recent_item", /*asTemplate=*/true, list);
    // The list places the row: from here on its top stays where the list
    // puts it, and its anchors keep its height.
    row->SetAnchor(CControl::kAnchorTop, EdgeAnchor{});
    // A dialog is hidden until shown; a row shows with its list.
    row->SetVisible(true);
    return row;
}

void CRecentDialog::OnSkinLoaded()
{
    // The rows of the old skin go; the list makes new ones as it lays out.
    m_list.GetItemModel().m_factory = this;
    UpdateList();
}

void CRecentDialog::OnShow()
{
    // While m_store is null, UpdateList counts no rows and shows the empty-list label.
    m_store = &CRecentDestinations::Instance();
    // OnClose puts this value back, so changes to the wish for a destination made while the dialog
    // is open don't outlast it.
    m_savedWantDestination = IsDestinationWanted();
    UpdateList();
    m_list.SelectItem(-1);
    m_selected = -1;
    // The button's picture follows the pick label: the map picture when choosing will show the
    // place on the map, the plain choose picture otherwise.
    const bool showMap = GetPickLabel() == u"dlg_address_showmap";
    m_nextButton.SetImage(u"_btn_back", showMap ? u"on_map" : u"choose");
    m_nextButton.SetImage(u"_btn_back_p", showMap ? u"on_map_p" : u"choose_p");
}

void CRecentDialog::OnClose()
{
    SetDestinationWanted(m_savedWantDestination);
}

void CRecentDialog::UpdateList()
{
    const i32 count = static_cast<i32>(m_store ? m_store->GetCount() : 0);
    CItemListModel& model = m_list.GetItemModel();
    model.m_count = count;
    // The first pass makes the template row, whose height lays out the
    // second.
    model.NotifyChanged();
    model.NotifyChanged();
    const bool empty = count == 0;
    if (m_listEmpty.IsVisible() != empty)
        m_listEmpty.SetVisible(empty);
}

void CRecentDialog::FillRow(i32 index, CRecentItem& row)
{
    if (m_store && index >= 0 && static_cast<u32>(index) < m_store->GetCount())
    {
        row.m_index = index;
        row.m_text.SetText(m_store->GetName(static_cast<u32>(index)));
        const CStr icon = m_store->GetIcon(static_cast<u32>(index));
        // A favourite's set icon ("$/" + set) or a category's ("$" + code) is
        // one of the desktop's shared images, made when first needed.
        if (icon.GetLength() > 1 && icon[0] == u'$')
            EnsureSharedImage(row, icon);
        row.m_icon.SetImage(u"contents", icon);
    }
    else
    {
        row.m_text.SetText(CStr());
    }
}

void CRecentDialog::OnSelect()
{
    m_selected = m_list.GetSelectedIndex();
}

void CRecentDialog::OnBack()
{
    QueueCommand(u"CloseDialog");
}

// Reads the selection from the list itself, not from m_selected. Name, icon and point are fetched
// before anything is handed over, because MoveToFront changes what the index refers to.
void CRecentDialog::OnChoose()
{
    const i32 i = m_list.GetSelectedIndex();
    if (i < 0 || !m_store || static_cast<u32>(i) >= m_store->GetCount())
        return;
    const u32 index = static_cast<u32>(i);
    const CGeoPoint point = m_store->GetPoint(index);
    const CStr icon = m_store->GetIcon(index);
    const CStr name = m_store->GetName(index);
    // A waiting pick takes the place first and ends the choice here; the order of the recent
    // places then stays as it was.
    if (SubmitPickedLocation(kRecentPickKind, point, icon, name, /*closeDialog=*/true))
        return;
    // Has to run before the destination wish is read on the next line.
    RunCommand(u"CorrectWantGeo");
    if (IsDestinationWanted())
    {
        if (!m_keepMenu)
            RunCommand(u"CloseMenu");
        if (m_routingDialog)
            m_routingDialog->SetDestinationInfo(icon, name, CStr());
        SetDialogResult(point, icon, name);
        m_store->MoveToFront(index);
        return;
    }
    if (m_mapView)
    {
        // A name that ends in "*" names a place whose map mode is the text
        // before its first "*", less two characters.
        CStr mode = u"-";
        const u32 n = name.GetLength();
        if (n > 0 && name[n - 1] == u'*')
        {
            // For "ABCD, *" the first "*" is at 6, so the mode is the first 4 characters plus "#",
            // "ABCD#". A "*" at position 0 or 1 leaves just "#"; names without a final "*" keep
            // "-".
            const u32 star = name.Find(u'*');
            mode = name.Left(star >= 2 ? star - 2 : 0) + u"#";
        }
        ShowPointOnMap(m_mapView, point, mode);
        RunCommand(u"CloseMenu");
    }
    m_store->MoveToFront(index);
}

void CRecentDialog::OnClear()
{
    if (m_store)
        m_store->Clear();
    UpdateList();
    m_selected = -1;
}

bool CRecentDialog::OnKeyDown(i32 key, i32 modifiers)
{
    // On a smartphone the enter key chooses the selected row, like the OK button; other keys go to
    // the base dialog.
    if (g_bSmartphone && key == kKeyEnter)
    {
        OnSelect();
        OnChoose();
        return true;
    }
    return CDialog::OnKeyDown(key, modifiers);
}
