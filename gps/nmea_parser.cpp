#include "gps/nmea_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "core/calendar.h"
#include "gps/calendar_days.h"

namespace
{
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;
constexpr uint8_t kSirfStart1 = 0xA0;
constexpr uint8_t kSirfStart2 = 0xA2;
constexpr uint8_t kSirfEnd1 = 0xB0;
constexpr uint8_t kSirfEnd2 = 0xB3;
constexpr uint8_t kSirfSwitchToNmea = 0x81;

// Sub-states of the NMEA mode.
constexpr int kInSentence = 0;
constexpr int kChecksumDigit1 = 1;
constexpr int kChecksumDigit2 = 2;
constexpr int kExpectCR = 3;
constexpr int kExpectLF = 4;
constexpr int kBetweenSentences = 5;
constexpr int kSkippingLongSentence = 6;

constexpr float kMinutesToDegrees = 0.016666668f; // nearest float to 1/60
constexpr double kKnotsToMetresPerSecond = 0.514444444;

// Numbers in sentences are read by hand rather than with the C library, so
// that the locale never changes the decimal point and no overflow is
// undefined. The forms follow scanf: leading blanks are skipped, a width
// counts the sign and the digits.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

void SkipBlanks(const char*& p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        p++;
}

// "%<width>d": false, with nothing read, when no digit comes.
bool ScanInt(const char*& p, const char* end, int width, int& out)
{
    SkipBlanks(p, end);
    const char* q = p;
    const char* limit = end - q > width ? q + width : end;
    bool negative = false;
    if (q < limit && (*q == '-' || *q == '+'))
        negative = *q++ == '-';
    if (q >= limit || !IsDigit(*q))
        return false;
    int64_t value = 0;
    while (q < limit && IsDigit(*q))
    {
        if (value <= std::numeric_limits<int>::max())
            value = value * 10 + (*q - '0');
        q++;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max())
        value = std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        value = std::numeric_limits<int>::min();
    out = static_cast<int>(value);
    p = q;
    return true;
}

// "%f" on decimal text ("12", "-0.5", "1e3"). Infinities, NaNs and values
// beyond the float range are refused, so every stored number is finite.
bool ScanReal(const char*& p, const char* end, double& out)
{
    SkipBlanks(p, end);
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '-' || *q == '+'))
        negative = *q++ == '-';
    if (q >= end || !(IsDigit(*q) || (*q == '.' && q + 1 < end && IsDigit(q[1]))))
        return false;

    // Plain decimals ("4854.2575") are read here: up to 19 digits fit the
    // integer, and at most 2^53 with at most 22 decimals both the integer
    // and the power of ten are exact doubles, so the one division rounds
    // correctly, as from_chars does. Other forms go to from_chars.
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    uint64_t mantissa = 0;
    int digits = 0;
    int decimals = 0;
    const char* c = q;
    for (; c < end && IsDigit(*c); c++, digits++)
        mantissa = digits < 19 ? mantissa * 10 + static_cast<uint64_t>(*c - '0') : mantissa;
    if (c < end && *c == '.')
    {
        for (c++; c < end && IsDigit(*c); c++, digits++, decimals++)
            mantissa = digits < 19 ? mantissa * 10 + static_cast<uint64_t>(*c - '0') : mantissa;
    }
    if (digits <= 19 && decimals <= 22 && mantissa <= (uint64_t{1} << 53) && !(c < end && (*c == 'e' || *c == 'E')))
    {
        const double plain = static_cast<double>(mantissa) / kPowersOfTen[decimals];
        out = negative ? -plain : plain;
        p = c;
        return true;
    }

    double value = 0;
    const std::from_chars_result r = std::from_chars(q, end, value, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return false;
    out = negative ? -value : value;
    p = r.ptr;
    return true;
}

// atoi: 0 when the field does not start with a number.
int ToInt(std::string_view field)
{
    // Most fields are a few plain digits: up to nine cannot overflow.
    int value = 0;
    size_t i = 0;
    for (; i < field.size() && i < 9 && IsDigit(field[i]); i++)
        value = value * 10 + (field[i] - '0');
    if (i > 0 && (i == field.size() || !IsDigit(field[i])))
        return value;
    const char* p = field.data();
    value = 0;
    ScanInt(p, p + field.size(), std::numeric_limits<int>::max(), value);
    return value;
}

// atof: 0 when the field does not start with a number.
double ToReal(std::string_view field)
{
    const char* p = field.data();
    double value = 0;
    ScanReal(p, p + field.size(), value);
    return value;
}

// The common case of ScanInt with a width: that many plain digits.
bool ReadDigits(const char* p, const char* end, int count, int& out)
{
    if (end - p < count)
        return false;
    int value = 0;
    for (int i = 0; i < count; i++)
    {
        if (!IsDigit(p[i]))
            return false;
        value = value * 10 + (p[i] - '0');
    }
    out = value;
    return true;
}

// "%2d%2d%2d" (hhmmss, ddmmyy); numbers the text does not fill stay 0.
// Returns where the reading stopped.
const char* ScanThreePairs(std::string_view field, int& a, int& b, int& c)
{
    const char* p = field.data();
    const char* end = p + field.size();
    int six = 0;
    if (ReadDigits(p, end, 6, six))
    {
        a = six / 10000;
        b = six / 100 % 100;
        c = six % 100;
        return p + 6;
    }
    a = b = c = 0;
    if (ScanInt(p, end, 2, a) && ScanInt(p, end, 2, b))
        ScanInt(p, end, 2, c);
    return p;
}

// ddmm.mmmm (degreeDigits 2) or dddmm.mmmm (3), in single precision.
float ToCoordinate(std::string_view field, int degreeDigits)
{
    const char* p = field.data();
    const char* end = p + field.size();
    int degrees = 0;
    double minutes = 0;
    if (ReadDigits(p, end, degreeDigits, degrees))
        p += degreeDigits;
    else if (!ScanInt(p, end, degreeDigits, degrees))
        return 0;
    ScanReal(p, end, minutes);
    return static_cast<float>(minutes) * kMinutesToDegrees + static_cast<float>(degrees);
}

