// The point-of-interest search dialog: categories, the five ways of
// searching, the wiring of the shared list dialogs, the groups of a
// municipality, and the hand-over of a chosen place.
#include "dialogs/destination/poi_search_dialog.h"

#include "addressdb/geocoder.h"
#include "core/char_class.h"
#include "core/cvar.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/address_vars.h"
#include "dialogs/destination/destination_handover.h"
#include "dialogs/destination/final_select_dialog.h"
#include "dialogs/destination/lookup_dialog.h"
#include "dialogs/destination/recent_destinations.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/dialog_stack.h"
#include "gui/keyboard_dialog.h"
#include "gui/keyboard_layout.h"
#include "core/text_convert.h"
#include "gui/localize.h"
#include "gui/screen_flags.h"
#include "poi/poi_categories.h"
#include "routeplan/route_plan.h"
#include "routeplan/route_points.h"
#include "routing/routing_state.h"
#include "scene/map_view.h"
#include "shell/want_destination.h"

#include <cstdlib>

namespace
{
// The points of "rteddlg.route", the route plan of the route dialogs, and
// the position of its last point.
u32 RoutePlanPoints(CGeoPoint* last)
{
    // An empty plan leaves *last untouched, so callers look at the returned count before using the
    // point.
    const std::vector<RoutePoint>& points = g_routePlan.Get().points;
    if (last && !points.empty())
        *last = points.back().position;
    return static_cast<u32>(points.size());
}

// A text that is all at most 0x7F.
bool IsAsciiText(const CStr& text)
{
    for (u32 i = 0; i < text.GetLength(); i++)
        if (text[i] > 0x7F)
            return false;
    return true;
}

// Keeps letters, digits, punctuation and blanks.
CStr StripControlCharacters(const CStr& text)
{
    CStr out;
    for (u32 i = 0; i < text.GetLength(); i++)
    {
        const char16_t c = text[i];
        // Drops 0x00 to 0x1F and 0x7F to 0x9F. This takes out line feeds and the part separator 7,
        // without putting a blank in their place.
        if (c == u' ' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)))
            out += c;
    }
    return out;
}
} // namespace

CPoiSearchDialog::CPoiSearchDialog()
{
    // Apart from the back button, each button sets flags for its way of searching and then calls
    // StartSearch.
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CPoiSearchDialog::OnBackButton)));
    KeepConnection(CSignal::Connect(m_nearButton.m_onClicked, MakeDelegate(this, &CPoiSearchDialog::OnNearButton)));
    KeepConnection(CSignal::Connect(m_routeButton.m_onClicked, MakeDelegate(this, &CPoiSearchDialog::OnRouteButton)));
    KeepConnection(CSignal::Connect(m_mapButton.m_onClicked, MakeDelegate(this, &CPoiSearchDialog::OnMapButton)));
    KeepConnection(CSignal::Connect(m_nearAddressButton.m_onClicked,
                                    MakeDelegate(this, &CPoiSearchDialog::OnNearAddressButton)));
    KeepConnection(CSignal::Connect(m_nearFinishButton.m_onClicked,
                                    MakeDelegate(this, &CPoiSearchDialog::OnNearFinishButton)));
}

CPoiSearchDialog::~CPoiSearchDialog()
{
    DisconnectAll();
}

CControl* CPoiSearchDialog::GetControlByName(const CStr& name)
{
    if (name == u"title")
        return &m_title;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"nearButton")
        return &m_nearButton;
    if (name == u"routeButton")
        return &m_routeButton;
    if (name == u"mapButton")
        return &m_mapButton;
    if (name == u"nearAddressButton")
        return &m_nearAddressButton;
    if (name == u"nearFinishButton")
        return &m_nearFinishButton;
    return nullptr;
}

