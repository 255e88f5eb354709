// The map data folders changed in a real window as a user taps them: xdotool
// clicks velquor's menu, the data manager and its folder chooser under a
// virtual X server; what the program loaded is seen in the address screen
// of the same run and read back from the configuration saved at the end.
#include "core/cvar.h"
#include "core/text_convert.h"
#include "tests/app/kit_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace kittest;

namespace
{
namespace fs = std::filesystem;

// Places at 800 x 480, from the shipped skins.
// Settings is the root menu's third item, the data manager the fourth of
// its second page.
const std::vector<int> kDataManagerPath = {2, kPageRight, 3};
// The data manager: its list's first row, Add, Remove, Back.
constexpr int kManagerRowY = 80;
constexpr int kAddX = 155;
constexpr int kRemoveX = 643;
constexpr int kButtonsY = 433;
constexpr int kTitleButtonX = 707; // Back of the manager, OK of the chooser
constexpr int kTitleButtonY = 27;
// The chooser's rows: 33 pixels from y = 102.
int ChooserRowY(int row)
{
    return 118 + 33 * row;
}
// The main menu's Back; the Destination page's Address; the address screen's
// Choose.
constexpr int kMenuBackX = 68;
constexpr int kMenuBackY = 28;
constexpr int kChooseX = 604;
constexpr int kChooseY = 420;
} // namespace

// Settings → Map data → Add folder → the folder holding a copy of West
// Oakland's files (tapped in the chooser, which enters it) → OK → Back: the
// maps load again from both folders. Map data again → the kit's own folder
// (row 0) → Remove → Back: they load again from the Oakland folder alone, so
// the address screen opened next from the menu offers the United States and
// Oakland, and its Choose makes Oakland's centre the first recent
// destination. The window's close saves the list, which a new start keeps:
// without a saved camera it starts over the United States.
TEST_F(VelquorOnKit, DataFoldersChangedUnderXvfbLoadAgainAtOnceAndAreKept)
{
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string root = KitCopy("data");
    const fs::path oakland = fs::path(root) / "oakland";
    fs::create_directories(oakland);
    for (const char* file : {"uca.bld", "uca.nw", "uca.sh", "usa.gc", "usa.gccache"})
        fs::copy_file(fs::path(Kit()) / "vqdb_data" / file, oakland / file);
    // A first start makes the program's own folders beside the map folders:
    // the chooser lists them too.
    Result r = RunCommand(Velquor() + " --root " + root +
                          " --headless --frames 100000 --command CloseDialog --command 'TestLater 6 Quit FORCE'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> rows = ChooserRows(root);
    const auto at = std::find(rows.begin(), rows.end(), "oakland");
    ASSERT_NE(at, rows.end());
    ASSERT_LT(at - rows.begin(), 8) << "the row is on the chooser's first page";

    const std::string config = root + "/app/cvars.bin";
    const std::string taps =
        MenuStepsClicked(kDataManagerPath) + ClickAt(kAddX, kButtonsY, 1.5) +
        ClickAt(400, ChooserRowY(static_cast<int>(at - rows.begin())), 1.5) +
        ClickAt(kTitleButtonX, kTitleButtonY, 1.5) + ClickAt(kTitleButtonX, kTitleButtonY, 4) +
        ClickAt(MenuX(3), MenuY(3), 1.5) + ClickAt(400, kManagerRowY) + ClickAt(kRemoveX, kButtonsY) +
        ClickAt(kTitleButtonX, kTitleButtonY, 4) + ClickAt(kMenuBackX, kMenuBackY, 1.5) +
        MenuStepsClicked({0, 0}) + ClickAt(kChooseX, kChooseY, 2);
    r = RunUnderXvfb(StartInWindow("--root " + root + " --frames 100000000 --command CloseDialog --command MainMenu",
                                   config) +
                         taps + CloseWindow(0),
                     300);
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;

    SavedConfig saved;
    auto& folders = saved.Var<CStringListCVar>(u"data.dirlist");
    auto& country = saved.Var<CStringCVar>(u"addr.countryst");
    auto& names = saved.Var<CStringListCVar>(u"recentDlgSearch.Names");
    auto& lats = saved.Var<CIntListCVar>(u"recentDlgSearch.Lats");
    auto& lons = saved.Var<CIntListCVar>(u"recentDlgSearch.Lons");
    ASSERT_TRUE(saved.Load(config));
    ASSERT_EQ(folders.GetSize(), 1u) << r.output;
    EXPECT_EQ(fs::path(WideToUtf8String(folders.GetAt(0))).lexically_normal(), oakland);
    EXPECT_EQ(WideToUtf8String(country.Get()), "usa");
    ASSERT_GE(names.GetSize(), 1u) << r.output;
    EXPECT_EQ(WideToUtf8String(names.GetAt(0)), "Oakland, Town centre");
    ASSERT_GE(lats.GetSize(), 1u);
    ASSERT_GE(lons.GetSize(), 1u);
    EXPECT_NEAR(lats.GetAt(0) / 3600000.0, 37.80, 0.1);
    EXPECT_NEAR(lons.GetAt(0) / 3600000.0, -122.27, 0.1);

    // The next start keeps the list: without a saved camera, the map starts
    // over the only loaded country.
    r = RunCommand(Velquor() + " --root " + root + " --headless --frames 100000 --set navdlg.camPos=" +
                   " --command CloseDialog --command 'TestLater 6 Quit FORCE'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    double latitude = 0, longitude = 0;
    ASSERT_TRUE(SavedCentre(root, latitude, longitude)) << r.output;
    EXPECT_LT(longitude, -60.0) << "a place in the United States";
}