// The time of day of an "hhmmss.sss" field in milliseconds: what tells one
// epoch from the next, so only equality matters.
int64_t TimeKey(std::string_view field)
{
    int hour, minute, second;
    const char* p = ScanThreePairs(field, hour, minute, second);
    const char* end = field.data() + field.size();
    int64_t key = ((int64_t{hour} * 60 + minute) * 60 + second) * 1000;
    if (p < end && *p == '.')
    {
        int scale = 100;
        for (p++; p < end && IsDigit(*p) && scale > 0; p++, scale /= 10)
            key += (*p - '0') * scale;
    }
    return key;
}

// Keeps the date of `time` and sets its time of day (when the calendar accepts it).
void SetTimeOfDay(CCalendarDays& calendar, uint64_t& time, int hour, int minute, int second)
{
    int year = 0, month = 0, day = 0, h = 0, m = 0, s = 0;
    calendar.ToDate(static_cast<int64_t>(time), year, month, day, h, m, s);
    int64_t count = static_cast<int64_t>(time);
    if (calendar.ToSeconds(count, year, month, day, hour, minute, second))
        time = static_cast<uint64_t>(count);
}

// Keeps the time of day of `time` and sets its date.
void SetDate(CCalendarDays& calendar, uint64_t& time, int year, int month, int day)
{
    int y = 0, mo = 0, d = 0, hour = 0, minute = 0, second = 0;
    calendar.ToDate(static_cast<int64_t>(time), y, mo, d, hour, minute, second);
    int64_t count = static_cast<int64_t>(time);
    if (calendar.ToSeconds(count, year, month, day, hour, minute, second))
        time = static_cast<uint64_t>(count);
}

uint64_t TimeOfDayOf(CCalendarDays& calendar, uint64_t time, uint64_t dateOf)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    calendar.ToDate(static_cast<int64_t>(time), year, month, day, hour, minute, second);
    SetTimeOfDay(calendar, dateOf, hour, minute, second);
    return dateOf;
}

uint64_t DateOf(CCalendarDays& calendar, uint64_t time, uint64_t timeOfDayOf)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    calendar.ToDate(static_cast<int64_t>(time), year, month, day, hour, minute, second);
    SetDate(calendar, timeOfDayOf, year, month, day);
    return timeOfDayOf;
}

// Satellite containers are brought to a new content in place, walking the
// old and the new in number order: entries that stay are updated, nodes of
// entries that went are kept in a pool and reused for entries that came. A
// receiver that keeps its satellites, or swaps a few, costs no allocation.
// The new content is a list of numbers, of satellites, or another container.
using SatMap = std::map<int32_t, GpsSatInfo>;
using SatEntry = std::pair<const int32_t, GpsSatInfo>;

int32_t KeyOf(int32_t id)
{
    return id;
}

int32_t KeyOf(const SatEntry& entry)
{
    return entry.first;
}

template <class Sat>
int32_t KeyOf(const Sat& sat)
{
    return sat.id;
}

GpsSatInfo InfoOf(const SatEntry& entry)
{
    return entry.second;
}

template <class Sat>
GpsSatInfo InfoOf(const Sat& sat)
{
    return sat.info;
}

void Store(std::set<int32_t>&, std::set<int32_t>::iterator, int32_t)
{
}

template <class Item>
void Store(SatMap&, SatMap::iterator at, const Item& item)
{
    at->second = InfoOf(item);
}

void Fill(std::set<int32_t>::node_type& node, int32_t id)
{
    node.value() = id;
}

template <class Item>
void Fill(SatMap::node_type& node, const Item& item)
{
    node.key() = KeyOf(item);
    node.mapped() = InfoOf(item);
}

void Emplace(std::set<int32_t>& set, std::set<int32_t>::iterator hint, int32_t id)
{
    set.emplace_hint(hint, id);
}

template <class Item>
void Emplace(SatMap& map, SatMap::iterator hint, const Item& item)
{
    map.emplace_hint(hint, KeyOf(item), InfoOf(item));
}

// Makes `tree` hold exactly [first, last) (in number order, no number twice).
template <class Tree, class It, size_t N>
void AssignSorted(Tree& tree, It first, It last, typename Tree::node_type (&pool)[N], size_t& pooled)
{
    auto it = tree.begin();
    const auto drop = [&](typename Tree::iterator at) {
        const auto next = std::next(at);
        if (pooled < N)
            pool[pooled++] = tree.extract(at);
        else
            tree.erase(at);
        return next;
    };
    for (; first != last; ++first)
    {
        const int32_t key = KeyOf(*first);
        while (it != tree.end() && KeyOf(*it) < key)
            it = drop(it);
        if (it != tree.end() && KeyOf(*it) == key)
        {
            Store(tree, it, *first);
            ++it;
        }
        else if (pooled > 0)
        {
            typename Tree::node_type& node = pool[--pooled];
            Fill(node, *first);
            tree.insert(it, std::move(node));
        }
        else
        {
            Emplace(tree, it, *first);
        }
    }
    while (it != tree.end())
        it = drop(it);
}

int HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Kinds of sentence that feed the GPS fix, one bit each, for the sets of
// kinds an epoch had and a receiver sends.
constexpr uint32_t kKindGga = 0x1;
constexpr uint32_t kKindGll = 0x2;
constexpr uint32_t kKindRmc = 0x4;
constexpr uint32_t kKindZda = 0x8;
constexpr uint32_t kKindGsa = 0x10;
constexpr uint32_t kKindGsv = 0x20;
// Kinds that carry the time of day: one of them twice means a new epoch.
constexpr uint32_t kTimedKinds = kKindGga | kKindGll | kKindRmc | kKindZda;
constexpr size_t kNoField = static_cast<size_t>(-1);
} // namespace

