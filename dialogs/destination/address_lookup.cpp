// The address dialog's side of the lookup: the handlers it installs in the
// lookup and final selection dialogs, the search on every change of the
// typed text (municipalities and streets), the keyboard narrowed to the
// characters that may follow, the match count, the list opened by itself
// when the matches fit on one screen, OK, and the texts of the list rows.
#include "addressdb/geocoder.h"
#include "addressdb/next_chars.h"
#include "core/address_words.h"
#include "core/translit.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/address_recent.h"
#include "dialogs/destination/address_vars.h"
#include "dialogs/destination/final_select_dialog.h"
#include "dialogs/destination/lookup_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/keyboard_dialog.h"
#include "gui/keyboard_layout.h"
#include "gui/localize.h"
#include "shell/screen_metrics.h"

#include <algorithm>

namespace
{
// The row distance text: "\[ / %0.1lf km]" after a text that already holds
// a bracket, "\[%0.1lf km]" otherwise.
void AppendDistance(CStr& text, CFixed metres)
{
    // The fixed-point value has 32 fraction bits, so dividing by 2^32 gives metres and by 1000
    // kilometres: a raw value of 1500 * 2^32 prints as 1.5.
    const double km = static_cast<double>(metres.raw) / 4294967296.0 / 1000.0;
    // Municipality names often arrive with their region in brackets, added by GetMunicipalityName;
    // the distance then takes the form with the slash.
    const bool bracketed = text.Find(u'[') < text.GetLength() || text.Find(u'(') < text.GetLength();
    CStr d;
    d.Format(bracketed ? u"\\[ / %0.1lf km]" : u"\\[%0.1lf km]", km);
    text += d;
}
} // namespace

// OnShow calls this on each showing. Either dialog may be absent, so the two are checked
// separately and whatever exists is connected.
void CAddressDialog::InstallLookupCallbacks()
{
    if (m_finalSelectDialog)
        Reconnect(m_finalSelectDialog->m_textConnection, m_finalSelectDialog->m_itemTextRequested,
                  MakeDelegate(this, &CAddressDialog::GetLookupItemText));
    if (m_lookupDialog)
    {
        Reconnect(m_lookupDialog->m_okConnection, m_lookupDialog->m_okPressed,
                  MakeDelegate(this, &CAddressDialog::OnLookupOk));
        Reconnect(m_lookupDialog->m_textChangedConnection, m_lookupDialog->m_textChanged,
                  MakeDelegate(this, &CAddressDialog::OnLookupTextChanged));
    }
}

// Both closing paths, OnClose and OnLookupClosed, end here. After the disconnect a closing lookup
// is not reported until OnTick connects the signal again.
void CAddressDialog::ReleaseLookupConnections()
{
    CSignal::EmitNoArgs(m_lookupReset);
    m_lookupClosedConnection.Disconnect();
}

void CAddressDialog::OnLookupClosed()
{
    ReleaseLookupConnections();
}

// Turns typed text into the form the database is searched with. Latin letters become Cyrillic for
// a 1251 database, and for keyboard script 4, the value of code page 1256, the characters are
// reversed, so "abc" becomes "cba". Street searches also upper-case the result, while municipality
// searches pass it on unchanged.
CStr CAddressDialog::SearchForm(const CStr& typed) const
{
    CStr text = typed;
    if (m_geocoder && m_geocoder->GetCodePage(0) == 1251)
        text = LatinToCyrillic(text);
    if (g_charsetID.Get() == 4)
        text.MakeReverse();
    return text;
}

// Takes the text as typed, not its search form, because the Latin keys that can continue it depend
// on what the user really entered.
void CAddressDialog::ApplyKeyboardRestriction(const NextCharSet& next, const CStr& typed)
{
    CKeyboardDialog* keyboard = CLookupDialog::Keyboard();
    if (!keyboard)
        return;
    CStr allowed = NextCharsToText(next);
    // The search returns Cyrillic characters for such a database, so the Latin keys that lead to
    // them are added; otherwise a user typing in Latin would find them blocked.
    if (m_geocoder && m_geocoder->GetCodePage(0) == 1251)
        allowed += TranslitNextChars(typed.GetString());
    // If no character can follow a typed text, backspace stays allowed so that the user can still
    // correct it. With nothing typed there is nothing to delete.
    if (allowed.IsNotEmpty())
        keyboard->SetAllowedChars(allowed.GetString());
    else if (typed.IsNotEmpty())
        keyboard->SetAllowedChars(u"\b");
    else
        keyboard->SetAllowedChars(u"");
}

