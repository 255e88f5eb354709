// The favourites of one set, a page of rows at a time, and the favourite
// editor.
#include "dialogs/destination/favorites_dialogs.h"

#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/destination_handover.h"
#include "dialogs/destination/lookup_dialog.h"
#include "dialogs/destination/recent_destinations.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/keyboard_dialog.h"
#include "gui/screen_flags.h"
#include "gui/wait_cursor.h"
#include "platform/clock.h"
#include "poi/favorites_store.h"
#include "shell/want_destination.h"
#include "core/text_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace
{
// Shows one favourites set as a list, filters it by typed text, and opens, adds, edits, moves or
// deletes its entries. Rows come either from the set itself, read a page at a time with the
// current filter, or from a list of ids handed in through SetResults; m_resultMode tells which,
// and Reload must follow a change of source or filter. The point editor only holds fields: it
// signals confirm or cancel, and the list dialog, connected for the length of one edit, reads the
// fields and writes the store. Coordinates are typed in degrees and stored as integers, 3600000 to
// the degree.
constexpr i32 kKeyEnter = 13;
// A chosen favourite's pick kind.
constexpr u32 kFavoritePickKind = 8;
constexpr u32 kMaxTypedLength = 512;
constexpr double kMaxLatitude = 90.0;
constexpr double kMaxLongitude = 180.0;

// Caret to the end, then the selection back to the start (typing replaces
// the text), and the focus there.
void SelectWholeText(CEdit& edit)
{
    // The first call puts the caret after the last character without selecting; the second moves
    // it to 0 with selection on, so the order decides what ends up selected.
    edit.SetCursorPos(static_cast<i32>(edit.GetText().GetLength()), false);
    edit.SetCursorPos(0, true);
    CControl::SetFocus(&edit, CControl::kFocusNone);
}

void SetVisibleRepaint(CControl& control, bool visible)
{
    // Acts only on a real change, so UpdateButtons can be called repeatedly without causing
    // repaints.
    if (control.IsVisible() != visible)
    {
        control.SetVisible(visible);
        control.Invalidate(/*onlyIfShown=*/false);
    }
}

locale_t CLocale()
{
    // Created on first use and kept for the life of the process. Parsing with it does not depend
    // on the user's regional settings, so '.' is the decimal mark here.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
} // namespace

// ---- Coordinates ----

double ParseTypedDegrees(const CStr& text)
{
    // Overlong text counts as 0, the same value that strtod_l gives for empty or non-numeric text.
    if (text.GetLength() > kMaxTypedLength)
        return 0.0;
    std::string narrow = WideToUtf8(text).GetData();
    // Both decimal marks are accepted: "48,8566" and "48.8566" give the same value.
    std::replace(narrow.begin(), narrow.end(), ',', '.');
    const double value = strtod_l(narrow.c_str(), nullptr, CLocale());
    // NaN would fail each later comparison and has no integer form, so it becomes 0. An infinity
    // is let through here and then fails the range checks in OnOk.
    return std::isnan(value) ? 0.0 : value;
}

i32 DegreesToUnits(double degrees)
{
    // 32.32 fixed point; values whose product would not fit are held at the
    // ends of the range first (only typed nonsense reaches them).
    constexpr double kLimit = 2147483647.0;
    degrees = std::clamp(degrees, -kLimit, kLimit);
    // Truncation drops what lies below 1/2^32 degree. 1.5 becomes 6442450944.
    const i64 fixed = static_cast<i64>(std::trunc(degrees * 4294967296.0));
    // 128 bits are needed because a value near the clamp limit already fills 63 bits before the
    // multiplication. For 1.5 the shifted product is 5400000.
    const __int128 product = static_cast<__int128>(fixed) * 3600000;
    // The shift rounds down, so signs can differ by one unit: 48.8566 gives 175883759, -48.8566
    // gives -175883760. Valid coordinates fit easily, since 180 degrees is 648000000.
    return static_cast<i32>(static_cast<u32>(static_cast<u64>(product >> 32)));
}

double UnitsToDegrees(i32 units)
{
    // The product fits 64 bits for the whole i32 range, as 2^31 times 2^32 is 2^63 and is reached
    // only on the negative side. 5400000 units give 1.5 degrees.
    const i64 quotient = (static_cast<i64>(units) * 4294967296LL) / 3600000;
    return static_cast<double>(quotient) / 4294967296.0;
}

// ---- The editor ----

CFavPointDialog::CFavPointDialog()
{
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CFavPointDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CFavPointDialog::OnBack)));
}