CNmeaParser::CNmeaParser()
{
    m_gpsFix.mask = FIX_TYPE;
}

CNmeaParser::~CNmeaParser() = default;

void CNmeaParser::ParseBytes(const CStrA& bytes)
{
    ParseBytes(bytes.GetData(), bytes.GetLength());
}

void CNmeaParser::ParseBytes(const void* data, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* const end = p + count;
    while (p < end)
    {
        if (m_mode == kNmea && m_subState == kInSentence)
        {
            // Inside a sentence most bytes only go into the checksum and the
            // buffer (a comma also ends a field): take a run of them here.
            // The run stops before a line end or "*", at the length cap, and
            // before the byte counter would reach its limit; ParseByte deals
            // with those.
            size_t room = std::min<size_t>(static_cast<size_t>(end - p), kMaxSentenceLength - m_sentenceLength);
            room = std::min<size_t>(room, static_cast<size_t>(m_byteLimit - 1 - m_byteCount));
            const uint8_t* q = p;
            const uint8_t* const stop = p + room;
            // Locals, since a store through a char pointer could change any member.
            char* const line = m_line;
            uint16_t* const fieldEnds = m_fieldEnds;
            uint32_t fields = m_fieldCount;
            uint32_t length = m_sentenceLength;
            uint8_t sum = m_checksum;
            while (q < stop)
            {
                const uint8_t b = *q;
                if (b <= ',')
                {
                    if (b == '*' || b == kCR || b == kLF)
                        break;
                    if (b == ',')
                        fieldEnds[fields++] = static_cast<uint16_t>(length);
                }
                line[length++] = static_cast<char>(b);
                sum ^= b;
                q++;
            }
            m_checksum = sum;
            m_sentenceLength = length;
            m_fieldCount = fields;
            m_byteCount += static_cast<int>(q - p);
            p = q;
            if (p == end)
                break;
        }
        ParseByte(*p++);
    }
}

int CNmeaParser::Feed(const char* bytes, int count)
{
    m_mode = kNmea;
    m_subState = kBetweenSentences;
    if (bytes && count > 0)
        ParseBytes(bytes, static_cast<size_t>(count));
    return 1;
}

void CNmeaParser::ParseByte(uint8_t b)
{
    // Bytes scanned again after a broken frame were counted the first time.
    if (!m_rescanning && ++m_byteCount >= m_byteLimit)
    {
        m_byteCount = 0;
        CSignal::EmitNoArgs(sigNoData);
    }

    switch (m_mode)
    {
    case kNmea:
        ParseNmeaByte(b);
        break;
    case kSirf:
        ParseSirfByte(b);
        break;
    default:
        // Hunting: only a line end or the first byte of a binary frame
        // gives a point to start from.
        if (b == kLF)
        {
            m_mode = kNmea;
            m_subState = kBetweenSentences;
        }
        else if (b == kSirfStart1)
        {
            m_mode = kSirf;
            m_subState = 0;
            m_sirfSum = 0;
        }
        break;
    }
}

void CNmeaParser::StartSentence()
{
    m_mode = kNmea;
    m_subState = kInSentence;
    m_fieldCount = 0;
    m_checksum = 0;
    m_sentenceLength = 0;
}

void CNmeaParser::CompleteSentence()
{
    m_byteCount = 0;
    m_sentenceSeen = true;
    m_subState = kBetweenSentences;
    DispatchSentence();
}

void CNmeaParser::FailFrame()
{
    m_mode = kHunting;
    CSignal::EmitNoArgs(sigBadData);
}

void CNmeaParser::ParseNmeaByte(uint8_t b)
{
    switch (m_subState)
    {
    case kInSentence:
        m_checksum ^= b;
        if (b == kCR || b == kLF)
        {
            // A sentence without a checksum is dropped quietly.
            m_mode = kHunting;
        }
        else if (b == '*')
        {
            m_fieldEnds[m_fieldCount++] = static_cast<uint16_t>(m_sentenceLength);
            m_subState = kChecksumDigit1;
        }
        else if (++m_sentenceLength > kMaxSentenceLength)
        {
            // No end in sight: drop what was gathered rather than grow.
            m_fieldCount = 0;
            m_subState = kSkippingLongSentence;
            CSignal::EmitNoArgs(sigBadData);
        }
        else
        {
            if (b == ',')
                m_fieldEnds[m_fieldCount++] = static_cast<uint16_t>(m_sentenceLength - 1);
            m_line[m_sentenceLength - 1] = static_cast<char>(b);
        }
        break;
    case kChecksumDigit1:
        m_checksumDigits[0] = static_cast<char>(b);
        m_subState = kChecksumDigit2;
        break;
    case kChecksumDigit2: {
        m_checksumDigits[1] = static_cast<char>(b);
        int value = 0;
        for (char c : m_checksumDigits)
        {
            const int digit = HexValue(static_cast<uint8_t>(c));
            if (digit < 0)
                break;
            value = value * 16 + digit;
        }
        // The running XOR holds the "*" too; 0x2A takes it back out.
        if ((value ^ 0x2A) != m_checksum)
            FailFrame();
        else
            m_subState = kExpectCR;
        break;
    }
    case kExpectCR:
        // NMEA ends a sentence with CR LF; some receivers and relays send
        // the LF alone. The checksum has vouched for the sentence already.
        if (b == kCR)
            m_subState = kExpectLF;
        else if (b == kLF)
            CompleteSentence();
        else
            FailFrame();
        break;
    case kExpectLF:
        if (b == kLF)
            CompleteSentence();
        else
            FailFrame();
        break;
    case kBetweenSentences:
        if (b == '$')
            StartSentence();
        else if (b != kLF)
            m_mode = kHunting;
        break;
    case kSkippingLongSentence:
        if (b == '$')
            StartSentence();
        else if (b == kLF)
            m_subState = kBetweenSentences;
        else if (b == kSirfStart1)
        {
            m_mode = kSirf;
            m_subState = 0;
            m_sirfSum = 0;
        }
        break;
    default:
        m_mode = kHunting;
        break;
    }
}

