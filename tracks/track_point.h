// The records of a track: the time stamp, the point as the track file and
// the track in memory keep it, the point of the older file version, and the
// summary of a track file. Records are read and written field by field,
// little-endian, never by copying the structures.
#pragma once

#include "core/types.h"

class CGpsFix;

// The date and time of a point. The time is not shifted by the offset: the
// offset only records the time zone the recorder was set to.
struct TrackTime
{
    u8 year = 0;   // year - 2000
    u8 month = 0;  // 1..12
    u8 day = 0;    // 1..31
    u8 hour = 0;   // 0..23
    u8 minute = 0;
    u8 second = 0;
    i8 offset = 0; // time zone in whole hours
    u8 reserved = 0;

    bool operator==(const TrackTime&) const = default;
};

// One point of a track. x, y and z are the raw values of the position
// vector's CFixed components (32.32 metres).
struct TrackPoint
{
    i64 x = 0;
    i64 y = 0;
    i64 z = 0;
    i16 course = 0;   // whole degrees
    i16 altitude = 0; // whole metres
    i16 speed = 0;    // whole metres per second
    u16 segment = 0;
    TrackTime time;

    bool operator==(const TrackPoint&) const = default;
};

// Sizes of the records in the two file versions.
constexpr u32 kTrackTimeSize = 8;
constexpr u32 kTrackPointSize = 40;
constexpr u32 kTrackPointV1Size = 28;

void EncodeTrackTime(const TrackTime& time, u8* out);
TrackTime DecodeTrackTime(const u8* in);
void EncodeTrackPoint(const TrackPoint& point, u8* out);
TrackPoint DecodeTrackPoint(const u8* in);
// An older record: three floats in metres, then the same 16 bytes as a
// TrackPoint's course .. time. Each float becomes float * 2^32, truncated.
TrackPoint DecodeTrackPointV1(const u8* in);

// Seconds from a to b, both read as dates (year + 2000); the offsets are not
// used. A time that is no valid date counts as 0 seconds.
i32 TrackTimeDiff(const TrackTime& a, const TrackTime& b);

// The summary of a track file.
struct TrackStatistics
{
    TrackTime start;
    TrackTime end;
    double distance = 0.0; // metres, within segments only
    i32 elapsed = 0;       // seconds, the segments' durations summed
    i16 highestSpeed = 0;
    i16 averageSpeed = 0;  // distance / elapsed, truncated; 0 when elapsed is 0
    i16 lowestAltitude = 0;
    i16 highestAltitude = 0;
    u32 points = 0;
};

// The point the recorder keeps for a fix: the position through the map's
// 1/3,600,000-degree units onto the sphere, course, altitude and speed
// truncated, the fix's UTC date and time when it carries both (else the
// system's UTC clock), and the given time zone offset. The segment is 0.
TrackPoint MakeTrackPoint(const CGpsFix& fix, i32 gmtShift);
