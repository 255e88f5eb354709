// The recent municipalities and streets on the address screen: the lookups
// open on them, OK on an empty text offers them and then the whole list,
// a municipality's only street is taken at once, and picks remember.
#include "dialogs/destination/address_recent.h"
#include "dialogs/destination/house_num_dialog.h"
#include "tests/dialogs/destination/destination_env.h"

namespace
{
// Drives the address screen through its control signals, or by calling a pick directly, and checks
// which list a lookup opens on, which dialog ends on top and which entries are remembered. The
// recent entries live in global lists, so they are emptied before the base fixture starts and
// again after it has ended. A test first opens a country, which sets the current municipality and
// the country key, then fills the recent lists under that key and clicks. Rows and street names
// are read through the current municipality, so changing it changes what the helpers return.
class AddressRecentModes : public DestinationTest
{
protected:
    void SetUp() override
    {
        ClearRecent();
        DestinationTest::SetUp();
    }
    void TearDown() override
    {
        DestinationTest::TearDown();
        ClearRecent();
    }
    // Two lists describe the municipalities and three the streets, matched by position. They are
    // emptied together so that their lengths stay equal.
    static void ClearRecent()
    {
        g_addrRecentCityIds.Clear();
        g_addrRecentCountryIds.Clear();
        g_addrRecentStreetIds.Clear();
        g_addrRecentStreetCityIds.Clear();
        g_addrRecentStreetCountryIds.Clear();
    }
    // The address screen on the country of that key, its first municipality.
    void OpenCountry(const char16_t* key)
    {
        // The selection is made by name and read back as an index, so this has to succeed before
        // the variable is set. The variable in turn is set before the command, which opens the
        // screen on that country.
        ASSERT_EQ(app->GetGeocoder().SelectCountryByName(CStr(key)), 1);
        g_addrCountry.Set(app->GetGeocoder().GetSelectedCountryIndex());
        ExecuteCommand(u"AddressBook CHOOSE");
        ASSERT_EQ(GetTopDialog(), &Address());
        // The tests use this string as the country key of their recent entries; an entry under
        // another key is not offered.
        ASSERT_EQ(g_addrCountrySt.Get(), CStr(key));
    }
    // The text comes from the address screen, which supplies the rows of whichever list is active.
    // A row past the end gives an empty text.
    std::string Row(u32 row)
    {
        CStr text;
        Address().GetLookupItemText(row, &text);
        return Narrow(text);
    }
    // The index counts within the municipality now in g_addrCity, so call this only while that is
    // the one whose rows are compared.
    std::string StreetName(i32 street)
    {
        StreetRecord s;
        app->GetGeocoder().GetMunicipalityStreet(static_cast<u32>(g_addrCity.Get()), static_cast<u32>(street), &s);
        return Narrow(s.name);
    }
};
} // namespace

