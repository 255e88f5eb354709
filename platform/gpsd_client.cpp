/*
 * Talks to a gpsd server over TCP in newline-ended lines: it lists the server's devices, streams
 * raw NMEA sentences from one of them, or assembles position fixes from JSON reports. Each
 * connection starts in ConnectToGpsd, which wants the version greeting first; then a ?DEVICES or
 * ?WATCH command is sent. Received bytes gather in a buffer, complete lines are cut from it and an
 * unfinished tail waits for the next receive. ParseGpsdReport turns one line into a GpsdReport
 * through the JSON reader, and GpsdClient merges SKY data into TPV positions. A call's time-out
 * becomes one deadline shared by its steps.
 */
#include "platform/gpsd_client.h"

#include "platform/fd_io.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>

namespace plat
{
namespace
{
constexpr size_t kMaxLine = 64 * 1024; // gpsd's longest reports are a few KB
// Value calls itself for each nested level, so this also bounds the stack that one line can use.
constexpr int kMaxDepth = 8;
// Counted over the whole line, containers included, which bounds the memory that many tiny values
// would take.
constexpr size_t kMaxValues = 8192;
constexpr size_t kMaxSatellites = 256;
constexpr uint32_t kGreetingMs = 1000; // a part of Open's time

// Guards g_host and g_port, which must be read and changed as a pair.
std::mutex g_serverLock;
std::string g_host = "127.0.0.1";
uint16_t g_port = 2947;

// One node of a parsed JSON text. The type tells which of the other fields carries the value; the
// rest keep their defaults, so a caller checks the type before reading one.
struct JsonValue
{
    enum Type
    {
        kNull,
        kBool,
        kNumber,
        kString,
        kArray,
        kObject,
    };
    Type type = kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::string name;               // the key, for a member of an object
    std::vector<JsonValue> items;   // array elements
    std::vector<JsonValue> members; // object members, each with its name

    // A linear search in the order of arrival, so the first of two members with the same name
    // wins. The pointer lives as long as this node is left unchanged.
    const JsonValue* Member(std::string_view name) const
    {
        for (const auto& m : members)
        {
            if (m.name == name)
                return &m;
        }
        return nullptr;
    }
    // Leaves out untouched when the member is missing or not a number, so a caller's default
    // survives.
    bool Number(std::string_view name, double& out) const
    {
        const JsonValue* v = Member(name);
        if (!v || v->type != kNumber)
            return false;
        out = v->number;
        return true;
    }
    const std::string* Text(std::string_view name) const
    {
        const JsonValue* v = Member(name);
        return v && v->type == kString ? &v->text : nullptr;
    }
};

// A strict reader of one JSON text, bounded in depth and in the number of values.
class JsonReader
{
public:
    explicit JsonReader(std::string_view text) : m_text(text) {}

