/*
 * Turns button presses and list picks into writes of the address variables, whose change signals
 * refresh the fields. The municipality and street buttons prepare the same lookup and final
 * selection dialogs (list mode, title, result count, pick handler), and the chosen row comes back
 * through OnCityPicked or OnStreetPicked. Choices depend on each other downward: a new country
 * resets municipality and street, a new municipality resets the street. One snapshot of the
 * selection is kept aside, and OnOkButton writes it back. CreateDestinationMarker supplies the
 * geocoder, without which the lookups have nothing to count or search.
 */
#include "dialogs/destination/address_dialog.h"

#include "addressdb/geocoder.h"
#include "addressdb/next_chars.h"
#include "dialogs/destination/address_recent.h"
#include "dialogs/destination/address_vars.h"
#include "dialogs/destination/country_sel_dialog.h"
#include "dialogs/destination/final_select_dialog.h"
#include "dialogs/destination/lookup_dialog.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/keyboard_dialog.h"
#include "gui/keyboard_layout.h"
#include "platform/clock.h"
#include "render/overlay_records.h"
#include "scene/map_view.h"

CIntListCVar g_addrRecentCityIds(u"addr.recentCityIds");
CIntListCVar g_addrRecentStreetIds(u"addr.recentStreetIds");
CIntListCVar g_addrRecentStreetCityIds(u"addr.recentStreetCityIds");
CStringListCVar g_addrRecentCountryIds(u"addr.recentCountryIds");
CStringListCVar g_addrRecentStreetCountryIds(u"addr.recentStreetCountryIds");
CBoolCVar g_addrCountryValid(u"addr.country_valid", false);
CIntCVar g_addrCountry(u"addr.country", 0);
CStringCVar g_addrCountrySt(u"addr.countryst");
CBoolCVar g_addrCityValid(u"addr.city_valid", false);
CBoolCVar g_addrStreetValid(u"addr.street_valid", false);
CIntCVar g_addrCity(u"addr.city", 0);
CIntCVar g_addrStreet(u"addr.street", 0);
// A point counts as chosen when both coordinates differ from kUnset; ClearGeoPoint tests the pair
// before it remembers anything.
CIntCVar g_addrGeoLat(u"addr.geoLat", CGeoPoint::kUnset);
CIntCVar g_addrGeoLon(u"addr.geoLon", CGeoPoint::kUnset);
CStringCVar g_addrGeoSuffix(u"addr.geoSuffix");

namespace
{
// The ten selection values of SaveAddressSelection.
struct AddressSelection
{
    // The defaults match those of the variables, so a restore without an earlier save resets the
    // selection.
    bool countryValid = false;
    i32 country = 0;
    CStr countrySt;
    bool cityValid = false;
    i32 city = 0;
    bool streetValid = false;
    i32 street = 0;
    i32 geoLat = CGeoPoint::kUnset;
    i32 geoLon = CGeoPoint::kUnset;
    CStr geoSuffix;
};
// There is a single slot: each save overwrites the one before.
AddressSelection g_addressSelectionSnapshot;
} // namespace

AddressLookupState& AddressLookup()
{
    static AddressLookupState state;
    return state;
}

CAddressDialog::CAddressDialog() : m_lastGpsPositionTick(plat::TickMs())
{
    // The ring gets its full size at once, because the name maps hold slot numbers that
    // OnStreetPicked uses as direct indices into it.
    m_nameRing.resize(kNameRingSize);
    KeepConnection(
        CSignal::Connect(m_backHomeButton.m_onClicked, MakeDelegate(this, &CAddressDialog::OnBackHomeButton)));
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CAddressDialog::OnOkButton)));
    KeepConnection(CSignal::Connect(m_nextButton.m_onClicked, MakeDelegate(this, &CAddressDialog::OnNextButton)));
    // The button and the text field of a level share one handler, so a press on either starts the
    // same choice.
    for (CControl* c : {static_cast<CControl*>(&m_countrySel), static_cast<CControl*>(&m_countryEdit)})
        KeepConnection(CSignal::Connect(c->m_onClicked, MakeDelegate(this, &CAddressDialog::OnCountryButton)));
    for (CControl* c : {static_cast<CControl*>(&m_citySel), static_cast<CControl*>(&m_cityEdit)})
        KeepConnection(CSignal::Connect(c->m_onClicked, MakeDelegate(this, &CAddressDialog::OnCityButton)));
    for (CControl* c : {static_cast<CControl*>(&m_streetSel), static_cast<CControl*>(&m_streetEdit)})
        KeepConnection(CSignal::Connect(c->m_onClicked, MakeDelegate(this, &CAddressDialog::OnStreetButton)));
    // Latitude and longitude are not watched. Code that changes the point therefore writes the
    // suffix after them, so that the refresh it sets off finds the new coordinates in place.
    for (CVar* var : {static_cast<CVar*>(&g_addrCountry), static_cast<CVar*>(&g_addrCity),
                      static_cast<CVar*>(&g_addrStreet), static_cast<CVar*>(&g_addrGeoSuffix)})
        KeepConnection(CSignal::Connect(var->m_onChanged, MakeDelegate(this, &CAddressDialog::UpdateFieldsOf)));
    KeepConnection(
        CSignal::Connect(OnKeyboardLayoutChanged(), MakeDelegate(this, &CAddressDialog::OnLanguageChanged)));
}