void CNmeaParser::ParseSirfByte(uint8_t b)
{
    if (m_subState >= 1)
        m_sirfRaw.push_back(static_cast<char>(b));
    switch (m_subState)
    {
    case 0:
        if (b == '$')
            StartSentence();
        else if (b == kSirfStart2)
        {
            m_subState = 1;
            m_sirfRaw.clear();
        }
        else if (b != kSirfStart1)
            m_mode = kHunting;
        break;
    case 1:
        m_sirfLength = static_cast<uint16_t>(b << 8);
        m_subState = 2;
        break;
    case 2:
        m_sirfLength = static_cast<uint16_t>(m_sirfLength + b);
        if (m_sirfLength > kMaxSirfPayload)
        {
            // No receiver sends a payload this long: the start bytes were
            // damage or chance bytes of a text stream, not a frame.
            FailSirfFrame();
            break;
        }
        // A frame announcing no payload still takes one byte as payload
        // byte 0 (and sums it), so the payload always holds that byte.
        m_sirfPayload.SetLength(m_sirfLength == 0 ? 1 : m_sirfLength);
        m_sirfIndex = 0;
        m_subState = 3;
        break;
    case 3:
        m_sirfSum = static_cast<uint16_t>((m_sirfSum + b) & 0x7FFF);
        if (m_sirfIndex < m_sirfPayload.GetLength())
            m_sirfPayload.SetAt(m_sirfIndex, static_cast<char>(b));
        m_sirfIndex++;
        if (m_sirfIndex >= m_sirfLength)
            m_subState = 4;
        break;
    case 4:
        m_sirfReceived = static_cast<uint16_t>(b << 8);
        m_subState = 5;
        break;
    case 5:
        m_sirfReceived = static_cast<uint16_t>(m_sirfReceived + b);
        m_subState = 6;
        if (m_sirfReceived != m_sirfSum)
            FailSirfFrame();
        break;
    case 6:
        if (b == kSirfEnd1)
            m_subState = 7;
        else
            FailSirfFrame();
        break;
    case 7:
        if (b == kSirfEnd2)
        {
            m_mode = kHunting;
            m_byteCount = 0;
            m_sentenceSeen = true;
            m_sirfRaw.clear();
            DispatchSirf();
        }
        else
        {
            FailSirfFrame();
        }
        break;
    default:
        m_mode = kHunting;
        break;
    }
}

void CNmeaParser::FailSirfFrame()
{
    CSignal::EmitNoArgs(sigBadData);
    // Resynchronised on the next "$", line end or frame start: a damaged
    // header in front of a sentence costs no more than the header.
    m_mode = kNmea;
    m_subState = kSkippingLongSentence;
    // Only the two start bytes are dropped: what came after them may hold
    // the sentences or frames of a stream whose start bytes were damage, so
    // it is scanned again from the hunting state.
    std::string bytes;
    bytes.swap(m_sirfRaw);
    if (m_rescanning)
    {
        // Called from the loop below: the broken frame began inside the
        // bytes being scanned again, so it goes back in front of the rest.
        bytes.append(m_rescan, m_rescanPos, std::string::npos);
        m_rescan.swap(bytes);
        m_rescanPos = 0;
        return;
    }
    // Each pass drops at least two bytes, so the loop ends.
    m_rescan.swap(bytes);
    m_rescanPos = 0;
    m_rescanning = true;
    while (m_rescanPos < m_rescan.size())
        ParseByte(static_cast<uint8_t>(m_rescan[m_rescanPos++]));
    m_rescanning = false;
    m_rescan.clear();
}

void CNmeaParser::DispatchSentence()
{
    if (m_protocol != PROTOCOL_NMEA)
    {
        m_protocol = PROTOCOL_NMEA;
        RequestProtocol(m_wantedProtocol, m_baudRate);
        int protocol = PROTOCOL_NMEA;
        CSignal::EmitOneArg(protocol, sigProtocol);
    }
    if (m_fieldCount == 0)
        return;

    // Multi-constellation receivers send their combined solution with the
    // talker "GN": those forms of GGA, GLL, RMC and ZDA feed the GPS fix like
    // the "GP" ones. GNGSA lists the satellites of one constellation per
    // sentence and goes with the GLONASS ones.
    struct Handler
    {
        const char* address;
        void (CNmeaParser::*parse)();
    };
    static constexpr Handler kHandlers[] = {
        {"GPGGA", &CNmeaParser::ParseGGA},   {"GPGLL", &CNmeaParser::ParseGLL},   {"GPGSV", &CNmeaParser::ParseGSV},
        {"GPRMC", &CNmeaParser::ParseRMC},   {"GPGSA", &CNmeaParser::ParseGSA},   {"GPZDA", &CNmeaParser::ParseZDA},
        {"GLGSV", &CNmeaParser::ParseGLGSV}, {"GLGSA", &CNmeaParser::ParseGLGSA}, {"GNGSA", &CNmeaParser::ParseGLGSA},
        {"GNGGA", &CNmeaParser::ParseGGA},   {"GNGLL", &CNmeaParser::ParseGLL},   {"GNRMC", &CNmeaParser::ParseRMC},
        {"GNZDA", &CNmeaParser::ParseZDA},
    };
    const std::string_view address = Field(0);
    if (address.size() != 5)
        return;
    for (const Handler& h : kHandlers)
    {
        if (std::memcmp(address.data(), h.address, 5) == 0)
        {
            (this->*h.parse)();
            return;
        }
    }
}

