// The program as a separate process for the kit-level tests: runs of velquor
// (headless, or in a real window on a virtual X server driven by xdotool) on
// a data kit that scripts/make_kit builds once per test process, their
// screenshots, and the configuration file a run saved.
#pragma once

#include "core/cvar.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kittest
{
struct Result
{
    int exitCode = -1;
    std::string output;
};

// Runs a shell command line and gathers its stdout and stderr.
Result RunCommand(const std::string& commandLine);

// The program, with the automatic day/night switch off so that no test's
// screens depend on the time of day it runs at (tests that need the switch
// turn it on again with a later --set), and on a device whose language is
// chosen already (a later "--set langID=0" makes a first run).
std::string Velquor();

// A data kit made with this build's tools, once per test process; empty when
// scripts/make_kit failed.
const std::string& Kit();

// A skin colour as the 16-bit screen shows it.
uint32_t Screen(uint32_t rgb);

// A screenshot as 8-bit RGB.
struct Shot
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    bool Read(const std::string& path);
    // The pixel at x, y as 0xRRGGBB.
    uint32_t At(int x, int y) const;
    // Pixels of a rectangle whose colour differs from a background.
    int InkIn(int left, int top, int right, int bottom, uint32_t background) const;
    // Writes the shot as PNG (in the screen's 16-bit colours it came from).
    bool Write(const std::string& path) const;
};

// Whether two shots show the same picture. When they do not, both are kept
// for a look, as NAME_A.png and NAME_B.png in a folder of the running test
// under the build folder's kit_shots/, and the failure names their paths,
// the count of pixels that differ and the box around them.
testing::AssertionResult SamePicture(const Shot& a, const std::string& nameA, const Shot& b, const std::string& nameB);

// Colours of the shipped skins (data/skins).
constexpr uint32_t kTitleBar = 0x2E4A62;     // entrytest and skintest title bars
constexpr uint32_t kField = 0xF4F6F8;        // the entry field, the skin test's body
constexpr uint32_t kKeyboardBack = 0x101820; // keyb_uni, between the keys
constexpr uint32_t kDialogBack = 0x1E2A33;   // the screen skin's "_pct_back"
constexpr uint32_t kToolbarTile = 0x2E4A62;  // the map screen's tool buttons (tools/skinimg)
// The main menu's colours (data/skins/mainmenu_*.skin) on the 800 x 480
// screen: ten positions in two rows of five under a title bar.
constexpr uint32_t kMenuBar = 0x2E4A62;    // title and page bars
constexpr uint32_t kMenuButton = 0x3A6EA5; // the page buttons

// The map screen: the kit's Berlin district (its middle at the screen's first
// zoom; a first start shows the language's country instead) with nothing else
// saved, in the 2-D map mode (the shot waits for the scene to settle).
extern const char kFreshMap[];

// A picture's colour after the kit's image packing: within a few steps.
bool NearColour(uint32_t a, uint32_t b);

// Whether xvfb-run, and xdotool too, are installed.
bool HasXvfb();
bool HasXdotool();

// Runs a shell script under a virtual X server of 1024 x 768 (velquor's
// window is found in it by `xdotool search --name Velquor`), at most
// `seconds` long.
Result RunUnderXvfb(const std::string& script, int seconds = 240);

