// Entry point of velquor: reads the options (kHelp below, printed by --help)
// and starts the application frame. Exit codes: 0 a normal end, 1 the shot
// could not be written, 2 bad options or a start-up dialog not found, 3 the
// settings could not be saved, 255 a fatal start-up error.
#include "core/cvar.h"
#include "core/text_convert.h"
#include "platform/audio.h"
#include "platform/paths.h"
#include "shell/app/my_app.h"
#include "shell/screen_metrics.h"
#include "shell/shell_services.h"
#include "shell/win_main.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// Turns the command line into start parameters, checks them and runs the application frame. main
// answers --help first, then ParseOptions fills one Options object and CheckSettings tries the
// --set pairs in it. Only after both pass are the device root, the start rotation and the screen
// size set, all before WinMain is entered with the same parameters. The small parsers report
// failure by returning false; the message comes from ParseOptions, and main turns it into exit
// code 2.
struct Options
{
    // Empty means the device root is left as it is.
    std::string root;
    StartParameters start;
    // Width and height as given, before any turn; main swaps them for 90 and 270.
    i32 width = 800;
    i32 height = 480;
    i32 rotation = 0;
};

// Goes to stderr alone after a bad option, or to stdout ahead of kHelp. Options are matched as
// literals in ParseOptions, so a new one has to be added there and in both texts.
constexpr const char* kUsage =
    "usage: velquor [--root DIR] [--headless] [--frames N] [--shot FILE.png]\n"
    "               [--dialog NAME]... [--type TEXT] [--command TEXT]... [--tap X,Y]...\n"
    "               [--drag X1,Y1,X2,Y2]... [--size WxH] [--rotate 0|90|270]\n"
    "               [--resize WxH] [--audio sdl|wav:FILE|none] [--set NAME=VALUE]...\n"
    "               [--gps PORT[,BAUD]] [--rest-file FILE]\n"
    "               [-minimize] [--help]\n";

constexpr const char* kHelp =
    "  --root DIR        device root: the data kit's folder (the program folder by default)\n"
    "  --headless        no window; frames are kept in memory\n"
    "  --frames N        stop after N frames\n"
    "  --shot FILE.png   write the last frame as PNG at exit\n"
    "  --dialog NAME     show the dialog registered under NAME once start-up is done\n"
    "                    (repeatable, in order: the last is on top; shell/app/dialog_setup.cpp)\n"
    "  --type TEXT       type TEXT once start-up is done, as from the keyboard\n"
    "  --command TEXT    run a command text once start-up is done (repeatable, in order)\n"
    "  --tap X,Y         once the start-up commands have run, press and release at screen\n"
    "                    pixel X,Y (repeatable; taps and drags in the order given)\n"
    "  --drag X1,Y1,X2,Y2  press at X1,Y1, move in steps of 8 pixels to X2,Y2, release\n"
    "  --size WxH        the screen's size in pixels (800x480 by default)\n"
    "  --resize WxH      once start-up is done, resize the window to WxH\n"
    "  --rotate DEG      the screen's own turn, 0, 90 or 270 degrees (0 by default): the\n"
    "                    program draws at WxH turned; the orientation settings' \"system\"\n"
    "                    choice comes back to it\n"
    "  --audio OUT       where speech is played: sdl, wav:FILE or none\n"
    "                    (sdl with a window, none headless by default)\n"
    "  --gps PORT[,BAUD] read the receiver on this serial port (\"COM21:\", a device path,\n"
    "                    \"GPD0:\" for gpsd's first device) at BAUD (4800) in this run\n"
    "  --set NAME=VALUE  set the configuration variable NAME from its text form after the\n"
    "                    saved configuration is read (repeatable); an unknown name or a\n"
    "                    refused value is a bad option\n"
    "  --rest-file FILE  whenever every tap and key that reached the program is handled (the\n"
    "                    commands they posted run, the screen drawn), write the count of\n"
    "                    pointer and key releases taken so far to FILE (0 once start-up is\n"
    "                    drawn): a script driving the window waits on it between taps\n"
    "  -minimize         start with the window hidden\n"
    "  --help            print this and exit\n"
    "Exit codes: 0 normal end, 1 shot not written, 2 bad option, 3 settings not saved,\n"
    "255 fatal start-up error. SIGTERM and SIGINT end the run as closing the window does.\n"
    "With --shot, a run that reaches its frame count while the map on top is still settling\n"
    "(cells asked for or converted, a frame not drawn) goes on for at most 10 s more.\n";

void Usage()
{
    std::fputs(kUsage, stderr);
}

// Takes a whole decimal number from 0 to max. strtol stops at the first character it can't use, so
// "12x" leaves end on the x and is refused. Empty text would pass the end test, hence its own
// check. A number too large for long comes back as LONG_MAX and fails against a smaller max. out
// is overwritten even on failure, so callers use it only after true.
bool ParseCount(const std::string& text, long max, long& out)
{
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && out >= 0 && out <= max;
}

