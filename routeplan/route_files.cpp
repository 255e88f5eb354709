/*
 * Keeps route plans as files by name and converts between a plan and its byte image. Load, save,
 * remove and rename first turn the name into a path with RouteFilePath; an empty path means the
 * name was refused and ends the operation with a log line. Loading hands the bytes to
 * ParseRouteFile, which picks the layout by the first four bytes. Saving builds and measures the
 * image in memory, asks before replacing, writes a temporary and moves it over the target.
 */
#include "routeplan/route_files.h"

#include "core/app_folder.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/text_convert.h"
#include "gui/app_hooks.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "shell/app_frame.h"
#include "shell/frame_state.h"

#include <sys/stat.h>

void (*g_routeSaveBeforeReplace)() = nullptr;

namespace
{
// The older layout keeps texts of 1 to 254 units; any other length stands
// for an empty text with nothing after it.
constexpr u32 kOlderTextLimit = 255;
// The temporary beside the route files while one is saved; the lists leave
// names starting with "." out.
constexpr char kSaveTemporary[] = ".saving.tmp";

void Refused(const char* what, const CStr& name)
{
    LogPrintf("route file: %s refused: \"%s\"", what, WideToUtf8String(name).c_str());
}

// Lets the owner write the file (the device cleared its attributes first),
// when it exists.
void MakeWritable(const std::string& path)
{
    // Adds the owner's write bit and keeps the other mode bits: 0444 becomes 0644. A path that
    // does not exist is left alone.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        ::chmod(path.c_str(), st.st_mode | S_IWUSR);
}

// A count of the older layout: an i32 as its list variables read it; none
// below 1.
u32 ReadOlderCount(RouteDataReader& reader)
{
    // Read as signed so that a stored -1 means an empty list and not 4,294,967,295 elements.
    const i32 count = reader.ReadI32();
    return count > 0 ? static_cast<u32>(count) : 0;
}

CStr ReadOlderText(RouteDataReader& reader)
{
    // A length of 3 consumes 4 + 6 bytes; a length of 0 or 300 consumes only the 4 length bytes,
    // and the next read continues right after them.
    const u32 length = reader.ReadU32();
    if (reader.Failed() || length == 0 || length >= kOlderTextLimit)
        return CStr();
    return reader.ReadUnits(length);
}

// Lists grow element by element within the bytes that are there: a count
// never allocates anything by itself.
void ReadOlderTexts(RouteDataReader& reader, std::vector<CStr>& out)
{
    const u32 count = ReadOlderCount(reader);
    for (u32 i = 0; i < count && !reader.Failed(); i++)
    {
        CStr text = ReadOlderText(reader);
        // The read that ran out of bytes also returns an empty text, which must not enter the list
        // as an element.
        if (!reader.Failed())
            out.push_back(text);
    }
}

void ReadOlderInts(RouteDataReader& reader, std::vector<i32>& out)
{
    const u32 count = ReadOlderCount(reader);
    for (u32 i = 0; i < count && !reader.Failed(); i++)
    {
        const i32 value = reader.ReadI32();
        if (!reader.Failed())
            out.push_back(value);
    }
}

bool ParseOlderLayout(const u8* data, size_t size, RoutePlan& plan)
{
    // The reads below have to stay in file order, since nothing in the layout marks where a list
    // begins. A failure in one of them makes the later ones fail too, so a single check after the
    // last list is enough.
    RouteDataReader reader(data, size);
    const u8 startFromGps = reader.ReadU8();
    std::vector<CStr> icons, texts;
    std::vector<i32> latitudes, longitudes;
    ReadOlderTexts(reader, icons);
    ReadOlderTexts(reader, texts);
    ReadOlderInts(reader, latitudes);
    ReadOlderInts(reader, longitudes);
    if (reader.Failed())
        return false;
    CBoolListCVar flags{CStr()};
    // The flag list is parsed by the list variable itself, which takes a buffer and a position, so
    // it gets the bytes from the reader's position to the end and starts at 0.
    const CStrA rest(data + reader.Position(), static_cast<u32>(size - reader.Position()));
    u32 position = 0;
    if (!flags.LoadBinary(rest, position))
        return false;
    const size_t count = flags.GetSize();
    // Three flags with five texts give three points and the surplus texts are dropped; three flags
    // with two latitudes fail the file.
    if (icons.size() < count || texts.size() < count || latitudes.size() < count || longitudes.size() < count)
        return false;
    // The points are built aside and plan is first touched when nothing can fail any more.
    // dontRoute and spare keep their default 0, because this layout has no field for them.
    std::vector<RoutePoint> points(count);
    for (size_t i = 0; i < count; i++)
    {
        points[i].icon = icons[i];
        points[i].text = texts[i];
        points[i].position = CGeoPoint(latitudes[i], longitudes[i]);
        points[i].hasPosition = flags.GetAt(static_cast<u32>(i)) ? 1 : 0;
    }
    plan.startFromGps = startFromGps != 0 ? 1 : 0;
    plan.points = std::move(points);
    return true;
}

bool AskOverwrite()
{
    // Nobody can answer without the application: the file stays.
    if (!g_pApp)
        return false;
    // Only the answer 1 counts as consent; with any other result the existing file stays.
    return g_pApp->RunConfirmBox(/*boxType=*/1, CStr(u"dlg_rted_confirm_rs_overwrite"), /*typeArgument=*/0,
                                 /*panel=*/0) == 1;
}
} // namespace

