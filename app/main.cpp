// Entry point of velquor: reads the options and starts the application frame.
//   --root DIR        device root (the program folder by default)
//   --headless        no window; frames are kept in memory
//   --frames N        stop after N frames
//   --shot FILE.png   write the last frame as PNG at exit
//   --dialog NAME     show the dialog registered under NAME once start-up is
//                     done (repeatable, in order: the last is on top); a name
//                     that is not registered ends the run with exit code 2
//                     (registered now: "navDlg", "mainDlg", "confirmDlg", and for tests
//                     "skinTestDlg", "entryTestDlg", "msgboxDlg", "waitDlg",
//                     "choiceDlg"; shell/app/dialog_setup.cpp)
//   --type TEXT       type TEXT once start-up is done, as from the keyboard
//   --command TEXT    run a command text once start-up is done (repeatable,
//                     in order, after the typing); with --dialog, how screens
//                     are reached and driven without a window
//   --size WxH        the screen's size in pixels (800x480 by default)
//   --resize WxH      once start-up is done, resize the window to WxH, as a
//                     user would: the screens are laid out again
//   --audio OUT       where the speech is played: "sdl" (SDL2 audio), "wav:FILE"
//                     (a WAV file, written as fast as the speech comes) or
//                     "none"; SDL with a window and none headless by default
//   --set NAME=VALUE  set the configuration variable NAME from its text form
//                     after the saved configuration is read (repeatable); an
//                     unknown name or a refused value ends with exit code 2
//   -minimize         start with the window hidden
//
// With --shot, a run that reaches its frame count while the map on top is
// still settling (cells asked for or converted, a frame not drawn) goes on
// for at most 10 s more, so the shot shows the finished map.
#include "core/cvar.h"
#include "core/text_convert.h"
#include "platform/audio.h"
#include "platform/paths.h"
#include "shell/app/my_app.h"
#include "shell/screen_metrics.h"
#include "shell/win_main.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{
struct Options
{
    std::string root;
    StartParameters start;
    i32 width = 800;
    i32 height = 480;
};

void Usage()
{
    std::fprintf(stderr, "usage: velquor [--root DIR] [--headless] [--frames N] [--shot FILE.png]\n"
                         "               [--dialog NAME]... [--type TEXT] [--command TEXT]... [--size WxH]\n"
                         "               [--resize WxH] [--audio sdl|wav:FILE|none] [--set NAME=VALUE]...\n"
                         "               [-minimize]\n");
}

bool ParseCount(const std::string& text, long max, long& out)
{
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && out >= 0 && out <= max;
}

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

// Every --set names a registered variable that takes its value: tried on the
// variable and put back, with nobody told, so start-up applies it for real.
bool CheckSettings(const FrameRunOptions& run)
{
    const bool notify = CVar::NotificationsEnabled();
    CVar::SetNotificationsEnabled(false);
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
        if (var)
            var->FromString(before);
    }
    CVar::SetNotificationsEnabled(notify);
    return ok;
}

bool ParseOptions(int argc, char** argv, Options& o)
{
    FrameRunOptions& run = o.start.run;
    for (int i = 1; i < argc; i++)
    {
        const std::string a = argv[i];
        // An option's value is the next argument, unless that is itself an
        // option: "--command --headless" is a missing value, not a command.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--"))
            {
                std::fprintf(stderr, "velquor: option %s needs a value\n", a.c_str());
                return false;
            }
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
        if (a == "--frames" && value(v) && ParseCount(v, 1000000000L, n))
        {
            run.maxFrames = static_cast<i32>(n);
            continue;
        }
        if (a == "--shot" && value(run.shotPath))
            continue;
        if (a == "--dialog" && value(v))
        {
            run.startDialogs.push_back(Utf8ToWide(v.c_str(), v.size()));
            continue;
        }
        if (a == "--type" && value(v))
        {
            run.startTyping = Utf8ToWide(v.c_str(), v.size());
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
        if (a == "--audio" && value(v) && plat::ParseAudioChoice(v, run.audio))
            continue;
        if (a == "--set" && value(v))
        {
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
    Options opt;
    if (!ParseOptions(argc, argv, opt))
    {
        Usage();
        return 2;
    }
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
    SetDeviceScreenSize(opt.width, opt.height);
    opt.start.createApp = [] { return new CMyApp(); };
    return WinMain(opt.start);
}
