// The program as a whole: velquor started as a separate process.
#include "platform/png_io.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace
{
struct Result
{
    int exitCode = -1;
    std::string output;
};

// Runs a shell command line and gathers its stdout and stderr.
Result RunCommand(const std::string& commandLine)
{
    Result r;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    char buffer[512];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Velquor()
{
    return std::string(VQ_BINARY_DIR) + "/app/velquor";
}

TEST(Velquor, HeadlessCommandQuitsAndLeavesTheShot)
{
    TempDir root;
    // Without "Quit" this run would take half an hour of idle frames.
    const Result r = RunCommand(Velquor() + " --root " + root.Root() + " --headless --frames 100000 --size 480x272"
                                + " --command 'None at all' --command Quit --shot " + root.Path("quit.png"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(plat::ReadPngRgb(root.Path("quit.png"), w, h, rgb)) << r.output;
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 272);
    // The desktop's background, not an empty screen.
    EXPECT_NE(rgb[0] + rgb[1] + rgb[2], 0);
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
        {"--bogus", 2},           {"--command", 2},           {"--root " + root.Path("missing"), 2},
        {"--root " + root.Root() + " --headless --frames 1 --shot " + root.Path("no/folder/x.png"), 1},
    };
    for (const Case& c : cases)
    {
        const Result r = RunCommand(Velquor() + " " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
    }
}

TEST(Velquor, WindowOpensAndClosesUnderXvfb)
{
    if (RunCommand("command -v xvfb-run").exitCode != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    TempDir root;
    // The window system's libraries keep a little memory until the process
    // ends (libdbus), which the leak checker would report as ours.
    const Result r = RunCommand("env -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 xvfb-run -a " + Velquor()
                                + " --root " + root.Root() + " --frames 200 --command Quit --shot "
                                + root.Path("x.png"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("headless"), std::string::npos) << r.output;
}
}
