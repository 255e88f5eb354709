// The shell's services over the platform layer: the "settings.ini" accessors,
// platform detection, the backlight keep-alive, the single-instance test,
// screenshots, file and storage-card listing, starting other programs, and the
// trace hook. Free functions over process-wide state; main thread only unless
// a function says otherwise.
//
// Paths: the listing and launching services take and give OS paths (UTF-8 in
// a CStr; "\" is read as "/"). Device paths ("\Screens\") are mapped with
// plat::DevicePath by whoever holds one.
//
// Here: Platform services (shell_services.*):
// GetIniString/GetAppIniString/GetIniBool/GetAppIniInt, backlight keep-alive,
// CheckSingleInstance, WriteScreenshot (BMP, "\Screens\vlq_NNNN.bmp"),
// ListFilesByPattern, FindFilesRecursive, ListStorageCards, LaunchProgram,
// platform info.
#pragma once

#include "core/str.h"
#include "core/types.h"

#include <functional>
#include <string>
#include <vector>

namespace plat
{
class Display;
class MessageQueue;
}

// --- settings.ini (section "application" holds the shell's switches) ---

// Reads the program folder's "settings.ini" into the settings store; false
// when it cannot be opened (the store then stays as it was).
bool LoadSettingsIni();
// The stored value, or the empty text when the section or key is missing.
CStr GetIniString(const char16_t* section, const char16_t* key);
// The value of the key in "application"; true when it is not empty.
bool GetAppIniString(const char16_t* key, CStr& out);
// "true"/"false" in any case, or a number read as "%i" (non-zero is true).
// False, with out unchanged, when the value is missing, empty or neither.
bool GetIniBool(const char16_t* section, const char16_t* key, bool& out);
// The value of the key in "application" read as "%i"; out is written only
// when that succeeds.
bool GetAppIniInt(const char16_t* key, i32& out);
// The C library's "%i": leading blanks, a sign, then "0x" hexadecimal, "0"
// octal or decimal digits; text after the number is ignored. Values beyond
// 32 bits are clamped. False when no digit starts the number.
bool ParseIntAuto(const char16_t* text, i32& out);

// --- platform detection ---

// Reads the platform type ("Linux" here, or settings.ini's [application]
// "platform" when it names one: "smartphone" is the key-driven device), the
// device's model name and its maker.
void DetectPlatform();
// Runs DetectPlatform when the platform type is still empty, then copies the texts.
void GetPlatformInfo(CStr& platformType, CStr& deviceName, CStr& manufacturer);

// --- window, backlight and single instance ---

// The display the services act on (the main window); null before it exists.
void SetShellDisplay(plat::Display* display);
plat::Display* GetShellDisplay();

// --- screen rotation ---
// The queue the display's turn reports to (the frame's); null when none.
void SetShellMessageQueue(plat::MessageQueue* queue);
// The turn the program starts with (the option --rotate): 0, 90 or 270;
// other values count as 0. The display is made with it.
void SetStartRotation(i32 degrees);
i32 GetStartRotation();
// The screen's turn now (0, 90 or 270): the display's, or the start turn
// before the display exists.
i32 QueryDisplayRotation();
// Turns the program's screen (plat::Display::SetRotation). False without a
// display or for another angle.
bool ChangeDisplayRotation(i32 degrees);

// Keeps the screen on (a screen-saver inhibit on the display) while set.
void SetBacklightKeepAlive(bool on);
bool GetBacklightKeepAlive();
// Takes (true) or releases (false) the screen-on requirement without changing
// the keep-alive flag: activation takes it by the flag, deactivation releases it.
void ApplyBacklightRequirement(bool take);
bool IsBacklightRequirementHeld();
// Called often by long work and the frame: while the keep-alive flag is set
// and the window is not minimized, renews the screen-on request every 2000 ms.
void KeepDeviceAwake();
// How many times KeepDeviceAwake renewed the request (for tests).
u32 GetKeepAwakeRenewals();

