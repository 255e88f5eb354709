// The program on the kit, headless, along the main road and the data
// settings: a receiver on a pseudo-terminal chosen as the serial source
// moves the vehicle and the map with it; the map data folders changed in
// the data manager (a second folder added through the folder chooser, the
// first removed) load again and are kept for the next start; the
// adjustment values written by their dialog on a kit with them switched on.
#include "core/cvar.h"
#include "core/text_convert.h"
#include "dialogs/settings/data_manager_dialog.h"
#include "gps/gps_settings.h"
#include "tests/app/kit_run.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;

using kittest::ChooserRows;
using kittest::RunCommand;
using kittest::SavedCentre;
using kittest::Velquor;
using MainRoadOnKit = VelquorOnKit;

// settings.ini of a kit copy with lines added to its [application] section.
void AddApplicationSettings(const std::string& root, const std::string& lines)
{
    std::ifstream in(root + "/settings.ini");
    std::stringstream settings;
    settings << in.rdbuf();
    std::string text = settings.str();
    const size_t section = text.find("[application]\n");
    text.insert(section == std::string::npos ? 0 : section + 14, lines);
    in.close();
    std::ofstream(root + "/settings.ini", std::ios::trunc) << text;
}

// Loads a saved configuration into the test's copies of the variables.
bool LoadConfiguration(const std::string& root)
{
    return CVarRegistry::Instance().LoadFile(root + "/app/cvars.bin");
}

std::vector<std::string> SavedDataFolders(const std::string& root)
{
    g_dataFolders.Clear();
    std::vector<std::string> folders;
    if (!LoadConfiguration(root))
        return folders;
    for (const CStr& folder : g_dataFolders.Get())
        folders.push_back(WideToUtf8String(folder));
    g_dataFolders.Clear();
    return folders;
}

// A recorded receiver's sentences (comment lines left out).
std::vector<std::string> ReceiverLines(const std::string& log)
{
    std::ifstream in(TestDataPath(log), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            lines.push_back(line + "\n");
    return lines;
}
} // namespace

// The main road with a receiver: the recorded u-blox receiver (Rotterdam,
// 51.926 N 4.578 E) on a pseudo-terminal, chosen as the serial source in the
// saved configuration; the tick starts its reader, its fixes place the
// vehicle and the map follows it (map mode with centring on): the saved
// centre is the receiver's position.
TEST_F(MainRoadOnKit, ReceiverOnAPseudoTerminalPutsTheVehicleOnTheMap)
{
    const std::vector<std::string> lines = ReceiverLines("gps/ublox-lea-5h.log");
    ASSERT_GT(lines.size(), 20u);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());
    const std::string root = KitCopy("receiver");

    const CStr port = Utf8ToWide(pty.SlavePath().c_str(), pty.SlavePath().size());
    g_gpsDevType.Set(kGpsSourceSerial);
    g_gpsSppDrivers.Set({port});
    g_gpsSppDevices.Set({CStr(u"pty")});
    g_gpsSppProtocols.Set({0});
    g_gpsSppBaudRates.Set({4800});
    g_gpsCurSppDevice.Set(0);
    const bool written = CVarRegistry::Instance().SaveFile(root + "/app/cvars.bin");
    g_gpsDevType.Set(kGpsSourceNone);
    g_gpsSppDrivers.Set({});
    g_gpsSppDevices.Set({});
    g_gpsSppProtocols.Set({});
    g_gpsSppBaudRates.Set({});
    ASSERT_TRUE(written);

    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        while (!stop.load())
            for (const std::string& line : lines)
            {
                if (stop.load())
                    break;
                pty.Send(line, 500);
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
    });
    const kittest::Result r =
        RunCommand(Velquor() + " --root " + root + " --headless --frames 100000 --set mapsetdlg.center=1"
                      + " --set navdlg.navMode=0 --command CloseDialog --command 'TestLater 400 Quit FORCE'");
    stop = true;
    receiver.join();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    double latitude = 0, longitude = 0;
    ASSERT_TRUE(SavedCentre(root, latitude, longitude)) << r.output;
    EXPECT_NEAR(latitude, 51.9259, 2e-3) << r.output;
    EXPECT_NEAR(longitude, 4.5776, 2e-3) << r.output;
}

