// Lines from gpsd (or from whatever answers on its port) through the client's
// JSON reader. Whatever it accepts must hold values the client can use.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/gpsd_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::GpsdReport report;
    if (!plat::ParseGpsdReport(std::string_view(reinterpret_cast<const char*>(data), size), report))
        return 0;
    const plat::GpsdFix& fix = report.fix;
    if (fix.mode < 0 || fix.mode > 3 || fix.satellites.size() > 256)
        __builtin_trap();
    for (const plat::GpsdSatellite& s : fix.satellites)
    {
        if (s.prn < 1 || s.prn > 1000)
            __builtin_trap();
    }
    if (fix.hasTime && (fix.month > 99 || fix.second > 99))
        __builtin_trap();
    return 0;
}
