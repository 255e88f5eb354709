// What the program-on-the-kit tests share: a shell command's run, the
// program's command line, and the data kit made once per test process.
#pragma once

#include "tests/support/temp_dir.h"

#include <cstdio>
#include <string>
#include <sys/wait.h>

struct KitRunResult
{
    int exitCode = -1;
    std::string output;
};

// Runs a shell command line and gathers its stdout and stderr.
inline KitRunResult RunKitCommand(const std::string& commandLine)
{
    KitRunResult r;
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

// A data kit made with this build's tools, once per test process (empty
// when scripts/make_kit failed).
inline const std::string& SharedKit()
{
    static TempDir dir;
    static const std::string kit = [] {
        const KitRunResult r = RunKitCommand(std::string(VQ_SOURCE_DIR) + "/scripts/make_kit " + VQ_BINARY_DIR + " "
                                             + dir.Path("kit"));
        return r.exitCode == 0 ? dir.Path("kit") : std::string();
    }();
    return kit;
}
