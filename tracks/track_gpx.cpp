// The GPX import: a GPX document's track points become a track file (or,
// for a GPX document stored under a track name, the points in memory).
//
// The document is untrusted. It is read whole (at most kGpxMaxFileSize
// bytes) and parsed by core's XML reader, which loads no external entity or
// DTD and never parses parameter entities. The handler keeps where it is in
// flags: 1 inside gpx, 2 inside trk, 4 inside trkseg, 8 inside trkpt, and
// 0xF000 once an element stands where it may not (a root other than gpx).
// Points are taken only inside gpx/trk/trkseg; an element's text is read
// whole at its end. Each closing trkseg adds 1 to the segment number and
// each closing trk 2, so that the exports read the pieces back as segments
// and tracks. A point without both coordinates is skipped.
#include "tracks/track.h"

#include "core/file_name.h"
#include "core/geo.h"
#include "core/log.h"
#include "core/text_convert.h"
#include "core/xml_reader.h"
#include "platform/paths.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace
{
constexpr u32 kInGpx = 1;
constexpr u32 kInTrk = 2;
constexpr u32 kInTrkseg = 4;
constexpr u32 kInTrkpt = 8;
constexpr u32 kInPoint = kInGpx | kInTrk | kInTrkseg | kInTrkpt;
constexpr u32 kMisplaced = 0xF000;

// The kinds of a point's child element.
enum ChildKind : i32
{
    kChildNone = 0,
    kChildEle = 1,
    kChildTime = 2,
    kChildSym = 3,
    kChildLat = 4,
    kChildLon = 5,
};

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A decimal number, whatever the process locale; false for anything else.
bool ParseNumber(const CStr& text, double& value)
{
    const std::string utf8 = WideToUtf8String(text);
    std::string_view t = Trim(utf8);
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    return error == std::errc() && end == t.data() + t.size() && std::isfinite(value);
}

// Degrees into map units of 1/3,600,000 degree, as the recorder converts a
// fix; false for a value off the globe.
bool DegreesToUnits(const CStr& text, i32& units)
{
    double degrees = 0.0;
    if (!ParseNumber(text, degrees) || std::fabs(degrees) > 360.0)
        return false;
    const i64 scaled = static_cast<i64>(degrees * 4294967296.0);
    units = static_cast<i32>((static_cast<__int128>(scaled) * 3600000) >> 32);
    return true;
}

i16 ParseAltitude(const CStr& text)
{
    double metres = 0.0;
    if (!ParseNumber(text, metres))
        return 0;
    if (metres >= 32767.0)
        return 32767;
    if (metres <= -32768.0)
        return -32768;
    return static_cast<i16>(metres);
}

// The reader's state while a document is parsed.
class GpxParseState : public CXmlHandler
{
public:
    explicit GpxParseState(CTrack* track) : m_track(track) {}

    void OnXmlElement(CXmlReader& reader, bool end) override
    {
        const CStr& path = reader.GetPath();
        // The element's own name: the last part of its path.
        const u32 slash = path.Find(u'/', 0, /*backward=*/true);
        const CStr name = slash < path.GetLength() ? path.Mid(slash + 1) : path;
        if (end)
            OnEnd(reader, name);
        else
            OnStart(reader, name);
    }

    u32 m_flags = 0;

private:
    void ResetPoint()
    {
        m_point = TrackPoint();
        m_latitude = CGeoPoint::kUnset;
        m_longitude = CGeoPoint::kUnset;
        m_hasLatitude = false;
        m_hasLongitude = false;
    }

    void OnStart(CXmlReader& reader, const CStr& name)
    {
        if (name == u"gpx")
        {
            m_track->m_importSegment = 0;
            m_counter = 0;
            ResetPoint();
            m_flags = m_flags == 0 ? kInGpx : (m_flags | kMisplaced);
            return;
        }
        if (!(m_flags & kInGpx))
            m_flags |= kMisplaced;
        if (name == u"trk")
            m_flags |= kInTrk;
        else if (name == u"trkseg")
            m_flags |= kInTrkseg;
        else if (name == u"trkpt")
        {
            if (m_flags != (kInGpx | kInTrk | kInTrkseg))
                return;
            m_flags = kInPoint;
            ResetPoint();
            for (u32 i = 0; i < reader.GetAttributeCount(); ++i)
                TakeValue(reader.GetAttributeName(i), reader.GetAttributeValue(i));
        }
        else if (m_flags == kInPoint)
        {
            if (name == u"ele")
                m_kind = kChildEle;
            else if (name == u"time")
                m_kind = kChildTime;
            else if (name == u"sym")
                m_kind = kChildSym;
            else if (name == u"lat")
                m_kind = kChildLat;
            else if (name == u"lon")
                m_kind = kChildLon;
        }
    }

    void OnEnd(CXmlReader& reader, const CStr& name)
    {
        if (name == u"gpx")
            m_flags &= ~kInGpx;
        else if (name == u"trk")
        {
            m_counter = static_cast<u16>(m_counter + 2);
            m_track->m_importSegment = m_counter;
            m_flags &= ~kInTrk;
        }
        else if (name == u"trkseg")
        {
            m_counter = static_cast<u16>(m_counter + 1);
            m_track->m_importSegment = m_counter;
            m_flags &= ~kInTrkseg;
        }
        else if (name == u"trkpt")
        {
            if (m_flags == kInPoint && m_hasLatitude && m_hasLongitude)
            {
                CGeoPoint position;
                position.lat = m_latitude;
                position.lon = m_longitude;
                const CVector3 v = GeoPointToVector(position);
                m_point.x = v.x.raw;
                m_point.y = v.y.raw;
                m_point.z = v.z.raw;
                m_track->AddImportedPoint(m_point);
            }
            if (m_flags == kInPoint)
                ResetPoint();
            m_flags &= ~kInTrkpt;
        }
        else if (m_flags == kInPoint)
        {
            // The text of a child of the point, whole.
            static const char16_t* const kNames[] = {nullptr, u"ele", u"time", u"sym", u"lat", u"lon"};
            if (m_kind != kChildNone && name == kNames[m_kind])
                TakeValue(name, reader.GetText());
            m_kind = kChildNone;
        }
    }

    // An attribute or child of the point.
    void TakeValue(const CStr& name, const CStr& value)
    {
        if (name == u"lat")
            m_hasLatitude = DegreesToUnits(value, m_latitude);
        else if (name == u"lon")
            m_hasLongitude = DegreesToUnits(value, m_longitude);
        else if (name == u"ele")
            m_point.altitude = ParseAltitude(value);
        else if (name == u"time")
            IsoToTrackTime(value, m_point.time);
    }

    CTrack* m_track;
    TrackPoint m_point;
    i32 m_kind = kChildNone;
    i32 m_latitude = CGeoPoint::kUnset;
    i32 m_longitude = CGeoPoint::kUnset;
    bool m_hasLatitude = false;
    bool m_hasLongitude = false;
    u16 m_counter = 0;
};
} // namespace

