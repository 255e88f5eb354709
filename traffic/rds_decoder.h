// The receiver library's decoder: RDS groups in, station data and traffic
// messages out. It reads
//   PI (block A), the station name from groups 0A/0B (8 characters),
//   radiotext from 2A/2B (64 or 32 characters; an A/B flag change starts a
//     new text, a carriage return ends it),
//   the clock from 4A (modified Julian day, UTC hour and minute, local offset
//     in half hours),
//   the traffic service's identification from 3A (application identifier
//     0xCD46/0xCD47 for group 8A: variant 0 the location table number,
//     variant 1 the service identifier),
//   traffic messages from 8A (single-group messages; the first group of a
//     multi-group message, whose further groups are read and ignored; the
//     tuning information's provider name, variants 4 and 5).
// Messages are kept under handles counted from 1, keyed by country code,
// location table, location, direction and the event's update class: a new
// key is added, the same key with another event or extent is updated, a
// repeat refreshes it; its duration (0..7: 15, 15, 30, 60, 120, 180, 240
// minutes, 7 to the end of the day) expires it; the null event 2047 removes
// the location's messages in that direction.
//
// What happens is told through notify(message, value) with the library's
// message numbers (kRdsMsg…). Time comes in as milliseconds (TickMs). Not
// thread-safe: the library holds its lock around every call.
//
// Here: PI, PS (0A/0B), radiotext (2A/2B), clock (4A), TMC identification (3A)
// and messages (8A single and first groups, provider name variants 4/5), the
// message store (handles from 1, key: country, table, location, direction,
// update class; durations, null event 2047), ready / lost, health.
#pragma once

#include "traffic/rds_groups.h"
#include "traffic/rds_library.h"
#include "traffic/tmc_format.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

constexpr uint32_t kRdsLostAfterMs = 5000;
constexpr uint32_t kRdsNoTmcAfterMs = 10000;
constexpr int kRdsGroupsForReady = 4;
constexpr int kRdsStationNameLength = 8;
constexpr int kRdsRadiotextLength = 64;

// TMC health values.
enum : int32_t
{
    kTmcHealthNoRds = 0,
    kTmcHealthSearching = 1,
    kTmcHealthIdentified = 2,
    kTmcHealthNoTmc = 3,
    kTmcHealthMessages = 4,
};

struct RdsClock
{
    // minute of the day (UTC), day, month, year, hour, minute, local offset
    // in half hours (signed)
    std::array<uint16_t, 7> words{};
    bool set = false;
};

struct TmcMessage
{
    uint32_t handle = 0;
    uint8_t countryCode = 0;
    uint8_t tableNumber = 0;
    uint16_t location = 0;
    uint8_t direction = 0;
    uint16_t event = 0;
    uint8_t extent = 0;
    uint8_t duration = 0;
    bool diversion = false;
    uint32_t expiresAt = 0; // TickMs
};

class RdsDecoder
{
public:
    using Notify = std::function<void(uint32_t message, int64_t value)>;

    explicit RdsDecoder(Notify notify = {}) : m_notify(std::move(notify)) {}
    void SetNotify(Notify notify) { m_notify = std::move(notify); }

    // A new session (the port was opened): ready and lost are told again.
    // Station data and messages stay.
    void BeginSession(uint32_t now);
    // The tuner was set: TMC is searched for again.
    void Tuned(uint32_t now);

    void Feed(const RdsGroup& group, uint32_t now);
    // Time passes: expiries, the loss of the signal.
    void Tick(uint32_t now);
    // The port failed or closed: lost is told (once per session).
    void PortLost();

    bool Ready() const { return m_readySent; }
    bool LostSent() const { return m_lostSent; }

    uint16_t Pi() const { return m_pi; }
    // The complete station name (blanks at the end dropped), or empty.
    const std::u16string& StationName() const { return m_stationName; }
    const std::u16string& Radiotext() const { return m_radiotext; }
    const RdsClock& Clock() const { return m_clock; }
    // Valid groups of the last second as a percentage of 11.4 a second.
    int32_t RdsHealth(uint32_t now) const;
    int32_t TmcHealth(uint32_t now) const;
    // Location table number and service identifier, -1 when not known.
    int TableNumber() const { return m_tableNumber; }
    int ServiceId() const { return m_serviceId; }
    // The provider name the broadcast gave, else the station name.
    std::u16string ProviderName() const;

    const std::map<uint32_t, TmcMessage>& Messages() const { return m_messages; }
    // The record of a message; false when there is no such handle.
    bool ReadRecord(uint32_t handle, TmcMessageRecord& out) const;
    // Drops every message without telling.
    void ClearMessages() { m_messages.clear(); }

private:
    void Post(uint32_t message, int64_t value = 0);
    void Station(const RdsGroup& g);
    void Text(const RdsGroup& g, bool versionB);
    void ClockTime(const RdsGroup& g);
    void Identification(const RdsGroup& g);
    void Traffic(const RdsGroup& g, uint32_t now);
    void TrafficMessage(uint8_t cc, uint16_t blockC, uint16_t location, uint8_t duration, uint32_t now);
    uint32_t ExpiryTime(uint8_t duration, uint32_t now) const;
    static char16_t RdsChar(uint8_t c);

    Notify m_notify;
    // session
    int m_inRow = 0;
    uint16_t m_rowPi = 0;
    bool m_readySent = false;
    bool m_lostSent = false;
    bool m_anyValid = false;
    uint32_t m_lastValid = 0;
    uint32_t m_tunedAt = 0;
    bool m_rdsSinceTuning = false;
    uint32_t m_firstValidSinceTuning = 0;
    bool m_tmcIdentified = false;
    bool m_messageReceived = false;
    std::deque<uint32_t> m_validTimes;
    // station
    uint16_t m_pi = 0;
    std::array<char16_t, kRdsStationNameLength> m_ps{};
    uint8_t m_psMask = 0;
    std::u16string m_stationName;
    std::array<char16_t, kRdsRadiotextLength> m_rt{};
    uint32_t m_rtMask = 0;
    int m_rtFlag = -1;
    bool m_rtVersionB = false;
    std::u16string m_radiotext;
    RdsClock m_clock;
    // traffic
    int m_tableNumber = -1;
    int m_serviceId = -1;
    std::array<char16_t, 8> m_provider{};
    uint8_t m_providerMask = 0;
    std::map<uint32_t, TmcMessage> m_messages;
    uint32_t m_nextHandle = 1;
};
