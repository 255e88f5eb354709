/*
 * Decodes a stream of RDS groups into station name, radiotext, clock and a table of traffic
 * messages, and announces changes through a callback. A session is begun first; each group is then
 * fed with its arrival time, which updates the reception statistics and is passed on by group
 * type. Traffic messages count only after an identification group has given the table number. A
 * regular tick drops expired messages and notices silence. Times are 32-bit milliseconds that may
 * wrap, so they are compared by difference.
 */
#include "traffic/rds_decoder.h"

#include "platform/clock.h"
#include "traffic/tmc_events.h"

namespace
{
constexpr uint16_t kTmcAid1 = 0xCD46;
constexpr uint16_t kTmcAid2 = 0xCD47;
constexpr uint8_t kGroup8A = 0x10; // application group type code: type 8, version A
constexpr uint32_t kMinuteMs = 60000;
// Indexed by duration codes 0 to 6; code 7 means until the end of the day and is worked out in
// ExpiryTime.
constexpr uint32_t kDurationMinutes[7] = {15, 15, 30, 60, 120, 180, 240};

// The signed difference keeps working when the counter wraps: now 5 and when 0xFFFFFFFF differ by
// 6, so the moment has passed. The two times must lie less than 2^31 ms apart, about 24 days.
bool Reached(uint32_t now, uint32_t when)
{
    return static_cast<int32_t>(now - when) >= 0;
}

// Days since 1970-01-01 → year, month, day (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yy + (m <= 2 ? 1 : 0));
}

std::u16string TrimEnd(const char16_t* chars, size_t count)
{
    std::u16string s(chars, count);
    while (!s.empty() && s.back() == u' ')
        s.pop_back();
    return s;
}
}

// ASCII passes through except where the switch above overrides it. Control codes turn into spaces
// and other unlisted codes into '?', so a carriage return has to be handled before calling this.
char16_t RdsDecoder::RdsChar(uint8_t c)
{
    switch (c)
    {
    case 0x24: return u'\u00A4';
    case 0x5E: return u'\u2015';
    case 0x60: return u'\u2016';
    case 0x7E: return u'\u00AF';
    case 0x8D: return u'\u00DF';
    case 0x91: return u'\u00E4';
    case 0x97: return u'\u00F6';
    case 0x99: return u'\u00FC';
    case 0xD1: return u'\u00C4';
    case 0xD7: return u'\u00D6';
    case 0xD9: return u'\u00DC';
    default: break;
    }
    if (c >= 0x20 && c < 0x7F)
        return static_cast<char16_t>(c);
    return c < 0x20 ? u' ' : u'?';
}

void RdsDecoder::Post(uint32_t message, int64_t value)
{
    if (m_notify)
        m_notify(message, value);
}

// Starts a new connection to the receiver and re-arms the ready and lost notices, each sent at
// most once per session. The silence timer starts from now, so a receiver that never delivers is
// reported too. Stored messages and station data stay.
void RdsDecoder::BeginSession(uint32_t now)
{
    m_inRow = 0;
    m_readySent = false;
    m_lostSent = false;
    m_anyValid = false;
    m_lastValid = now;
    m_validTimes.clear();
    Tuned(now);
}

// Restarts the timers and flags behind TmcHealth for a new frequency. Station data is not cleared
// here; Feed does so when another station code arrives.
void RdsDecoder::Tuned(uint32_t now)
{
    m_tunedAt = now;
    m_rdsSinceTuning = false;
    m_tmcIdentified = false;
    m_messageReceived = false;
}

// Reached from Tick as well, so the flag keeps the notice from being sent twice. It also holds
// back the ready notice until the next session begins.
void RdsDecoder::PortLost()
{
    if (m_lostSent)
        return;
    m_lostSent = true;
    Post(kRdsMsgLost);
}

