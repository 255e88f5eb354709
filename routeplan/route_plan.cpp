#include "routeplan/route_plan.h"

#include <utility>

// Registered in this order: the route, then home, then office.
CRouteCVar g_routePlan(u"rteddlg.route");
CPointCVar g_home(u"rteddlg.home");
CPointCVar g_office(u"rteddlg.office");

namespace
{
// The extra bytes at the end of a version-2 point record.
constexpr u32 kPointVersion2Extra = 8;
} // namespace

void RoutePoint::Swap(RoutePoint& other)
{
    std::swap(icon, other.icon);
    std::swap(text, other.text);
    std::swap(position, other.position);
    std::swap(dontRoute, other.dontRoute);
    std::swap(hasPosition, other.hasPosition);
    std::swap(spare, other.spare);
}

RoutePoint RoutePoint::Placeholder()
{
    RoutePoint point;
    point.icon = u".";
    point.text = u"--";
    return point;
}

// --- the reader ---

u32 RouteDataReader::ReadU32()
{
    u32 value = 0;
    if (m_failed || !m_reader.ReadU32(value))
    {
        m_failed = true;
        return 0;
    }
    return value;
}

i32 RouteDataReader::ReadI32()
{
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
    plan.startFromGps = reader.ReadU8() != 0 ? 1 : 0;
    ReadRoutePointList(reader, plan.points);
}

void ReadRoutePointList(RouteDataReader& reader, std::vector<RoutePoint>& points)
{
    const u32 count = reader.ReadU32();
    if (reader.Failed())
        return;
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
    point.dontRoute = version == 0 ? 0 : (reader.ReadU8() != 0 ? 1 : 0);
    point.hasPosition = reader.ReadU8() != 0 ? 1 : 0;
    if (version == 2)
        reader.Skip8();
    point.spare = 0;
}

void AppendU32(CStrA& buffer, u32 value)
{
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    buffer.Append(bytes, 4);
}

namespace
{
void AppendText(CStrA& buffer, const CStr& text)
{
    const u32 length = text.GetLength();
    AppendU32(buffer, length);
    for (u32 i = 0; i < length; i++)
    {
        const u16 unit = text[i];
        const char bytes[2] = {static_cast<char>(unit), static_cast<char>(unit >> 8)};
        buffer.Append(bytes, 2);
    }
}
} // namespace

void WriteRoutePlan(CStrA& buffer, const std::vector<RoutePoint>& points)
{
    AppendU32(buffer, static_cast<u32>(points.size()));
    for (const RoutePoint& point : points)
        WriteRoutePoint(buffer, point);
}

void WriteRoutePoint(CStrA& buffer, const RoutePoint& point)
{
    AppendU32(buffer, kRoutePointVersion);
    AppendText(buffer, point.icon);
    AppendText(buffer, point.text);
    AppendU32(buffer, static_cast<u32>(point.position.lat));
    AppendU32(buffer, static_cast<u32>(point.position.lon));
    buffer.AppendChar(static_cast<char>(point.dontRoute));
    buffer.AppendChar(static_cast<char>(point.hasPosition));
}

// --- the variables ---

bool CRouteCVar::LoadBinary(const CStrA& buffer, u32& position)
{
    if (position > buffer.GetLength())
        return false;
    RouteDataReader reader(buffer.GetBytes() + position, buffer.GetLength() - position);
    RoutePlan plan;
    ReadRoutePlan(reader, plan);
    if (reader.Failed())
        return false;
    m_plan = std::move(plan);
    position += static_cast<u32>(reader.Position());
    return true;
}

void CRouteCVar::SaveBinary(CStrA& out)
{
    out.Clear();
    AppendU32(out, kRoutePlanVersion);
    out.AppendChar(static_cast<char>(m_plan.startFromGps));
    WriteRoutePlan(out, m_plan.points);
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
    position += 8;
    return true;
}

void CPointCVar::SaveBinary(CStrA& out)
{
    out.Clear();
    AppendU32(out, static_cast<u32>(m_point.lat));
    AppendU32(out, static_cast<u32>(m_point.lon));
}
