// CPoiSearchDialog (skin "poi_type", "poiDlg"): the search for places of one
// category (petrol stations, hotels, ...) near the vehicle, along the route,
// near the route's destination, near an address or in a municipality.
//
// The dialog shows five search buttons. A search either runs at once (near
// the vehicle, along the route, near the destination) or first sends the
// user to the address dialog (an address, a municipality), whose answer the
// tick or the municipality signals bring back. The results are listed
// through the two shared list dialogs: the lookup dialog (typing, filtering)
// and the final selection dialog (rows), opened by the next idle call. A
// chosen place goes to a waiting location pick, to the route as destination
// or to the map, and heads the recent destinations.
//
// Files: poi_search_dialog.cpp (the dialog, its buttons, the hand-over),
// poi_area_search.cpp (the searches of an area, around a point and along the
// route, the distances and the sort), poi_result_list.cpp (row texts, typed
// filtering, the keys that may follow, publishing the rows). Main thread
// only; the route is read under the routing state's route lock.
//
// Here: CPoiSearchDialog (poi_search_dialog.*, poi_area_search.cpp,
// poi_result_list.cpp; "poiDlg", skin "poi_type"): places of one category
// ("PointsOfInterest CODE [MODE]" picks the first searchable entry of
// "poidlg.poiFlags" with that code) near the vehicle (the address screen's GPS
// position), along the route (the routing state's legs under its route lock,
// samples 8 km apart, a 500 m corridor, results within 1 km), near the
// destination (the last point of "rteddlg.route"), near an address or in a
// municipality (the address screen in its municipality-only or street-less
// form). Near a point: square cells of 0.8 degree in up to 20 rings, stopped
// at 8 results before a ring or by the tick clock (3 s, 1.5 s with a result);
// results farther than 300 km dropped, sorted by distance (no reference: no
// distances, the search's order). Lists through the lookup and final selection
// dialogs (kinds 0 groups, 1 a group's points, 2 and 4 results), typed
// filtering over the labels' search forms with the keys that continue them,
// short lists opened by themselves; a chosen place goes to a waiting pick
// (kind 4, with its second position), the route or the map, and heads the
// recent destinations.
#pragma once

#include "addressdb/address_records.h"
#include "core/fixed.h"
#include "core/geo.h"
#include "core/signal.h"
#include "core/str.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"

#include <functional>
#include <list>
#include <map>
#include <set>
#include <vector>

class CAddressDialog;
class CFinalSelectDialog;
class CGeocoder;
class CLookupDialog;
class CMapView;
class CRoadNetworkService;
class IDestinationLine;
namespace navcon
{
class CRoutingState;
}

// One found place of a search near a point or along the route.
struct PoiHit
{
    u32 id = 0;        // the point's global id
    CStr label;        // local texts: "name[:brand:] [address line]"
    CStr altLabel;     // the same of the alternate texts; may be empty
    CStrA labelKey;    // search forms of both, by the code page of the
    CStrA altLabelKey; // country the point was found in
    CGeoPoint position;
    CGeoPoint position2;
    CFixed distance = CFixed::FromInt(-1);      // metres from the reference point
    CFixed routeDistance = CFixed::FromInt(-1); // metres from the route; -1: none
};

// The point records shown lately in a municipality group's list: row index
// to the record number of its point, most recent first, at most 64.
class PoiRecordCache
{
public:
    static constexpr size_t kCapacity = 64;
    void Insert(u32 key, u32 value);
    // Moves a found pair to the front.
    bool Find(u32 key, u32* value);
    void Clear();
    size_t Size() const { return m_list.size(); }

private:
    std::list<std::pair<u32, u32>> m_list;
    std::map<u32, std::list<std::pair<u32, u32>>::iterator> m_map;
};

// The number of leading characters two texts share, compared in upper case;
// 65535 when they are equal.
u32 CommonPrefixLength(const char16_t* a, const char16_t* b);
u32 CommonPrefixLengthA(const char* a, const char* b);

