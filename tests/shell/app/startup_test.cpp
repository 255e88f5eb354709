// The start-up sequence of the application, in-process: what it reads, what
// it mounts and shows, the splash's progress, the dialog set-up, the device
// description and the map databases of the data folder beside the program.
#include "core/cvar.h"
#include "core/fsys.h"
#include "core/text_convert.h"
#include "dialogs/menus/menu_item.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "mapdata/map_data_settings.h"
#include "routing/graph_search.h"
#include "shell/app/keyboard_scripts.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/map_services.h"
#include "tools/mapwrite/synthetic_map.h"
#include "tools/speedwrite/speed_restriction_writer.h"

#include <cstdio>
#include <filesystem>
#include <functional>

namespace
{
using Startup = AppTest;

// A signal's connection to a function of the test.
template <class Arg>
struct Probe : public CTrackable
{
    explicit Probe(std::function<void(Arg)> f) : fn(std::move(f)) {}
    void On(Arg a) { fn(a); }
    std::function<void(Arg)> fn;
};

// A road network file of 52 bytes whose word at offset 48 is the version.
std::string NetworkHead(u32 version)
{
    std::string bytes(48, '\0');
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<char>((version >> (8 * i)) & 0xFF));
    return bytes;
}
} // namespace

TEST_F(Startup, EndsOnTheMainMenuWithTheSplashReleased)
{
    bool checked = false;
    app->script = [&](int f) {
        if (f != 0)
            return;
        checked = true;
        // The splash's release was posted by start-up and ran in this frame.
        EXPECT_EQ(app->GetSplashDialog(), nullptr);
        EXPECT_TRUE(fsys::CFileSystem::Instance().FindNode(CStr(u"/splash/dlg")).Get() == nullptr);
        // The main menu over the map.
        ASSERT_EQ(OpenDialogStack().size(), 2u);
        EXPECT_EQ(OpenDialogStack()[0], app->GetNavDialog());
        EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
        EXPECT_TRUE(app->IsNavigationStarted());
        EXPECT_EQ(FindDialog(CStr(u"navDlg")), app->GetNavDialog());
        for (const char16_t* name : {u"mainDlg", u"confirmDlg"})
            EXPECT_NE(FindDialog(CStr(name)), nullptr) << WideToUtf8String(CStr(name));
        // The map engine's pack is at the root.
        EXPECT_FALSE(fsys::CFileSystem::Instance().Open(CStr(u"/day_settings2d.xml")).IsEmpty());
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_TRUE(checked);
    // Counted steps stay below the total, which leaves room for the map
    // databases' first step.
    EXPECT_GT(app->GetSplashStepsTaken(), static_cast<i32>(CVarRegistry::Instance().Variables().size()));
    EXPECT_LT(app->GetSplashStepsTaken(), app->GetSplashTotal());
    // The configuration is saved once start-up is done.
    EXPECT_TRUE(plat::FileExists(RootPath("app/cvars.bin")));
}

TEST_F(Startup, SplashShowsItsBarGrowingThroughStartUp)
{
    // Colours of the screen skin (data/skins/screen_n.skin) as the 16-bit
    // screen holds them: the bar's fill and the bar's background.
    const auto screen = [](u32 rgb) {
        return static_cast<u16>(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
    };
    const u16 fill = screen(0x5FA84F);
    const u16 track = screen(0x26343F);
    // Every frame presented while the splash is on top: the bar's filled
    // pixels, and whether the bar (filled or not) shows at all.
    std::vector<size_t> filled;
    size_t withoutBar = 0;
    app->onPresent = [&](const plat::Display& d) {
        if (!app->GetSplashDialog() || GetTopDialog() != app->GetSplashDialog())
            return;
        size_t ink = 0;
        size_t back = 0;
        for (u16 p : d.Frame())
        {
            ink += p == fill;
            back += p == track;
        }
        filled.push_back(ink);
        withoutBar += ink == 0 && back == 0;
    };
    // Time passes as the loaded values announce themselves, as on a device.
    Probe<u32> time([&](u32) { clock.Advance(3); });
    CConnectionPtr connection(
        CSignal::Connect(CVarRegistry::s_notifyProgress, MakeDelegate(&time, &Probe<u32>::On)));
    EXPECT_EQ(app->RunApp(), 0);
    connection.Disconnect();

    ASSERT_GE(filled.size(), 4u);
    EXPECT_EQ(withoutBar, 0u); // the skin that draws the bar came before the first frame
    size_t grew = 0;
    for (size_t i = 1; i < filled.size(); i++)
    {
        EXPECT_GE(filled[i], filled[i - 1]) << "frame " << i;
        grew += filled[i] > filled[i - 1];
    }
    EXPECT_GE(grew, 3u);
}

TEST_F(Startup, LoadedValuesAnnounceThemselvesOnceAfterTheSetUp)
{
    // A saved "rendererView" of 1, then a run that counts its announcements.
    g_rendererView.Set(1);
    ASSERT_TRUE(CVarRegistry::Instance().SaveFile(RootPath("app/cvars.bin")));
    g_rendererView.Set(0);
    std::vector<i32> announced;
    Probe<CVar&> watch([&](CVar& var) { announced.push_back(static_cast<CIntCVar&>(var).Get()); });
    CConnectionPtr connection(CSignal::Connect(g_rendererView.m_onChanged, MakeDelegate(&watch, &Probe<CVar&>::On)));
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(announced, std::vector<i32>{1});
    EXPECT_TRUE(CVar::NotificationsEnabled());
    connection.Disconnect();
    g_rendererView.Set(0);
}

TEST_F(Startup, FirstRunTakesTheLanguageOfTheSettings)
{
    struct Case
    {
        const char* settings;
        i32 saved; // "langID" in the saved configuration; 0: first run
        i32 language;
    };
    const Case cases[] = {
        {"[application]\nlanguage=rus\n", 0, 25},
        {"[application]\nlanguage=xyz\n", 0, 9},
        {"[application]\n", 0, 9},
        {"[application]\nlanguage=rus\n", 9, 9}, // not a first run
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        NewApp();
        MakeFirstRun();
        WriteRootFile("settings.ini", c.settings);
        if (c.saved != 0)
        {
            SetLanguage(c.saved);
            ASSERT_TRUE(CVarRegistry::Instance().SaveFile(RootPath("app/cvars.bin")));
            SetLanguage(0);
        }
        EXPECT_EQ(app->RunApp(), 0);
        EXPECT_EQ(g_langID.Get(), c.language);
        EXPECT_EQ(app->GetStartMode(), c.saved == 0 ? 1 : 0);
    }
}

TEST_F(Startup, PartnerLogoFollowsTheTrafficSettings)
{
    struct Case
    {
        const char* settings;
        bool shown;
    };
    const Case cases[] = {
        {"[traffic]\nshowPartnerLogo=true\n", true},
        {"[traffic]\nshowPartnerLogo=TRUE\n", false},
        {"[traffic]\ntrafficProvider=velquor\nshowPartnerLogo=true\n", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        NewApp();
        WriteRootFile("settings.ini", c.settings);
        // The splash is looked at while the map databases load.
        int seen = 0;
        Probe<u32> look([&](u32) {
            ASSERT_NE(app->GetSplashDialog(), nullptr);
            EXPECT_EQ(app->GetSplashDialog()->IsLogoVisible(), c.shown);
            seen++;
        });
        CConnectionPtr connection(
            CSignal::Connect(app->GetRoadNetwork().m_onLoadTotal, MakeDelegate(&look, &Probe<u32>::On)));
        EXPECT_EQ(app->RunApp(), 0);
        EXPECT_EQ(seen, 1);
    }
}

// Start-up deleted the favourites databases' "*.journal" files, which SQLite
// needs to put a database back after a crash.
TEST_F(Startup, FavouritesJournalsAreKept)
{
    WriteRootFile("favorites/home.db-journal", "journal");
    WriteRootFile("favorites/home.journal", "journal");
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_TRUE(plat::FileExists(RootPath("favorites/home.db-journal")));
    EXPECT_TRUE(plat::FileExists(RootPath("favorites/home.journal")));
    std::filesystem::remove_all(RootPath("favorites"));
}

TEST_F(Startup, DeviceDescriptionOfThisDeviceIsRead)
{
    CStr type;
    CStr model;
    CStr maker;
    GetPlatformInfo(type, model, maker);
    WriteRootFile("devInfo.xml", "<devices><device id=\"default\"><gpsSettings port=\"COM1:\" baudrate=\"4800\"/></device>"
                                 "<device id=\""
                                     + WideToUtf8String(model)
                                     + "\"><gpsSettings port=\"COM7:\" baudrate=\"9600\"/></device></devices>");
    EXPECT_EQ(app->RunApp(), 0);
    const GpsDetectResult& info = app->GetDeviceInfo();
    EXPECT_EQ(info.deviceId, model);
    EXPECT_TRUE(info.exactMatch);
    EXPECT_EQ(info.port, u"COM7:");
    EXPECT_EQ(info.baudrate, 9600);
    EXPECT_EQ(info.platform, type);
}

TEST_F(Startup, MapDatabasesOfTheDataFolderAreLoaded)
{
    Utf8MapData utf8;
    SyntheticRegionSpec spec;
    SyntheticRegion region;
    std::string error;
    ASSERT_TRUE(WriteSyntheticRegion(spec, RootPath("vqdb_data"), region, error)) << error;
    EXPECT_EQ(app->RunApp(), 0);
    std::vector<CStr> codes;
    app->GetCountryList().GetCountryCodes(codes);
    EXPECT_EQ(codes, std::vector<CStr>{CStr(u"aut")});
    EXPECT_TRUE(app->GetRoadNetwork().IsLoaded());
    // Changed cells get their level tables from the route planner's search.
    EXPECT_NE(dynamic_cast<CellLevelPathSearch*>(app->GetNetworks().GetPathSearch()), nullptr);
    EXPECT_TRUE(app->GetGeocoder().IsOpen());
    EXPECT_EQ(MapDataVersion.load() & 0xFFFF, 2064u);
    std::filesystem::remove_all(RootPath("vqdb_data"));
}

TEST_F(Startup, InitDbLoadsTheDatabasesAgain)
{
    Utf8MapData utf8;
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_EQ(app->GetCountryList().GetCountryCount(), 0u); // no data folder at start
        SyntheticRegionSpec spec;
        SyntheticRegion region;
        std::string error;
        ASSERT_TRUE(WriteSyntheticRegion(spec, RootPath("vqdb_data"), region, error)) << error;
        ExecuteCommand(u"InitDB");
        EXPECT_EQ(app->GetCountryList().GetCountryCount(), 1u);
        EXPECT_TRUE(app->GetGeocoder().IsOpen());
    };
    EXPECT_EQ(app->RunApp(), 0);
    std::filesystem::remove_all(RootPath("vqdb_data"));
}

// A reload after the data folder changed: the address database, the list of
// address files and the speed restriction file all come from the new files,
// even for a country that had a file of the same name before.
TEST_F(Startup, InitDbReadsTheNewFilesOfTheDataFolder)
{
    Utf8MapData utf8;
    const std::string folder = RootPath("vqdb_data");
    // A town and a speed limit of 50 km/h for aut, then another town, a
    // limit of 70 km/h and a second country in its place.
    auto write = [&](const char16_t* town, u32 speed, bool second) {
        std::filesystem::remove_all(folder);
        SyntheticRegionSpec spec;
        spec.townName = town;
        SyntheticRegion region;
        std::string error;
        EXPECT_TRUE(WriteSyntheticRegion(spec, folder, region, error)) << error;
        if (second)
        {
            SyntheticRegionSpec che;
            che.code = che.stem = u"che";
            che.originX += 4 * 3600000;
            che.townName = u"Cheville";
            SyntheticRegion other;
            EXPECT_TRUE(WriteSyntheticRegion(che, folder, other, error)) << error;
        }
        SpeedRestrictionWriter limits;
        limits.AddChain({{"", static_cast<uint16_t>(speed)}});
        EXPECT_TRUE(limits.Write(folder + "/aut.sr", error)) << error;
        return region.LinkId(0, 0);
    };
    auto town = [&] {
        MunicipalityRecord m;
        return app->GetGeocoder().GetMunicipality(0, &m) ? WideToUtf8String(m.name) : std::string();
    };
    auto speed = [&](u32 link) {
        u32 value = 0;
        app->GetGeocoder().LookupSpeedRestriction(link, 1, 0, 2026, 3, 4, 10, 0, 0, &value);
        return value;
    };
    const u32 link = write(u"Alphaville", 50, false);
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_EQ(town(), "Alphaville");
        EXPECT_EQ(speed(link), 50u);
        EXPECT_EQ(app->GetGeocoder().SelectCountryByName(u"che"), 0);
        write(u"Betaburg", 70, true);
        ExecuteCommand(u"InitDB");
        EXPECT_EQ(app->GetCountryList().GetCountryCount(), 2u);
        EXPECT_EQ(town(), "Betaburg");
        EXPECT_EQ(speed(link), 70u);
        EXPECT_EQ(app->GetGeocoder().SelectCountryByName(u"che"), 1);
        EXPECT_EQ(town(), "Cheville");
    };
    EXPECT_EQ(app->RunApp(), 0);
    std::filesystem::remove_all(folder);
}

// "RebuildGCCache" writes a search cache beside each address database of the
// data folders.
TEST_F(Startup, RebuildGcCacheWritesTheSearchCacheBesideTheDatabase)
{
    Utf8MapData utf8;
    SyntheticRegionSpec spec;
    SyntheticRegion region;
    std::string error;
    ASSERT_TRUE(WriteSyntheticRegion(spec, RootPath("vqdb_data"), region, error)) << error;
    std::vector<std::filesystem::path> databases;
    for (const auto& entry : std::filesystem::directory_iterator(RootPath("vqdb_data")))
        if (entry.path().extension() == ".gc")
            databases.push_back(entry.path());
    ASSERT_FALSE(databases.empty());
    app->script = [&](int f) {
        if (f == 0)
            ExecuteCommand(u"RebuildGCCache");
    };
    EXPECT_EQ(app->RunApp(), 0);
    for (const auto& db : databases)
        EXPECT_TRUE(std::filesystem::exists(db.string() + "cache")) << db;
    std::filesystem::remove_all(RootPath("vqdb_data"));
}

TEST_F(Startup, MapDataVersionComesFromTheFirstRoadNetworkFile)
{
    struct Case
    {
        const char* name;
        std::string bytes; // "aut.nw"; empty: no file
        u32 version;
    };
    const Case cases[] = {
        {"no network", "", 0x704},
        {"NQ line", NetworkHead(0x20810), 0x20810},
        {"short file", std::string(20, '\0'), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(RootPath("vqdb_data"));
        plat::MakeDirectories(RootPath("vqdb_data"));
        if (!c.bytes.empty())
            WriteRootFile("vqdb_data/aut.nw", c.bytes);
        NewApp();
        EXPECT_EQ(app->RunApp(), 0);
        EXPECT_EQ(MapDataVersion.load(), c.version);
    }
    std::filesystem::remove_all(RootPath("vqdb_data"));
    MapDataVersion.store(2064);
}

TEST(KeyboardScripts, InstalledCountriesGiveTheirScripts)
{
    struct Case
    {
        std::vector<CStr> codes;
        i32 scripts;
    };
    const Case cases[] = {
        {{u"ukr"}, 2},
        {{u"grc", u"isr"}, 24},
        {{u"deu", u"egy", u"srb"}, 6},
        {{u"RUS"}, 0}, // codes are exact
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyboardScriptsOfCountries(c.codes), c.scripts);
}

TEST_F(Startup, GpsFixIsGivenOnlyWhileTheConnectionHolds)
{
    CGpsFix fix;
    app->GetCurrentFix(fix);
    EXPECT_EQ(fix.mask, 0u); // nothing received yet
    CGpsFix received;
    received.mask = FIX_POSITION;
    received.latitude = 52.5;
    app->TakeGpsFix(received);
    app->GetCurrentFix(fix);
    EXPECT_EQ(fix.latitude, 52.5);
    app->OnGpsConnectionLost();
    app->GetCurrentFix(fix);
    EXPECT_EQ(fix.mask, 0u);
}

// A dialer found anywhere below the flash disk could become the program the
// phone item starts: only the one at its fixed place counts.
TEST_F(Startup, PhoneItemOnlyForTheDialerAtItsFixedPlace)
{
    struct Case
    {
        const char* path;
        bool phone;
    };
    const Case cases[] = {
        {"My Flash disk/Program Files/MobilePhone/Dialer.exe", true},
        {"My Flash Disk/Downloads/Dialer.exe", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::filesystem::remove_all(RootPath("My Flash disk"));
        std::filesystem::remove_all(RootPath("My Flash Disk"));
        if (*c.path)
            WriteRootFile(c.path, "");
        NewApp();
        EXPECT_EQ(app->RunApp(), 0);
        EXPECT_EQ(app->GetMainMenu().m_conditions.phoneAvailable, c.phone);
    }
    std::filesystem::remove_all(RootPath("My Flash disk"));
    std::filesystem::remove_all(RootPath("My Flash Disk"));
}

TEST_F(Startup, MainMenuShowsThePositionOfAFullFix)
{
    struct Case
    {
        u32 mask;
        i32 fixType;
        const char16_t* first;
        const char16_t* second;
    };
    const Case cases[] = {
        {FIX_POSITION | FIX_TYPE | FIX_SPEED | FIX_COURSE | FIX_ALTITUDE, 2, u"Lat: 52.5200 Lon: 13.4050",
         u" Alt: 34.5m Course: 270.0"},
        {FIX_POSITION | FIX_TYPE | FIX_SPEED | FIX_ALTITUDE, 2, u"Lat: 52.5200 Lon: 13.4050", u" Alt: 34.5m"},
        {FIX_POSITION | FIX_TYPE, 2, u"", u""}, // no speed and course
        {FIX_POSITION | FIX_TYPE | FIX_SPEED, 0, u"", u""},
    };
    for (const Case& c : cases)
    {
        NewApp();
        app->script = [&](int f) {
            if (f != 0)
                return;
            CGpsFix fix;
            fix.mask = c.mask;
            fix.fixType = c.fixType;
            fix.latitude = 52.52f;
            fix.longitude = 13.405f;
            fix.altitude = 34.5f;
            fix.course = 270;
            app->TakeGpsFix(fix);
            app->ShowGpsPositionInMenu();
            EXPECT_EQ(app->GetMainMenu().GetGpsInfo(0).GetText(), c.first);
            EXPECT_EQ(app->GetMainMenu().GetGpsInfo(1).GetText(), c.second);
        };
        EXPECT_EQ(app->RunApp(), 0);
    }
}

// A choice item shows the option its variable holds; one whose variable the
// program never registers shows an empty button.
TEST_F(Startup, EveryMenuChoiceIsBoundToARegisteredVariable)
{
    u32 choices = 0;
    std::function<void(const CMenuNode&)> walk = [&](const CMenuNode& node) {
        for (u32 i = 0; i < node.GetChildCount(); i++)
        {
            const CMenuItem* item = node.GetChild(i);
            if (item->IsChoice())
            {
                choices++;
                const CMenuNode& options = item->GetChildren();
                ASSERT_GT(options.GetChildCount(), 0u);
                for (u32 k = 0; k < options.GetChildCount(); k++)
                    EXPECT_NE(options.GetChild(k)->GetBoundVar(), nullptr) << "choice " << choices << " option " << k;
                continue;
            }
            walk(item->GetChildren());
        }
    };
    app->script = [&](int f) {
        if (f == 0)
            walk(app->GetMainMenu().GetRoot());
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(choices, 2u); // day/night and 2-D/3-D on the "Map view" page
}
