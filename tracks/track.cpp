/*
 * Reads, converts, summarises and records track files, and holds one list of points in memory.
 * Reading starts with the magic, which leaves the stream at the first record; ForEachRecord then
 * decodes block by block for Load and GetStatistics. Recording starts in OpenForAppend, which
 * settles the segment number and opens the writer; from then on OnPositionTick makes points and
 * AddPoint sends each to memory and to the file. Save goes through Load, so converting a file,
 * also on the way to an append, replaces the points in memory.
 */
#include "tracks/track.h"

#include "core/cvar.h"
#include "core/file_name.h"
#include "core/fixed.h"
#include "core/text_convert.h"
#include "gps/gps_fix.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

CIntCVar g_appTimeDelay(u"appDlg.timeDelay", 5);
CIntCVar g_gpsSyncGmtShift(u"gpssyncdlg.gmtShift", 3);

namespace trackfile
{
// Records read from a file at a time.
constexpr u32 kRecordsPerRead = 4096;

enum class Magic
{
    None, // fewer than 3 bytes
    V2,
    V1,
    Xml,
    Other,
};

// Reads from the current position, so it must be the first read on the stream. The array has no
// terminating zero, hence memcmp with the fixed size.
Magic ReadMagic(std::FILE* f)
{
    char magic[kTrackMagicSize];
    if (std::fread(magic, 1, kTrackMagicSize, f) != kTrackMagicSize)
        return Magic::None;
    if (std::memcmp(magic, kTrackMagicV2, kTrackMagicSize) == 0)
        return Magic::V2;
    if (std::memcmp(magic, kTrackMagicV1, kTrackMagicSize) == 0)
        return Magic::V1;
    if (std::memcmp(magic, kTrackMagicXml, kTrackMagicSize) == 0)
        return Magic::Xml;
    return Magic::Other;
}

// A read-only file that closes itself.
class InFile
{
public:
    explicit InFile(const std::string& path) : m_f(std::fopen(plat::ResolvePath(path).c_str(), "rb")) {}
    InFile() : m_f(nullptr) {}
    ~InFile()
    {
        if (m_f)
            std::fclose(m_f);
    }
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;
    std::FILE* get() const { return m_f; }
    explicit operator bool() const { return m_f != nullptr; }
    void Open(const std::string& path)
    {
        if (m_f)
            std::fclose(m_f);
        m_f = std::fopen(plat::ResolvePath(path).c_str(), "rb");
    }

private:
    std::FILE* m_f;
};

// Calls visit for every whole record after the magic, converted to a
// TrackPoint; a partial record at the end is ignored.
template <class Visit>
void ForEachRecord(std::FILE* f, Magic magic, Visit&& visit)
{
    // Anything but V2 is decoded as V1, so callers must rule out the other magics first.
    const u32 size = magic == Magic::V2 ? kTrackPointSize : kTrackPointV1Size;
    std::vector<u8> buffer(static_cast<size_t>(size) * kRecordsPerRead);
    for (;;)
    {
        const size_t n = std::fread(buffer.data(), size, kRecordsPerRead, f);
        for (size_t i = 0; i < n; ++i)
        {
            const u8* record = buffer.data() + i * size;
            visit(magic == Magic::V2 ? DecodeTrackPoint(record) : DecodeTrackPointV1(record));
        }
        // A short read means the end of the file or an error. A file of 5,000 records gives 4,096
        // and then 904; one of exactly 4,096 ends on a second read of 0.
        if (n < kRecordsPerRead)
            return;
    }
}

// Sums of durations wrap at 32 bits, as the durations themselves do.
i32 AddSeconds(i32 a, i32 b)
{
    // Added as unsigned because signed overflow is undefined in C++.
    return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b));
}