// A group with missing blocks ends the run of good groups and adds nothing to the statistics, but
// is still decoded if its first two blocks arrived. The handlers check the other blocks they need.
void RdsDecoder::Feed(const RdsGroup& g, uint32_t now)
{
    if (g.Complete())
    {
        m_validTimes.push_back(now);
        // Keeps the arrival times of the last second; RdsHealth counts them.
        while (!m_validTimes.empty() && now - m_validTimes.front() >= 1000)
            m_validTimes.pop_front();
        m_anyValid = true;
        m_lastValid = now;
        if (!m_rdsSinceTuning)
        {
            m_rdsSinceTuning = true;
            m_firstValidSinceTuning = now;
        }
        // The run counts consecutive complete groups with the same station code; a different code
        // starts it again at 1.
        if (m_inRow > 0 && g.block[0] == m_rowPi)
            m_inRow++;
        else
        {
            m_inRow = 1;
            m_rowPi = g.block[0];
        }
        if (m_inRow >= kRdsGroupsForReady && !m_readySent && !m_lostSent)
        {
            m_readySent = true;
            Post(kRdsMsgReady);
        }
    }
    else
    {
        m_inRow = 0;
    }

    if (!g.Has(0) || !g.Has(1))
        return;
    const uint16_t pi = g.block[0];
    if (pi == 0)
        return;
    if (pi != m_pi)
    {
        // Another station: what was known of the last one goes.
        m_pi = pi;
        m_psMask = 0;
        m_stationName.clear();
        m_rtMask = 0;
        m_rtFlag = -1;
        m_radiotext.clear();
        m_tableNumber = -1;
        m_serviceId = -1;
        m_providerMask = 0;
        m_tmcIdentified = false;
        Post(kRdsMsgStation);
    }
    const uint16_t b = g.block[1];
    const int type = b >> 12;
    // In version B, groups of types 3, 4 and 8 are ignored because the handlers below expect the
    // version A layout.
    const bool versionB = (b >> 11 & 1) != 0;
    switch (type)
    {
    case 0: Station(g); break;
    case 2: Text(g, versionB); break;
    case 3:
        if (!versionB)
            Identification(g);
        break;
    case 4:
        if (!versionB)
            ClockTime(g);
        break;
    case 8:
        if (!versionB)
            Traffic(g, now);
        break;
    default: break;
    }
}

void RdsDecoder::Station(const RdsGroup& g)
{
    if (!g.Has(3))
        return;
    const int seg = g.block[1] & 3;
    m_ps[seg * 2] = RdsChar(static_cast<uint8_t>(g.block[3] >> 8));
    m_ps[seg * 2 + 1] = RdsChar(static_cast<uint8_t>(g.block[3]));
    m_psMask |= static_cast<uint8_t>(1 << seg);
    // One bit per two-character segment: no name is published until all four have been seen, in
    // whatever order they came.
    if (m_psMask != 0xF)
        return;
    std::u16string name = TrimEnd(m_ps.data(), m_ps.size());
    if (name != m_stationName)
    {
        m_stationName = std::move(name);
        Post(kRdsMsgStation);
    }
}