// Stores the shared address dialog and listens to it. Null is accepted and detaches the pointer,
// which is why the other methods test it before use.
void CPoiSearchDialog::AttachAddressDialog(CAddressDialog* dialog)
{
    m_addressDialog = dialog;
    if (!dialog)
        return;
    KeepConnection(
        CSignal::Connect(dialog->m_cityButtonPressed, MakeDelegate(this, &CPoiSearchDialog::OnCityButtonPressed)));
    // This connection is kept in the address dialog itself, and OnShow makes it again each time
    // the search dialog is shown.
    Reconnect(dialog->m_cityChosenConnection, dialog->m_cityChosen, MakeDelegate(this, &CPoiSearchDialog::OnCityChosen));
    KeepConnection(CSignal::Connect(dialog->m_lookupReset, MakeDelegate(this, &CPoiSearchDialog::OnLookupReset)));
}

void CPoiSearchDialog::AttachFinalSelectDialog(CFinalSelectDialog* dialog)
{
    m_finalSelectDialog = dialog;
    if (dialog)
        KeepConnection(CSignal::Connect(dialog->m_poiChosen, MakeDelegate(this, &CPoiSearchDialog::ShowPoiInfo)));
}

CStr CPoiSearchDialog::CategoryNameAt(i32 index) const
{
    return index < 0 ? CStr() : g_poiNames.GetAt(static_cast<u32>(index));
}

// An index out of range gives 0, which lacks the searchable bit, so StartSearch refuses to run for
// it.
u32 CPoiSearchDialog::FlagWordAt(i32 index) const
{
    if (index < 0 || static_cast<u32>(index) >= g_poiFlags.GetSize())
        return 0;
    return static_cast<u32>(g_poiFlags.GetAt(static_cast<u32>(index)));
}

// Selects the first category whose masked flag word equals the decimal id, and returns its name.
// An empty text means that the id is unknown, the category is not searchable, or the dialog is not
// fully wired yet.
CStr CPoiSearchDialog::SelectCategoryById(const CStr& idText)
{
    const std::string narrow = WideToUtf8(idText).GetData();
    const long id = std::strtol(narrow.c_str(), nullptr, 10);
    const std::vector<i32>& flags = g_poiFlags.Get();
    for (size_t i = 0; i < flags.size(); i++)
    {
        const u32 word = static_cast<u32>(flags[i]);
        if (static_cast<long>(word & kCategoryMask) != id)
            continue;
        // The index is set even if the category is refused below, while id and name keep their old
        // values. StartSearch tests the flags of this index again.
        m_selectedIndex = static_cast<i32>(i);
        if (m_roadNetwork && m_lookupDialog && (word & kCategorySearchable))
        {
            m_categoryId = static_cast<i32>(id);
            m_categoryName = CategoryNameAt(m_selectedIndex);
            return m_categoryName;
        }
        return CStr();
    }
    return CStr();
}

// Shows or hides the street input of the shared address dialog. Visibility and enabling change
// together, and OnShow and OnClose put the street back for other users of that dialog.
void CPoiSearchDialog::SetAddressStreetControls(bool shown)
{
    if (!m_addressDialog)
        return;
    CAddressDialog& a = *m_addressDialog;
    if (shown)
    {
        a.ShowStreetField();
        a.m_streetSel.SetVisible(true);
        a.m_streetSel.Enable(true);
    }
    else
    {
        a.HideStreetField();
        a.m_streetSel.SetVisible(false);
        a.m_streetSel.Enable(false);
    }
}

