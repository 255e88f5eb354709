// Instruction counts for goals that timings on a shared machine cannot
// check: the benchmark program runs itself once more under callgrind with a
// flag of its own, the child collects only around the measured work
// (CALLGRIND_TOGGLE_COLLECT around it), and the parent reads the total from
// callgrind's output file (kept where VQ_BENCH_CALLGRIND_DIR says).
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/temp_dir.h"

extern char** environ;

// Runs this program under callgrind with the one argument passFlag; returns
// the instructions the child collected, or 0 when valgrind could not run.
inline uint64_t CallgrindInstructions(const char* passFlag)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 0;
    self[length] = '\0';
    BenchTempDir dir;
    // VQ_BENCH_CALLGRIND_DIR keeps the output for callgrind_annotate, one
    // file per measurement ("callgrind.<flag>.<n>").
    static int kept = 0;
    const char* keepDir = std::getenv("VQ_BENCH_CALLGRIND_DIR");
    const std::string outFile = keepDir ? std::string(keepDir) + "/callgrind" + passFlag + "." + std::to_string(kept++)
                                        : dir.Path("callgrind.out");
    const std::string outOption = "--callgrind-out-file=" + outFile;
    const char* argv[] = {"valgrind", "--tool=callgrind", "--collect-atstart=no", outOption.c_str(),
                          self,       passFlag,           nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "valgrind", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;

    // "totals: <Ir>" (older valgrind writes "summary:").
    std::ifstream in(outFile);
    std::string line;
    while (std::getline(in, line))
    {
        for (const char* key : {"totals: ", "summary: "})
        {
            if (line.rfind(key, 0) == 0)
                return std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
        }
    }
    return 0;
}

// The benchmark loop of an instruction count (register it with
// Iterations(1)): the count, or 0 after marking the benchmark skipped when
// callgrind could not run.
inline uint64_t MeasureInstructions(benchmark::State& state, const char* passFlag)
{
    uint64_t instructions = 0;
    for (auto _ : state)
        instructions = CallgrindInstructions(passFlag);
    if (instructions == 0)
        state.SkipWithError("callgrind did not run (is valgrind installed?)");
    return instructions;
}

// The benchmarks with the command line's options.
inline int RunBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The body of main for a benchmark program with a callgrind pass: with the
// one argument passFlag it runs pass (the child), otherwise the benchmarks.
inline int RunBenchmarksOrPass(int argc, char** argv, const char* passFlag, int (*pass)())
{
    if (argc == 2 && std::strcmp(argv[1], passFlag) == 0)
        return pass();
    return RunBenchmarks(argc, argv);
}
