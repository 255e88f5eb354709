// The house-number and junction lookups of the address screen: the search
// and its keyboard, the count label, OK, and the chosen number or junction
// as the address's point; on made-up number lists, an address file written
// by tools/addresswrite, and the kit's Berlin and West Oakland databases.
#include "dialogs/destination/house_num_dialog.h"
#include "tests/dialogs/destination/destination_env.h"
#include "tests/support/osm_sources.h"

#include <algorithm>

namespace
{
// Max-Born-Straße is street 40 of the kit's Berlin; it has junctions only.
constexpr i32 kMaxBornStrasse = 40;

std::vector<HouseNumber> Numbers(i32 first, i32 last)
{
    std::vector<HouseNumber> out;
    for (i32 n = first; n <= last; n++)
        out.push_back(MadeNumber(n, u"", n));
    return out;
}

std::vector<HouseNumber> Texts(std::initializer_list<const char16_t*> texts)
{
    std::vector<HouseNumber> out;
    i32 k = 0;
    for (const char16_t* t : texts)
        out.push_back(MadeNumber(-1, t, ++k));
    return out;
}

class HouseNumberLookup : public DestinationTest
{
protected:
    // The address screen on a Berlin street, its number lookup open over a
    // list of numbers made here.
    void OpenNumbers(const std::vector<HouseNumber>& numbers)
    {
        ExecuteCommand(u"AddressBook");
        g_addrStreet.Set(kMaxBornStrasse);
        ASSERT_TRUE(g_addrStreetValid.Get());
        Address().m_houseNumberList = numbers;
        Address().m_houseNumberListStreet = kMaxBornStrasse;
        Address().RunHouseNumberAction(kHouseNumberChoiceNumber);
        ASSERT_EQ(GetTopDialog(), &Lookup());
    }
    // The enabled digits and letters, in order.
    std::string Allowed()
    {
        std::string out;
        for (char16_t c : EnabledLetters())
            if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'))
                out += static_cast<char>(c);
        return out;
    }
    // A step: back from the list to the typing (its type button when it
    // shows the whole list, else its back button), done once the typing
    // screen is on top.
    bool ToLookup()
    {
        if (GetTopDialog() == &List())
        {
            if (!m_leaving)
                CSignal::EmitNoArgs(
                    List().GetControlByName(List().m_browseAll ? u"typeButton" : u"backButton")->m_onClicked);
            m_leaving = true;
            return false;
        }
        m_leaving = false;
        return GetTopDialog() == &Lookup();
    }
    bool m_leaving = false;
    std::vector<i32> Matches()
    {
        std::vector<i32> out;
        for (const auto& [index, word] : ::HouseNumberLookup().matches)
            out.push_back(index);
        return out;
    }
};
} // namespace

TEST(HouseNumberMatch, MatchWordsAndSplit)
{
    struct Case
    {
        const char* candidate;
        const char* typed;
        u32 word;
        i32 split;
    };
    const Case cases[] = {
        {"12", "12", 2 | kMatchPrefix | kMatchExact, -1},
        {"12A", "12", 2 | kMatchPrefix, 2},  // the letter after the typed text
        {"12A", "12A", 3 | kMatchPrefix | kMatchExact, 2},
        {"12", "12A", 2, -1},                // the typed text goes on
        {"12", "", kMatchPrefix, -1},        // "1" is a digit
        {"7-9", "7", 1 | kMatchPrefix, 1},   // a mark below "0"
        {"7-9B", "7-9B", 4 | kMatchPrefix | kMatchExact, 3}, // the letter wins over the mark
        {"45", "47", 1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.candidate) + " / " + c.typed);
        i32 split = 99;
        EXPECT_EQ(MatchHouseNumberText(c.candidate, c.typed, &split), c.word);
        EXPECT_EQ(split, c.split);
    }
    // Unsigned, "no split" is larger than any count.
    EXPECT_GT(static_cast<u32>(-1), 0xFFFFFFu);
}