// A record's texts split at the character 7 into local and alternate parts:
// the labels "name[:brand:] [address line]" of both. minAddress: the
// shortest address line that is added.
void MakePoiLabels(const SearchResultRecord& record, CStr& label, CStr& altLabel, u32 minAddress = 1);
// The local or alternate part of a text (all of it is local without a
// character 7), and the address line of each part.
CStr PoiTextPart(const CStr& text, bool alternate);
CStr PoiAddressLine(const CStr& address, bool alternate);

// The search's vector arithmetic on 32.32 components: the dot product of
// components shifted right by 8 bits (the true product / 65,536), the length
// from components shifted right by 16 bits, the unit vector.
CFixed PoiDot(const CVector3& a, const CVector3& b);
CFixed PoiLength(const CVector3& v);
CVector3 PoiUnit(const CVector3& v);
// The four corners of one stretch of the corridor (a + n', b + n, b - n, a - n',
// with the backward extension unless first), put on the sphere: as vectors
// and as points.
void PoiCorridorVectors(const CVector3& a, const CVector3& b, CFixed halfWidth, bool first, CVector3 corners[4]);
void PoiCorridorCorners(const CVector3& a, const CVector3& b, CFixed halfWidth, bool first, CGeoPoint corners[4]);

// The address database's country key of an interface language ("eng" is
// read as "gbr"); the result is local when its id lies in that country.
CStr CountryKeyOfLanguage(const CStr& languageCode);

class CPoiSearchDialog : public CDialog
{
public:
    // Categories searched in the address dialog's street-less form.
    static constexpr i32 kMunicipalityFormCategoryA = 7383;
    static constexpr i32 kMunicipalityFormCategoryB = 7356;
    static constexpr u32 kCategoryMask = 0x1FFFFFFF;
    static constexpr u32 kCategorySearchable = 0x80000000u;
    static constexpr i64 kFarLimitMetres = 300000;

    CPoiSearchDialog();
    ~CPoiSearchDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnTick(u32 elapsedMs) override;
    void OnIdle() override;
    void OnShow() override;
    void OnClose() override;
    void OnBroughtToTop() override;

    // ---- Set-up ----
    void AttachAddressDialog(CAddressDialog* dialog);
    void AttachFinalSelectDialog(CFinalSelectDialog* dialog);

    // ---- The dialog (poi_search_dialog.cpp) ----
    CStr SelectCategoryById(const CStr& idText);
    void StartSearch(i32 mode);
    void ShowPoiInfo(u32 row);
    void OpenGroup(i32 row);
    void OnGroupChosen(u32 row) { OpenGroup(static_cast<i32>(row)); }
    void OnResultChosen(u32 row);
    void OnBackButton();
    void OnNearButton();
    void OnRouteButton();
    void OnMapButton();
    void OnNearAddressButton();
    void OnNearFinishButton();
    void OnLookupClosed();
    void OnLookupClosedNearPoint();
    void OnCityButtonPressed();
    void OnCityChosen(i32 municipality);
    void OnLookupReset();
    void ConnectListCallbacks();
    void DisconnectAll();
    // Whether the dialog waits for the address of a search near it and the
    // address dialog holds a chosen point (the push flag's condition).
    bool WaitsForHeldAddress() const;

    // ---- Searches (poi_area_search.cpp) ----
    bool SearchArea(u32 category, const CGeoPoint& c1, const CGeoPoint& c2, const CGeoPoint& c3,
                    const CGeoPoint& c4);
    bool SearchCell(u32 category, const CGeoPoint& centre, const CGeoPoint& halfSize);
    void SearchNearPoint(u32 category, const CGeoPoint* point);
    void SearchAlongRoute(u32 category);
    bool SearchAlongSegment(u32 category, const CVector3& a, const CVector3& b, CFixed halfWidth, bool first);
    void FinishResults(const CGeoPoint* point, bool keepFar);
    static int ComparePoiHitsByDistance(const PoiHit* a, const PoiHit* b);

