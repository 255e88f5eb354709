// The two SiRF binary messages the parser reads: 2 (measured navigation
// data) and 4 (measured tracker data). Both become a per-message fix that is
// merged like a sentence; they set none of the sentence-seen flags, so they
// keep the current fix up to date without releasing it on their own.
#include "core/byte_reader.h"
#include "gps/gps_geodesy.h"
#include "gps/nmea_parser.h"

namespace
{
// Bytes each message must hold for the fields read from it.
constexpr uint32_t kNavDataSize = 28;
constexpr uint32_t kTrackerChannelSize = 15;
constexpr int kSnrReadings = 10;

// Multi-byte fields are big-endian.
bool ReadBe16(ByteReader& r, int16_t& out)
{
    uint8_t b[2];
    if (!r.ReadBytes(b, sizeof b))
        return false;
    out = static_cast<int16_t>((b[0] << 8) | b[1]);
    return true;
}

bool ReadBe32(ByteReader& r, int32_t& out)
{
    uint8_t b[4];
    if (!r.ReadBytes(b, sizeof b))
        return false;
    out = static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
    return true;
}
} // namespace

void CNmeaParser::ParseSirfNavData(const CStrA& payload)
{
    ByteReader r(payload.GetBytes(), payload.GetLength());
    int32_t x = 0, y = 0, z = 0, timeOfWeek = 0;
    int16_t vx = 0, vy = 0, vz = 0, week = 0;
    uint8_t mode1 = 0, hdop = 0;
    if (payload.GetLength() < kNavDataSize || !r.Skip(1) || !ReadBe32(r, x) || !ReadBe32(r, y) || !ReadBe32(r, z) ||
        !ReadBe16(r, vx) || !ReadBe16(r, vy) || !ReadBe16(r, vz) || !r.ReadU8(mode1) || !r.ReadU8(hdop) || !r.Skip(1) ||
        !ReadBe16(r, week) || !ReadBe32(r, timeOfWeek))
        return;

    SentenceFix s;
    CGpsFix& fix = s.fix;
    const bool located = EcefToGeodetic(fix, x, y, z, vx * 0.125, vy * 0.125, vz * 0.125);
    switch (mode1 & 7)
    {
    case 1:
    case 2:
    case 3:
    case 5:
        fix.fixType = 1;
        break;
    case 4:
    case 6:
        fix.fixType = 2;
        break;
    default:
        break;
    }
    // No position, no fix, whatever the mode byte claims.
    if (!located)
        fix.fixType = 0;
    fix.hdop = hdop;
    if (GpsWeekToSeconds(week, timeOfWeek / 100, fix.time))
        fix.mask |= FIX_TIME | FIX_DATE;
    fix.mask |= FIX_HDOP | FIX_TYPE;
    MergeGps(s);
}

void CNmeaParser::ParseSirfTrackerData(const CStrA& payload)
{
    ByteReader r(payload.GetBytes(), payload.GetLength());
    int16_t week = 0;
    int32_t timeOfWeek = 0;
    uint8_t channels = 0;
    if (!r.Skip(1) || !ReadBe16(r, week) || !ReadBe32(r, timeOfWeek) || !r.ReadU8(channels) ||
        r.Remaining() < size_t{channels} * kTrackerChannelSize)
        return;

    // Mean signal of each channel's satellite; a satellite on two channels
    // keeps the later one.
    uint8_t snr[256];
    bool present[256] = {};
    for (int k = 0; k < channels; k++)
    {
        uint8_t id = 0;
        uint8_t readings[kSnrReadings];
        if (!r.ReadU8(id) || !r.Skip(4) || !r.ReadBytes(readings, sizeof readings))
            return;
        if (id == 0)
            continue;
        int sum = 0;
        for (uint8_t reading : readings)
            sum += reading;
        snr[id] = static_cast<uint8_t>(sum / kSnrReadings);
        present[id] = true;
    }
    SatView sats[255];
    size_t count = 0;
    for (int id = 1; id < 256; id++)
    {
        if (present[id])
            sats[count++] = SatView{id, GpsSatInfo{0, 0, snr[id]}};
    }

    SentenceFix s;
    CGpsFix& fix = s.fix;
    s.inView = sats;
    s.inViewCount = count;
    fix.mask |= FIX_SATS_IN_VIEW;
    if (GpsWeekToSeconds(week, timeOfWeek / 100, fix.time))
        fix.mask |= FIX_TIME | FIX_DATE;
    MergeGps(s);
}
