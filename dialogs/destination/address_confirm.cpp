// The address dialog's last steps: the house-number question after a street
// is chosen, the chosen point, the confirmation and the hand-over of the
// point to a waiting pick, the route or the map.
//
// Here: The address screen's last steps (address_confirm.cpp,
// house_number_lookup.cpp): the question after a street pick (or action 2 on
// the next tick when the street has neither numbers nor junctions); the number
// lookup (list mode 5: the keyboard's second page, the number forms built once
// per lookup, the run of matches, only the keys that continue a number, the
// count label "(first - last)"; OK takes one match, lists several or opens the
// whole list at the page of the nearest number) and the junction lookup (mode
// 6: whole names and each later word); SetGeoPoint, the confirmation
// ("nextButton") and DeliverPoint: a pick of kind 1 takes the point, else
// "CorrectWantGeo" and the route (the routing line through IDestinationLine,
// the dialog result) or the map (ShowPointOnMap: centred, the destination
// marker shown, "SetMapMode", "CheckLayer", "ExecuteChanges"). Two-part house
// numbers ("a/b") are matched by either part for the country keys of one
// table.
#include "addressdb/geocoder.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/address_vars.h"
#include "dialogs/destination/house_num_dialog.h"
#include "dialogs/destination/recent_destinations.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/localize.h"
#include "gui/wait_cursor.h"
#include "shell/want_destination.h"

namespace
{
// The pick source of an address.
constexpr u32 kAddressPickKind = 1;

CStr Translated(const char16_t* id)
{
    CStr text = id;
    TranslateText(text);
    return text;
}
} // namespace

void CAddressDialog::AttachHouseNumDialog(CHouseNumDialog* dialog)
{
    m_houseNumberDialog = dialog;
    if (!dialog)
        return;
    KeepConnection(
        CSignal::Connect(dialog->m_choiceMade, MakeDelegate(this, &CAddressDialog::OnHouseNumberAction)));
    KeepConnection(
        CSignal::Connect(dialog->m_backPressed, MakeDelegate(this, &CAddressDialog::OnHouseNumberDialogBack)));
}

void CAddressDialog::OnHouseNumberAction(i32 action)
{
    m_pendingHouseNumberAction = action;
}

void CAddressDialog::OpenHouseNumberChoice(bool keepLists)
{
    if (!m_geocoder || !g_addrCountryValid.Get() || !g_addrCityValid.Get())
        return;
    const u32 city = static_cast<u32>(g_addrCity.Get());
    if (!g_addrStreetValid.Get())
    {
        if (m_geocoder->GetMunicipalityStreetCount(city) != 0)
            return;
        // A municipality without streets is its own point.
        MunicipalityRecord m;
        m_geocoder->GetMunicipality(city, &m);
        SetGeoPoint(CGeoPoint(m.latitude, m.longitude), nullptr);
        return;
    }
    const i32 street = g_addrStreet.Get();
    if (m_houseNumberSetStreet != street)
    {
        CWaitCursor wait;
        // A street without a set (or one that cannot be read) has none.
        m_houseNumberSet = HouseNumberSet();
        m_geocoder->GetStreetHouseNumbers(city, static_cast<u32>(street), &m_houseNumberSet);
        m_houseNumberSetStreet = street;
    }
    const bool noCrossings = m_houseNumberSet.crossings.empty();
    bool noNumbers = m_houseNumberList.empty();
    if (!keepLists && m_houseNumberListStreet != street)
    {
        m_geocoder->ResolveHouseNumberElements(&m_houseNumberSet);
        m_houseNumberList.clear();
        m_houseNumberListStreet = -1;
        CWaitCursor wait;
        // Only a probe: the list stops at the first range that gives numbers
        // and stays marked as not built.
        noNumbers = !m_houseNumberSet.ListNumbers(&m_houseNumberList, /*stopAfterFirst=*/true);
    }
    if (noCrossings && noNumbers)
    {
        m_pendingHouseNumberAction = kHouseNumberChoiceStreet;
        return;
    }
    if (!m_houseNumberDialog)
        return;
    m_houseNumberDialog->GetNumberButton().Enable(!noNumbers);
    m_houseNumberDialog->GetJunctionButton().Enable(!noCrossings);
    ShowDialog(m_houseNumberDialog);
}