// Splits at the first x: "800x480" gives 800 and 480, while "800x480x2" fails because "480x2" is
// no number. Both sides must lie between 1 and kMaxScreenSide. w and h are written only once both
// parts hold, so a refused text leaves the caller's values alone.
bool ParseSize(const std::string& text, i32& w, i32& h)
{
    const size_t x = text.find('x');
    long a = 0;
    long b = 0;
    if (x == std::string::npos || !ParseCount(text.substr(0, x), kMaxScreenSide, a)
        || !ParseCount(text.substr(x + 1), kMaxScreenSide, b) || a == 0 || b == 0)
        return false;
    w = static_cast<i32>(a);
    h = static_cast<i32>(b);
    return true;
}

// "X,Y,..." of count coordinates within the screen's largest side.
bool ParsePoints(const std::string& text, size_t count, std::vector<i32>& out)
{
    out.clear();
    size_t start = 0;
    for (size_t k = 0; k < count; ++k)
    {
        const size_t comma = text.find(',', start);
        const bool last = k + 1 == count;
        // The last number must have no comma after it and the earlier ones must have one. With
        // count 2, "10" fails at the first number and "10,20,30" at the second.
        if (last != (comma == std::string::npos))
            return false;
        long value = 0;
        if (!ParseCount(text.substr(start, last ? std::string::npos : comma - start), kMaxScreenSide, value))
            return false;
        out.push_back(static_cast<i32>(value));
        // After the last number comma is npos and start wraps to 0, which does no harm because the
        // loop ends there.
        start = comma + 1;
    }
    return true;
}

plat::Message PointerMessage(u32 id, i32 x, i32 y)
{
    plat::Message message;
    message.id = id;
    message.x = x;
    message.y = y;
    message.wParam = id == plat::kMsgPointerMove ? 1 : 0;
    return message;
}

// A drag: a press, moves in steps of at most 8 pixels along the line, a release.
void AddDrag(std::vector<plat::Message>& out, i32 x1, i32 y1, i32 x2, i32 y2)
{
    out.push_back(PointerMessage(plat::kMsgPointerDown, x1, y1));
    // The longer axis sets the step count, rounded up: from 0,0 to 20,5 it is (20 + 7) / 8 = 3,
    // with moves to 6,1, then 13,3, then 20,5. The minimum of 1 keeps a drag that ends where it
    // began from dividing by zero.
    const i32 steps = std::max(1, (std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 7) / 8);
    // Multiplying before dividing makes the final move, at k equal to steps, land exactly on
    // x2,y2.
    for (i32 k = 1; k <= steps; ++k)
        out.push_back(PointerMessage(plat::kMsgPointerMove, x1 + (x2 - x1) * k / steps, y1 + (y2 - y1) * k / steps));
    out.push_back(PointerMessage(plat::kMsgPointerUp, x2, y2));
}

// Every --set names a registered variable that takes its value: tried on the
// variable and put back, with nobody told, so start-up applies it for real.
bool CheckSettings(const FrameRunOptions& run)
{
    // The loop below has no early return, so the saved state is put back after failures too.
    const bool notify = CVar::NotificationsEnabled();
    CVar::SetNotificationsEnabled(false);
    // A failure is only noted, so one run reports every bad setting.
    bool ok = true;
    for (const auto& [name, value] : run.startSettings)
    {
        CVar* var = CVarRegistry::Instance().Find(name);
        CStr before;
        if (var)
            var->ToString(before);
        if (!var || !var->FromString(value))
        {
            std::fprintf(stderr, "velquor: --set %s=%s: %s\n", WideToUtf8String(name).c_str(),
                         WideToUtf8String(value).c_str(), var ? "value refused" : "no such setting");
            ok = false;
        }
        // Put back after a refusal as well as a success, so a name given twice is tried from the
        // same starting value each time.
        if (var)
            var->FromString(before);
    }
    CVar::SetNotificationsEnabled(notify);
    return ok;
}

