// Destinations chosen in a real window as a user taps them: xdotool clicks
// velquor's menu, the address screen with its house-number choice and
// junction lookup, and the place search under a virtual X server; what was
// chosen is read back from the configuration saved at the end.
#include "core/cvar.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "tests/app/kit_run.h"

#include <gtest/gtest.h>

#include <string>

using namespace kittest;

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
// The lookup: its Back and List buttons; a list's first row and its Type
// button (back to the keys).
constexpr Tap kLookupBack{101, 446};
constexpr Tap kLookupList{623, 177};
constexpr Tap kFirstRow{400, 80};
constexpr Tap kListType{691, 446};
// The house-number choice's "Crossing".
constexpr Tap kCrossing{400, 246};
// The place search's "In a municipality"; the details' Take.
constexpr Tap kInMunicipality{400, 428};
constexpr Tap kTake{603, 420};

std::string Click(Tap t, double pause = 1.5)
{
    return ClickAt(t.x, t.y, pause);
}

std::string Type(const std::string& keys)
{
    std::string taps;
    for (char c : keys)
        taps += Click(LookupKey(c));
    return taps;
}

class DestinationInWindow : public VelquorOnKit
{
protected:
    void SetUp() override
    {
        VelquorOnKit::SetUp();
        if (!HasXdotool())
            GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    }
};
} // namespace

// Destination → Address → the town button (Back to the keys) → B, E, R →
// List → Berlin → the street button → M (Back) → A, X, - → List →
// Max-Born-Straße → Crossing (the whole list of its junctions opens) → Type
// → R, U → List → the first crossing with Rudower Chaussee → Choose; Back to
// the Destination page and its Recent. The recent destinations lead with
// "Berlin, Max-Born-Straße" at the crossing's point (which the junction
// step set, and which lies on the street in Berlin), not the street's own.
TEST_F(DestinationInWindow, JunctionTypedOnTheKeysLeadsTheRecentDestinations)
{
    const std::string root = KitCopy("junction");
    const std::string taps = Click(kMenuFirst) + Click(kMenuFirst) + Click(kCityButton) + Click(kLookupBack) +
                             Type("ber") + Click(kLookupList) + Click(kFirstRow) + Click(kStreetButton) +
                             Click(LookupKey('m')) + Click(kLookupBack) + Type("ax-") + Click(kLookupList) +
                             Click(kFirstRow) + Click(kCrossing, 2) + Click(kListType) + Type("ru") +
                             Click(kLookupList) + Click(kFirstRow) + Click(kAddressChoose, 2) + Click(kAddressBack) +
                             Click(kDestRecent);
    const Result r = RunTapsInWindow(root, taps);
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;

    SavedConfig saved;
    auto& names = saved.Var<CStringListCVar>(u"recentDlgSearch.Names");
    auto& icons = saved.Var<CStringListCVar>(u"recentDlgSearch.Icons");
    auto& lats = saved.Var<CIntListCVar>(u"recentDlgSearch.Lats");
    auto& lons = saved.Var<CIntListCVar>(u"recentDlgSearch.Lons");
    auto& pointLat = saved.Var<CIntCVar>(u"addr.geoLat");
    auto& pointLon = saved.Var<CIntCVar>(u"addr.geoLon");
    ASSERT_TRUE(saved.Load(root + "/app/cvars.bin"));
    ASSERT_GE(names.GetSize(), 1u) << r.output;
    EXPECT_EQ(WideToUtf8String(names.GetAt(0)), "Berlin, Max-Born-Straße");
    EXPECT_EQ(WideToUtf8String(icons.GetAt(0)), "icon_addr");
    ASSERT_GE(lats.GetSize(), 1u);
    ASSERT_GE(lons.GetSize(), 1u);
    ASSERT_NE(pointLat.Get(), CGeoPoint::kUnset) << "the crossing's point was set";
    EXPECT_EQ(lats.GetAt(0), pointLat.Get());
    EXPECT_EQ(lons.GetAt(0), pointLon.Get());
    // Adlershof, where Max-Born-Straße meets Rudower Chaussee.
    EXPECT_NEAR(lats.GetAt(0) / 3600000.0, 52.43, 0.02);
    EXPECT_NEAR(lons.GetAt(0) / 3600000.0, 13.53, 0.02);
}

// Destination → Places → Free time → Sight → In a municipality → the
// country button → USA → the town button (its list opens on Oakland) →
// Oakland: Oakland's sights listed → the first, Black Panther Mural → Take.
// The recent destinations lead with that point and the category's icon.
TEST_F(DestinationInWindow, SightInOaklandChosenFromThePlacesMenu)
{
    const std::string root = KitCopy("sight");
    const std::string taps = MenuStepsClicked({0, 2, 3, 7}) + Click(kInMunicipality) + Click(kCountryButton) +
                             Click(kSecondCountry) + Click(kCityButton) + Click(kFirstRow, 2) + Click(kFirstRow) +
                             Click(kTake, 2);
    const Result r = RunTapsInWindow(root, taps);
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;

    SavedConfig saved;
    auto& names = saved.Var<CStringListCVar>(u"recentDlgSearch.Names");
    auto& icons = saved.Var<CStringListCVar>(u"recentDlgSearch.Icons");
    auto& lats = saved.Var<CIntListCVar>(u"recentDlgSearch.Lats");
    auto& lons = saved.Var<CIntListCVar>(u"recentDlgSearch.Lons");
    ASSERT_TRUE(saved.Load(root + "/app/cvars.bin"));
    ASSERT_GE(names.GetSize(), 1u) << r.output;
    EXPECT_NE(WideToUtf8String(names.GetAt(0)).find("Black Panther Mural"), std::string::npos)
        << WideToUtf8String(names.GetAt(0));
    EXPECT_EQ(WideToUtf8String(icons.GetAt(0)), "ico_poi_7376");
    ASSERT_GE(lats.GetSize(), 1u);
    ASSERT_GE(lons.GetSize(), 1u);
    EXPECT_NEAR(lats.GetAt(0) / 3600000.0, 37.8073, 1e-3);
    EXPECT_NEAR(lons.GetAt(0) / 3600000.0, -122.2993, 1e-3);
}
