// The program as a whole: velquor started as a separate process, on an empty
// device root or on a data kit built from data/ by scripts/make_kit.
#include "addressdb/address_format.h"
#include "addressdb/address_records.h"
#include "addressdb/geocoder.h"
#include "core/cvar.h"
#include "mapdata/country_list.h"
#include "core/fsys.h"
#include "core/text_convert.h"
#include "platform/png_io.h"
#include "platform/wav_file.h"
#include "routeplan/route_plan.h"
#include "tests/support/commapi_peer.h"
#include "speech/adpcm.h"
#include "tests/support/python_runner.h"
#include "tests/support/temp_dir.h"
#include "tests/app/kit_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <vector>

using namespace kittest;

TEST(Velquor, MissingPackEndsTheStartWithItsMessage)
{
    TempDir root;
    const Result r = RunCommand(Velquor() + " --root " + root.Root() + " --headless --frames 100 --shot " +
                                root.Path("x.png"));
    // "Fatal error", exit code -1; nothing is drawn.
    EXPECT_EQ(r.exitCode, 255) << r.output;
    EXPECT_NE(r.output.find("Fatal error"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("loc.fpak not found - please reinstall"), std::string::npos) << r.output;
    EXPECT_FALSE(Shot().Read(root.Path("x.png")));
}

// A pack of random bytes used to mount as an empty pack, and start-up went
// on with no word; a damaged pack is now told apart from a missing one.
TEST(Velquor, DamagedPackIsToldApartFromAMissingOne)
{
    TempDir root;
    ASSERT_TRUE(root.WriteFile("app/loc.fpak", std::string("\x9A\x41\x07\xFF") + " random bytes"));
    const Result r =
        RunCommand(Velquor() + " --root " + root.Root() + " --headless --frames 1 --shot " + root.Path("x.png"));
    EXPECT_NE(r.output.find("loc.fpak is damaged"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("not found"), std::string::npos) << r.output;
    EXPECT_EQ(r.exitCode, 255) << r.output;
}

TEST(Velquor, RefusesBadOptions)
{
    TempDir root;
    struct Case
    {
        std::string args;
        int exitCode;
    };
    const Case cases[] = {
        {"--frames", 2},          {"--frames -3", 2},         {"--size 0x480", 2}, {"--size 800", 2},
        {"--resize 9000x600", 2}, {"--resize", 2},         {"--rotate 45", 2},  {"--rotate", 2},
        {"--audio", 2},           {"--audio alsa", 2},        {"--audio wav:", 2},
        {"--bogus", 2},           {"--command", 2},           {"--dialog", 2},     {"--type", 2},
        {"--root " + root.Path("missing"), 2},
        // An option is never taken as the value of the one before it.
        {"--command --headless", 2}, {"--root --headless", 2},
    };
    for (const Case& c : cases)
    {
        const Result r = RunCommand(Velquor() + " " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
    }
}

TEST_F(VelquorOnKit, EveryMissingPackEndsTheStart)
{
    struct Case
    {
        const char* pack;
        const char* message;
    };
    const Case cases[] = {
        {"app/loc.fpak", "loc.fpak not found - please reinstall"},
        {"app/common.fpak", "common.fpak not found - please reinstall"},
        {"app/engine.fpak", "engine.fpak not found - please reinstall"},
        {"app/splash.fpak", "splash.fpak not found - please reinstall"},
        {"app/skins", "no skin paks found - please reinstall"},
    };
    for (const Case& c : cases)
    {
        const std::string root = KitCopy(std::string("no-") + (c.pack + 4), {c.pack});
        const Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 5");
        EXPECT_EQ(r.exitCode, 255) << c.pack << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // A splash pack named in settings.ini that is not there: "splash" serves.
    const std::string root = KitCopy("other-splash", {"settings.ini"});
    std::ofstream(root + "/settings.ini") << "[application]\nsplash=partner\n";
    const Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 5");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(VelquorOnKit, QuitSavesTheConfigurationAndEndsTheRun)
{
    // Without the quit this run would take half an hour of idle frames.
    const std::string root = KitCopy("quit");
    Shot shot;
    const Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 100000 --shot " +
                                out.Path("quit.png") + " --command 'None at all' --command 'Quit FORCE'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(root + "/app/cvars.bin"));
    // Every screen was closed.
    ASSERT_TRUE(shot.Read(out.Path("quit.png"))) << r.output;
    EXPECT_EQ(shot.InkIn(0, 0, 800, 480, kDialogBack), 0);
}

TEST_F(VelquorOnKit, SettingsThatCannotBeSavedAreToldOnceAndInTheExitCode)
{
    namespace fs = std::filesystem;
    const std::string root = KitCopy("unwritable");
    // A folder where the file should be cannot be replaced, even by root;
    // the folder itself is made read-only for everyone else.
    fs::create_directories(root + "/app/cvars.bin/keep");
    fs::permissions(root + "/app", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 100000 --command 'Quit FORCE'");
    fs::permissions(root + "/app", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(r.exitCode, 3) << r.output;
    // Saved at the end of start-up and again at the quit: told once.
    const std::string message = "settings could not be saved";
    const size_t first = r.output.find(message);
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(message, first + 1), std::string::npos) << r.output;
}

TEST_F(VelquorOnKit, TerminationSignalsQuitAsTheCloseButtonDoes)
{
    for (const char* signal : {"TERM", "INT"})
    {
        SCOPED_TRACE(signal);
        const std::string root = KitCopy(std::string("signal-") + signal);
        const std::string config = root + "/app/cvars.bin";
        // Start-up saves the configuration too: it is removed before the
        // signal, so that only the quit work can write it again.
        const Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 1000000 & pid=$!; " +
                                    "for i in $(seq 100); do [ -f " + config + " ] && break; sleep 0.1; done; " +
                                    "sleep 0.5; rm -f " + config + "; kill -" + signal + " $pid; wait $pid; " +
                                    "echo exit=$?");
        EXPECT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
        EXPECT_TRUE(std::filesystem::exists(config)) << r.output;
    }
}

TEST(Velquor, HelpListsTheOptionsAndEndsWell)
{
    const Result r = RunCommand(Velquor() + " --help");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* option : {"--root", "--headless", "--shot", "--command", "--size", "--audio"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option << "\n" << r.output;
}

TEST_F(VelquorOnKit, SecondStartRaisesTheFirstAndEnds)
{
    const std::string root = KitCopy("twice");
    const std::string start = Velquor() + " --root " + root + " --headless";
    // The first runs until it is stopped; the second starts while it runs.
    const Result r = RunCommand(start + " --frames 100000 & first=$!; sleep 2; " + start + " --frames 5 --shot " +
                                out.Path("second.png") +
                                "; second=$?; kill $first; wait $first 2>/dev/null; echo second=$second");
    EXPECT_NE(r.output.find("second=0"), std::string::npos) << r.output;
    EXPECT_FALSE(Shot().Read(out.Path("second.png"))); // it never started its own frame
}

TEST_F(VelquorOnKit, StartOptionsThatCannotBeMet)
{
    const Result shot = RunCommand(Velquor() + " --root " + Kit() + " --headless --frames 1 --shot " +
                                   out.Path("no/folder/x.png"));
    EXPECT_EQ(shot.exitCode, 1) << shot.output;
    const Result dialog = RunCommand(Velquor() + " --root " + Kit() + " --headless --frames 1 --dialog noSuchDlg");
    EXPECT_EQ(dialog.exitCode, 2) << dialog.output;
}

TEST_F(VelquorOnKit, HeadlessRunReachesTheEntryScreenAndTypesIntoIt)
{
    Shot typed;
    const Result r = RunShot("--dialog entryTestDlg --type Velquor", typed);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(typed.width, 800);
    EXPECT_EQ(typed.At(620, 4), Screen(kTitleBar));
    EXPECT_EQ(typed.At(2, 250), Screen(kKeyboardBack)); // the on-screen keyboard below
    EXPECT_GT(typed.InkIn(620, 10, 780, 46, kTitleBar), 100); // the close button
    EXPECT_GT(typed.InkIn(20, 0, 300, 56, kTitleBar), 100);   // the title text

    // The typed word is in the field; without typing it stays empty.
    Shot empty;
    ASSERT_EQ(RunShot("--dialog entryTestDlg", empty).exitCode, 0);
    EXPECT_GT(typed.InkIn(36, 108, 400, 156, kField), 400);
    EXPECT_LT(empty.InkIn(36, 108, 400, 156, kField), 100); // the caret alone
}

TEST_F(VelquorOnKit, CloseDialogBringsBackTheScreenBelow)
{
    Shot shot;
    const Result r = RunShot("--dialog skinTestDlg --dialog entryTestDlg --command CloseDialog", shot);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(shot.At(400, 300), Screen(kField)); // the skin test's body, where the keys were
    EXPECT_EQ(shot.At(2, 250), Screen(kDialogBack));

    // Closing the main menu under the two shows the map screen with its
    // toolbar; closing that too leaves the desktop's background.
    Shot map;
    ASSERT_EQ(RunShot("--dialog skinTestDlg --dialog entryTestDlg --command CloseSubDialog --command CloseDialog"
                      " --command CloseDialog --set navdlg.navMode=0",
                      map)
                  .exitCode,
              0);
    EXPECT_TRUE(NearColour(map.At(10, 470), kToolbarTile)) << std::hex << map.At(10, 470);
    Shot bare;
    ASSERT_EQ(RunShot("--dialog skinTestDlg --dialog entryTestDlg --command CloseSubDialog --command CloseDialog"
                      " --command CloseDialog --command CloseDialog",
                      bare)
                  .exitCode,
              0);
    EXPECT_EQ(bare.InkIn(0, 0, 800, 480, kDialogBack), 0);
}

TEST_F(VelquorOnKit, RightToLeftLanguageReloadsTheScreensAndBack)
{
    // Hebrew reloads every screen mirrored with the keyboard under its
    // screen; English reloads them again as they were, the typed text kept.
    Shot shot;
    const Result r = RunShot("--dialog entryTestDlg --type abc --command 'SetLang isr' --command 'SetLang eng'", shot);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(shot.At(2, 250), Screen(kKeyboardBack));
    EXPECT_GT(shot.InkIn(620, 10, 780, 46, kTitleBar), 100);
    EXPECT_GT(shot.InkIn(36, 108, 400, 156, kField), 200); // "abc"
}

// At the program's own 800 x 480 and 192 dpi, right-to-left screens used to
// be laid out twice the screen wide: titles, buttons and text off-screen.
TEST_F(VelquorOnKit, RightToLeftScreensStayOnTheScreenMirrored)
{
    Shot entry;
    const Result r = RunShot("--dialog entryTestDlg --type abc --command 'SetLang isr'", entry);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(entry.At(4, 4), Screen(kTitleBar));
    EXPECT_EQ(entry.At(795, 4), Screen(kTitleBar));
    EXPECT_GT(entry.InkIn(620, 10, 780, 46, kTitleBar), 100);  // the close button (placed from the right)
    EXPECT_GT(entry.InkIn(440, 0, 620, 56, kTitleBar), 100);   // the title, right-aligned before it
    EXPECT_EQ(entry.InkIn(10, 0, 400, 56, kTitleBar), 0);
    EXPECT_GT(entry.InkIn(400, 108, 764, 156, kField), 200);    // "abc" at the field's right end
    EXPECT_EQ(entry.At(2, 250), Screen(kKeyboardBack));

    Shot skin;
    ASSERT_EQ(RunShot("--dialog skinTestDlg --command 'SetLang are'", skin).exitCode, 0);
    EXPECT_EQ(skin.At(795, 4), Screen(kTitleBar));
    EXPECT_GT(skin.InkIn(560, 0, 790, 64, kTitleBar), 100);    // "Skin test", right-aligned
    EXPECT_EQ(skin.InkIn(10, 0, 400, 64, kTitleBar), 0);
    EXPECT_EQ(skin.At(400, 300), Screen(kField));               // the body
}

// A resized window used to keep the layout of its first size.
TEST_F(VelquorOnKit, ResizedWindowIsLaidOutForItsNewSize)
{
    Shot shot;
    const Result r = RunShot("--dialog skinTestDlg --resize 1024x600", shot);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(shot.width, 1024);
    ASSERT_EQ(shot.height, 600);
    EXPECT_EQ(shot.At(1020, 4), Screen(kTitleBar));
    EXPECT_EQ(shot.At(900, 400), Screen(kField));
    EXPECT_GT(shot.InkIn(760, 512, 1000, 576, kDialogBack), 1000); // OK at the new bottom right
}

TEST_F(VelquorOnKit, InformationScreensReachedHeadless)
{
    constexpr uint32_t kButton = 0x3A6EA5;   // the screen skin's buttons
    constexpr uint32_t kBarDone = 0x5FA84F;  // a progress bar's done part
    constexpr uint32_t kBarLeft = 0x26343F;  // ... and the rest

    // The yes/no question: both buttons at the bottom, the text in the card.
    Shot question;
    ASSERT_EQ(RunShot("--command 'TestConfirm 1 0 0 Delete the route?'", question).exitCode, 0);
    EXPECT_EQ(question.At(100, 380), Screen(kButton));
    EXPECT_EQ(question.At(700, 380), Screen(kButton));
    EXPECT_EQ(question.At(400, 380), Screen(kDialogBack)); // no OK between them
    EXPECT_GT(question.InkIn(100, 150, 700, 250, 0x26343F), 300);

    // The splash at half way, reached by name and driven by a command.
    Shot splash;
    ASSERT_EQ(RunShot("--command 'TestSplash 50 0 step'", splash).exitCode, 0);
    EXPECT_EQ(splash.At(300, 436), Screen(kBarDone));
    EXPECT_EQ(splash.At(600, 436), Screen(kBarLeft));
}

TEST_F(VelquorOnKit, RouteTypeScreensReachedHeadless)
{
    constexpr uint32_t kChosen = 0x2A7A4A; // the chosen route type, held pressed
    constexpr uint32_t kChoice = 0x3B4E60; // the other two

    // The preferences from the command of the settings menu: "always ask" is
    // the default.
    Shot preferences;
    ASSERT_EQ(RunShot("--command RouteTypeSettings", preferences).exitCode, 0);
    EXPECT_EQ(preferences.At(30, 130), Screen(kChosen));
    EXPECT_EQ(preferences.At(300, 130), Screen(kChoice));
    EXPECT_EQ(preferences.At(770, 130), Screen(kChoice));

    // A remembered shortest route: "shortButton" held pressed.
    Shot shortest;
    ASSERT_EQ(RunShot("--set routedlg.defRtType=1 --command RouteTypeSettings", shortest).exitCode, 0);
    EXPECT_EQ(shortest.At(30, 130), Screen(kChoice));
    EXPECT_EQ(shortest.At(770, 130), Screen(kChosen));
}

TEST_F(VelquorOnKit, WindowOpensAndClosesUnderXvfb)
{
    if (!HasXvfb())
        GTEST_SKIP() << "xvfb-run is not installed";
    Shot shot;
    const Result r = RunInWindow("--frames 200 --dialog entryTestDlg --type Xvfb", shot);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("headless"), std::string::npos) << r.output;
    EXPECT_EQ(shot.At(2, 250), Screen(kKeyboardBack));
    // The quit work closes every screen before the window goes.
    Shot quit;
    const Result q = RunInWindow("--frames 200 --dialog entryTestDlg --command 'Quit FORCE'", quit);
    EXPECT_EQ(q.exitCode, 0) << q.output;
    EXPECT_EQ(quit.InkIn(0, 0, 800, 480, kDialogBack), 0);
}

TEST_F(VelquorOnKit, WindowResizedUnderXvfbReachesTheLayout)
{
    if (!HasXvfb())
        GTEST_SKIP() << "xvfb-run is not installed";
    // The window system reports the new size; the program follows it.
    Shot shot;
    const Result r = RunInWindow("--frames 60 --dialog skinTestDlg --resize 1024x600", shot);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("headless"), std::string::npos) << r.output;
    EXPECT_EQ(shot.width, 1024);
    EXPECT_EQ(shot.At(1020, 4), Screen(kTitleBar));
}

// Yellow pager text in the title bar, right of the title.
int PagerInk(const Shot& shot)
{
    int ink = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 540; x < 690; x++)
        {
            const uint32_t p = shot.At(x, y);
            ink += (p >> 16) > 0xC0 && (p & 0xFF) < 0xA0;
        }
    return ink;
}

TEST_F(VelquorOnKit, MainMenuReachedHeadlessPageByPage)
{
    // Start-up ends on the main menu; "MainMenu" while it is on top changes nothing.
    Shot root;
    ASSERT_EQ(RunShot("--command MainMenu", root).exitCode, 0);
    EXPECT_EQ(root.At(620, 4), Screen(kMenuBar));
    EXPECT_EQ(root.At(760, 450), Screen(kMenuBar)); // one page: no page buttons
    EXPECT_EQ(PagerInk(root), 0);
    EXPECT_GT(root.InkIn(40, 80, 120, 160, kDialogBack), 300); // the first icon
    EXPECT_GT(root.InkIn(0, 160, 160, 220, kDialogBack), 200); // its title and text
    // Help (the kit has the English manual) ends the first row, so the
    // second holds Quit, then nothing where the hidden search is.
    EXPECT_GT(root.InkIn(40, 280, 160, 360, kDialogBack), 300);
    EXPECT_EQ(root.InkIn(200, 240, 800, 420, kDialogBack), 0);

    // The settings, second page: its items and the page buttons.
    Shot settings;
    ASSERT_EQ(RunShot("--command CloseDialog --command 'MainMenu menu_settings_title' --command 'MenuNav pageRight'",
                      settings)
                  .exitCode,
              0);
    EXPECT_EQ(settings.At(760, 450), Screen(kMenuButton));
    EXPECT_EQ(settings.At(40, 450), Screen(kMenuButton));
    EXPECT_GT(PagerInk(settings), 50);
    EXPECT_GT(settings.InkIn(40, 80, 120, 160, kDialogBack), 300); // the page's first icon
}

TEST_F(VelquorOnKit, ClickOnAMenuButtonUnderXvfbOpensItsPage)
{
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    // velquor runs in the background; once its window is mapped, xdotool
    // clicks the fourth button of the root list (the map view) every second
    // until the run ends. Only a click that reaches the menu counts: on the
    // map view's page that place is empty, so the later clicks change nothing.
    const Result r = RunUnderXvfb(ShowWindow("--root " + Kit() + " --frames 600 --dialog mainDlg --shot " +
                                             out.Path("click.png")) +
                                      ClickEachSecondUntilEnd(560, 140),
                                  180);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("headless"), std::string::npos) << r.output;
    Shot shot;
    ASSERT_TRUE(shot.Read(out.Path("click.png"))) << r.output;
    // The map view's three items; where the root list has its map view and
    // quit buttons, nothing.
    EXPECT_GT(shot.InkIn(360, 80, 440, 160, kDialogBack), 300);
    EXPECT_EQ(shot.InkIn(480, 60, 800, 240, kDialogBack), 0);
}

// A new user's first words from the program: two commands said into a WAV
// file on the kit's English voice and its common pack.
TEST_F(VelquorOnKit, SaysVoiceCommandsIntoAWavFile)
{
    const std::string wav = out.Path("speech.wav");
    // The male English speaker (the kit's languages: deu, eng) at full volume.
    const Result r = RunCommand(Velquor() + " --root " + Kit() + " --headless --frames 30 --audio wav:" + wav
                                + " --set voicedlg.voiceLang=1 --set voicedlg.voiceType=2 --set voicedlg.volume=65535"
                                + " --command 'VoiceCommand *gps_signal_lost' --command 'VoiceCommand *chime'");
    EXPECT_EQ(r.exitCode, 0) << r.output;

    // The two sounds' lengths, from the kit's packs: two samples a byte.
    std::vector<size_t> lengths;
    for (const auto& [pack, sound] : {std::pair<const char*, const char*>{"app/voices/eng_m_synth.fpak", "snd/gps_signal_lost.adpcm"},
                                      {"app/voicesUNI/uni.fpak", "snd/chime.adpcm"}})
    {
        fsys::CFileSystem fs;
        const std::string path = Kit() + "/" + pack;
        ASSERT_EQ(fs.MountPackFile(u"/v", Utf8ToWide(path.c_str(), path.size())), fsys::PackResult::Ok) << pack;
        const fsys::CFileRef file = fs.Open(CStr(u"/v/") + Utf8ToWide(sound, std::strlen(sound)));
        ASSERT_FALSE(file.IsEmpty()) << sound;
        lengths.push_back(2 * static_cast<size_t>(file.GetSize()));
    }
    const size_t total = lengths[0] + lengths[1];

    // The file as other programs read it.
    const std::string python = FindPython();
    ASSERT_FALSE(python.empty());
    const std::vector<std::string> info = RunPythonText(
        python, "import sys, wave\nw = wave.open(sys.stdin.readline().strip())\n"
                "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n", wav + "\n");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0], "1 2 44100 " + std::to_string(total));
    if (RunCommand("command -v sox").exitCode == 0)
    {
        const Result samples = RunCommand("sox --i -s " + wav);
        EXPECT_EQ(samples.output, std::to_string(total) + "\n");
    }

    // Each sound is heard: its level stands well above silence.
    plat::WavData data;
    ASSERT_TRUE(plat::ReadWavFile(wav, data));
    ASSERT_EQ(data.samples.size(), total);
    size_t at = 0;
    for (const size_t length : lengths)
    {
        double energy = 0;
        for (size_t k = at; k < at + length; k++)
            energy += double(data.samples[k]) * data.samples[k];
        EXPECT_GT(std::sqrt(energy / double(length)), 1000.0);
        at += length;
    }
}