// Runs one way of searching: 0 without a given point, 1 along the route, 2 around its last point,
// 3 and 4 through the address dialog, -1 by municipality group, -3 around an address just
// received. It opens no list itself; it marks one as pending and OnIdle shows it.
void CPoiSearchDialog::StartSearch(i32 mode)
{
    if (!m_roadNetwork || !m_lookupDialog)
        return;
    const u32 word = FlagWordAt(m_selectedIndex);
    if (!(word & kCategorySearchable))
        return;
    m_category = word & kCategoryMask;
    // Cleared on each start, so a caller that wants the flag must set it after this call, as
    // OnCityButtonPressed does.
    m_returnToCityPick = false;
    m_lookupDialog->SetTitle(m_categoryName);
    const bool municipalityForm = m_categoryId == kMunicipalityFormCategoryA || m_categoryId == kMunicipalityFormCategoryB;
    switch (mode)
    {
    case 0:
        m_listKind = 2;
        SearchNearPoint(m_category, nullptr);
        break;
    case 1:
        m_listKind = 2;
        SearchAlongRoute(m_category);
        break;
    case 2: {
        CGeoPoint last;
        // Two points are the least that make a route with a finish. The near-finish button is
        // enabled by the same condition.
        if (RoutePlanPoints(&last) >= 2)
        {
            m_listKind = 4;
            // Kept in the member because GetRowText measures the distances of list kind 4 from it.
            m_searchPoint = last;
            SearchNearPoint(m_category, &m_searchPoint);
        }
        break;
    }
    case 3:
    case 4:
        if (!m_addressDialog)
            return;
        // Mode 3 asks for a full address. Mode 4 does the same for the two municipality-form
        // categories, without the street; other categories let the user pick a city alone.
        if (mode == 3 || municipalityForm)
        {
            if (mode == 3)
            {
                m_addressDialog->m_deferHouseNumberStep = false;
                SetAddressStreetControls(true);
            }
            else
            {
                m_addressDialog->m_noSetWantDest = true;
            }
            // The address dialog hands its point back as a dialog result; the
            // application's copy is saved (once while waiting) and cleared, so
            // that the point does not become the route's destination.
            if (!m_waitingForAddress)
                RunCommand(u"PushAppWantDest");
            // Guards the push above: a second pass through here while still waiting must not save
            // again, as the answer is followed by a single pop.
            m_waitingForAddress = true;
            m_addressDialog->m_closeWithCloseDialog = true;
            // Overwrites the state found when the dialog was shown. Mode -3 and OnClose bring it
            // back from m_savedWantDestination.
            SetDestinationWanted(true);
            ShowDialog(m_addressDialog);
            if (mode == 4)
            {
                // OnLookupClosedNearPoint reads this flag to tell whether to return to mode 4 or
                // mode 3.
                m_addressDialog->m_deferHouseNumberStep = true;
                SetAddressStreetControls(false);
            }
        }
        else
        {
            m_addressDialog->m_deferHouseNumberStep = false;
            SetAddressStreetControls(true);
            // Makes OnLookupClosed return to the city choice when the list is left without a group
            // having been opened.
            m_returnToCityPick = true;
            m_addressDialog->m_closeWithCloseDialog = true;
            m_addressDialog->m_cityOnlyMode = true;
            ShowDialog(m_addressDialog);
        }
        // No list can be pending yet, since the address or city is still to be chosen. The search
        // goes on from OnTick, RunPushedLookup or OnCityChosen.
        return;
    case -1:
        // The rows of this list are groups, so the final dialog is put in municipality mode and
        // the row count is the number of groups.
        m_listKind = 0;
        if (m_finalSelectDialog)
        {
            m_finalSelectDialog->m_mode = kFinalSelectMunicipality;
            m_finalSelectDialog->m_poiCategory = 0;
        }
        m_rowCount = m_geocoder ? static_cast<i32>(m_geocoder->GetPoiCategoryGroupCount(m_category)) : 0;
        break;
    case -3:
        // The address has arrived, so the state from before the question is restored. The caller
        // must have set m_searchPoint.
        SetDestinationWanted(m_savedWantDestination != 0);
        m_listKind = 4;
        SearchNearPoint(m_category, &m_searchPoint);
        break;
    default:
        return;
    }
    // The cache is keyed by row number, and the same row means another record in the new list.
    m_recordCache.Clear();
    m_listPending = true;
}

void CPoiSearchDialog::OnBackButton()
{
    QueueCommand(u"CloseDialog");
}

void CPoiSearchDialog::OnNearButton()
{
    m_fromNearDestination = false;
    if (m_addressDialog)
        m_addressDialog->m_noSetWantDest = false;
    StartSearch(0);
}

void CPoiSearchDialog::OnRouteButton()
{
    m_fromNearDestination = false;
    if (m_addressDialog)
        m_addressDialog->m_noSetWantDest = false;
    StartSearch(1);
}

