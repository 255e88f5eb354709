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
