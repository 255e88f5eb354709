/*
 * Runs the program as a child process and turns what it leaves behind (output, exit code, PNG
 * shots, saved variables) into values a test can check. For window runs the functions only build
 * pieces of one shell script, which RunUnderXvfb executes. The pieces share the shell variables
 * pid, wid and sent and the function handled, so StartInWindow has to come before clicks and keys,
 * and CloseWindow last. The fixture at the end joins these parts on the shared kit or on a root
 * made from it.
 */
#include "tests/app/kit_run.h"

#include "core/text_convert.h"
#include "platform/png_io.h"

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>

namespace kittest
{
// An exitCode of -1 means that the pipe could not be opened or that the shell did not exit
// normally.
Result RunCommand(const std::string& commandLine)
{
    Result r;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    char buffer[512];
    size_t n = 0;
    // Reading to the end before pclose keeps a talkative child from blocking on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Velquor()
{
    return std::string(VQ_BINARY_DIR) + "/app/velquor --set skingDlg.autoDayNight=false --set langID=9";
}

const std::string& Kit()
{
    // The folder has to exist before kit is initialised, since the lambda asks it for a path. A
    // failed make_kit leaves an empty string that stays for the whole process, so the script is
    // not tried again and VelquorOnKit::SetUp fails for each test.
    static TempDir dir;
    static const std::string kit = [] {
        const Result r =
            RunCommand(std::string(VQ_SOURCE_DIR) + "/scripts/make_kit " + VQ_BINARY_DIR + " " + dir.Path("kit"));
        return r.exitCode == 0 ? dir.Path("kit") : std::string();
    }();
    return kit;
}

// Rounds a 24-bit colour through RGB565, so that it can be compared with pixels of the 16-bit
// screen. 0x2E4A62 has the channels 46, 74 and 98, which become 5, 18 and 12 and pack to 0x2A4C
// before being widened again.
uint32_t Screen(uint32_t rgb)
{
    const uint16_t p =
        static_cast<uint16_t>(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    plat::Rgb565ToRgb(p, r, g, b);
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

bool Shot::Read(const std::string& path)
{
    return plat::ReadPngRgb(path, width, height, rgb);
}

// Rows lie one after another at three bytes a pixel, without padding: at width 800, (4, 4) starts
// at byte (4 * 800 + 4) * 3 = 9612. The point must lie inside the picture.
uint32_t Shot::At(int x, int y) const
{
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return static_cast<uint32_t>(rgb[i]) << 16 | static_cast<uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2];
}

// Right and bottom are exclusive: 16, 8, 64, 56 covers 48 x 48 = 2304 pixels. The background is
// given as a plain colour and rounded by Screen here.
int Shot::InkIn(int left, int top, int right, int bottom, uint32_t background) const
{
    int ink = 0;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++)
            ink += At(x, y) != Screen(background);
    return ink;
}

bool Shot::Write(const std::string& path) const
{
    // The loop below and the writer both rely on exactly three bytes for each pixel, so an unread
    // or mismatched shot is turned away first.
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
        return false;
    std::vector<uint16_t> pixels(rgb.size() / 3);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<uint16_t>((rgb[3 * i] >> 3) << 11 | (rgb[3 * i + 1] >> 2) << 5 | rgb[3 * i + 2] >> 3);
    return plat::WriteRgb565Png(path, pixels.data(), width, height, width);
}

testing::AssertionResult SamePicture(const Shot& a, const std::string& nameA, const Shot& b, const std::string& nameB)
{
    std::string difference;
    // Sizes are compared first because At computes its offset from each shot's own width.
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size())
    {
        difference = "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
                     std::to_string(b.width) + "x" + std::to_string(b.height);
    }
    else
    {
        int count = 0;
        // The box starts inside out, so the first differing pixel sets all four sides. Differences
        // at (10, 5) and (12, 9) alone give x 10-12, y 5-9.
        int left = a.width, top = a.height, right = -1, bottom = -1;
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++)
                if (a.At(x, y) != b.At(x, y))
                {
                    count++;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (count == 0)
            return testing::AssertionSuccess();
        difference = std::to_string(count) + " pixels differ, within x " + std::to_string(left) + "-" +
                     std::to_string(right) + ", y " + std::to_string(top) + "-" + std::to_string(bottom);
    }
    namespace fs = std::filesystem;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string folderName = test ? std::string(test->test_suite_name()) + "." + test->name() : "no_test";
    // Parameterised tests have slashes in their names, which would otherwise nest folders.
    std::replace(folderName.begin(), folderName.end(), '/', '_');
    const fs::path folder = fs::path(VQ_BINARY_DIR) / "kit_shots" / folderName;
    std::error_code error;
    // With an error code this call reports a failure without throwing; the writes below then fail
    // and the message says the pictures were not kept.
    fs::create_directories(folder, error);
    const std::string pathA = (folder / (nameA + ".png")).string();
    const std::string pathB = (folder / (nameB + ".png")).string();
    const bool kept = a.Write(pathA) && b.Write(pathB);
    return testing::AssertionFailure() << nameA << " and " << nameB << ": " << difference << "; "
                                       << (kept ? "kept as " + pathA + " and " + pathB
                                                : "could not be kept in " + folder.string());
}

// The double quotes let this also stand inside the single-quoted script of RunUnderXvfb.
const char kFreshMap[] = " --set navdlg.camPos= --set navdlg.zoomPos=0 --set navdlg.appType=0 --set navdlg.navMode=0"
                         " --set navdlg.dayNightMode=0 --set navdlg.dayNightModeMenu=0 --set rendererView=0"
                         " --command \"TestMapAt 188758800 48679200\"";

// Each channel may differ by up to 12: 0x101010 is near 0x1C1010 but not 0x1D1010.
bool NearColour(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
    {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 12 || d < -12)
            return false;
    }
    return true;
}

