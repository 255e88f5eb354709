// Track files as they come from storage: the input is written as a track
// file and loaded, summarised and appended to (which converts an older file
// and cuts a partial record); the points loaded must be whole records.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text_convert.h"
#include "tracks/track.h"

namespace
{
const std::string& Folder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/vq_fuzz_track_XXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/tmp") + "/";
    }();
    return folder;
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    return ok;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    CTrack track;
    track.SetFolder(Utf8ToWide(Folder().data(), Folder().size()));
    const CStr name(u"fuzz.vqt");
    if (!WriteInput(track.TrackPath(name), data, size))
        return 0;
    if (track.Load(name) == 0 && size >= 3 && data[0] == 'b' && data[1] == '0' && data[2] == '2' &&
        track.GetPointCount() != (size - 3) / kTrackPointSize)
        __builtin_trap();
    TrackStatistics statistics;
    if (track.GetStatistics(name, &statistics) == 0 && statistics.points == 0)
        __builtin_trap();
    if (track.OpenForAppend(name, 1) == 0)
    {
        track.AddPoint(TrackPoint());
        track.CloseWriter();
        if (track.Load(name) != 0 || track.GetPointCount() == 0)
            __builtin_trap();
    }
    return 0;
}