void CPoiSearchDialog::OnNearFinishButton()
{
    // Lists near the finish and near an address are both of kind 4. This flag tells them apart in
    // OnIdle, so that closing this one does not lead back to the address input.
    m_fromNearDestination = true;
    if (m_addressDialog)
        m_addressDialog->m_noSetWantDest = false;
    StartSearch(2);
}

void CPoiSearchDialog::OnNearAddressButton()
{
    m_fromNearDestination = false;
    if (m_addressDialog)
    {
        // Set before StartSearch, which shows the address dialog at once in this mode.
        m_addressDialog->m_noSetWantDest = true;
        m_addressDialog->m_deferHouseNumberStep = false;
        SetAddressStreetControls(true);
    }
    StartSearch(3);
}

void CPoiSearchDialog::OnMapButton()
{
    m_fromNearDestination = false;
    if (m_addressDialog)
        m_addressDialog->m_noSetWantDest = false;
    StartSearch(4);
}

// Points the callbacks of the shared list dialogs at this dialog. It runs before each list is
// shown, since the connections are kept in those dialogs and not here.
void CPoiSearchDialog::ConnectListCallbacks()
{
    if (m_finalSelectDialog)
        Reconnect(m_finalSelectDialog->m_textConnection, m_finalSelectDialog->m_itemTextRequested,
                  MakeDelegate(this, &CPoiSearchDialog::GetRowText));
    if (m_lookupDialog)
    {
        Reconnect(m_lookupDialog->m_okConnection, m_lookupDialog->m_okPressed,
                  MakeDelegate(this, &CPoiSearchDialog::OnOkPressed));
        Reconnect(m_lookupDialog->m_textChangedConnection, m_lookupDialog->m_textChanged,
                  MakeDelegate(this, &CPoiSearchDialog::OnTextChanged));
    }
    // Kind 0 is left out, because StartSearch and OnLookupClosed have already set the municipality
    // mode for it.
    if (m_listKind != 0 && m_finalSelectDialog)
    {
        m_finalSelectDialog->m_mode = kFinalSelectPoi;
        m_finalSelectDialog->m_poiCategory = m_categoryId;
    }
}

// Drops the handler for the closing of the lookup dialog, so that it cannot start another search
// once this dialog is done.
void CPoiSearchDialog::DisconnectAll()
{
    m_lookupClosedConnection.Disconnect();
}

// Shows a list that StartSearch, OpenGroup or OnLookupClosed left pending. If a list dialog is not
// attached yet, the request stays pending.
void CPoiSearchDialog::OnIdle()
{
    if (!m_listPending || !m_lookupDialog || !m_finalSelectDialog)
        return;
    ConnectListCallbacks();
    // Choosing a row of the group list opens that group; in the other kinds the row is a place and
    // ends the search.
    if (m_listKind == 0)
        Reconnect(m_finalSelectDialog->m_chosenConnection, m_finalSelectDialog->m_itemChosen,
                  MakeDelegate(this, &CPoiSearchDialog::OnGroupChosen));
    else
        Reconnect(m_finalSelectDialog->m_chosenConnection, m_finalSelectDialog->m_itemChosen,
                  MakeDelegate(this, &CPoiSearchDialog::OnResultChosen));
    // A list around an entered address returns to the address input when closed. The other lists
    // go through OnLookupClosed.
    if (m_listKind == 4 && !m_fromNearDestination)
        Reconnect(m_lookupClosedConnection, m_lookupDialog->m_closed,
                  MakeDelegate(this, &CPoiSearchDialog::OnLookupClosedNearPoint));
    else
        Reconnect(m_lookupClosedConnection, m_lookupDialog->m_closed,
                  MakeDelegate(this, &CPoiSearchDialog::OnLookupClosed));
    if (m_listKind == 0)
        m_lookupDialog->SetTitle(u"dlg_lookup_title_city");
    // The count has to be in place before OnOkPressed below copies it into the final selection
    // dialog.
    m_lookupDialog->m_resultCount = m_rowCount;
    ShowDialog(m_lookupDialog);
    m_lookupDialog->ClearInput(false);
    m_listPending = false;
    // These kinds already have their rows, so the final selection opens on top of the input. The
    // group list waits for the user to type.
    if (m_listKind == 1 || m_listKind == 2 || m_listKind == 4)
        OnOkPressed();
}