namespace
{
constexpr uint32_t kMapRoadFill = 0xFFFFFF; // day 2-D styles: the fill of road classes 4-7
constexpr uint32_t kMapClear = 0xF2EFE9;    // day 2-D styles: the colour under the map

int CountColour(const Shot& shot, int left, int top, int right, int bottom, uint32_t colour)
{
    return (right - left) * (bottom - top) - shot.InkIn(left, top, right, bottom, colour);
}
} // namespace

TEST_F(VelquorOnKit, StartsOnTheMainMenuOverTheMapAndShowsBerlinBehindIt)
{
    Shot menu;
    ASSERT_EQ(RunShot(kFreshMap, menu).exitCode, 0);
    EXPECT_EQ(menu.At(620, 4), Screen(kMenuBar)) << "the main menu on top";

    Shot map;
    const Result r = RunShot(std::string("--command CloseDialog") + kFreshMap, map);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The map rectangle (between the status bar and the toolbar) shows the
    // streets of the district on the style's background.
    EXPECT_GT(CountColour(map, 0, 40, 800, 400, kMapRoadFill), 2000);
    EXPECT_GT(CountColour(map, 0, 40, 800, 400, kMapClear), 2000);
    // The zoom buttons at their class-64 places, doubled: (16, 230) and
    // (608, 230) in the map, 64 pixels wide; nothing of them elsewhere.
    EXPECT_GT(map.InkIn(16, 270, 80, 334, kMapClear), 1000);
    EXPECT_GT(map.InkIn(608, 270, 672, 334, kMapClear), 1000);
    // The map layout's tool buttons.
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(NearColour(map.At(i * 133 + 10, 470), kToolbarTile)) << i << " " << std::hex
                                                                           << map.At(i * 133 + 10, 470);
}

