// Python beside a test: reference values computed by a script on the same
// inputs, apart from the C++ code under test.
#pragma once

#include <string>
#include <vector>

// The system's python3 when it can import module (any python3 when module
// is empty); empty when there is none. Debian's python3-* packages belong to
// the system's interpreter, so /usr/bin/python3 is tried first.
std::string FindPython(const std::string& module = {});

// Runs the script file with input on its standard input and returns the
// lines it prints, without their line ends. A failing script fails the
// calling test.
std::vector<std::string> RunPythonScript(const std::string& python, const std::string& scriptPath,
                                         const std::string& input);

// The same for a script given as text.
std::vector<std::string> RunPythonText(const std::string& python, const std::string& script,
                                       const std::string& input);
