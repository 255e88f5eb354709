/*
 * Simulates a drive along a planned route and records what guidance says on the way. A kit built
 * once per process supplies compiled maps and voices, and the track helpers turn a route line into
 * one noisy GPS point per second, written out as NMEA text. Parsed fixes are queued, and each step
 * smooths them, posts positions to the routing thread, waits for it to go idle and then publishes
 * its queued results. Handlers called during publishing log announcements, replans and arrivals,
 * and send sounds to a player that writes a WAV file. A route has to be planned before its path is
 * used, and the WAV samples are fetched last because that ends the player.
 */
#include "tests/support/guidance_drive.h"

#include "core/fsys.h"
#include "core/text_convert.h"
#include "gps/nmea_parser.h"
#include "gui/resource_locator.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/safe_file.h"
#include "platform/sync.h"
#include "platform/wav_file.h"
#include "routing/link_search.h"
#include "speech/adpcm.h"
#include "speech/sound_queue.h"
#include "speech/speech_queue.h"
#include "speech/speech_table.h"
#include "speech/voice_packs.h"
#include "tests/support/default_maps.h"
#include "tests/support/wait_until.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <random>
#include <set>

namespace guidance_drive
{
namespace
{
// Radius in metres for the flat projection below; one degree of latitude comes to about 111,319 m.
constexpr double kEarth = 6378137.0;
constexpr double kPi = 3.14159265358979323846;
// Radians per degree: multiply by it to get radians, divide by it to get degrees back.
constexpr double kDeg = kPi / 180.0;

// Local metres east and north of (lat0, lon0).
void ToLocal(double lat0, double lon0, double lat, double lon, double& east, double& north)
{
    // A degree of longitude shrinks with the cosine of the latitude: at 37.8 degrees it is about
    // 87,960 m. The cosine is taken at the reference point only, so the result holds for short
    // distances around it.
    east = (lon - lon0) * kDeg * kEarth * std::cos(lat0 * kDeg);
    north = (lat - lat0) * kDeg * kEarth;
}
// Inverse of ToLocal for the same reference point. Both take the cosine at lat0, so a round trip
// returns the input apart from rounding; the division rules out a reference at a pole.
void FromLocal(double lat0, double lon0, double east, double north, double& lat, double& lon)
{
    lat = lat0 + north / kEarth / kDeg;
    lon = lon0 + east / (kEarth * std::cos(lat0 * kDeg)) / kDeg;
}
// The first point is the reference, so swapping the points can change the result very slightly.
double Metres(double lat1, double lon1, double lat2, double lon2)
{
    double e = 0, n = 0;
    ToLocal(lat1, lon1, lat2, lon2, e, n);
    return std::hypot(e, n);
}
// Compass course in degrees from 0 up to 360. East goes first into atan2, which makes north 0 and
// turns clockwise: due west gives -90 and is lifted to 270. Two equal points give 0.
double Course(double lat1, double lon1, double lat2, double lon2)
{
    double e = 0, n = 0;
    ToLocal(lat1, lon1, lat2, lon2, e, n);
    double c = std::atan2(e, n) / kDeg;
    return c < 0 ? c + 360 : c;
}
double Degrees(i32 units)
{
    return units / static_cast<double>(CGeoPoint::kUnitsPerDegree);
}

// XOR of the characters between the dollar sign and the asterisk, so the body must be passed
// without either of them.
u8 NmeaChecksum(const std::string& body)
{
    u8 sum = 0;
    for (char c : body)
        sum ^= static_cast<u8>(c);
    return sum;
}
std::string Sentence(const std::string& body)
{
    // Holds the asterisk, two hex digits, CR, LF and the terminating zero: six bytes.
    char tail[8];
    std::snprintf(tail, sizeof(tail), "*%02X\r\n", NmeaChecksum(body));
    return "$" + body + tail;
}
// Writes degrees and minutes run together, with the sign moved into the hemisphere letter:
// longitude -122.2949133 becomes "12217.6948,W". Latitude has two degree digits and longitude
// three, and minutes are zero-padded to two whole digits.
std::string NmeaAngle(double value, bool latitude)
{
    const double a = std::fabs(value);
    const int whole = static_cast<int>(a);
    const double minutes = (a - whole) * 60.0;
    char buffer[32];
    if (latitude)
        std::snprintf(buffer, sizeof(buffer), "%02d%07.4f,%c", whole, minutes, value < 0 ? 'S' : 'N');
    else
        std::snprintf(buffer, sizeof(buffer), "%03d%07.4f,%c", whole, minutes, value < 0 ? 'W' : 'E');
    return buffer;
}
} // namespace

const DrivePlace kWestOaklandStart{37.8146738, -122.2949133};
const DrivePlace kWestOaklandDestination{37.8083586, -122.3083331};

CGeoPoint DrivePlace::Geo() const
{
    // Rounds to the nearest unit; a plain cast would cut towards zero and shift negative
    // longitudes east.
    return CGeoPoint(static_cast<i32>(std::lround(lat * CGeoPoint::kUnitsPerDegree)),
                     static_cast<i32>(std::lround(lon * CGeoPoint::kUnitsPerDegree)));
}

// ---- the kit ----

const DriveKit& DriveKit::Get(const std::string& sourceDir, const std::string& binaryDir)
{
    // One kit serves the whole process. The first call's directories decide its contents and those
    // of later calls are ignored; concurrent callers wait inside call_once until the build has
    // ended.
    static DriveKit kit;
    static std::once_flag once;
    std::call_once(once, [&] {
        // A file that isn't there is reported through missing rather than error, so a caller can
        // tell an absent prerequisite from a failed build.
        for (const char* needed : {kDefaultOakland, kDefaultPython, "/usr/bin/espeak-ng", "/usr/bin/sox"})
        {
            if (!std::filesystem::exists(needed))
            {
                kit.missing = needed;
                return;
            }
        }
        MapCompileReport report;
        if (!CompileDefaultOakland(kit.dir.Root(), report, kit.error))
            return;
        kit.maps = kit.dir.Path("maps");
        // Both output streams go to a log inside the kit directory, so that a failure below can
        // carry the script's own messages in error.
        const std::string command = sourceDir + "/scripts/kit.d/35-voices " + binaryDir + " " + kit.dir.Path("kit")
                                    + " " + sourceDir + " >" + kit.dir.Path("voices.log") + " 2>&1";
        if (std::system(command.c_str()) != 0)
        {
            kit.error = "the voice step failed: " + kit.dir.ReadFile("voices.log");
            return;
        }
        kit.voices = kit.dir.Path("kit/app/voices");
        kit.voicesUni = kit.dir.Path("kit/app/voicesUNI");
        // Set last, so each early return above leaves the kit marked as not ready.
        kit.ready = true;
    });
    return kit;
}

// ---- the route as a line ----

void RoutePath::At(double metres, double& latOut, double& lonOut, double& course, double& roadSpeed) const
{
    // An empty path leaves the outputs as they were, so callers initialise them first.
    if (lat.empty())
        return;
    // Positions before the start are held at the first point, with the course of the first piece.
    // A single-point path has no direction and reports 0.
    if (lat.size() == 1 || metres <= 0)
    {
        latOut = lat[0];
        lonOut = lon[0];
        course = lat.size() > 1 ? Course(lat[0], lon[0], lat[1], lon[1]) : 0;
        roadSpeed = speed.empty() ? 0 : speed[0];
        return;
    }
    // Finds the first vertex strictly beyond the distance. As along starts at 0 and metres is
    // positive here, i is at least 1 and i - 1 is valid. With along {0, 100, 250} and 130 m, i is
    // 2 and t is 30 / 150 = 0.2.
    size_t i = static_cast<size_t>(std::upper_bound(along.begin(), along.end(), metres) - along.begin());
    // Past the end the last piece is used, and the cap of 1.0 on t then yields the final point.
    if (i >= along.size())
        i = along.size() - 1;
    const size_t a = i - 1;
    const double piece = along[i] - along[a];
    const double t = piece > 0 ? std::min(1.0, (metres - along[a]) / piece) : 0;
    latOut = lat[a] + (lat[i] - lat[a]) * t;
    lonOut = lon[a] + (lon[i] - lon[a]) * t;
    course = Course(lat[a], lon[a], lat[i], lon[i]);
    // A speed belongs to the stretch that starts at its vertex, so it is taken from a and not
    // interpolated.
    roadSpeed = speed[a];
}

// Distance along the path of the point nearest to the given position; offset, when not null,
// receives how far off the path the position lies. Of equally near pieces the first wins. A path
// with fewer than two points returns 0 with an offset of 1e18.
double RoutePath::Project(double latIn, double lonIn, double* offset) const
{
    double best = 1e18, bestAlong = 0;
    for (size_t i = 0; i + 1 < lat.size(); i++)
    {
        double ae = 0, an = 0, be = 0, bn = 0;
        // The frame is centred on the input position, so the distance to the line is simply the
        // length of the nearest point's vector.
        ToLocal(latIn, lonIn, lat[i], lon[i], ae, an);
        ToLocal(latIn, lonIn, lat[i + 1], lon[i + 1], be, bn);
        const double de = be - ae, dn = bn - an;
        const double len2 = de * de + dn * dn;
        // Foot of the perpendicular from the origin, as a fraction of the piece. For a = (-10, 5)
        // and b = (30, 5), t is 400 / 1600 = 0.25, the nearest point is (0, 5) and the distance 5
        // m. A zero-length piece uses its start.
        double t = len2 > 0 ? -(ae * de + an * dn) / len2 : 0;
        // Keeps the nearest point on the piece itself instead of on its extension.
        t = std::clamp(t, 0.0, 1.0);
        const double d = std::hypot(ae + de * t, an + dn * t);
        if (d < best)
        {
            best = d;
            bestAlong = along[i] + (along[i + 1] - along[i]) * t;
        }
    }
    if (offset)
        *offset = best;
    return bestAlong;
}

// Distances along the path at which the course changes by at least minDegrees. The change is
// measured over 20 m on either side of a vertex, so a bend drawn with several short pieces still
// counts as a turn.
std::vector<double> RoutePath::Turns(double minDegrees) const
{
    std::vector<double> turns;
    for (size_t i = 1; i + 1 < lat.size(); i++)
    {
        double la = 0, lo = 0, before = 0, after = 0, v = 0;
        At(along[i] - 20, la, lo, before, v);
        double lb = 0, lob = 0;
        At(along[i] + 20, lb, lob, after, v);
        // The courses come from the sampled points to the vertex itself, not from the piece
        // courses that At returns, so one tiny piece can't dominate them.
        double inCourse = Course(la, lo, lat[i], lon[i]);
        double outCourse = Course(lat[i], lon[i], lb, lob);
        double diff = std::fabs(outCourse - inCourse);
        // Takes the shorter way round the circle: 350 in and 10 out differ by 340, which becomes
        // 20.
        if (diff > 180)
            diff = 360 - diff;
        // Within 20 m of either end At would clamp the sample, and the measured course would not
        // cover the full distance.
        if (diff >= minDegrees && along[i] > 20 && along[i] < Length() - 20)
        {
            // Neighbouring vertices of one bend each pass the test; only the first is kept until
            // 40 m have gone by since the last kept turn.
            if (!turns.empty() && along[i] - turns.back() < 40)
                continue;
            turns.push_back(along[i]);
        }
    }
    return turns;
}

double RoadClassSpeed(u32 roadClass)
{
    // Metres per second, indexed by road class; a class beyond the table gets 10.
    static const double kSpeeds[] = {30, 22, 16, 13, 12, 11, 8, 8, 8, 8};
    return roadClass < std::size(kSpeeds) ? kSpeeds[roadClass] : 10;
}

// Samples the path once per second, so each step moves on by the speed in metres. The generator is
// seeded from the options, which makes the noise repeatable from run to run with the same build.
std::vector<TrackPoint> MakeTrack(const RoutePath& path, const TrackOptions& options)
{
    std::vector<TrackPoint> track;
    std::mt19937 random(options.seed);
    std::normal_distribution<double> noise(0.0, options.noiseMetres);
    const std::vector<double> turns = path.Turns();
    // A negative limit means the whole route, and a limit past the end is cut to the route's
    // length.
    const double until = options.untilMetres < 0 ? path.Length() : std::min(options.untilMetres, path.Length());
    // Stays -1 when no straight-on drive is wanted or no turn lies at or after straightOnFrom; the
    // track then follows the route to its end.
    double straightAt = -1;
    if (options.straightOnFrom >= 0)
    {
        for (double t : turns)
        {
            if (t >= options.straightOnFrom)
            {
                straightAt = t;
                break;
            }
        }
    }
    const auto add = [&](double seconds, double lat, double lon, double course, double speed, double along) {
        TrackPoint p;
        p.seconds = seconds;
        // Noise shifts the point separately east and north, in metres. Course, speed and along
        // stay exact, so a test can compare against the true distance.
        FromLocal(lat, lon, noise(random), noise(random), p.lat, p.lon);
        p.course = course;
        p.speed = speed;
        p.along = along;
        track.push_back(p);
    };
    double s = options.fromMetres;
    double seconds = options.startSeconds;
    double lat = 0, lon = 0, course = 0, roadSpeed = 0;
    while (s < until)
    {
        path.At(s, lat, lon, course, roadSpeed);
        double speed = roadSpeed * options.speedFactor;
        // Slower through the turns.
        for (double t : turns)
        {
            // The cap applies from 25 m before a turn to 25 m after it. It only lowers the speed,
            // so a road already slower than 6 m/s keeps its own.
            if (std::fabs(t - s) < 25)
                speed = std::min(speed, 6.0);
        }
        // A fixed speed replaces everything before it, including the slowing at turns.
        if (options.fixedSpeed > 0)
            speed = options.fixedSpeed;
        if (straightAt >= 0 && s >= straightAt)
        {
            // Straight on where the route turns.
            double courseIn = 0, la = 0, lo = 0, v = 0;
            // The heading is taken 15 m before the turn, where the path still runs the way the
            // vehicle arrives.
            path.At(straightAt - 15, la, lo, courseIn, v);
            double tlat = 0, tlon = 0, c = 0;
            path.At(straightAt, tlat, tlon, c, v);
            // Starts from the overshoot, so the spacing stays even across the turn: with the turn
            // at 200 m and s at 206 m, the first point lies 6 m beyond it.
            for (double d = s - straightAt; d <= options.straightMetres; d += speed)
            {
                double plat = 0, plon = 0;
                FromLocal(tlat, tlon, d * std::sin(courseIn * kDeg), d * std::cos(courseIn * kDeg), plat, plon);
                // An along of -1 marks a point that has left the route.
                add(seconds, plat, plon, courseIn, speed, -1);
                seconds += 1;
            }
            // Ends here, so a straight-on track has no standing points at its end.
            return track;
        }
        add(seconds, lat, lon, course, speed, s);
        seconds += 1;
        s += speed;
    }
    // Three more seconds at the end point with speed 0 let the vehicle come to rest there.
    path.At(until, lat, lon, course, roadSpeed);
    for (int i = 0; i < 3; i++)
    {
        add(seconds, lat, lon, course, 0, until);
        seconds += 1;
    }
    return track;
}

// One second of receiver output for a track point: RMC, GGA and GSA sentences, where RMC and GGA
// share the same time and position. utcSeconds counts from 1970 and must not be negative, as the
// remainder below would be too.
std::string NmeaEpoch(const TrackPoint& point, long long utcSeconds)
{
    const long long day = utcSeconds / 86400;
    const int secondOfDay = static_cast<int>(utcSeconds % 86400);
    // Civil date from days since 1970 (Howard Hinnant's algorithm).
    long long z = day + 719468;
    // An era is 400 years, or 146097 days. Day 59 gives z 719527, era 4, doe 135139, yoe 370, doy
    // 0 and mp 0, which is 1 March 1970.
    const long long era = z / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Years start in March here, so that the leap day falls at the end; mp 0 is March and mp 10 is
    // January.
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next civil year.
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    char time[16], date[16], rest[64];
    std::snprintf(time, sizeof(time), "%02d%02d%02d.00", secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    std::snprintf(date, sizeof(date), "%02d%02d%02d", d, m, y % 100);
    const std::string lat = NmeaAngle(point.lat, true);
    const std::string lon = NmeaAngle(point.lon, false);
    std::string out;
    // RMC carries speed in knots, so metres per second are multiplied by 1.943844: 13 m/s is
    // written as 25.27.
    std::snprintf(rest, sizeof(rest), "%.2f,%.1f", point.speed * 1.943844, point.course);
    out += Sentence(std::string("GPRMC,") + time + ",A," + lat + "," + lon + "," + rest + "," + date + ",,,A");
    out += Sentence(std::string("GPGGA,") + time + "," + lat + "," + lon + ",1,08,0.9,12.0,M,-30.0,M,,");
    // A constant 3D fix. Its eight satellite ids and the 0.9 agree with the count and the
    // horizontal dilution in the GGA sentence above.
    out += Sentence("GPGSA,A,3,02,05,09,12,15,18,21,25,,,,,1.6,0.9,1.3");
    return out;
}

std::string NmeaSatellites(int count)
{
    // A GSV sentence holds up to four satellites, so 10 need (10 + 3) / 4 = 3 sentences, the last
    // with two. A count of 0 still yields one sentence, which reports that none are in view.
    const int messages = count == 0 ? 1 : (count + 3) / 4;
    std::string out;
    for (int m = 0; m < messages; m++)
    {
        char head[32];
        std::snprintf(head, sizeof(head), "GPGSV,%d,%d,%02d", messages, m + 1, count);
        std::string body = head;
        for (int i = m * 4; i < count && i < m * 4 + 4; i++)
        {
            char satellite[32];
            // Made-up values kept in range: the remainder binds before the addition, so elevation
            // runs from 20 to 77, azimuth stays below 360 and signal strength runs from 30 to 44.
            std::snprintf(satellite, sizeof(satellite), ",%02d,%02d,%03d,%02d", i + 1, 20 + i * 3 % 60,
                          (i * 37) % 360, 30 + i % 15);
            body += satellite;
        }
        out += Sentence(body);
    }
    return out;
}

std::string Announcement::Text() const
{
    // Each part becomes its command id with its parameters in brackets, such as a(x=1,y=2), and
    // parts are separated by a space.
    std::string text;
    for (const speechnav::SentencePart& part : sentence)
    {
        if (!text.empty())
            text += " ";
        text += WideToUtf8String(part.commandId) + "(";
        bool first = true;
        for (const auto& [name, value] : part.parameters)
        {
            if (!first)
                text += ",";
            first = false;
            text += WideToUtf8String(name) + "=" + WideToUtf8String(value);
        }
        text += ")";
    }
    return text;
}

bool Announcement::NamesJunction() const
{
    for (const speechnav::SentencePart& part : sentence)
    {
        // A junction part without a type parameter doesn't count, nor does one whose type is
        // waypoint.
        const auto type = part.parameters.find(CStr(u"type"));
        if (part.commandId == CStr(u"junction") && type != part.parameters.end() && type->second != CStr(u"waypoint"))
            return true;
    }
    return false;
}

// ---- the drive ----

namespace
{
i64 NowNs()
{
    // Steady real time, for differences only. The job timings use it, while the age of a fix comes
    // from plat::TickMs.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// Builds the whole chain from parser to WAV file. The order matters: the fake clock comes before
// the objects that run under it, objects come before those that hold pointers to them, and the
// routing thread starts last.
GuidanceDrive::GuidanceDrive(const DriveKit& kit, const DriveOptions& options) : m_options(options)
{
    if (options.fakeClock)
        m_clock = std::make_unique<plat::ScopedFakeClock>();
    m_wavPath = m_dir.Path(options.wavName);

    // The voice: the English package and the common pack, the sentence
    // table and the player on a WAV file.
    m_fs = std::make_unique<fsys::CFileSystem>();
    // The voice code finds its files under these two names, so the links must exist before the
    // package is mounted and the table loaded.
    m_fs->AddLink(u"voices", Utf8ToWide(CStrA(kit.voices.c_str())));
    m_fs->AddLink(u"voicesUNI", Utf8ToWide(CStrA(kit.voicesUni.c_str())));
    speechnav::MountVoicePackage(CStr(u"eng_m_synth.fpak"), m_fs.get());
    m_table = std::make_unique<speechnav::CSpeechTable>();
    m_table->LoadSpeechTable(m_fs.get());
    m_locator = std::make_unique<ResourceLocator>(m_fs.get());
    m_soundQueue = std::make_unique<speechnav::CSoundQueue>(m_locator.get());
    m_player = std::make_unique<speechnav::CSpeechQueue>(m_soundQueue.get(),
                                                         plat::CreateWavAudioOut(m_wavPath, /*paced=*/false));

    // The map and the navigation objects, as the set-up makes them.
    m_services = std::make_unique<MapServices>(std::vector<std::string>{kit.maps});
    m_services->service.LoadDatabases();
    // Only a pointer to the drive's own member is lent out; the destructor takes it back.
    m_services->networks.SetPathSearch(&m_levelSearch);
    m_smoother = std::make_unique<navcon::CPositionSmoother>();
    // The controller is given pointers into m_services, which therefore has to outlive it.
    m_controller = std::make_unique<navcon::CNavController>(&m_services->shapes, &m_services->networks,
                                                            &m_services->service);
    // Both configuration paths point into this drive's own directory, which keeps drives from
    // sharing files.
    m_controller->GetRoutingState().m_routingContext.parameterFile =
        Utf8ToWide(CStrA(m_dir.Path("hl.cfg").c_str()));
    m_controller->GetTrafficJams().configPath = Utf8ToWide(CStrA(m_dir.Path("jam.cfg").c_str()));
    // The thread's pause is cut short by each post, so the drive waits for
    // every job without the 100 ms poll.
    m_wake = std::make_shared<plat::Event>(false, false);
    // Created without starting, so that the sleep hook and the signal connections are in place
    // before the first pass.
    m_thread = std::make_unique<navcon::CRoutingThread>(m_controller.get(), /*start=*/false);
    // Replaces the thread's pause between passes. m_idle is true only inside it, which is what
    // WaitForJobs looks for, and the wake-up time is stored for OnResult to measure the pass from.
    m_thread->sleep = [this] {
        const WorkerStopToken token = WorkerThread::CurrentStopToken();
        m_idle = true;
        if (m_options.wakeOnPost)
            plat::WaitAny({m_wake.get(), token.StopEvent()}, navcon::kRoutingPassSleepMs);
        else
            token.WaitForStopRequest(navcon::kRoutingPassSleepMs);
        m_wakeNs = NowNs();
        m_idle = false;
    };

    // Keeps each connection, so the destructor can cut them all.
    auto add = [this](CConnection* c) { m_connections.emplace_back(c); };
    add(CSignal::Connect(m_smoother->Position, MakeDelegate(this, &GuidanceDrive::OnPosition)));
    add(CSignal::Connect(m_smoother->SignalLost, MakeDelegate(this, &GuidanceDrive::OnSignalLost)));
    add(CSignal::Connect(m_thread->ResultReady, MakeDelegate(this, &GuidanceDrive::OnResult)));
    navcon::CNavController& c = *m_controller;
    add(CSignal::Connect(c.Speak, MakeDelegate(this, &GuidanceDrive::OnSpeak)));
    add(CSignal::Connect(c.QuerySentenceLength, MakeDelegate(this, &GuidanceDrive::OnQueryLength)));
    add(CSignal::Connect(c.SearchFinished, MakeDelegate(this, &GuidanceDrive::OnSearchFinished)));
    add(CSignal::Connect(c.Replanned, MakeDelegate(this, &GuidanceDrive::OnReplanned)));
    add(CSignal::Connect(c.DestinationReached, MakeDelegate(this, &GuidanceDrive::OnDestinationReached)));
    add(CSignal::Connect(c.DestinationUnreachable, MakeDelegate(this, &GuidanceDrive::OnUnreachable)));
    add(CSignal::Connect(c.PositionLost, MakeDelegate(this, &GuidanceDrive::OnPositionLost)));
    add(CSignal::Connect(c.ManoeuvreInfo, MakeDelegate(this, &GuidanceDrive::OnManoeuvreInfo)));
    add(CSignal::Connect(c.DestinationInfo, MakeDelegate(this, &GuidanceDrive::OnDestinationInfo)));

    m_parser = std::make_unique<CNmeaParser>();
    add(CSignal::Connect(m_parser->sigGpsFix, MakeDelegate(this, &GuidanceDrive::OnGpsFix)));
    // From here on the worker may emit results, so nothing may be connected or configured after
    // this that the first pass needs.
    m_thread->Start();
}

GuidanceDrive::~GuidanceDrive()
{
    // Slots are cut first so that signals no longer reach this object while it is torn down. The
    // thread then goes before the controller it works on, and the path search pointer is withdrawn
    // while m_levelSearch still exists.
    for (CConnectionPtr& c : m_connections)
        c.Disconnect();
    m_thread.reset();
    m_player.reset();
    m_services->networks.SetPathSearch(nullptr);
}

// Sets the destination, posts the start as both the smoothed and the base position, and publishes
// the outcome before returning. False means that no route links were found or that the line has
// fewer than two points.
bool GuidanceDrive::PlanRoute(const CGeoPoint& start, const CGeoPoint& destination)
{
    navcon::RoutePointRecord point;
    point.position = destination.ToVector();
    navcon::SetRouteWaypoints(*m_controller, {point}, false);
    navcon::RouteLocation at;
    at.position = start.ToVector();
    at.quality = 3;
    m_thread->PostRouteRequest(at, at, CFixed(20.0), true);
    positionsPosted++;
    // Set after the post, so the pass it wakes finds the request.
    m_wake->Set();
    WaitForJobs();
    PublishQueued();
    // A snapshot: later replans don't change it, and announcements are located along this first
    // route.
    plannedPath = CurrentPath();
    return !plannedPath.links.empty() && plannedPath.lat.size() >= 2;
}

// Turns the controller's current route into a line with distances and speeds. Without a leg, the
// result has at most its link ids filled.
RoutePath GuidanceDrive::CurrentPath()
{
    RoutePath path;
    navcon::CRoutingState& state = m_controller->GetRoutingState();
    std::vector<navcon::LegPolyline> legs;
    state.GetLegPolylines(legs);
    state.GetRouteLinkIds(path.links, 1);
    if (legs.empty())
        return path;
    // The leg's shape runs against the travel direction.
    const std::vector<CGeoPoint>& points = legs.front().points;
    for (auto it = points.rbegin(); it != points.rend(); ++it)
    {
        const double lat = Degrees(it->lat), lon = Degrees(it->lon);
        // Points less than 1 cm apart are dropped, so each piece has a length and a usable course.
        if (!path.lat.empty() && Metres(path.lat.back(), path.lon.back(), lat, lon) < 0.01)
            continue;
        // Has to come before the pushes, because it measures from the last point still at the
        // back.
        path.along.push_back(path.lat.empty() ? 0 : path.along.back() + Metres(path.lat.back(), path.lon.back(), lat, lon));
        path.lat.push_back(lat);
        path.lon.push_back(lon);
    }
    // Each stretch takes the speed of the route link it lies on.
    struct LinkLine
    {
        std::vector<std::pair<double, double>> points;
        double speed;
    };
    std::vector<LinkLine> lines;
    for (u32 id : path.links)
    {
        CLinkInfo info;
        if (!Roads().GetLinkInfo(id, info))
            continue;
        LinkLine line;
        // Only the low seven bits select the road class: 0x82 is looked up as class 2, or 16 m/s.
        line.speed = RoadClassSpeed(info.roadAttribute & 0x7F);
        for (const MapPoint& p : info.polyline)
            line.points.emplace_back(Degrees(p.y), Degrees(p.x));
        lines.push_back(std::move(line));
    }
    for (size_t i = 0; i < path.lat.size(); i++)
    {
        // The midpoint stands for the stretch from i to i + 1. The last vertex has no stretch and
        // uses itself, so speed ends up as long as lat. Without any link line the speed stays 10.
        const size_t j = std::min(i + 1, path.lat.size() - 1);
        const double mlat = (path.lat[i] + path.lat[j]) / 2, mlon = (path.lon[i] + path.lon[j]) / 2;
        double best = 1e18, speed = 10;
        for (const LinkLine& line : lines)
        {
            for (const auto& [lat, lon] : line.points)
            {
                // Nearness to the link's points is enough to tell roads apart.
                const double d = Metres(mlat, mlon, lat, lon);
                if (d < best)
                {
                    best = d;
                    speed = line.speed;
                }
            }
        }
        path.speed.push_back(speed);
    }
    return path;
}

// Finds the first turn at or after fromMetres where a road off the route carries on ahead, and
// builds a path that follows the route to that turn and then this road. On false, out and
// turnAlong are untouched. out must not be the same object as path, as it is cleared while path is
// still being read.
bool GuidanceDrive::StraightOnPath(const RoutePath& path, double fromMetres, double minMetres, RoutePath& out,
                                   double& turnAlong)
{
    const std::set<u32> routeLinks(path.links.begin(), path.links.end());
    for (double turn : path.Turns())
    {
        if (turn < fromMetres)
            continue;
        double tlat = 0, tlon = 0, course = 0, speed = 0, blat = 0, blon = 0, v = 0;
        path.At(turn, tlat, tlon, course, speed);
        path.At(turn - 20, blat, blon, course, v);
        // Replaces the piece's course with the one over the last 20 m before the turn, so a short
        // piece at the corner doesn't set the direction.
        course = Course(blat, blon, tlat, tlon);
        // The roads near a point 40 m straight on.
        double plat = 0, plon = 0;
        FromLocal(tlat, tlon, 40 * std::sin(course * kDeg), 40 * std::cos(course * kDeg), plat, plon);
        navcon::RouteLocation origin;
        origin.position = DrivePlace{plat, plon}.Geo().ToVector();
        navcon::LinkCandidateSet candidates;
        const navcon::LinkSearchContext context{&Roads(), nullptr, nullptr};
        navcon::FindNearbyLinks(context, origin, candidates, CFixed(64.0), 0);
        for (const auto& [score, candidate] : candidates)
        {
            CLinkInfo info;
            // Links of the route itself are passed over, as are those the map can't describe or
            // that have fewer than two points.
            if (routeLinks.count(candidate.linkId) || !Roads().GetLinkInfo(candidate.linkId, info)
                || info.polyline.size() < 2)
                continue;
            std::vector<std::pair<double, double>> line;
            for (const MapPoint& p : info.polyline)
                line.emplace_back(Degrees(p.y), Degrees(p.x));
            // A link may be stored in either direction; one that ends at the turn is reversed so
            // that it leads away from it.
            if (Metres(line.back().first, line.back().second, tlat, tlon) < 15)
                std::reverse(line.begin(), line.end());
            // Now the first point must be within 15 m of the turn; otherwise the link is merely
            // near and can't be entered there.
            if (Metres(line.front().first, line.front().second, tlat, tlon) >= 15)
                continue;
            // The link's direction is taken to its first vertex at least 20 m along, or to its far
            // end when it is shorter.
            double ahead = 0, clat = line.back().first, clon = line.back().second;
            for (size_t i = 1; i < line.size(); i++)
            {
                ahead += Metres(line[i - 1].first, line[i - 1].second, line[i].first, line[i].second);
                if (ahead >= 20)
                {
                    clat = line[i].first;
                    clon = line[i].second;
                    break;
                }
            }
            double diff = std::fabs(Course(tlat, tlon, clat, clon) - course);
            diff = diff > 180 ? 360 - diff : diff;
            double length = 0;
            for (size_t i = 1; i < line.size(); i++)
                length += Metres(line[i - 1].first, line[i - 1].second, line[i].first, line[i].second);
            // The road has to leave within 35 degrees of the arriving course and be long enough
            // for the drive the caller wants.
            if (diff > 35 || length < minMetres)
                continue;
            out = RoutePath();
            // Stops strictly before the turn; the link's own first point then takes the turn's
            // place.
            for (size_t i = 0; i < path.lat.size() && path.along[i] < turn; i++)
            {
                out.lat.push_back(path.lat[i]);
                out.lon.push_back(path.lon[i]);
                out.along.push_back(path.along[i]);
                out.speed.push_back(path.speed[i]);
            }
            for (const auto& [lat, lon] : line)
            {
                const double step = out.lat.empty() ? 0 : Metres(out.lat.back(), out.lon.back(), lat, lon);
                if (!out.lat.empty() && step < 0.01)
                    continue;
                out.along.push_back(out.lat.empty() ? 0 : out.along.back() + step);
                out.lat.push_back(lat);
                out.lon.push_back(lon);
                out.speed.push_back(RoadClassSpeed(info.roadAttribute & 0x7F));
            }
            // These remain the planned route's links; the straight-on link isn't among them.
            out.links = path.links;
            turnAlong = turn;
            return true;
        }
    }
    return false;
}

void GuidanceDrive::FeedNmea(const std::string& bytes)
{
    m_parser->ParseBytes(bytes.data(), bytes.size());
}

void GuidanceDrive::ListenTo(CNmeaParser& parser)
{
    // Fixes from this parser join the same queue as those from FeedNmea, and the connection is cut
    // with the others in the destructor.
    m_connections.emplace_back(CSignal::Connect(parser.sigGpsFix, MakeDelegate(this, &GuidanceDrive::OnGpsFix)));
}

void GuidanceDrive::OnGpsFix(const GpsFixEvent& event)
{
    TakeFix(event.fix, 0);
}

void GuidanceDrive::TakeFix(const CGpsFix& fix, u32 flagWord)
{
    // Only queues the fix; Step does the smoothing, so feeding may happen on another thread.
    std::lock_guard<std::mutex> lock(m_fixLock);
    m_fixes.emplace_back(fix, flagWord);
}

// Up to ten route points in travel order, beginning one before the vertex nearest to the position:
// with vertex 5 nearest, points 4 to 13. Empty when there is no route line.
std::vector<CVector3> GuidanceDrive::RoutePointsNear(const CVector3& position)
{
    std::vector<navcon::LegPolyline> legs;
    m_controller->GetRoutingState().GetLegPolylines(legs);
    std::vector<CVector3> points;
    if (legs.empty() || legs.front().points.size() < 2)
        return points;
    std::vector<CVector3> line;
    for (auto it = legs.front().points.rbegin(); it != legs.front().points.rend(); ++it)
        line.push_back(it->ToVector());
    size_t nearest = 0;
    CFixed best = CVector3::Distance(line[0], position);
    for (size_t i = 1; i < line.size(); i++)
    {
        const CFixed d = CVector3::Distance(line[i], position);
        if (d < best)
        {
            best = d;
            nearest = i;
        }
    }
    // The point before the nearest is included because the vehicle may still be on the piece
    // leading up to it.
    for (size_t i = nearest > 0 ? nearest - 1 : 0; i < line.size() && points.size() < 10; i++)
        points.push_back(line[i]);
    return points;
}

// The last step is shortened to fit: 250 ms in steps of 100 runs 100, 100 and 50. stepMs must not
// be 0, or the loop would not advance.
void GuidanceDrive::Run(u32 ms)
{
    for (u32 t = 0; t < ms; t += m_options.stepMs)
        Step(std::min(m_options.stepMs, ms - t));
}

void GuidanceDrive::Step(u32 ms)
{
    // Time moves first, so fixes and extrapolation in this step see the new tick.
    if (m_clock)
        m_clock->Advance(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // The application's fix handling: the newest queued fix with the route
    // polyline's points near the vehicle.
    std::deque<std::pair<CGpsFix, u32>> fixes;
    {
        std::lock_guard<std::mutex> lock(m_fixLock);
        // Swapping keeps the lock short: smoothing runs without it, and a feeding thread isn't
        // held up. Every queued fix is then handled in order of arrival.
        fixes.swap(m_fixes);
    }
    for (const auto& [fix, flag] : fixes)
    {
        CVector3 position;
        if (fix.Has(FIX_POSITION))
            position = CGeoPoint(static_cast<i32>(std::lround(fix.latitude * 3600000.0)),
                                 static_cast<i32>(std::lround(fix.longitude * 3600000.0)))
                           .ToVector();
        m_smoother->Smooth(fix, flag, RoutePointsNear(position), false);
        // Recorded after Smooth, so the next position emitted counts as the first one after this
        // fix.
        m_lastFixTick = plat::TickMs();
        m_fixEmitted = false;
        fixesSmoothed++;
    }
    m_sinceExtrapolate += ms;
    // The count restarts at 0 and drops the excess: with a tick of 250 ms and steps of 100 ms, the
    // extrapolation runs every 300 ms.
    if (m_sinceExtrapolate >= m_options.tickMs)
    {
        m_sinceExtrapolate = 0;
        m_smoother->Extrapolate();
    }
    WaitForJobs();
    PublishQueued();
}

void GuidanceDrive::WaitForJobs()
{
    const auto idle = [this] {
        // Both halves are needed: just after a post the thread can still be in its pause with the
        // request waiting, and during a pass the request may be gone while the work goes on.
        return m_idle.load() && !m_thread->HasRequest(navcon::kRequestRoute)
               && !m_thread->HasRequest(navcon::kRequestSignalLoss) && !m_thread->HasRequest(navcon::kRequestRecompute);
    };
    WaitUntil(idle, 120);
}

void GuidanceDrive::PublishQueued()
{
    for (;;)
    {
        std::unique_ptr<navcon::RoutingResult> result;
        {
            // The lock covers only the removal, so the worker can add results while the handlers
            // run.
            std::lock_guard<std::mutex> lock(m_resultLock);
            if (m_results.empty())
                return;
            result = std::move(m_results.front());
            m_results.pop_front();
        }
        // Counted before publishing, so announcements and replans raised by this result carry its
        // number, starting at 1.
        resultsPublished++;
        if (result->hasPosition)
            lastMatched = result->matchedLocation;
        {
            std::lock_guard<std::mutex> lock(m_timingLock);
            if (!m_resultNs.empty())
            {
                // OnResult stores the time before it queues the result, so the front entry belongs
                // to the result just taken. It is removed for each result, even one without a
                // timing, to keep the two queues in step.
                const i64 ready = m_resultNs.front();
                m_resultNs.pop_front();
                // Results of positions: the first timing is this one's (the
                // plan at the start was posted without one).
                if (result->hasPosition && !m_pendingTimings.empty() && m_pendingTimings.front().job != 0
                    && positionsPosted > 0 && resultsPublished > 1)
                {
                    JobTiming t = m_pendingTimings.front();
                    m_pendingTimings.pop_front();
                    // Nanoseconds divided by 1000: the timings are in microseconds.
                    t.toPublish = (NowNs() - ready) / 1000.0;
                    t.replanned = result->replanned != 0;
                    timings.push_back(t);
                }
            }
        }
        // Lets OnSpeak read the result while PublishRoutingResult runs, although ownership has
        // been handed over. It is cleared straight afterwards, since the object may be gone by
        // then.
        m_publishing = result.get();
        if (onPublished)
            onPublished(*result);
        m_controller->PublishRoutingResult(std::move(result));
        m_publishing = nullptr;
    }
}

void GuidanceDrive::OnPosition(const navcon::SmootherRecord& smoothed, const navcon::SmootherRecord& base)
{
    {
        // The timing entry is queued before the post, so it is there when the result of that job
        // arrives.
        std::lock_guard<std::mutex> lock(m_timingLock);
        JobTiming t;
        t.fixAgeMs = plat::TickMs() - m_lastFixTick;
        t.firstAfterFix = !m_fixEmitted;
        m_fixEmitted = true;
        m_pendingTimings.push_back(t);
    }
    // Only the time of the latest post is kept.
    m_postNs = NowNs();
    m_thread->PostRouteRequest(smoothed.location, base.location, CFixed(64.0), false);
    positionsPosted++;
    m_wake->Set();
}

void GuidanceDrive::OnSignalLost()
{
    m_thread->PostSignalLossRequest();
    m_wake->Set();
}

void GuidanceDrive::OnResult(navcon::RoutingResult* result)
{
    const i64 now = NowNs();
    {
        // The pass began at the wake-up; the post came before it (the one
        // that woke it), or during the pass before (the next pass takes it).
        std::lock_guard<std::mutex> lock(m_timingLock);
        const i64 wake = m_wakeNs.load(), post = m_postNs.load();
        for (JobTiming& t : m_pendingTimings)
        {
            // A job time of 0 marks an entry that hasn't been measured yet; the oldest such entry
            // gets this result's times.
            if (t.job == 0)
            {
                // A post made after the wake-up would give a negative wait and is counted as 0.
                // Post at 5,000 ns, wake at 12,000 and result at 512,000 give 7 and 500
                // microseconds.
                t.postToJob = std::max<i64>(0, wake - post) / 1000.0;
                // At least 1 ns, so a measured entry can't be mistaken for an unmeasured one.
                t.job = std::max<i64>(1, now - wake) / 1000.0;
                break;
            }
        }
        m_resultNs.push_back(now);
    }
    std::lock_guard<std::mutex> lock(m_resultLock);
    // The queue takes ownership of the raw pointer; PublishQueued passes it on.
    m_results.emplace_back(result);
}

void GuidanceDrive::OnSpeak(const speechnav::Sentence& sentence)
{
    Announcement a;
    a.position = resultsPublished;
    a.sentence = sentence;
    // A sentence spoken outside publishing keeps the default distances and position.
    if (m_publishing)
    {
        a.manoeuvreDistance = m_publishing->manoeuvreDistance;
        a.smoothingOffset = m_publishing->smoothingOffset;
        a.manoeuvres = m_publishing->manoeuvres;
        CGeoPoint p = m_publishing->rawLocation.position.ToGeoPoint();
        // Measured on the route as first planned, so values stay comparable after a replan.
        a.along = plannedPath.Project(Degrees(p.lat), Degrees(p.lon));
    }
    speechnav::SoundList sounds;
    m_table->BuildSentence(sentence, sounds);
    for (const CStr& s : sounds)
        a.sounds.push_back(WideToUtf8String(s));
    announcements.push_back(std::move(a));
    // The sounds go in before the notice, so the player finds them when it looks.
    m_soundQueue->Enqueue(sounds);
    m_player->NotifyQueueReady();
}

CFixed GuidanceDrive::OnQueryLength(const speechnav::Sentence& sentence)
{
    // Uses the same table that OnSpeak builds from, so the length the controller plans with is
    // that of the sentence as recorded.
    return m_table->GetSentenceLength(sentence);
}

void GuidanceDrive::OnSearchFinished(bool waiting, bool)
{
    // The application's start-routing step: the search may go on.
    if (waiting)
        m_controller->GetRoutingState().GetCanStartRouting()->Set();
}

void GuidanceDrive::OnReplanned()
{
    replanned++;
    // Holds result numbers, which can be compared with an announcement's position.
    replannedAt.push_back(resultsPublished);
}

void GuidanceDrive::OnDestinationReached()
{
    destinationReached++;
    // What the application does: under the controller lock the route goes
    // and the announcer starts from nothing.
    plat::CountedCsLock lock(m_controller->GetLock());
    m_controller->trafficRerouteRequested = 0;
    m_controller->GetRoutingState().ClearRoute();
    m_controller->GetAnnouncer().Reset();
}

void GuidanceDrive::OnUnreachable()
{
    unreachable++;
    // One lock spans the flag, the route and the announcer, the same reset as on arrival, so no
    // other holder sees it half done.
    plat::CountedCsLock lock(m_controller->GetLock());
    m_controller->trafficRerouteRequested = 0;
    m_controller->GetRoutingState().ClearRoute();
    m_controller->GetAnnouncer().Reset();
}

void GuidanceDrive::OnPositionLost()
{
    positionLost++;
}

void GuidanceDrive::OnManoeuvreInfo(const std::vector<navcon::ManoeuvreEntry>& entries, CFixed distance, CFixed)
{
    lastManoeuvres = entries;
    lastManoeuvreDistance = distance;
}

void GuidanceDrive::OnDestinationInfo(CFixed distance, CFixed)
{
    lastDestinationDistance = distance;
}

// Lets the player finish and returns the recorded samples, or none if the file can't be read. Call
// it after the last step: the player is gone afterwards, and OnSpeak uses it without a check.
// Further calls just read the file again.
std::vector<i16> GuidanceDrive::WavSamples()
{
    if (m_player)
    {
        // Everything queued is played before the player stops.
        WaitUntil([this] { return m_soundQueue->GetCount() == 0; }, 60);
        // An empty queue only shows that the last sound was taken, so some fake and some real time
        // is allowed before the stop.
        if (m_clock)
            m_clock->Advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_player->Stop();
        m_player.reset();
    }
    plat::WavData wav;
    if (!plat::ReadWavFile(m_wavPath, wav))
        return {};
    return wav.samples;
}

// Decodes each announced sound in order and joins them without gaps, as a reference to hold
// against WavSamples.
std::vector<i16> GuidanceDrive::ExpectedSamples()
{
    std::vector<i16> all;
    for (const Announcement& a : announcements)
    {
        for (const std::string& name : a.sounds)
        {
            fsys::CFileRef file = m_locator->OpenSound(Utf8ToWide(CStrA(name.c_str())));
            CStrA codes;
            // A sound that can't be opened or read adds nothing, and neither does an empty one.
            if (file.IsEmpty() || (file.GetSize() > 0 && !file.ReadAll(codes)))
                continue;
            const u32 n = codes.GetLength();
            // Each byte holds two codes, so 100 bytes decode to 200 samples.
            std::vector<i16> pcm(2 * static_cast<size_t>(n));
            if (n > 0)
                speechnav::DecodeAdpcm(codes.GetBytes(), n, pcm.data());
            all.insert(all.end(), pcm.begin(), pcm.end());
        }
    }
    return all;
}
}
