// The favourite search near an address in the running program on the kit,
// headless through the buttons' names: Destination -> Favourites -> the kit's
// "Berlin streets" -> near an address -> a street of the Berlin address
// database chosen in the address screen -> the favourites near it listed, and
// the first one chosen. And the place icon in the title of the destination
// question a picked address brings up.
#include "core/text_convert.h"
#include "tests/app/kit_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kittest;

namespace
{
// Each command as its own start-up option.
std::string Commands(const std::vector<std::string>& commands)
{
    std::string args;
    for (const std::string& c : commands)
        args += " --command '" + c + "'";
    return args;
}

// Destination menu, a street of Berlin's address database (the fifth of the
// whole list) without a house number, confirmed.
const std::vector<std::string> kChooseStreet = {"TestPress streetSel", "TestPress okButton",
                                                "TestLater 5 TestPress select4",
                                                "TestLater 8 TestPress dontCareButton",
                                                "TestLater 11 TestPress nextButton"};

// Around the destination question's place icon (the confirmation skin's
// "p2_pict", left of the title) on the 800 x 480 screen.
constexpr int kIconLeft = 16;
constexpr int kIconTop = 8;
constexpr int kIconRight = 64;
constexpr int kIconBottom = 56;

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The chosen address comes back to the favourite search (no destination
// question in between): the list of the favourites near it is shown, and its
// first row, chosen, is the pick "Favorites CHOOSE" asked for (the recent
// destinations lead with it, marked with its set, after the address).
TEST_F(VelquorOnKit, FavouritesNearAnAddressChosenInTheAddressScreen)
{
    const std::string root = KitCopy("favnear", {}, {"favorites"});
    const std::string listShot = out.Path("list.png");
    const std::vector<std::string> toTheList = {"CloseDialog",
                                                "MainMenu menu_navigation_dest_title",
                                                "SetDestAddr CHOOSE",
                                                "Favorites CHOOSE",
                                                "TestLater 2 TestSelectRow listBox 0",
                                                "TestLater 4 TestPress nearAdressButton",
                                                "TestLater 6 TestPress streetSel",
                                                "TestLater 7 TestPress okButton",
                                                "TestLater 11 TestPress select4",
                                                "TestLater 14 TestPress dontCareButton",
                                                "TestLater 17 TestPress nextButton"};
    // The list, as its last frame shows it.
    const Result shown = RunCommand(Velquor() + " --root " + root + " --headless --frames 30" + Commands(toTheList) +
                                    " --shot " + listShot);
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    Shot list;
    ASSERT_TRUE(list.Read(listShot)) << shown.output;
    // Rows of favourite names on the list's light background, not the map.
    const uint32_t row = list.At(700, 170);
    EXPECT_EQ(list.At(700, 200), row);
    EXPECT_GT(row & 0xFF, 0xE0u);
    EXPECT_GT((row >> 8) & 0xFF, 0xE0u);
    EXPECT_GT(row >> 16, 0xE0u);
    EXPECT_GT(list.InkIn(12, 155, 500, 230, row), 200) << shown.output;

    const Result chosen =
        RunCommand(Velquor() + " --root " + root + " --headless --frames 40" +
                   Commands(Then(toTheList, {"TestLater 24 TestSelectRow listBox 0"})) + " --shot " +
                   out.Path("chosen.png"));
    ASSERT_EQ(chosen.exitCode, 0) << chosen.output;
    SavedConfig saved;
    CStringListCVar& icons = saved.Var<CStringListCVar>(u"recentDlgSearch.Icons");
    ASSERT_TRUE(saved.Load(root + "/app/cvars.bin")) << chosen.output;
    ASSERT_GE(icons.GetSize(), 2u) << chosen.output;
    EXPECT_EQ(WideToUtf8String(icons.GetAt(0)), "$/Berlin streets");
    EXPECT_EQ(WideToUtf8String(icons.GetAt(1)), "icon_addr");
}

// A picked address asks what to do with it: the question's title shows the
// address's place icon, not the bare title bar.
TEST_F(VelquorOnKit, DestinationQuestionShowsThePlaceIcon)
{
    Shot shot;
    const Result r = RunShot(
        "--frames 20" +
            Commands(Then({"CloseDialog", "MainMenu menu_navigation_dest_title", "AddressBook CHOOSE"}, kChooseStreet)),
        shot);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const uint32_t bar = Screen(0x2E4A62);
    // The question is up (its title bar at both sides of the icon).
    EXPECT_EQ(shot.At(4, 4), bar) << r.output;
    EXPECT_EQ(shot.At(kIconRight + 2, kIconBottom + 2), bar) << r.output;
    EXPECT_GT(shot.InkIn(kIconLeft, kIconTop, kIconRight, kIconBottom, bar), 60) << r.output;
}
} // namespace
