// The country selection: pages of country buttons over a country list made
// here (the count, the buttons of each page, the page label, wrapping), the
// captions and pictures, the chosen signal of one showing; and on the kit,
// a switch from Germany to the United States on the address screen.
#include "addressdb/geocoder.h"
#include "dialogs/destination/address_recent.h"
#include "dialogs/destination/country_sel_dialog.h"
#include "shell/screen_metrics.h"
#include "tests/dialogs/destination/destination_env.h"

namespace
{
// A geocoder over n countries "c00", "c01", ... (or the codes given).
struct MadeCountries
{
    explicit MadeCountries(i32 n, std::vector<std::u16string> codes = {})
    {
        for (i32 i = 0; i < n; i++)
        {
            char code[8];
            std::snprintf(code, sizeof code, "c%02d", i);
            codes.push_back(std::u16string(code, code + 3));
        }
        for (const std::u16string& code : codes)
            list.AddCountry(CStr(code.c_str()));
        dialog.SetGeocoder(&geocoder);
    }
    CCountryList list;
    CGeocoder geocoder{&list, nullptr};
    CCountrySelDialog dialog;

    // The captions of the shown country buttons.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> out;
        for (i32 k = 0; k < CCountrySelDialog::kButtonCount; k++)
            if (dialog.GetCountryButton(k).IsVisible())
                out.push_back(WideToUtf8String(dialog.GetCountryButton(k).GetCaption()));
        return out;
    }
};

struct CountingListener : public CTrackable
{
    void On() { chosen++; }
    int chosen = 0;
};
} // namespace

TEST(CountrySel, PagesOfButtons)
{
    SetDeviceScreenSize(800, 480); // 12 a page
    struct Case
    {
        i32 countries;
        i32 pages;
        std::vector<size_t> buttons; // per page
        const char* label;           // on the first page; "" hidden
    };
    const Case cases[] = {
        {20, 2, {12, 8}, "(1/2)"},
        {12, 1, {12}, ""}, // a full last page is the last one
        {13, 2, {12, 1}, "(1/2)"},
        {5, 1, {5}, ""},
        {0, 1, {0}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.countries);
        MadeCountries m(c.countries);
        m.dialog.OnShow();
        EXPECT_EQ(m.dialog.m_countriesPerPage, 12);
        EXPECT_EQ(m.dialog.m_countryCount, c.countries);
        EXPECT_EQ(m.dialog.m_countryPageCount, c.pages);
        EXPECT_EQ(m.dialog.GetPrevButton().IsVisible(), c.pages > 1);
        EXPECT_EQ(m.dialog.GetNextButton().IsVisible(), c.pages > 1);
        EXPECT_EQ(m.dialog.GetPageLabel().IsVisible(), c.pages > 1);
        if (c.pages > 1)
            EXPECT_EQ(WideToUtf8String(m.dialog.GetPageLabel().GetText()), c.label);
        for (i32 page = 0; page < c.pages; page++)
        {
            EXPECT_EQ(m.dialog.m_countryPage, page);
            EXPECT_EQ(m.Shown().size(), c.buttons[static_cast<size_t>(page)]);
            m.dialog.OnNextPage();
        }
        // Next on the last page came back to the first; previous there
        // goes to the last.
        EXPECT_EQ(m.dialog.m_countryPage, 0);
        m.dialog.OnPrevPage();
        EXPECT_EQ(m.dialog.m_countryPage, c.pages - 1);
    }
    // The second page of twenty: the label, the first button's country.
    MadeCountries m(20);
    m.dialog.OnShow();
    m.dialog.OnNextPage();
    EXPECT_EQ(WideToUtf8String(m.dialog.GetPageLabel().GetText()), "(2/2)");
    EXPECT_EQ(m.Shown().front(), "C12");
}

TEST(CountrySel, CaptionInCapitalsPictureAsStored)
{
    SetDeviceScreenSize(800, 480);
    MadeCountries m(0, {u"deu", u"usa"});
    m.dialog.OnShow();
    EXPECT_EQ(m.Shown(), (std::vector<std::string>{"DEU", "USA"}));
    CButton& deu = m.dialog.GetCountryButton(0);
    EXPECT_EQ(WideToUtf8String(deu.MapImageName(u"btn_contents")), "ico_deu");
    EXPECT_EQ(WideToUtf8String(deu.MapImageName(u"btn_contents_p")), "ico_deu");
    // No button past the list is offered, and a tap on one does nothing.
    m.dialog.SelectCountry(5);
    EXPECT_EQ(m.dialog.m_cancelled, 1);
}