void CNmeaParser::DispatchSirf()
{
    if (m_protocol != PROTOCOL_SIRF)
    {
        m_protocol = PROTOCOL_SIRF;
        RequestProtocol(m_wantedProtocol, m_baudRate);
        int protocol = PROTOCOL_SIRF;
        CSignal::EmitOneArg(protocol, sigProtocol);
    }
    if (m_sirfPayload.GetLength() == 0)
        return;
    switch (m_sirfPayload.GetAt(0))
    {
    case 2:
        ParseSirfNavData(m_sirfPayload);
        break;
    case 4:
        ParseSirfTrackerData(m_sirfPayload);
        break;
    default:
        break;
    }
}

void CNmeaParser::ReadTimeOfDay(CGpsFix& fix, size_t index)
{
    int hour, minute, second;
    ScanThreePairs(Field(index), hour, minute, second);
    SetTimeOfDay(m_calendar, fix.time, hour, minute, second);
    fix.mask |= FIX_TIME;
    m_timeSeen = true;
}

void CNmeaParser::ReadPosition(CGpsFix& fix, size_t index, bool firstLetterOnly)
{
    // The hemisphere fields follow the coordinates; anything but north or
    // east (an empty field too) negates.
    const std::string_view northSouth = Field(index + 1);
    const std::string_view eastWest = Field(index + 3);
    const bool north = firstLetterOnly ? !northSouth.empty() && northSouth[0] == 'N' : northSouth == "N";
    const bool east = firstLetterOnly ? !eastWest.empty() && eastWest[0] == 'E' : eastWest == "E";
    fix.latitude = ToCoordinate(Field(index), 2);
    if (!north)
        fix.latitude = -fix.latitude;
    fix.longitude = ToCoordinate(Field(index + 2), 3);
    if (!east)
        fix.longitude = -fix.longitude;
    fix.mask |= FIX_POSITION;
    m_positionSeen = true;
}

void CNmeaParser::ParseGGA()
{
    if (FieldCount() < 10)
        return;
    BeginGpsSentence(kKindGga, 1);
    SentenceFix s;
    CGpsFix& fix = s.fix;
    if (FieldPresent(1))
        ReadTimeOfDay(fix, 1);
    if (FieldPresent(2) && FieldPresent(4))
        ReadPosition(fix, 2, /*firstLetterOnly=*/true);
    if (FieldPresent(6))
    {
        // 1 autonomous, 2 differential, 3 PPS, 4 RTK fixed, 5 RTK float: all
        // fixes. 6 (estimated) and beyond leave the type as it was.
        fix.mask |= FIX_TYPE;
        const int quality = ToInt(Field(6));
        if (quality == 0)
            fix.fixType = 0;
        else if (quality >= 1 && quality <= 5)
            fix.fixType = 2;
        else
            fix.mask &= ~FIX_TYPE;
        m_fixQualitySeen = true;
    }
    if (FieldPresent(7) && !m_satellitesSeen)
    {
        // Only a count is known: number the satellites from 0.
        struct CountTables
        {
            int32_t ids[kMaxSatelliteCount];
            SatView views[kMaxSatelliteCount];
        };
        static const CountTables kCount = [] {
            CountTables t{};
            for (int i = 0; i < kMaxSatelliteCount; i++)
            {
                t.ids[i] = i;
                t.views[i] = SatView{i, GpsSatInfo{0, 0, 99}};
            }
            return t;
        }();
        int count = ToInt(Field(7));
        if (count > kMaxSatelliteCount)
            count = kMaxSatelliteCount;
        if (count > 0)
        {
            s.used = kCount.ids;
            s.usedCount = static_cast<size_t>(count);
            if (m_gpsSats.sequence < 0)
            {
                s.inView = kCount.views;
                s.inViewCount = static_cast<size_t>(count);
                fix.mask |= FIX_SATS_IN_VIEW;
            }
        }
        m_satellitesSeen = true;
        fix.mask |= FIX_SATS_USED;
    }
    if (FieldPresent(8))
    {
        fix.hdop = static_cast<float>(ToReal(Field(8)));
        fix.mask |= FIX_HDOP;
    }
    if (FieldPresent(9))
    {
        fix.altitude = static_cast<float>(ToReal(Field(9)));
        fix.geoidSeparation = FieldCount() >= 12 ? static_cast<float>(ToReal(Field(11))) : 0.0f;
        fix.mask |= FIX_ALTITUDE;
    }
    MergeGps(s);
    EndGpsSentence(kKindGga, fix.mask);
}

void CNmeaParser::ParseGLL()
{
    if (FieldCount() < 7)
        return;
    if (!BeginCheckedSentence(kKindGll, /*statusField=*/6, /*timeField=*/5))
        return;
    SentenceFix s;
    if (FieldPresent(5))
        ReadTimeOfDay(s.fix, 5);
    if (FieldPresent(1) && FieldPresent(3))
        ReadPosition(s.fix, 1, /*firstLetterOnly=*/false);
    MergeGps(s);
    EndGpsSentence(kKindGll, s.fix.mask);
}

void CNmeaParser::ParseRMC()
{
    if (FieldCount() < 10)
        return;
    if (!BeginCheckedSentence(kKindRmc, /*statusField=*/2, /*timeField=*/1))
        return;
    SentenceFix s;
    CGpsFix& fix = s.fix;
    if (FieldPresent(1))
        ReadTimeOfDay(fix, 1);
    if (FieldPresent(3) && FieldPresent(5))
        ReadPosition(fix, 3, /*firstLetterOnly=*/false);
    if (FieldPresent(7))
    {
        // Receivers leave the course empty when it means nothing (standing
        // still, or no course sent at all); the speed holds all the same, and
        // the course is unknown for this second rather than read as 0 (north).
        fix.speed = static_cast<float>(ToReal(Field(7)) * kKnotsToMetresPerSecond);
        if (FieldPresent(8))
        {
            fix.course = static_cast<float>(ToReal(Field(8)));
            fix.mask |= FIX_COURSE;
        }
        else
        {
            s.courseKnown = false;
        }
        fix.mask |= FIX_SPEED;
    }
    if (FieldPresent(9))
    {
        int day, month, year;
        ScanThreePairs(Field(9), day, month, year);
        SetDate(m_calendar, fix.time, 2000 + year, month, day);
        fix.mask |= FIX_DATE;
        m_timeSeen = true;
    }
    MergeGps(s);
    EndGpsSentence(kKindRmc, fix.mask);
}