bool CPoiSearchDialog::NearFinishWanted() const
{
    return RoutePlanPoints(nullptr) >= 2;
}

void CPoiSearchDialog::OnTick(u32)
{
    const bool want = NearFinishWanted();
    const i32 appType = NavAppType();
    if (appType == 0)
    {
        // The button is touched when its state differs from the wanted one, not on each tick.
        // Without a route it stays visible but disabled.
        if (m_nearFinishButton.IsVisibleAndEnabled() != want)
        {
            m_nearFinishButton.SetVisible(true);
            m_nearFinishButton.Enable(want);
        }
    }
    else if (appType == 1)
    {
        m_nearFinishButton.SetVisible(false);
    }
    const bool gps = m_addressDialog && m_addressDialog->m_lastGpsPositionValid;
    // Searching nearby needs a position, so the button follows the validity of the last GPS
    // position.
    if (m_nearButton.IsEnabled() != gps)
        m_nearButton.Enable(gps);

    // The route-type question closes before it posts "PushPoiLookup": the
    // flag is taken once the dialog is on top.
    if (m_pushLookup && GetTopDialog() == this)
        RunPushedLookup();

    if (m_waitingForAddress && IsDialogResultAvailable())
    {
        // The address dialog answers with a first position only; the second
        // position of an older result does not count.
        CGeoPoint point;
        CStr text1;
        CStr text2;
        TakeDialogResult(point, text1, text2);
        // One coordinate below 0x70000000 is enough to count as a position. If both are at or
        // above it, as with 0x7FFFFFFF twice, the result is ignored and the waiting goes on.
        if (point.lat < 0x70000000 || point.lon < 0x70000000)
        {
            RunCommand(u"PopAppWantDest");
            // Cleared along with the pop, so that OnClose does not pop a second time.
            m_waitingForAddress = false;
            SetDestinationWanted(false);
            // Must be set before StartSearch(-3), which searches around this member.
            m_searchPoint = point;
            StartSearch(-3);
        }
    }
}

// True when an address was asked for and the stored address variables hold a set point, so the
// search can go on without a dialog result.
bool CPoiSearchDialog::WaitsForHeldAddress() const
{
    return m_addressDialog && m_waitingForAddress &&
           IsStoredPointSet(CGeoPoint(g_addrGeoLat.Get(), g_addrGeoLon.Get()));
}

void CPoiSearchDialog::RunPushedLookup()
{
    if (!m_pushLookup)
        return;
    // Cleared before the test, so a request is used up even when no address is held and cannot
    // fire later by surprise.
    m_pushLookup = false;
    if (!WaitsForHeldAddress())
        return;
    // The same steps as for an answer in OnTick, with the point taken from the address variables.
    RunCommand(u"PopAppWantDest");
    m_waitingForAddress = false;
    SetDestinationWanted(false);
    m_searchPoint = CGeoPoint(g_addrGeoLat.Get(), g_addrGeoLon.Get());
    StartSearch(-3);
}

void CPoiSearchDialog::OnBroughtToTop()
{
    // Back on top of a closed dialog; a fresh showing takes the flag in
    // OnShow.
    if (IsOnStack())
        RunPushedLookup();
}

void CPoiSearchDialog::ShowTitle()
{
    if (m_title.GetText() != m_categoryName)
        m_title.SetText(m_categoryName);
}