bool HasXvfb()
{
    return RunCommand("command -v xvfb-run").exitCode == 0;
}

bool HasXdotool()
{
    return HasXvfb() && RunCommand("command -v xdotool").exitCode == 0;
}

// The script is wrapped in single quotes, so it must not contain one itself. SDL_VIDEODRIVER is
// removed so that a driver set for headless runs does not keep the window from opening.
Result RunUnderXvfb(const std::string& script, int seconds)
{
    // The window system's libraries keep a little memory until the process
    // ends (libdbus), which the leak checker would report as ours.
    return RunCommand("env -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 timeout " + std::to_string(seconds) +
                      " xvfb-run -a -s '-screen 0 1024x768x24' sh -c '" + script + "'");
}

// The last removal means that a configuration found after the script was saved after this piece
// had finished. The paths go into the script unquoted, so they must be free of spaces.
std::string StartInWindow(const std::string& args, const std::string& config, int settle)
{
    // Start-up saves the configuration before the main loop runs, so its
    // file alone does not tell that the first screen is up and taking input:
    // a click sent then can be read before the start commands have shown
    // their screen. The save of frame kReadyFrame does: the file is removed
    // after start-up's save and waited for again. Should that save have come
    // before the removal (a very slow script), the wait ends after a while.
    const std::string wait = "; do [ -f " + config + " ] && break; sleep 0.1; done; ";
    // The taps and keys sent so far ("sent"), and the wait for the run to
    // have handled them: it writes the count it took to the rest file once
    // it has run what they caused and drawn the screen they lead to.
    const std::string rest = config.substr(0, config.rfind('/') + 1) + "rest";
    // Until the rest file exists, the comparison fails on an empty string and the loop goes on. It
    // gives up after 600 rounds of 0.05 s, about 30 s, or once the program is gone. The State
    // check is needed because kill -0 still succeeds on an ended child that has not been waited
    // for. Giving up only prints a note, and the script continues.
    const std::string handled =
        "sent=0; handled() { sent=$((sent + $1)); i=0; until [ \"$(cat " + rest +
        " 2>/dev/null)\" -ge $sent ] 2>/dev/null; do i=$((i + 1)); if [ $i -gt 600 ] || grep -q \"^State:.Z\" "
        "/proc/$pid/status 2>/dev/null || ! kill -0 $pid 2>/dev/null; then echo \"input $sent not handled\"; "
        "return; fi; sleep 0.05; done; }; ";
    return handled +
           ShowWindow(args + " --rest-file " + rest + " --command \"TestLater " + std::to_string(kReadyFrame) +
                      " SaveSettings FORCE\"") +
           "for i in $(seq 300)" + wait + "rm -f " + config + "; for i in $(seq 300)" + wait + "sleep " +
           std::to_string(settle) + "; rm -f " + config + "; ";
}

