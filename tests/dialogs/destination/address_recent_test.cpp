// The recent municipalities and streets over their five list variables:
// the newest first, the limits per municipality and in all, a dropped
// municipality's streets, countries kept apart, and short country lists.
#include "core/text_convert.h"
#include "dialogs/destination/address_recent.h"
#include "dialogs/destination/address_vars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using City = std::pair<i32, std::string>;
using Street = std::tuple<i32, i32, std::string>; // street, municipality, country

// Checks the recent lists without any screen, by adding entries and comparing the stored lists
// with the expected ones. An entry is spread over parallel global lists, two for municipalities
// and three for streets, and position 0 is the newest. Adding a street also adds its municipality,
// and a municipality that drops out takes its streets along, so the two groups have to be checked
// together. The helpers join the parallel lists into pairs and tuples for comparison, and the
// lists are cleared around each test because they outlive it.
void ClearLists()
{
    g_addrRecentCityIds.Clear();
    g_addrRecentCountryIds.Clear();
    g_addrRecentStreetIds.Clear();
    g_addrRecentStreetCityIds.Clear();
    g_addrRecentStreetCountryIds.Clear();
}

// Reads the variables directly and pads nothing, so lists of unequal length are reported here.
// EXPECT is used because ASSERT cannot stand in a function that returns a value.
std::vector<City> Cities()
{
    std::vector<City> out;
    EXPECT_EQ(g_addrRecentCityIds.GetSize(), g_addrRecentCountryIds.GetSize());
    for (u32 i = 0; i < g_addrRecentCityIds.GetSize(); i++)
        out.emplace_back(g_addrRecentCityIds.GetAt(i), WideToUtf8String(g_addrRecentCountryIds.GetAt(i)));
    return out;
}

std::vector<Street> Streets()
{
    std::vector<Street> out;
    EXPECT_EQ(g_addrRecentStreetIds.GetSize(), g_addrRecentStreetCityIds.GetSize());
    EXPECT_EQ(g_addrRecentStreetIds.GetSize(), g_addrRecentStreetCountryIds.GetSize());
    for (u32 i = 0; i < g_addrRecentStreetIds.GetSize(); i++)
        out.emplace_back(g_addrRecentStreetIds.GetAt(i), g_addrRecentStreetCityIds.GetAt(i),
                         WideToUtf8String(g_addrRecentStreetCountryIds.GetAt(i)));
    return out;
}

const CStr kDeu(u"deu");
const CStr kUsa(u"usa");

class AddressRecent : public testing::Test
{
protected:
    void SetUp() override { ClearLists(); }
    void TearDown() override { ClearLists(); }
};
} // namespace

