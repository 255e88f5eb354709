/*
 * Serves the frame with settings lookup, platform identity, rotation and backlight, the
 * single-instance lock, screenshots, file searches and program launch. What must last between
 * calls sits in one static ServiceState, which the setters fill and the other calls read. Paths
 * arrive as wide text, possibly with backslashes, and become UTF-8 with forward slashes before
 * they are used. ListenForRaiseRequests works only after CheckSingleInstance has acquired the
 * lock.
 */
#include "shell/shell_services.h"

#include "core/app_folder.h"
#include "core/char_class.h"
#include "core/ini_file.h"
#include "core/text_convert.h"
#include "gui/app_hooks.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/instance_lock.h"
#include "platform/launch.h"
#include "platform/paths.h"
#include "platform/png_io.h"
#include "platform/safe_file.h"
#include "platform/system_info.h"
#include "shell/frame_state.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// --- settings.ini ---

// --- platform and window ---

struct ServiceState
{
    CStr platformType;
    CStr deviceName;
    CStr manufacturer;
    // Borrowed: the setter stores only the pointer, so the owner must replace or clear it before
    // the display goes away.
    plat::Display* display = nullptr;
    plat::MessageQueue* queue = nullptr;
    i32 startRotation = 0;
    bool keepBacklight = false;
    // The requirement last asked for; ApplyBacklightRequirement compares with it to pass on
    // changes only.
    bool requirementHeld = false;
    bool keepAwakeStarted = false;
    u32 lastKeepAwake = 0;
    u32 keepAwakeRenewals = 0;
    std::string lockFolder;
    std::unique_ptr<plat::InstanceLock> instanceLock;
};

ServiceState& State()
{
    static ServiceState state;
    return state;
}

// --- screenshots ---

void PutU16(std::string& out, u16 v)
{
    // Low byte first, because BMP fields are little-endian whatever the machine's own order.
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, u32 v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The largest number that fits the four digits of the file name; with 0 this makes 10000 possible
// names.
constexpr u32 kMaxScreenshotNumber = 9999;

std::string ToOs(const CStr& text)
{
    std::string s = WideToUtf8String(text);
    // The backslash byte does not occur inside a multi-byte UTF-8 sequence, so replacing byte by
    // byte cannot damage other characters.
    for (char& c : s)
    {
        if (c == '\\')
            c = '/';
    }
    return s;
}

// Creates the file only when it does not exist yet, and writes all bytes.
// A partly written file is removed. EEXIST in *exists tells a taken name.
bool WriteNewFile(const std::string& path, const std::string& bytes, bool* exists)
{
    *exists = false;
    // O_EXCL joins the existence test and the creation in one step, so two writers cannot both
    // take the same name.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        *exists = errno == EEXIST;
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size())
    {
        // write may take only part of the data, so the loop goes on from the count it reports; a
        // call interrupted by a signal is simply repeated.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // A delayed write error may show up only at close, so a failure here also counts as a failed
    // write.
    if (close(fd) != 0)
        ok = false;
    // This call created the file itself, so removing it does not lose an older one.
    if (!ok)
        unlink(path.c_str());
    return ok;
}

std::string ScreenshotName(const std::string& folder, u32 number)
{
    char name[32];
    // Number 7 gives "vlq_0007.bmp".
    std::snprintf(name, sizeof name, "%s_%04u.%s", "vlq", number, "bmp");
    return folder + "/" + name;
}

// --- file listing ---

char FoldAscii(char c)
{
    // Bytes outside A to Z stay as they are, so letters beyond ASCII must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "*" matches any run of bytes, "?" one byte; ASCII letters in any case.
bool WildcardMatch(const std::string& pattern, const std::string& name)
{
    // "*.*" stands for every name, even one without a dot, which the matching below would reject.
    if (pattern == "*.*" || pattern == "*")
        return true;
    size_t p = 0;
    size_t n = 0;
    // The position of the last star and the end of the run it covers. On a mismatch the run grows
    // by one byte and matching restarts behind the star. With "*.bmp" and "a.b.bmp" the star first
    // covers "a", fails at the second dot, then grows to "a." and "a.b", after which ".bmp" fits.
    // Earlier stars need no retry, since the last one can take up any further bytes.
    size_t starP = std::string::npos;
    size_t starN = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n])))
        {
            p++;
            n++;
        }
        else if (p < pattern.size() && pattern[p] == '*')
        {
            starP = p++;
            starN = n;
        }
        else if (starP != std::string::npos)
        {
            p = starP + 1;
            n = ++starN;
        }
        else
        {
            return false;
        }
    }
    // The name is used up here. Stars left over match an empty run, so "map*" accepts "map";
    // anything else left over means no match.
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