i16 ClampToI16(double d)
{
    // Written as a negated comparison so that NaN lands here too; NaN is the one value unequal to
    // itself and gives 0. Values in range lose their fraction: 3.9 becomes 3.
    if (!(d > -32768.0))
        return d != d ? 0 : -32768;
    if (d >= 32767.0)
        return 32767;
    return static_cast<i16>(d);
}
} // namespace trackfile

using namespace trackfile;

CTrack::~CTrack()
{
    m_points.clear();
    m_writer.reset();
}

void CTrack::SetFolder(const CStr& folder)
{
    m_folder = folder;
    plat::MakeDirectories(TrackPath(CStr()));
}

std::string CTrack::TrackPath(const CStr& name) const
{
    // The parts are simply joined, so m_folder must end with its separator. An empty name gives
    // the subfolder itself, which SetFolder relies on.
    return WideToUtf8String(m_folder) + "VQT/" + WideToUtf8String(name);
}

void CTrack::Clear()
{
    m_points.clear();
    m_lowestAltitude = kNoLowestAltitude;
    m_highestAltitude = kNoHighestAltitude;
}

Magic CTrack::OpenTrackFile(const CStr& name, InFile& f) const
{
    if (!IsPlainFileName(name))
        return Magic::None;
    f.Open(TrackPath(name));
    return f ? ReadMagic(f.get()) : Magic::None;
}

i32 CTrack::Load(const CStr& name)
{
    InFile f;
    const Magic magic = OpenTrackFile(name, f);
    if (magic == Magic::Xml)
    {
        // A GPX document under a track name: its points are read into memory.
        m_points.clear();
        // The old points are gone before the document is read, so they do not come back if reading
        // it fails.
        m_lowestAltitude = kNoLowestAltitude;
        m_highestAltitude = kNoHighestAltitude;
        m_highestSpeed = 0;
        return ReadGpxFile(TrackPath(name));
    }
    if (magic != Magic::V2 && magic != Magic::V1)
        return 1;
    m_points.clear();
    m_lowestAltitude = kNoLowestAltitude;
    m_highestAltitude = kNoHighestAltitude;
    m_highestSpeed = 0;
    ForEachRecord(f.get(), magic, [&](const TrackPoint& p) {
        if (p.speed > m_highestSpeed)
            m_highestSpeed = p.speed;
        // Two separate tests, not an else: the first point has to replace both start values. An
        // altitude of 120 turns 10000 and -10000 into 120 and 120.
        if (p.altitude < m_lowestAltitude)
            m_lowestAltitude = p.altitude;
        if (p.altitude > m_highestAltitude)
            m_highestAltitude = p.altitude;
        m_points.push_back(p);
    });
    return 0;
}

i32 CTrack::Save(const CStr& source, const CStr& destination)
{
    // Load replaces the points in memory with those of the source, and they stay loaded
    // afterwards. It has closed the source by the time it returns, so source and destination may
    // be the same name.
    if (!IsPlainFileName(destination) || Load(source) != 0)
        return 1;
    // Sized exactly for the magic and the records: two points take 3 + 2 * 40 = 83 bytes.
    std::vector<u8> image(kTrackMagicSize + m_points.size() * kTrackPointSize);
    std::memcpy(image.data(), kTrackMagicV2, kTrackMagicSize);
    u8* out = image.data() + kTrackMagicSize;
    for (const TrackPoint& p : m_points)
    {
        EncodeTrackPoint(p, out);
        out += kTrackPointSize;
    }
    // Written beside the destination and renamed over it, so a failure
    // leaves the old file whole (it may be the source).
    const std::string path = plat::ResolvePath(TrackPath(destination));
    const std::string temporary = path + ".part";
    if (!plat::WriteFileSynced(temporary, image.data(), image.size()))
        return 1;
    if (!plat::ReplaceFile(temporary, path))
    {
        plat::RemoveFile(temporary);
        return 1;
    }
    return 0;
}