CFavPointDialog::~CFavPointDialog() = default;

CControl* CFavPointDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"catCombo")
        return &m_catCombo;
    if (name == u"nameEdit")
        return &m_nameEdit;
    if (name == u"commEdit")
        return &m_commEdit;
    if (name == u"latEdit")
        return &m_latEdit;
    if (name == u"lonEdit")
        return &m_lonEdit;
    return nullptr;
}

void CFavPointDialog::OnShow()
{
    // A shift level left over from earlier typing is put back to 0, and the keys are redrawn only
    // when it really changed.
    if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard(); keyboard && keyboard->GetShiftLevel() != 0)
    {
        keyboard->SetShiftLevel(0);
        keyboard->UpdateKeys();
    }
    SelectWholeText(m_nameEdit);
}

bool CFavPointDialog::OnEnterKey()
{
    // On a smartphone the key is reported as not handled; elsewhere Enter takes the same path as
    // the OK button, range checks included.
    if (g_bSmartphone)
        return false;
    OnOk();
    return true;
}

void CFavPointDialog::OnOk()
{
    // A coordinate off the globe is not stored: the field is selected for
    // correction and the editor stays.
    if (!IsLatitudeInRange())
    {
        SelectWholeText(m_latEdit);
        return;
    }
    if (!IsLongitudeInRange())
    {
        SelectWholeText(m_lonEdit);
        return;
    }
    // Reached only with both coordinates in range. The listener reads the fields through the
    // getters, so they must still hold the typed values when this is emitted.
    CSignal::EmitNoArgs(m_confirmed);
    QueueCommand(u"CloseDialog");
}

void CFavPointDialog::OnBack()
{
    CSignal::EmitNoArgs(m_cancelled);
    QueueCommand(u"CloseDialog");
}

// Empties the text fields only. The set combo keeps its content, which the list dialog fills
// separately in FillSetCombo.
void CFavPointDialog::Clear()
{
    m_nameEdit.SetText(CStr());
    m_commEdit.SetText(CStr());
    m_latEdit.SetText(CStr());
    m_lonEdit.SetText(CStr());
}

void CFavPointDialog::Fill(const FavoriteRecord* record)
{
    // A null record means an empty form, not an error.
    if (!record)
    {
        Clear();
        return;
    }
    m_nameEdit.SetText(record->name);
    m_commEdit.SetText(record->comments);
    SetLatitude(record->lat);
    SetLongitude(record->lon);
}

namespace
{
CStr FormatDegrees(i32 units)
{
    char buffer[64];
    // Four decimals make a step of 360 units, so a stored value is rounded when shown. 175883759
    // units print as 48.8566. The decimal mark follows the process locale, and ParseTypedDegrees
    // reads a comma as well as a point.
    std::snprintf(buffer, sizeof buffer, "%0.4lf", UnitsToDegrees(units));
    return Utf8ToWide(CStrA(buffer));
}
} // namespace

void CFavPointDialog::SetLatitude(i32 value)
{
    m_latEdit.SetText(FormatDegrees(value));
}

void CFavPointDialog::SetLongitude(i32 value)
{
    m_lonEdit.SetText(FormatDegrees(value));
}

// Converts whatever is typed without checking the range; OnOk does that before it lets the
// confirmation out.
i32 CFavPointDialog::GetLatitude() const
{
    return DegreesToUnits(ParseTypedDegrees(m_latEdit.GetText()));
}

i32 CFavPointDialog::GetLongitude() const
{
    return DegreesToUnits(ParseTypedDegrees(m_lonEdit.GetText()));
}

