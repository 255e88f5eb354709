// Entry point of velquor: options, the display, and the main loop.
//   --root DIR      device root (the program folder by default)
//   --headless      no window; frames are kept in memory
//   --frames N      stop after N frames
//   --shot FILE.png write the last frame as PNG at exit
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/message_queue.h"
#include "platform/paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Options
{
    std::string root;
    bool headless = false;
    long frames = -1;
    std::string shot;
};

void Usage()
{
    std::fprintf(stderr, "usage: velquor [--root DIR] [--headless] [--frames N] [--shot FILE.png]\n");
}

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; i++)
    {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--root" && value(o.root))
            continue;
        if (a == "--headless")
        {
            o.headless = true;
            continue;
        }
        if (a == "--frames" && value(v))
        {
            char* end = nullptr;
            o.frames = std::strtol(v.c_str(), &end, 10);
            if (*end == 0 && o.frames >= 0)
                continue;
        }
        if (a == "--shot" && value(o.shot))
            continue;
        std::fprintf(stderr, "velquor: bad option %s\n", a.c_str());
        return false;
    }
    return true;
}

// A test pattern until the application frame draws real screens: colour bars,
// a grey ramp and a frame-counter stripe, so a screenshot shows it ran.
void DrawTestPattern(std::vector<uint16_t>& buf, int w, int h, uint32_t frame)
{
    static const uint16_t bars[] = {0xFFFF, 0xFFE0, 0x07FF, 0x07E0, 0xF81F, 0xF800, 0x001F, 0x0000};
    for (int y = 0; y < h; y++)
    {
        for (int x = 0; x < w; x++)
        {
            uint16_t c;
            if (y < h * 2 / 3)
                c = bars[x * 8 / w];
            else if (y < h * 5 / 6)
            {
                uint32_t g = static_cast<uint32_t>(x) * 31u / static_cast<uint32_t>(w - 1 > 0 ? w - 1 : 1);
                c = static_cast<uint16_t>((g << 11) | ((g * 2) << 5) | g);
            }
            else
                c = ((x + static_cast<int>(frame) * 4) / 20) % 2 ? 0x39E7 : 0x1082;
            buf[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = c;
        }
    }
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
    if (!opt.root.empty())
    {
        if (!plat::DirectoryExists(opt.root))
        {
            std::fprintf(stderr, "velquor: root folder %s does not exist\n", opt.root.c_str());
            return 2;
        }
        plat::SetDeviceRoot(opt.root);
    }

    plat::DisplayOptions dopt;
    dopt.headless = opt.headless;
    auto display = plat::Display::Create(dopt);
    if (display->IsHeadless())
    {
        std::printf("velquor: running headless (%s)\n", plat::Display::FallbackReason().c_str());
        if (opt.frames < 0)
            opt.frames = 30;  // without a window nobody can close it: stop by itself
    }

    plat::MessageQueue queue;
    std::vector<uint16_t> back(static_cast<size_t>(display->Width()) * static_cast<size_t>(display->Height()));
    bool quit = false;
    uint32_t frame = 0;
    while (!quit && (opt.frames < 0 || frame < static_cast<uint32_t>(opt.frames)))
    {
        display->WaitInput(queue, display->IsHeadless() ? 0 : 30);
        plat::Message m;
        while (queue.Take(m))
        {
            if (m.id == plat::kMsgQuit || (m.id == plat::kMsgKeyDown && m.wParam == plat::kVkEscape))
                quit = true;
        }
        DrawTestPattern(back, display->Width(), display->Height(), frame);
        display->Present(back.data(), display->Width());
        frame++;
    }

    if (!opt.shot.empty())
    {
        if (!display->WritePng(opt.shot))
        {
            std::fprintf(stderr, "velquor: cannot write %s\n", opt.shot.c_str());
            return 1;
        }
        std::printf("velquor: screenshot %s\n", opt.shot.c_str());
    }
    return 0;
}