TEST_F(AddressRecentModes, OkOnAnEmptyStreetTextOffersRecentThenAll)
{
    RunSteps({[&] {
        // The ASSERT macros need a function returning void. The inner lambda gives them one: a
        // failed assertion leaves it, and the outer step still returns true and ends.
        [&] {
            OpenCountry(u"deu");
            const CStr deu = g_addrCountrySt.Get();
            const i32 city = g_addrCity.Get();
            const i32 all = static_cast<i32>(app->GetGeocoder().GetMunicipalityStreetCount(static_cast<u32>(city)));
            ASSERT_GT(all, 14);
            // Street 5 is added last and so comes first: the list shows 5 in row 0 and 3 in row 1.
            AddRecentStreet(city, deu, 3);
            AddRecentStreet(city, deu, 5);
            AddRecentStreet(city + 1, deu, 7); // another municipality's: not offered

            CSignal::EmitNoArgs(Address().m_streetSel.m_onClicked);
            ASSERT_EQ(GetTopDialog(), &Lookup());
            // The empty text shows the whole count and keeps the recent list.
            EXPECT_EQ(Address().m_lookupListMode, kListRecentStreets);
            EXPECT_EQ(Lookup().m_resultCount, all);
            // Three streets are stored, but the one of city + 1 is not counted.
            EXPECT_EQ(AddressLookup().recentCount, 2);

            CSignal::EmitNoArgs(Lookup().m_okPressed);
            EXPECT_EQ(GetTopDialog(), &List());
            EXPECT_EQ(List().m_itemCount, 2u);
            EXPECT_EQ(Row(0), StreetName(5));
            EXPECT_EQ(Row(1), StreetName(3));
            EXPECT_EQ(Row(2), "");
            RunCommand(u"CloseDialog");

            // The second OK on the same empty text moves on from the recent streets to the whole
            // list.
            CSignal::EmitNoArgs(Lookup().m_okPressed);
            EXPECT_EQ(Address().m_lookupListMode, kListStreets);
            EXPECT_EQ(List().m_itemCount, static_cast<u32>(all));
            RunCommand(u"CloseDialog");

            // A typed text searches the whole list.
            CSignal::EmitNoArgs(Address().m_streetSel.m_onClicked);
            Lookup().GetEdit().SetText(u"max-");
            EXPECT_EQ(Address().m_lookupListMode, kListStreets);
            EXPECT_EQ(Lookup().m_resultCount, 2); // Max-Born- and Max-Planck-Straße
            RunCommand(u"CloseDialog");

            // Picking a row of the recent list takes its street and moves it first.
            CSignal::EmitNoArgs(Address().m_streetSel.m_onClicked);
            CSignal::EmitNoArgs(Lookup().m_okPressed);
            ASSERT_EQ(GetTopDialog(), &List());
            // The rows are still 5 and 3, so row 1 stands for street 3. After the pick the order
            // is 3, 5.
            List().SelectRow(1);
            EXPECT_EQ(g_addrStreet.Get(), 3);
            EXPECT_EQ(GetRecentStreet(city, deu, 0), 3);
            EXPECT_EQ(GetRecentStreet(city, deu, 1), 5);
        }();
        return true;
    }});
}

TEST_F(AddressRecentModes, MunicipalityListAndPicksRemember)
{
    RunSteps({[&] {
        [&] {
            OpenCountry(u"deu");
            const CStr deu = g_addrCountrySt.Get();
            const i32 berlin = g_addrCity.Get();
            // A municipality of another country with the same index is no match.
            AddRecentCity(berlin, CStr(u"usa"));
            CSignal::EmitNoArgs(Address().m_citySel.m_onClicked);
            // The one stored entry belongs to "usa", so for "deu" there is nothing recent and the
            // lookup opens on the whole list.
            EXPECT_EQ(Address().m_lookupListMode, kListMunicipalities);
            RunCommand(u"CloseDialog");

            // Remembering a street also remembers its municipality, which is why no municipality
            // of "deu" is added here by itself.
            AddRecentStreet(berlin, deu, 40);
            CSignal::EmitNoArgs(Address().m_citySel.m_onClicked);
            EXPECT_EQ(Address().m_lookupListMode, kListRecentMunicipalities);
            CSignal::EmitNoArgs(Lookup().m_okPressed);
            ASSERT_EQ(GetTopDialog(), &List());
            // Two municipalities are stored under the same index, and only the one of the open
            // country becomes a row.
            EXPECT_EQ(List().m_itemCount, 1u);
            EXPECT_EQ(Row(0), "Berlin [Berlin]");
            // Picked again with another street chosen meanwhile: the street stays.
            g_addrStreet.Set(7);
            List().SelectRow(0);
            EXPECT_EQ(g_addrCity.Get(), berlin);
            // The remembered street is 40, but the picked municipality is already the current one,
            // so the chosen 7 is not replaced.
            EXPECT_EQ(g_addrStreet.Get(), 7);
            EXPECT_EQ(CountRecentCities(deu), 1);
        }();
        return true;
    }});
}