// The data manager on the kit: a second folder holding a copy of the kit's
// West Oakland files added through the folder chooser, the dialog closed:
// both folders are listed and loaded (the map starts at the first one's
// country, Germany); the Berlin folder removed and the dialog closed: only
// Oakland's country is left, and the next start, which keeps the list,
// centres on it.
TEST_F(MainRoadOnKit, DataFoldersChangedInTheDataManagerLoadAgainAndAreKept)
{
    const std::string root = KitCopy("data");
    const fs::path oakland = fs::path(root) / "oakland";
    fs::create_directories(oakland);
    for (const char* file : {"uca.bld", "uca.nw", "uca.sh", "usa.gc", "usa.gccache"})
        fs::copy_file(fs::path(kittest::Kit()) / "vqdb_data" / file, oakland / file);
    // A first start makes the program's own folders (tracks, routes...)
    // beside the map folders: the chooser lists them too.
    kittest::Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 100000"
                                   + " --command CloseDialog --command 'TestLater 6 Quit FORCE'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> rows = ChooserRows(root);
    const auto at = std::find(rows.begin(), rows.end(), "oakland");
    ASSERT_NE(at, rows.end());
    const std::string row = std::to_string(at - rows.begin());

    // Added through the chooser (its list tapped, OK), the manager closed.
    // The chooser runs in a modal loop whose frames run the later commands.
    r = RunCommand(
        Velquor() + " --root " + root + " --headless --frames 100000 --command CloseDialog --command DataManager"
        + " --command 'TestLater 5 TestSelectRow listBox " + row + "' --command 'TestLater 10 TestPress okButton'"
        + " --command 'TestPress addButton' --command 'TestLater 30 TestPress backButton'"
        + " --command 'TestLater 90 Quit FORCE'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> folders = SavedDataFolders(root);
    ASSERT_EQ(folders.size(), 2u) << r.output;
    EXPECT_NE(folders[0].find("vqdb_data"), std::string::npos) << folders[0];
    EXPECT_EQ(fs::path(folders[1]).lexically_normal().string(), oakland.string()) << folders[1];

    // A start without a saved camera: the first folder's country.
    r = RunCommand(Velquor() + " --root " + root + " --headless --frames 100000 --set navdlg.camPos="
                      + " --command CloseDialog --command 'TestLater 6 Quit FORCE'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    double latitude = 0, longitude = 0;
    ASSERT_TRUE(SavedCentre(root, latitude, longitude)) << r.output;
    EXPECT_GT(longitude, 5.0) << "Germany's capital";

    // The Berlin folder (row 0) removed, the manager closed.
    r = RunCommand(Velquor() + " --root " + root + " --headless --frames 100000 --command CloseDialog"
                      + " --command DataManager --command 'TestSelectRow listBox 0' --command 'TestPress removeButton'"
                      + " --command 'TestPress backButton' --command 'TestLater 60 Quit FORCE'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    folders = SavedDataFolders(root);
    ASSERT_EQ(folders.size(), 1u) << r.output;
    EXPECT_EQ(fs::path(folders[0]).lexically_normal().string(), oakland.string());

    // The next start keeps the list and has only Oakland's country.
    r = RunCommand(Velquor() + " --root " + root + " --headless --frames 100000 --set navdlg.camPos="
                      + " --command CloseDialog --command 'TestLater 6 Quit FORCE'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(SavedDataFolders(root).size(), 1u);
    ASSERT_TRUE(SavedCentre(root, latitude, longitude)) << r.output;
    EXPECT_LT(longitude, -60.0) << "a place in the United States";
}

// The adjustment values on a kit copy with their menu switched on
// ("adjEnabled", off in the kit): the dialog's OK writes adj.set in
// UTF-16LE with the nine defaults.
TEST_F(MainRoadOnKit, AdjustmentValuesWrittenOnAKitWithThemSwitchedOn)
{
    const std::string root = KitCopy("adjust");
    AddApplicationSettings(root, "adjEnabled=true\n");
    const kittest::Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 100000"
                                         + " --command CloseDialog --command AdjSet --command 'TestPress okButton'"
                                         + " --command 'TestLater 6 Quit FORCE'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::ifstream in(root + "/adj.set", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string expected;
    for (char c : std::string("25.00;22.00;12.00;3.00;6.00;3.00;0.75;33.34;5.00;\n"))
    {
        expected += c;
        expected += '\0';
    }
    EXPECT_EQ(bytes.str(), expected) << r.output;
}
