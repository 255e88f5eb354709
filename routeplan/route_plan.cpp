/*
 * Reads and writes the byte layout of route plans and defines the variables that store the route,
 * home and office. Reading runs through RouteDataReader, whose failed flag stays set, so a
 * function can make several reads in a row and test once afterwards. Writing collects bytes in a
 * ByteWriter, which AppendBytes then adds to a string buffer. The LoadBinary methods parse into
 * locals and change the value and the caller's position only after every read succeeded.
 */
#include "routeplan/route_plan.h"

#include <utility>

// Registered in this order: the route, then home, then office.
CRouteCVar g_routePlan(u"rteddlg.route");
// Objects of one source file are constructed from top to bottom, so moving these definitions
// changes the registration order.
CPointCVar g_home(u"rteddlg.home");
CPointCVar g_office(u"rteddlg.office");

namespace
{
// The extra bytes at the end of a version-2 point record.
constexpr u32 kPointVersion2Extra = 8;
} // namespace

void RoutePoint::Swap(RoutePoint& other)
{
    // Swaps member by member: a field added to RoutePoint must be added here too, or it stays
    // behind with the old point.
    std::swap(icon, other.icon);
    std::swap(text, other.text);
    std::swap(position, other.position);
    std::swap(dontRoute, other.dontRoute);
    std::swap(hasPosition, other.hasPosition);
    std::swap(spare, other.spare);
}

RoutePoint RoutePoint::Placeholder()
{
    // hasPosition stays 0, so FindRouteWaypointNear passes over this point.
    RoutePoint point;
    point.icon = u".";
    point.text = u"--";
    return point;
}

// --- the reader ---

u32 RouteDataReader::ReadU32()
{
    u32 value = 0;
    // The flag is tested first, so after a failure the cursor no longer moves and callers get 0.
    if (m_failed || !m_reader.ReadU32(value))
    {
        m_failed = true;
        return 0;
    }
    return value;
}

i32 RouteDataReader::ReadI32()
{
    // Keeps the bit pattern: 0xFFFFFFFF becomes -1.
    return static_cast<i32>(ReadU32());
}

u8 RouteDataReader::ReadU8()
{
    u8 value = 0;
    if (m_failed || !m_reader.ReadU8(value))
    {
        m_failed = true;
        return 0;
    }
    return value;
}

CStr RouteDataReader::ReadText()
{
    const u32 length = ReadU32();
    if (m_failed)
        return CStr();
    return ReadUnits(length);
}

CStr RouteDataReader::ReadUnits(u32 length)
{
    // Halving the bytes left avoids the product length * 2, which would wrap to 0 for 0x80000000.
    // With 11 bytes left, 5 units pass and 6 fail.
    if (m_failed || length > m_reader.Remaining() / 2)
    {
        m_failed = true;
        return CStr();
    }
    CStr text;
    if (length == 0)
        return text;
    char16_t* units = text.GetBuffer(length);
    for (u32 i = 0; i < length; i++)
    {
        u16 unit = 0;
        // The result needs no test, because the length was checked against the bytes left above.
        m_reader.ReadU16(unit);
        units[i] = static_cast<char16_t>(unit);
    }
    text.ReleaseBuffer(length);
    return text;
}

CGeoPoint RouteDataReader::ReadPosition()
{
    CGeoPoint point;
    point.lat = ReadI32();
    point.lon = ReadI32();
    return point;
}

void RouteDataReader::Skip8()
{
    if (m_failed || !m_reader.Skip(kPointVersion2Extra))
        m_failed = true;
}

// --- the layout ---

void ReadRoutePlan(RouteDataReader& reader, RoutePlan& plan)
{
    const u32 version = reader.ReadU32();
    if (reader.Failed())
        return;
    if (version > kRoutePlanVersion)
    {
        reader.Fail();
        return;
    }
    // Any nonzero byte becomes 1, so plans read from different bytes with the same meaning compare
    // equal.
    plan.startFromGps = reader.ReadU8() != 0 ? 1 : 0;
    ReadRoutePointList(reader, plan.points);
}