TEST_F(VelquorOnKit, MissingDayStylesEndTheStartWithTheirMessage)
{
    namespace fs = std::filesystem;
    const std::string root = KitCopy("nostyles", {"app/engine.fpak"});
    const fs::path engine = fs::path(out.Path("engine"));
    fs::create_directories(engine);
    for (const auto& entry : fs::directory_iterator(fs::path(VQ_SOURCE_DIR) / "data/engine"))
    {
        if (entry.path().filename() != "day_settings2d.xml")
            fs::copy_file(entry.path(), engine / entry.path().filename());
    }
    std::string vqpack = std::string(VQ_BINARY_DIR) + "/tools/vqpack";
    if (!fs::exists(vqpack))
        vqpack = std::string(VQ_BINARY_DIR) + "/tools/vqpack/vqpack";
    ASSERT_EQ(RunCommand(vqpack + " " + engine.string() + " " + root + "/app/engine.fpak").exitCode, 0);
    const Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 5");
    EXPECT_EQ(r.exitCode, 255) << r.output;
    EXPECT_NE(r.output.find("failed to load engine settings - please reinstall"), std::string::npos) << r.output;
}

TEST(Velquor, SetOptionTakesRegisteredSettingsOnly)
{
    struct Case
    {
        const char* option;
        int exitCode;
    };
    for (const Case& c : {Case{"--set nosuch.setting=1", 2}, Case{"--set navdlg.navMode=", 2},
                          Case{"--set navdlg.navMode", 2}, Case{"--set =1", 2}})
    {
        TempDir root;
        const Result r = RunCommand(Velquor() + " --root " + root.Root() + " --headless --frames 1 " + c.option);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.option << "\n" << r.output;
        EXPECT_NE(r.output.find("--set"), std::string::npos) << r.output;
    }
}

namespace
{
// "navdlg.zoomPos" of a saved configuration file, in metres; -1 when the file
// cannot be read.
double SavedZoomMetres(const std::string& path)
{
    CVarRegistry& registry = CVarRegistry::Instance();
    std::unique_ptr<CInt64CVar> own;
    CVar* var = registry.Find(CStr(u"navdlg.zoomPos"));
    if (!var)
    {
        own = std::make_unique<CInt64CVar>(CStr(u"navdlg.zoomPos"));
        var = own.get();
    }
    auto* zoom = static_cast<CInt64CVar*>(var);
    zoom->Set(-1);
    if (!registry.LoadFile(path))
        return -1;
    return static_cast<double>(zoom->Get()) / 4294967296.0; // 32 fraction bits
}
} // namespace

