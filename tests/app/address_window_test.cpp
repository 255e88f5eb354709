// An address typed in a real window as a user taps it: xdotool clicks the
// screens and the on-screen keys of velquor under a virtual X server; what
// was chosen is read back from the configuration saved at the end.
#include "core/cvar.h"
#include "core/text_convert.h"
#include "tests/app/kit_run.h"

#include <gtest/gtest.h>

#include <string>

using kittest::ClickAt;
using kittest::LookupKey;
using kittest::Result;
using kittest::RunUnderXvfb;
using kittest::SavedConfig;
using kittest::StartInWindow;
using kittest::Tap;

namespace
{
// Places at 800 x 480, from the shipped skins.
// The main menu's and the Destination page's items.
constexpr Tap kMenuFirst{80, 140};
constexpr Tap kDestRecent{240, 320};
// The address screen: the three "…" buttons, Back and Choose.
constexpr Tap kCountryButton{732, 102};
constexpr Tap kCityButton{732, 178};
constexpr Tap kStreetButton{732, 254};
constexpr Tap kAddressBack{135, 420};
constexpr Tap kAddressChoose{604, 420};
// The country page's second country (the kit's USA).
constexpr Tap kSecondCountry{303, 122};
// The lookup: its Back and List buttons, a list's first row.
constexpr Tap kLookupBack{101, 446};
constexpr Tap kLookupList{623, 177};
constexpr Tap kFirstRow{400, 80};
// The house-number choice's "The whole street".
constexpr Tap kWholeStreet{400, 358};
// Max-Born-Straße is street 40 of the kit's Berlin.
constexpr int kMaxBornStrasse = 40;

std::string Click(Tap t)
{
    return ClickAt(t.x, t.y, 1.5);
}

class AddressInWindow : public VelquorOnKit
{
protected:
    void SetUp() override
    {
        VelquorOnKit::SetUp();
        if (!kittest::HasXdotool())
            GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    }
};
} // namespace

// Destination → Address → the country button → USA → the town button (its
// list opens at once on the only town; Back to the keys) → O, A, K → List →
// Oakland → the street button → 7 (the list opens on the only match) → 7th
// Street → the whole street → Choose; then Back to the Destination page and
// its Recent. The saved configuration names the country and leads the
// recent destinations with that street at its place in Oakland.
TEST_F(AddressInWindow, OaklandSeventhStreetTypedOnTheKeysLeadsTheRecentDestinations)
{
    const std::string root = KitCopy("oakland");
    std::string taps = Click(kMenuFirst) + Click(kMenuFirst) + Click(kCountryButton) + Click(kSecondCountry) +
                       Click(kCityButton) + Click(kLookupBack);
    for (char c : std::string("oak"))
        taps += Click(LookupKey(c));
    taps += Click(kLookupList) + Click(kFirstRow) + Click(kStreetButton) + Click(LookupKey('7')) + Click(kFirstRow) +
            Click(kWholeStreet) + Click(kAddressChoose) + Click(kAddressBack) + Click(kDestRecent);
    const Result r = RunTapsInWindow(root, taps);
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;

    SavedConfig saved;
    auto& names = saved.Var<CStringListCVar>(u"recentDlgSearch.Names");
    auto& icons = saved.Var<CStringListCVar>(u"recentDlgSearch.Icons");
    auto& lats = saved.Var<CIntListCVar>(u"recentDlgSearch.Lats");
    auto& lons = saved.Var<CIntListCVar>(u"recentDlgSearch.Lons");
    auto& country = saved.Var<CStringCVar>(u"addr.countryst");
    ASSERT_TRUE(saved.Load(root + "/app/cvars.bin"));
    EXPECT_EQ(WideToUtf8String(country.Get()), "usa");
    ASSERT_GE(names.GetSize(), 1u) << r.output;
    EXPECT_EQ(WideToUtf8String(names.GetAt(0)), "Oakland, 7th Street");
    EXPECT_EQ(WideToUtf8String(icons.GetAt(0)), "icon_addr");
    ASSERT_GE(lats.GetSize(), 1u);
    ASSERT_GE(lons.GetSize(), 1u);
    // West Oakland's 7th Street.
    EXPECT_NEAR(lats.GetAt(0) / 3600000.0, 37.80, 0.05);
    EXPECT_NEAR(lons.GetAt(0) / 3600000.0, -122.29, 0.05);
}

// Destination → Address → the town button (the only town's list opens; Back
// to the keys) → B, E, R → List → Berlin → the street button → M (its list
// opens; Back) → A, X, - → List → Max-Born-Straße → the whole street →
// Choose. The saved configuration names that street in "addr.street" and
// leads the recent destinations with it.
TEST_F(AddressInWindow, BerlinMaxBornStrasseTypedOnTheKeys)
{
    const std::string root = KitCopy("berlin");
    std::string taps = Click(kMenuFirst) + Click(kMenuFirst) + Click(kCityButton) + Click(kLookupBack);
    for (char c : std::string("ber"))
        taps += Click(LookupKey(c));
    taps += Click(kLookupList) + Click(kFirstRow) + Click(kStreetButton) + Click(LookupKey('m')) + Click(kLookupBack);
    for (char c : std::string("ax-"))
        taps += Click(LookupKey(c));
    taps += Click(kLookupList) + Click(kFirstRow) + Click(kWholeStreet) + Click(kAddressChoose);
    const Result r = RunTapsInWindow(root, taps);
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;

    SavedConfig saved;
    auto& names = saved.Var<CStringListCVar>(u"recentDlgSearch.Names");
    auto& street = saved.Var<CIntCVar>(u"addr.street");
    ASSERT_TRUE(saved.Load(root + "/app/cvars.bin"));
    EXPECT_EQ(street.Get(), kMaxBornStrasse);
    ASSERT_GE(names.GetSize(), 1u) << r.output;
    EXPECT_EQ(WideToUtf8String(names.GetAt(0)), "Berlin, Max-Born-Straße");
}