void CAddressDialog::SetGeoPoint(const CGeoPoint& point, const CStr* suffix)
{
    if (point.lat >= 0x70000000 && point.lon >= 0x70000000)
    {
        ClearGeoPoint();
        return;
    }
    g_addrGeoSuffix.Set(suffix ? *suffix : CStr());
    g_addrGeoLat.Set(point.lat);
    g_addrGeoLon.Set(point.lon);
    if (m_confirmWaitsForPoint)
    {
        m_confirmedFromHouseNumber = true;
        OnNextButton();
    }
}

void CAddressDialog::MakeDestinationName(const CStr* houseText, bool handOver, CStr& name, CStr& icon)
{
    name = CStr();
    icon = u"icon_addr";
    if (m_geocoder && g_addrCity.Get() >= 0)
    {
        MunicipalityRecord m;
        m_geocoder->GetMunicipality(static_cast<u32>(g_addrCity.Get()), &m);
        name = m.name;
    }
    CleanPlaceName(name);
    if (!g_addrStreetValid.Get())
        return;
    StreetRecord street;
    if (m_geocoder)
        m_geocoder->GetMunicipalityStreet(static_cast<u32>(g_addrCity.Get()), static_cast<u32>(g_addrStreet.Get()),
                                          &street);
    name += u", ";
    name += street.name.IsEmpty() ? Translated(u"__munic_center") : street.name;
    if (houseText && houseText->IsNotEmpty())
    {
        name += *houseText;
        icon = u"number";
    }
    else if (houseText && handOver)
    {
        icon = u"street";
    }
}

void CAddressDialog::DeliverChosenCity()
{
    RunCommand(u"CloseDialog");
    ReleaseLookupConnections();
    const i32 city = g_addrCity.Get();
    CSignal::EmitOneArg(city, m_cityChosen);
}

void CAddressDialog::OnNextButton()
{
    if (m_cityOnlyMode)
    {
        RunCommand(u"CorrectWantGeo");
        DeliverChosenCity();
        return;
    }
    m_confirmWaitsForPoint = false;
    m_streetLookupActive = false;
    if (g_addrGeoLat.Get() == CGeoPoint::kUnset || g_addrGeoLon.Get() == CGeoPoint::kUnset)
    {
        // The point comes later, through SetGeoPoint, which confirms again.
        m_confirmWaitsForPoint = true;
        if (m_deferHouseNumberStep)
            m_pendingHouseNumberAction = kHouseNumberChoiceStreet;
        else
            OpenHouseNumberChoice(false);
        return;
    }
    const CGeoPoint point(g_addrGeoLat.Get(), g_addrGeoLon.Get());
    const CStr suffix = g_addrGeoSuffix.Get();
    CStr name;
    CStr icon;
    MakeDestinationName(suffix.IsEmpty() ? nullptr : &suffix, /*handOver=*/false, name, icon);
    CRecentDestinations::Instance().Add(name, icon, point.lon, point.lat);
    if (SubmitPickedLocation(kAddressPickKind, point, icon, name, /*closeDialog=*/true))
    {
        ReleaseLookupConnections();
        return;
    }
    RunCommand(m_noSetWantDest ? u"CorrectWantGeo NOSETWANTDEST" : u"CorrectWantGeo");
    if (m_destinationChooser && m_noSetWantDest)
        RunCommand(u"CloseDialog");
    DeliverPoint(point, &suffix);
}

void CAddressDialog::DeliverPoint(const CGeoPoint& point, const CStr* houseText)
{
    if (point.lat >= 0x70000000 && point.lon >= 0x70000000)
    {
        ClearGeoPoint();
        return;
    }
    if (IsDestinationWanted())
    {
        CStr name;
        CStr icon;
        MakeDestinationName(houseText, /*handOver=*/true, name, icon);
        if (!m_destinationChooser)
            RunCommand(m_closeWithCloseDialog ? u"CloseDialog" : u"CloseMenu");
        m_closeWithCloseDialog = false;
        if (m_routingDialog)
            m_routingDialog->SetDestinationInfo(icon, name, CStr());
        SetDialogResult(point, u"icon_addr", name);
    }
    else
    {
        // A municipality centre shows its place by name.
        const bool centre = m_streetEdit.GetText() == Translated(u"__munic_center");
        ShowPointOnMap(m_mapView, point, centre ? m_cityEdit.GetText() + u"#" : CStr(u"-"));
        RunCommand(m_closeWithCloseDialog ? u"CloseDialog" : u"CloseMenu");
        m_closeWithCloseDialog = false;
    }
    m_houseNumberList.clear();
    m_houseNumberListStreet = -1;
    m_crossingList.clear();
    m_crossingListStreet = -1;
}
