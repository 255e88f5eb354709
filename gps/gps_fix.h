// One GPS fix: the record every consumer of the receiver reads (the source
// manager, the position listener, the status screen, the navigation code).
// A mask says which fields carry a value; a field whose bit is clear means
// nothing, whatever it holds.
#pragma once

#include <cstdint>
#include <map>
#include <set>

// Mask bits of CGpsFix::mask.
constexpr uint32_t FIX_POSITION = 0x1;      // latitude, longitude
constexpr uint32_t FIX_ALTITUDE = 0x2;      // altitude, geoidSeparation
constexpr uint32_t FIX_HDOP = 0x4;          // hdop
constexpr uint32_t FIX_VDOP = 0x8;          // vdop
constexpr uint32_t FIX_SATS_IN_VIEW = 0x10; // satsInView
constexpr uint32_t FIX_TIME = 0x20;         // time of day in time
constexpr uint32_t FIX_TYPE = 0x40;         // fixType
constexpr uint32_t FIX_SATS_USED = 0x80;    // satsUsed
constexpr uint32_t FIX_SPEED = 0x100;       // speed, course
constexpr uint32_t FIX_DATE = 0x200;        // date in time
// With FIX_SPEED: the course holds a value. A receiver that sends a speed
// but no course (standing still, or one that never sends it) leaves it clear.
constexpr uint32_t FIX_COURSE = 0x400; // course

// Protocols a receiver can speak; 0 is "not known yet".
constexpr int PROTOCOL_NMEA = 1;
constexpr int PROTOCOL_SIRF = 2;

// Latitude and longitude of a fix without a position.
constexpr float kNoCoordinate = 200.0f;

// One satellite in view. An entry made by lookup is all zero.
struct GpsSatInfo
{
    uint8_t elevation = 0; // degrees
    uint16_t azimuth = 0;  // degrees
    uint8_t snr = 0;       // signal-to-noise ratio, dB-Hz

    bool operator==(const GpsSatInfo&) const = default;
};

class CGpsFix
{
public:
    // An empty fix: no field valid, no position, not stamped (tick 0).
    CGpsFix() = default;
    // The same, stamped with the current tick (never 0, so that 0 keeps
    // meaning "not stamped"). The argument only selects this form.
    explicit CGpsFix(int stamp);

    uint32_t mask = 0;
    float latitude = kNoCoordinate;  // degrees, north positive
    float longitude = kNoCoordinate; // degrees, east positive
    float altitude = 0;              // metres
    float geoidSeparation = 0;       // metres, geoid above the ellipsoid
    float speed = 0;                 // metres per second
    float course = 0;                // degrees over ground, true (FIX_COURSE)
    float hdop = 0;
    float vdop = 0;
    int32_t fixType = 0; // 0 none, 1 two-dimensional, 2 three-dimensional
    uint64_t time = 0;   // UTC as a DateToSeconds count
    std::map<int32_t, GpsSatInfo> satsInView;
    std::set<int32_t> satsUsed;
    uint32_t tick = 0; // tick of creation, 0 when not stamped

    bool Has(uint32_t bits) const { return (mask & bits) == bits; }
};

// What the parser's fix signals carry: the released fix, the mask of the
// sentence whose merge released it, and a word that is always 0.
struct GpsFixEvent
{
    CGpsFix fix;
    uint32_t sentenceMask = 0;
    uint32_t reserved = 0;
};