// Returning true with exists still false tells OpenForAppend to start a new file; false refuses
// the file. The inner block closes the file before it is converted or cut.
bool CTrack::PrepareAppend(const CStr& name, const std::string& path, bool& exists)
{
    exists = false;
    Magic magic = Magic::None;
    {
        InFile f(path);
        if (!f)
            return true;
        magic = ReadMagic(f.get());
        struct stat st{};
        if (magic == Magic::None && ::fstat(::fileno(f.get()), &st) == 0 && st.st_size == 0)
            return true; // an empty file starts anew
    }
    if (magic == Magic::V1)
    {
        // Older files are rewritten in the current version first.
        if (Save(name, name) != 0)
            return false;
        magic = Magic::V2;
    }
    // Also refuses a file of one or two bytes, which is not empty but too short for a magic.
    if (magic != Magic::V2)
        return false;
    exists = true;

    const std::string resolved = plat::ResolvePath(path);
    struct stat st{};
    if (::stat(resolved.c_str(), &st) != 0)
        return false;
    // The magic was read, so the size is at least 3 and the subtraction cannot go below zero. A
    // size of 100 gives 97 / 40 = 2 records and a whole length of 83, so 17 bytes are cut off.
    const u64 records = (static_cast<u64>(st.st_size) - kTrackMagicSize) / kTrackPointSize;
    const u64 whole = kTrackMagicSize + records * kTrackPointSize;
    // A record cut short by a crash goes, so the new ones line up.
    if (static_cast<u64>(st.st_size) != whole && ::truncate(resolved.c_str(), static_cast<off_t>(whole)) != 0)
        return false;
    m_segment = 0;
    if (records > 0)
    {
        InFile f(resolved);
        u8 record[kTrackPointSize] = {};
        if (!f || std::fseek(f.get(), static_cast<long>(whole - kTrackPointSize), SEEK_SET) != 0 ||
            std::fread(record, 1, kTrackPointSize, f.get()) != kTrackPointSize)
            return false;
        // A last segment of 4 continues at 6. The cast wraps at 16 bits, so 65535 continues at 1.
        m_segment = static_cast<u16>(DecodeTrackPoint(record).segment + 2);
    }
    return true;
}

i32 CTrack::OpenWriter(const std::string& path, bool append)
{
    m_writer = std::make_unique<CBinaryFileWriter>(plat::ResolvePath(path), append);
    m_writer->SetThreshold(kRecordingThreshold);
    bool ok = m_writer->IsOpen();
    if (ok && !append)
    {
        // The 3 bytes stay below the recording threshold, so Write alone would leave them in the
        // buffer. Sync sends them out and shows right away whether the file can be written.
        m_writer->Write(reinterpret_cast<const u8*>(kTrackMagicV2), kTrackMagicSize);
        ok = m_writer->Sync();
    }
    if (!ok)
    {
        m_writer.reset();
        return 1;
    }
    return 0;
}

i32 CTrack::OpenForAppend(const CStr& name, i32 mode)
{
    if (!IsPlainFileName(name) || (mode != 0 && mode != 1))
        return 1;
    m_fileName = name;
    m_openMode = mode;
    m_points.clear();
    // Ends a running recording first. Its last bytes must be in the file before PrepareAppend
    // measures it, as it may be the same file.
    m_writer.reset();
    const std::string path = TrackPath(name);
    bool append = false;
    if (mode == 1 && !PrepareAppend(name, path, append))
        return 1;
    if (!append)
        m_segment = 0;
    return OpenWriter(path, append);
}

void CTrack::AddPoint(TrackPoint point)
{
    // Overwrites whatever segment the caller's point carried.
    point.segment = m_segment;
    m_points.push_back(point);
    if (point.altitude > m_highestAltitude)
        m_highestAltitude = point.altitude;
    if (point.altitude < m_lowestAltitude)
        m_lowestAltitude = point.altitude;
    // Without a writer the point is kept in memory only. With one, a record fills the threshold
    // exactly and is flushed at once.
    if (m_writer)
    {
        u8 record[kTrackPointSize];
        EncodeTrackPoint(point, record);
        m_writer->Write(record, kTrackPointSize);
    }
}