void RdsDecoder::Text(const RdsGroup& g, bool versionB)
{
    const int flag = g.block[1] >> 4 & 1;
    const int seg = g.block[1] & 0xF;
    // A toggled flag or a change of version discards the collected segments, so the old text is
    // not mixed with the new. The published text stays until the new one is complete.
    if (flag != m_rtFlag || versionB != m_rtVersionB)
    {
        // The station starts a new text.
        m_rtMask = 0;
        m_rt.fill(u' ');
        m_rtFlag = flag;
        m_rtVersionB = versionB;
    }
    const int perSegment = versionB ? 2 : 4;
    if (versionB)
    {
        if (!g.Has(3))
            return;
    }
    else if (!g.Has(2) || !g.Has(3))
    {
        return;
    }
    uint8_t raw[4] = {static_cast<uint8_t>(g.block[2] >> 8), static_cast<uint8_t>(g.block[2]),
                      static_cast<uint8_t>(g.block[3] >> 8), static_cast<uint8_t>(g.block[3])};
    // A version B group has two characters, in the fourth block, so the third may be missing.
    const uint8_t* chars = versionB ? raw + 2 : raw;
    for (int i = 0; i < perSegment; i++)
        m_rt[seg * perSegment + i] = chars[i] == 0x0D ? u'\r' : RdsChar(chars[i]);
    m_rtMask |= 1u << seg;

    // Complete once every segment up to a carriage return, or all of them, came.
    const int length = 16 * perSegment;
    int end = -1;
    for (int s = 0; s < 16 && end < 0; s++)
    {
        // A gap before the end means the text is incomplete. Segments after the carriage return
        // are not needed: with twelve characters the return sits at index 12, so segments 0 to 3
        // are enough.
        if (!(m_rtMask >> s & 1))
            return;
        for (int i = 0; i < perSegment; i++)
        {
            if (m_rt[s * perSegment + i] == u'\r')
            {
                end = s * perSegment + i;
                break;
            }
        }
    }
    if (end < 0)
        end = length;
    std::u16string text = TrimEnd(m_rt.data(), static_cast<size_t>(end));
    if (text != m_radiotext)
    {
        m_radiotext = std::move(text);
        Post(kRdsMsgRadiotext);
    }
}

void RdsDecoder::ClockTime(const RdsGroup& g)
{
    if (!g.Has(2) || !g.Has(3))
        return;
    // The 17-bit day number has its top two bits in the second block and the others in the third,
    // whose lowest bit is the top bit of the hour.
    const uint32_t mjd = static_cast<uint32_t>(g.block[1] & 3) << 15 | g.block[2] >> 1;
    const unsigned hour = static_cast<unsigned>(g.block[2] & 1) << 4 | g.block[3] >> 12;
    const unsigned minute = g.block[3] >> 6 & 0x3F;
    // Five bits of half hours with a separate sign bit, so +60 minutes arrives as 2 and -60 as -2.
    const int offset = (g.block[3] & 0x1F) * ((g.block[3] >> 5 & 1) ? -1 : 1);
    // Before 1990 or an impossible hour: not a clock.
    if (mjd < 47892 || hour > 23 || minute > 59)
        return;
    int year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(static_cast<int64_t>(mjd) - 40587, year, month, day);
    m_clock.words = {static_cast<uint16_t>(hour * 60 + minute),
                     static_cast<uint16_t>(day),
                     static_cast<uint16_t>(month),
                     static_cast<uint16_t>(year),
                     static_cast<uint16_t>(hour),
                     static_cast<uint16_t>(minute),
                     static_cast<uint16_t>(static_cast<int16_t>(offset))};
    m_clock.set = true;
    Post(kRdsMsgTime);
}

void RdsDecoder::Identification(const RdsGroup& g)
{
    if (!g.Has(2) || !g.Has(3))
        return;
    // A match needs both a known application code in the fourth block and group type 8A as its
    // carrier.
    if ((g.block[3] != kTmcAid1 && g.block[3] != kTmcAid2) || (g.block[1] & 0x1F) != kGroup8A)
        return;
    m_tmcIdentified = true;
    // Variant 0 has the table number and variant 1 the service, both in bits 6 to 11: table 1
    // arrives as 0x0040. Other variants still mark the service as identified.
    const int variant = g.block[2] >> 14 & 3;
    if (variant == 0)
        m_tableNumber = g.block[2] >> 6 & 0x3F;
    else if (variant == 1)
        m_serviceId = g.block[2] >> 6 & 0x3F;
}