    // ---- Lists (poi_result_list.cpp) ----
    void GetRowText(u32 row, CStr* text);
    void OnTextChanged(const CStr& typed);
    u32 FilterResults(const CStr& typed, i32* matchCount, std::vector<u32>* rows);
    void ShowFoundPois(const std::vector<SearchResultRecord>& found);
    void PublishRows(i32 count, i32 first);
    void OnOkPressed();
    // Whether a result is shown with its local texts: its id lies in the
    // country of the interface language.
    bool IsLocalResult(const PoiHit& hit);
    CStr ResultText(const PoiHit& hit);
    // The icon of a chosen result: "$<code>" on a high-resolution screen,
    // else "sett_poi_<code>".
    CStr ResultIcon() const;

    // ---- Search state ----
    std::vector<PoiHit> m_results;
    std::set<u32> m_foundIds;
    std::set<CStr> m_routeCountries;
    CGeoPoint m_refPoint{CGeoPoint::kUnset, CGeoPoint::kUnset};
    bool m_refPointValid = false;
    i32 m_rowCount = 0;
    i32 m_listKind = 0;
    u32 m_category = static_cast<u32>(-1);
    i32 m_groupIndex = -1;
    CGeoPoint m_searchPoint{CGeoPoint::kUnset, CGeoPoint::kUnset};
    std::vector<u32> m_filteredRows;
    PoiRecordCache m_recordCache;

    // ---- Members ----
    bool m_fromNearDestination = false;
    u8 m_savedWantDestination = 0;
    bool m_waitingForAddress = false;
    bool m_returnToCityPick = false;
    bool m_groupJustOpened = false;
    CStr m_categoryName;
    CGeocoder* m_geocoder = nullptr;
    navcon::CRoutingState* m_routingState = nullptr; // the navigation controller's
    CAddressDialog* m_addressDialog = nullptr;
    CLookupDialog* m_lookupDialog = nullptr;
    CFinalSelectDialog* m_finalSelectDialog = nullptr;
    IDestinationLine* m_routingDialog = nullptr;
    CConnectionPtr m_lookupClosedConnection;
    i32 m_selectedIndex = -1;
    i32 m_categoryId = 0;
    CRoadNetworkService* m_roadNetwork = nullptr;
    CMapView* m_mapView = nullptr;
    bool m_returnToGroups = true;
    bool m_listPending = false;
    bool m_forceOpenGroup = false;
    // Set by the shell ("PushPoiLookup") when the address chosen for a
    // search near it went to the route-type question instead, and that was
    // left without a choice: when the dialog is on top again, the places
    // near the address are listed.
    bool m_pushLookup = false;

    CLabel m_title;
    CButton m_backButton;
    CButton m_nearButton;
    CButton m_routeButton;
    CButton m_mapButton;
    CButton m_nearAddressButton;
    CButton m_nearFinishButton;

    // The search near a point stops at this many results before a ring,
    // and after these times (ms).
    static constexpr size_t kEnoughNear = 8;
    static constexpr u32 kNearTimeLimitMs = 3000;
    static constexpr u32 kNearTimeWithResultMs = 1500;
    static constexpr i32 kMaxRings = 20;
    // Whether a distance passes the 300 km limit of a search near a point.
    static bool IsBeyondFarLimit(CFixed metres) { return metres > CFixed::FromInt(static_cast<i32>(kFarLimitMetres)); }
    // Called after each cell of the spiral and each piece of the corridor
    // (tests move their clock there).
    std::function<void()> m_onAreaSearched;

private:
    void SetAddressStreetControls(bool shown);
    CStr CategoryNameAt(i32 index) const;
    u32 FlagWordAt(i32 index) const;
    void ShowTitle();
    // The keyboard's keys: the next characters in ascending order (plus the
    // transliteration's for code page 1251), or backspace only when nothing
    // follows a typed text.
    void ApplyNextChars(const std::set<char16_t>& next, const CStr& typed);
    bool NearFinishWanted() const;
    // The push flag taken: the search near the held address runs.
    void RunPushedLookup();
};