void CTrack::SyncWriter()
{
    if (m_writer)
        m_writer->Sync();
}

void CTrack::OnPositionTick(const CGpsFix& fix)
{
    // The countdown starts at 0, so the first tick records a point straight away. With a delay of
    // 5 the next ticks count 4, 3, 2, 1, 0 and the fifth records again.
    m_countdown--;
    if (m_countdown > 0)
        return;
    m_countdown = static_cast<i16>(g_appTimeDelay.Get());
    AddPoint(MakeTrackPoint(fix, g_gpsSyncGmtShift.Get()));
}

i32 CTrack::GetStatistics(const CStr& name, TrackStatistics* statistics)
{
    if (!statistics)
        return 1;
    *statistics = TrackStatistics();
    InFile f;
    const Magic magic = OpenTrackFile(name, f);
    if (magic != Magic::V2 && magic != Magic::V1)
        return 1;

    // Built in a local and copied out at the end, so a failure leaves the caller with default
    // values. The first record seeds the lowest and highest values, which is why an else is enough
    // for the later ones.
    TrackStatistics s;
    bool first = true;
    TrackTime segmentStart;
    TrackTime previousTime;
    u16 segment = 0;
    CVector3 previous;
    ForEachRecord(f.get(), magic, [&](const TrackPoint& p) {
        const CVector3 position(CFixed::FromRaw(p.x), CFixed::FromRaw(p.y), CFixed::FromRaw(p.z));
        if (first)
        {
            first = false;
            s.start = s.end = segmentStart = p.time;
            s.lowestAltitude = s.highestAltitude = p.altitude;
            s.highestSpeed = p.speed;
            segment = p.segment;
            previous = position;
            s.points = 1;
            previousTime = p.time;
            return;
        }
        s.points++;
        if (p.altitude < s.lowestAltitude)
            s.lowestAltitude = p.altitude;
        else if (p.altitude > s.highestAltitude)
            s.highestAltitude = p.altitude;
        if (p.speed > s.highestSpeed)
            s.highestSpeed = p.speed;
        if (p.segment == segment)
        {
            s.distance += VectorDistance(previous, position);
        }
        else
        {
            // No distance and no time across the gap between segments.
            s.elapsed = AddSeconds(s.elapsed, TrackTimeDiff(segmentStart, previousTime));
            // Closes the finished segment's time and starts a new one. Points at 10:00:00 and
            // 10:00:10 in one segment, then 10:05:00 and 10:05:20 in the next, add up to 10 + 20 =
            // 30 seconds.
            segmentStart = p.time;
            segment = p.segment;
        }
        previous = position;
        previousTime = p.time;
        s.end = p.time;
    });
    // No whole record was read, so there is nothing to summarise.
    if (first)
        return 1;
    // The loop adds a segment's time only when the next segment begins, so the last one is added
    // here.
    s.elapsed = AddSeconds(s.elapsed, TrackTimeDiff(segmentStart, s.end));
    // Guards the division for a single point or equal times. A distance of 90 over 30 seconds
    // gives 3.
    s.averageSpeed = s.elapsed != 0 ? ClampToI16(s.distance / s.elapsed) : 0;
    *statistics = s;
    return 0;
}

TrackPointSample CTrack::GetPoint(u32 index) const
{
    // The index is not checked; it must be below GetPointCount().
    const TrackPoint& p = m_points[index];
    TrackPointSample sample;
    sample.position = CVector3(CFixed::FromRaw(p.x), CFixed::FromRaw(p.y), CFixed::FromRaw(p.z));
    sample.elevation = p.altitude;
    sample.speed = p.speed;
    sample.segment = p.segment;
    return sample;
}