bool CFavPointDialog::IsLatitudeInRange() const
{
    return std::fabs(ParseTypedDegrees(m_latEdit.GetText())) <= kMaxLatitude;
}

bool CFavPointDialog::IsLongitudeInRange() const
{
    return std::fabs(ParseTypedDegrees(m_lonEdit.GetText())) <= kMaxLongitude;
}

// ---- Moving a favourite ----

bool MoveFavorite(CFavoritesDb& from, CFavoritesDb& to, const FavoriteRecord& record)
{
    // Added to the target first, so a refused add leaves the favourite in its old set. A false
    // result after a failed delete means that both sets hold it.
    if (!to.AddFavorite(record, /*keepKind=*/true))
        return false;
    return from.DeleteFavorite(record.id);
}

// ---- The list ----

CFavListDialog::CFavListDialog()
{
    m_lastTapTime = plat::TickMs();
    KeepConnection(CSignal::Connect(m_listBox.m_onRowText, MakeDelegate(this, &CFavListDialog::GetRowText)));
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CFavListDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CFavListDialog::OnBack)));
    KeepConnection(CSignal::Connect(m_switchButton.m_onClicked, MakeDelegate(this, &CFavListDialog::OnSwitch)));
    KeepConnection(CSignal::Connect(m_addButton.m_onClicked, MakeDelegate(this, &CFavListDialog::OnAdd)));
    KeepConnection(CSignal::Connect(m_editButton.m_onClicked, MakeDelegate(this, &CFavListDialog::OnEdit)));
    KeepConnection(CSignal::Connect(m_removeButton.m_onClicked, MakeDelegate(this, &CFavListDialog::OnRemove)));
    KeepConnection(
        CSignal::Connect(m_editLookup.m_onTextChanged, MakeDelegate(this, &CFavListDialog::OnSearchChanged)));
    KeepConnection(CSignal::Connect(m_listBox.m_onRowClicked, MakeDelegate(this, &CFavListDialog::OnListTap)));
}

CFavListDialog::~CFavListDialog()
{
    // These connections are remade for each edit and are held apart from the ones kept in the
    // constructor, so they are dropped here by hand.
    DropEditorConnections();
}

CControl* CFavListDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"editLookup")
        return &m_editLookup;
    if (name == u"listBox")
        return &m_listBox;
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

void CFavListDialog::SetResults(CFavoritesDb* set, std::vector<i32> ids)
{
    // Only the row source changes here. The rows are rebuilt by Reload when the dialog is shown,
    // so this has to be called before ShowDialog.
    m_resultIds = std::move(ids);
    m_resultMode = 1;
    m_currentSet = set;
}

void CFavListDialog::OnSkinLoaded()
{
    UpdateButtons();
    SetVisibleRepaint(m_backButton, false);
    m_backButton.Enable(false);
}

void CFavListDialog::OnShow()
{
    // A search still waiting from the last visit is dropped, because the Reload below already uses
    // the current filter text.
    m_searchPending = 0;
    m_searchDelay = 0;
    SelectWholeText(m_editLookup);
    Reload();
    m_editMode = 0;
    UpdateButtons();
}

void CFavListDialog::UpdateButtons()
{
    const bool edit = m_editMode != 0;
    ShowEditModeButtons(edit, m_switchButton, {&m_addButton, &m_editButton, &m_removeButton});
    // The filter box and the edit buttons exclude each other: one is shown and enabled while the
    // others are hidden and disabled.
    SetVisibleRepaint(m_editLookup, !edit);
    m_editLookup.Enable(!edit);
}

void CFavListDialog::OnSwitch()
{
    m_editMode = m_editMode ? 0 : 1;
    UpdateButtons();
}

void CFavListDialog::OnOk()
{
    // Leaving ends result mode, so the next showing lists the whole set unless SetResults is
    // called again.
    m_resultIds.clear();
    m_resultMode = 0;
    // The close comes before m_left, because a listener may open another dialog: CFavTypeDialog
    // answers by showing the address dialog again.
    RunCommand(u"CloseDialog");
    CSignal::EmitNoArgs(m_left);
}

