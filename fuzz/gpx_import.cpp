// GPX documents as they come from a user's folder: the input is converted
// into a track file and loaded back; every record written must be whole and
// the conversion never leaves a half record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "core/text_convert.h"
#include "tracks/track.h"

namespace
{
const std::string& Folder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/vq_fuzz_gpx_XXXXXX";
        const std::string root = std::string(mkdtemp(pattern) ? pattern : "/tmp") + "/";
        ::mkdir((root + "GPX").c_str(), 0700);
        return root;
    }();
    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    CTrack track;
    track.SetFolder(Utf8ToWide(Folder().data(), Folder().size()));
    std::FILE* f = std::fopen((Folder() + "GPX/fuzz.gpx").c_str(), "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written)
        return 0;
    const CStr output(u"fuzz.vqt");
    std::remove(track.TrackPath(output).c_str());
    track.ConvertGpxFile(CStr(u"fuzz.gpx"), output);
    struct stat st{};
    if (::stat(track.TrackPath(output).c_str(), &st) == 0 && (st.st_size - 3) % kTrackPointSize != 0)
        __builtin_trap();
    if (track.Load(output) != 0)
        __builtin_trap();
    if (track.GetPointCount() != static_cast<u32>((st.st_size - 3) / kTrackPointSize))
        __builtin_trap();
    return 0;
}