// The part of an xdotool script that starts velquor in the background ("pid")
// and waits for its window ("wid") and for its main loop to have reached frame
// kReadyFrame (the start commands run, their screen drawn), told by a save of
// the configuration (`config`, removed then, so that only later work writes
// it); `settle` more seconds follow. The run reports to a file beside the
// configuration each time it has handled every tap and key it took (see
// --rest-file), which ClickAt and PressKeys wait on.
constexpr int kReadyFrame = 40;
std::string StartInWindow(const std::string& args, const std::string& config, int settle = 2);
// The start alone: velquor in the background ("pid"), its window found ("wid").
std::string ShowWindow(const std::string& args);
// The end of a script that closes the window after `pause` seconds as a
// logout does (SIGTERM) and prints velquor's exit code ("exit=0").
std::string CloseWindow(double pause = 1.0);
// The end of a script for a run that ends after its frames: a click at x, y
// of the window every second until then.
std::string ClickEachSecondUntilEnd(int x, int y);
// After StartInWindow: a click at x, y of velquor's window, then a wait until
// velquor has handled it (the commands it posted run, the screen it leads to
// drawn), so that the next click meets that screen however long the program
// takes; `pause` more seconds follow (for work the click starts in the
// background). A run that ended or a click not handled within 30 s is named
// in the script's output.
std::string ClickAt(int x, int y, double pause = 0);
// After StartInWindow: plain keys (xdotool names, blank-separated, no
// modifiers) pressed in turn, then the wait of ClickAt.
std::string PressKeys(const std::string& keys, double pause = 0);

// A place of the main menu's pages at 800 x 480: positions 0-9 in two rows of
// five; kPageRight is the page button at the bottom right.
constexpr int kPageRight = -1;
int MenuX(int position);
int MenuY(int position);
// The way along menu positions by clicks in a real window.
std::string MenuStepsClicked(const std::vector<int>& path);

// A place on velquor's 800 x 480 screen.
struct Tap
{
    int x;
    int y;
};
// The lookup's on-screen key of a letter, a digit or "-" (the alphabetical
// layout: digits, then a-l, m-x, 66 pixels apart).
Tap LookupKey(char c);

// The map centre a run on the device root `root` saved, in degrees
// ("navdlg.camPos": metres on the program's sphere, y north, x at longitude
// 0, z at longitude -90); false without one.
bool SavedCentre(const std::string& root, double& latitude, double& longitude);

// The rows the folder chooser lists for a folder: its folders in the order
// the file system returns them, "." left out.
std::vector<std::string> ChooserRows(const std::string& folder);

// A configuration file a run saved, read back: the registered variables of
// this test process, and variables of the test's own (declared before the
// load) for names the process does not register.
class SavedConfig
{
public:
    // The variable of that name: the registered one, or one of type T made
    // for the load. The type only matters for a variable of the test's own.
    template <class T> T& Var(const char16_t* name)
    {
        CVar* var = CVarRegistry::Instance().Find(CStr(name));
        if (!var)
        {
            m_own.push_back(std::make_unique<T>(CStr(name)));
            var = m_own.back().get();
        }
        T* typed = dynamic_cast<T*>(var);
        EXPECT_NE(typed, nullptr) << "registered with another type";
        return typed ? *typed : *static_cast<T*>(m_own.emplace_back(std::make_unique<T>(CStr(name))).get());
    }
    bool Load(const std::string& path);
    // A scalar variable's text form ("true", "5"); empty for an unknown name.
    std::string Text(const char16_t* name) const;

private:
    std::vector<std::unique_ptr<CVar>> m_own;
};
} // namespace kittest

// The program on a data kit.
class VelquorOnKit : public testing::Test
{
protected:
    void SetUp() override;

    // Runs velquor headless on the kit and reads its last frame.
    kittest::Result RunShot(const std::string& args, kittest::Shot& shot);
    // A device root of its own made of the kit's files (the packs and the
    // map folder linked, settings.ini copied), without the named ones and
    // with the further entries of the kit named in `also` (linked).
    std::string KitCopy(const std::string& name, const std::vector<std::string>& without = {},
                        const std::vector<std::string>& also = {});
    static bool HasXvfb() { return kittest::HasXvfb(); }
    // Runs velquor in a real window on a virtual X server and reads its last frame.
    kittest::Result RunInWindow(const std::string& args, kittest::Shot& shot);
    // Runs velquor in a window on a device root of its own (a KitCopy) for as
    // long as the taps take (an xdotool script that starts once the first
    // screen takes input), then closes it; the close saves the configuration.
    kittest::Result RunTapsInWindow(const std::string& root, const std::string& taps);
    TempDir out;
};
