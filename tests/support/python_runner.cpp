/*
 * Runs Python through the shell: script text becomes a file and takes the same path as a script
 * file, and a failed run is recorded as a gtest failure while the lines read so far are still
 * returned.
 */
#include "tests/support/python_runner.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

std::string FindPython(const std::string& module)
{
    for (const char* candidate : {"/usr/bin/python3", "python3"})
    {
        // With no module the probe is -c '', which succeeds wherever the interpreter starts.
        const std::string probe = std::string(candidate) + " -c '" + (module.empty() ? "" : "import " + module) +
                                  "' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return candidate;
    }
    return {};
}

std::vector<std::string> RunPythonScript(const std::string& python, const std::string& scriptPath,
                                         const std::string& input)
{
    // popen with "r" only reads, so the input goes through a file.
    TempDir dir;
    EXPECT_TRUE(dir.WriteFile("in.txt", input));
    const std::string command = python + " " + scriptPath + " < " + dir.Path("in.txt");
    std::vector<std::string> lines;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
    {
        ADD_FAILURE() << "cannot run " << command;
        return lines;
    }
    std::string line;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p))
    {
        // A line over 511 characters comes in pieces: 1000 plus its newline arrive as 511 and 490,
        // joined here.
        line += buffer;
        if (!line.empty() && line.back() == '\n')
        {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty())
        lines.push_back(line);
    // pclose waits for the script to end.
    EXPECT_EQ(pclose(p), 0) << command;
    return lines;
}

std::vector<std::string> RunPythonText(const std::string& python, const std::string& script,
                                       const std::string& input)
{
    TempDir dir;
    EXPECT_TRUE(dir.WriteFile("script.py", script));
    return RunPythonScript(python, dir.Path("script.py"), input);
}