TEST_F(AddressRecentModes, AnotherMunicipalityTakesItsRecentStreet)
{
    RunSteps({[&] {
        [&] {
            OpenCountry(u"usa");
            const CStr usa = g_addrCountrySt.Get();
            const i32 city = g_addrCity.Get();
            AddRecentStreet(city, usa, 9);
            // The current municipality must differ from the one picked below, since picking the
            // same one again keeps its street. With street 2 set here, the 9 expected later can
            // only come from the recent list.
            g_addrCity.Set(city + 1);
            g_addrStreet.Set(2);
            // No lookup is opened, so the mode is set by hand. In this mode the number passed to
            // OnCityPicked is the municipality's own index.
            Address().m_lookupListMode = kListMunicipalities;
            Address().OnCityPicked(static_cast<u32>(city));
            EXPECT_EQ(g_addrCity.Get(), city);
            EXPECT_EQ(g_addrStreet.Get(), 9);
            EXPECT_EQ(GetRecentCity(usa, 0), city);
        }();
        return true;
    }});
}

TEST_F(AddressRecentModes, OnlyStreetIsChosenAtOnceInTheRecentMode)
{
    RunSteps({[&] {
        [&] {
            ExecuteCommand(u"AddressBook");
            const std::string path = dir.Path("one.gc");
            // Kout has a single street, with the numbers 1 and 3, so there is still a house number
            // to ask for once the street is known. Lhota has two streets.
            ASSERT_TRUE(WriteMadeAddresses(path, {{u"Kout", -1, {{u"Hlavní", {MadeNumber(1), MadeNumber(3, u"", 1)}}}},
                                                  {u"Lhota", -1, {{u"Dlouhá", {MadeNumber(5)}}, {u"Krátká", {}}}}}));
            ASSERT_EQ(app->GetGeocoder().Open(Utf8ToWide(CStrA(path.c_str()))), 1u);
            // The database was replaced under the open screen, so its municipality names are reset
            // before the fields are updated for municipality 0.
            Address().ResetMunicipalityNames();
            // The recent street added further down must carry the key the screen is using now, or
            // the lookup would not find it.
            const CStr country = g_addrCountrySt.Get();
            g_addrCity.Set(0);
            Address().UpdateAllFields();
            ASSERT_TRUE(Address().m_streetSel.IsVisibleAndEnabled());

            // Without a recent street: the count 1 and the list.
            CSignal::EmitNoArgs(Address().m_streetSel.m_onClicked);
            EXPECT_EQ(Address().m_lookupListMode, kListStreets);
            EXPECT_EQ(Narrow(Lookup().GetCountLabel().GetText()), "1");
            // With a single match the list opens without an OK, but the street is still left to
            // the user.
            EXPECT_EQ(GetTopDialog(), &List());
            EXPECT_EQ(AddressLookup().pointAutoChosen, 0);
            RunCommand(u"CloseDialog");
            // Two dialogs are open above the address screen, the list and under it the lookup, so
            // it takes two closes to get back.
            RunCommand(u"CloseDialog");
            ASSERT_EQ(GetTopDialog(), &Address());

            // With it: the street is chosen and the question asked.
            AddRecentStreet(0, country, 0);
            CSignal::EmitNoArgs(Address().m_streetSel.m_onClicked);
            // The only difference from the first click is the recent entry for street 0 of
            // municipality 0. The lookup now opens in the recent mode and takes the street itself.
            EXPECT_EQ(AddressLookup().pointAutoChosen, 1);
            EXPECT_EQ(g_addrStreet.Get(), 0);
            EXPECT_FALSE(Address().m_streetLookupActive);
            // The lookup is over and the house-number question is on top, with no list shown in
            // between.
            EXPECT_EQ(GetTopDialog(), &app->GetHouseNumDialog());
        }();
        return true;
    }});
}