enum class EntryKind
{
    Missing,
    File,
    Folder,
    FolderLink,
    Other,
};

EntryKind KindOf(const std::string& path)
{
    struct stat st = {};
    // lstat looks at the link itself, so a link to a folder can be told from a real folder; stat
    // then follows the link.
    if (lstat(path.c_str(), &st) != 0)
        return EntryKind::Missing;
    if (S_ISLNK(st.st_mode))
    {
        // A link whose target cannot be reached is Other, not Missing, because the entry itself
        // exists.
        if (stat(path.c_str(), &st) != 0)
            return EntryKind::Other;
        if (S_ISDIR(st.st_mode))
            return EntryKind::FolderLink;
    }
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

void SplitPattern(const std::string& pattern, std::string& folder, std::string& namePattern)
{
    const size_t slash = pattern.rfind('/');
    if (slash == std::string::npos)
    {
        folder = ".";
        namePattern = pattern;
        return;
    }
    folder = slash == 0 ? "/" : pattern.substr(0, slash);
    namePattern = pattern.substr(slash + 1);
}

// Limits the recursion: matches in a folder at depth 64 are still listed, but its subfolders are
// not entered.
constexpr int kMaxFolderDepth = 64;

void FindFilesIn(const std::string& folder, const std::string& pattern, std::vector<CStr>& names, bool stopAtFirst,
                 int depth)
{
    const std::string resolved = plat::ResolvePath(folder);
    const std::vector<std::string> entries = plat::ListDirectory(resolved);
    // Files first, subfolders in a second pass, so with stopAtFirst a match in this folder wins
    // over one further down.
    for (const std::string& name : entries)
    {
        const std::string path = resolved == "/" ? "/" + name : resolved + "/" + name;
        const EntryKind kind = KindOf(path);
        // Missing covers an entry that vanished after the directory was read. Entries of kind
        // Other pass this test and can be listed.
        if (kind == EntryKind::Folder || kind == EntryKind::FolderLink || kind == EntryKind::Missing)
            continue;
        if (!WildcardMatch(pattern, name))
            continue;
        names.push_back(Utf8ToWide(path.c_str(), path.size()));
        if (stopAtFirst)
            return;
    }
    if (depth >= kMaxFolderDepth)
        return;
    for (const std::string& name : entries)
    {
        const std::string path = resolved == "/" ? "/" + name : resolved + "/" + name;
        // Linked folders are not entered, so a link back to a parent cannot send the search round
        // in circles.
        if (KindOf(path) != EntryKind::Folder)
            continue;
        FindFilesIn(path, pattern, names, stopAtFirst, depth + 1);
        // With stopAtFirst the list is empty when the search begins, so a name in it now means
        // that the call above found the match.
        if (stopAtFirst && !names.empty())
            return;
    }
}
}

// --- settings.ini ---

bool LoadSettingsIni()
{
    return LoadIniFile(IniFile::Global());
}

CStr GetIniString(const char16_t* section, const char16_t* key)
{
    return IniFile::Global().GetValue(CStr(section), CStr(key));
}

