// Starting another program, or opening a file with the desktop's opener.
// The program is named by its full path and never searched for along PATH.
//
// Here: StartProgram: an executable by its full path (never PATH), or a file
// via xdg-open.
#pragma once

#include <string>

namespace plat
{
// Starts the executable file at osPath (an absolute path) in the working
// folder (the current folder when empty) and does not wait for it; the child
// is reaped in the background. A regular file that is not executable is handed
// to the desktop's opener, /usr/bin/xdg-open, when that exists. False when the
// path is not absolute, names no regular file, or the process cannot start.
bool StartProgram(const std::string& osPath, const std::string& workingFolder);
}