// The map screen in a real window: xdotool presses the on-map zoom buttons and
// a tool button. The zoom runs end with a termination signal, which the
// program takes as its close button (this xdotool can only destroy a window,
// and no window manager runs to pass a polite close on); the zoom reaches the
// saved configuration.
TEST_F(VelquorOnKit, MapButtonsUnderXvfbZoomAndOpenTheMenu)
{
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string root = KitCopy("mapclicks");
    const std::string config = root + "/app/cvars.bin";
    // Runs velquor on the map screen; once its window is mapped and start-up
    // has saved the configuration (removed then, so that only the close
    // writes it), the xdotool actions run, then the close.
    const auto run = [&](const std::string& args, const std::string& actions, const std::string& shot) {
        return RunUnderXvfb(
            StartInWindow("--root " + root + " --frames 100000000 --shot " + shot + " --command CloseDialog " + args,
                          config) +
            actions + "\n" + CloseWindow());
    };
    const auto at = [](int x, int y) {
        return "xdotool mousemove --window \"$wid\" " + std::to_string(x) + " " + std::to_string(y);
    };
    // Zoom in at (608, 270), zoom out at (16, 270), 64 pixels square; the
    // fourth tool button under x = 399..531.
    const std::string zoomIn = ClickAt(640, 302, 0.4);

    const Result clicks = run(kFreshMap, zoomIn + zoomIn + zoomIn, out.Path("clicks.png"));
    ASSERT_NE(clicks.output.find("exit=0"), std::string::npos) << clicks.output;
    const double afterClicks = SavedZoomMetres(config);
    // Each click zooms in by 480/4096 at least (a repeat during it only further).
    EXPECT_GE(afterClicks, 150.0) << clicks.output;
    EXPECT_LE(afterClicks, 600.0 * std::pow(1.0 - 480.0 / 4096.0, 3) + 1e-6) << clicks.output;
    // A one-second hold of zoom out from there.
    const int64_t raw = static_cast<int64_t>(afterClicks * 4294967296.0);
    const Result hold = run("--set rendererView=0 --set navdlg.zoomPos=" + std::to_string(raw),
                            at(48, 302) + " mousedown 1 sleep 1 mouseup 1", out.Path("hold.png"));
    ASSERT_NE(hold.output.find("exit=0"), std::string::npos) << hold.output;
    const double afterHold = SavedZoomMetres(config);
    EXPECT_GT(afterHold, afterClicks * 1.5) << hold.output;
    EXPECT_LE(afterHold, 480000.0) << hold.output;

    // The close work closes every screen before the last picture: the menu is
    // seen in a run that ends after its frames, the tool button clicked each
    // second until then (on the menu that place is its bare bottom bar).
    const Result menuRun =
        RunUnderXvfb(ShowWindow("--root " + root + " --frames 600 --command CloseDialog --shot " + out.Path("menu.png")) +
                         "sleep 1; " + ClickEachSecondUntilEnd(465, 465),
                     180);
    EXPECT_EQ(menuRun.exitCode, 0) << menuRun.output;
    Shot menu;
    ASSERT_TRUE(menu.Read(out.Path("menu.png"))) << menuRun.output;
    EXPECT_EQ(menu.At(620, 4), Screen(kMenuBar)) << "the main menu on top";
}

// The map under the finger in a real window: a drag moves the streets with
// it, a tap on a street shows the location boxes, the pop-up button opens
// the menu and an entry closes it; on a device that settings.ini makes a
// smartphone the arrow keys pan and Shift+Up zooms.
namespace
{
// Of the road-fill pixels of before's rectangle, the share found dx pixels
// over in after.
double RoadsMovedBy(const Shot& before, const Shot& after, int left, int top, int right, int bottom, int dx)
{
    int roads = 0;
    int found = 0;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++)
        {
            if (before.At(x, y) != Screen(kMapRoadFill))
                continue;
            roads++;
            found += after.At(x + dx, y) == Screen(kMapRoadFill);
        }
    return roads > 0 ? static_cast<double>(found) / roads : 0.0;
}
} // namespace

TEST_F(VelquorOnKit, MapTouchesAndKeysUnderXvfb)
{
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string root = KitCopy("maptouch");
    const std::string config = root + "/app/cvars.bin";
    // The run ends after its frames (a closing run's last picture has the
    // screens closed); the actions come once start-up has saved the
    // configuration (removed then, so that only the end writes it).
    const auto run = [&](const std::string& actions, const std::string& shot) {
        return RunUnderXvfb(StartInWindow("--root " + root + " --frames 1500 --shot " + shot + " --command CloseDialog" +
                                              kFreshMap,
                                          config, 3) +
                            actions + "\nwait $pid; echo exit=$?");
    };
    const auto to = [](int x, int y) { return " mousemove --window \"$wid\" " + std::to_string(x) + " " + std::to_string(y); };
    const auto tap = [](int x, int y) { return ClickAt(x, y, 0.5); };

    Shot before;
    Result r = run(":", out.Path("before.png"));
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
    ASSERT_TRUE(before.Read(out.Path("before.png")));

    // 200 pixels to the left, in steps of 20.
    std::string drag = "xdotool" + to(560, 240) + " mousedown 1";
    for (int x = 540; x >= 360; x -= 20)
        drag += to(x, 240) + " sleep 0.05";
    drag += " mouseup 1";
    Shot dragged;
    r = run(drag, out.Path("dragged.png"));
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
    ASSERT_TRUE(dragged.Read(out.Path("dragged.png")));
    EXPECT_GT(RoadsMovedBy(before, dragged, 300, 100, 700, 380, -200), 0.8);

    // A street near the middle of the map.
    int sx = -1;
    int sy = -1;
    for (int d = 0; d < 120 && sx < 0; d++)
        for (int x = 400 - d; x <= 400 + d && sx < 0; x++)
            if (before.At(x, 240 + d / 2) == Screen(kMapRoadFill) && before.At(x + 2, 240 + d / 2) == Screen(kMapRoadFill))
            {
                sx = x + 1;
                sy = 240 + d / 2;
            }
    ASSERT_GE(sx, 0);
    Shot tapped;
    r = run(tap(sx, sy), out.Path("tapped.png"));
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
    ASSERT_TRUE(tapped.Read(out.Path("tapped.png")));
    // The location boxes over the top of the map.
    int changed = 0;
    for (int y = 42; y < 74; y++)
        for (int x = 100; x < 700; x++)
            changed += tapped.At(x, y) != before.At(x, y);
    EXPECT_GT(changed, 3000);
    // The pop-up button (the main menu's place in map mode: (16, 120) in the
    // map, 40 down) opens the menu: dark rows over the map.
    Shot menu;
    r = run(tap(sx, sy) + tap(40, 180), out.Path("menu.png"));
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
    ASSERT_TRUE(menu.Read(out.Path("menu.png")));
    // The menu's rows: grey over the whole width.
    const auto dark = [](const Shot& shot) {
        int n = 0;
        for (int y = 60; y < 300; y++)
            for (int x = 100; x < 700; x++)
            {
                const uint32_t c = shot.At(x, y);
                n += ((c >> 16) & 0xFF) < 170 && ((c >> 8) & 0xFF) < 170 && (c & 0xFF) < 170;
            }
        return n;
    };
    EXPECT_GT(dark(menu) - dark(tapped), 20000);
    // The first entry (the route's start here, from 0.02 to 0.12 of the
    // map's 360 pixels) closes it; the second, the destination, would ask
    // about the missing start.
    Shot closed;
    r = run(tap(sx, sy) + tap(40, 180) + tap(400, 40 + 360 * 7 / 100), out.Path("closed.png"));
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
    ASSERT_TRUE(closed.Read(out.Path("closed.png")));
    EXPECT_LT(dark(closed), dark(menu) - 20000);

    // The smartphone: three arrows to the left move the map 48 pixels to
    // the right; Shift+Up zooms in.
    {
        std::ifstream in(root + "/settings.ini");
        std::stringstream text;
        text << in.rdbuf();
        std::string ini = text.str();
        ini.insert(ini.find("[application]") + 14, "platform=smartphone\n");
        std::filesystem::remove(root + "/settings.ini");
        std::ofstream(root + "/settings.ini") << ini;
    }
    Shot phone;
    r = run(":", out.Path("phone.png"));
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
    ASSERT_TRUE(phone.Read(out.Path("phone.png")));
    Shot panned;
    r = run("xdotool" + to(400, 240) + " key --delay 300 Left Left Left", out.Path("panned.png"));
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
    ASSERT_TRUE(panned.Read(out.Path("panned.png")));
    // Labels are placed anew: most of the streets, and far more than unmoved.
    EXPECT_GT(RoadsMovedBy(phone, panned, 200, 100, 600, 380, 48), 0.6);
    EXPECT_GT(RoadsMovedBy(phone, panned, 200, 100, 600, 380, 48),
              RoadsMovedBy(phone, panned, 200, 100, 600, 380, 0) + 0.2);
    r = run("xdotool" + to(400, 240) + " key --delay 300 shift+Up", out.Path("zoomed.png"));
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
    EXPECT_LT(SavedZoomMetres(config), 600.0) << r.output;
}

