#include "routing/route_search_params.h"

#include "core/app_folder.h"
#include "core/text_convert.h"
#include "platform/paths.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include <sys/stat.h>

namespace
{
constexpr u32 kValuesPerGroup = 5;
// fgets buffer: a longer line comes in pieces of 255 characters.
constexpr int kLineBufferSize = 256;

u32& Field(RouteSearchParams& params, u32 index)
{
    switch (index)
    {
    case 0:
        return params.farDistance;
    case 1:
        return params.nearDistance;
    case 2:
        return params.farFactor;
    case 3:
        return params.middleFactor;
    default:
        return params.nearFactor;
    }
}
} // namespace

bool ScanUnsigned(const char* text, u32& value)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(*p))
        return false;
    u64 v = 0;
    for (; std::isdigit(*p); p++)
    {
        v = v * 10 + static_cast<u64>(*p - '0');
        if (v > 0xFFFFFFFFull)
            return false;
    }
    // "%u" would hand back -5 as 4294967291; a negative number is no value.
    if (negative && v != 0)
        return false;
    value = static_cast<u32>(v);
    return true;
}

u32 RouteParameterGroups(const CStr& regionCode)
{
    const bool rus = regionCode.GetLength() >= 3 && regionCode.GetAt(0) == u'r' && regionCode.GetAt(1) == u'u' &&
                     regionCode.GetAt(2) == u's';
    return rus ? 2 : 1;
}

u32 ReadRouteParameters(std::FILE* file, RouteSearchParams& params, u32 groups)
{
    // The group counter starts at -1 and the reading ends when it reaches
    // groups - 1; the later groups write the same fields again.
    const i32 lastGroup = static_cast<i32>(groups) - 1;
    i32 group = -1;
    u32 field = 0;
    u32 taken = 0;
    char line[kLineBufferSize];
    while (group < lastGroup && std::fgets(line, sizeof line, file))
    {
        u32 value = 0;
        if (!ScanUnsigned(line, value))
            continue;
        Field(params, field) = value;
        taken++;
        if (++field == kValuesPerGroup)
        {
            field = 0;
            group++;
        }
    }
    return taken;
}

CStr RouteParameterFilePath(const RoutingContext& context)
{
    if (context.parameterFile.IsNotEmpty())
        return context.parameterFile;
    CStr path = GetAppFolder();
    path += u"/hl.cfg";
    return path;
}

namespace
{
// Seconds within which a time of change vouches for nothing (see
// ParameterFileMemo).
constexpr i64 kRacyNs = 2'000'000'000;

FileStamp StampOf(const struct stat& st)
{
    FileStamp stamp;
    stamp.device = static_cast<u64>(st.st_dev);
    stamp.inode = static_cast<u64>(st.st_ino);
    stamp.size = static_cast<u64>(st.st_size);
    stamp.modifiedNs = static_cast<i64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<i64>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return stamp;
}

// Milliseconds of the system's coarse monotonic clock: the file system's
// changes happen in real time, whatever clock a test runs the program on.
u64 CoarseMonotonicMs()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<u64>(now.tv_sec) * 1000 + static_cast<u64>(now.tv_nsec) / 1'000'000;
}

// The stamp of a path, or false when it cannot be had.
bool Stamp(const std::string& path, FileStamp& stamp)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    stamp = StampOf(st);
    return true;
}

// Whether a stamp taken now can tell a later change: its time of change
// lies far enough in the past for a new change to give another.
bool Settled(const FileStamp& stamp)
{
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const i64 nowNs = static_cast<i64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return stamp.modifiedNs < nowNs - kRacyNs;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}
} // namespace

void LoadRouteParameterFile(RoutingContext& context, const CStr& regionCode)
{
    context.params.laterModeBudget = kLaterModeBudget;
    context.params.firstModeBudget = kFirstModeBudget;

    // The context's own path is not copied: a plan reads it at every start.
    CStr programFolderPath;
    if (context.parameterFile.IsEmpty())
        programFolderPath = RouteParameterFilePath(context);
    const CStr& askedPath = context.parameterFile.IsEmpty() ? programFolderPath : context.parameterFile;
    const u32 groups = RouteParameterGroups(regionCode);
    ParameterFileMemo& memo = context.parameterMemo;

    // An unchanged file gives what it gave; a folder unchanged since the
    // file was missing still lacks it. One look at the file system either way,
    // and none just after the last.
    const u64 nowMs = CoarseMonotonicMs();
    if (memo.valid && memo.askedPath == askedPath && memo.groups == groups)
    {
        bool unchanged = nowMs - memo.lookedAtMs < kParameterFileLookMs;
        if (!unchanged)
        {
            FileStamp now;
            unchanged = Stamp(memo.missing ? memo.folder : memo.file, now) && now == memo.stamp;
            memo.lookedAtMs = nowMs;
        }
        if (unchanged)
        {
            for (u32 i = 0; i < memo.fields; i++)
                Field(context.params, i) = memo.values[i];
            return;
        }
    }
    const std::string path = WideToUtf8String(askedPath);
    memo = ParameterFileMemo();
    memo.lookedAtMs = nowMs;
    memo.askedPath = askedPath;
    memo.folder = FolderOf(path);
    memo.groups = groups;

    // The folder's stamp comes first, so a file made after it is noticed.
    FileStamp folder;
    const bool haveFolder = Stamp(memo.folder, folder);
    std::string name = path;
    std::FILE* file = std::fopen(name.c_str(), "r");
    if (!file)
    {
        name = plat::ResolvePath(path);
        file = std::fopen(name.c_str(), "r");
    }
    if (!file)
    {
        // Every parameter keeps its value.
        memo.missing = true;
        memo.stamp = folder;
        memo.valid = haveFolder && Settled(folder);
        return;
    }
    struct stat st;
    const bool haveFile = ::fstat(fileno(file), &st) == 0;
    RouteSearchParams read = context.params;
    const u32 taken = ReadRouteParameters(file, read, groups);
    std::fclose(file);
    memo.fields = std::min(taken, kValuesPerGroup);
    for (u32 i = 0; i < memo.fields; i++)
        Field(context.params, i) = memo.values[i] = Field(read, i);
    memo.file = name;
    if (haveFile)
    {
        memo.stamp = StampOf(st);
        memo.valid = Settled(memo.stamp);
    }
}
