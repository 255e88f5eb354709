// The address dialog's show, close and tick hooks, the refresh of its fields
// from the "addr." variables, and the reaction to a new keyboard language.
#include "addressdb/geocoder.h"
#include "core/translit.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/address_vars.h"
#include "dialogs/destination/lookup_dialog.h"
#include "gui/dialog_result.h"
#include "gui/keyboard_dialog.h"
#include "gui/keyboard_layout.h"
#include "gui/localize.h"
#include "gui/wait_cursor.h"
#include "platform/clock.h"

namespace
{
// TranslateText replaces the text in place, so the id is copied into a string of its own first and
// the copy is returned.
CStr Translated(const char16_t* id)
{
    CStr text = id;
    TranslateText(text);
    return text;
}

// The script value of a code page ("charsetID" values).
i32 ScriptOfCodePage(u32 codePage)
{
    // The results are the values g_charsetID and a municipality's scriptFlag are compared with in
    // OnLanguageChanged, each a single bit: 1253 gives 8, and a code page without a case, such as
    // 1252, gives 1.
    switch (codePage)
    {
    case 1251:
        return 2;
    case 1256:
        return 4;
    case 1253:
        return 8;
    case 1255:
        return 16;
    default:
        return 1;
    }
}
} // namespace

// The order matters. Stale state is cleared and the callbacks are installed first, then the
// geocoder is locked and the country selected, and UpdateFields comes last because it asks for
// municipality counts without naming a country.
void CAddressDialog::OnShow()
{
    // OnTick runs actions from 0 up, so -1 means that nothing is waiting from an earlier showing.
    m_pendingHouseNumberAction = -1;
    // While this flag is set, ShowResultCount does not open the list by itself, so a new showing
    // starts with it cleared.
    m_finalSelectionShown = false;
    m_confirmWaitsForPoint = false;
    InstallLookupCallbacks();
    SaveAddressSelection();
    // The untranslated label id picks the button images. The caption is a separate copy because
    // translation overwrites it, and the id must not change with the language.
    const CStr& action = GetPickLabel();
    const bool showMap = action == u"dlg_address_showmap";
    m_nextButton.SetImage(u"_btn_back", showMap ? u"on_map" : u"choose");
    m_nextButton.SetImage(u"_btn_back_p", showMap ? u"on_map_p" : u"choose_p");
    CStr caption = action;
    TranslateText(caption);
    if (m_nextTitle.GetText() != caption)
    {
        m_nextTitle.SetText(caption);
        m_nextTitle.Invalidate(/*onlyIfShown=*/true);
    }
    m_nextButton.Invalidate(/*onlyIfShown=*/true);
    if (m_geocoder)
    {
        // A second showing without a close in between must not lock again, since OnClose unlocks
        // just once.
        if (!m_lockTaken)
        {
            m_geocoder->Lock();
            m_lockTaken = true;
        }
        m_geocoder->SelectCountry(static_cast<u32>(g_addrCountry.Get()));
    }
    if (m_cityOnlyMode)
        HideStreetField();
    // Null matches none of the three variables, so the fields are refreshed but the name maps are
    // kept.
    UpdateFields(nullptr);
}

void CAddressDialog::OnClose()
{
    // Only the lock this dialog's showing took is given back.
    if (m_geocoder && m_lockTaken)
    {
        m_lockTaken = false;
        m_geocoder->Unlock();
    }
    // City-only mode lasts for one showing. The street field is brought back here so that the next
    // showing starts with it.
    if (m_cityOnlyMode)
    {
        ShowStreetField();
        m_cityOnlyMode = false;
    }
    ReleaseLookupConnections();
    if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard())
        keyboard->SetAllowedChars(nullptr);
    HouseNumberLookup().ClearForms();
}