void CNmeaParser::ReadGsa(SentenceFix& s, int32_t (&ids)[12]) const
{
    CGpsFix& fix = s.fix;
    fix.mask |= FIX_TYPE;
    switch (ToInt(Field(2)))
    {
    case 1:
        fix.fixType = 0;
        break;
    case 2:
        fix.fixType = 1;
        break;
    case 3:
        fix.fixType = 2;
        break;
    default:
        fix.mask &= ~FIX_TYPE;
        break;
    }
    // Fields 3 to 14, in number order without repeats.
    size_t count = 0;
    for (size_t i = 3; i <= 14; i++)
    {
        if (!FieldPresent(i))
            continue;
        const int32_t id = ToInt(Field(i));
        size_t at = count;
        while (at > 0 && ids[at - 1] > id)
            at--;
        if (at > 0 && ids[at - 1] == id)
            continue;
        for (size_t k = count; k > at; k--)
            ids[k] = ids[k - 1];
        ids[at] = id;
        count++;
    }
    s.used = ids;
    s.usedCount = count;
    fix.mask |= FIX_SATS_USED;
    if (FieldPresent(16))
    {
        fix.hdop = static_cast<float>(ToReal(Field(16)));
        fix.mask |= FIX_HDOP;
    }
    if (FieldPresent(17))
    {
        fix.vdop = static_cast<float>(ToReal(Field(17)));
        fix.mask |= FIX_VDOP;
    }
}

void CNmeaParser::ParseGSA()
{
    if (FieldCount() < 18)
        return;
    SentenceFix s;
    int32_t ids[12];
    ReadGsa(s, ids);
    m_fixQualitySeen = true;
    m_satellitesSeen = true;
    MergeGps(s);
    EndGpsSentence(kKindGsa, s.fix.mask);
}

void CNmeaParser::ParseGLGSA()
{
    if (!m_glonassEnabled || FieldCount() < 18)
        return;
    SentenceFix s;
    int32_t ids[12];
    ReadGsa(s, ids);
    m_glonassFixQualitySeen = true;
    m_glonassSatellitesSeen = true;
    MergeGlonass(s);
}

void CNmeaParser::ParseZDA()
{
    if (FieldCount() < 5)
        return;
    BeginGpsSentence(kKindZda, 1);
    SentenceFix s;
    CGpsFix& fix = s.fix;
    int hour, minute, second;
    ScanThreePairs(Field(1), hour, minute, second);
    int64_t count = static_cast<int64_t>(fix.time);
    if (m_calendar.ToSeconds(count, ToInt(Field(4)), ToInt(Field(3)), ToInt(Field(2)), hour, minute, second))
        fix.time = static_cast<uint64_t>(count);
    fix.mask |= FIX_TIME | FIX_DATE;
    m_timeSeen = true;
    MergeGps(s);
    EndGpsSentence(kKindZda, fix.mask);
}

bool CNmeaParser::ParseSatsInView(SatCycle& cycle, int firstNumber, int lastNumber, int numberOffset,
                                  bool& seenFlag, SentenceFix& out)
{
    const int total = ToInt(Field(1));
    const int number = ToInt(Field(2));
    if (total == 0 || number == 0)
        return false;
    if (number == 1)
    {
        cycle.present = 0;
        cycle.sequence = 0;
    }
    if (number != cycle.sequence + 1)
    {
        // A part went missing: wait for the next first part.
        cycle.sequence = -1;
        return false;
    }
    cycle.sequence = number;
    for (size_t k = 0; FieldCount() >= 8 + 4 * k; k++)
    {
        const int id = ToInt(Field(4 + 4 * k));
        const int snr = ToInt(Field(7 + 4 * k));
        if (snr != 0 && id >= firstNumber && id <= lastNumber)
        {
            const int stored = id - numberOffset;
            GpsSatInfo& sat = cycle.sats[stored];
            sat.elevation = static_cast<uint8_t>(ToInt(Field(5 + 4 * k)));
            sat.azimuth = static_cast<uint16_t>(ToInt(Field(6 + 4 * k)));
            sat.snr = static_cast<uint8_t>(snr);
            cycle.present |= uint64_t{1} << stored;
        }
    }
    seenFlag = true;
    if (number != total)
        return false;

    size_t count = 0;
    for (int n = 0; n < SatCycle::kNumbers; n++)
    {
        if (cycle.present & (uint64_t{1} << n))
            cycle.list[count++] = SatView{n, cycle.sats[n]};
    }
    out.fix.mask = FIX_SATS_IN_VIEW;
    out.inView = cycle.list;
    out.inViewCount = count;
    return true;
}

void CNmeaParser::ParseGSV()
{
    if (FieldCount() < 3)
        return;
    SentenceFix s;
    if (ParseSatsInView(m_gpsSats, 1, 32, 0, m_satellitesSeen, s))
    {
        MergeGps(s);
        EndGpsSentence(kKindGsv, FIX_SATS_IN_VIEW);
    }
}

void CNmeaParser::ParseGLGSV()
{
    if (!m_glonassEnabled || FieldCount() < 3)
        return;
    SentenceFix s;
    if (ParseSatsInView(m_glonassSats, 65, 88, 64, m_glonassSatellitesSeen, s))
        MergeGlonass(s);
}