// The voice settings on the kit: reached from the settings menu, the kit's
// languages in the chooser, the female English speaker chosen and her test
// sentence heard, half the volume heard as half the samples, and the choice
// shown again at the next start.
namespace
{
constexpr uint32_t kVoiceCard = 0x26343F;  // voice_n.skin: the voice's card
constexpr uint32_t kLanguageBadge = 0x2E7D6E; // tools/skinimg: the language badges
constexpr uint32_t kThumb = 0x8FB4D6;      // voice_n.skin: the sliders' thumb

// The decoded samples of a sound in one of the kit's packs.
std::vector<int16_t> PackSound(const std::string& pack, const char16_t* sound)
{
    fsys::CFileSystem fs;
    const std::string path = Kit() + "/" + pack;
    if (fs.MountPackFile(u"/v", Utf8ToWide(path.c_str(), path.size())) != fsys::PackResult::Ok)
        return {};
    CStrA bytes;
    fs.Open(CStr(u"/v/") + sound).ReadAll(bytes);
    std::vector<int16_t> pcm(2 * bytes.GetLength());
    speechnav::DecodeAdpcm(bytes.GetBytes(), bytes.GetLength(), pcm.data());
    return pcm;
}

// A WAV file's samples as python3's wave module reads them.
std::vector<int16_t> WaveSamples(const std::string& path)
{
    const std::string python = FindPython();
    if (python.empty())
        return {};
    const std::vector<std::string> lines =
        RunPythonText(python, "import sys, wave, array\nw = wave.open(sys.stdin.readline().strip())\n"
                              "a = array.array('h', w.readframes(w.getnframes()))\nprint(' '.join(map(str, a)))\n",
                      path + "\n");
    std::vector<int16_t> samples;
    if (lines.empty())
        return samples;
    std::istringstream in(lines[0]);
    int value = 0;
    while (in >> value)
        samples.push_back(static_cast<int16_t>(value));
    return samples;
}
} // namespace

TEST_F(VelquorOnKit, VoiceSettingsChooseTheSpeakerAndTheVolume)
{
    namespace fs = std::filesystem;
    const std::string root = KitCopy("voice");
    for (const char* folder : {"app/voices", "app/voicesUNI"})
        fs::create_symlink(fs::path(Kit()) / folder, fs::path(root) / folder);
    auto run = [&](const std::string& args, const std::string& shotName) {
        const Result r = RunCommand(Velquor() + " --root " + root + " --headless --shot " + out.Path(shotName) + " "
                                    + args);
        EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.output;
        Shot shot;
        EXPECT_TRUE(shot.Read(out.Path(shotName))) << r.output;
        return shot;
    };

    // The settings menu's voice item (its second) opens the voice dialog.
    const Shot opened = run("--frames 8 --command CloseDialog --command 'MainMenu menu_settings_title'"
                            " --command 'TestPress virtMenuButton1'", "menu.png");
    EXPECT_EQ(opened.At(40, 440), Screen(kVoiceCard));

    // The chooser: a badge for each of the kit's two languages, nothing after.
    const Shot chooser = run("--frames 8 --command VoiceSettings --command 'TestPress voiceButton'", "chooser.png");
    EXPECT_TRUE(NearColour(chooser.At(100, 152), kLanguageBadge));
    EXPECT_TRUE(NearColour(chooser.At(300, 152), kLanguageBadge));
    EXPECT_EQ(chooser.InkIn(420, 70, 800, 480, kDialogBack), 0);

    // English (the second language): its first speaker is the female one;
    // her pack is mounted, the sentences rebuilt, and the test sentence is
    // hers, at full volume as decoded.
    const std::vector<int16_t> her = PackSound("app/voices/eng_f_synth.fpak", u"snd/test.adpcm");
    ASSERT_GT(her.size(), 1000u);
    const std::string full = out.Path("full.wav");
    run("--frames 12 --audio wav:" + full + " --set voicedlg.volume=65535 --command VoiceSettings"
        " --command 'TestPress voiceButton' --command 'TestPress button1' --command 'TestLater 3 TestPress testButton'"
        " --command 'TestLater 5 TestPress confirmButton' --command 'TestLater 6 TestPress okButton'",
        "speaker.png");
    EXPECT_EQ(WaveSamples(full), her);

    // Ten steps down from full (65535 - 10 x 3276) and OK: the next sentence's
    // samples scaled by that, within one unit.
    const std::string half = out.Path("half.wav");
    std::string steps;
    for (int i = 0; i < 10; i++)
        steps += " --command 'TestPress slide_btn_sub'";
    run("--frames 12 --audio wav:" + half + " --command VoiceSettings" + steps
        + " --command 'TestPress okButton' --command 'TestLater 3 VoiceCommand *test' --command 'TestLater 6 Quit FORCE'",
        "half.png");
    const std::vector<int16_t> heard = WaveSamples(half);
    ASSERT_EQ(heard.size(), her.size());
    for (size_t i = 0; i < her.size(); i++)
        ASSERT_LE(std::abs(heard[i] - her[i] * 32775 / 65535), 1) << i;

    // The next start: English on the badge, the slider at half, her name.
    const Shot again = run("--frames 8 --command VoiceSettings", "again.png");
    EXPECT_TRUE(NearColour(again.At(60, 165), kLanguageBadge));
    int thumbLeft = -1;
    for (int x = 400; x < 720 && thumbLeft < 0; x++)
    {
        if (again.At(x, 200) == Screen(kThumb))
            thumbLeft = x;
    }
    EXPECT_GT(thumbLeft, 520);
    EXPECT_LT(thumbLeft, 580);
    EXPECT_GT(again.InkIn(128, 120, 300, 200, kVoiceCard), 200);
}

TEST_F(VelquorOnKit, VoiceItemClickedUnderXvfbOpensTheVoiceSettings)
{
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    // As the menu click above: the settings page's second button, every
    // second until the run ends; the voice dialog has no button there.
    const Result r = RunUnderXvfb(ShowWindow("--root " + Kit() +
                                             " --frames 600 --command CloseDialog"
                                             " --command \"MainMenu menu_settings_title\" --shot " +
                                             out.Path("voice.png")) +
                                      ClickEachSecondUntilEnd(240, 140),
                                  180);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Shot shot;
    ASSERT_TRUE(shot.Read(out.Path("voice.png"))) << r.output;
    EXPECT_EQ(shot.At(40, 440), Screen(kVoiceCard));
}

TEST_F(VelquorOnKit, GpsItemClickedUnderXvfbOpensTheGpsSettings)
{
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    // As the voice item above: the settings page's first button, every second
    // until the run ends; the GPS settings have only a text there.
    const Result r = RunUnderXvfb(ShowWindow("--root " + Kit() +
                                             " --frames 600 --command CloseDialog"
                                             " --command \"MainMenu menu_settings_title\" --shot " +
                                             out.Path("gps.png")) +
                                      ClickEachSecondUntilEnd(80, 140),
                                  180);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Shot shot;
    ASSERT_TRUE(shot.Read(out.Path("gps.png"))) << r.output;
    // The settings screen's card and its change button (gps_set_n.skin).
    EXPECT_EQ(shot.At(600, 300), Screen(0x26343F));
    EXPECT_EQ(shot.At(200, 420), Screen(0x2A5A86));
}