void ReadRoutePointList(RouteDataReader& reader, std::vector<RoutePoint>& points)
{
    const u32 count = reader.ReadU32();
    if (reader.Failed())
        return;
    // With 100 bytes left at most 100 / 21 = 4 records can follow, so a count of 5 fails before
    // the list is resized.
    if (count > reader.Remaining() / kMinRoutePointRecord)
    {
        reader.Fail();
        return;
    }
    points.assign(count, RoutePoint());
    for (RoutePoint& point : points)
    {
        ReadRoutePoint(reader, point);
        if (reader.Failed())
            return;
    }
}

void ReadRoutePoint(RouteDataReader& reader, RoutePoint& point)
{
    const u32 version = reader.ReadU32();
    if (reader.Failed())
        return;
    if (version > 2)
    {
        reader.Fail();
        return;
    }
    point.icon = reader.ReadText();
    point.text = reader.ReadText();
    point.position = reader.ReadPosition();
    // Version 0 has no dontRoute byte. With empty texts a record takes 21 bytes in version 0, 22
    // in version 1 and 30 in version 2.
    point.dontRoute = version == 0 ? 0 : (reader.ReadU8() != 0 ? 1 : 0);
    point.hasPosition = reader.ReadU8() != 0 ? 1 : 0;
    // The extra bytes are not kept, but they must be stepped over or the next record would be read
    // 8 bytes too early.
    if (version == 2)
        reader.Skip8();
    point.spare = 0;
}

void AppendBytes(CStrA& buffer, const ByteWriter& bytes)
{
    buffer.Append(bytes.Bytes().data(), static_cast<u32>(bytes.Size()));
}

namespace
{
void WriteText(ByteWriter& out, const CStr& text)
{
    const u32 length = text.GetLength();
    out.PutU32(length);
    for (u32 i = 0; i < length; i++)
        out.PutU16(static_cast<u16>(text[i]));
}
} // namespace

void WriteRoutePlan(ByteWriter& out, const std::vector<RoutePoint>& points)
{
    // Writes neither the plan version nor the start-from-GPS byte; callers put both in front, as
    // ReadRoutePlan expects them.
    out.PutU32(static_cast<u32>(points.size()));
    for (const RoutePoint& point : points)
        WriteRoutePoint(out, point);
}

void WriteRoutePoint(ByteWriter& out, const RoutePoint& point)
{
    // A point read from a version 0 or 2 record is written back as version 1 too, so this number
    // and the fields below must change together.
    out.PutU32(kRoutePointVersion);
    WriteText(out, point.icon);
    WriteText(out, point.text);
    out.PutI32(point.position.lat);
    out.PutI32(point.position.lon);
    out.PutU8(static_cast<u8>(point.dontRoute));
    out.PutU8(static_cast<u8>(point.hasPosition));
}

// --- the variables ---

bool CRouteCVar::LoadBinary(const CStrA& buffer, u32& position)
{
    // Keeps the subtraction below from wrapping. A position exactly at the end passes here and
    // fails at the first read.
    if (position > buffer.GetLength())
        return false;
    RouteDataReader reader(buffer.GetBytes() + position, buffer.GetLength() - position);
    RoutePlan plan;
    ReadRoutePlan(reader, plan);
    if (reader.Failed())
        return false;
    m_plan = std::move(plan);
    // The reader counts from the record's start, so its position is added: a plan without points
    // takes 4 + 1 + 4 = 9 bytes and moves 10 to 19.
    position += static_cast<u32>(reader.Position());
    return true;
}

void CRouteCVar::SaveBinary(CStrA& out)
{
    ByteWriter bytes;
    bytes.PutU32(kRoutePlanVersion);
    bytes.PutU8(static_cast<u8>(m_plan.startFromGps));
    WriteRoutePlan(bytes, m_plan.points);
    // The buffer's former content is dropped, so it holds this one record, without the magic of a
    // route file.
    out.Clear();
    AppendBytes(out, bytes);
}

bool CPointCVar::LoadBinary(const CStrA& buffer, u32& position)
{
    if (position > buffer.GetLength())
        return false;
    RouteDataReader reader(buffer.GetBytes() + position, buffer.GetLength() - position);
    const CGeoPoint point = reader.ReadPosition();
    if (reader.Failed())
        return false;
    m_point = point;
    // Two i32 values, latitude and longitude, were consumed.
    position += 8;
    return true;
}

void CPointCVar::SaveBinary(CStrA& out)
{
    ByteWriter bytes;
    bytes.PutI32(m_point.lat);
    bytes.PutI32(m_point.lon);
    out.Clear();
    AppendBytes(out, bytes);
}