TEST(CountrySel, OnlyAChoiceOfThisShowingReports)
{
    SetDeviceScreenSize(800, 480);
    MadeCountries m(3);
    CountingListener listener;
    CSignal::Connect(m.dialog.m_countryChosen, MakeDelegate(&listener, &CountingListener::On));
    // Shown and closed from elsewhere: nothing.
    m.dialog.OnShow();
    m.dialog.OnClose();
    EXPECT_EQ(listener.chosen, 0);
    // Back, then a close: nothing.
    m.dialog.OnShow();
    m.dialog.OnBackButton();
    m.dialog.OnClose();
    EXPECT_EQ(listener.chosen, 0);
    // A choice: once, when the dialog closes.
    m.dialog.OnShow();
    m.dialog.SelectCountry(1);
    EXPECT_EQ(listener.chosen, 0);
    EXPECT_EQ(m.dialog.m_selectedCountry.code, u"c01");
    m.dialog.OnClose();
    EXPECT_EQ(listener.chosen, 1);
    // The next showing closed without a choice reports nothing.
    m.dialog.OnShow();
    m.dialog.OnClose();
    EXPECT_EQ(listener.chosen, 1);
}

namespace
{
class CountrySelKit : public DestinationTest
{
protected:
    void TearDown() override
    {
        DestinationTest::TearDown();
        g_addrRecentCityIds.Clear();
        g_addrRecentCountryIds.Clear();
        g_addrRecentStreetIds.Clear();
        g_addrRecentStreetCityIds.Clear();
        g_addrRecentStreetCountryIds.Clear();
    }
    CCountrySelDialog& Countries() { return app->GetCountrySelDialog(); }
    void ChooseUsa()
    {
        CSignal::EmitNoArgs(Address().m_countrySel.m_onClicked);
        ASSERT_EQ(GetTopDialog(), &Countries());
        ASSERT_EQ(WideToUtf8String(Countries().GetCountryButton(1).GetCaption()), "USA");
        Countries().GetCountryButton(1).OnClick();
    }
};
} // namespace

TEST_F(CountrySelKit, GermanyToTheUnitedStates)
{
    // Without a remembered street, then with one: Oakland and its street.
    for (const bool remembered : {false, true})
    {
        SCOPED_TRACE(remembered ? "a street remembered" : "nothing remembered");
        NewApp();
        ResetAddressVars();
        SetMaxFrames(60);
        i32 oakland = -1;
        RunSteps({[&] {
                      ExecuteCommand(u"AddressBook CHOOSE");
                      EXPECT_EQ(g_addrCountrySt.Get(), u"deu");
                      if (remembered)
                      {
                          // Oakland is the municipality "oak" finds.
                          app->GetGeocoder().SelectCountryByName(CStr(u"usa"));
                          std::vector<MunicipalityRecord> found;
                          NextCharSet next;
                          u32 count = 0;
                          app->GetGeocoder().SearchMunicipalities(CStr(u"oak"), found, next, &count, true, 1, 1);
                          oakland = found.empty() ? -1 : found.front().index;
                          app->GetGeocoder().SelectCountryByName(CStr(u"deu"));
                          AddRecentStreet(oakland, CStr(u"usa"), 4);
                      }
                      ChooseUsa();
                      return true;
                  },
                  [&] {
                      // The choice closed the dialog and was reported.
                      EXPECT_EQ(GetTopDialog(), &Address());
                      EXPECT_EQ(g_addrCountrySt.Get(), u"usa");
                      EXPECT_TRUE(g_addrCountryValid.Get());
                      EXPECT_EQ(Narrow(Address().m_countryEdit.GetText()), "United States");
                      EXPECT_EQ(Narrow(Address().m_cityEdit.GetText()), "Oakland");
                      EXPECT_EQ(g_addrStreet.Get(), remembered ? 4 : 0);
                      EXPECT_FALSE(IsGeoSet(g_addrGeoLat.Get(), g_addrGeoLon.Get()) && !g_addrStreetValid.Get());
                      CSignal::EmitNoArgs(Address().m_citySel.m_onClicked);
                      Lookup().GetEdit().SetText(u"oak");
                      return true;
                  },
                  [&] {
                      EXPECT_EQ(MatchNames(), (std::vector<std::string>{"Oakland [California]"}));
                      return true;
                  }});
    }
}