void CFavListDialog::OnBack()
{
    m_resultIds.clear();
    m_resultMode = 0;
    QueueCommand(u"CloseDialog");
}

void CFavListDialog::OnSearchChanged()
{
    m_searchText = m_editLookup.GetText();
    m_searchPending = 1;
    // Each change restarts the full delay, so the set is queried once after typing pauses and not
    // for every letter.
    m_searchDelay = kSearchDelayMs;
}

void CFavListDialog::OnTick(u32 elapsedMs)
{
    if (!m_searchPending)
        return;
    // The cap keeps the cast and the subtraction within i32 after a very long tick. With 300 ms
    // left, two ticks of 200 leave 100 and then -100, and the second one reloads.
    m_searchDelay -= static_cast<i32>(std::min<u32>(elapsedMs, 1u << 30));
    if (m_searchDelay < 1)
    {
        m_searchPending = 0;
        m_searchDelay = 0;
        Reload();
    }
}

bool CFavListDialog::OnKeyDown(i32 key, i32 modifiers)
{
    if (g_bSmartphone && key == kKeyEnter)
    {
        // GoToSelected opens a row only if it equals m_lastRow, so setting it here makes one key
        // press enough, in edit mode too.
        m_lastRow = m_listBox.GetSelectedIndex();
        GoToSelected();
        return true;
    }
    return CInputDialog::OnKeyDown(key, modifiers);
}

bool CFavListDialog::OnEnterKey()
{
    if (g_bSmartphone)
        return false;
    OnListTap();
    return true;
}

void CFavListDialog::GetRowText(CStr& text, i32 row)
{
    if (!m_currentSet)
        return;
    // The unsigned cast tests both ends at once: with the page starting at 40, row 39 gives
    // 4294967295 and misses the page, as does a row past its end.
    if (!m_page.empty() && static_cast<u32>(row - m_pageStart) < m_page.size())
    {
        text = m_page[static_cast<size_t>(row - m_pageStart)].name;
        return;
    }
    // Result rows are read one by one by id and never enter m_page. If a record can't be read, the
    // text stays as the caller passed it.
    if (m_resultMode)
    {
        if (row >= 0 && static_cast<size_t>(row) < m_resultIds.size())
        {
            FavoriteRecord record;
            if (m_currentSet->ReadFavorite(m_resultIds[static_cast<size_t>(row)], record))
                text = record.name;
        }
        return;
    }
    CWaitCursor wait;
    // The new page starts at the requested row, so its name is entry 0 and the rows below it are
    // served from memory.
    m_pageStart = row;
    m_page.clear();
    m_currentSet->ListFavorites(m_searchText, m_page, kPageSize, row);
    m_pageFetches.push_back(row);
    if (!m_page.empty())
        text = m_page[0].name;
}

void CFavListDialog::Reload()
{
    // Cached names belong to the old filter or source and must go before the list asks for row
    // texts again.
    m_page.clear();
    // Going through 0 makes the list redraw even when the count stays the same: 12 rows replaced
    // by 12 others would otherwise cause no notification.
    if (m_listBox.m_count != 0)
    {
        m_listBox.m_count = 0;
        m_listBox.NotifyItemsChanged();
    }
    if (m_store && m_currentSet)
    {
        const i32 count = m_resultMode ? static_cast<i32>(m_resultIds.size()) : m_currentSet->CountFavorites(m_searchText);
        if (count != m_listBox.m_count)
        {
            m_listBox.m_count = count;
            m_listBox.NotifyItemsChanged();
        }
    }
    // An existing selection is kept; row 0 is chosen only when there is none.
    if (m_listBox.m_count > 0 && m_listBox.GetSelectedIndex() < 0)
        m_listBox.SelectItem(0);
}

