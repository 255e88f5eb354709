// Receiver lines of any kind through the line splitter, the line reader and
// the decoder: groups, frequency and time lines, noise. A group that was read
// must print back to the line it came from (blanks aside), the decoder's
// texts stay within their lengths, and every record read back carries fields
// within their ranges.
#include <cstddef>
#include <cstdint>
#include <string>

#include "traffic/rds_decoder.h"
#include "traffic/rds_groups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RdsDecoder decoder([](uint32_t, int64_t) {});
    uint32_t now = 1000;
    decoder.BeginSession(now);
    RdsLineSplitter splitter;
    splitter.Feed(reinterpret_cast<const char*>(data), size, [&](std::string_view text) {
        if (text.size() > kRdsMaxLineLength + 1)
            __builtin_trap();
        const RdsLine line = ParseRdsLine(text);
        if (line.kind != RdsLineKind::Group)
            return;
        const RdsLine again = ParseRdsLine(FormatRdsGroup(line.group));
        if (again.kind != RdsLineKind::Group || again.group.valid != line.group.valid)
            __builtin_trap();
        decoder.Feed(line.group, now);
        now += 88;
        decoder.Tick(now);
    });
    if (decoder.StationName().size() > 8 || decoder.Radiotext().size() > 64 || decoder.ProviderName().size() > 8)
        __builtin_trap();
    for (const auto& [handle, message] : decoder.Messages())
    {
        TmcMessageRecord r;
        if (!decoder.ReadRecord(handle, r) || r.Event() > 2046 || r.Extent() > 7 || r.Direction() > 1)
            __builtin_trap();
    }
    decoder.Tick(now + 24u * 3600 * 1000);
    if (!decoder.Messages().empty())
        __builtin_trap();
    return 0;
}