void CPoiSearchDialog::OnShow()
{
    if (m_geocoder)
        m_geocoder->ResetSearch();
    m_fromNearDestination = false;
    if (m_addressDialog)
    {
        // The address dialog is shared, so flags left by an earlier search are reset before the
        // user picks a new way.
        m_addressDialog->m_noSetWantDest = false;
        m_addressDialog->m_deferHouseNumberStep = false;
        SetAddressStreetControls(true);
    }
    ShowTitle();
    m_recordCache.Clear();
    m_listPending = false;
    // Taken before a search can change the state; mode -3 and OnClose restore it from here.
    m_savedWantDestination = IsDestinationWanted() ? 1 : 0;
    const i32 appType = NavAppType();
    if (appType == 0)
    {
        m_routeButton.SetVisible(true);
        // A search along the route needs at least one item in the itinerary.
        m_routeButton.Enable(m_routingState && m_routingState->GetItineraryItemCount() > 0);
    }
    else if (appType == 1)
    {
        m_routeButton.SetVisible(false);
    }
    if (m_addressDialog)
        Reconnect(m_addressDialog->m_cityChosenConnection, m_addressDialog->m_cityChosen,
                  MakeDelegate(this, &CPoiSearchDialog::OnCityChosen));
    // Has to come last: it may start a search that sets m_listPending and reads
    // m_savedWantDestination, and both are initialised above.
    RunPushedLookup();
}

void CPoiSearchDialog::OnClose()
{
    if (m_geocoder)
        m_geocoder->ResetSearch();
    if (m_addressDialog)
    {
        m_addressDialog->m_noSetWantDest = false;
        m_addressDialog->m_deferHouseNumberStep = false;
        SetAddressStreetControls(true);
    }
    m_recordCache.Clear();
    // Left while an address choice was open: the application's copy saved for
    // it comes back.
    if (m_waitingForAddress)
        RunCommand(u"PopAppWantDest");
    m_waitingForAddress = false;
    if (m_addressDialog)
        m_addressDialog->m_closeWithCloseDialog = false;
    DisconnectAll();
    // When the address dialog acts as destination chooser the state is cleared, otherwise it
    // returns to what OnShow found.
    if (m_addressDialog && m_addressDialog->m_destinationChooser)
        SetDestinationWanted(false);
    else
        SetDestinationWanted(m_savedWantDestination != 0);
    if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard())
        keyboard->SetAllowedChars(nullptr);
}

void CPoiSearchDialog::OnSkinLoaded()
{
    ShowTitle();
}

// Decides where the user lands after leaving a list: back in the groups, back in the city choice,
// or in this dialog.
void CPoiSearchDialog::OnLookupClosed()
{
    DisconnectAll();
    if (m_listKind == 1)
    {
        // The group was reached through the group list, so that list is counted again and made
        // pending.
        if (m_returnToGroups)
        {
            m_rowCount = m_geocoder ? static_cast<i32>(m_geocoder->GetPoiCategoryGroupCount(m_category)) : 0;
            if (m_lookupDialog)
                m_lookupDialog->SetTitle(CategoryNameAt(m_selectedIndex));
            m_listKind = 0;
            if (m_finalSelectDialog)
            {
                m_finalSelectDialog->m_mode = kFinalSelectMunicipality;
                m_finalSelectDialog->m_poiCategory = 0;
            }
            m_listPending = true;
        }
        else
        {
            // The group was opened directly from a chosen city, so there is no group list to
            // return to. The flag is set again for the next group, as OnCityChosen clears it just
            // for its own.
            m_returnToGroups = true;
            m_listKind = 0;
            if (m_finalSelectDialog)
            {
                m_finalSelectDialog->m_mode = kFinalSelectMunicipality;
                m_finalSelectDialog->m_poiCategory = 0;
            }
            // Cleared so that the city choice below can open again.
            m_groupJustOpened = false;
        }
    }
    // A lookup dialog closed because a group was just opened must not bring the city choice back
    // over the new list.
    if (m_returnToCityPick && !m_groupJustOpened)
    {
        m_returnToCityPick = false;
        StartSearch(4);
    }
    m_groupJustOpened = false;
}

void CPoiSearchDialog::OnLookupClosedNearPoint()
{
    StartSearch(m_addressDialog && m_addressDialog->m_deferHouseNumberStep ? 4 : 3);
}