bool GetAppIniString(const char16_t* key, CStr& out)
{
    // out is overwritten in either case; an empty value leaves it empty and gives false.
    out = GetIniString(u"application", key);
    return out.IsNotEmpty();
}

bool ParseIntAuto(const char16_t* text, i32& out)
{
    if (!text)
        return false;
    u32 pos = 0;
    const size_t length = std::char_traits<char16_t>::length(text);
    return ScanCInt32(text, static_cast<u32>(std::min<size_t>(length, 0xFFFFFFFFu)), pos, out);
}

// Accepts "true" and "false" in any letter case, then tries a number, where 0 is false and any
// other value true. out is written only on success, so a caller can preset its default.
bool GetIniBool(const char16_t* section, const char16_t* key, bool& out)
{
    CStr value = GetIniString(section, key);
    if (value.IsEmpty())
        return false;
    value.MakeLower();
    if (value == u"true")
    {
        out = true;
        return true;
    }
    if (value == u"false")
    {
        out = false;
        return true;
    }
    i32 number = 0;
    if (!ParseIntAuto(value, number))
        return false;
    out = number != 0;
    return true;
}

bool GetAppIniInt(const char16_t* key, i32& out)
{
    const CStr value = GetIniString(u"application", key);
    i32 number = 0;
    if (!ParseIntAuto(value, number))
        return false;
    // Assigned only after a successful parse, so a default already in out survives a missing or
    // unreadable value.
    out = number;
    return true;
}

// --- platform detection ---

void DetectPlatform()
{
    const plat::DeviceDescription d = plat::ReadDeviceDescription();
    ServiceState& s = State();
    s.platformType = Utf8ToWide(d.platformType.c_str(), d.platformType.size());
    s.deviceName = Utf8ToWide(d.deviceName.c_str(), d.deviceName.size());
    s.manufacturer = Utf8ToWide(d.manufacturer.c_str(), d.manufacturer.size());
    // settings.ini may choose the platform type ("smartphone": the key-driven
    // device) over the system's.
    CStr chosen;
    if (GetAppIniString(u"platform", chosen))
        s.platformType = chosen;
}

void GetPlatformInfo(CStr& platformType, CStr& deviceName, CStr& manufacturer)
{
    // An empty type stands for "not detected yet": the first query runs the detection, and later
    // ones do so again only while the type is still empty.
    if (State().platformType.IsEmpty())
        DetectPlatform();
    platformType = State().platformType;
    deviceName = State().deviceName;
    manufacturer = State().manufacturer;
}

// --- window, backlight and single instance ---

void SetShellDisplay(plat::Display* display)
{
    State().display = display;
}

plat::Display* GetShellDisplay()
{
    return State().display;
}

void SetShellMessageQueue(plat::MessageQueue* queue)
{
    State().queue = queue;
}

void SetStartRotation(i32 degrees)
{
    // Only 90 and 270 are kept; any other angle, 180 included, becomes 0.
    State().startRotation = degrees == 90 || degrees == 270 ? degrees : 0;
}

i32 GetStartRotation()
{
    return State().startRotation;
}

i32 QueryDisplayRotation()
{
    const ServiceState& s = State();
    // Until a display is set, the start rotation is the answer.
    return s.display ? s.display->GetRotation() : s.startRotation;
}

bool ChangeDisplayRotation(i32 degrees)
{
    ServiceState& s = State();
    if (!s.display || !s.queue)
        return false;
    return s.display->SetRotation(degrees, *s.queue);
}

void ApplyBacklightRequirement(bool take)
{
    ServiceState& s = State();
    if (take == s.requirementHeld)
        return;
    s.requirementHeld = take;
    if (s.display)
        s.display->KeepScreenOn(take);
}

bool IsBacklightRequirementHeld()
{
    return State().requirementHeld;
}

void SetBacklightKeepAlive(bool on)
{
    State().keepBacklight = on;
    ApplyBacklightRequirement(on);
}