TEST_F(VelquorOnKit, CommandInterfaceAnswersAndQuitsAfterCallbackOne)
{
    // A controlling program on loopback: a free port for the server, a
    // python3 listener for the callbacks.
    CallbackListener listener(2, 120);
    ASSERT_NE(listener.Port(), 0);
    uint16_t port = 0;
    {
        const std::vector<std::string> free = RunPythonText(
            FindPython(), "import socket\ns = socket.socket()\ns.bind(('127.0.0.1', 0))\nprint(s.getsockname()[1])\n", "");
        ASSERT_EQ(free.size(), 1u);
        port = static_cast<uint16_t>(std::stoi(free[0]));
    }
    const std::string root = KitCopy("commapi", {"settings.ini"});
    std::ofstream(root + "/settings.ini") << "[application]\ncommapi=true\ncommapiPort=" << port
                                          << "\ncommapiCallbackPort=" << listener.Port() << "\n";
    Result run;
    std::thread program([&] { run = RunCommand(Velquor() + " --root " + root + " --headless --frames 100000"); });
    // A failed check leaves the test early: the program is told to quit and
    // waited for, so that neither it nor the thread outlives the test.
    struct QuitOnLeave
    {
        std::thread& program;
        uint16_t port;
        ~QuitOnLeave()
        {
            if (!program.joinable())
                return;
            CommExchange(port, CommRequest(4105));
            program.join();
        }
    } quitOnLeave{program, port};

    std::optional<std::string> noop;
    for (int i = 0; i < 600 && !(noop = CommExchange(port, CommRequest(4102), false, 2000)); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(noop) << "the server never answered";
    EXPECT_EQ(ToHex(*noop), ToHex(CommRequest(0x10000001)));
    const std::optional<std::string> fix = CommExchange(port, CommRequest(4097));
    ASSERT_TRUE(fix);
    EXPECT_EQ(fix->size(), 272u);
    std::string query(4, '\0');
    for (const char c : std::string("usa,Oakland,7th Street,1612"))
        query += std::string{c, '\0'};
    const std::optional<std::string> found = CommExchange(port, CommRequest(4104, query + std::string(2, '\0')));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 520u);
    EXPECT_EQ(ReadLe32(*found, 16), 1u);
    EXPECT_EQ(found->substr(32, 10), std::string("1\0" "6\0" "1\0" "2\0" "\0\0", 10));
    // A message box without waiting: the reply comes at once.
    const std::string text = std::string("H\0i\0\0\0", 6);
    const std::optional<std::string> box =
        CommExchange(port, CommRequest(4100, std::string("\x03\0\0\0", 4) + text + std::string(8, '\0')));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->size(), 16u);
    const std::optional<std::string> quit = CommExchange(port, CommRequest(4105));
    ASSERT_TRUE(quit);
    EXPECT_EQ(ToHex(*quit), ToHex(CommRequest(0x10000001)));
    program.join();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> got = listener.Received();
    // 258 once the first screen is up, 1 before the quit; the requests may
    // come before the first screen (the lookup waits for the map databases),
    // so either may come first.
    std::vector<std::string> codes;
    for (const std::string& g : got)
        codes.push_back(ToHex(g));
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{ToHex(CommRequest(1)), ToHex(CommRequest(258))}));
}

// The RDS-TMC receiver on the kit (settings.ini names the kit's recording as
// the receiver port): a search from the traffic settings finds it and the
// find is saved; at the next start the search runs at start-up and the
// traffic settings show the receiver page.
TEST_F(VelquorOnKit, TrafficReceiverFoundOnTheKitRunsAtTheNextStart)
{
    namespace fs = std::filesystem;
    const std::string root = KitCopy("traffic");
    fs::create_symlink(fs::path(Kit()) / "traffic", fs::path(root) / "traffic");
    const std::string config = root + "/app/cvars.bin";
    const Result search = RunCommand(Velquor() + " --root " + root + " --headless --frames 200 --command CloseDialog"
                                     " --command RdsTmcSettings --command 'TestPress detect'"
                                     " --command 'TestLater 150 SaveCVars'");
    ASSERT_EQ(search.exitCode, 0) << search.output;
    {
        // The program's variables when this test links them, else our own.
        CVarRegistry& registry = CVarRegistry::Instance();
        std::vector<std::unique_ptr<CVar>> own;
        auto var = [&](const char16_t* name, auto* kind) {
            using Kind = std::remove_pointer_t<decltype(kind)>;
            CVar* found = registry.Find(CStr(name));
            if (!found)
            {
                own.push_back(std::make_unique<Kind>(CStr(name)));
                found = own.back().get();
            }
            return static_cast<Kind*>(found);
        };
        CBoolCVar* detected = var(u"rds_hwDetected", static_cast<CBoolCVar*>(nullptr));
        CIntCVar* port = var(u"rds_port", static_cast<CIntCVar*>(nullptr));
        CIntCVar* baud = var(u"rds_baudrate", static_cast<CIntCVar*>(nullptr));
        ASSERT_TRUE(registry.LoadFile(config));
        EXPECT_TRUE(detected->Get());
        EXPECT_EQ(port->Get(), 1);
        EXPECT_EQ(baud->Get(), 57600);
    }

    Shot page;
    const std::string path = out.Path("receiver.png");
    const Result next = RunCommand(Velquor() + " --root " + root + " --headless --frames 300 --shot " + path
                                   + " --command CloseDialog --command 'TestLater 100 RdsTmcSettings'");
    ASSERT_EQ(next.exitCode, 0) << next.output;
    ASSERT_TRUE(page.Read(path));
    // The receiver page: the message list button (#2A5A86) where the search
    // page has only its card (#26343F), and the station line written.
    EXPECT_TRUE(NearColour(page.At(100, 400), 0x2A5A86)) << std::hex << page.At(100, 400);
    EXPECT_GT(page.InkIn(120, 84, 680, 132, 0x26343F), 100);
}

// The coordinates typed on the on-screen keys in a real window: each box
// clicked, its digits tapped, then Next; the position is the first of the
// recent destinations in the saved configuration.
TEST_F(VelquorOnKit, CoordinatesTypedUnderXvfbLeadTheRecentDestinations)
{
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string root = KitCopy("coords");
    const std::string config = root + "/app/cvars.bin";
    const auto at = [](int x, int y) { return ClickAt(x, y, 0.3); };
    // coords_n.skin at 800 x 480: the boxes' centres, the digit keys of the
    // keyboard's first row (1 … 9, 0) and Next.
    const auto key = [&](char digit) { return at(34 + 66 * (digit == '0' ? 9 : digit - '1'), 263); };
    const auto box = [&](int column, int row, const std::string& digits) {
        std::string out = at(236 + 140 * column, 102 + 76 * row);
        for (char d : digits)
            out += key(d);
        return out;
    };
    const std::string actions = box(0, 0, "52") + box(1, 0, "26") + box(2, 0, "0") + box(0, 1, "13") +
                                box(1, 1, "32") + box(2, 1, "0") + at(694, 140);
    const Result r = RunUnderXvfb(StartInWindow("--root " + root + " --frames 100000000 --shot " +
                                                    out.Path("coords.png") + " --command CloseDialog --command Coordinates",
                                                config) +
                                  actions + CloseWindow());
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;

    CVarRegistry& registry = CVarRegistry::Instance();
    std::vector<std::unique_ptr<CVar>> own;
    const auto find = [&](const char16_t* name, auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        CVar* var = registry.Find(CStr(name));
        if (!var)
        {
            own.push_back(std::make_unique<T>(CStr(name)));
            var = own.back().get();
        }
        return static_cast<T*>(var);
    };
    auto* names = find(u"recentDlgSearch.Names", static_cast<CStringListCVar*>(nullptr));
    auto* latDeg = find(u"coords.lat_deg", static_cast<CIntCVar*>(nullptr));
    auto* longMin = find(u"coords.long_min", static_cast<CIntCVar*>(nullptr));
    ASSERT_TRUE(registry.LoadFile(config));
    ASSERT_GE(names->GetSize(), 1u) << r.output;
    EXPECT_EQ(WideToUtf8String(names->GetAt(0)), "[52°26'0\u201D, 13°32'0\u201D]");
    EXPECT_EQ(latDeg->Get(), 52);
    EXPECT_EQ(longMin->Get(), 32);
}