// One running instance per device root. True when another instance holds the
// instance lock and answered the request to raise its window; false when this
// process now holds the lock (or no other instance answers). The lock, once
// taken, is held for the rest of the process.
bool CheckSingleInstance(const CStr& className, const CStr& title);
// While this process holds the instance lock: calls onRaise (on a listener
// thread) whenever a second start asks for the window. False without the lock.
bool ListenForRaiseRequests(std::function<void()> onRaise);
// The instance lock's name: "Velquor_UniqueFlag" and a hash of the device root.
std::string InstanceLockName();
// Tests: where the lock and its socket live (the runtime folder when empty);
// also lets go of a lock held so far.
void SetInstanceLockFolder(const std::string& folder);

// Shows or hides the system's task bar: this platform has none, so -1.
int ShowTaskBar(bool show);

// --- screenshots ---

// An RGB565 image: width x height pixels, rows stridePixels apart.
struct ScreenImage
{
    const u16* pixels = nullptr;
    i32 width = 0;
    i32 height = 0;
    i32 stridePixels = 0;
};

constexpr u32 kBmpFileHeaderSize = 14;
constexpr u32 kBmpInfoHeaderSize = 40;

// The bytes of a 32-bit top-down BMP file of the image (a 14-byte file header,
// the 40-byte info header with a negative height, then the pixels as blue,
// green, red and a zero byte, top row first). Empty for an image without
// pixels or too large for the format.
std::string EncodeScreenBmp(const ScreenImage& image);

// Writes the image as a BMP file. With a path, that OS file is written (an
// older file there is replaced). With an empty path, the file goes into the
// device's "\Screens\" folder (made when missing) as "vlq_NNNN.bmp": the number
// follows the one kept in "!scr.tmp" there, or is the first free one; an
// existing screenshot is never overwritten, and the number used is kept in
// "!scr.tmp". False when nothing was written; writtenPath gets the file's path.
bool WriteScreenshot(const ScreenImage& image, const CStr& path, CStr* writtenPath = nullptr);

// --- files, storage cards and programs ---

// Empties names and fills it with the names (no folder) of the files that
// match an OS search pattern ("folder/*.fpak"; "*" and "?" match any text and
// any one character, letters in any case), in name order; folders, entries
// that are not regular files ("system" entries) and, unless includeHidden,
// names starting with "." are left out. Returns the count. When the first name
// found equals the whole pattern, the result is 0 and names stays empty.
i32 ListFilesByPattern(const CStr& pattern, std::vector<CStr>& names, bool includeHidden);

// Appends the OS paths of the files in folder (the device root when null) and
// its subfolders whose names match pattern: first the folder's own files, then
// each subfolder in name order. Symbolic links to folders are not followed and
// the walk stops 64 levels deep. With stopAtFirst it ends at the first file;
// with clearFirst names is emptied first. Returns the size of names (0 for an
// empty pattern).
i32 FindFilesRecursive(const char16_t* folder, const CStr& pattern, std::vector<CStr>& names, bool stopAtFirst,
                       bool clearFirst);

// Empties names and fills it with the folders of the storage cards (their OS
// mount points); with skipRecovery a card whose name contains "recovery"
// in any case is left out. Returns the count.
i32 ListStorageCards(std::vector<CStr>& names, bool skipRecovery);

// Starts a program or opens a file. A bare name is taken from the program
// folder; a path is used as given (relative paths from the program folder).
// Nothing is ever searched for. The working folder is the program folder when
// empty. False when it does not start.
bool LaunchProgram(const CStr& workingFolder, const CStr& program);

// Text-entry dialogs ask for a keyboard layout type (0 alphabetical, 1 QWERTY)
// and mode when they come to the top: both are kept when either differs
// ("xmlDlg.keybLayoutType" signals its change). Nothing without the frame.
void SelectKeyboardTemplate(i32 layoutType, i32 keyboardMode);

// Milestones of start-up; does nothing. Any thread.
void TraceCheckpoint(const char* module, const char16_t* message);