// Runs on each change of the input. It stores the text, settles which list is meant, then searches
// that list and hands the count to ShowResultCount, which may open the list. The text and mode are
// stored even when a dialog is missing, so that later calls find them current.
void CAddressDialog::OnLookupTextChanged(const CStr& text)
{
    AddressLookupState& state = AddressLookup();
    // A new text outdates a point that was chosen automatically. House number entry is the
    // exception, since it refines the street already chosen.
    if (m_lookupListMode != kListHouseNumbers)
        state.pointAutoChosen = 0;
    state.lastLookupText = text;
    // Modes can be stored with a negative sign; from here on the comparisons need the positive
    // value.
    if (m_lookupListMode < 0)
        m_lookupListMode = -m_lookupListMode;
    if (!m_lookupDialog || !m_finalSelectDialog)
        return;
    // A recent list shows the whole list's count; an empty text keeps the
    // recent list for OK, a typed one searches the whole list.
    if (m_lookupListMode == kListRecentMunicipalities)
    {
        m_lookupDialog->m_resultCount = m_geocoder ? static_cast<i32>(m_geocoder->GetMunicipalityCount()) : 0;
        ShowResultCount(m_lookupDialog->m_resultCount, 0, text.IsEmpty());
        if (text.IsEmpty())
            return;
        m_lookupListMode = kListMunicipalities;
    }
    else if (m_lookupListMode == kListRecentStreets)
    {
        const u32 city = static_cast<u32>(g_addrCity.Get());
        m_lookupDialog->m_resultCount =
            m_geocoder ? static_cast<i32>(m_geocoder->GetMunicipalityStreetCount(city)) : 0;
        ShowResultCount(m_lookupDialog->m_resultCount, 0, text.IsEmpty());
        if (text.IsEmpty())
        {
            // Rows name streets by their index again, not by an earlier
            // search's matches.
            DetachStreetNames(true);
            // The only street of the municipality is chosen at once.
            if (m_lookupDialog->m_resultCount == 1)
            {
                // ShowResultCount may just have switched the mode to the full street list. The row
                // is selected under the recent-streets mode, and the mode found here is put back
                // afterwards.
                m_streetLookupActive = false;
                const i32 mode = m_lookupListMode;
                m_lookupListMode = kListRecentStreets;
                m_finalSelectDialog->SelectRow(0);
                state.pointAutoChosen = 1;
                m_lookupListMode = mode;
            }
            return;
        }
        m_lookupListMode = kListStreets;
    }

    // The limits from the previous text are lifted before the new search. The early returns below
    // therefore leave an unrestricted keyboard, not one narrowed for an older text.
    if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard())
        keyboard->SetAllowedChars(nullptr);
    if (!m_geocoder)
        return;
    if (m_lookupListMode == kListHouseNumbers)
    {
        SearchHouseNumbers(text);
        return;
    }
    if (m_lookupListMode == kListCrossings)
    {
        SearchCrossings(text);
        return;
    }
    const u16 script = static_cast<u16>(g_charsetID.Get());
    if (m_lookupListMode == kListMunicipalities)
    {
        if (!g_addrCountryValid.Get())
            return;
        std::vector<MunicipalityRecord> results;
        NextCharSet next;
        u32 count = 0;
        m_geocoder->SearchMunicipalities(SearchForm(text), results, next, &count, /*countAll=*/true, script, 1);
        ApplyKeyboardRestriction(next, text);
        m_finalSelectDialog->m_searchText = text;
        // Municipality rows are named by their index, so the matches are passed on as one run: a
        // first index of 120 and a count of 5 stand for 120 to 124.
        const i32 first = results.empty() ? 0 : results.front().index;
        ShowResultCount(static_cast<i32>(count), first, false);
    }
    else if (m_lookupListMode == kListStreets)
    {
        if (!g_addrCountryValid.Get() || !g_addrCityValid.Get())
            return;
        CStr search = SearchForm(text);
        // The case is folded here and again in FillStreetNameCache; both must prepare the text
        // alike, or the rows would not belong to the count shown.
        search.MakeUpper();
        std::vector<StreetRecord> results;
        NextCharSet next;
        u32 count = 0;
        const u32 city = static_cast<u32>(g_addrCity.Get());
        m_geocoder->SearchStreets(city, search, results, next, &count, script, 0);
        ApplyKeyboardRestriction(next, text);
        if (text.IsNotEmpty())
        {
            m_finalSelectDialog->m_searchText = text;
            // Street matches are numbered by position from 0, not by index, and the count is
            // capped because FillStreetNameCache supplies no more than kStreetListLimit names.
            ShowResultCount(std::min(static_cast<i32>(count), kStreetListLimit), 0, true);
        }
        else
        {
            m_finalSelectDialog->m_searchText = CStr();
            // Map entries from a typed search are keyed by match position. They must go before the
            // rows mean street indexes again, or row 3 would show the third-position match of the
            // old search.
            DetachStreetNames(true);
            ShowResultCount(static_cast<i32>(m_geocoder->GetMunicipalityStreetCount(city)), 0, true);
        }
    }
}