    // Only white space may follow the value. The '\r' of a line that ended in "\r\n" counts as
    // such, so callers need to cut at '\n' only.
    bool ParseDocument(JsonValue& out)
    {
        if (!Value(out, 0))
            return false;
        SkipSpace();
        return m_pos == m_text.size();
    }

private:
    void SkipSpace()
    {
        while (m_pos < m_text.size() &&
               (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\r' || m_text[m_pos] == '\n'))
            m_pos++;
    }
    bool Literal(std::string_view word)
    {
        // substr throws if m_pos is past the end; Value has checked that it is not. A mismatch
        // leaves m_pos where it was, so the next word can be tried at the same place.
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }
    // Appends the unescaped text to out and leaves m_pos behind the closing quote. A raw control
    // character, an unknown escape or a missing closing quote fails the whole document.
    bool String(std::string& out)
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != '"')
            return false;
        m_pos++;
        while (m_pos < m_text.size())
        {
            const char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            const char e = m_text[m_pos++];
            switch (e)
            {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
            {
                unsigned code = 0;
                const char* end = m_text.data() + m_pos + 4;
                // The length test comes first so that from_chars stays inside the text; it must
                // then stop exactly at end, which refuses fewer than four hex digits.
                if (m_pos + 4 > m_text.size() || std::from_chars(m_text.data() + m_pos, end, code, 16).ptr != end)
                    return false;
                m_pos += 4;
                // One unit at a time, as UTF-8 (gpsd sends ASCII).
                if (code < 0x80)
                    out += static_cast<char>(code);
                else if (code < 0x800)
                {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                else
                {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    // Walks over the number by JSON's form first and converts only that stretch, because
    // from_chars alone would also take words such as "inf" or "nan". digits() wants at least one
    // digit, so "-", "1." and "1e" are refused.
    bool Number(double& out)
    {
        const size_t start = m_pos;
        auto digits = [&] {
            const size_t from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                m_pos++;
            return m_pos > from;
        };
        if (m_pos < m_text.size() && m_text[m_pos] == '-')
            m_pos++;
        if (!digits())
            return false;
        if (m_pos < m_text.size() && m_text[m_pos] == '.')
        {
            m_pos++;
            if (!digits())
                return false;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E'))
        {
            m_pos++;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                m_pos++;
            if (!digits())
                return false;
        }
        // from_chars reads the "C" form whatever the user's locale.
        const auto r = std::from_chars(m_text.data() + start, m_text.data() + m_pos, out);
        // A number too large or too small for a double still counts as well formed; from_chars
        // then leaves out as it was, which is 0 in a fresh JsonValue.
        return r.ec == std::errc() || r.ec == std::errc::result_out_of_range;
    }
    // Reads the value at m_pos, choosing by its first character, and recurses for array elements
    // and object members. After a failure out may be partly filled and m_pos stands anywhere, so
    // the whole document has to be given up.
    bool Value(JsonValue& out, int depth)
    {
        // The outermost value has depth 0, so a value at depth 8 is still read and one at depth 9
        // fails the line.
        if (depth > kMaxDepth || ++m_values > kMaxValues)
            return false;
        SkipSpace();
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos];
        if (c == '{')
        {
            out.type = JsonValue::kObject;
            m_pos++;
            SkipSpace();
            if (m_pos < m_text.size() && m_text[m_pos] == '}')
            {
                m_pos++;
                return true;
            }
            for (;;)
            {
                SkipSpace();
                JsonValue member;
                if (!String(member.name))
                    return false;
                SkipSpace();
                if (m_pos >= m_text.size() || m_text[m_pos] != ':')
                    return false;
                m_pos++;
                // The value is read into the same node that already holds the key; Value sets the
                // type and contents but does not touch the name.
                if (!Value(member, depth + 1))
                    return false;
                out.members.push_back(std::move(member));
                SkipSpace();
                if (m_pos < m_text.size() && m_text[m_pos] == ',')
                {
                    m_pos++;
                    continue;
                }
                if (m_pos < m_text.size() && m_text[m_pos] == '}')
                {
                    m_pos++;
                    return true;
                }
                return false;
            }
        }
        if (c == '[')
        {
            out.type = JsonValue::kArray;
            m_pos++;
            SkipSpace();
            if (m_pos < m_text.size() && m_text[m_pos] == ']')
            {
                m_pos++;
                return true;
            }
            for (;;)
            {
                JsonValue item;
                // A value must follow each comma, so a trailing comma as in "[1,]" fails here.
                if (!Value(item, depth + 1))
                    return false;
                out.items.push_back(std::move(item));
                SkipSpace();
                if (m_pos < m_text.size() && m_text[m_pos] == ',')
                {
                    m_pos++;
                    continue;
                }
                if (m_pos < m_text.size() && m_text[m_pos] == ']')
                {
                    m_pos++;
                    return true;
                }
                return false;
            }
        }
        if (c == '"')
        {
            out.type = JsonValue::kString;
            return String(out.text);
        }
        if (Literal("true") || Literal("false"))
        {
            out.type = JsonValue::kBool;
            // Literal has moved m_pos past the word, so its last two letters tell which it was:
            // "true" ends in "ue", "false" in "se".
            out.boolean = m_text[m_pos - 1] == 'e' && m_text[m_pos - 2] == 'u';
            return true;
        }
        // The type is already kNull in a fresh node, so nothing has to be set.
        if (Literal("null"))
            return true;
        out.type = JsonValue::kNumber;
        return Number(out.number);
    }

    std::string_view m_text;
    size_t m_pos = 0;
    size_t m_values = 0;
};

// "2005-06-09T10:34:48.283Z": the date and the whole seconds.
bool ParseTime(const std::string& text, GpsdFix& fix)
{
    // Reads exactly width digits at a fixed position and writes out only when all of them are
    // digits. Signs and blanks are refused, but the range is not checked: a month of 13 would
    // pass.
    auto field = [&](size_t at, size_t width, int& out) {
        if (at + width > text.size())
            return false;
        int v = 0;
        for (size_t i = at; i < at + width; i++)
        {
            if (text[i] < '0' || text[i] > '9')
                return false;
            v = v * 10 + (text[i] - '0');
        }
        out = v;
        return true;
    };
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return false;
    // Stops at the first bad field, with the earlier ones already written to fix, so the fields
    // count only when the result is true.
    return field(0, 4, fix.year) && field(5, 2, fix.month) && field(8, 2, fix.day) && field(11, 2, fix.hour) &&
           field(14, 2, fix.minute) && field(17, 2, fix.second);
}

void ReadSky(const JsonValue& v, GpsdFix& fix)
{
    fix.hasHdop = v.Number("hdop", fix.hdop);
    fix.hasVdop = v.Number("vdop", fix.vdop);
    const JsonValue* sats = v.Member("satellites");
    // A report can carry the dilution values without a satellite list. That is kept apart from an
    // empty list, which sets hasSatellites and leaves no satellites.
    fix.hasSatellites = sats && sats->type == JsonValue::kArray;
    fix.satellites.clear();
    if (!fix.hasSatellites)
        return;
    for (const JsonValue& s : sats->items)
    {
        double prn = 0;
        // The range is checked while the number is still a double, so the conversion to int below
        // cannot overflow. An entry without a usable PRN is skipped and the others are still
        // taken.
        if (s.type != JsonValue::kObject || !s.Number("PRN", prn) || prn < 1 || prn > 1000)
            continue;
        if (fix.satellites.size() >= kMaxSatellites)
            break;
        GpsdSatellite sat;
        sat.prn = static_cast<int>(prn);
        // A missing angle or signal strength leaves the default of GpsdSatellite in place; the
        // satellite is listed all the same.
        s.Number("el", sat.elevation);
        s.Number("az", sat.azimuth);
        s.Number("ss", sat.snr);
        const JsonValue* used = s.Member("used");
        sat.used = used && used->type == JsonValue::kBool && used->boolean;
        fix.satellites.push_back(sat);
    }
}

void ReadTpv(const JsonValue& v, GpsdFix& fix)
{
    double mode = 0;
    // A mode outside 0 to 3 is ignored and the default of GpsdFix stays.
    if (v.Number("mode", mode) && mode >= 0 && mode <= 3)
        fix.mode = static_cast<int>(mode);
    if (const std::string* time = v.Text("time"))
        fix.hasTime = ParseTime(*time, fix);
    // Both coordinates are needed. Without "lat" the "lon" is not even looked up, so the two
    // fields mean something only when hasPosition is set.
    fix.hasPosition = v.Number("lat", fix.latitude) && v.Number("lon", fix.longitude);
    // altMSL since protocol 3.20; alt before it (and alongside, the same value).
    fix.hasAltitude = v.Number("altMSL", fix.altitude) || v.Number("alt", fix.altitude);
    fix.hasGeoidSeparation = v.Number("geoidSep", fix.geoidSeparation);
    fix.hasSpeed = v.Number("speed", fix.speed);
    fix.hasTrack = v.Number("track", fix.track);
}
}

// Reads one line, without its '\n', into a fresh report. False means the line is not a JSON object
// or is too long; an object with a missing or unknown class is still true, with the kind left at
// its default, so callers must look at the kind.
bool ParseGpsdReport(std::string_view line, GpsdReport& out)
{
    out = GpsdReport{};
    if (line.size() > kMaxLine)
        return false;
    JsonValue v;
    JsonReader reader(line);
    if (!reader.ParseDocument(v) || v.type != JsonValue::kObject)
        return false;
    const std::string* cls = v.Text("class");
    if (const std::string* device = v.Text("device"))
        out.device = *device;
    if (!cls)
        return true;
    if (*cls == "VERSION")
        out.kind = GpsdReport::kVersion;
    else if (*cls == "TPV")
    {
        out.kind = GpsdReport::kTpv;
        ReadTpv(v, out.fix);
    }
    else if (*cls == "SKY")
    {
        out.kind = GpsdReport::kSky;
        ReadSky(v, out.fix);
    }
    else if (*cls == "DEVICES")
    {
        out.kind = GpsdReport::kDevices;
        const JsonValue* devices = v.Member("devices");
        if (devices && devices->type == JsonValue::kArray)
        {
            for (const JsonValue& d : devices->items)
            {
                const std::string* path = d.type == JsonValue::kObject ? d.Text("path") : nullptr;
                if (path)
                    out.devices.push_back(*path);
            }
        }
    }
    else if (*cls == "DEVICE")
    {
        out.kind = GpsdReport::kDevice;
        // A DEVICE report names its device under "path", which takes the place of any "device"
        // member read above.
        if (const std::string* path = v.Text("path"))
            out.device = *path;
        // "activated" is a time while the device is in use, 0 once it is gone.
        const JsonValue* activated = v.Member("activated");
        out.deactivated = activated && activated->type == JsonValue::kNumber && activated->number == 0;
    }
    out.fix.device = out.device;
    return true;
}

// Takes effect at the next connection; one that is already open stays with the server it was made
// to.
void SetGpsdServer(const std::string& host, uint16_t port)
{
    std::lock_guard<std::mutex> lock(g_serverLock);
    g_host = host;
    g_port = port;
}

namespace
{
// Reads lines into the buffer until a report of that kind (any report with
// firstOnly) came before the deadline; the lines before it are dropped.
bool ReadReportOf(StreamSocket& socket, std::string& buffer, GpsdReport::Kind kind, GpsdReport& out,
                  uint64_t deadline, bool firstOnly)
{
    for (;;)
    {
        // Complete lines already in the buffer are used up before the clock is looked at, so an
        // answer that has arrived is found even when the deadline has just passed.
        const size_t end = buffer.find('\n');
        if (end != std::string::npos)
        {
            const bool parsed = ParseGpsdReport(std::string_view(buffer).substr(0, end), out);
            // Only the line just read is removed; whatever followed it stays for the caller's next
            // read.
            buffer.erase(0, end + 1);
            if (parsed && out.kind == kind)
                return true;
            if (firstOnly)
                return false;
            continue;
        }
        const uint32_t left = MsUntil(deadline);
        // No '\n' is in the buffer here, so its size is the length of one unfinished line.
        if (left == 0 || buffer.size() > kMaxLine)
            return false;
        char chunk[4096];
        // A single wait is capped at kGreetingMs, but a receive that brings nothing only goes
        // round the loop again; the deadline ends the whole wait.
        const int n = socket.Receive(chunk, sizeof chunk, left < kGreetingMs ? left : kGreetingMs);
        if (n < 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// Connects to the server and reads gpsd's greeting before the deadline; what
// came after the greeting stays in the buffer. False, with the socket
// closed, when the server is not there, silent or not gpsd.
bool ConnectToGpsd(StreamSocket& socket, std::string& buffer, uint64_t deadline)
{
    std::string host;
    uint16_t port = 0;
    {
        // The settings are copied so that the lock is not held while connecting, which can take as
        // long as the time-out.
        std::lock_guard<std::mutex> lock(g_serverLock);
        host = g_host;
        port = g_port;
    }
    buffer.clear();
    if (!ConnectTcp(host, port, MsUntil(deadline), socket))
        return false;
    // gpsd greets with its version; anything else on that port is not gpsd.
    GpsdReport report;
    if (!ReadReportOf(socket, buffer, GpsdReport::kVersion, report, deadline, /*firstOnly=*/true))
    {
        socket.Close();
        return false;
    }
    return true;
}

bool SendText(StreamSocket& socket, std::string_view text, uint64_t deadline)
{
    // A send that took only part of the text counts as a failure, since the server would be left
    // with half a command.
    return socket.Send(text.data(), text.size(), MsUntil(deadline)) == static_cast<int>(text.size());
}

// The text of a device path inside a JSON string; false for a path with
// characters that have no place in one (gpsd's paths are plain).
bool QuotedPath(const std::string& path, std::string& out)
{
    out.clear();
    for (char c : path)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == '"')
            return false;
        out += c;
    }
    return !out.empty();
}
} // namespace

bool QueryGpsdDevices(std::vector<std::string>& out, uint32_t timeoutMs)
{
    out.clear();
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    StreamSocket socket;
    std::string buffer;
    // The list is asked for explicitly and other reports before the answer are passed over. On any
    // failure out stays empty.
    if (!ConnectToGpsd(socket, buffer, deadline) || !SendText(socket, "?DEVICES;\n", deadline))
        return false;
    GpsdReport report;
    if (!ReadReportOf(socket, buffer, GpsdReport::kDevices, report, deadline, /*firstOnly=*/false))
        return false;
    out = std::move(report.devices);
    return true;
}

// Follows the device at that index in the server's DEVICES answer. The list is asked for anew on
// this connection, so an index from an earlier QueryGpsdDevices fits only while the order is
// unchanged; one past the end fails. Every failure leaves the stream closed.
bool GpsdNmeaStream::Open(size_t index, uint32_t timeoutMs)
{
    Close();
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    if (!ConnectToGpsd(m_socket, m_buffer, deadline) || !SendText(m_socket, "?DEVICES;\n", deadline))
    {
        Close();
        return false;
    }
    GpsdReport report;
    std::string quoted;
    if (!ReadReportOf(m_socket, m_buffer, GpsdReport::kDevices, report, deadline, /*firstOnly=*/false) ||
        index >= report.devices.size() || !QuotedPath(report.devices[index], quoted))
    {
        Close();
        return false;
    }
    const std::string watch = "?WATCH={\"enable\":true,\"nmea\":true,\"device\":\"" + quoted + "\"};\n";
    if (!SendText(m_socket, watch, deadline))
    {
        Close();
        return false;
    }
    m_device = report.devices[index];
    return true;
}

void GpsdNmeaStream::Close()
{
    m_socket.Close();
    m_buffer.clear();
    m_pending.clear();
    m_skipping = false;
    m_device.clear();
}

// Moves the complete NMEA lines of m_buffer, with their line ends, to m_pending. Lines that start
// with neither '$' nor '!', such as gpsd's JSON answers, are dropped, and an unfinished last line
// stays.
void GpsdNmeaStream::TakeSentences()
{
    size_t start = 0;
    for (;;)
    {
        const size_t end = m_buffer.find('\n', start);
        if (end == std::string::npos)
            break;
        if (!m_skipping && (m_buffer[start] == '$' || m_buffer[start] == '!'))
            m_pending.append(m_buffer, start, end + 1 - start);
        // The first line end after an overlong line closes it; the lines from there on are taken
        // again.
        m_skipping = false;
        start = end + 1;
    }
    m_buffer.erase(0, start);
    if (m_buffer.size() > kMaxLine)
    {
        // The start of the overlong line is gone, so its remainder must not be taken for a line of
        // its own, even if it happens to begin with '$'.
        m_buffer.clear();
        m_skipping = true;
    }
}

// Returns up to size bytes of sentences, 0 when none came in time and -1 once the connection is
// lost. Sentences are handed out as a byte stream: one that does not fit in out is continued by
// the next call.
int GpsdNmeaStream::Read(char* out, size_t size, uint32_t waitMs)
{
    if (!m_socket.IsOpen())
        return -1;
    const uint64_t deadline = MonotonicMs() + waitMs;
    // The socket is read only when nothing is pending, so sentences left from the last call are
    // returned without waiting.
    while (m_pending.empty())
    {
        char chunk[4096];
        const int n = m_socket.Receive(chunk, sizeof chunk, MsUntil(deadline));
        if (n < 0)
        {
            Close();
            return -1;
        }
        m_buffer.append(chunk, static_cast<size_t>(n));
        TakeSentences();
        // With the time used up the loop still goes on as long as bytes arrive, and ends at the
        // first receive that brings none.
        if (n == 0 && MsUntil(deadline) == 0)
            break;
    }
    const size_t count = std::min(size, m_pending.size());
    m_pending.copy(out, count);
    m_pending.erase(0, count);
    return static_cast<int>(count);
}

bool GpsdClient::Open(uint32_t timeoutMs)
{
    Close();
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    if (!ConnectToGpsd(m_socket, m_buffer, deadline))
    {
        Close();
        return false;
    }
    static const char kWatch[] = "?WATCH={\"enable\":true,\"json\":true};\n";
    if (!SendText(m_socket, kWatch, deadline))
    {
        Close();
        return false;
    }
    return true;
}

// Drops all that belongs to one connection, the followed device and its sky view included, so a
// reopened client does not mix old data into new fixes.
void GpsdClient::Close()
{
    m_socket.Close();
    m_buffer.clear();
    m_skipping = false;
    m_device.clear();
    m_sky = GpsdFix{};
}

// Adds what arrives to m_buffer. Receiving nothing in time is still true; false means the
// connection failed.
bool GpsdClient::Fill(uint32_t timeoutMs)
{
    char chunk[4096];
    const int n = m_socket.Receive(chunk, sizeof chunk, timeoutMs);
    if (n < 0)
        return false;
    m_buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

// Follows one device at a time: the first to send a TPV is adopted, and position reports of others
// are ignored until it is deactivated or NextFix times out. Sets fresh only when out was filled,
// and never clears it.
void GpsdClient::TakeReport(const GpsdReport& report, bool& fresh, GpsdFix& out)
{
    switch (report.kind)
    {
    case GpsdReport::kTpv:
        if (m_device.empty())
        {
            m_device = report.device;
            // While no device is followed, the sky view of any device is stored, so it may belong
            // to another than the one adopted here.
            if (m_sky.device != m_device)
                m_sky = GpsdFix{};
        }
        if (report.device != m_device)
            return;
        // The whole fix is replaced first, then the dilution values and satellites, which ReadTpv
        // does not set, are put in from the last SKY report.
        out = report.fix;
        out.hasHdop = m_sky.hasHdop;
        out.hdop = m_sky.hdop;
        out.hasVdop = m_sky.hasVdop;
        out.vdop = m_sky.vdop;
        out.hasSatellites = m_sky.hasSatellites;
        out.satellites = m_sky.satellites;
        fresh = true;
        return;
    case GpsdReport::kSky:
        if (m_device.empty() || report.device == m_device)
            m_sky = report.fix;
        return;
    case GpsdReport::kDevice:
        if (report.deactivated && report.device == m_device)
            m_device.clear();
        return;
    default: return;
    }
}

// Handles every complete line in the buffer and returns whether a fix was among them. With
// several, the last one stays in out.
bool GpsdClient::TakeLines(GpsdFix& out)
{
    bool fresh = false;
    size_t start = 0;
    for (;;)
    {
        const size_t end = m_buffer.find('\n', start);
        if (end == std::string::npos)
            break;
        if (!m_skipping)
        {
            GpsdReport report;
            if (ParseGpsdReport(std::string_view(m_buffer).substr(start, end - start), report))
                TakeReport(report, fresh, out);
        }
        m_skipping = false;
        start = end + 1;
    }
    // Erased once after the loop rather than line by line, which would move the rest of the buffer
    // for each line.
    m_buffer.erase(0, start);
    if (m_buffer.size() > kMaxLine)
    {
        // A line longer than any report: drop it up to its end.
        m_buffer.clear();
        m_skipping = true;
    }
    return fresh;
}

// Waits for the next fix of the followed device. The out value is written only when a TPV is
// accepted, so it is unchanged after kTimeout.
GpsdClient::Result GpsdClient::NextFix(GpsdFix& out, uint32_t timeoutMs)
{
    if (!m_socket.IsOpen())
        return Result::kLost;
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    // Lines that came in together with the greeting may already be in the buffer and are used
    // before waiting on the socket.
    bool fresh = TakeLines(out);
    int drains = 0;
    for (;;)
    {
        // Once a report is in, only what has already arrived is read, so that
        // the newest of a burst is the one returned.
        const uint32_t wait = fresh ? 0 : MsUntil(deadline);
        const size_t before = m_buffer.size();
        if (!Fill(wait))
        {
            Close();
            // A fix that arrived before the connection broke is still delivered; the socket is
            // closed by then, so the next call reports kLost.
            return fresh ? Result::kFix : Result::kLost;
        }
        const bool more = m_buffer.size() > before;
        if (more && TakeLines(out))
            fresh = true;
        // A burst is read to its end, but a stream that never pauses is not.
        if (fresh && (!more || ++drains > 16))
            return Result::kFix;
        if (!fresh && MsUntil(deadline) == 0)
        {
            // The followed device said nothing for a whole wait: follow whichever reports next.
            m_device.clear();
            return Result::kTimeout;
        }
    }
}
}