// Home set in a real window, as a user taps it: Destination → Home (not set)
// → Address → the search page's Address → Show on map (Berlin's centre). The
// home is stored, and Destination → Home again offers it: "Home" leads the
// recent destinations saved at the end.
TEST_F(VelquorOnKit, HomeSetUnderXvfbThroughTheAddressSearch)
{
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string root = KitCopy("home");
    const std::string config = root + "/app/cvars.bin";
    const auto at = [](int x, int y) { return ClickAt(x, y, 1.5); };
    // At 800 x 480: the menu's first and fifth items, the home dialog's
    // address button, the address screen's "Show on map".
    const std::string first = at(80, 140);
    const std::string fifth = at(720, 140);
    const std::string actions = first + fifth + at(400, 174) + first + at(604, 420) + first + fifth;
    const Result r =
        RunUnderXvfb(StartInWindow("--root " + root + " --frames 100000000 --shot " + out.Path("home.png"), config) +
                     actions + CloseWindow());
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;

    CVarRegistry& registry = CVarRegistry::Instance();
    std::vector<std::unique_ptr<CVar>> own;
    const auto find = [&](const char16_t* name, auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        CVar* var = registry.Find(CStr(name));
        if (!var)
        {
            own.push_back(std::make_unique<T>(CStr(name)));
            var = own.back().get();
        }
        return static_cast<T*>(var);
    };
    auto* names = find(u"recentDlgSearch.Names", static_cast<CStringListCVar*>(nullptr));
    auto* icons = find(u"recentDlgSearch.Icons", static_cast<CStringListCVar*>(nullptr));
    g_home.Get() = CGeoPoint();
    ASSERT_TRUE(registry.LoadFile(config));
    const CGeoPoint home = g_home.Get();
    g_home.Get() = CGeoPoint();
    // Berlin's centre.
    EXPECT_NEAR(home.lat / 3600000.0, 52.5, 0.2);
    EXPECT_NEAR(home.lon / 3600000.0, 13.4, 0.3);
    // The address's own entry at the same position gave way to Home.
    ASSERT_EQ(names->GetSize(), 1u) << r.output;
    EXPECT_EQ(WideToUtf8String(names->GetAt(0)), "Home");
    EXPECT_EQ(WideToUtf8String(icons->GetAt(0)), "icon_home");
}

TEST_F(VelquorOnKit, NightSkinDarkensTheMenu)
{
    // The main menu's body: the screen skin's background, white titles.
    Shot day;
    RunShot("--frames 20 --command MainMenu", day);
    Shot night;
    const Result r = RunShot("--frames 20 --command 'SetSkinType 1'", night);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(day.At(400, 300), Screen(kDialogBack));
    EXPECT_EQ(night.At(400, 300), Screen(0x000000));
    // The item titles are still drawn on the black.
    EXPECT_GT(night.InkIn(0, 170, 800, 195, 0x000000), 200);
}

TEST_F(VelquorOnKit, ChosenDaySkinAndGammaAreKeptForTheNextStart)
{
    const std::string root = KitCopy("keep");
    // The green day skin chosen and kept, the gamma 2.0 chosen and kept.
    const Result chosen = RunCommand(Velquor() + " --root " + root + " --headless --frames 100000" +
                                     " --command SkinSettings --command 'TestPress btnDaySkin4'" +
                                     " --command 'TestPress okButton' --command GammaSettings" +
                                     " --command 'TestPress slide_btn_add' --command 'TestPress slide_btn_add'" +
                                     " --command 'TestPress slide_btn_add' --command 'TestPress slide_btn_add'" +
                                     " --command 'TestPress slide_btn_add' --command 'TestPress okButton'" +
                                     " --command 'Quit FORCE'");
    ASSERT_EQ(chosen.exitCode, 0) << chosen.output;
    const Result gamma = RunCommand("python3 -c \"import struct;print('%.4f' % struct.unpack('<f', open('" + root +
                                    "/gamma.cfg','rb').read())[0])\"");
    // Five steps of 3276 from 1.0 (position 16383): position 32763.
    EXPECT_EQ(gamma.output, "1.4999\n") << gamma.output;
    // The next start mounts green and draws through the saved gamma: the
    // menu's background of the green skin (0x17281D), each channel mapped by
    // the display gamma.
    const std::string path = out.Path("keep.png");
    const Result again = RunCommand(Velquor() + " --root " + root + " --headless --frames 20 --command MainMenu" +
                                    " --shot " + path);
    ASSERT_EQ(again.exitCode, 0) << again.output;
    Shot shot;
    ASSERT_TRUE(shot.Read(path));
    const uint32_t green = Screen(0x17281D);
    const uint32_t seen = shot.At(400, 300);
    for (int shift : {0, 8, 16})
    {
        const double x = ((green >> shift) & 0xFF) / 255.0;
        const double expected = std::pow(x, 1 / 1.5) * 255;
        EXPECT_NEAR(static_cast<double>((seen >> shift) & 0xFF), expected, 12) << shift;
    }
}

TEST_F(VelquorOnKit, SampleTrackIsLoadedFromTheMenuAndDrawnInItsColours)
{
    constexpr uint32_t kListFill = 0xF4F6F8; // the track manager's list (track_load)
    const auto count = [](const Shot& shot, uint32_t colour) {
        int n = 0;
        for (int y = 40; y < 400; y++)
            for (int x = 0; x < shot.width; x++)
                n += NearColour(shot.At(x, y), colour);
        return n;
    };

    // Route, Tracks, Load: the manager lists the sample track with its texts.
    Shot manager;
    ASSERT_EQ(RunShot("--frames 12 --command CloseDialog --command 'MainMenu menu_tracks_title menu_track_rec_title'"
                      " --command 'TestLater 3 TestPress virtMenuButton0'",
                      manager)
                  .exitCode,
              0);
    EXPECT_EQ(manager.At(300, 300), Screen(kListFill));
    EXPECT_GT(manager.InkIn(20, 70, 560, 130, kListFill), 300);

    // Loaded, by segment: the first segment in the low colour (blue), the
    // second in the high one (red).
    Shot bySegment;
    ASSERT_EQ(RunShot("--frames 20 --command CloseDialog --command 'LoadTrack adlershof_drive.vqt'", bySegment).exitCode,
              0);
    EXPECT_GT(count(bySegment, 0x0000FF), 300);
    EXPECT_GT(count(bySegment, 0xFF0000), 300);

    // By speed, chosen in the track colour dialog: every point has the
    // track's highest speed, so the whole track is in the high colour.
    Shot bySpeed;
    ASSERT_EQ(RunShot("--frames 24 --command CloseDialog --command TrackColorSettings"
                      " --command 'TestLater 2 TestPress speedRadio' --command 'TestLater 4 TestPress okButton'"
                      " --command 'TestLater 6 LoadTrack adlershof_drive.vqt'",
                      bySpeed)
                  .exitCode,
              0);
    EXPECT_GT(count(bySpeed, 0xFF0000), 600);
    EXPECT_LT(count(bySpeed, 0x0000FF), 20);
}

// The demonstration drive as a real run: the saved route plan (written into
// app/cvars.bin here) holds two streets of the kit's address database, and
// "Demo" drives from the first to the second. Three runs that end early, in
// the middle and late in the drive leave three pictures of the map
// (build/test/shots/demo_*.png, looked at by the author).
TEST_F(VelquorOnKit, DemoDrivesTheSavedRoutePlan)
{
    namespace fs = std::filesystem;
    const std::string root = KitCopy("demo");
    CCountryList countries;
    countries.AddKnownCountries();
    countries.AddDataPath(Utf8ToWide(CStrA((Kit() + "/vqdb_data").c_str())));
    CGeocoder geocoder(&countries, nullptr);
    ASSERT_TRUE(geocoder.SelectCountryByName(CStr(u"deu")));
    std::vector<CGeoPoint> streets;
    for (u32 m = 0; m < geocoder.GetMunicipalityCount() && streets.size() < 400; m++)
        for (u32 k = 0; k < geocoder.GetMunicipalityStreetCount(m) && streets.size() < 400; k++)
        {
            StreetRecord street;
            if (geocoder.GetMunicipalityStreet(m, k, &street) && street.latitude != kCoordinateUnset)
                streets.emplace_back(street.latitude, street.longitude);
        }
    auto metres = [](const CGeoPoint& a, const CGeoPoint& b) {
        const double cosLat = std::cos(a.lat / 3600000.0 * M_PI / 180.0);
        return std::hypot((a.lon - b.lon) / 3600000.0 * 111320.0 * cosLat, (a.lat - b.lat) / 3600000.0 * 111320.0);
    };
    RoutePlan plan;
    plan.startFromGps = 0;
    for (size_t i = 0; i < streets.size() && plan.points.empty(); i++)
        for (size_t j = i + 1; j < streets.size() && plan.points.empty(); j++)
        {
            const double d = metres(streets[i], streets[j]);
            if (d < 1000 || d > 3000)
                continue;
            for (const CGeoPoint& p : {streets[i], streets[j]})
            {
                RoutePoint point;
                point.icon = CStr(u"icon_coord");
                point.text = CStr(u"Demo");
                point.position = p;
                point.hasPosition = 1;
                plan.points.push_back(point);
            }
        }
    ASSERT_EQ(plan.points.size(), 2u);
    const RoutePlan saved = g_routePlan.Get();
    g_routePlan.Get() = plan;
    const bool written = CVarRegistry::Instance().SaveFile(root + "/app/cvars.bin");
    g_routePlan.Get() = saved;
    ASSERT_TRUE(written);

    const fs::path shots = fs::path(VQ_BINARY_DIR) / "shots";
    fs::create_directories(shots);
    std::vector<Shot> pictures;
    for (const auto& [frames, name] : std::vector<std::pair<int, std::string>>{
             {150, "demo_start"}, {450, "demo_middle"}, {2000, "demo_end"}})
    {
        const std::string path = (shots / (name + ".png")).string();
        const Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames " + std::to_string(frames)
                                    + " --shot " + path + " --command CloseDialog --command Demo");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        Shot shot;
        ASSERT_TRUE(shot.Read(path)) << name;
        pictures.push_back(shot);
    }
    // The map follows the vehicle: each later picture's map differs from the
    // start's (the middle and the end may both show the arrival on a fast
    // machine).
    for (size_t i = 1; i < pictures.size(); i++)
    {
        int differ = 0;
        for (int y = 40; y < 400; y += 2)
            for (int x = 0; x < 800; x += 2)
                differ += pictures[i].At(x, y) != pictures[0].At(x, y);
        EXPECT_GT(differ, 500) << "picture " << i;
    }
}