CAddressDialog::~CAddressDialog()
{
    // A dialog destroyed while shown gives back the lock its showing took.
    if (m_lockTaken && m_geocoder)
        m_geocoder->Unlock();
    m_lockTaken = false;
    // These two connections are held in members of their own so that they can be replaced while
    // the dialog lives; they are cut here so that no signal reaches a destroyed dialog.
    m_lookupClosedConnection.Disconnect();
    m_cityChosenConnection.Disconnect();
}

void CAddressDialog::UpdateFieldsOf(CVar& changed)
{
    UpdateFields(&changed);
}

CControl* CAddressDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backHomeButton")
        return &m_backHomeButton;
    if (name == u"nextButton")
        return &m_nextButton;
    if (name == u"nextTitle")
        return &m_nextTitle;
    if (name == u"countryEdit")
        return &m_countryEdit;
    if (name == u"cityEdit")
        return &m_cityEdit;
    if (name == u"streetEdit")
        return &m_streetEdit;
    if (name == u"countrySel")
        return &m_countrySel;
    if (name == u"citySel")
        return &m_citySel;
    if (name == u"streetSel")
        return &m_streetSel;
    return nullptr;
}

void CAddressDialog::CreateDestinationMarker(CGeocoder* geocoder, CMapView* mapView)
{
    // Both pointers are kept even without a map view, since the lookups need the geocoder but not
    // the marker. The destructor deletes neither, so they stay the caller's.
    m_geocoder = geocoder;
    m_mapView = mapView;
    if (!mapView)
        return;
    MapMarker marker;
    marker.imageName = u"cross.png";
    marker.iconColor.a = 192;
    marker.iconScale = CFixed(0.7);
    CMapRenderer& renderer = mapView->GetRenderer();
    SetDestinationMarkerId(renderer.AddMapPoint(marker));
    renderer.SetMapPointVisible(DestinationMarkerId(), false);
}

i32 CAddressDialog::GetDestinationMarkerId() const
{
    return DestinationMarkerId();
}

void CAddressDialog::GetLocationLines(CStr& municipality, CStr& street) const
{
    // Read from the fields, not from the variables, so the lines are as current as the last field
    // refresh.
    municipality = m_cityEdit.GetText();
    street = m_streetEdit.GetText();
}

// ---- Buttons and picks ----

void CAddressDialog::OnBackHomeButton()
{
    // Unlike OnOkButton, this leaves the address variables as they are.
    QueueCommand(u"BackToMenu");
}

void CAddressDialog::OnOkButton()
{
    // Picks made since the last SaveAddressSelection are dropped here, before the close command is
    // queued.
    RestoreAddressSelection();
    QueueCommand(u"CloseDialog");
    m_closeWithCloseDialog = false;
    m_houseNumberList.clear();
    // Street -1 goes with the emptied list, so that it is not taken for the number list of a real
    // street; the junction list below is treated the same way.
    m_houseNumberListStreet = -1;
    m_crossingList.clear();
    m_crossingListStreet = -1;
    const PickRequest& request = CurrentPickRequest();
    // Pick mode ends here only when all three conditions hold; otherwise this method leaves the
    // mode and its handler alone.
    if (IsPickMode() && (request.acceptedKinds & 1) != 0 && (request.flags & kPickKeep) != 0)
    {
        ReleasePickHandler();
        SetPickMode(false, false);
    }
}

void CAddressDialog::OnCountryButton()
{
    m_houseNumberSetStreet = -1;
    if (m_countrySelDialog)
        ShowDialog(m_countrySelDialog);
}

void CAddressDialog::AttachCountrySelDialog(CCountrySelDialog* dialog)
{
    m_countrySelDialog = dialog;
    if (dialog)
        KeepConnection(
            CSignal::Connect(dialog->m_countryChosen, MakeDelegate(this, &CAddressDialog::OnCountryChosen)));
}