bool GetBacklightKeepAlive()
{
    return State().keepBacklight;
}

// Meant to be called again and again. The first call that passes the test only starts the
// interval: begun at tick 1000, calls before tick 3000 do nothing, and the next one renews and
// starts a new interval.
void KeepDeviceAwake()
{
    ServiceState& s = State();
    if (g_frameState.minimized || !s.keepBacklight)
        return;
    const u32 now = plat::TickMs();
    if (!s.keepAwakeStarted)
    {
        s.keepAwakeStarted = true;
        s.lastKeepAwake = now;
        return;
    }
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000700 it is 0x800, or 2048, so a renewal is due.
    if (static_cast<i32>(now - s.lastKeepAwake) < 2000)
        return;
    s.lastKeepAwake = now;
    // Counts each interval that came due, even when there is no display to tell.
    s.keepAwakeRenewals++;
    if (s.display && s.requirementHeld)
        s.display->KeepScreenOn(true);
}

u32 GetKeepAwakeRenewals()
{
    return State().keepAwakeRenewals;
}

// The lock is per device root, so kits under different roots (and tests)
// run side by side. FNV-1a keeps the name the same across builds.
std::string InstanceLockName()
{
    u32 hash = 2166136261u;
    for (unsigned char c : plat::DeviceRoot())
    {
        // The order matters: FNV-1a mixes the byte in first and multiplies afterwards. The u32
        // product is meant to wrap. A different order would give another lock name for the same
        // root.
        hash ^= c;
        hash *= 16777619u;
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", hash);
    return std::string("Velquor_UniqueFlag") + suffix;
}

bool CheckSingleInstance(const CStr& className, const CStr& title)
{
    // The window is known by the lock of this device root, whatever its class and title.
    (void)className;
    (void)title;
    ServiceState& s = State();
    // A repeated call must not compete with the lock this process already holds.
    if (s.instanceLock && s.instanceLock->Held())
        return false;
    auto lock = std::make_unique<plat::InstanceLock>(InstanceLockName(), s.lockFolder);
    if (lock->Acquire())
    {
        // Kept in the state so that the lock lasts beyond this call; a lock that was not acquired
        // is destroyed on return.
        s.instanceLock = std::move(lock);
        return false;
    }
    // Another holder exists, so the answer now depends on whether it took the request to raise its
    // window.
    return lock->AskHolderToRaise();
}

bool ListenForRaiseRequests(std::function<void()> onRaise)
{
    ServiceState& s = State();
    if (!s.instanceLock || !s.instanceLock->Held())
        return false;
    return s.instanceLock->Listen(std::move(onRaise));
}

void SetInstanceLockFolder(const std::string& folder)
{
    // The current lock object belongs to the old folder, so it is dropped first; the next
    // CheckSingleInstance makes one in the new folder.
    State().instanceLock.reset();
    State().lockFolder = folder;
}

int ShowTaskBar(bool show)
{
    (void)show;
    return -1;
}

// --- screenshots ---

std::string EncodeScreenBmp(const ScreenImage& image)
{
    // The stride is counted in pixels, not bytes, and may be larger than the width when rows carry
    // padding.
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.stridePixels < image.width)
        return {};
    // Computed in 64 bits so that the limit is tested before anything can wrap; 480 x 272 gives
    // 522240 bytes. The limit keeps the whole file size within a signed 32-bit number.
    const u64 pixelBytes = static_cast<u64>(image.width) * static_cast<u64>(image.height) * 4;
    if (pixelBytes > 0x7FFFFFFFull - kBmpFileHeaderSize - kBmpInfoHeaderSize)
        return {};
    const u32 offset = kBmpFileHeaderSize + kBmpInfoHeaderSize;
    std::string out;
    out.reserve(offset + pixelBytes);
    out += "BM";
    PutU32(out, static_cast<u32>(pixelBytes) + offset);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU32(out, offset);
    PutU32(out, kBmpInfoHeaderSize);
    PutU32(out, static_cast<u32>(image.width));
    PutU32(out, static_cast<u32>(-image.height)); // negative: rows top first
    PutU16(out, 1);                                 // planes
    PutU16(out, 32);                                // bits per pixel
    for (int i = 0; i < 6; i++)                     // BI_RGB, then sizes, resolutions, colours: 0
        PutU32(out, 0);
    // Rows are written without padding: at four bytes per pixel they already end on the four-byte
    // boundary that BMP requires.
    for (i32 y = 0; y < image.height; y++)
    {
        const u16* row = image.pixels + static_cast<size_t>(y) * static_cast<size_t>(image.stridePixels);
        for (i32 x = 0; x < image.width; x++)
        {
            u8 r = 0;
            u8 g = 0;
            u8 b = 0;
            plat::Rgb565ToRgb(row[x], r, g, b);
            // BMP stores blue first; the fourth byte of a 32-bit BI_RGB pixel is unused.
            out.push_back(static_cast<char>(b));
            out.push_back(static_cast<char>(g));
            out.push_back(static_cast<char>(r));
            out.push_back(0);
        }
    }
    return out;
}

