// A message for the user that cannot wait for the program's own dialogs
// ("Fatal error" at start-up and the like). The text always goes to stderr;
// with a window system it is also shown in a small system message box.
//
// Here: ShowMessageBox: stderr, and a system message box when there is a
// window.
#pragma once

#include <string>

namespace plat
{
// Title and text in UTF-8. withWindow false (headless runs, tests) keeps it to stderr.
void ShowMessageBox(const std::string& title, const std::string& text, bool withWindow);
}