CStr RouteFolder()
{
    return GetAppFolder() + u"/routes/";
}

bool EnsureRouteFolder()
{
    return plat::MakeDirectories(WideToUtf8String(RouteFolder()));
}

std::string RouteFilePath(const CStr& name)
{
    // The empty result is the refusal signal that the file operations below test for, so a valid
    // name must never map to an empty path.
    if (!IsPlainFileName(name))
        return std::string();
    return WideToUtf8String(RouteFolder() + name);
}

bool ParseRouteFile(const u8* data, size_t size, RoutePlan& plan)
{
    // The lower bound also guarantees that the magic can be read and that size - 4 below cannot
    // wrap around.
    if (size < kMinRouteFileSize || size > kMaxRouteFileSize)
        return false;
    // A reader of its own looks at the magic, because the older layout has its start-from-GPS byte
    // at offset 0 and must be parsed from there again.
    RouteDataReader magic(data, size);
    if (magic.ReadU32() != kRouteFileMagic)
        return ParseOlderLayout(data, size, plan);
    RouteDataReader reader(data + 4, size - 4);
    // ReadRoutePlan fills its target while it reads, so a file that breaks off in the third point
    // would otherwise leave a half-read plan with the caller.
    RoutePlan parsed;
    ReadRoutePlan(reader, parsed);
    if (reader.Failed())
        return false;
    plan = std::move(parsed);
    return true;
}

CStrA BuildRouteFile(const RoutePlan& plan)
{
    // Version and start-from-GPS byte are put here because WriteRoutePlan adds only the point
    // count and the records. The order must match ReadRoutePlan. A plan without points gives 4 + 4
    // + 1 + 4 = 13 bytes.
    ByteWriter bytes;
    bytes.PutU32(kRouteFileMagic);
    bytes.PutU32(kRoutePlanVersion);
    bytes.PutU8(static_cast<u8>(plan.startFromGps));
    WriteRoutePlan(bytes, plan.points);
    CStrA image;
    AppendBytes(image, bytes);
    return image;
}

bool LoadRouteFile(const CStr& name, RoutePlan& plan)
{
    const std::string path = RouteFilePath(name);
    if (path.empty())
    {
        Refused("load", name);
        return false;
    }
    std::string bytes;
    if (!plat::ReadWholeFile(path, bytes, kMaxRouteFileSize))
        return false;
    if (!ParseRouteFile(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), plan))
    {
        LogPrintf("route file: \"%s\" is not a route", WideToUtf8String(name).c_str());
        return false;
    }
    return true;
}

bool SaveRouteFile(const CStr& name, const RoutePlan& plan)
{
    const std::string path = RouteFilePath(name);
    if (path.empty())
    {
        Refused("save", name);
        return false;
    }
    const CStrA image = BuildRouteFile(plan);
    // Tested before the overwrite question, so the user is not asked about a save that would be
    // refused anyway.
    if (image.GetLength() > kMaxRouteFileSize)
    {
        LogPrintf("route file: \"%s\" not saved: %u bytes would never load again", WideToUtf8String(name).c_str(),
                  image.GetLength());
        return false;
    }
    if (plat::FileExists(path))
    {
        if (!AskOverwrite())
        {
            QueueCommand(CStr(u"SaveRoute"));
            return true;
        }
        MakeWritable(path);
    }
    if (!EnsureRouteFolder())
        return false;
    // The temporary lies in the same folder as the target, so the last step is a rename within one
    // directory. Its name is fixed, so two saves must not overlap.
    const std::string temporary = WideToUtf8String(RouteFolder()) + kSaveTemporary;
    if (!plat::WriteFileSynced(temporary, image.GetData(), image.GetLength()))
        return false;
    if (g_routeSaveBeforeReplace)
        g_routeSaveBeforeReplace();
    if (!plat::ReplaceFile(temporary, path))
    {
        // A failed replacement should not leave the temporary in the folder.
        plat::RemoveFile(temporary);
        return false;
    }
    return true;
}

bool RemoveRouteFile(const CStr& name)
{
    const std::string path = RouteFilePath(name);
    if (path.empty())
    {
        Refused("remove", name);
        return false;
    }
    MakeWritable(path);
    return plat::RemoveFile(path);
}

bool RenameRouteFile(const CStr& from, const CStr& to)
{
    const std::string fromPath = RouteFilePath(from);
    const std::string toPath = RouteFilePath(to);
    if (fromPath.empty() || toPath.empty())
    {
        // When both names are refused, the log shows the old one.
        Refused("rename", fromPath.empty() ? from : to);
        return false;
    }
    // Tested before MakeWritable, so a rename refused here leaves the old file's mode as it was.
    // Renaming an existing file to its own name ends here too.
    if (plat::FileExists(toPath))
        return false;
    MakeWritable(fromPath);
    // The move itself also refuses to replace, which covers a target that appears after the test
    // above.
    return plat::RenameNoReplace(fromPath, toPath);
}