void RdsDecoder::Traffic(const RdsGroup& g, uint32_t now)
{
    if (!g.Has(2) || !g.Has(3))
        return;
    const uint16_t b = g.block[1];
    const uint16_t c = g.block[2];
    const uint16_t d = g.block[3];
    if (b >> 4 & 1)
    {
        // Tuning information; variants 4 and 5 carry the provider's name.
        const int variant = b & 0xF;
        if (variant == 4 || variant == 5)
        {
            const int at = (variant - 4) * 4;
            m_provider[at] = RdsChar(static_cast<uint8_t>(c >> 8));
            m_provider[at + 1] = RdsChar(static_cast<uint8_t>(c));
            m_provider[at + 2] = RdsChar(static_cast<uint8_t>(d >> 8));
            m_provider[at + 3] = RdsChar(static_cast<uint8_t>(d));
            // Both halves have to arrive before ProviderName uses the buffer.
            m_providerMask |= static_cast<uint8_t>(1 << (variant - 4));
        }
        return;
    }
    // Locations mean something only within their table.
    if (m_tableNumber < 0)
        return;
    // The top digit of the station code is the country: 0xD201 gives 0xD.
    const uint8_t cc = static_cast<uint8_t>(g.block[0] >> 12);
    if (b >> 3 & 1)
        TrafficMessage(cc, c, d, static_cast<uint8_t>(b & 7), now);
    else if (c >> 15 & 1)
        TrafficMessage(cc, c, d, 0, now); // first group of a multi-group message
    // Further groups of a multi-group message: free-format content, not used.
}

uint32_t RdsDecoder::ExpiryTime(uint8_t duration, uint32_t now) const
{
    if (duration < 7)
        return now + kDurationMinutes[duration] * kMinuteMs;
    // To the end of the (local) day: the station's clock when it gave one.
    int minuteOfDay = 0;
    if (m_clock.set)
    {
        const int offset = static_cast<int16_t>(m_clock.words[6]) * 30;
        // The clock is in UTC, so the offset is added and the sum folded into 0..1439; the second
        // modulo takes care of negative sums. 00:10 with -2 gives -50, then 1390, which leaves 50
        // minutes of the day.
        minuteOfDay = ((m_clock.words[0] + offset) % 1440 + 1440) % 1440;
    }
    else
    {
        const plat::DateTime local = plat::LocalNow();
        minuteOfDay = local.hour * 60 + local.minute;
    }
    return now + static_cast<uint32_t>(1440 - minuteOfDay) * kMinuteMs;
}

// Holds one message per place and update class: a null event clears the place, an event of the
// same class replaces the stored one, and anything else is added under a new handle.
void RdsDecoder::TrafficMessage(uint8_t cc, uint16_t c, uint16_t location, uint8_t duration, uint32_t now)
{
    // Set for a null event too, since that also shows the service is delivering.
    m_messageReceived = true;
    const uint8_t direction = static_cast<uint8_t>(c >> 14 & 1);
    const uint8_t extent = static_cast<uint8_t>(c >> 11 & 7);
    const uint16_t event = static_cast<uint16_t>(c & 0x7FF);
    const uint8_t table = static_cast<uint8_t>(m_tableNumber);
    auto samePlace = [&](const TmcMessage& m) {
        return m.countryCode == cc && m.tableNumber == table && m.location == location && m.direction == direction;
    };
    if (event == kTmcNullEvent)
    {
        for (auto it = m_messages.begin(); it != m_messages.end();)
        {
            if (samePlace(it->second))
            {
                // The handle is copied before the erase, which destroys the entry it is read from.
                const uint32_t handle = it->first;
                it = m_messages.erase(it);
                Post(kRdsMsgTmcRemoved, handle);
            }
            else
            {
                ++it;
            }
        }
        return;
    }
    const int cls = TmcUpdateClass(event);
    for (auto& [handle, m] : m_messages)
    {
        if (!samePlace(m) || TmcUpdateClass(m.event) != cls)
            continue;
        // Stations repeat their messages, so a repeat renews the expiry time, and listeners hear
        // of it only when event or extent differ. The handle stays the same.
        const bool changed = m.event != event || m.extent != extent;
        m.event = event;
        m.extent = extent;
        m.duration = duration;
        m.diversion = (c >> 15 & 1) != 0;
        m.expiresAt = ExpiryTime(duration, now);
        if (changed)
            Post(kRdsMsgTmcUpdated, handle);
        return;
    }
    TmcMessage m;
    m.handle = m_nextHandle++;
    // Handle 0 is skipped when the counter wraps.
    if (m_nextHandle == 0)
        m_nextHandle = 1;
    m.countryCode = cc;
    m.tableNumber = table;
    m.location = location;
    m.direction = direction;
    m.event = event;
    m.extent = extent;
    m.duration = duration;
    m.diversion = (c >> 15 & 1) != 0;
    m.expiresAt = ExpiryTime(duration, now);
    const uint32_t handle = m.handle;
    m_messages[handle] = m;
    Post(kRdsMsgTmcAdded, handle);
}

