/*
 * Converts track points between memory and their byte records, and builds new points from GPS
 * fixes. Encoders and decoders place fields at fixed byte offsets, so both sides and the record
 * sizes in the header must change together. The two record versions share the decoder for their
 * last 16 bytes and differ only in how the position is stored before them. No state is kept
 * between calls.
 */
#include "tracks/track_point.h"

#include "core/calendar.h"
#include "core/geo.h"
#include "gps/gps_fix.h"
#include "platform/clock.h"

#include <cmath>
#include <cstring>

namespace
{
void PutU16(u8* out, u16 v)
{
    out[0] = static_cast<u8>(v);
    out[1] = static_cast<u8>(v >> 8);
}

void PutI64(u8* out, i64 v)
{
    const u64 u = static_cast<u64>(v);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<u8>(u >> (8 * i));
}

u16 GetU16(const u8* in)
{
    return static_cast<u16>(in[0] | (in[1] << 8));
}

i64 GetI64(const u8* in)
{
    // Starting at the highest byte lets each shift make room for the next lower one: bytes 01 02
    // followed by six zeros give 0x0201, which is 513.
    u64 u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | in[i];
    return static_cast<i64>(u);
}

float GetF32(const u8* in)
{
    // Each byte is widened to u32 first; a plain byte would become an int, and shifting it by 24
    // could run into the sign bit.
    const u32 bits = static_cast<u32>(in[0]) | (static_cast<u32>(in[1]) << 8) | (static_cast<u32>(in[2]) << 16) |
                     (static_cast<u32>(in[3]) << 24);
    float f;
    // Copying the bits avoids reading an integer through a float pointer. The bytes 00 00 80 3F
    // give 1.0.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A float of the fix to a 16-bit field, truncated and kept in range.
i16 TruncateToI16(float f)
{
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(f))
        return 0;
    if (f >= 32767.0f)
        return 32767;
    if (f <= -32768.0f)
        return -32768;
    return static_cast<i16>(f);
}

// Degrees to 1/3,600,000 degree: degrees * 2^32 truncated, * 3,600,000,
// shifted down by 32 (toward minus infinity).
i32 DegreesToUnits(float degrees)
{
    // A position beyond a full turn is no position; keep the product in range.
    double d = std::isnan(degrees) ? 0.0 : static_cast<double>(degrees);
    d = std::fmax(-360.0, std::fmin(360.0, d));
    // At the limit of 360 degrees the product below is about 5.6e18, still under the i64 maximum
    // of about 9.2e18. For 1.5 degrees, fixed is 6442450944 and the result is 5400000.
    const i64 fixed = static_cast<i64>(d * 4294967296.0);
    return static_cast<i32>((fixed * 3600000) >> 32);
}

// The 16 bytes every record version shares: course, altitude, speed,
// segment and time.
void DecodeTail(const u8* in, TrackPoint& p)
{
    p.course = static_cast<i16>(GetU16(in));
    p.altitude = static_cast<i16>(GetU16(in + 2));
    p.speed = static_cast<i16>(GetU16(in + 4));
    p.segment = GetU16(in + 6);
    p.time = DecodeTrackTime(in + 8);
}

i64 TimeSeconds(const TrackTime& t)
{
    i64 seconds = 0;
    if (!DateToSeconds(seconds, t.year + 2000, t.month, t.day, t.hour, t.minute, t.second))
        return 0;
    return seconds;
}
} // namespace

void EncodeTrackTime(const TrackTime& t, u8* out)
{
    out[0] = t.year;
    out[1] = t.month;
    out[2] = t.day;
    out[3] = t.hour;
    out[4] = t.minute;
    out[5] = t.second;
    out[6] = static_cast<u8>(t.offset);
    out[7] = t.reserved;
}

TrackTime DecodeTrackTime(const u8* in)
{
    TrackTime t;
    t.year = in[0];
    t.month = in[1];
    t.day = in[2];
    t.hour = in[3];
    t.minute = in[4];
    t.second = in[5];
    t.offset = static_cast<i8>(in[6]);
    t.reserved = in[7];
    return t;
}

void EncodeTrackPoint(const TrackPoint& p, u8* out)
{
    PutI64(out, p.x);
    PutI64(out + 8, p.y);
    PutI64(out + 16, p.z);
    PutU16(out + 24, static_cast<u16>(p.course));
    PutU16(out + 26, static_cast<u16>(p.altitude));
    PutU16(out + 28, static_cast<u16>(p.speed));
    PutU16(out + 30, p.segment);
    EncodeTrackTime(p.time, out + 32);
}

TrackPoint DecodeTrackPoint(const u8* in)
{
    TrackPoint p;
    p.x = GetI64(in);
    p.y = GetI64(in + 8);
    p.z = GetI64(in + 16);
    // The shared tail starts after three 8-byte integers here, and after three 4-byte floats in
    // the older record, at offset 12.
    DecodeTail(in + 24, p);
    return p;
}

TrackPoint DecodeTrackPointV1(const u8* in)
{
    TrackPoint p;
    // float * 2^32 truncated; values beyond the range (and NaN, which a
    // damaged file may hold) are cut to the range's ends and 0.
    p.x = CFixed(static_cast<double>(GetF32(in))).raw;
    p.y = CFixed(static_cast<double>(GetF32(in + 4))).raw;
    p.z = CFixed(static_cast<double>(GetF32(in + 8))).raw;
    DecodeTail(in + 12, p);
    return p;
}

i32 TrackTimeDiff(const TrackTime& a, const TrackTime& b)
{
    // The result is negative when b is earlier: 10:00:00 to 10:01:30 gives 90, the reverse -90. A
    // difference beyond 32 bits keeps only its low 32 bits.
    return static_cast<i32>(static_cast<u32>(static_cast<u64>(TimeSeconds(b) - TimeSeconds(a))));
}

TrackPoint MakeTrackPoint(const CGpsFix& fix, i32 gmtShift)
{
    TrackPoint p;
    const CGeoPoint geo(DegreesToUnits(fix.latitude), DegreesToUnits(fix.longitude));
    const CVector3 v = GeoPointToVector(geo);
    p.x = v.x.raw;
    p.y = v.y.raw;
    p.z = v.z.raw;
    p.course = TruncateToI16(fix.course);
    p.altitude = TruncateToI16(fix.altitude);
    p.speed = TruncateToI16(fix.speed);

    int year, month, day, hour, minute, second;
    // Date and time come from one source together, so a fix's time is never joined to the system's
    // date.
    if (fix.Has(FIX_TIME | FIX_DATE))
    {
        SecondsToDate(static_cast<i64>(fix.time), year, month, day, hour, minute, second);
    }
    else
    {
        const plat::DateTime now = plat::UtcNow();
        year = now.year;
        month = now.month;
        day = now.day;
        hour = now.hour;
        minute = now.minute;
        second = now.second;
    }
    // One byte covers the years 2000 to 2255; 2024 is stored as 24.
    p.time.year = static_cast<u8>(year - 2000);
    p.time.month = static_cast<u8>(month);
    p.time.day = static_cast<u8>(day);
    p.time.hour = static_cast<u8>(hour);
    p.time.minute = static_cast<u8>(minute);
    p.time.second = static_cast<u8>(second);
    p.time.offset = static_cast<i8>(gmtShift);
    return p;
}