// The program runs in the background so that the same shell can send it input and later wait for
// it.
std::string ShowWindow(const std::string& args)
{
    return Velquor() + " " + args +
           " & pid=$!; wid=$(timeout 60 xdotool search --sync --onlyvisible --name Velquor | head -1); ";
}

// The final echo makes the script's own status 0, so tests look for "exit=0" in the output to
// learn how the program ended.
std::string CloseWindow(double pause)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", pause);
    return std::string("sleep ") + seconds + "; kill -TERM $pid; wait $pid; echo exit=$?";
}

// Needs only ShowWindow before it, as it does not count its clicks. Ending on wait passes the
// program's status on as the script's.
std::string ClickEachSecondUntilEnd(int x, int y)
{
    return "while kill -0 $pid 2>/dev/null; do sleep 1; xdotool mousemove --window \"$wid\" " + std::to_string(x) +
           " " + std::to_string(y) + " click 1 2>/dev/null; done; wait $pid";
}

namespace
{
// The wait for `count` more taps or keys to be handled, then a pause.
std::string Handled(int count, double pause)
{
    // The count covers this step alone; the shell adds it to sent. Two clicks and then two keys
    // wait for 1, 2 and 4.
    std::string script = "handled " + std::to_string(count) + "; ";
    if (pause > 0)
    {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", pause);
        script += std::string("sleep ") + seconds + "; ";
    }
    return script;
}
} // namespace

// Coordinates are relative to the window, wherever it lies on the virtual screen.
std::string ClickAt(int x, int y, double pause)
{
    return "xdotool mousemove --window \"$wid\" " + std::to_string(x) + " " + std::to_string(y) + " click 1; " +
           Handled(1, pause);
}

std::string PressKeys(const std::string& keys, double pause)
{
    int count = 0;
    // A key begins at a non-space that is first or follows a space, so "Down Down Return" counts 3
    // and "ctrl+a" counts 1. Too high a count would make handled wait until it gives up.
    for (size_t i = 0; i < keys.size(); i++)
        count += keys[i] != ' ' && (i == 0 || keys[i - 1] == ' ');
    return "xdotool key " + keys + "; " + Handled(count, pause);
}

bool SavedConfig::Load(const std::string& path)
{
    return CVarRegistry::Instance().LoadFile(path);
}

// An unknown name gives an empty string, just as an empty value does.
std::string SavedConfig::Text(const char16_t* name) const
{
    const CVar* var = CVarRegistry::Instance().Find(CStr(name));
    if (!var)
        return std::string();
    CStr text;
    var->ToString(text);
    return WideToUtf8String(text);
}

// Items stand in two rows of five, counted from 0: position 6 is the second of the lower row, at
// (240, 320).
int MenuX(int position)
{
    return position == kPageRight ? 760 : 80 + 160 * (position % 5);
}

int MenuY(int position)
{
    return position == kPageRight ? 450 : (position < 5 ? 140 : 320);
}

std::string MenuStepsClicked(const std::vector<int>& path)
{
    std::string script;
    for (int position : path)
        script += ClickAt(MenuX(position), MenuY(position));
    return script;
}

// Takes digits, '-' and lower-case letters only. Letters run twelve to a row: 'm' is number 12 and
// so starts the second row at (34, 355), while 'z' lands at (100, 401).
Tap LookupKey(char c)
{
    if (c >= '1' && c <= '9')
        return {34 + 66 * (c - '1'), 263};
    if (c == '0')
        return {34 + 66 * 9, 263};
    if (c == '-')
        return {34 + 66 * 10, 401};
    const int i = c - 'a';
    return {34 + 66 * (i % 12), 309 + 46 * (i / 12)};
}

