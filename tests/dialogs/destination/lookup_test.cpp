// The typing screen, the address screen's name cache, fields and lookup
// callbacks, and the "AddressBook" command, on the application with the
// kit's databases.
#include "core/trackable.h"
#include "gui/screen_flags.h"
#include "shell/want_destination.h"
#include "tests/dialogs/destination/destination_env.h"

#include <atomic>
#include <filesystem>
#include <chrono>
#include <thread>

namespace
{
// Stands in for the listeners of the typing screen. The slots only store or count, so a test can
// tell how often a signal fired and which text it carried.
class Recorder : public CTrackable
{
public:
    void OnText(const CStr& text) { texts.push_back(WideToUtf8(text).GetData()); }
    void OnOk() { oks++; }
    void OnClosed() { closes++; }
    i32 Kind() { return 4; }
    // Answers 0, no browse, and counts the question, so a test can also prove that it was not
    // asked.
    i32 BrowseAll()
    {
        browseAsked++;
        return 0;
    }
    // One entry per emission, in UTF-8. An empty text is still an entry, so {""} means one
    // emission and {} means none.
    std::vector<std::string> texts;
    int oks = 0;
    int closes = 0;
    int browseAsked = 0;
};

using TypingScreen = DestinationTest;
using AddressScreen = DestinationTest;
} // namespace

TEST_F(TypingScreen, ClearInputEmitsOnceOrNothing)
{
    RunSteps({[&] {
        Recorder r;
        CLookupDialog& lookup = Lookup();
        ExecuteCommand(u"AddressBook");
        ShowDialog(&lookup);
        // The handler held in this connection is swapped for the recorder, so typing here no
        // longer runs the search behind it.
        lookup.m_textChangedConnection.Disconnect();
        lookup.m_textChangedConnection = CSignal::Connect(lookup.m_textChanged, MakeDelegate(&r, &Recorder::OnText));
        struct Case
        {
            const char16_t* before;
            bool silent;
            std::vector<std::string> emitted;
        };
        // A clear that is not silent emits even when the box was empty before, and emits once, not
        // once per letter removed.
        const Case cases[] = {{u"", false, {""}}, {u"abc", false, {""}}, {u"abc", true, {}}, {u"", true, {}}};
        for (const Case& c : cases)
        {
            // A silent clear gives every case the same start. SetText may emit too, so the record
            // is emptied after it and holds just what the tested call sends.
            lookup.ClearInput(true);
            lookup.GetEdit().SetText(CStr(c.before));
            r.texts.clear();
            lookup.ClearInput(c.silent);
            EXPECT_EQ(r.texts, c.emitted) << Narrow(CStr(c.before)) << c.silent;
            EXPECT_TRUE(lookup.GetEdit().GetText().IsEmpty());
        }
        // Nested mode off still shows the list icon and the back button.
        lookup.GetIcon1().SetVisible(true);
        // Like the icon before it, this starts opposite to the expected state, so the checks pass
        // only if SetNestedMode(false) sets all three itself.
        lookup.GetIcon2().SetVisible(false);
        lookup.GetBackButton().SetVisible(false);
        lookup.SetNestedMode(false);
        EXPECT_FALSE(lookup.IsNested());
        EXPECT_FALSE(lookup.GetIcon1().IsVisible());
        EXPECT_TRUE(lookup.GetIcon2().IsVisible());
        EXPECT_TRUE(lookup.GetBackButton().IsVisible());
        return true;
    }});
}