void CFavListDialog::OnListTap()
{
    const u32 now = plat::TickMs();
    if (!m_editMode)
    {
        // Outside edit mode one tap opens the row, so m_lastRow is set first to satisfy the check
        // in GoToSelected.
        m_lastRow = m_listBox.GetSelectedIndex();
        GoToSelected();
    }
    else if (now - m_lastTapTime <= kDoubleTapMs)
    {
        // In edit mode a single tap only selects. m_lastRow still holds the row of the previous
        // tap, so two quick taps on different rows open nothing.
        GoToSelected();
    }
    m_lastRow = m_listBox.GetSelectedIndex();
    m_lastTapTime = now;
}

i32 CFavListDialog::FavoriteIdAt(i32 row)
{
    if (row < 0 || !m_currentSet)
        return -1;
    // Result rows map straight to their ids; otherwise the set is asked with the same filter text
    // that Reload counted with. -1 stands for no favourite.
    if (m_resultMode)
        return static_cast<size_t>(row) < m_resultIds.size() ? m_resultIds[static_cast<size_t>(row)] : -1;
    FavoriteListItem item;
    return m_currentSet->GetNthFavorite(m_searchText, item, row) ? item.id : -1;
}

void CFavListDialog::GoToSelected()
{
    const i32 row = m_listBox.GetSelectedIndex();
    if (row != m_lastRow || row < 0 || row >= m_listBox.m_count || !m_currentSet)
        return;
    const i32 id = FavoriteIdAt(row);
    FavoriteRecord record;
    if (id < 0 || !m_currentSet->ReadFavorite(id, record))
    {
        RunCommand(u"CloseMenu");
        return;
    }
    // The position and name are already in the local record, so the result list can be dropped
    // before the choice is handed on.
    m_resultIds.clear();
    m_resultMode = 0;
    const CGeoPoint position{record.lat, record.lon};
    const CStr icon = FavoriteSetIconName(m_currentSet->GetDisplayName());
    CRecentDestinations::Instance().Add(record.name, icon, position.lon, position.lat);
    // A true result means that the pick has been taken over, and the remaining ways of using the
    // point are skipped.
    if (SubmitPickedLocation(kFavoritePickKind, position, icon, record.name, /*closeDialog=*/true))
        return;
    RunCommand(u"CorrectWantGeo");
    RunCommand(u"CloseDialog");
    // When a destination is wanted, the point goes to the routing dialog, if there is one, and out
    // as the dialog result. Otherwise it is shown on the map.
    if (IsDestinationWanted())
    {
        RunCommand(u"CloseMenu");
        if (m_routingDialog)
            m_routingDialog->SetDestinationInfo(icon, record.name, CStr());
        SetDialogResult(position, u"ico_favorites", record.name);
        return;
    }
    ShowPointOnMap(m_mapView, position, CStr());
    RunCommand(u"CloseMenu");
}

void CFavListDialog::DropEditorConnections()
{
    m_confirmConnection.Disconnect();
    m_cancelConnection.Disconnect();
}

void CFavListDialog::ConnectEditor()
{
    Reconnect(m_confirmConnection, m_pointEditor->m_confirmed, MakeDelegate(this, &CFavListDialog::OnEditorConfirmed));
    Reconnect(m_cancelConnection, m_pointEditor->m_cancelled, MakeDelegate(this, &CFavListDialog::OnEditorCancelled));
}

void CFavListDialog::FillSetCombo()
{
    std::vector<CStr> names;
    m_store->GetDisplayNames(names);
    CListBox& list = m_pointEditor->m_catCombo.GetList();
    list.SetItems(names);
    // The combo index is later passed to GetDbAt in OnEditorConfirmed, so the names must be in the
    // same order as the sets in the store.
    for (i32 i = 0; i < m_store->GetCount(); ++i)
        if (m_store->GetDbAt(i) == m_currentSet)
        {
            list.SelectItem(i);
            break;
        }
}