std::string CTrack::SubfolderPath(const char* subfolder, const CStr& name) const
{
    return WideToUtf8String(m_folder) + subfolder + WideToUtf8String(name);
}

i32 CTrack::ReadGpx(const CStr& name)
{
    if (!IsPlainFileName(name))
        return 1;
    return ReadGpxFile(SubfolderPath("GPX/", name));
}

i32 CTrack::ReadGpxFile(const std::string& path)
{
    std::FILE* f = std::fopen(plat::ResolvePath(path).c_str(), "rb");
    if (!f)
        return 1;
    struct stat st{};
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kGpxMaxFileSize))
    {
        std::fclose(f);
        EmitProgress(kProgressFinished);
        return 1;
    }
    EmitProgress(0);
    std::string text(static_cast<size_t>(st.st_size), '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    text.resize(got);
    m_importPercent = 5;
    EmitProgress(m_importPercent);
    m_importPointsPerStep = static_cast<u32>(((got / 151) * 3) / 95);
    m_importPointsSinceStep = 0;

    GpxParseState state(this);
    XmlParseError error;
    const bool parsed = ParseXmlString(&state, text.data(), text.size(), &error);
    if (!parsed)
    {
        LogPrintf("gpx: %s line %u: %s", path.c_str(), error.line, error.message.c_str());
        m_points.clear();
    }
    EmitProgress(kProgressFinished);
    if (!parsed || state.m_flags != 0)
    {
        m_points.clear();
        return 1;
    }
    return 0;
}

void CTrack::AddImportedPoint(TrackPoint point)
{
    if (m_importPointsSinceStep > m_importPointsPerStep)
    {
        m_importPercent = std::min(m_importPercent + 3, 100);
        m_importPointsSinceStep = 0;
        EmitProgress(m_importPercent);
    }
    else
    {
        m_importPointsSinceStep++;
    }
    point.segment = m_importSegment;
    if (point.altitude > m_highestAltitude)
        m_highestAltitude = point.altitude;
    if (point.altitude < m_lowestAltitude)
        m_lowestAltitude = point.altitude;
    if (m_importWriter)
    {
        u8 record[kTrackPointSize];
        EncodeTrackPoint(point, record);
        m_importWriter->Write(record, kTrackPointSize);
    }
    else
    {
        // A GPX document loaded as a track.
        if (point.speed > m_highestSpeed)
            m_highestSpeed = point.speed;
        m_points.push_back(point);
    }
}

i32 CTrack::ConvertGpxFile(const CStr& gpxName, const CStr& outputName)
{
    m_points.clear();
    m_convertedName = CStr();
    if (!IsPlainFileName(gpxName))
        return 1;
    CStr name = outputName;
    if (name.IsEmpty())
    {
        const u32 n = gpxName.GetLength();
        name = n >= 4 ? gpxName.Left(n - 3) + u"vqt" : gpxName + u".vqt";
    }
    if (!IsPlainFileName(name))
        return 1;
    // An existing track stays: the first free "stem_2.vqt", "stem_3.vqt", ...
    if (plat::FileExists(TrackPath(name)))
    {
        const u32 n = name.GetLength();
        CStr lower = n > 4 ? name.Mid(n - 4) : CStr();
        lower.MakeLower();
        const bool extension = lower == u".vqt";
        const CStr stem = extension ? name.Left(n - 4) : name;
        const CStr suffix = extension ? name.Mid(n - 4) : CStr();
        bool found = false;
        for (i32 k = 2; k < 10000 && !found; ++k)
        {
            CStr candidate;
            candidate.Format(u"%s_%d", stem, k);
            candidate += suffix;
            if (!IsPlainFileName(candidate))
                return 1;
            if (!plat::FileExists(TrackPath(candidate)))
            {
                name = candidate;
                found = true;
            }
        }
        if (!found)
            return 1;
    }
    plat::MakeDirectories(TrackPath(CStr()));
    m_importWriter = std::make_unique<CBinaryFileWriter>(plat::ResolvePath(TrackPath(name)), /*append=*/false);
    if (!m_importWriter->IsOpen())
    {
        m_importWriter.reset();
        return 1;
    }
    m_importWriter->SetThreshold(kExportThreshold);
    m_importWriter->Write(reinterpret_cast<const u8*>(kTrackMagicV2), kTrackMagicSize);
    m_convertedName = name;
    const i32 result = ReadGpx(gpxName);
    // Flushed, synced and closed; a failed read keeps the records written.
    m_importWriter.reset();
    return result == 0 ? 0 : 1;
}