void CAddressDialog::OnCountryChosen()
{
    // The country selection made the new country current already.
    AddressLookupState& state = AddressLookup();
    // The order matters: ClearGeoPoint may copy the current point into savedGeoPoint, so the saved
    // copy has to be wiped after it, or a point of the old country would survive the change.
    ClearGeoPoint();
    state.savedGeoPoint = CGeoPoint();
    state.savedGeoSuffix = CStr();
    state.pointAutoChosen = 0;
    CSignal::EmitNoArgs(m_lookupReset);
    if (!m_geocoder)
        return;
    const i32 country = m_geocoder->GetSelectedCountryIndex();
    // Both indices count within one country. They go to 0 before the country is written, so the
    // refresh set off by that write does not pair the new country with the old indices.
    g_addrCity.Set(0);
    g_addrStreet.Set(0);
    g_addrCountry.Set(country);
    // A negative index means no country is selected and gives an empty key.
    const CStr key = country >= 0 ? m_geocoder->GetCountryEntry(static_cast<u32>(country)).code : CStr();
    g_addrCountrySt.Set(key);
    // The country's most recent municipality and its most recent street.
    if (const i32 city = GetRecentCity(key, 0); city >= 0)
        g_addrCity.Set(city);
    // Uses the municipality just written, which is index 0 when no recent one was found. Without a
    // recent street the 0 set above stays.
    if (const i32 street = GetRecentStreet(g_addrCity.Get(), key, 0); street >= 0)
        g_addrStreet.Set(street);
}

void CAddressDialog::ApplyEmptyTextKeyboard(bool streets)
{
    CKeyboardDialog* keyboard = CLookupDialog::Keyboard();
    if (!keyboard || !m_geocoder)
        return;
    NextCharSet next;
    u32 count = 0;
    const u16 script = static_cast<u16>(g_charsetID.Get());
    if (streets)
    {
        std::vector<StreetRecord> results;
        // Only the next characters matter here; the results and the count are discarded.
        m_geocoder->SearchStreets(static_cast<u32>(g_addrCity.Get()), CStr(), results, next, &count, script, 1);
    }
    else
    {
        std::vector<MunicipalityRecord> results;
        m_geocoder->SearchMunicipalities(CStr(), results, next, &count, /*countAll=*/true, script, 1);
    }
    // The keyboard keeps its former keys in this case, although the search has already run.
    if (!m_geocoder->IsSearchCacheAllowed())
        return;
    // With no next characters the allowed set is the backspace character alone, not an empty
    // string.
    const CStr allowed = next.empty() ? CStr(u"\b") : NextCharsToText(next);
    keyboard->SetAllowedChars(allowed.GetString());
}

void CAddressDialog::ShowLookup()
{
    // Uses m_lookupDialog without a test, so callers check it for null first, as both button
    // handlers do.
    ShowDialog(m_lookupDialog);
    m_lookupDialog->ClearInput(false);
}

void CAddressDialog::OnCityButton()
{
    AddressLookupState& state = AddressLookup();
    if (m_finalSelectDialog)
    {
        m_finalSelectDialog->m_mode = kFinalSelectMunicipality;
        m_finalSelectDialog->m_poiCategory = 0;
    }
    state.recentCityCountry = -1;
    m_houseNumberSetStreet = -1;
    // In this mode no lookup is opened here: the dialog closes, its lookup connections are
    // released, and listeners of m_cityButtonPressed take over.
    if (m_cityOnlyMode)
    {
        RunCommand(u"CloseDialog");
        ReleaseLookupConnections();
        ApplyEmptyTextKeyboard(/*streets=*/false);
        CSignal::EmitNoArgs(m_cityButtonPressed);
        return;
    }
    if (!m_lookupDialog || !m_finalSelectDialog)
        return;
    InstallLookupCallbacks();
    CSignal::EmitNoArgs(m_lookupReset);
    // The final selection dialog serves municipalities and streets alike. Replacing the connection
    // keeps a street handler of an earlier lookup from receiving a municipality row.
    Reconnect(m_finalSelectDialog->m_chosenConnection, m_finalSelectDialog->m_itemChosen,
              MakeDelegate(this, &CAddressDialog::OnCityPicked));
    Reconnect(m_lookupClosedConnection, m_lookupDialog->m_closed, MakeDelegate(this, &CAddressDialog::OnLookupClosed));
    m_lookupDialog->SetTitle(u"dlg_lookup_title_city");
    // The country's recent municipalities first, when it has any.
    const i32 recent = CountRecentCities(g_addrCountrySt.Get());
    if (recent == 0)
    {
        m_lookupListMode = kListMunicipalities;
        m_lookupDialog->m_resultCount = m_geocoder ? static_cast<i32>(m_geocoder->GetMunicipalityCount()) : 0;
    }
    else
    {
        // Stored as -3 until a search replaces the list; OnCityPicked accepts 3 and -3 alike.
        m_lookupListMode = -kListRecentMunicipalities;
        state.recentCount = recent;
        m_lookupDialog->m_resultCount = recent;
    }
    ShowLookup();
    ApplyEmptyTextKeyboard(/*streets=*/false);
}