// Switches from the group list to the places of one group and leaves the new list pending for
// OnIdle.
void CPoiSearchDialog::OpenGroup(i32 row)
{
    m_groupJustOpened = true;
    // The unsigned comparison covers both ends: with first 10 and count 5, row 12 gives 2 and
    // passes, while row 9 wraps to a huge value and is refused. A forced opening skips the test,
    // because its group does not come from the shown list.
    if (!m_forceOpenGroup && m_lookupDialog &&
        static_cast<u32>(row - m_lookupDialog->m_firstResult) >= static_cast<u32>(m_lookupDialog->m_resultCount))
        return;
    // The permission holds for one call.
    m_forceOpenGroup = false;
    if (m_lookupDialog)
        m_lookupDialog->ClearInput(true);
    // A negative row is still stored, so that later calls see that no group is open.
    m_groupIndex = row;
    if (row < 0)
        return;
    m_rowCount = m_geocoder ? m_geocoder->GetPoiGroupSize(m_category, static_cast<u32>(row)) : 0;
    if (m_lookupDialog)
        m_lookupDialog->SetTitle(CategoryNameAt(m_selectedIndex));
    m_listKind = 1;
    if (m_finalSelectDialog)
    {
        m_finalSelectDialog->m_mode = kFinalSelectPoi;
        m_finalSelectDialog->m_poiCategory = 0;
    }
    m_recordCache.Clear();
    m_listPending = true;
    if (m_lookupDialog)
        CControl::SetFocus(&m_lookupDialog->GetEdit(), CControl::kFocusNone);
}

void CPoiSearchDialog::OnCityButtonPressed()
{
    StartSearch(-1);
    // Set after StartSearch, which clears it.
    m_returnToCityPick = true;
}

void CPoiSearchDialog::OnCityChosen(i32 municipality)
{
    if (!m_geocoder)
        return;
    MunicipalityRecord record;
    const bool read = municipality >= 0 && m_geocoder->GetMunicipality(static_cast<u32>(municipality), &record) != 0;
    // The user came from the city choice and saw no group list, so closing the places must not
    // lead to one.
    m_returnToGroups = false;
    if (!read)
        return;
    std::vector<u32> groups;
    // Looks for the groups of this category by the name of the municipality. If there are several
    // the first is opened; if there are none, nothing opens.
    m_geocoder->FindPoiMunicipalities(static_cast<u16>(m_category & 0xFFFF), record.name, groups,
                                      static_cast<u16>(g_charsetID.Get() & 0xFFFF), 1);
    if (!groups.empty())
    {
        m_forceOpenGroup = true;
        OpenGroup(static_cast<i32>(groups.front()));
    }
}

// After a reset, the closing of the lookup dialog no longer starts a follow-up search here.
void CPoiSearchDialog::OnLookupReset()
{
    m_lookupClosedConnection.Disconnect();
}

// For category 12 the icon is "$12" on a high-resolution screen and "sett_poi_12" otherwise.
CStr CPoiSearchDialog::ResultIcon() const
{
    CStr icon;
    icon.Format(g_bHighResScreen ? u"$%d" : u"sett_poi_%d", m_categoryId);
    return icon;
}