void CNmeaParser::BeginGpsSentence(uint32_t kind, size_t timeField)
{
    // An epoch ends where the time of day changes, or where a sentence that
    // carries it comes a second time (also without a time, or with a clock
    // that stands still).
    bool newEpoch = (kind & kTimedKinds) && (m_epochKinds & kind);
    int64_t time = 0;
    const bool timed = timeField != kNoField && FieldPresent(timeField);
    if (timed)
    {
        time = TimeKey(Field(timeField));
        newEpoch = newEpoch || (m_epochTimeKnown && time != m_epochTime);
    }
    if (newEpoch)
        CloseEpoch();
    if (timed)
    {
        m_epochTime = time;
        m_epochTimeKnown = true;
    }
}

bool CNmeaParser::BeginCheckedSentence(uint32_t kind, size_t statusField, size_t timeField)
{
    const std::string_view status = Field(statusField);
    if (status == "V")
    {
        // "Data invalid" (RMC: "navigation receiver warning"): the epoch has
        // no fix. The sentence counts for the epoch but merges nothing.
        BeginGpsSentence(kind, timeField);
        m_epochWithoutFix = true;
        EndGpsSentence(kind, 0);
        return false;
    }
    if (status != "A")
        return false;
    BeginGpsSentence(kind, timeField);
    return true;
}

void CNmeaParser::EndGpsSentence(uint32_t kind, uint32_t sentenceMask)
{
    m_epochKinds |= kind;
    m_epochSpeed = m_epochSpeed || (sentenceMask & FIX_SPEED);
    m_lastSentenceMask = sentenceMask;
    // Every kind the receiver sends each epoch has come: nothing more of
    // this second is to be waited for.
    if (!m_epochReleased && m_receiverKinds != 0 && (m_epochKinds & m_receiverKinds) == m_receiverKinds &&
        ReleaseDue())
        ReleaseGps(sentenceMask);
}

void CNmeaParser::CloseEpoch()
{
    if (m_epochKinds == 0)
        return;
    if (!m_epochReleased && ReleaseDue())
        ReleaseGps(m_lastSentenceMask);
    // A kind counts as sent every epoch once two epochs in a row had it, and
    // no longer once two in a row lacked it: sentences sent only every few
    // seconds (satellites in view, often) do not hold releases back, and a
    // sentence lost once does not make the next epoch go out without it.
    if (m_previousEpochKnown)
    {
        const uint32_t sent = m_epochKinds & m_previousEpochKinds;
        const uint32_t stopped = ~m_epochKinds & ~m_previousEpochKinds;
        m_receiverKinds = (m_receiverKinds | sent) & ~stopped;
    }
    else
    {
        m_receiverKinds = m_epochKinds;
    }
    m_previousEpochKinds = m_epochKinds;
    m_previousEpochKnown = true;
    m_epochKinds = 0;
    m_epochReleased = false;
    m_epochWithoutFix = false;
    m_epochSpeed = false;
}

void CNmeaParser::ReleaseGps(uint32_t sentenceMask)
{
    // Time seen stays set: once a time has come, quality and satellites
    // alone release the next fix.
    m_positionSeen = false;
    m_satellitesSeen = false;
    m_fixQualitySeen = false;
    m_epochReleased = true;
    m_releaseWithoutFix = m_epochWithoutFix || (m_gpsFix.Has(FIX_TYPE) && m_gpsFix.fixType == 0);
    // A speed that did not come in this epoch is an older one (its sentence
    // was lost, or the receiver stopped sending it).
    m_releaseWithoutSpeed = !m_epochSpeed;
    EmitGpsFix(sentenceMask);
    m_releaseWithoutFix = false;
    m_releaseWithoutSpeed = false;
}

void CNmeaParser::MergeFix(CGpsFix& current, const SentenceFix& s)
{
    const CGpsFix& fix = s.fix;
    if (fix.mask & FIX_TYPE)
        current.fixType = fix.fixType;
    if (fix.mask & FIX_SATS_USED)
        AssignSorted(current.satsUsed, s.used, s.used + s.usedCount, m_nodes.used, m_nodes.usedCount);
    if (fix.mask & FIX_ALTITUDE)
    {
        current.altitude = fix.altitude;
        current.geoidSeparation = fix.geoidSeparation;
    }
    if (fix.mask & FIX_POSITION)
    {
        current.latitude = fix.latitude;
        current.longitude = fix.longitude;
    }
    if (fix.mask & FIX_HDOP)
        current.hdop = fix.hdop;
    if (fix.mask & FIX_TIME)
        current.time = TimeOfDayOf(m_calendar, fix.time, current.time);
    if (fix.mask & FIX_VDOP)
        current.vdop = fix.vdop;
    if (fix.mask & FIX_SPEED)
    {
        current.speed = fix.speed;
        if (s.courseKnown)
            current.course = fix.course;
        else
            current.mask &= ~FIX_COURSE;
    }
    if (fix.mask & FIX_DATE)
        current.time = DateOf(m_calendar, fix.time, current.time);
    if (fix.mask & FIX_SATS_IN_VIEW)
        AssignSorted(current.satsInView, s.inView, s.inView + s.inViewCount, m_nodes.inView, m_nodes.inViewCount);
    current.mask |= fix.mask;
}

void CNmeaParser::CopyFix(CGpsFix& to, const CGpsFix& from)
{
    to.mask = from.mask;
    to.latitude = from.latitude;
    to.longitude = from.longitude;
    to.altitude = from.altitude;
    to.geoidSeparation = from.geoidSeparation;
    to.speed = from.speed;
    to.course = from.course;
    to.hdop = from.hdop;
    to.vdop = from.vdop;
    to.fixType = from.fixType;
    to.time = from.time;
    AssignSorted(to.satsInView, from.satsInView.begin(), from.satsInView.end(), m_nodes.inView, m_nodes.inViewCount);
    AssignSorted(to.satsUsed, from.satsUsed.begin(), from.satsUsed.end(), m_nodes.used, m_nodes.usedCount);
    to.tick = from.tick;
}