// Requests left by other handlers are carried out here. Each request flag is cleared before its
// work starts, so a request made during that work survives until a later tick.
void CAddressDialog::OnTick(u32)
{
    // Once the position is too old, GetLookupItemText stops adding distances to the rows.
    if (m_lastGpsPositionValid && plat::TickMs() - m_lastGpsPositionTick > kGpsPositionMaxAgeMs)
        m_lastGpsPositionValid = 0;
    // An action requested while the dialog is hidden stays pending until a tick finds it shown.
    if (IsShown() && m_pendingHouseNumberAction >= 0)
    {
        const i32 action = m_pendingHouseNumberAction;
        m_pendingHouseNumberAction = -1;
        RunHouseNumberAction(action);
    }
    if (m_watchLookupCloseOnTick)
    {
        m_watchLookupCloseOnTick = false;
        // The old connection is dropped before a new one is made, so one closing of the lookup
        // does not call OnLookupClosed twice. Without a lookup dialog the connection stays cut.
        m_lookupClosedConnection.Disconnect();
        if (m_lookupDialog)
            m_lookupClosedConnection =
                CSignal::Connect(m_lookupDialog->m_closed, MakeDelegate(this, &CAddressDialog::OnLookupClosed));
    }
    if (m_openStreetLookupOnTick)
    {
        m_openStreetLookupOnTick = false;
        OnStreetButton();
    }
}

void CAddressDialog::SetFieldText(CEdit& edit, const CStr& text)
{
    // An equal text is not set again, but the cursor goes back to the start either way, so a long
    // name shows its beginning.
    if (edit.GetText() != text)
        edit.SetText(text);
    edit.SetCursorPos(0, false);
}

// Validity is worked out from the top down: a street needs a valid city and a city needs a valid
// country. The texts, the enabled states and the name maps then follow from these flags. The
// parameter only decides which maps are rebuilt. Without a geocoder nothing is touched, not even
// the flags.
void CAddressDialog::UpdateFields(CVar* changed)
{
    if (!m_geocoder)
        return;
    const CStr invalid = Translated(u"dlg_lookup_invalid");
    // A city of -1 becomes 4294967295 here, so this value may be used only after the city has been
    // found valid.
    const u32 city = static_cast<u32>(g_addrCity.Get());
    const u32 countries = m_geocoder->GetCountryCount();
    g_addrCountryValid.Set(g_addrCountry.Get() >= 0 && static_cast<u32>(g_addrCountry.Get()) < countries);
    if (!g_addrCountryValid.Get())
    {
        g_addrCityValid.Set(false);
        g_addrStreetValid.Set(false);
    }
    else
    {
        const u32 municipalities = m_geocoder->GetMunicipalityCount();
        g_addrCityValid.Set(municipalities > 0 && g_addrCity.Get() >= 0 && city < municipalities);
        // The city flag set just above is tested first, so the street count is not asked for with
        // a city index out of range.
        g_addrStreetValid.Set(g_addrCityValid.Get() && g_addrStreet.Get() >= 0 &&
                              static_cast<u32>(g_addrStreet.Get()) < m_geocoder->GetMunicipalityStreetCount(city));
    }

    if (g_addrCountryValid.Get())
    {
        CStr name = m_geocoder->GetCountryEntry(static_cast<u32>(g_addrCountry.Get())).textId;
        TranslateText(name);
        SetFieldText(m_countryEdit, name);
    }
    else
    {
        SetFieldText(m_countryEdit, invalid);
    }

    if (g_addrCityValid.Get())
    {
        MunicipalityRecord m;
        m_geocoder->GetMunicipality(city, &m);
        SetFieldText(m_cityEdit, m.name);
    }
    else
    {
        SetFieldText(m_cityEdit, invalid);
    }

    // This becomes true only for a municipality whose single street is selected and has neither
    // house numbers nor crossings. The street field is then disabled, as there is nothing to pick
    // in it.
    bool nothingToChoose = false;
    const u32 streetCount = g_addrCityValid.Get() ? m_geocoder->GetMunicipalityStreetCount(city) : 0;
    if (g_addrStreetValid.Get())
    {
        StreetRecord street;
        m_geocoder->GetMunicipalityStreet(city, static_cast<u32>(g_addrStreet.Get()), &street);
        if (streetCount == 1)
        {
            CWaitCursor wait;
            HouseNumberSet set;
            std::vector<HouseNumber> numbers;
            if (street.houseNumberSet >= 0)
            {
                m_geocoder->GetHouseNumberSet(static_cast<u32>(street.houseNumberSet), &set, /*resolve=*/true);
                set.ListNumbers(&numbers, /*stopAfterFirst=*/false);
            }
            nothingToChoose = numbers.empty() && set.crossings.empty();
        }
        // A street without a name stands for the centre of the municipality and is shown under
        // that translated label, with the suffix added in both cases.
        CStr text = street.name.IsEmpty() ? Translated(u"__munic_center") : street.name;
        text += g_addrGeoSuffix.Get();
        SetFieldText(m_streetEdit, text);
    }
    else
    {
        SetFieldText(m_streetEdit, invalid);
    }

    m_citySel.Enable(g_addrCountryValid.Get());
    const bool streetUsable = !m_deferHouseNumberStep && g_addrCityValid.Get() && !nothingToChoose;
    m_streetSel.Enable(streetUsable);
    m_streetEdit.Enable(streetUsable);

    // The maps are rebuilt after the flags are set, because ResetCountryNames reads
    // g_addrCountryValid. A country change also rebuilds the municipality and street maps, a city
    // change the street map.
    if (changed == &g_addrCountry)
        ResetCountryNames();
    else if (changed == &g_addrCity)
        ResetMunicipalityNames();
    else if (changed == &g_addrStreet)
        ResetStreetNames();

    // With a count of 0 no street index can be valid, so the field received the invalid text
    // above. It is replaced here, and the coordinates come from the municipality record.
    if (g_addrCityValid.Get() && streetCount == 0)
    {
        // A municipality without streets is its own destination point.
        SetFieldText(m_streetEdit, Translated(u"__munic_center"));
        MunicipalityRecord m;
        m_geocoder->GetMunicipality(city, &m);
        g_addrStreet.Set(0);
        g_addrGeoLat.Set(m.latitude);
        g_addrGeoLon.Set(m.longitude);
        g_addrGeoSuffix.Set(CStr());
    }
}

