// Where the program's files live. The device root stands for the device's
// file system: absolute device paths such as "\MLOGGER\rdstmc.log",
// "\Screens\" or "/devInfo.xml" map to folders below it. By default the root
// is the program folder; `--root DIR` chooses another one.
//
// Device file names were case-insensitive and the program's data mixes cases,
// so ResolvePath falls back to a case-insensitive match, component by
// component, when the exact OS path does not exist.
//
// Here: device root, DevicePath, ResolvePath (case-insensitive fallback),
// folders.
#pragma once

#include <string>
#include <vector>

namespace plat
{
// The folder that holds the running executable, without a trailing slash.
std::string ProgramFolder();

void SetDeviceRoot(const std::string& folder);
// The device root without a trailing slash (the program folder until set).
std::string DeviceRoot();

// Maps a device path ("\MLOGGER\x.log", "/devInfo.xml", "Screens\a.bmp") to an
// OS path under the device root: backslashes become slashes, and "." and ".."
// components are refused (the result is empty), so no device path leaves the root.
std::string DevicePath(const std::string& devicePath);

// The existing OS path for the given one: itself when it exists, otherwise the
// path with each missing component replaced by a case-insensitive match in its
// folder. When nothing matches, the path is returned unchanged (for creation).
std::string ResolvePath(const std::string& osPath);

bool FileExists(const std::string& osPath);
bool DirectoryExists(const std::string& osPath);
// Creates the folder and its parents; true when it exists afterwards.
bool MakeDirectories(const std::string& osPath);
// The names (not paths) of the entries of a folder, sorted; empty on error.
std::vector<std::string> ListDirectory(const std::string& osPath);
// The runtime folder for locks and sockets ($XDG_RUNTIME_DIR, else /tmp).
std::string RuntimeFolder();
}