void CAddressDialog::OnStreetButton()
{
    AddressLookupState& state = AddressLookup();
    m_streetLookupActive = true;
    state.recentStreetCity = -1;
    const u32 city = static_cast<u32>(g_addrCity.Get());
    // A valid municipality without streets opens no lookup, as there would be nothing to pick.
    if (g_addrCityValid.Get() && m_geocoder && m_geocoder->GetMunicipalityStreetCount(city) == 0)
        return;
    if (!m_lookupDialog || !m_finalSelectDialog)
        return;
    InstallLookupCallbacks();
    CSignal::EmitNoArgs(m_lookupReset);
    Reconnect(m_finalSelectDialog->m_chosenConnection, m_finalSelectDialog->m_itemChosen,
              MakeDelegate(this, &CAddressDialog::OnStreetPicked));
    m_finalSelectDialog->m_mode = kFinalSelectStreet;
    m_finalSelectDialog->m_poiCategory = 0;
    m_lookupDialog->SetTitle(u"dlg_lookup_title_street");
    // The municipality's recent streets first, when it has any.
    const i32 recent = CountRecentStreets(g_addrCity.Get(), g_addrCountrySt.Get());
    if (recent == 0)
    {
        m_lookupListMode = kListStreets;
        m_lookupDialog->m_resultCount =
            m_geocoder ? static_cast<i32>(m_geocoder->GetMunicipalityStreetCount(city)) : 0;
    }
    else
    {
        m_lookupListMode = -kListRecentStreets;
        state.recentCount = recent;
        m_lookupDialog->m_resultCount = recent;
    }
    ShowLookup();
    m_watchLookupCloseOnTick = true;
    ApplyEmptyTextKeyboard(/*streets=*/true);
}

void CAddressDialog::OnCityPicked(u32 value)
{
    AddressLookupState& state = AddressLookup();
    m_finalSelectionShown = false;
    ClearGeoPoint();
    state.savedGeoPoint = CGeoPoint();
    state.savedGeoSuffix = CStr();
    state.pointAutoChosen = 0;
    CSignal::EmitNoArgs(m_lookupReset);
    const CStr country = g_addrCountrySt.Get();
    // The value is a municipality index for a search list but a row number for a recent list. With
    // recent municipalities 42 and 7, row 1 becomes 7.
    i32 city = static_cast<i32>(value);
    // A row of the recent list names its municipality through the list.
    if (m_lookupListMode == kListRecentMunicipalities || m_lookupListMode == -kListRecentMunicipalities)
        city = GetRecentCity(country, city);
    if (city < 0)
        return; // a row past the recent list chooses nothing
    // Compared before the variable is written; afterwards the two would be equal and the
    // remembered street would not be looked up.
    const bool changed = g_addrCity.Get() != city;
    // The old street index belongs to the old municipality, so it is reset before the new
    // municipality is written.
    if (changed && g_addrStreet.Get() != 0)
        g_addrStreet.Set(0);
    g_addrCity.Set(city);
    // The flag is read after the write above, because the refresh that a change sets off may alter
    // it.
    if (g_addrCityValid.Get())
        AddRecentCity(g_addrCity.Get(), country);
    // Another municipality: its most recent street, when one is remembered.
    if (changed && CountRecentStreets(city, country) != 0)
        g_addrStreet.Set(GetRecentStreet(city, country, 0));
    // With exactly one street the street lookup is requested through a flag for the tick, not
    // opened from inside this pick callback.
    if (m_streetSel.IsVisibleAndEnabled() && m_geocoder &&
        m_geocoder->GetMunicipalityStreetCount(static_cast<u32>(city)) == 1)
        m_openStreetLookupOnTick = true;
}

