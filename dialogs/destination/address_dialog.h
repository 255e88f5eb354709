// CAddressDialog (skin "address", "adrDlg"): the screen on which the user
// builds an address step by step (country, municipality, street), typing the
// names into the lookup dialog and picking them from the final selection
// list. The chosen address lives in the "addr." configuration variables
// (address_vars.h), so that it survives a restart and other screens can read
// it; their changes refresh the dialog's fields at once.
//
// While the dialog is shown it holds the geocoder's lock, so the searches of
// its lookups and the record reads see one database; other threads that use
// the geocoder wait meanwhile.
//
// Files: address_dialog.cpp (construction, controls, marker, buttons and
// picks, selection snapshot), address_fields.cpp (show, close, tick, field
// refresh, language change), address_names.cpp (the name cache),
// address_lookup.cpp (the lookup callbacks of the municipality and street
// lists), address_confirm.cpp (the house-number question, the confirmation
// and the hand-over of the point), house_number_lookup.cpp (the house-number
// and junction lookups). Main thread only.
//
// Here: CAddressDialog (address_dialog.* and address_fields/names/lookup.cpp;
// "adrDlg", skin "address"): country, municipality and street fields; the city
// and street lookups (municipality and street searches on every keystroke, the
// keyboard narrowed to the next characters, the list opened by itself when the
// matches fit one page), the picks, the "okButton" that restores the selection
// of the moment the screen was shown; the name cache (a ring of 500 texts,
// three maps by index); UpdateFields on every change of "addr.country",
// "addr.city", "addr.street", "addr.geoSuffix"; the destination marker
// ("cross.png", hidden) on the map view it is given.
#pragma once

#include "addressdb/address_records.h"
#include "addressdb/house_number_set.h"
#include "addressdb/name_match.h"
#include "core/geo.h"
#include "core/signal.h"
#include "core/str.h"
#include "dialogs/destination/destination_handover.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/label.h"

#include <map>
#include <vector>

class CCountrySelDialog;
class CFinalSelectDialog;
class CGeocoder;
class CHouseNumDialog;
class CLookupDialog;
class CMapView;
class CVar;

// What the lookup list shows (CAddressDialog::m_lookupListMode). A negative
// recent mode marks a recent list that no search has replaced yet.
enum AddressListMode : i32
{
    kListMunicipalities = 1,
    kListStreets = 2,
    kListRecentMunicipalities = 3,
    kListRecentStreets = 4,
    kListHouseNumbers = 5,
    kListCrossings = 6,
};

// One slot of the name cache ring: a display text and the index it names.
struct NameSlot
{
    CStr text;
    i32 country = -1;
    i32 municipality = -1;
    i32 street = -1;
};

class CAddressDialog : public CDialog
{
public:
    static constexpr u32 kNameRingSize = 500;
    static constexpr i32 kStreetListLimit = 500;
    static constexpr u32 kGpsPositionMaxAgeMs = 10000;

    CAddressDialog();
    ~CAddressDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnTick(u32 elapsedMs) override;
    void OnShow() override;
    void OnClose() override;

    // Start-up: keeps both and registers the hidden destination marker on
    // the map view's renderer (no marker without a map view).
    void CreateDestinationMarker(CGeocoder* geocoder, CMapView* mapView);
    i32 GetDestinationMarkerId() const;
    // The place shown in the fields: the municipality, and the street (the
    // translated "__munic_center" for the municipality itself).
    void GetLocationLines(CStr& municipality, CStr& street) const;