bool WriteScreenshot(const ScreenImage& image, const CStr& path, CStr* writtenPath)
{
    const std::string bytes = EncodeScreenBmp(image);
    if (bytes.empty())
        return false;
    // A given path is used as it is and leaves the counter alone; numbered names are only for
    // calls without a path.
    if (path.IsNotEmpty())
    {
        const std::string target = ToOs(path);
        if (!plat::WriteFileSynced(target, bytes.data(), bytes.size()))
            return false;
        if (writtenPath)
            *writtenPath = path;
        return true;
    }

    std::string folder = plat::ResolvePath(plat::DevicePath("\\Screens\\"));
    plat::MakeDirectories(folder);
    const std::string counterPath = folder + "/!scr.tmp";
    u32 first = 0;
    if (plat::FileExists(counterPath))
    {
        std::string counter;
        // An empty counter file starts at 0; a stored number continues after it.
        if (plat::ReadWholeFile(counterPath, counter, 64) && counter.size() >= 4)
        {
            // Lowest byte first, matching the write below: the bytes 2C 01 00 00 mean 300, so the
            // search starts at 301.
            const u32 stored = static_cast<u8>(counter[0]) | static_cast<u8>(counter[1]) << 8
                               | static_cast<u8>(counter[2]) << 16 | static_cast<u32>(static_cast<u8>(counter[3])) << 24;
            // A stored 9999 starts over at 0, and so does any larger value.
            first = stored < kMaxScreenshotNumber ? stored + 1 : 0;
        }
    }
    // The first free number from there on, wrapping once; never an existing file.
    for (u32 i = 0; i <= kMaxScreenshotNumber; i++)
    {
        // With first at 9998 the tries run 9998, 9999, 0, 1 and on to 9997, so each number is
        // tried at most once.
        const u32 number = (first + i) % (kMaxScreenshotNumber + 1);
        const std::string name = ScreenshotName(folder, number);
        bool exists = false;
        if (WriteNewFile(name, bytes, &exists))
        {
            const u8 stored[4] = {static_cast<u8>(number), static_cast<u8>(number >> 8), static_cast<u8>(number >> 16),
                                  static_cast<u8>(number >> 24)};
            // The counter only tells where to start looking, so a failed write here does not fail
            // the screenshot; the exclusive creation is what protects existing files.
            plat::WriteFileSynced(counterPath, stored, sizeof stored);
            if (writtenPath)
                *writtenPath = Utf8ToWide(name.c_str(), name.size());
            return true;
        }
        // Any failure other than a taken name, such as a full disk, would likely repeat for the
        // other numbers, so the search ends.
        if (!exists)
            return false;
    }
    return false;
}

// --- files, storage cards and programs ---

