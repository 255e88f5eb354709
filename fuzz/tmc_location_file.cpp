// Location files of any content: every walk must end (within the items its
// table's range can hold, in both directions) and read nothing outside the
// file. The first eight bytes choose the message; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "traffic/tmc_location_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    TmcMessageRecord record;
    record.SetU8(kTmcRecKeyHigh, data[0]);
    record.SetU8(kTmcRecKeyLow, data[1]);
    record.SetU16(kTmcRecLocation, static_cast<uint16_t>(data[2] | data[3] << 8));
    record.SetU8(kTmcRecDirection, data[4] & 1);
    record.SetU8(kTmcRecExtent, data[5] & 7);
    record.SetU32(kTmcRecBothDirections, data[6] & 1);
    char path[] = "/tmp/vq_fuzz_tmcXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    const ssize_t written = write(fd, data + 8, size - 8);
    close(fd);
    if (written == static_cast<ssize_t>(size - 8))
    {
        CTmcLocationFile file;
        if (file.Open(path) && file.BeginWalk(record))
        {
            // Each direction reads at most its range's items; two directions.
            const uint64_t limit = 2 * (static_cast<uint64_t>(file.range.end - file.range.start) / 5 + 2);
            uint64_t links = 0;
            while (file.NextLink().linkId != 0xFFFFFFFF)
                if (++links > limit)
                    __builtin_trap();
        }
    }
    unlink(path);
    return 0;
}