// Takes the chosen place as the result: it is added to the recent destinations, then offered to
// the hand-over, and otherwise shown on the map or returned as dialog result.
void CPoiSearchDialog::OnResultChosen(u32 row)
{
    m_groupJustOpened = false;
    RunCommand(u"CorrectWantGeo");
    CStr text;
    CGeoPoint position;
    CGeoPoint position2;
    if (m_listKind == 1)
    {
        if (!m_geocoder || m_groupIndex < 0)
            return;
        const i32 size = m_geocoder->GetPoiGroupSize(m_category, static_cast<u32>(m_groupIndex));
        SearchResultRecord record;
        // Compared in 64 bits, so a large unsigned row cannot turn negative, and a group size of
        // zero or less refuses each row.
        if (static_cast<i64>(row) >= size ||
            !m_geocoder->GetPoiInGroup(row, m_category, static_cast<u32>(m_groupIndex), &record))
            return;
        CStr place;
        m_geocoder->GetPoiGroupPlaceText(&place, m_category, static_cast<u32>(m_groupIndex));
        const bool alternate = IsAsciiText(place);
        // Without a separator the alternate part would be empty, so the full name is used even if
        // the alternate form is preferred.
        const bool nameSplit = record.name.Find(u'\x07') < record.name.GetLength();
        text = PoiTextPart(record.name, alternate && nameSplit);
        CStr details = record.address.Find(u'\x07') < record.address.GetLength()
                           ? PoiTextPart(record.address, alternate)
                           : record.address;
        // The address can span several lines; the line feeds must go before it is joined to the
        // name.
        details = StripControlCharacters(details);
        CStr icon;
        icon.Format(u"ico_poi_%d", static_cast<i32>(record.category));
        // Longitude comes first here, whereas CGeoPoint below takes the latitude first.
        CRecentDestinations::Instance().Add(details.IsEmpty() ? text : text + u", " + details, icon,
                                            record.longitude, record.latitude);
        position = CGeoPoint(record.latitude, record.longitude);
        position2 = CGeoPoint(record.latitude2, record.longitude2);
    }
    else
    {
        if (row >= m_results.size())
            return;
        const PoiHit& hit = m_results[row];
        text = ResultText(hit);
        CRecentDestinations::Instance().Add(text, ResultIcon(), hit.position.lon, hit.position.lat);
        position = hit.position;
        position2 = hit.position2;
    }

    const CStr icon = ResultIcon();
    // SubmitPickedLocation takes a single position, so the second one is stored beforehand.
    SetPickedSecondPosition(position2);
    // A true result means that the place has been taken over, and the steps below are skipped.
    if (SubmitPickedLocation(4, position, icon, text, true))
        return;
    // Nobody waits for a destination, so the place is just shown on the map, if there is one, and
    // the menu closes.
    if (!IsDestinationWanted())
    {
        if (m_mapView)
            ShowPointOnMap(m_mapView, position, CStr(u"-"));
        RunCommand(u"CloseMenu");
    }
    else
    {
        // A destination chooser still needs its dialogs for the answer, so the menu stays open for
        // it.
        if (!m_addressDialog || !m_addressDialog->m_destinationChooser)
            RunCommand(u"CloseMenu");
        if (m_routingDialog)
        {
            CStr lineIcon;
            lineIcon.Format(u"sett_poi_%d", m_categoryId);
            m_routingDialog->SetDestinationInfo(lineIcon, text, CStr());
        }
        SetDialogResultEx(position, position2, u"icon_poi", text);
    }
    QueueCommand(u"POIStatusChanged");
}

// Builds the command for the information popup. Hits in memory are named by id, as in "1B345", and
// records of a group by index with a "#", as in "2B#345".
void CPoiSearchDialog::ShowPoiInfo(u32 row)
{
    CStr command;
    if (m_listKind == 2 || m_listKind == 4)
    {
        if (row >= m_results.size())
            return;
        const PoiHit& hit = m_results[row];
        command.Format(u"PopupFavPoiInfo %dB%d", IsLocalResult(hit) ? 1 : 2, static_cast<i32>(hit.id));
    }
    else
    {
        u32 value = 0;
        // The index comes from the cache that GetRowText fills. A row whose text was not
        // requested, or that has dropped out of the cache, opens nothing.
        if (!m_recordCache.Find(row, &value))
            return;
        CStr place;
        if (m_geocoder && m_groupIndex >= 0)
            m_geocoder->GetPoiGroupPlaceText(&place, m_category, static_cast<u32>(m_groupIndex));
        // An ASCII place text gives 2, in line with GetRowText preferring the alternate label for
        // such a group. Hits outside the user's country get 2 above in the same way.
        command.Format(u"PopupFavPoiInfo %dB#%d", IsAsciiText(place) ? 2 : 1, static_cast<i32>(value));
    }
    QueueCommand(command);
}