// The redraw request is not limited to shown fields, because the field is already invisible when
// it is made.
void CAddressDialog::HideStreetField()
{
    if (m_streetEdit.IsVisible())
    {
        m_streetEdit.SetVisible(false);
        m_streetEdit.Invalidate(/*onlyIfShown=*/false);
    }
    m_streetEdit.Enable(false);
}

void CAddressDialog::ShowStreetField()
{
    if (!m_streetEdit.IsVisible())
    {
        m_streetEdit.SetVisible(true);
        m_streetEdit.Invalidate(/*onlyIfShown=*/true);
    }
    m_streetEdit.Enable(true);
}

// The selected municipality is swapped for its twin in the keyboard's script. Nothing happens if
// its record cannot be read, has a scriptFlag of -1, or its name already fits the keyboard.
void CAddressDialog::OnLanguageChanged()
{
    if (!m_geocoder)
        return;
    MunicipalityRecord m;
    if (g_addrCity.Get() < 0 || !m_geocoder->GetMunicipality(static_cast<u32>(g_addrCity.Get()), &m) ||
        m.scriptFlag == -1)
        return;
    const i32 script = ScriptOfCodePage(DetectCodePage(m.name));
    if (g_charsetID.Get() == script)
        return;
    // The same place under its name in the keyboard's script, when the
    // database has one; otherwise the choice stays.
    const u32 count = m_geocoder->GetMunicipalityCount();
    for (u32 i = 0; i < count; i++)
    {
        MunicipalityRecord other;
        if (i == static_cast<u32>(g_addrCity.Get()) || !m_geocoder->GetMunicipality(i, &other))
            continue;
        // Twins are recognised by exactly equal coordinates, not by name. With the keyboard at 2
        // and a Latin name selected, the first other record with scriptFlag 2 at the same point
        // wins.
        if (other.scriptFlag == g_charsetID.Get() && other.latitude == m.latitude && other.longitude == m.longitude)
        {
            g_addrCity.Set(static_cast<i32>(i));
            break;
        }
    }
    // Text typed in the old script no longer suits a street search, so it is forgotten and the
    // input cleared. This happens even when no twin was found.
    if (m_lookupListMode == kListStreets || m_lookupListMode == kListRecentStreets)
    {
        m_lookupListMode = kListStreets;
        AddressLookup().lastLookupText = CStr();
        if (m_lookupDialog)
            m_lookupDialog->ClearInput(false);
    }
}