TEST_F(TypingScreen, BackEnterAndTheListQueries)
{
    RunSteps({[&] {
        Recorder r;
        CLookupDialog& lookup = Lookup();
        ExecuteCommand(u"AddressBook");
        ShowDialog(&lookup);
        lookup.m_okConnection.Disconnect();
        lookup.m_okConnection = CSignal::Connect(lookup.m_okPressed, MakeDelegate(&r, &Recorder::OnOk));
        // Connected beside the others and kept in a local pointer, which is disconnected by hand
        // at the end of the step.
        CConnectionPtr closed = CSignal::Connect(lookup.m_closed, MakeDelegate(&r, &Recorder::OnClosed));

        // On top and nested: back acts as OK.
        lookup.SetNestedMode(true);
        // The recorder does nothing on OK, so the typing screen must still be on top afterwards:
        // the nested path emits m_okPressed and closes nothing itself.
        lookup.OnBackButton();
        EXPECT_EQ(r.oks, 1);
        EXPECT_EQ(GetTopDialog(), &lookup);

        // Not on top (the list's back): never the nested path.
        ShowDialog(&List());
        // Nested mode is set again so that the list on top is what makes the difference: oks stays
        // at 1, while m_closed fires and the typing screen comes back.
        lookup.SetNestedMode(true);
        // With every key off beforehand, the check on Q below can succeed only if going back
        // enables the keys again.
        Keyboard().SetAllowedChars(u"");
        lookup.OnBackButton();
        EXPECT_EQ(r.oks, 1);
        EXPECT_EQ(r.closes, 1);
        EXPECT_EQ(GetTopDialog(), &lookup);
        EXPECT_TRUE(KeyEnabled(u'Q')); // every key enabled again

        // Enter: consumed, unless on the smartphone layout the focus is
        // elsewhere than the edit box.
        EXPECT_TRUE(lookup.OnEnterKey());
        EXPECT_EQ(r.oks, 2);
        // The layout flag is a global, so its value is kept and put back once the smartphone cases
        // are done.
        const u8 smartphone = g_bSmartphone;
        g_bSmartphone = 1;
        CControl::SetFocus(&lookup.GetOkButton(), CControl::kFocusNone);
        // Returning false must also mean that no OK was sent. Two Enter calls follow the count of
        // 2, and it ends at 3, so just the one with the edit box focused counted.
        EXPECT_FALSE(lookup.OnEnterKey());
        CControl::SetFocus(&lookup.GetEdit(), CControl::kFocusNone);
        EXPECT_TRUE(lookup.OnEnterKey());
        EXPECT_EQ(r.oks, 3);
        g_bSmartphone = smartphone;

        // A list kind of 4 sets nested mode without asking for the browse.
        CConnectionPtr kind = CSignal::Connect(lookup.m_queryListKind, MakeDelegate(&r, &Recorder::Kind));
        CConnectionPtr browse = CSignal::Connect(lookup.m_queryBrowseAll, MakeDelegate(&r, &Recorder::BrowseAll));
        // Turned off first, so that the nested mode seen after OnShow was set by OnShow.
        lookup.SetNestedMode(false);
        lookup.OnShow();
        EXPECT_TRUE(lookup.IsNested());
        EXPECT_EQ(r.browseAsked, 0);
        // With nobody answering the list kind, the same OnShow goes on to the browse question:
        // browseAsked goes from 0 to 1, and the answer 0 leaves nested mode off.
        kind.Disconnect();
        lookup.OnShow();
        EXPECT_FALSE(lookup.IsNested()); // the list's mode (1) and no browse
        EXPECT_EQ(r.browseAsked, 1);
        browse.Disconnect();
        closed.Disconnect();
        return true;
    }});
}