TEST_F(AddressRecent, ListsKeepTheNewestWithinTheirLimits)
{
    struct Case
    {
        const char* what;
        // A plain function pointer, so the fill lambdas can capture nothing and work on the global
        // lists alone.
        void (*fill)();
        std::vector<City> cities;
        std::vector<Street> streets;
    };
    const Case cases[] = {
        {"seven municipalities keep the last six; the dropped one's streets go, also two at the front",
         [] {
             AddRecentStreet(2, kDeu, 20);
             AddRecentStreet(1, kDeu, 10);
             AddRecentStreet(1, kDeu, 11); // two streets of 1 at the front
             // The streets are now 11, 10, 20 and the municipalities 1, 2. Adding 2 moves it ahead
             // of 1, and 3 to 6 fill the six places. Adding 7 then pushes out 1 with its streets
             // 11 and 10, which lie next to each other at the front, and leaves 20.
             for (i32 m = 2; m <= 7; m++)
                 AddRecentCity(m, kDeu); // 1 is the oldest now and drops
         },
         {{7, "deu"}, {6, "deu"}, {5, "deu"}, {4, "deu"}, {3, "deu"}, {2, "deu"}},
         {{20, 2, "deu"}}},
        {"a municipality third moves to the front, the first two shift back",
         [] {
             for (i32 m : {1, 2, 3, 4})
                 AddRecentCity(m, kDeu);
             // The order here is 4, 3, 2, 1. Only the entries ahead of 2 shift, so 1 keeps its
             // place at the end.
             AddRecentCity(2, kDeu);
         },
         {{2, "deu"}, {4, "deu"}, {3, "deu"}, {1, "deu"}},
         {}},
        {"the same municipality again is written in place",
         [] {
             AddRecentCity(1, kDeu);
             AddRecentCity(1, kDeu);
         },
         {{1, "deu"}},
         {}},
        {"a seventh street of one municipality replaces its oldest; others keep their places",
         [] {
             AddRecentStreet(9, kDeu, 90);
             for (i32 s = 1; s <= 6; s++)
                 AddRecentStreet(1, kDeu, s);
             // The streets are 6, 5, 4, 3, 2, 1, 90. Municipality 1 already has its six, so its
             // street 1 goes, although 90 of municipality 9 is older.
             AddRecentStreet(1, kDeu, 7);
         },
         {{1, "deu"}, {9, "deu"}},
         {{7, 1, "deu"}, {6, 1, "deu"}, {5, 1, "deu"}, {4, 1, "deu"}, {3, 1, "deu"}, {2, 1, "deu"}, {90, 9, "deu"}}},
        {"a street picked again moves to the front",
         [] {
             AddRecentStreet(1, kDeu, 1);
             AddRecentStreet(1, kDeu, 2);
             AddRecentStreet(1, kDeu, 3);
             // The order before this is 3, 2, 1. The old entry is taken out as the new one goes in
             // front, so the street is listed once.
             AddRecentStreet(1, kDeu, 1);
         },
         {{1, "deu"}},
         {{1, 1, "deu"}, {3, 1, "deu"}, {2, 1, "deu"}}},
        {"one index in two countries is two entries",
         [] {
             AddRecentStreet(4, kDeu, 1);
             AddRecentStreet(4, kUsa, 1);
         },
         {{4, "usa"}, {4, "deu"}},
         {{1, 4, "usa"}, {1, 4, "deu"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one test, and SetUp runs only once for it, so each case needs its own
        // clearing.
        ClearLists();
        c.fill();
        EXPECT_EQ(Cities(), c.cities);
        EXPECT_EQ(Streets(), c.streets);
    }
}

TEST_F(AddressRecent, FullStreetListReplacesTheOldestOfAll)
{
    // 36 streets: six municipalities in each of two countries, three each.
    // The municipality list holds six of them; streets stay for all twelve.
    for (const CStr& country : {kDeu, kUsa})
        for (i32 m = 1; m <= 6; m++)
            for (i32 s = 1; s <= 3; s++)
            {
                // Appended directly, because AddRecentStreet would also add municipalities, and
                // those dropped past the sixth would take their streets along. The first appended
                // is at the front and counts as the newest.
                g_addrRecentStreetIds.Append(m * 10 + s);
                g_addrRecentStreetCityIds.Append(m);
                g_addrRecentStreetCountryIds.Append(country);
            }
    ASSERT_EQ(Streets().size(), 36u);
    // The last appended is street 63 of municipality 6 in "usa", with 62 before it at position 34.
    const Street oldest = Streets().back();
    const Street secondOldest = Streets()[34];
    // A municipality with no street yet: the oldest entry of all goes.
    AddRecentStreet(8, kUsa, 80);
    std::vector<Street> after = Streets();
    ASSERT_EQ(after.size(), 36u);
    EXPECT_EQ(after.front(), Street(80, 8, "usa"));
    // Street 63 made room for the new one, so 62 is now last and the size is still 36.
    EXPECT_EQ(after.back(), secondOldest);
    EXPECT_EQ(std::count(after.begin(), after.end(), oldest), 0);
    // A municipality that has entries: its own oldest goes.
    AddRecentStreet(1, kDeu, 99);
    after = Streets();
    EXPECT_EQ(after.size(), 36u);
    EXPECT_EQ(after.front(), Street(99, 1, "deu"));
    // Municipality 1 of "deu" had 11, 12 and 13, well under its own limit of six. Since the list
    // as a whole is full, 13 gives way to 99, and the count for the municipality stays at three.
    EXPECT_EQ(std::count(after.begin(), after.end(), Street(13, 1, "deu")), 0);
    EXPECT_EQ(CountRecentStreets(1, kDeu), 3);
}

TEST_F(AddressRecent, ReadsCountPerCountryAndMunicipality)
{
    // With nothing stored, counts are 0 and lookups by position give -1.
    EXPECT_EQ(CountRecentCities(kDeu), 0);
    EXPECT_EQ(GetRecentCity(kDeu, 0), -1);
    EXPECT_EQ(GetRecentStreet(1, kDeu, 0), -1);
    EXPECT_EQ(FindLastRecentStreetOfCity(1, kDeu), -1);

    for (i32 m : {1, 2, 3, 4, 5})
        AddRecentCity(m, kDeu);
    // Five entries of "deu" and this one make six, so nothing drops: the limit is shared by the
    // countries.
    AddRecentCity(1, kUsa);
    EXPECT_EQ(CountRecentCities(kDeu), 5);
    EXPECT_EQ(CountRecentCities(kUsa), 1);
    // Positions count within one country. The "usa" entry is first in the stored list, yet
    // position 0 for "deu" is 5, its newest.
    EXPECT_EQ(GetRecentCity(kDeu, 0), 5);
    EXPECT_EQ(GetRecentCity(kDeu, 4), 1);
    EXPECT_EQ(GetRecentCity(kDeu, 5), -1);
    EXPECT_EQ(GetRecentCity(kUsa, 0), 1);

    AddRecentStreet(2, kDeu, 21);
    AddRecentStreet(3, kDeu, 31);
    AddRecentStreet(2, kDeu, 22);
    EXPECT_EQ(CountRecentStreets(2, kDeu), 2);
    EXPECT_EQ(GetRecentStreet(2, kDeu, 0), 22);
    EXPECT_EQ(GetRecentStreet(2, kDeu, 1), 21);
    EXPECT_EQ(GetRecentStreet(2, kDeu, 2), -1);
    EXPECT_EQ(GetRecentStreet(2, kUsa, 0), -1);
    // This returns a position in the whole street list, not one within the municipality. The
    // stored order is 22, 31, 21, so the last street of 2 is at 2 and the only one of 3 is at 1.
    EXPECT_EQ(FindLastRecentStreetOfCity(2, kDeu), 2);
    EXPECT_EQ(FindLastRecentStreetOfCity(3, kDeu), 1);
}

TEST_F(AddressRecent, StoredListsWithFewerCountryNamesArePadded)
{
    // As loaded from a configuration with fewer names than indices.
    g_addrRecentCityIds.Set({4, 5, 6});
    g_addrRecentCountryIds.Set({kDeu});
    g_addrRecentStreetIds.Set({40, 50});
    g_addrRecentStreetCityIds.Set({4, 5});
    g_addrRecentStreetCountryIds.Set({});

    int notified = 0;
    struct Counter : CTrackable
    {
        int* n;
        void On(CVar&) { (*n)++; }
    } counter;
    counter.n = &notified;
    // Connected after the lists are set, so the changes made by setting them are not counted.
    CSignal::Connect(g_addrRecentCountryIds.m_onChanged, MakeDelegate(&counter, &Counter::On));

    // This read is what pads the country names: one name for three indices means two are appended.
    // It has to come before Cities(), which expects equal lengths.
    EXPECT_EQ(CountRecentCities(kDeu), 1);
    EXPECT_EQ(notified, 2); // one per name appended
    EXPECT_EQ(Cities(), (std::vector<City>{{4, "deu"}, {5, ""}, {6, ""}}));
    EXPECT_EQ(GetRecentCity(CStr(), 0), 5); // the padding is a name of its own
    // Municipality 4 has the name "deu", but its street was stored without a name and got the
    // padded one, so it is not found under "deu".
    EXPECT_EQ(GetRecentStreet(4, kDeu, 0), -1);
    EXPECT_EQ(Streets(), (std::vector<Street>{{40, 4, ""}, {50, 5, ""}}));

    // Dropping a municipality removes its streets of the padded name too.
    for (i32 m : {7, 8, 9, 10})
        AddRecentCity(m, kDeu);
    // The order was 4, 5, 6. Adding 7, 8 and 9 fills the six places, and 10 pushes out 6.
    EXPECT_EQ(Cities().back(), City(5, ""));
    AddRecentCity(11, kDeu);
    EXPECT_EQ(Cities().back(), City(4, "deu"));
    AddRecentCity(12, kDeu);
    // Adding 11 dropped 5 and with it street 50, as both have the padded name. Adding 12 dropped 4
    // of "deu", but street 40 is stored under the padded name, does not match and stays.
    EXPECT_EQ(Streets(), (std::vector<Street>{{40, 4, ""}}));
}