// Each of the orientation, application and clock settings on the kit: a
// change made through its controls, OK, Quit; the next start shows the
// dialog as it looked with that change (and not as on a fresh device), and
// the stored orientation turns the next start's screen.
TEST_F(VelquorOnKit, DeviceSettingsChosenInTheirDialogsComeBackAtTheNextStart)
{
    struct Case
    {
        const char* name;
        const char* show;
        std::vector<const char*> presses;
    };
    const Case cases[] = {
        {"application", "AppSettings", {"simSpeedUp", "recordUp", "keybTypeQWERTY", "devOffCheckBox"}},
        {"gps_sync", "GPSSyncSettings", {"gpsDLCheckBox", "gpsSyncCheckBox"}},
        {"rotation", "RotationSettings", {"radioReversed"}},
    };
    for (const Case& c : cases)
    {
        // The dialog as the last of a few frames shows it.
        auto run = [&](const std::string& root, const std::string& commands, const std::string& shot) {
            const Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 10" + commands +
                                        " --shot " + out.Path(shot));
            EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
            Shot s;
            EXPECT_TRUE(s.Read(out.Path(shot))) << r.output;
            return s;
        };
        std::string show = std::string(" --command ") + c.show;
        std::string change = show;
        for (const char* press : c.presses)
            change += std::string(" --command 'TestPress ") + press + "'";
        const std::string kept = KitCopy(std::string("keep-") + c.name);
        const Result chosen = RunCommand(Velquor() + " --root " + kept + " --headless --frames 100000" + change +
                                         " --command 'TestPress okButton' --command 'Quit FORCE'");
        ASSERT_EQ(chosen.exitCode, 0) << c.name << "\n" << chosen.output;
        const Shot again = run(kept, show, "again.png");
        const Shot fresh = run(KitCopy(std::string("fresh-") + c.name), show, "fresh.png");
        const Shot changed = run(KitCopy(std::string("changed-") + c.name), change, "changed.png");
        if (std::string(c.name) == "rotation")
        {
            // Turned 270 degrees at the next start: the dialog drawn 480 x 800.
            EXPECT_EQ(again.width, 480);
            EXPECT_EQ(again.height, 800);
            EXPECT_EQ(fresh.width, 800);
            continue;
        }
        EXPECT_NE(again.rgb, fresh.rgb) << c.name;
        EXPECT_TRUE(SamePicture(again, std::string("again-") + c.name, changed, std::string("changed-") + c.name));
    }
}

// The stored orientation turns a real window: the program draws 480 x 800
// into the 800 x 480 window turned a quarter clockwise, and a click is turned
// back. The main menu's first item (Destination) is at 80,150 of the turned
// picture: window 649,80. Without the turn back that click misses the
// picture; turned the other way it would land on the last row.
TEST_F(VelquorOnKit, TurnedWindowUnderXvfbTakesClicksOnTheTurnedPicture)
{
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string root = KitCopy("turned");
    const Result r = RunUnderXvfb(StartInWindow("--root " + root + " --frames 600 --set rotationsettings.rotation=2 --shot " +
                                                    out.Path("turned.png"),
                                                root + "/app/cvars.bin") +
                                      ClickAt(649, 80) + "wait $pid",
                                  180);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Shot shot;
    ASSERT_TRUE(shot.Read(out.Path("turned.png"))) << r.output;
    ASSERT_EQ(shot.width, 480);
    ASSERT_EQ(shot.height, 800);
    // The destination page as a headless run on a turned screen draws it
    // (below the title bar and its clock).
    Shot page;
    RunShot("--rotate 90 --frames 20 --command CloseDialog --command \"MainMenu menu_navigation_dest_title\"", page);
    ASSERT_EQ(page.width, 480);
    const size_t from = 60 * 480 * 3;
    const size_t to = 740 * 480 * 3;
    EXPECT_TRUE(std::equal(shot.rgb.begin() + from, shot.rgb.begin() + to, page.rgb.begin() + from));
}

namespace
{
// "navdlg.camPos" of a saved configuration file as three numbers (metres);
// false when the file or the text cannot be read.
bool SavedCentre(const std::string& path, double& x, double& y, double& z)
{
    CVarRegistry& registry = CVarRegistry::Instance();
    std::unique_ptr<CStringCVar> own;
    CVar* var = registry.Find(CStr(u"navdlg.camPos"));
    if (!var)
    {
        own = std::make_unique<CStringCVar>(CStr(u"navdlg.camPos"), CStr());
        var = own.get();
    }
    auto* centre = static_cast<CStringCVar*>(var);
    centre->Set(CStr());
    if (!registry.LoadFile(path))
        return false;
    return std::sscanf(WideToUtf8String(centre->Get()).c_str(), "%lf %lf %lf", &x, &y, &z) == 3;
}

// Degrees of a point in metres on the program's sphere (y north, x at
// longitude 0, z at longitude -90).
void MetresToDegrees(double x, double y, double z, double& latitude, double& longitude)
{
    latitude = std::atan2(y, std::sqrt(x * x + z * z)) * 180.0 / M_PI;
    longitude = std::atan2(-z, x) * 180.0 / M_PI;
}
} // namespace

// The main road on the kit: start-up ends with the main menu over the map;
// its back shows the language's country ("eng" reads "gbr", which the kit
// does not hold: the first country, "deu", whose capital its map does not
// reach, so its first municipality) at the
// "default_zoom" zoom; "MainMenu" brings the menu back; "Quit FORCE" saves.
// A second start with a saved camera stays where it was.
TEST_F(VelquorOnKit, MainRoadStartsAtTheLanguagesCountryAndKeepsASavedCamera)
{
    const std::string root = KitCopy("mainroad");
    const std::string config = root + "/app/cvars.bin";

    Shot menu;
    Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 12 --shot " + out.Path("menu.png")
                          + " --command CloseDialog --command 'TestLater 4 MainMenu'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(menu.Read(out.Path("menu.png")));
    EXPECT_EQ(menu.At(620, 4), Screen(kMenuBar)) << "the main menu back on top";

    // The map after the menu's back, kept by the quit.
    r = RunCommand(Velquor() + " --root " + root + " --headless --frames 100000 --set navdlg.camPos="
                   + " --command CloseDialog --command 'TestLater 6 Quit FORCE'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    double x = 0, y = 0, z = 0, latitude = 0, longitude = 0;
    ASSERT_TRUE(SavedCentre(config, x, y, z)) << r.output;
    MetresToDegrees(x, y, z, latitude, longitude);
    // Berlin's capital lies outside the kit's district: the municipality's
    // own position (52.4310, 13.5328), where the map has streets.
    EXPECT_NEAR(latitude, 52.4310, 1e-3);
    EXPECT_NEAR(longitude, 13.5328, 1e-3);
    EXPECT_NEAR(SavedZoomMetres(config), 4000.0, 1e-6);

    // The second start: a saved camera in the district, and the quit.
    r = RunCommand(Velquor() + " --root " + root + " --headless --frames 100000"
                   + " --set 'navdlg.camPos=3780885.0 5055572.4 -909245.7' --command CloseDialog"
                   + " --command 'TestLater 6 Quit FORCE'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(SavedCentre(config, x, y, z)) << r.output;
    MetresToDegrees(x, y, z, latitude, longitude);
    EXPECT_NEAR(latitude, 52.433, 1e-3) << "not centred again";
    EXPECT_NEAR(longitude, 13.522, 1e-3);
}