// Municipality names are kept in a ring of slots, with a map from municipality index to slot. An
// entry must be dropped when its slot is reused, or the map would lead to another name.
TEST_F(AddressScreen, NameCacheRingAndMaps)
{
    RunSteps({[&] {
        CAddressDialog& a = Address();
        ExecuteCommand(u"AddressBook");
        CStr name;
        a.GetMunicipalityName(0, &name);
        EXPECT_EQ(Narrow(name), "Berlin [Berlin]");
        const i16 slot = a.m_municipalityNameMap[0];
        EXPECT_GE(slot, 0);
        // Map and slot point at each other: the map leads from the municipality to its slot, and
        // the slot names the municipality it holds.
        EXPECT_EQ(a.m_nameRing[static_cast<u32>(slot)].municipality, 0);
        // 500 more names go round the ring and take the slot back.
        for (u32 i = 0; i < CAddressDialog::kNameRingSize; i++)
            a.AllocNameSlot(u"x");
        // As many allocations as the ring has slots reach each slot once, municipality 0's
        // included. Its entry must then be -1, not cached, or the next lookup would return "x".
        EXPECT_EQ(a.m_municipalityNameMap[0], -1);
        a.GetMunicipalityName(0, &name);
        EXPECT_EQ(Narrow(name), "Berlin [Berlin]");
        // Out of range: empty, nothing touched.
        a.GetMunicipalityName(1000000, &name);
        EXPECT_TRUE(name.IsEmpty());
        a.GetStreetName(1000000, &name);
        EXPECT_TRUE(name.IsEmpty());

        // Street names follow the municipality (here: of another country);
        // street 1 has a name in both (street 0 may be the centre).
        CStr berlinStreet;
        a.GetStreetName(1, &berlinStreet);
        StreetRecord first;
        app->GetGeocoder().GetMunicipalityStreet(0, 1, &first);
        EXPECT_EQ(berlinStreet, first.name);
        ExecuteCommand(u"CloseDialog");
        app->GetGeocoder().SelectCountryByName(u"usa");
        g_addrCountry.Set(app->GetGeocoder().GetSelectedCountryIndex());
        CStr oaklandStreet;
        // The indices are the same as for Berlin, municipality 0 and street 1, so a cache that
        // ignored the change of country would return the Berlin name here.
        a.GetStreetName(1, &oaklandStreet);
        app->GetGeocoder().GetMunicipalityStreet(0, 1, &first);
        EXPECT_EQ(oaklandStreet, first.name);
        // Guards the test itself: if both countries had the same name at this index, the checks
        // above could not tell a stale name from a fresh one.
        EXPECT_NE(oaklandStreet, berlinStreet);
        CStr country;
        a.GetCountryName(static_cast<u32>(g_addrCountry.Get()), &country);
        EXPECT_EQ(Narrow(country), "United States");
        return true;
    }});
}

TEST_F(AddressScreen, FieldsButtonsAndTheLock)
{
    RunSteps({[&] {
        CAddressDialog& a = Address();
        // Control names are matched with their case: "countryedit" finds nothing, "countryEdit"
        // finds the box.
        EXPECT_EQ(a.GetControlByName(u"countryedit"), nullptr);
        EXPECT_EQ(a.GetControlByName(u"countryEdit"), &a.m_countryEdit);
        EXPECT_EQ(app->GetGeocoder().GetLockDepth(), 0);

        // The pick label decides the look of the button that takes the address.
        SetPickLabel(u"dlg_address_showmap");
        ExecuteCommand(u"AddressBook");
        EXPECT_EQ(Narrow(a.m_nextButton.MapImageName(u"_btn_back")), "on_map");
        EXPECT_EQ(Narrow(a.m_nextTitle.GetText()), "Show on map");
        // The screen holds the geocoder's lock for as long as it is shown: depth 0 before, 1 while
        // open and 0 again after CloseDialog.
        EXPECT_EQ(app->GetGeocoder().GetLockDepth(), 1);
        EXPECT_EQ(Narrow(a.m_countryEdit.GetText()), "Germany");
        EXPECT_EQ(Narrow(a.m_cityEdit.GetText()), "Berlin");
        EXPECT_TRUE(a.m_citySel.IsEnabled());
        ExecuteCommand(u"CloseDialog");
        EXPECT_EQ(app->GetGeocoder().GetLockDepth(), 0);
        // CHOOSE brings its own pick label, so image and title change although the label set above
        // was the one for the map.
        ExecuteCommand(u"AddressBook CHOOSE");
        EXPECT_EQ(Narrow(a.m_nextButton.MapImageName(u"_btn_back")), "choose");
        EXPECT_EQ(Narrow(a.m_nextTitle.GetText()), "Choose");

        // A country past the list: every field invalid, the municipality
        // button off.
        const i32 country = g_addrCountry.Get();
        // The count used as an index is one past the last country. Setting the variable is enough:
        // validity and fields follow without a further call.
        g_addrCountry.Set(static_cast<i32>(app->GetGeocoder().GetCountryCount()));
        EXPECT_FALSE(g_addrCountryValid.Get());
        for (CEdit* edit : {&a.m_countryEdit, &a.m_cityEdit, &a.m_streetEdit})
            EXPECT_EQ(Narrow(edit->GetText()), "- not chosen -");
        EXPECT_FALSE(a.m_citySel.IsEnabled());

        // "okButton" puts back the selection of the moment it was shown.
        a.OnOkButton();
        EXPECT_EQ(g_addrCountry.Get(), country);
        EXPECT_TRUE(g_addrCountryValid.Get());
        EXPECT_FALSE(IsPickMode()); // the choose pick ends with it
        return true;
    }});
}