i32 ListFilesByPattern(const CStr& pattern, std::vector<CStr>& names, bool includeHidden)
{
    names.clear();
    if (pattern.IsEmpty())
        return 0;
    std::string folder;
    std::string namePattern;
    SplitPattern(ToOs(pattern), folder, namePattern);
    if (namePattern.empty())
        return 0;
    const std::string resolved = plat::ResolvePath(folder);
    const std::string whole = WideToUtf8String(pattern);
    bool first = true;
    for (const std::string& name : plat::ListDirectory(resolved))
    {
        if (!WildcardMatch(namePattern, name))
            continue;
        // A bare file name that is its own first match gives 0, not a list of one. Entry names
        // hold no slash, so a pattern with a folder part does not end here.
        if (first && name == whole)
            return 0;
        // Cleared before the kind and hidden tests, so a match they skip still counts as the
        // first.
        first = false;
        if (KindOf(resolved + "/" + name) != EntryKind::File)
            continue;
        if (!includeHidden && name[0] == '.')
            continue;
        // Names come without their folder, whereas FindFilesRecursive delivers whole paths.
        names.push_back(Utf8ToWide(name.c_str(), name.size()));
    }
    return static_cast<i32>(names.size());
}

i32 FindFilesRecursive(const char16_t* folder, const CStr& pattern, std::vector<CStr>& names, bool stopAtFirst,
                       bool clearFirst)
{
    if (clearFirst)
        names.clear();
    if (pattern.IsEmpty())
        return 0;
    // A null folder means the device root, and so does an empty one, through the test below.
    std::string start = folder ? ToOs(CStr(folder)) : plat::DeviceRoot();
    // FindFilesIn adds its own slash between folder and name, so trailing ones go; a lone "/"
    // stays.
    while (start.size() > 1 && start.back() == '/')
        start.pop_back();
    if (start.empty())
        start = plat::DeviceRoot();
    const size_t before = names.size();
    // With stopAtFirst, a name kept from an earlier search already answers the question, so
    // nothing is searched. The result counts such kept names too.
    if (!(stopAtFirst && before > 0))
        FindFilesIn(start, ToOs(pattern), names, stopAtFirst, 0);
    return static_cast<i32>(names.size());
}

i32 ListStorageCards(std::vector<CStr>& names, bool skipRecovery)
{
    names.clear();
    for (const std::string& folder : plat::StorageCardFolders())
    {
        CStr name = Utf8ToWide(folder.c_str(), folder.size());
        if (skipRecovery)
        {
            // Only the copy is lowered for the comparison; the listed name keeps its spelling.
            CStr lower = name;
            lower.MakeLower();
            const std::string text = WideToUtf8String(lower);
            if (text.find("recovery") != std::string::npos)
                continue;
        }
        names.push_back(name);
    }
    return static_cast<i32>(names.size());
}

bool LaunchProgram(const CStr& workingFolder, const CStr& program)
{
    if (program.IsEmpty())
        return false;
    const std::string appFolder = ToOs(GetAppFolder());
    std::string path = ToOs(program);
    // A relative program, like a relative working folder below, is taken from the application
    // folder and not from the process's current one.
    if (path[0] != '/')
        path = appFolder + "/" + path;
    std::string folder = workingFolder.IsEmpty() ? appFolder : ToOs(workingFolder);
    if (folder[0] != '/')
        folder = appFolder + "/" + folder;
    return plat::StartProgram(plat::ResolvePath(path), plat::ResolvePath(folder));
}

void SelectKeyboardTemplate(i32 layoutType, i32 keyboardMode)
{
    // Without registered hooks the choice is dropped, not stored for later.
    if (IAppFrameHooks* hooks = GetAppFrameHooks())
        hooks->SetKeyboardLayoutType(layoutType, keyboardMode);
}

void TraceCheckpoint(const char* module, const char16_t* message)
{
    (void)module;
    (void)message;
}