void CNmeaParser::MergeGps(const SentenceFix& s)
{
    MergeFix(m_gpsFix, s);
}

void CNmeaParser::MergeGlonass(const SentenceFix& s)
{
    MergeFix(m_glonassFix, s);
    if (m_glonassFixQualitySeen || m_glonassSatellitesSeen)
    {
        if (!m_glonassFixQualitySeen)
            m_glonassFix.fixType = 0;
        m_glonassFixQualitySeen = false;
        m_glonassSatellitesSeen = false;
        EmitGlonassFix(s.fix.mask);
    }
}

void CNmeaParser::EmitGpsFix(uint32_t sentenceMask)
{
    const bool withoutFix = m_releaseWithoutFix;
    const bool withoutSpeed = m_releaseWithoutSpeed;
    m_releaseWithoutFix = false;
    m_releaseWithoutSpeed = false;
    GpsFixEvent nested;
    GpsFixEvent& event = m_emittingGps ? nested : m_gpsEvent;
    CopyFix(event.fix, m_gpsFix);
    event.sentenceMask = sentenceMask;
    event.reserved = 0;
    CGpsFix& fix = event.fix;

    if (withoutFix)
    {
        // The receiver has no fix for this epoch: the position, speed and
        // time the merged fix holds are older ones (and a receiver's clock
        // without a fix is not to be trusted).
        fix.mask &= ~(FIX_POSITION | FIX_SPEED | FIX_COURSE | FIX_TIME | FIX_DATE);
        fix.mask |= FIX_TYPE;
        fix.fixType = 0;
    }
    if (withoutSpeed)
        fix.mask &= ~(FIX_SPEED | FIX_COURSE);
    const bool hasCoordinates = fix.latitude != kNoCoordinate && fix.longitude != kNoCoordinate;
    const bool inRange =
        hasCoordinates && fix.latitude >= -90 && fix.latitude <= 90 && fix.longitude >= -180 && fix.longitude <= 180;
    if (!inRange)
    {
        fix.mask &= ~(FIX_POSITION | FIX_SPEED | FIX_COURSE);
        fix.fixType = 0;
    }
    else if (!(fix.speed >= 0 && fix.speed <= 10000))
    {
        fix.mask &= ~(FIX_SPEED | FIX_COURSE);
        fix.speed = 0;
    }
    const bool outer = !m_emittingGps;
    m_emittingGps = true;
    CSignal::EmitOneArg(event, sigGpsFix);
    if (outer)
        m_emittingGps = false;
}

void CNmeaParser::EmitGlonassFix(uint32_t sentenceMask)
{
    GpsFixEvent nested;
    GpsFixEvent& event = m_emittingGlonass ? nested : m_glonassEvent;
    CopyFix(event.fix, m_glonassFix);
    event.sentenceMask = sentenceMask;
    event.reserved = 0;
    const bool outer = !m_emittingGlonass;
    m_emittingGlonass = true;
    CSignal::EmitOneArg(event, sigGlonassFix);
    if (outer)
        m_emittingGlonass = false;
}

void CNmeaParser::RequestProtocol(int protocol, int baudRate)
{
    m_wantedProtocol = protocol;
    m_baudRate = baudRate;
    if (m_protocol == 0 || m_protocol == protocol)
        return;

    if (protocol == PROTOCOL_NMEA)
    {
        // Message 129: switch to NMEA. Ten (rate in seconds, checksum) pairs
        // for GGA, GLL, GSA, GSV, RMC, VTG, MSS, unused, ZDA, unused; then
        // the baud rate, high byte first.
        // clang-format off
        const uint8_t payload[24] = {
            kSirfSwitchToNmea, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0,
            static_cast<uint8_t>(baudRate >> 8), static_cast<uint8_t>(baudRate),
        };
        // clang-format on
        SendSirfMessage(CStrA(payload, sizeof payload));
    }
    else if (protocol == PROTOCOL_SIRF)
    {
        // Switch to SiRF binary at this rate, 8 data bits, 1 stop bit, no parity.
        char body[64];
        std::snprintf(body, sizeof body, "PSRF100,0,%d,8,1,0", baudRate);
        SendNmeaSentence(CStrA(body));
    }
}

void CNmeaParser::ResetReceiverState()
{
    m_sentenceSeen = false;
    m_gpsFix.mask = 0;
    m_gpsSats.sequence = -1;
    // A new connection may be another receiver, in the middle of an epoch.
    m_epochTimeKnown = false;
    m_epochKinds = 0;
    m_epochReleased = false;
    m_epochWithoutFix = false;
    m_epochSpeed = false;
    m_previousEpochKnown = false;
    m_receiverKinds = 0;
}

void CNmeaParser::SendNmeaSentence(const CStrA& body)
{
    static const char kHex[] = "0123456789abcdef";
    uint8_t sum = 0;
    for (uint32_t i = 0; i < body.GetLength(); i++)
        sum ^= body.GetAt(i);
    CStrA bytes("$");
    bytes += body;
    const char tail[] = {'*', kHex[sum >> 4], kHex[sum & 0xF], '\r', '\n'};
    bytes.Append(tail, sizeof tail);
    CSignal::EmitOneArg(bytes, sigSend);
}

void CNmeaParser::SendSirfMessage(const CStrA& payload)
{
    const uint32_t length = payload.GetLength();
    uint16_t sum = 0;
    for (uint32_t i = 0; i < length; i++)
        sum = static_cast<uint16_t>((sum + payload.GetAt(i)) & 0x7FFF);
    const uint8_t head[] = {kSirfStart1, kSirfStart2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    const uint8_t tail[] = {static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum), kSirfEnd1, kSirfEnd2};
    CStrA bytes(head, sizeof head);
    bytes += payload;
    bytes.Append(tail, sizeof tail);
    CSignal::EmitOneArg(bytes, sigSend);
}