TEST_F(AddressScreen, PickingAStreetFromTheTypedMatches)
{
    RunSteps({[&] {
        CAddressDialog& a = Address();
        ExecuteCommand(u"AddressBook");
        CSignal::EmitNoArgs(a.m_streetSel.m_onClicked);
        EXPECT_EQ(GetTopDialog(), &Lookup());
        Lookup().GetEdit().SetText(u"max-");
        EXPECT_EQ(GetTopDialog(), &List()); // two matches open the list
        EXPECT_EQ(Lookup().m_resultCount, 2);
        // Row 1 of the list is the second match; its pick names that street.
        CStr text;
        // The text is read before the pick, as the reference for the street chosen, since
        // SelectRow moves on to the next screen.
        a.GetLookupItemText(1, &text);
        List().SelectRow(1);
        // The question of how the destination on it is given follows.
        EXPECT_EQ(GetTopDialog(), &app->GetHouseNumDialog());
        StreetRecord street;
        // The name is looked up again by the index the pick stored, so the check covers
        // g_addrStreet and not just the text shown.
        app->GetGeocoder().GetMunicipalityStreet(0, static_cast<u32>(g_addrStreet.Get()), &street);
        EXPECT_EQ(street.name, text);
        EXPECT_EQ(Narrow(a.m_streetEdit.GetText()), Narrow(text));
        // A street alone gives no point yet; that waits for the answer to the question now on top.
        EXPECT_FALSE(IsGeoSet(g_addrGeoLat.Get(), g_addrGeoLon.Get()));
        return true;
    }});
}

TEST_F(AddressScreen, ResultCountsOpenTheListOncePerRun)
{
    RunSteps({[&] {
        CAddressDialog& a = Address();
        ExecuteCommand(u"AddressBook");
        ShowDialog(&Lookup());
        // The typing screen was shown directly and not through one of the address screen's
        // buttons, so the list mode is set by hand.
        a.m_lookupListMode = kListMunicipalities;
        AddressLookup().lastLookupText = u"x";
        // The 800 x 480 screen shows 8 rows: up to 8 matches open the list,
        // once per run of small counts; 15 or more never.
        struct Step
        {
            i32 count;
            bool opens;
            const char* label;
        };
        // Traced: 4 opens the list, 3 belongs to the same run and does not, 9 is over 8 and ends
        // the run, so 8 opens it again. After 15 a new run could begin, yet 0 opens nothing. A
        // negative count is shown as 0.
        const Step steps[] = {{4, true, "4"}, {3, false, "3"}, {9, false, "9"}, {8, true, "8"},
                              {15, false, "15"}, {0, false, "0"}, {-2, false, "0"}};
        for (const Step& s : steps)
        {
            SCOPED_TRACE(s.count);
            a.ShowResultCount(s.count, 0, false);
            EXPECT_EQ(GetTopDialog() == &List(), s.opens);
            EXPECT_EQ(Narrow(Lookup().GetCountLabel().GetText()), s.label);
            // The list is closed before the next step. Left on top, it would make a count that
            // opens nothing look as if it had.
            if (GetTopDialog() == &List())
                CloseTopDialog();
        }
        return true;
    }});
}

