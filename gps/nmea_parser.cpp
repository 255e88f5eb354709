#include "gps/nmea_parser.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/calendar.h"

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
    double value = 0;
    const std::from_chars_result r = std::from_chars(q, end, value, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return false;
    out = negative ? -value : value;
    p = r.ptr;
    return true;
}

const char* Begin(const CStrA& field)
{
    return field.GetData();
}

const char* End(const CStrA& field)
{
    return field.GetData() + field.GetLength();
}

// atoi: 0 when the field does not start with a number.
int ToInt(const CStrA& field)
{
    const char* p = Begin(field);
    int value = 0;
    ScanInt(p, End(field), std::numeric_limits<int>::max(), value);
    return value;
}

// atof: 0 when the field does not start with a number.
double ToReal(const CStrA& field)
{
    const char* p = Begin(field);
    double value = 0;
    ScanReal(p, End(field), value);
    return value;
}

// "%2d%2d%2d" (hhmmss, ddmmyy); numbers the text does not fill stay 0.
void ScanThreePairs(const CStrA& field, int& a, int& b, int& c)
{
    a = b = c = 0;
    const char* p = Begin(field);
    const char* end = End(field);
    if (ScanInt(p, end, 2, a) && ScanInt(p, end, 2, b))
        ScanInt(p, end, 2, c);
}

// ddmm.mmmm (degreeDigits 2) or dddmm.mmmm (3), in single precision.
float ToCoordinate(const CStrA& field, int degreeDigits)
{
    const char* p = Begin(field);
    const char* end = End(field);
    int degrees = 0;
    double minutes = 0;
    if (ScanInt(p, end, degreeDigits, degrees))
        ScanReal(p, end, minutes);
    return static_cast<float>(minutes) * kMinutesToDegrees + static_cast<float>(degrees);
}

// Keeps the date of `time` and sets its time of day (when the calendar accepts it).
void SetTimeOfDay(uint64_t& time, int hour, int minute, int second)
{
    int year = 0, month = 0, day = 0, h = 0, m = 0, s = 0;
    SecondsToDate(static_cast<int64_t>(time), year, month, day, h, m, s);
    int64_t count = static_cast<int64_t>(time);
    if (DateToSeconds(count, year, month, day, hour, minute, second))
        time = static_cast<uint64_t>(count);
}

// Keeps the time of day of `time` and sets its date.
void SetDate(uint64_t& time, int year, int month, int day)
{
    int y = 0, mo = 0, d = 0, hour = 0, minute = 0, second = 0;
    SecondsToDate(static_cast<int64_t>(time), y, mo, d, hour, minute, second);
    int64_t count = static_cast<int64_t>(time);
    if (DateToSeconds(count, year, month, day, hour, minute, second))
        time = static_cast<uint64_t>(count);
}

uint64_t TimeOfDayOf(uint64_t time, uint64_t dateOf)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    SecondsToDate(static_cast<int64_t>(time), year, month, day, hour, minute, second);
    SetTimeOfDay(dateOf, hour, minute, second);
    return dateOf;
}

uint64_t DateOf(uint64_t time, uint64_t timeOfDayOf)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    SecondsToDate(static_cast<int64_t>(time), year, month, day, hour, minute, second);
    SetDate(timeOfDayOf, year, month, day);
    return timeOfDayOf;
}

// Copies into `current` every field that `fix` carries; bits are only added.
void MergeFix(CGpsFix& current, const CGpsFix& fix)
{
    if (fix.mask & FIX_TYPE)
        current.fixType = fix.fixType;
    if (fix.mask & FIX_SATS_USED)
        current.satsUsed = fix.satsUsed;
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
        current.time = TimeOfDayOf(fix.time, current.time);
    if (fix.mask & FIX_VDOP)
        current.vdop = fix.vdop;
    if (fix.mask & FIX_SPEED)
    {
        current.speed = fix.speed;
        current.course = fix.course;
    }
    if (fix.mask & FIX_DATE)
        current.time = DateOf(fix.time, current.time);
    if (fix.mask & FIX_SATS_IN_VIEW)
        current.satsInView = fix.satsInView;
    current.mask |= fix.mask;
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
} // namespace

CNmeaParser::CNmeaParser()
{
    m_token.Reserve(256);
    m_gpsSats.mask = FIX_SATS_IN_VIEW;
    m_gpsFix.mask = FIX_TYPE;
    m_glonassSats.mask = FIX_SATS_IN_VIEW;
}

CNmeaParser::~CNmeaParser() = default;