void CAddressDialog::OnStreetPicked(u32 value)
{
    m_finalSelectionShown = false;
    m_lastPickedStreet = static_cast<i32>(value);
    // A row of the street list is translated through the name cache: for value 3, a map entry of
    // 120 leads to ring slot 120, and that slot's street, say 57, is the one chosen. A negative
    // entry has no slot, so the value itself stays the street index.
    if (m_lookupListMode == kListStreets && value < m_streetNameMap.size() && m_streetNameMap[value] >= 0)
        m_lastPickedStreet = m_nameRing[static_cast<u32>(m_streetNameMap[value])].street;
    CSignal::EmitNoArgs(m_lookupReset);
    const CStr country = g_addrCountrySt.Get();
    // In a recent list the value is a row number, so this replaces whatever was assigned above.
    if (m_lookupListMode == kListRecentStreets || m_lookupListMode == -kListRecentStreets)
        m_lastPickedStreet = GetRecentStreet(g_addrCity.Get(), country, static_cast<i32>(value));
    if (m_lastPickedStreet < 0)
        return; // a row past the recent list chooses nothing
    g_addrStreet.Set(m_lastPickedStreet);
    if (g_addrCityValid.Get() && g_addrStreetValid.Get())
        AddRecentStreet(g_addrCity.Get(), country, g_addrStreet.Get());
    // The saved copy is not wiped here, unlike in OnCityPicked, so a point the user had chosen
    // remains in savedGeoPoint.
    ClearGeoPoint();
    OpenHouseNumberChoice(false);
}

// ---- Free functions ----

CFixed GeoPointDistance(const CGeoPoint& a, const CGeoPoint& b)
{
    // This is the chord between the two vectors, slightly shorter than the way along the ground;
    // for near points the difference is negligible.
    return (GeoPointToVector(a) - GeoPointToVector(b)).Length();
}

void CleanPlaceName(CStr& text)
{
    const u32 n = text.GetLength();
    const u32 p = text.Find(u'(');
    // A name without a parenthesis, or one that starts with it and so has no head, stays
    // unchanged.
    if (p >= n || p == 0)
        return;
    // One space before the parenthesis goes too. In "Halle (Halle)" the parenthesis is at 6 and
    // the space at 5, so cut is 5 and the head is "Halle".
    const u32 cut = text[p - 1] == u' ' ? p - 1 : p;
    const CStr head = text.Left(cut);
    const u32 q = text.Find(u')', p);
    // For "Halle (Halle)" the closing parenthesis is at 12, so inner is the 5 characters from 7,
    // equal to the head, and the name is shortened. "Halle (Saale)" returns unchanged. Text after
    // a matching parenthesis is dropped as well.
    if (q < n)
    {
        const CStr inner = text.Mid(p + 1, q - p - 1);
        if (inner != head)
            return;
    }
    text = head;
}

void ClearGeoPoint()
{
    AddressLookupState& state = AddressLookup();
    // A second call finds the coordinates unset and skips the copy, so the point saved by the
    // first call is not overwritten with an empty one.
    if (!state.pointAutoChosen && g_addrGeoLat.Get() != CGeoPoint::kUnset && g_addrGeoLon.Get() != CGeoPoint::kUnset)
    {
        state.savedGeoPoint = CGeoPoint(g_addrGeoLat.Get(), g_addrGeoLon.Get());
        state.savedGeoSuffix = g_addrGeoSuffix.Get();
    }
    g_addrGeoLat.Set(CGeoPoint::kUnset);
    g_addrGeoLon.Set(CGeoPoint::kUnset);
    g_addrGeoSuffix.Set(CStr());
}

void SaveAddressSelection()
{
    AddressSelection& s = g_addressSelectionSnapshot;
    s.countryValid = g_addrCountryValid.Get();
    s.country = g_addrCountry.Get();
    s.countrySt = g_addrCountrySt.Get();
    s.cityValid = g_addrCityValid.Get();
    s.city = g_addrCity.Get();
    s.streetValid = g_addrStreetValid.Get();
    s.street = g_addrStreet.Get();
    s.geoLat = g_addrGeoLat.Get();
    s.geoLon = g_addrGeoLon.Get();
    s.geoSuffix = g_addrGeoSuffix.Get();
}

void RestoreAddressSelection()
{
    // A copy: each write refreshes the fields, which may touch the flags.
    const AddressSelection s = g_addressSelectionSnapshot;
    // Runs from country to street, so each level is written after the one it depends on. The
    // suffix comes last, so the refresh it sets off sees the restored coordinates.
    g_addrCountryValid.Set(s.countryValid);
    g_addrCountry.Set(s.country);
    g_addrCountrySt.Set(s.countrySt);
    g_addrCityValid.Set(s.cityValid);
    g_addrCity.Set(s.city);
    g_addrStreetValid.Set(s.streetValid);
    g_addrStreet.Set(s.street);
    g_addrGeoLat.Set(s.geoLat);
    g_addrGeoLon.Set(s.geoLon);
    g_addrGeoSuffix.Set(s.geoSuffix);
}