TEST_F(AddressScreen, RowDistancesAndSearchForms)
{
    RunSteps({[&] {
        CAddressDialog& a = Address();
        ExecuteCommand(u"AddressBook");
        CGeocoder& g = app->GetGeocoder();
        // A point 12.34 km north of a place.
        auto away = [&](i32 lat, i32 lon) {
            CGeoPoint p(lat, lon);
            // The longitude stays and the latitude offset is corrected in passes. The point starts
            // on the place itself, so d is 0 and the first step is the estimate, about 399514
            // units. Later passes scale the offset by 12340 / d: a measured 12000 would stretch it
            // by about 1.028. This makes the result agree with GeoPointDistance, whose value the
            // rows are compared with.
            for (int i = 0; i < 4; i++)
            {
                const double d = GeoPointDistance(CGeoPoint(lat, lon), p).ToDouble();
                const double step = d > 0 ? (p.lat - lat) * (12340.0 / d) : 12340.0 / 111195.0 * 3600000.0;
                p.lat = lat + static_cast<i32>(step);
            }
            return p;
        };
        MunicipalityRecord m;
        g.GetMunicipality(0, &m);
        a.m_lastGpsPosition = away(m.latitude, m.longitude);
        a.m_lastGpsPositionValid = 1;
        a.m_lookupListMode = kListMunicipalities;
        CStr text;
        a.GetLookupItemText(0, &text);
        // 12.34 km is shown with one decimal. Municipality rows put " / " before the distance; the
        // street rows below do not.
        EXPECT_EQ(Narrow(text), "Berlin [Berlin]\\[ / 12.3 km]");

        StreetRecord s;
        g.GetMunicipalityStreet(0, 1, &s);
        a.m_lastGpsPosition = away(s.latitude, s.longitude);
        a.m_lookupListMode = kListStreets;
        a.DetachStreetNames(true);
        text = CStr();
        a.GetLookupItemText(1, &text);
        EXPECT_EQ(Narrow(text), Narrow(s.name) + "\\[12.3 km]");

        // Without a position: the name alone; its age runs out after 10 s.
        a.m_lastGpsPositionTick = plat::TickMs() - 10001;
        a.OnTick(0);
        EXPECT_EQ(a.m_lastGpsPositionValid, 0);
        text = CStr();
        a.GetLookupItemText(1, &text);
        EXPECT_EQ(text, s.name);

        // The search form: reversed for the Arabic script.
        g_charsetID.Set(4);
        EXPECT_EQ(Narrow(a.SearchForm(u"abc")), "cba");
        g_charsetID.Set(1);
        EXPECT_EQ(Narrow(a.SearchForm(u"abc")), "abc");
        return true;
    }});
}

TEST_F(AddressScreen, AddressBookPickTable)
{
    struct Case
    {
        const char16_t* command;
        u32 flags;
        bool pickMode;
        bool wanted;
        bool requested;
        bool closeWithCloseDialog;
        const char* label;
    };
    // Flags 10 for "Tdest" are the 2 of "dest" with 8 added, and that form leaves
    // m_closeWithCloseDialog off. A word such as "other" gives the same result as "dest".
    const Case cases[] = {
        {u"AddressBook CHOOSE", 16, true, false, false, false, "dlg_address_choose"},
        {u"AddressBook SPECIAL", 1, false, false, false, false, "dlg_address_choose"},
        {u"AddressBook dest", 2, false, true, true, true, "dlg_address_choose"},
        {u"AddressBook Tdest", 10, false, true, true, false, "dlg_address_choose"},
        {u"AddressBook other", 2, false, true, true, true, "dlg_address_choose"},
        {u"AddressBook", 1, false, false, false, false, "dlg_address_showmap"},
    };
    RunSteps({[&] {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(Narrow(CStr(c.command)));
            SetPickMode(false, false);
            ReleasePickHandler(); // "CHOOSE" installs the application's
            SetDestinationRequest(false);
            // Set to the opposite of the expected value, so the command has to write it in every
            // case, whether to on or to off.
            SetDestinationWanted(!c.wanted);
            Address().m_closeWithCloseDialog = false;
            // Every case starts from the map label, so a "dlg_address_choose" found afterwards was
            // set by the command.
            SetPickLabel(u"dlg_address_showmap");
            ExecuteCommand(c.command);
            EXPECT_EQ(GetTopDialog(), &Address());
            EXPECT_EQ(CurrentPickRequest().flags, c.flags);
            EXPECT_EQ(CurrentPickRequest().acceptedKinds, 1u);
            EXPECT_EQ(IsPickMode(), c.pickMode);
            EXPECT_EQ(IsDestinationWanted(), c.wanted);
            EXPECT_EQ(IsDestinationRequest(), c.requested);
            EXPECT_EQ(Address().m_closeWithCloseDialog, c.closeWithCloseDialog);
            EXPECT_EQ(Narrow(GetPickLabel()), c.label);
            ExecuteCommand(u"CloseDialog");
        }
        SetPickMode(false, false);
        SetDestinationWanted(false);
        return true;
    }});
}

