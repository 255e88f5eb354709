// velquor as a separate process on a data kit: the helpers the program's kit
// tests share (one kit per test process, whichever file asks first).
#pragma once

#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kitrun
{
struct Result
{
    int exitCode = -1;
    std::string output;
};

// Runs a shell command line and gathers its stdout and stderr.
inline Result RunCommand(const std::string& commandLine)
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

// The program, with the automatic day/night switch off so that no test's
// screens depend on the time of day it runs at (tests that need the switch
// turn it on again with a later --set), and on a device whose language is
// chosen already (a later "--set langID=0" makes a first run).
inline std::string Velquor()
{
    return std::string(VQ_BINARY_DIR) + "/app/velquor --set skingDlg.autoDayNight=false --set langID=9";
}

// A data kit made with this build's tools, once per test process.
inline const std::string& Kit()
{
    static TempDir dir;
    static const std::string kit = [] {
        const Result r = RunCommand(std::string(VQ_SOURCE_DIR) + "/scripts/make_kit " + VQ_BINARY_DIR + " "
                                    + dir.Path("kit"));
        return r.exitCode == 0 ? dir.Path("kit") : std::string();
    }();
    return kit;
}

// A device root of its own in `out` made of the kit's files (the packs and
// the map folder linked, settings.ini copied), without the named ones.
inline std::string KitCopy(const TempDir& out, const std::string& name, const std::vector<std::string>& without = {})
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
    return root.string();
}

inline bool HasXvfbAndXdotool()
{
    return RunCommand("command -v xvfb-run").exitCode == 0 && RunCommand("command -v xdotool").exitCode == 0;
}
} // namespace kitrun