// Each branch that succeeds continues with the next argument. A missing or refused value without a
// message of its own falls past the remaining name tests to the "bad option" line. On false, o may
// be partly filled and must not be used.
bool ParseOptions(int argc, char** argv, Options& o)
{
    FrameRunOptions& run = o.start.run;
    for (int i = 1; i < argc; i++)
    {
        const std::string a = argv[i];
        // An option's value is the next argument, unless that is itself an
        // option: "--command --headless" is a missing value, not a command.
        auto value = [&](std::string& out) {
            // Only a double dash marks an option here, so "-minimize" after "--command" is taken
            // as its value.
            if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--"))
            {
                std::fprintf(stderr, "velquor: option %s needs a value\n", a.c_str());
                return false;
            }
            // i is captured by reference, so this step also makes the loop skip the value.
            out = argv[++i];
            return true;
        };
        std::string v;
        long n = 0;
        if (a == "--root" && value(o.root))
            continue;
        if (a == "--headless")
        {
            run.headless = true;
            continue;
        }
        // The limit of 1000000000 fits in i32, so the cast below loses nothing.
        if (a == "--frames" && value(v) && ParseCount(v, 1000000000L, n))
        {
            run.maxFrames = static_cast<i32>(n);
            continue;
        }
        if (a == "--shot" && value(run.shotPath))
            continue;
        if (a == "--rest-file" && value(run.restFile))
            continue;
        if (a == "--dialog" && value(v))
        {
            run.startDialogs.push_back(Utf8ToWide(v.c_str(), v.size()));
            continue;
        }
        if (a == "--type" && value(v))
        {
            // Assigned, not appended: the last --type wins.
            run.startTyping = Utf8ToWide(v.c_str(), v.size());
            continue;
        }
        if (a == "--tap" && value(v))
        {
            std::vector<i32> p;
            if (!ParsePoints(v, 2, p))
            {
                std::fprintf(stderr, "velquor: --tap needs X,Y, not %s\n", v.c_str());
                return false;
            }
            // Taps share one list with drags, which keeps them in command-line order.
            run.startPointer.push_back(PointerMessage(plat::kMsgPointerDown, p[0], p[1]));
            run.startPointer.push_back(PointerMessage(plat::kMsgPointerUp, p[0], p[1]));
            continue;
        }
        if (a == "--drag" && value(v))
        {
            std::vector<i32> p;
            if (!ParsePoints(v, 4, p))
            {
                std::fprintf(stderr, "velquor: --drag needs X1,Y1,X2,Y2, not %s\n", v.c_str());
                return false;
            }
            AddDrag(run.startPointer, p[0], p[1], p[2], p[3]);
            continue;
        }
        if (a == "--command" && value(v))
        {
            run.startCommands.push_back(Utf8ToWide(v.c_str(), v.size()));
            continue;
        }
        if (a == "--size" && value(v) && ParseSize(v, o.width, o.height))
            continue;
        if (a == "--resize" && value(v) && ParseSize(v, run.resizeWidth, run.resizeHeight))
            continue;
        if (a == "--rotate" && value(v) && (v == "0" || v == "90" || v == "270"))
        {
            // Only the three accepted texts get here, so stoi cannot throw.
            o.rotation = std::stoi(v);
            continue;
        }
        if (a == "--audio" && value(v) && plat::ParseAudioChoice(v, run.audio))
            continue;
        if (a == "--set" && value(v))
        {
            // The first equals sign splits, so "A=b=c" sets A to "b=c". An empty value passes this
            // test, an empty name does not.
            const size_t equals = v.find('=');
            if (equals == std::string::npos || equals == 0)
            {
                std::fprintf(stderr, "velquor: --set needs NAME=VALUE, not %s\n", v.c_str());
                return false;
            }
            run.startSettings.emplace_back(Utf8ToWide(v.c_str(), equals),
                                           Utf8ToWide(v.c_str() + equals + 1, v.size() - equals - 1));
            continue;
        }
        if (a == "--gps" && value(v))
        {
            // The last comma splits: "COM21:,9600" gives port "COM21:" and 9600. Without a comma
            // baud stays 4800 and substr below takes the whole text; a trailing comma is refused,
            // as ParseCount rejects empty text.
            const size_t comma = v.rfind(',');
            long baud = 4800;
            if (comma == 0 || (comma != std::string::npos && !ParseCount(v.substr(comma + 1), 4000000L, baud)))
            {
                std::fprintf(stderr, "velquor: --gps needs PORT[,BAUD], not %s\n", v.c_str());
                return false;
            }
            const std::string port = v.substr(0, comma);
            run.gpsPort = Utf8ToWide(port.c_str(), port.size());
            run.gpsBaud = static_cast<i32>(baud);
            continue;
        }
        if (a == "-minimize")
        {
            o.start.commandLine = u"-minimize";
            continue;
        }
        std::fprintf(stderr, "velquor: bad option %s\n", a.c_str());
        return false;
    }
    return true;
}
}

int main(int argc, char** argv)
{
    // Looked for before any parsing, so --help wins even beside bad options or in the place of a
    // value.
    for (int i = 1; i < argc; i++)
    {
        const std::string_view a = argv[i];
        if (a == "--help")
        {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    Options opt;
    if (!ParseOptions(argc, argv, opt))
    {
        Usage();
        return 2;
    }
    // The reason is already printed, so no usage text follows. Variables must be registered before
    // this point, or their names are reported as unknown.
    if (!CheckSettings(opt.start.run))
        return 2;
    if (!opt.root.empty())
    {
        if (!plat::DirectoryExists(opt.root))
        {
            std::fprintf(stderr, "velquor: root folder %s does not exist\n", opt.root.c_str());
            return 2;
        }
        plat::SetDeviceRoot(opt.root);
    }
    // A quarter turn draws the window's size turned.
    SetStartRotation(opt.rotation);
    // With 800x480 and a turn of 90 or 270 the device screen becomes 480x800.
    if (opt.rotation != 0)
        SetDeviceScreenSize(opt.height, opt.width);
    else
        SetDeviceScreenSize(opt.width, opt.height);
    opt.start.createApp = [] { return new CMyApp(); };
    // The code is kept in a variable so that the cleanup can run before main returns it.
    const int code = WinMain(opt.start);
    // The recent destinations' variables go before the static ones do.
    CRecentDestinations::Instance().Free();
    return code;
}