bool SavedCentre(const std::string& root, double& latitude, double& longitude)
{
    // The program's variable when this test links it, else our own.
    std::unique_ptr<CStringCVar> own;
    CVar* var = CVarRegistry::Instance().Find(CStr(u"navdlg.camPos"));
    if (!var)
    {
        own = std::make_unique<CStringCVar>(CStr(u"navdlg.camPos"), CStr());
        var = own.get();
    }
    auto* centre = static_cast<CStringCVar*>(var);
    // Cleared first, so that a value from an earlier load cannot pass for this file's; if it stays
    // empty, the scan finds no numbers and the result is false.
    centre->Set(CStr());
    double x = 0, y = 0, z = 0;
    if (!CVarRegistry::Instance().LoadFile(root + "/app/cvars.bin")
        || std::sscanf(WideToUtf8String(centre->Get()).c_str(), "%lf %lf %lf", &x, &y, &z) != 3)
        return false;
    // The y axis points to the north pole and east lies towards negative z: (0, 0, -1) gives
    // latitude 0, longitude 90. Only the direction counts, so the vector need not have unit
    // length.
    latitude = std::atan2(y, std::sqrt(x * x + z * z)) * 180.0 / M_PI;
    longitude = std::atan2(-z, x) * 180.0 / M_PI;
    return true;
}

// The order is readdir's, left unsorted, because tests use an index here as the row to tap. ".."
// keeps its place as a row.
std::vector<std::string> ChooserRows(const std::string& folder)
{
    std::vector<std::string> rows;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return rows;
    while (dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        // stat follows links, so a linked map folder counts as a folder too.
        struct stat st = {};
        if (name == "." || stat((folder + "/" + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        rows.push_back(name);
    }
    closedir(dir);
    return rows;
}
} // namespace kittest

using namespace kittest;

void VelquorOnKit::SetUp()
{
    // A fatal failure here keeps the test body from running, so tests can rely on the kit's path.
    ASSERT_FALSE(Kit().empty()) << "scripts/make_kit failed";
}

// The caller's arguments come last, so a "--frames 20" among them follows the default 5.
Result VelquorOnKit::RunShot(const std::string& args, Shot& shot)
{
    const std::string path = out.Path("shot.png");
    const Result r = RunCommand(Velquor() + " --root " + Kit() + " --headless --frames 5 --shot " + path + " " + args);
    EXPECT_TRUE(shot.Read(path)) << r.output;
    return r;
}

// Linked entries still lead to the shared kit; only settings.ini is the copy's own. Use each name
// once per test, since linking over an existing entry throws. Names in without must match the list
// exactly, as in "app/skins".
std::string VelquorOnKit::KitCopy(const std::string& name, const std::vector<std::string>& without,
                                  const std::vector<std::string>& also)
{
    namespace fs = std::filesystem;
    const fs::path root = out.Path(name);
    fs::create_directories(root / "app");
    for (const char* entry : {"app/loc.fpak", "app/common.fpak", "app/engine.fpak", "app/splash.fpak", "app/skins",
                              "devInfo.xml", "vqdb_data", "settings.ini"})
    {
        if (std::find(without.begin(), without.end(), entry) != without.end())
            continue;
        const fs::path from = fs::path(Kit()) / entry;
        if (std::string(entry) == "settings.ini")
            fs::copy_file(from, root / entry);
        else
            fs::create_symlink(from, root / entry);
    }
    for (const std::string& entry : also)
        fs::create_symlink(fs::path(Kit()) / entry, root / entry);
    return root.string();
}

Result VelquorOnKit::RunInWindow(const std::string& args, Shot& shot)
{
    const std::string path = out.Path("window.png");
    const Result r = RunCommand("env -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 xvfb-run -a " + Velquor() +
                                " --root " + Kit() + " --shot " + path + " " + args);
    EXPECT_TRUE(shot.Read(path)) << r.output;
    return r;
}

// The frame count is set so high that CloseWindow ends the run, with 300 seconds as the outer
// limit.
Result VelquorOnKit::RunTapsInWindow(const std::string& root, const std::string& taps)
{
    return RunUnderXvfb(StartInWindow("--root " + root + " --frames 100000000", root + "/app/cvars.bin") + taps +
                            CloseWindow(),
                        300);
}