    // ---- Buttons and picks ----
    void OnBackHomeButton();
    void OnOkButton();
    void OnCountryButton();
    // Start-up: keeps the country selection and listens to its choice.
    void AttachCountrySelDialog(CCountrySelDialog* dialog);
    // A country was chosen (and made current): the point forgotten, the
    // country's most recent municipality and street, else the first ones.
    void OnCountryChosen();
    void OnCityButton();
    void OnStreetButton();
    void OnCityPicked(u32 value);
    void OnStreetPicked(u32 value);
    // Start-up: keeps the house-number question and listens to its answers.
    void AttachHouseNumDialog(CHouseNumDialog* dialog);
    // The answer of the house-number question, run by the next tick.
    void OnHouseNumberAction(i32 action);
    void OnHouseNumberDialogBack();
    // After a street (or a municipality without streets) was chosen: asks
    // how the destination on it is given, or leaves the street itself to the
    // next tick when it has neither numbers nor junctions. keepLists: the
    // number list is not probed again.
    void OpenHouseNumberChoice(bool keepLists);
    // The chosen point and its house-number text; a point waiting
    // confirmation is confirmed again. An unset point clears the choice.
    void SetGeoPoint(const CGeoPoint& point, const CStr* suffix);
    // Confirmation: the point goes to the recent destinations and to a
    // waiting pick, the route or the map.
    void OnNextButton();
    // Municipality-only choice: closes the dialog and hands the chosen
    // municipality to whoever asked for it.
    void DeliverChosenCity();
    // The point to the route (when a destination is wanted) or the map.
    // houseText: the house-number text, null when none was given.
    void DeliverPoint(const CGeoPoint& point, const CStr* houseText);
    // The destination name ("municipality, street" and the house-number
    // text) and its icon: "number" with a house-number text, "street" when
    // a street is handed over with an empty one, else "icon_addr".
    void MakeDestinationName(const CStr* houseText, bool handOver, CStr& name, CStr& icon);
    // The municipality or street search for the empty text, whose next
    // characters become the keyboard's allowed keys.
    void ApplyEmptyTextKeyboard(bool streets);

    // ---- Show, close, tick, fields ----
    void UpdateFields(CVar* changed);
    void UpdateAllFields() { UpdateFields(nullptr); }
    void HideStreetField();
    void ShowStreetField();
    // After the keyboard layouts of a language were loaded (and, being the
    // dialog's language hook, after its texts were): a municipality chosen in
    // another script than "charsetID" is replaced by the one at the same
    // position in that script, when there is one.
    void OnLanguageChanged() override;
    bool HoldsGeocoderLock() const { return m_lockTaken; }

    // ---- Name cache ----
    void GetCountryName(u32 country, CStr* out);
    void GetMunicipalityName(u32 municipality, CStr* out);
    void GetStreetName(u32 street, CStr* out);
    i16 AllocNameSlot(const CStr& text);
    void ResetCountryNames();
    void ResetMunicipalityNames();
    void ResetStreetNames();
    void DetachCountryNames();
    void DetachMunicipalityNames();
    void DetachStreetNames(bool clearMap);

    // ---- Lookup callbacks ----
    void InstallLookupCallbacks();
    void ReleaseLookupConnections();
    void OnLookupClosed();
    void OnLookupTextChanged(const CStr& text);
    void OnLookupOk();
    void GetLookupItemText(u32 row, CStr* out);
    void ShowResultCount(i32 count, i32 first, bool toFullList);
    void FillStreetNameCache();
    // ---- House numbers and junctions ----
    void RunHouseNumberAction(i32 action);
    void ChooseHouseNumber(u32 k);
    void ChooseCrossing(u32 k);
    void OnHouseNumberLookupClosed();
    void ShowMatchingCrossings(const std::vector<u32>& indices);
    void SearchHouseNumbers(const CStr& typed);
    void SearchCrossings(const CStr& typed);
    void OnHouseNumberOk();
    void OnCrossingOk();
    // The typed text as the searches take it: converted to Cyrillic for a
    // code page 1251 database, reversed for the Arabic script.
    CStr SearchForm(const CStr& typed) const;

    // ---- Members ----
    bool m_noSetWantDest = false;
    HouseNumberSet m_houseNumberSet;
    i32 m_houseNumberSetStreet = -1;
    i32 m_crossingListStreet = -1;
    i32 m_houseNumberListStreet = -1;
    bool m_openStreetLookupOnTick = false;
    bool m_watchLookupCloseOnTick = false;
    bool m_destinationChooser = false;
    i32 m_pendingHouseNumberAction = -1;
    bool m_closeWithCloseDialog = false;
    bool m_confirmWaitsForPoint = false;
    bool m_confirmedFromHouseNumber = false;
    bool m_streetLookupActive = false;
    bool m_cityOnlyMode = false;
    bool m_deferHouseNumberStep = false;
    bool m_finalSelectionShown = false;
    i32 m_lastPickedStreet = 0;
    std::vector<HouseNumber> m_houseNumberList;
    std::vector<CrossingName> m_crossingList;
    std::vector<u32> m_matchingCrossings;
    u32 m_lastGpsPositionTick;
    CGeoPoint m_lastGpsPosition;
    u8 m_lastGpsPositionValid = 0;
    CHouseNumDialog* m_houseNumberDialog = nullptr;
    CFinalSelectDialog* m_finalSelectDialog = nullptr;
    CCountrySelDialog* m_countrySelDialog = nullptr;
    IDestinationLine* m_routingDialog = nullptr;
    CConnectionPtr m_lookupClosedConnection;
    CGeocoder* m_geocoder = nullptr;
    CMapView* m_mapView = nullptr;
    i32 m_lookupListMode = 0;
    std::vector<i16> m_countryNameMap;
    std::vector<i16> m_municipalityNameMap;
    std::vector<i16> m_streetNameMap;
    std::vector<NameSlot> m_nameRing;
    u16 m_nameRingNext = 0;
    CLookupDialog* m_lookupDialog = nullptr;