TEST_F(HouseNumberLookup, TypedNumbersNarrowTheKeysAndTheLabelShowsTheRange)
{
    struct Case
    {
        const char* what;
        std::vector<HouseNumber> numbers;
        const char16_t* typed;
        std::vector<i32> matches;
        std::string allowed; // enabled digits and letters ("" : backspace only)
        const char* label;
    };
    const Case cases[] = {
        {"1 to 20, 1", Numbers(1, 20), u"1", {0}, "0123456789", "(1 - 20)"},
        {"1 to 20, nothing typed", Numbers(1, 20), u"", {}, "123456789", "(1 - 20)"},
        {"12, 12a, 12b: 12", Texts({u"12", u"12a", u"12b"}), u"12", {0, 1, 2}, "0123456789AB", "(12 - 12b)"},
        {"12a ends the number", Texts({u"12", u"12a", u"12b"}), u"12a", {1}, "", "(12 - 12b)"},
        {"47 in 1 to 45", Numbers(1, 45), u"47", {}, "0123456789", "(1 - 45)"},
        {"the only 7", Numbers(7, 7), u"", {}, "123456789", "(7)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        NewApp();
        ResetAddressVars();
        RunSteps({[&] {
            OpenNumbers(c.numbers);
            Lookup().GetEdit().SetText(c.typed);
            EXPECT_EQ(Matches(), c.matches);
            EXPECT_EQ(Allowed(), c.allowed);
            EXPECT_EQ(Narrow(Lookup().GetCountLabel().GetText()), c.label);
            return true;
        }});
    }
}

TEST_F(HouseNumberLookup, OkChoosesOneListsSeveralOrOpensTheNearestPage)
{
    struct Case
    {
        const char* what;
        std::vector<HouseNumber> numbers;
        const char16_t* typed;
        i32 chosen;               // the number taken at once; -1: the list opens
        std::vector<u32> listed;  // the list's item ids
        i32 nearest;              // the index whose page the list shows; -1: page 1
    };
    const Case cases[] = {
        {"1 is exact", Numbers(1, 20), u"1", 0, {}, -1},
        {"12 with letter parts", Texts({u"12", u"12a", u"12b"}), u"12", -1, {0, 1, 2}, -1},
        {"47 in 1 to 45", Numbers(1, 45), u"47", -1, {}, 44},
        {"47 in 1 to 46: 46 is close enough", Numbers(1, 46), u"47", -1, {}, 45},
        {"nothing typed", Numbers(1, 45), u"", -1, {}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        NewApp();
        ResetAddressVars();
        RunSteps({[&] {
            OpenNumbers(c.numbers);
            Lookup().GetEdit().SetText(c.typed);
            CSignal::EmitNoArgs(Lookup().m_okPressed);
            if (c.chosen >= 0)
            {
                const HouseNumber& h = c.numbers[static_cast<u32>(c.chosen)];
                EXPECT_EQ(GetTopDialog(), &Address());
                EXPECT_EQ(Narrow(g_addrGeoSuffix.Get()), " " + Narrow(h.ToText()));
                EXPECT_EQ(g_addrGeoLat.Get(), h.latitude);
                EXPECT_EQ(g_addrGeoLon.Get(), h.longitude);
                EXPECT_EQ(Narrow(Address().m_streetEdit.GetText()), "Max-Born-Straße " + Narrow(h.ToText()));
                return true;
            }
            EXPECT_EQ(GetTopDialog(), &List());
            EXPECT_EQ(List().m_itemIds, c.listed);
            EXPECT_EQ(List().m_itemCount, c.listed.empty() ? c.numbers.size() : c.listed.size());
            const u32 page = c.nearest < 0 ? 1 : static_cast<u32>(c.nearest) / List().m_rowsPerPage + 1;
            EXPECT_EQ(List().m_currentPage, page);
            if (List().m_pageCount > 1)
            {
                CStr label;
                label.Format(u"%u/%u", page, List().m_pageCount);
                EXPECT_EQ(List().GetPagesLabel().GetText(), label);
            }
            EXPECT_FALSE(IsGeoSet(g_addrGeoLat.Get(), g_addrGeoLon.Get()));
            return true;
        }});
    }
}

// Two-part numbers ("main/second") of the countries that write them are
// found by either part, on an address file written by tools/addresswrite.
TEST_F(HouseNumberLookup, TwoPartNumbersAreFoundByEitherPart)
{
    const std::string path = dir.Path("cze.gc");
    ASSERT_TRUE(WriteMadeAddresses(
        path, {{u"Praha", 0, {{u"Vodičkova", {MadeNumber(-1, u"36", 1), MadeNumber(-1, u"681/12", 2),
                                             MadeNumber(-1, u"699/14", 3)}}}}}));
    struct Case
    {
        const char16_t* typed;
        std::vector<i32> matches;
        u32 part; // the match word's part bit of the best match
    };
    const Case cases[] = {
        {u"681", {1}, kMatchMainPart},
        {u"12", {1}, kMatchSecondPart},
        {u"14", {2}, kMatchSecondPart},
        {u"6", {}, kMatchMainPart},
    };
    RunSteps({[&] {
        ExecuteCommand(u"AddressBook");
        CGeocoder& g = app->GetGeocoder();
        EXPECT_EQ(g.Open(Utf8ToWide(CStrA(path.c_str()))), 1u);
        g_addrCountrySt.Set(u"cze");
        g_addrCity.Set(0);
        g_addrStreet.Set(0);
        Address().UpdateAllFields();
        EXPECT_TRUE(g_addrStreetValid.Get());
        Address().OpenHouseNumberChoice(false);
        EXPECT_EQ(GetTopDialog(), &app->GetHouseNumDialog());
        EXPECT_TRUE(app->GetHouseNumDialog().GetNumberButton().IsEnabled());
        EXPECT_FALSE(app->GetHouseNumDialog().GetJunctionButton().IsEnabled());
        CSignal::EmitNoArgs(app->GetHouseNumDialog().GetNumberButton().m_onClicked);
        return true;
    },
              [&] {
                  // The action ran on the tick after the question closed.
                  EXPECT_EQ(GetTopDialog(), &Lookup());
                  EXPECT_EQ(Address().m_houseNumberList.size(), 3u);
                  for (const Case& c : cases)
                  {
                      SCOPED_TRACE(Narrow(CStr(c.typed)));
                      Lookup().GetEdit().SetText(c.typed);
                      EXPECT_EQ(Matches(), c.matches);
                      EXPECT_EQ(::HouseNumberLookup().bestMatch & (kMatchMainPart | kMatchSecondPart), c.part);
                  }
                  Lookup().GetEdit().SetText(u"12");
                  CSignal::EmitNoArgs(Lookup().m_okPressed);
                  EXPECT_EQ(GetTopDialog(), &Address());
                  EXPECT_EQ(Narrow(g_addrGeoSuffix.Get()), " 681/12");
                  return true;
              }});
}

namespace
{
// The kit's map sources, as the maps were compiled from them.
std::string BerlinSource()
{
    return DestinationKitMaps().dir.Path("berlin.osm");
}
} // namespace

// West Oakland's 7th Street, typed through the on-screen keys: the count
// label gives the street's range, OK lists, takes or pages.
TEST_F(HouseNumberLookup, WestOaklandNumbersThroughTheKeys)
{
    SourceNumber source;
    for (const SourceNumber& s : SourceNumbers(kDefaultOakland))
        if (s.street == "7th Street" && s.number == "1612")
            source = s;
    ASSERT_EQ(source.number, "1612");
    const MapPoint at = ToMapUnits(source.pos);
    SetMaxFrames(200);
    std::vector<u16> frame;
    bool shoot = false;
    bool shot = false;
    app->onPresent = [&](const plat::Display& d) {
        if (!shoot)
            return;
        shoot = false;
        shot = true;
        const std::filesystem::path shots = std::filesystem::path(VQ_BINARY_DIR) / "dest_shots";
        std::filesystem::create_directories(shots);
        EXPECT_TRUE(d.WritePng((shots / "dest_housenumber_oakland.png").string()));
    };
    auto openNumbers = [&] {
        EXPECT_EQ(app->GetGeocoder().SelectCountryByName(u"usa"), 1);
        g_addrCountry.Set(app->GetGeocoder().GetSelectedCountryIndex());
        ExecuteCommand(u"AddressBook");
        CSignal::EmitNoArgs(Address().m_streetSel.m_onClicked);
        ExecuteCommand(u"TestKeys 7");
        return true;
    };
    auto pickStreet = [&] {
        // One match: the list opened by itself.
        EXPECT_EQ(GetTopDialog(), &List());
        List().SelectRow(0);
        EXPECT_EQ(Narrow(Address().m_streetEdit.GetText()), "7th Street");
        EXPECT_EQ(GetTopDialog(), &app->GetHouseNumDialog());
        CSignal::EmitNoArgs(app->GetHouseNumDialog().GetNumberButton().m_onClicked);
        return true;
    };
    auto type = [&](const char16_t* keys) {
        return [&, keys] {
            if (!ToLookup())
                return false;
            Lookup().ClearInput(false);
            ExecuteCommand((CStr(u"TestKeys ") + keys).GetString());
            return true;
        };
    };
    RunSteps({openNumbers, pickStreet, type(u"16"),
              [&] {
                  EXPECT_EQ(Narrow(Lookup().GetEdit().GetText()), "16");
                  EXPECT_EQ(Narrow(Lookup().GetCountLabel().GetText()), "(1612 - 1666)");
                  EXPECT_EQ(Allowed(), "0123456789");
                  // The screen as it is now goes to a picture for a look.
                  shoot = !shot;
                  return shot;
              },
              [&] {
                  CSignal::EmitNoArgs(Lookup().m_okPressed);
                  EXPECT_EQ(GetTopDialog(), &List());
                  EXPECT_EQ(List().m_itemCount, 2u);
                  EXPECT_EQ(List().m_currentPage, 1u);
                  CStr first, second;
                  Address().GetLookupItemText(0, &first);
                  Address().GetLookupItemText(1, &second);
                  EXPECT_EQ(Narrow(first) + " " + Narrow(second), "1612 1666");
                  return true;
              },
              type(u"161"),
              [&] {
                  CSignal::EmitNoArgs(Lookup().m_okPressed);
                  EXPECT_EQ(GetTopDialog(), &List());
                  EXPECT_EQ(List().m_currentPage, 1u); // the page of 1612
                  return true;
              },
              type(u"1612"),
              [&] {
                  CSignal::EmitNoArgs(Lookup().m_okPressed);
                  EXPECT_EQ(GetTopDialog(), &Address());
                  EXPECT_EQ(Narrow(g_addrGeoSuffix.Get()), " 1612");
                  EXPECT_EQ(g_addrGeoLat.Get(), DecodeCoordinate(EncodeCoordinate(at.y)));
                  EXPECT_EQ(g_addrGeoLon.Get(), DecodeCoordinate(EncodeCoordinate(at.x)));
                  return true;
              }});
    EXPECT_EQ(app->GetRefusedTestKeys(), 0);
}

// A Berlin street's junctions are the streets that share a node with it in
// the source; a two-word one is found by the beginning of either word, once.
TEST_F(HouseNumberLookup, BerlinJunctionsByEitherWord)
{
    const std::set<std::string> expected = SourceCrossingStreets(BerlinSource(), "Max-Born-Straße");
    ASSERT_TRUE(expected.count("Rudower Chaussee"));
    SetMaxFrames(120);
    std::set<std::string> listed;
    struct Typed
    {
        const char16_t* keys;
        std::vector<std::string> names;
    };
    // It meets Max-Born-Straße twice: two junctions, each listed once.
    const Typed typed[] = {{u"ru", {"Rudower Chaussee", "Rudower Chaussee {2}"}},
                           {u"chau", {"Rudower Chaussee", "Rudower Chaussee {2}"}}};
    size_t next = 0;
    std::vector<std::function<bool()>> steps = {[&] {
        ExecuteCommand(u"AddressBook");
        g_addrStreet.Set(kMaxBornStrasse);
        Address().OpenHouseNumberChoice(false);
        EXPECT_EQ(GetTopDialog(), &app->GetHouseNumDialog());
        EXPECT_FALSE(app->GetHouseNumDialog().GetNumberButton().IsEnabled());
        EXPECT_TRUE(app->GetHouseNumDialog().GetJunctionButton().IsEnabled());
        CSignal::EmitNoArgs(app->GetHouseNumDialog().GetJunctionButton().m_onClicked);
        return true;
    },
                                                  [&] {
                                                      // Eight junctions fit one page: the whole list opens.
                                                      EXPECT_EQ(GetTopDialog(), &List());
                                                      for (const CrossingName& c : Address().m_crossingList)
                                                      {
                                                          std::string name = Narrow(c.name);
                                                          listed.insert(name.substr(0, name.find(" {")));
                                                      }
                                                      EXPECT_EQ(listed, expected);
                                                      return true;
                                                  }};
    for (const Typed& t : typed)
    {
        steps.push_back([&, keys = t.keys] {
            if (!ToLookup())
                return false;
            Lookup().ClearInput(false);
            ExecuteCommand((CStr(u"TestKeys ") + keys).GetString());
            return true;
        });
        steps.push_back([&, names = t.names] {
            std::vector<std::string> found;
            for (u32 j : Address().m_matchingCrossings)
                found.push_back(Narrow(Address().m_crossingList[j].name));
            EXPECT_EQ(found, names);
            EXPECT_EQ(Lookup().m_resultCount, static_cast<i32>(names.size()));
            next++;
            return true;
        });
    }
    RunSteps(steps);
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(app->GetRefusedTestKeys(), 0);
}