// Has to be called regularly, since neither expiry nor silence produces a group that would trigger
// the check.
void RdsDecoder::Tick(uint32_t now)
{
    for (auto it = m_messages.begin(); it != m_messages.end();)
    {
        if (Reached(now, it->second.expiresAt))
        {
            const uint32_t handle = it->first;
            it = m_messages.erase(it);
            Post(kRdsMsgTmcRemoved, handle);
        }
        else
        {
            ++it;
        }
    }
    if (!m_lostSent && now - m_lastValid >= kRdsLostAfterMs)
        PortLost();
}

// Counts the times again because Feed trims the list only when a complete group arrives; after
// silence old entries would still be in it. The full rate is 11.4 groups a second, so 6 groups
// give 52 percent, and 12 give 105, which is capped at 100.
int32_t RdsDecoder::RdsHealth(uint32_t now) const
{
    int count = 0;
    for (uint32_t t : m_validTimes)
        if (now - t < 1000)
            count++;
    const int32_t percent = count * 1000 / 114;
    return percent > 100 ? 100 : percent;
}

// The order of the tests is the order of precedence: silence outranks earlier successes, and a
// received message outranks mere identification. Before the first complete group of a session,
// silence is measured from the moment of tuning.
int32_t RdsDecoder::TmcHealth(uint32_t now) const
{
    const uint32_t since = m_anyValid ? m_lastValid : m_tunedAt;
    if (now - since >= kRdsLostAfterMs)
        return kTmcHealthNoRds;
    if (m_messageReceived)
        return kTmcHealthMessages;
    if (m_tmcIdentified)
        return kTmcHealthIdentified;
    if (m_rdsSinceTuning && now - m_firstValidSinceTuning >= kRdsNoTmcAfterMs)
        return kTmcHealthNoTmc;
    return kTmcHealthSearching;
}

std::u16string RdsDecoder::ProviderName() const
{
    if (m_providerMask == 0x3)
        return TrimEnd(m_provider.data(), m_provider.size());
    // The station name stands in until both halves of the provider's name are there.
    return m_stationName;
}

bool RdsDecoder::ReadRecord(uint32_t handle, TmcMessageRecord& out) const
{
    // Cleared before the lookup, so an unknown or already removed handle returns false with an
    // empty record.
    out.Clear();
    auto it = m_messages.find(handle);
    if (it == m_messages.end())
        return false;
    const TmcMessage& m = it->second;
    // Closure and both-directions flags are not stored with the message; they come from the event
    // table at each read, and so follow an updated event.
    const TmcEventInfo& info = FindTmcEvent(m.event);
    out.SetU32(kTmcRecHandle, m.handle);
    out.SetU32(kTmcRecBothDirections, info.bothDirections ? 1 : 0);
    out.SetU16(kTmcRecLocation, m.location);
    out.SetU16(kTmcRecEvent, m.event);
    out.SetU8(kTmcRecDirection, m.direction);
    out.SetU8(kTmcRecKeyHigh, m.countryCode);
    out.SetU8(kTmcRecExtent, m.extent);
    out.SetU8(kTmcRecClosure, info.closure ? 1 : 0);
    out.SetU8(kTmcRecKeyLow, m.tableNumber);
    return true;
}