// Publishes a result and decides whether the list opens by itself. Both dialogs are used without a
// check, so the caller must have made sure that they exist.
void CAddressDialog::ShowResultCount(i32 count, i32 first, bool toFullList)
{
    AddressLookupState& state = AddressLookup();
    CLookupDialog& lookup = *m_lookupDialog;
    CFinalSelectDialog& list = *m_finalSelectDialog;
    lookup.m_firstResult = first;
    lookup.m_resultCount = count;
    // An empty text starts from plain mode; nested browsing is switched on again below only for
    // streets or crossings whose full list fits on a page.
    if (state.lastLookupText.IsEmpty())
    {
        lookup.SetNestedMode(false);
        list.m_browseAll = 0;
    }
    CStr label;
    label.Format(u"%d", count < 1 ? 0 : count);
    lookup.GetCountLabel().SetText(label);
    // One match is enough to enable OK. With no match the button is left in its present state.
    if (count >= 1 && !lookup.GetOkButton().IsVisibleAndEnabled())
        lookup.GetOkButton().Enable(true);
    // Outside 1 to 14 the list does not open by itself. Clearing the flag lets a later text that
    // brings the count back into range open it again.
    if (count < 1 || count > 14)
    {
        m_finalSelectionShown = false;
        return;
    }
    // The list opens by itself when the matches fit on one of its pages.
    const i32 threshold = static_cast<i32>(CFinalSelectDialog::RowsPerPageForClass(GetScreenClass()));
    // If a page holds 6 rows, 5 matches open the list and 7 do not.
    if (count > threshold)
    {
        m_finalSelectionShown = false;
        list.m_browseAll = 0;
        return;
    }
    // The list has already been opened for a count that fits, so further typing within that range
    // does not open it again.
    if (m_finalSelectionShown)
    {
        list.m_browseAll = 0;
        return;
    }
    m_finalSelectionShown = true;
    // The mode is kept in a local because m_lookupListMode may change below, while the later tests
    // still need the mode in force on entry.
    const i32 mode = m_lookupListMode;
    if (state.lastLookupText.IsEmpty() && (mode == kListStreets || mode == kListCrossings))
    {
        lookup.SetNestedMode(true);
        list.m_browseAll = 1;
    }
    list.m_itemCount = static_cast<u32>(count);
    list.m_firstItem = static_cast<u32>(first);
    list.ShowRows(count);
    if (mode == kListStreets || mode == kListRecentStreets || mode == -kListRecentStreets)
    {
        list.m_contextCity = m_cityEdit.GetText();
        list.m_clearCacheOnClose = 1;
        // After typing, a row number is a match position, so the names must be put in place
        // beforehand. With an empty text the rows are street indexes, and GetStreetName loads them
        // on demand.
        if (state.lastLookupText.IsNotEmpty())
            FillStreetNameCache();
    }
    if (toFullList)
    {
        if (mode == kListRecentStreets || mode == -kListRecentStreets)
            m_lookupListMode = kListStreets;
        else if (mode == kListRecentMunicipalities || mode == -kListRecentMunicipalities)
            m_lookupListMode = kListMunicipalities;
    }
    // A list that is already the top dialog is not shown a second time.
    if (GetTopDialog() != &list)
    {
        if (mode == 3 || mode == 4 || mode == -3 || mode == -4)
            list.m_clearCacheOnClose = 1;
        ShowDialog(&list);
    }
}