    CButton m_okButton;
    CButton m_backHomeButton;
    CButton m_nextButton;
    CLabel m_nextTitle;
    CEdit m_countryEdit;
    CEdit m_cityEdit;
    CEdit m_streetEdit;
    CButton m_countrySel;
    CButton m_citySel;
    CButton m_streetSel;

    CSignalPtr<void()> m_cityButtonPressed;
    CSignalPtr<void(i32)> m_cityChosen;
    CConnectionPtr m_cityChosenConnection;
    CSignalPtr<void()> m_lookupReset;

private:
    void ShowLookup();
    void UpdateFieldsOf(CVar& changed);
    void SetFieldText(CEdit& edit, const CStr& text);
    void ApplyKeyboardRestriction(const NextCharSet& next, const CStr& typed);


    bool m_lockTaken = false;
};

// Replaces the connection a holder keeps by one of signal to delegate.
template <class Sig, class Del>
void Reconnect(CConnectionPtr& holder, CSignalPtr<Sig>& signal, const Del& delegate)
{
    holder.Disconnect();
    holder = CSignal::Connect(signal, delegate);
}

// The straight-line distance in metres between two points, through their
// vectors on the globe.
CFixed GeoPointDistance(const CGeoPoint& a, const CGeoPoint& b);
// A name that repeats its head in parentheses ("Halle (Halle)") keeps only
// the head; a different text in parentheses stays; an unclosed parenthesis
// and everything after it go.
void CleanPlaceName(CStr& text);
// Forgets the chosen point ("addr.geoLat", "addr.geoLon", "addr.geoSuffix"),
// remembering it in savedGeoPoint/savedGeoSuffix unless the point was
// chosen automatically.
void ClearGeoPoint();
// The ten selection values, copied and written back.
void SaveAddressSelection();
void RestoreAddressSelection();

// Whether the house numbers of a country may have two parts ("a/b", each
// part matched on its own); the countries are one table of keys.
bool UsesTwoPartHouseNumbers(const CStr& countryKey);

// Bits of a house-number match word (MatchHouseNumberText); bits 0-23 count
// the leading characters that agree.
inline constexpr u32 kMatchCountMask = 0x00FFFFFFu;
inline constexpr u32 kMatchSecondPart = 1u << 26; // matched on the part after "/"
inline constexpr u32 kMatchMainPart = 1u << 27;
inline constexpr u32 kMatchPrefix = 1u << 30; // the whole typed text agrees
inline constexpr u32 kMatchExact = 1u << 31;
// Compares two 8-bit search forms. split gets the position of a letter
// (the last one agreed, or the one right after the typed text), or of the
// first other non-digit; -1 when there is none. Callers compare it unsigned,
// so -1 is larger than any count.
u32 MatchHouseNumberText(const char* candidate, const char* typed, i32* split);

// The latest house-number search (read by OK) and the search forms of the
// street's numbers, built once per lookup.
struct HouseNumberLookupState
{
    std::map<i32, u32> matches; // by index in the number list
    u32 bestMatch = 0;
    i32 bestIndex = 0;
    u8 hasText = 0;
    std::vector<CStrA> main8;
    std::vector<CStr> mainText;
    std::vector<CStrA> second8;
    std::vector<CStr> secondText;
    std::vector<u32> mainLength; // characters before the "/" of a two-part number

    void ClearForms();
};
HouseNumberLookupState& HouseNumberLookup();

// Process-wide state of the address lookup.
struct AddressLookupState
{
    CGeoPoint savedGeoPoint;
    CStr savedGeoSuffix;
    CStr lastLookupText;
    i32 recentCityCountry = -1;
    i32 recentStreetCity = -1;
    i32 recentCount = 0;
    u8 pointAutoChosen = 0;
};
AddressLookupState& AddressLookup();
