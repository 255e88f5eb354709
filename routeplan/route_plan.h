// The route as the user edits it, and the configuration variables that hold
// it and the home and office positions.
//
//   RoutePlan: where the route starts (the GPS position, or its first point)
//   and its points in route order. Point 0 is the start and is there even
//   when the route starts from GPS (then it is the placeholder "." / "--" or
//   the last fixed start); the last point is the destination.
//
//   "rteddlg.route" (CRouteCVar), "rteddlg.home" and "rteddlg.office"
//   (CPointCVar): type id 6, registered in that order. Their stored forms are
//   read all or nothing: a short or malformed record leaves the value (and
//   the read position) as it was. They have no text form.
//
//   RouteDataReader, ReadRoutePlan / ReadRoutePointList / ReadRoutePoint and
//   WriteRoutePlan / WriteRoutePoint: the plan's byte layout, shared by the
//   configuration record and the route files (route_files.h).
//
// Main thread only, like every configuration variable.
#pragma once

#include "core/byte_reader.h"
#include "core/cvar.h"
#include "core/geo.h"
#include "core/str.h"
#include "core/types.h"

#include <vector>

struct RoutePoint
{
    CStr icon;                  // "icon_coord", "icon_home", …; "." for the placeholder start
    CStr text;                  // what the route editor shows; "--" for the placeholder start
    CGeoPoint position;         // unset (0x7fffffff both) for a point without position
    u8 dontRoute = 0;           // handed to the route request with the point
    u8 hasPosition = 0;         // placed at a position by an editor operation
    u32 spare = 0;              // copied with the point, stored nowhere

    void Swap(RoutePoint& other);
    // The start of a plan that starts from GPS and has no fixed start yet.
    static RoutePoint Placeholder();
    friend bool operator==(const RoutePoint&, const RoutePoint&) = default;
};

struct RoutePlan
{
    u8 startFromGps = 1;
    std::vector<RoutePoint> points;
    friend bool operator==(const RoutePlan&, const RoutePlan&) = default;
};

// The type id of the route and point variables.
constexpr u32 kCVarTypeRoute = 6;
// The plan version written; 0 is read the same way.
constexpr u32 kRoutePlanVersion = 1;
// The point record version written; 0, 1 and 2 are read.
constexpr u32 kRoutePointVersion = 1;
// The smallest point record: version 0 with two empty texts.
constexpr u32 kMinRoutePointRecord = 21;

// A cursor over bytes with a failed flag: a read that needs more than is left
// fails the reader and yields nothing, and every later read fails too.
class RouteDataReader
{
public:
    RouteDataReader(const void* data, size_t size) : m_reader(data, size) {}

    u32 ReadU32();
    i32 ReadI32();
    u8 ReadU8();
    // A u32 length in UTF-16 units, then the units. A length above half the
    // bytes left fails the reader before anything is allocated.
    CStr ReadText();
    // length UTF-16 units; more than are left fails the reader.
    CStr ReadUnits(u32 length);
    // Latitude then longitude.
    CGeoPoint ReadPosition();
    void Skip8();
    void Fail() { m_failed = true; }

    bool Failed() const { return m_failed; }
    size_t Remaining() const { return m_failed ? 0 : m_reader.Remaining(); }
    size_t Position() const { return m_reader.Position(); }

private:
    ByteReader m_reader;
    bool m_failed = false;
};

// Plan version (0 or 1), start-from-GPS byte, point list. The plan is
// written whatever happens: callers read into a scratch plan and keep it only
// when the reader did not fail.
void ReadRoutePlan(RouteDataReader& reader, RoutePlan& plan);
// A u32 count, then that many point records. A count above the bytes left
// divided by the smallest record fails before anything is allocated.
void ReadRoutePointList(RouteDataReader& reader, std::vector<RoutePoint>& points);
void ReadRoutePoint(RouteDataReader& reader, RoutePoint& point);
// Appends the count and each point record (version 1).
void WriteRoutePlan(ByteWriter& out, const std::vector<RoutePoint>& points);
// Appends one point record of version 1: 22 + 2 x icon + 2 x text bytes.
void WriteRoutePoint(ByteWriter& out, const RoutePoint& point);
// The writer's bytes appended to a buffer.
void AppendBytes(CStrA& buffer, const ByteWriter& bytes);

// "rteddlg.route": the one live route plan.
class CRouteCVar : public CVar
{
public:
    explicit CRouteCVar(const CStr& name) : CVar(name) {}

    // The plan, read and changed in place; whoever changes it and wants
    // listeners to know calls NotifyChanged.
    RoutePlan& Get() { return m_plan; }
    const RoutePlan& Get() const { return m_plan; }

    u32 TypeId() const override { return kCVarTypeRoute; }
    // u32 plan version, u8 start-from-GPS, the point list. No notification.
    bool LoadBinary(const CStrA& buffer, u32& position) override;
    bool FromString(const CStr&) override { return false; }
    void ToString(CStr&) const override {}
    void SaveBinary(CStrA& out) override;

private:
    RoutePlan m_plan;
};

// "rteddlg.home", "rteddlg.office": a position, unset at first.
class CPointCVar : public CVar
{
public:
    explicit CPointCVar(const CStr& name) : CVar(name) {}

    CGeoPoint& Get() { return m_point; }
    const CGeoPoint& Get() const { return m_point; }

    u32 TypeId() const override { return kCVarTypeRoute; }
    // i32 latitude, i32 longitude. No notification.
    bool LoadBinary(const CStrA& buffer, u32& position) override;
    bool FromString(const CStr&) override { return false; }
    void ToString(CStr&) const override {}
    void SaveBinary(CStrA& out) override;

private:
    CGeoPoint m_point;
};

// A list of booleans (type id 0x8001): u32 count, then one byte each. Only
// the older route file layout holds one.
class CBoolListCVar : public CListCVar<CBoolCVar>
{
public:
    using CListCVar<CBoolCVar>::CListCVar;
};

extern CRouteCVar g_routePlan; // "rteddlg.route"
extern CPointCVar g_home;      // "rteddlg.home"
extern CPointCVar g_office;    // "rteddlg.office"