// Repeats the street search and stores the names by match position, so that GetStreetName finds
// them as cached entries. Until DetachStreetNames(true) or a rebuild, the map must not be read as
// indexed by street.
void CAddressDialog::FillStreetNameCache()
{
    if (!m_geocoder)
        return;
    AddressLookupState& state = AddressLookup();
    CStr search = SearchForm(state.lastLookupText);
    search.MakeUpper();
    const u32 city = static_cast<u32>(g_addrCity.Get());
    std::vector<StreetRecord> results;
    NextCharSet next;
    u32 count = 0;
    m_geocoder->SearchStreets(city, search, results, next, &count, static_cast<u16>(g_charsetID.Get()),
                              state.lastLookupText.IsEmpty() ? 0 : kStreetListLimit);
    MunicipalityRecord m;
    m_geocoder->GetMunicipality(city, &m);
    const u32 n = std::min<u32>(static_cast<u32>(results.size()), kStreetListLimit);
    // The map has one entry per street of the municipality, so its size is a limit of its own
    // beside the number of results.
    for (u32 k = 0; k < n && k < m_streetNameMap.size(); k++)
    {
        const StreetRecord& street = results[k];
        CStr text = street.name;
        if (text.IsEmpty())
        {
            text = u"__munic_center";
            TranslateText(text);
        }
        const i16 slot = AllocNameSlot(text);
        m_streetNameMap[k] = slot;
        // The street's place in its municipality: its record number less the
        // municipality's first street.
        m_nameRing[static_cast<u32>(slot)].street = street.index - m.firstStreet;
    }
}

// Opens the list for the current text, or hands over to the house number and crossing handlers. An
// empty text can lead to the recent list first, which has a count of its own; otherwise the count
// and first index come from the last ShowResultCount.
void CAddressDialog::OnLookupOk()
{
    if (!m_lookupDialog || !m_finalSelectDialog)
        return;
    if (m_lookupListMode == kListHouseNumbers)
    {
        OnHouseNumberOk();
        return;
    }
    if (m_lookupListMode == kListCrossings)
    {
        OnCrossingOk();
        return;
    }
    AddressLookupState& state = AddressLookup();
    CFinalSelectDialog& list = *m_finalSelectDialog;
    const bool emptyText = state.lastLookupText.IsEmpty();
    if (m_lookupListMode < 0)
        m_lookupListMode = -m_lookupListMode;
    // On an empty text the first OK offers the recent list, the next one
    // for the same country or municipality the whole list.
    if (emptyText && m_lookupListMode == kListRecentMunicipalities)
    {
        // For country 3 the first OK stores 3 and keeps the recent mode; the second finds 3 stored
        // and switches to all municipalities. Streets work the same way with the city index.
        const i32 country = m_geocoder ? m_geocoder->GetSelectedCountryIndex() : -1;
        if (state.recentCityCountry == country)
            m_lookupListMode = kListMunicipalities;
        else
            state.recentCityCountry = country;
    }
    else if (emptyText && m_lookupListMode == kListRecentStreets)
    {
        if (state.recentStreetCity == g_addrCity.Get())
            m_lookupListMode = kListStreets;
        else
            state.recentStreetCity = g_addrCity.Get();
    }
    if (emptyText && (m_lookupListMode == kListRecentMunicipalities || m_lookupListMode == kListRecentStreets))
    {
        // The recent list has its own length, unrelated to the count on the label, which is that
        // of the whole list. A negative count is treated as 0.
        list.m_itemCount = static_cast<u32>(std::max(state.recentCount, 0));
        list.m_firstItem = 0;
        if (m_lookupListMode == kListRecentStreets)
            list.m_contextCity = m_cityEdit.GetText();
        if (GetTopDialog() != &list)
        {
            list.m_clearCacheOnClose = 1;
            ShowDialog(&list);
        }
        return;
    }
    list.m_itemCount = static_cast<u32>(std::max(m_lookupDialog->m_resultCount, 0));
    list.m_firstItem = static_cast<u32>(std::max(m_lookupDialog->m_firstResult, 0));
    if (m_lookupListMode == kListStreets)
    {
        list.m_contextCity = m_cityEdit.GetText();
        list.m_clearCacheOnClose = 1;
        // The map is filled again because rows may have been requested by index since the last
        // search.
        if (state.lastLookupText.IsNotEmpty())
            FillStreetNameCache();
    }
    if (GetTopDialog() != &list)
        ShowDialog(&list);
}