// Another thread's search waits while the address screen holds the lock.
TEST_F(AddressScreen, SearchesOfOtherThreadsWaitWhileShown)
{
    // 0 while the search has not returned, 2 when it returned streets, 3 when it returned none. It
    // is atomic because the other thread writes it while this one reads.
    std::atomic<int> state{0};
    std::thread other;
    RunSteps({[&] {
                  ExecuteCommand(u"AddressBook");
                  // Started after the screen is open, so the lock is already taken when
                  // FindStreets asks for it.
                  other = std::thread([&] {
                      std::vector<StreetRecord> found;
                      app->GetGeocoder().FindStreets(0, CStr(u"A"), found);
                      state = found.empty() ? 3 : 2;
                  });
                  return true;
              },
              [&] {
                  // Some frames pass; the search still waits.
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  EXPECT_EQ(state.load(), 0);
                  ExecuteCommand(u"CloseDialog");
                  return true;
              },
              [&] {
                  // Joined only after CloseDialog in the step before. Joining while the screen is
                  // shown would block the thread that has to close it, and the search would wait
                  // forever.
                  other.join();
                  EXPECT_EQ(state.load(), 2);
                  return true;
              }});
    // Covers a run that ended before the last step: destroying a std::thread that is still
    // joinable terminates the program.
    if (other.joinable())
        other.join();
}

// Without address databases the screen opens with invalid fields and its
// lookups search nothing.
TEST_F(AddressScreen, WithoutDatabasesNothingIsSearched)
{
    // The application goes first and a new one is made after the folder's link is gone, so that it
    // starts without databases. Removing a symlink leaves the folder it points to untouched.
    app.reset();
    std::filesystem::remove(RootPath("vqdb_data"));
    NewApp();
    SetMaxFrames(20);
    RunSteps({[&] {
        CAddressDialog& a = Address();
        ExecuteCommand(u"AddressBook");
        EXPECT_EQ(GetTopDialog(), &a);
        for (CEdit* edit : {&a.m_countryEdit, &a.m_cityEdit, &a.m_streetEdit})
            EXPECT_EQ(Narrow(edit->GetText()), "- not chosen -");
        EXPECT_FALSE(a.m_citySel.IsEnabled());
        // Emitting the signal directly reaches the handler although the button is disabled, so the
        // lookup itself has to cope with having no database.
        CSignal::EmitNoArgs(a.m_citySel.m_onClicked);
        EXPECT_EQ(Lookup().m_resultCount, 0);
        Lookup().GetEdit().SetText(u"b");
        EXPECT_EQ(Lookup().m_resultCount, 0);
        return true;
    }});
    // Puts the link to the kit's databases back under the root folder, as it was before the test.
    std::filesystem::create_directory_symlink(DestinationKitMaps().folder, RootPath("vqdb_data"));
}
