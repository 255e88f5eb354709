// CTrack: the one track of the program, in memory and on file. It holds the
// points of the track last loaded or being recorded (the map draws them
// through ITrackPoints), loads and converts track files, summarises a file
// without loading it, and records: the application's one-second tick hands
// it the current fix, and every "appDlg.timeDelay" seconds a point is added
// and written to the recording's file.
//
// Track files lie in the track folder's "VQT/" subfolder. A file is a
// 3-byte magic and then records: "b02" 40-byte TrackPoint records (the only
// version written), "vqt" 28-byte older records (read and converted), and
// "<?x" marks a GPX file. A partial last record is ignored. Segment numbers
// mark the pieces of a track: a pause that follows new points adds 1, an
// append continues at the last stored number + 2.
//
// File names are plain names (core/file_name.h): any other name fails.
// Operations return 0 for success and 1 for failure, without messages.
// Main thread only.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"
#include "render/overlay_sources.h"
#include "tracks/binary_file_writer.h"
#include "tracks/track_point.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CGpsFix;
class CIntCVar;
class CStringCVar;

namespace trackfile
{
enum class Magic;
class InFile;
} // namespace trackfile

// The magics of the file versions.
inline constexpr char kTrackMagicV2[] = "b02";
inline constexpr char kTrackMagicV1[] = "vqt";
inline constexpr char kTrackMagicXml[] = "<?x";
inline constexpr u32 kTrackMagicSize = 3;
// The altitude range of a track without points.
inline constexpr i16 kNoLowestAltitude = 10000;
inline constexpr i16 kNoHighestAltitude = -10000;
// The recording writes each point as it is recorded.
inline constexpr u32 kRecordingThreshold = kTrackPointSize;
// The progress signal's value once an operation is finished.
inline constexpr i32 kProgressFinished = 101;
// The largest GPX file the import reads.
inline constexpr u32 kGpxMaxFileSize = 4121440;
// The write thresholds of the exports (characters) and the import (bytes).
inline constexpr u32 kExportThreshold = 65536;

// Whether a point has a time: an imported point without one keeps all zeros.
inline bool HasTrackTime(const TrackTime& time) { return time.month != 0 && time.day != 0; }
// The text of a point's time: the local time of that instant (the stored UTC
// time plus the offset) with the offset as "+hh:00" / "-hh:00"; empty for a
// point without a time. Always 1.
i32 TrackTimeToIso(const TrackTime& time, CStr& out);
std::string TrackTimeToIsoString(const TrackTime& time);
// Reads "YYYY-MM-DDThh:mm:ss", an optional fraction of a second (dropped),
// then "Z" or "+hh:mm" / "-hh:mm": the instant in UTC with the offset's
// hours beside it. 1 when read, 0 (time untouched) for any other text.
i32 IsoToTrackTime(const CStr& text, TrackTime& time);
i32 IsoToTrackTime(std::string_view text, TrackTime& time);
// The KML summaries' texts: a distance ("%.1f m" below 10,000 m, else
// "%.2f km") and an elapsed time ("%dh %dm %ds").
std::string KmlDistanceText(double metres);
std::string KmlElapsedText(i32 seconds);

class CTrack : public ITrackPoints
{
public:
    CTrack() = default;
    ~CTrack() override;
    CTrack(const CTrack&) = delete;
    CTrack& operator=(const CTrack&) = delete;

    // The track folder ("/TRACKS/" of the program folder, with its end
    // separator); its "VQT/" subfolder is made when missing.
    void SetFolder(const CStr& folder);
    const CStr& GetFolder() const { return m_folder; }
    // The OS path of a track file: folder + "VQT/" + name.
    std::string TrackPath(const CStr& name) const;

    // Replaces the points with those of the named file. A failure before the
    // records leaves the points as they were; a GPX file goes to ReadGpx.
    i32 Load(const CStr& name);
    // Loads the source and writes its points as a "b02" file under the
    // destination name (replaced whole, never left half-written).
    i32 Save(const CStr& source, const CStr& destination);
    // Prepares recording into the named file: mode 0 a new file holding
    // "b02" (segment 0), mode 1 appending (an older file converted first;
    // the last whole record's segment + 2, a partial last record cut off; a
    // missing file starts as in mode 0; a foreign file is refused).
    i32 OpenForAppend(const CStr& name, i32 mode);
    // Stamps the current segment, appends the point, widens the altitude
    // range and writes the record while recording.
    void AddPoint(TrackPoint point);
    // Writes the named track file's points as "GPX/" + name (GPX 1.1); the
    // exported points stay loaded.
    i32 ExportGpx(const CStr& source, const CStr& name);
    // Writes them as "KML/" + name (KML 2.1: a placemark per point, a line per
    // segment, summaries per segment, track and file); the points go.
    i32 ExportKml(const CStr& source, const CStr& name);
    // Converts "GPX/" + the GPX name into a track file: the given name, or the
    // GPX name with "vqt" for its last three characters; an existing track
    // is never overwritten (the first free "X_2.vqt", "X_3.vqt", ...). The
    // conversion has its own writer: a running recording is left alone.
    i32 ConvertGpxFile(const CStr& gpxName, const CStr& outputName);
    // The name the last conversion wrote.
    const CStr& GetConvertedName() const { return m_convertedName; }
    // Reads "GPX/" + name through the import's handler (at most
    // kGpxMaxFileSize bytes); 0 when the document was read whole.
    i32 ReadGpx(const CStr& name);
    // One point of the import: progress, the import's segment stamped, the
    // altitude range widened; written by the conversion's writer, or kept in
    // memory when a GPX track file is loaded.
    void AddImportedPoint(TrackPoint point);
    // The import's segment number (the GPX reader's counter).
    u16 m_importSegment = 0;