// Builds a row's text in three steps: the name, then the distance, then the shortened address
// words. The name cache keeps just the name, so the distance is worked out afresh for each request
// and follows the current position.
void CAddressDialog::GetLookupItemText(u32 row, CStr* text)
{
    if (!m_geocoder || !text)
        return;
    CStr& out = *text;
    const i32 mode = m_lookupListMode;
    const bool recentCities = mode == kListRecentMunicipalities || mode == -kListRecentMunicipalities;
    const bool recentStreets = mode == kListRecentStreets || mode == -kListRecentStreets;
    // The municipality or street a recent row names; -1 past the list.
    i32 recent = -1;
    // A recent row is only a position in the recent list. It is turned into a municipality or
    // street index here, which serves both the name and the distance below.
    if (recentCities)
        recent = GetRecentCity(g_addrCountrySt.Get(), static_cast<i32>(row));
    else if (recentStreets)
        recent = GetRecentStreet(g_addrCity.Get(), g_addrCountrySt.Get(), static_cast<i32>(row));
    if (mode == kListMunicipalities)
        GetMunicipalityName(row, text);
    else if (mode == kListStreets)
        GetStreetName(row, text);
    else if (recentCities || recentStreets)
    {
        // A row past the end of the recent list keeps this empty text.
        out = CStr();
        if (recent >= 0 && recentCities)
            GetMunicipalityName(static_cast<u32>(recent), text);
        else if (recent >= 0)
            GetStreetName(static_cast<u32>(recent), text);
    }
    else if (mode == kListHouseNumbers)
        out = row < m_houseNumberList.size() ? m_houseNumberList[row].ToText() : CStr();
    else if (mode == kListCrossings)
        out = row < m_crossingList.size() ? m_crossingList[row].name : CStr();
    const bool cityRow = mode == kListMunicipalities || recentCities;
    const bool streetRow = mode == kListStreets || recentStreets;
    // House number and crossing rows end here, so they get neither a distance nor shortened words.
    if (!cityRow && !streetRow)
        return;

    // Street rows also need a valid city, because the street record is read through the city
    // index.
    if (g_addrCountryValid.Get() && (!streetRow || g_addrCityValid.Get()) && m_lastGpsPositionValid)
    {
        CGeoPoint place;
        bool found = false;
        if (cityRow)
        {
            MunicipalityRecord m;
            const i32 city = recentCities ? recent : static_cast<i32>(row);
            found = city >= 0 && m_geocoder->GetMunicipality(static_cast<u32>(city), &m) != 0;
            // The point is built even after a failed read, so it may be used only together with
            // the found flag.
            place = CGeoPoint(m.latitude, m.longitude);
        }
        else if (recentStreets || (row < m_streetNameMap.size() && m_streetNameMap[row] >= 0))
        {
            const i32 street =
                recentStreets ? recent : m_nameRing[static_cast<u32>(m_streetNameMap[row])].street;
            StreetRecord s;
            found = street >= 0 &&
                    m_geocoder->GetMunicipalityStreet(static_cast<u32>(g_addrCity.Get()), static_cast<u32>(street), &s);
            place = CGeoPoint(s.latitude, s.longitude);
        }
        if (found && IsGeoSet(place.lat, place.lon))
            AppendDistance(out, GeoPointDistance(place, m_lastGpsPosition));
    }
    // Shortening comes last and therefore works on the whole text, with region and distance
    // included.
    if (m_geocoder->GetCurrentCountry() == u"rus")
        out = AbbreviateAddressWords(out);
}