void CFavListDialog::AddPoint(const std::optional<CStr>& name, const std::optional<i32>& latitude,
                              const std::optional<i32>& longitude)
{
    if (!m_store || !m_pointEditor)
        return;
    m_adding = 1;
    ConnectEditor();
    FillSetCombo();
    // Cleared before the optional values are set, so that a value not given shows as an empty
    // field and not as the text of the last edit.
    m_pointEditor->Clear();
    if (name)
        m_pointEditor->m_nameEdit.SetText(*name);
    if (latitude)
        m_pointEditor->SetLatitude(*latitude);
    if (longitude)
        m_pointEditor->SetLongitude(*longitude);
    ShowDialog(m_pointEditor);
}

void CFavListDialog::OnAdd()
{
    AddPoint(std::nullopt, std::nullopt, std::nullopt);
}

void CFavListDialog::OnEdit()
{
    const i32 row = m_listBox.GetSelectedIndex();
    if (!m_store || !m_pointEditor || row < 0 || row >= m_listBox.m_count)
        return;
    m_adding = 0;
    // The row is remembered, not the id. OnEditorConfirmed looks the id up again, so rows must not
    // shift while the editor is open.
    m_editedRow = row;
    ConnectEditor();
    FillSetCombo();
    const i32 id = FavoriteIdAt(row);
    // A missing set also gives -1, so m_currentSet can be used below without a check of its own.
    if (id < 0)
        return;
    FavoriteRecord record;
    if (m_currentSet->ReadFavorite(id, record))
    {
        m_pointEditor->Fill(&record);
        ShowDialog(m_pointEditor);
    }
}

void CFavListDialog::OnEditorConfirmed()
{
    CComboBox& combo = m_pointEditor->m_catCombo;
    const i32 chosen = combo.GetList().GetSelectedIndex();
    const bool setChosen = chosen >= 0 && static_cast<size_t>(chosen) < combo.GetList().GetItems().size() &&
                           m_store && chosen < m_store->GetCount();
    if (m_adding)
    {
        if (setChosen)
        {
            FavoriteRecord record;
            record.Reset();
            record.name = m_pointEditor->m_nameEdit.GetText();
            record.comments = m_pointEditor->m_commEdit.GetText();
            record.lat = m_pointEditor->GetLatitude();
            record.lon = m_pointEditor->GetLongitude();
            m_store->GetDbAt(chosen)->AddFavorite(record);
            Reload();
        }
    }
    else
    {
        const i32 id = FavoriteIdAt(m_editedRow);
        FavoriteRecord record;
        // The stored record is read again and only the edited fields are replaced, so its other
        // values survive the update.
        if (id >= 0 && m_currentSet && m_currentSet->ReadFavorite(id, record))
        {
            record.id = id;
            if (setChosen)
            {
                record.name = m_pointEditor->m_nameEdit.GetText();
                record.comments = m_pointEditor->m_commEdit.GetText();
                record.lat = m_pointEditor->GetLatitude();
                record.lon = m_pointEditor->GetLongitude();
                m_currentSet->UpdateFavorite(id, record);
            }
            CFavoritesDb* target = m_store ? m_store->GetDbAt(m_store->FindDb(combo.GetEdit().GetText())) : nullptr;
            // The update comes first and the move uses the same local record, so the target set
            // receives the new values.
            if (target && target != m_currentSet)
                MoveFavorite(*m_currentSet, *target, record);
        }
        Reload();
    }
    DropEditorConnections();
}

void CFavListDialog::OnEditorCancelled()
{
    DropEditorConnections();
}

void CFavListDialog::OnRemove()
{
    const i32 row = m_listBox.GetSelectedIndex();
    if (row >= 0 && row < m_listBox.m_count && m_currentSet)
    {
        const i32 id = FavoriteIdAt(row);
        if (id >= 0)
        {
            m_currentSet->DeleteFavorite(id);
            if (m_resultMode)
            {
                // In result mode the id must leave the list as well, or Reload would count a row
                // whose favourite no longer exists.
                auto it = std::find(m_resultIds.begin(), m_resultIds.end(), id);
                if (it != m_resultIds.end())
                    m_resultIds.erase(it);
            }
        }
    }
    Reload();
}