    // Summarises a "b02" or "vqt" file record by record.
    i32 GetStatistics(const CStr& name, TrackStatistics* statistics);
    // The recording step of the one-second tick: the countdown goes down by
    // one; at 0 or below it is reloaded from "appDlg.timeDelay" and a point
    // is made from the fix and added.
    void OnPositionTick(const CGpsFix& fix);

    // The points emptied and the altitude range reset.
    void Clear();
    // A new segment for the points recorded from now on.
    void NextSegment() { m_segment++; }
    // Hands the recording's buffer to the kernel and syncs the file.
    void SyncWriter();
    // Ends the recording's file: flushed, synced, closed.
    void CloseWriter() { m_writer.reset(); }
    bool IsWriting() const { return m_writer != nullptr; }
    CBinaryFileWriter* GetWriter() const { return m_writer.get(); }

    const std::vector<TrackPoint>& GetPoints() const { return m_points; }
    u16 GetSegment() const { return m_segment; }
    const CStr& GetRecordingName() const { return m_fileName; }
    i32 GetOpenMode() const { return m_openMode; }
    i16 GetLowestAltitude() const { return m_lowestAltitude; }
    i16 GetHighestAltitude() const { return m_highestAltitude; }
    i16 GetHighestSpeed() const { return m_highestSpeed; }
    i16 GetCountdown() const { return m_countdown; }

    // ITrackPoints, for the map.
    u32 GetPointCount() const override { return static_cast<u32>(m_points.size()); }
    TrackPointSample GetPoint(u32 index) const override;

    // Progress of long operations: 0..100, then kProgressFinished.
    CSignalPtr<void(i32)> m_onProgress;

    // The GPX import's progress counters: points per step, points since the
    // last step, the current percentage.
    u32 m_importPointsPerStep = 0;
    u32 m_importPointsSinceStep = 0;
    i32 m_importPercent = 0;

private:
    // Reads a GPX document from an OS path (see ReadGpx).
    i32 ReadGpxFile(const std::string& path);
    void EmitProgress(i32 value) { CSignal::EmitOneArg(value, m_onProgress); }
    // The OS path of a file of another subfolder ("GPX/", "KML/").
    std::string SubfolderPath(const char* subfolder, const CStr& name) const;
    // Opens a named track file and reads its magic; None when the name is
    // no plain name, the file cannot be opened or is shorter than a magic.
    trackfile::Magic OpenTrackFile(const CStr& name, trackfile::InFile& f) const;
    // Opens the writer: a new file with its magic, or an append.
    i32 OpenWriter(const std::string& path, bool append);
    // Mode 1 on an existing file: the segment to continue at, after the file
    // was converted or cut back to whole records; false to refuse the file.
    bool PrepareAppend(const CStr& name, const std::string& path, bool& exists);

    CStr m_folder;
    CStr m_fileName;
    i32 m_openMode = 0;
    u16 m_segment = 0;
    std::unique_ptr<CBinaryFileWriter> m_writer;
    std::vector<TrackPoint> m_points;
    i16 m_lowestAltitude = kNoLowestAltitude;
    i16 m_highestAltitude = kNoHighestAltitude;
    i16 m_highestSpeed = 0;
    i16 m_countdown = 0;
    // The GPX conversion's own writer, open while it runs.
    std::unique_ptr<CBinaryFileWriter> m_importWriter;
    CStr m_convertedName;
};

// The point icon of the KML exports' point styles (a URL; nothing fetches it).
extern CStringCVar g_kmlPointIcon;

// The recording settings.
extern CIntCVar g_appTimeDelay;    // "appDlg.timeDelay", 5: seconds between two recorded points
extern CIntCVar g_gpsSyncGmtShift; // "gpssyncdlg.gmtShift", 3: time zone in hours stored with each point