void CNmeaParser::ParseBytes(const CStrA& bytes)
{
    ParseBytes(bytes.GetData(), bytes.GetLength());
}

void CNmeaParser::ParseBytes(const void* data, size_t count)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; i++)
        ParseByte(bytes[i]);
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
    if (++m_byteCount >= m_byteLimit)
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
    m_fields.clear();
    m_token.SetLength(0);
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
            m_fields.push_back(m_token);
            m_token.SetLength(0);
            m_subState = kChecksumDigit1;
        }
        else if (++m_sentenceLength > kMaxSentenceLength)
        {
            // No end in sight: drop what was gathered rather than grow.
            m_fields.clear();
            m_token.SetLength(0);
            m_subState = kSkippingLongSentence;
            CSignal::EmitNoArgs(sigBadData);
        }
        else if (b == ',')
        {
            m_fields.push_back(m_token);
            m_token.SetLength(0);
        }
        else
        {
            m_token.AppendChar(static_cast<char>(b));
        }
        break;
    case kChecksumDigit1:
        m_token.AppendChar(static_cast<char>(b));
        m_subState = kChecksumDigit2;
        break;
    case kChecksumDigit2: {
        m_token.AppendChar(static_cast<char>(b));
        int value = 0;
        for (uint32_t i = 0; i < m_token.GetLength(); i++)
        {
            const int digit = HexValue(m_token.GetAt(i));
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
    switch (m_subState)
    {
    case 0:
        if (b == '$')
            StartSentence();
        else if (b == kSirfStart2)
            m_subState = 1;
        else if (b != kSirfStart1)
            m_mode = kHunting;
        break;
    case 1:
        m_sirfLength = static_cast<uint16_t>(b << 8);
        m_subState = 2;
        break;
    case 2:
        m_sirfLength = static_cast<uint16_t>(m_sirfLength + b);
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
            FailFrame();
        break;
    case 6:
        if (b == kSirfEnd1)
            m_subState = 7;
        else
            FailFrame();
        break;
    case 7:
        m_mode = kHunting;
        if (b == kSirfEnd2)
        {
            m_byteCount = 0;
            m_sentenceSeen = true;
            DispatchSirf();
        }
        else
        {
            CSignal::EmitNoArgs(sigBadData);
        }
        break;
    default:
        m_mode = kHunting;
        break;
    }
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
    if (m_fields.empty())
        return;

    struct Handler
    {
        const char* address;
        void (CNmeaParser::*parse)();
    };
    static constexpr Handler kHandlers[] = {
        {"GPGGA", &CNmeaParser::ParseGGA},   {"GPGLL", &CNmeaParser::ParseGLL},   {"GPGSV", &CNmeaParser::ParseGSV},
        {"GPRMC", &CNmeaParser::ParseRMC},   {"GPGSA", &CNmeaParser::ParseGSA},   {"GPZDA", &CNmeaParser::ParseZDA},
        {"GLGSV", &CNmeaParser::ParseGLGSV}, {"GLGSA", &CNmeaParser::ParseGLGSA}, {"GNGSA", &CNmeaParser::ParseGLGSA},
    };
    const CStrA& address = m_fields[0];
    for (const Handler& h : kHandlers)
    {
        if (address == h.address)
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
    ScanThreePairs(m_fields[index], hour, minute, second);
    SetTimeOfDay(fix.time, hour, minute, second);
    fix.mask |= FIX_TIME;
    m_timeSeen = true;
}

void CNmeaParser::ReadPosition(CGpsFix& fix, size_t index, bool firstLetterOnly)
{
    // The hemisphere fields follow the coordinates; anything but north or
    // east (an empty field too) negates.
    const CStrA& northSouth = m_fields[index + 1];
    const CStrA& eastWest = m_fields[index + 3];
    const bool north = firstLetterOnly ? northSouth.GetLength() > 0 && northSouth[0] == 'N' : northSouth == "N";
    const bool east = firstLetterOnly ? eastWest.GetLength() > 0 && eastWest[0] == 'E' : eastWest == "E";
    fix.latitude = ToCoordinate(m_fields[index], 2);
    if (!north)
        fix.latitude = -fix.latitude;
    fix.longitude = ToCoordinate(m_fields[index + 2], 3);
    if (!east)
        fix.longitude = -fix.longitude;
    fix.mask |= FIX_POSITION;
    m_positionSeen = true;
}

void CNmeaParser::ParseGGA()
{
    if (m_fields.size() < 10)
        return;
    CGpsFix fix(1);
    if (FieldPresent(1))
        ReadTimeOfDay(fix, 1);
    if (FieldPresent(2) && FieldPresent(4))
        ReadPosition(fix, 2, /*firstLetterOnly=*/true);
    if (FieldPresent(6))
    {
        fix.mask |= FIX_TYPE;
        const int quality = ToInt(m_fields[6]);
        if (quality == 0)
            fix.fixType = 0;
        else if (quality >= 1 && quality <= 3)
            fix.fixType = 2;
        else
            fix.mask &= ~FIX_TYPE;
        m_fixQualitySeen = true;
    }
    if (FieldPresent(7) && !m_satellitesSeen)
    {
        int count = ToInt(m_fields[7]);
        if (count > kMaxSatelliteCount)
            count = kMaxSatelliteCount;
        if (count > 0)
        {
            // Only a count is known: number the satellites from 0.
            for (int i = 0; i < count; i++)
                fix.satsUsed.insert(i);
            if (m_gsvSequence < 0)
            {
                for (int i = 0; i < count; i++)
                    fix.satsInView[i].snr = 99;
                fix.mask |= FIX_SATS_IN_VIEW;
            }
        }
        m_satellitesSeen = true;
        fix.mask |= FIX_SATS_USED;
    }
    if (FieldPresent(8))
    {
        fix.hdop = static_cast<float>(ToReal(m_fields[8]));
        fix.mask |= FIX_HDOP;
    }
    if (FieldPresent(9))
    {
        fix.altitude = static_cast<float>(ToReal(m_fields[9]));
        fix.geoidSeparation = m_fields.size() >= 12 ? static_cast<float>(ToReal(m_fields[11])) : 0.0f;
        fix.mask |= FIX_ALTITUDE;
    }
    MergeGps(fix);
}

void CNmeaParser::ParseGLL()
{
    if (m_fields.size() < 7 || m_fields[6] != "A")
        return;
    CGpsFix fix(1);
    if (FieldPresent(5))
        ReadTimeOfDay(fix, 5);
    if (FieldPresent(1) && FieldPresent(3))
        ReadPosition(fix, 1, /*firstLetterOnly=*/false);
    MergeGps(fix);
}

void CNmeaParser::ParseRMC()
{
    if (m_fields.size() < 10 || m_fields[2] != "A")
        return;
    CGpsFix fix(1);
    if (FieldPresent(1))
        ReadTimeOfDay(fix, 1);
    if (FieldPresent(3) && FieldPresent(5))
        ReadPosition(fix, 3, /*firstLetterOnly=*/false);
    if (FieldPresent(7) && FieldPresent(8))
    {
        fix.speed = static_cast<float>(ToReal(m_fields[7]) * kKnotsToMetresPerSecond);
        fix.course = static_cast<float>(ToReal(m_fields[8]));
        fix.mask |= FIX_SPEED;
    }
    if (FieldPresent(9))
    {
        int day, month, year;
        ScanThreePairs(m_fields[9], day, month, year);
        SetDate(fix.time, 2000 + year, month, day);
        fix.mask |= FIX_DATE;
        m_timeSeen = true;
    }
    MergeGps(fix);
}

CGpsFix CNmeaParser::ReadGsa() const
{
    CGpsFix fix(1);
    fix.mask |= FIX_TYPE;
    switch (ToInt(m_fields[2]))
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
    fix.mask |= FIX_SATS_USED;
    for (size_t i = 3; i <= 14; i++)
    {
        if (FieldPresent(i))
            fix.satsUsed.insert(ToInt(m_fields[i]));
    }
    if (FieldPresent(16))
    {
        fix.hdop = static_cast<float>(ToReal(m_fields[16]));
        fix.mask |= FIX_HDOP;
    }
    if (FieldPresent(17))
    {
        fix.vdop = static_cast<float>(ToReal(m_fields[17]));
        fix.mask |= FIX_VDOP;
    }
    return fix;
}

void CNmeaParser::ParseGSA()
{
    if (m_fields.size() < 18)
        return;
    const CGpsFix fix = ReadGsa();
    m_fixQualitySeen = true;
    m_satellitesSeen = true;
    MergeGps(fix);
}

void CNmeaParser::ParseGLGSA()
{
    if (!m_glonassEnabled || m_fields.size() < 18)
        return;
    const CGpsFix fix = ReadGsa();
    m_glonassFixQualitySeen = true;
    m_glonassSatellitesSeen = true;
    MergeGlonass(fix);
}

void CNmeaParser::ParseZDA()
{
    if (m_fields.size() < 5)
        return;
    CGpsFix fix(1);
    int hour, minute, second;
    ScanThreePairs(m_fields[1], hour, minute, second);
    int64_t count = static_cast<int64_t>(fix.time);
    if (DateToSeconds(count, ToInt(m_fields[4]), ToInt(m_fields[3]), ToInt(m_fields[2]), hour, minute, second))
        fix.time = static_cast<uint64_t>(count);
    fix.mask |= FIX_TIME | FIX_DATE;
    m_timeSeen = true;
    MergeGps(fix);
}

bool CNmeaParser::ParseSatsInView(CGpsFix& accumulator, int& sequence, int firstNumber, int lastNumber,
                                  int numberOffset, bool& seenFlag)
{
    const int total = ToInt(m_fields[1]);
    const int number = ToInt(m_fields[2]);
    if (total == 0 || number == 0)
        return false;
    if (number == 1)
    {
        accumulator.satsInView.clear();
        sequence = 0;
    }
    if (number != sequence + 1)
    {
        // A part went missing: wait for the next first part.
        sequence = -1;
        return false;
    }
    sequence = number;
    for (size_t k = 0; m_fields.size() >= 8 + 4 * k; k++)
    {
        const int id = ToInt(m_fields[4 + 4 * k]);
        const int elevation = ToInt(m_fields[5 + 4 * k]);
        const int azimuth = ToInt(m_fields[6 + 4 * k]);
        const int snr = ToInt(m_fields[7 + 4 * k]);
        if (snr != 0 && id >= firstNumber && id <= lastNumber)
        {
            GpsSatInfo& sat = accumulator.satsInView[id - numberOffset];
            sat.elevation = static_cast<uint8_t>(elevation);
            sat.azimuth = static_cast<uint16_t>(azimuth);
            sat.snr = static_cast<uint8_t>(snr);
        }
    }
    seenFlag = true;
    return number == total;
}

void CNmeaParser::ParseGSV()
{
    if (m_fields.size() < 3)
        return;
    if (ParseSatsInView(m_gpsSats, m_gsvSequence, 1, 32, 0, m_satellitesSeen))
        MergeGps(m_gpsSats);
}

void CNmeaParser::ParseGLGSV()
{
    if (!m_glonassEnabled || m_fields.size() < 3)
        return;
    if (ParseSatsInView(m_glonassSats, m_glgsvSequence, 65, 88, 64, m_glonassSatellitesSeen))
        MergeGlonass(m_glonassSats);
}

void CNmeaParser::MergeGps(const CGpsFix& fix)
{
    MergeFix(m_gpsFix, fix);
    if (m_fixQualitySeen && m_satellitesSeen && (m_positionSeen || m_timeSeen))
    {
        // Time seen stays set: once a time has come, quality and
        // satellites alone release the next fix.
        m_positionSeen = false;
        m_satellitesSeen = false;
        m_fixQualitySeen = false;
        EmitGpsFix(fix.mask);
    }
}

void CNmeaParser::MergeGlonass(const CGpsFix& fix)
{
    MergeFix(m_glonassFix, fix);
    if (m_glonassFixQualitySeen || m_glonassSatellitesSeen)
    {
        if (!m_glonassFixQualitySeen)
            m_glonassFix.fixType = 0;
        m_glonassFixQualitySeen = false;
        m_glonassSatellitesSeen = false;
        EmitGlonassFix(fix.mask);
    }
}

void CNmeaParser::EmitGpsFix(uint32_t sentenceMask)
{
    GpsFixEvent event;
    event.fix = m_gpsFix;
    event.sentenceMask = sentenceMask;
    CGpsFix& fix = event.fix;

    const bool hasCoordinates = fix.latitude != kNoCoordinate && fix.longitude != kNoCoordinate;
    const bool inRange =
        hasCoordinates && fix.latitude >= -90 && fix.latitude <= 90 && fix.longitude >= -180 && fix.longitude <= 180;
    if (!inRange)
    {
        fix.mask &= ~(FIX_POSITION | FIX_SPEED);
        fix.fixType = 0;
    }
    else if (!(fix.speed >= 0 && fix.speed <= 10000))
    {
        fix.mask &= ~FIX_SPEED;
        fix.speed = 0;
    }
    CSignal::EmitOneArg(event, sigGpsFix);
}

void CNmeaParser::EmitGlonassFix(uint32_t sentenceMask)
{
    GpsFixEvent event;
    event.fix = m_glonassFix;
    event.sentenceMask = sentenceMask;
    CSignal::EmitOneArg(event, sigGlonassFix);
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
    m_gsvSequence = -1;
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
