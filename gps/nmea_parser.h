// Turns the byte stream of a GPS receiver into fixes. The stream may hold
// NMEA 0183 sentences ("$...*hh" CR LF) and SiRF binary frames
// (A0 A2, length, payload, 15-bit sum, B0 B3); the tokenizer checks each,
// the handlers merge every sentence into the current GPS fix (and, with
// GLONASS enabled, the current GLONASS fix), and the merged fix is released
// through sigGpsFix once per epoch (the sentences a receiver sends for one
// second), when the epoch's sentences are in and fix quality, satellites and
// a position or a time have arrived since the previous release.
//
// Sentences are cut in place in a fixed buffer: the steady path allocates
// nothing per byte, field or sentence.
//
// The parser also notices which protocol the receiver speaks and can ask it
// to switch. It takes no locks: one thread feeds it at a time, and every
// signal is emitted on that thread.
//
// Here: Release: once per epoch (the sentences of one second): when the time
// of day changes (or GGA, GLL, RMC or ZDA comes twice), or when every kind the
// receiver sends each second has come (learnt in two epochs running; dropped
// after two without). Fix quality, satellites and a position or a time must
// have come since the last release. The fix carries its own second's speed,
// course and date; quality 0 or status "V" releases a fix of type 0 without
// position, speed or time. FIX_COURSE says the course holds a value: an RMC
// with an empty course clears it for its second. Framing: a binary header
// whose length is beyond any receiver's payload (over 1023 bytes), or a frame
// that fails its checks, costs only its two start bytes: the bytes after them
// are read again, and the tokenizer resynchronises on the next "$", line end
// or frame start. Binary messages only update the current fix; the
// driver-library reader releases each record. Memory: a sentence is cut in
// place in a 1024-character buffer; the parser's steady path allocates nothing
// (bench/nmea_bench.cpp). Limits: longer sentences are dropped; short SiRF
// payloads are ignored; 10-bit GPS weeks are resolved against the system
// clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/signal.h"
#include "core/str.h"
#include "gps/calendar_days.h"
#include "gps/gps_fix.h"

class CNmeaParser
{
public:
    // A sentence longer than this (between "$" and "*") is dropped and the
    // tokenizer waits for the next "$". NMEA allows 82 characters.
    static constexpr uint32_t kMaxSentenceLength = 1024;
    // The longest payload a SiRF receiver sends; a longer announced length
    // means the start bytes were not a frame.
    static constexpr uint16_t kMaxSirfPayload = 1023;
    // Bytes without a complete sentence or frame before sigNoData.
    static constexpr int kNoDataLimit = 4096;
    // Most satellites a GGA sentence may claim; larger counts are cut here.
    static constexpr int kMaxSatelliteCount = 255;

    CNmeaParser();
    virtual ~CNmeaParser();
    CNmeaParser(const CNmeaParser&) = delete;
    CNmeaParser& operator=(const CNmeaParser&) = delete;

    // Runs the tokenizer over every byte of the block, in order.
    void ParseBytes(const CStrA& bytes);
    void ParseBytes(const void* data, size_t count);
    // A block that starts at a sentence boundary: the tokenizer is put
    // between sentences first. Returns 1.
    virtual int Feed(const char* bytes, int count);

    // Stores the protocol the receiver should speak and the baud rate for the
    // switch; when the receiver's protocol is known and differs, sends it the
    // command that switches it (through sigSend).
    void RequestProtocol(int protocol, int baudRate);
    // Forgets what the receiver sent: the sentence-seen flag, the current GPS
    // fix, any GSV cycle in progress and the epoch being gathered, with what
    // was learnt of the receiver's epochs. For a connection opened or lost.
    void ResetReceiverState();

    // Release the current GPS or GLONASS fix. EmitGpsFix range-checks a copy
    // first; the driver-library reader calls it after storing a fix itself.
    virtual void EmitGlonassFix(uint32_t sentenceMask);
    virtual void EmitGpsFix(uint32_t sentenceMask);

    // Set whenever a complete, checked sentence or frame was dispatched; the
    // readers read and clear it.
    bool SentenceSeen() const { return m_sentenceSeen; }
    void ClearSentenceSeen() { m_sentenceSeen = false; }

    CGpsFix& CurrentGpsFix() { return m_gpsFix; }
    const CGpsFix& CurrentGpsFix() const { return m_gpsFix; }
    const CGpsFix& CurrentGlonassFix() const { return m_glonassFix; }

    bool GlonassEnabled() const { return m_glonassEnabled; }
    void SetGlonassEnabled(bool enabled) { m_glonassEnabled = enabled; }

    // The protocol of the last complete sentence or frame (0 before the first).
    int CurrentProtocol() const { return m_protocol; }
    void SetCurrentProtocol(int protocol) { m_protocol = protocol; }
    int WantedProtocol() const { return m_wantedProtocol; }
    int BaudRate() const { return m_baudRate; }

    CSignalPtr<void()> sigBadData;                      // a checksum or framing error
    CSignalPtr<void()> sigNoData;                       // 4096 bytes without a sentence
    CSignalPtr<void(const CStrA&)> sigSend;             // bytes to write to the receiver
    CSignalPtr<void(int)> sigProtocol;                  // the receiver switched protocol
    CSignalPtr<void(const GpsFixEvent&)> sigGpsFix;     // a merged GPS fix
    CSignalPtr<void(const GpsFixEvent&)> sigGlonassFix; // a merged GLONASS fix

protected:
    // Frames the body as "$body*hh" CR LF and emits it on sigSend.
    void SendNmeaSentence(const CStrA& body);
    // Frames the payload as a SiRF binary frame and emits it on sigSend.
    void SendSirfMessage(const CStrA& payload);

private:
    enum Mode
    {
        kHunting = 0,
        kNmea = 1,
        kSirf = 2,
    };

    // One satellite of a flat list.
    struct SatView
    {
        int32_t id;
        GpsSatInfo info;
    };
    // What one sentence or binary message brings before it is merged: the
    // scalar fields and mask in `fix` (whose containers stay empty) and the
    // satellites as lists sorted by number without repeats.
    struct SentenceFix
    {
        CGpsFix fix;
        bool courseKnown = true; // with FIX_SPEED: false keeps the merged course
        const int32_t* used = nullptr;
        size_t usedCount = 0;
        const SatView* inView = nullptr;
        size_t inViewCount = 0;
    };
    // A GSV cycle being gathered: satellites by their stored number (1..32).
    struct SatCycle
    {
        static constexpr int kNumbers = 33;
        GpsSatInfo sats[kNumbers];
        uint64_t present = 0; // bit n: sats[n] holds a satellite
        int sequence = -1;    // the last part read; -1 outside a cycle
        SatView list[kNumbers];
    };

    void ParseByte(uint8_t b);
    void ParseNmeaByte(uint8_t b);
    void ParseSirfByte(uint8_t b);
    void StartSentence();
    void CompleteSentence();
    void FailFrame();
    void FailSirfFrame();

    void DispatchSentence();
    void DispatchSirf();
    // Field readers shared by the handlers; the caller has checked the field count.
    void ReadTimeOfDay(CGpsFix& fix, size_t index);
    void ReadPosition(CGpsFix& fix, size_t index, bool firstLetterOnly);
    void ReadGsa(SentenceFix& s, int32_t (&ids)[12]) const;

    void ParseGGA();
    void ParseGLL();
    void ParseGSV();
    void ParseRMC();
    void ParseGSA();
    void ParseZDA();
    void ParseGLGSV();
    void ParseGLGSA();
    // One GSV part into a cycle; true when it completed the cycle, whose
    // satellites are then in `out`.
    bool ParseSatsInView(SatCycle& cycle, int firstNumber, int lastNumber, int numberOffset, bool& seenFlag,
                         SentenceFix& out);
    void ParseSirfNavData(const CStrA& payload);
    void ParseSirfTrackerData(const CStrA& payload);

    // Epochs. A sentence that feeds the GPS fix (kind: one bit per sentence
    // type) opens with BeginGpsSentence, given the index of its time-of-day
    // field, and ends with EndGpsSentence after its merge (or, for a "no
    // fix" status, in place of one).
    void BeginGpsSentence(uint32_t kind, size_t timeField);
    // For GLL and RMC, by their status field: "A" begins the sentence and
    // returns true; "V" makes its epoch one without a fix; others are ignored.
    bool BeginCheckedSentence(uint32_t kind, size_t statusField, size_t timeField);
    void EndGpsSentence(uint32_t kind, uint32_t sentenceMask);
    void CloseEpoch();
    bool ReleaseDue() const { return m_fixQualitySeen && m_satellitesSeen && (m_positionSeen || m_timeSeen); }
    void ReleaseGps(uint32_t sentenceMask);

    void MergeFix(CGpsFix& current, const SentenceFix& s);
    // to = from, reusing the containers' nodes.
    void CopyFix(CGpsFix& to, const CGpsFix& from);
    void MergeGps(const SentenceFix& s);
    void MergeGlonass(const SentenceFix& s);

    size_t FieldCount() const { return m_fieldCount; }
    std::string_view Field(size_t index) const
    {
        const size_t start = index == 0 ? 0 : m_fieldEnds[index - 1] + 1u;
        return std::string_view(m_line + start, m_fieldEnds[index] - start);
    }
    bool FieldPresent(size_t index) const { return index < m_fieldCount && !Field(index).empty(); }

    int m_mode = kHunting;
    int m_subState = 0;
    int m_protocol = 0;
    int m_wantedProtocol = 0;
    int m_baudRate = 0;
    uint8_t m_checksum = 0;
    char m_checksumDigits[2] = {};

    // The sentence being read, between "$" and "*", and where each field
    // ends (at its "," or at the "*").
    char m_line[kMaxSentenceLength];
    uint16_t m_fieldEnds[kMaxSentenceLength + 1];
    uint32_t m_sentenceLength = 0;
    uint32_t m_fieldCount = 0;

    SatCycle m_gpsSats;

    uint16_t m_sirfLength = 0;
    uint16_t m_sirfSum = 0;
    uint16_t m_sirfReceived = 0;
    uint32_t m_sirfIndex = 0;
    CStrA m_sirfPayload;
    // The bytes of the frame being read after its two start bytes, and the
    // bytes of a broken frame being scanned again (see FailSirfFrame).
    std::string m_sirfRaw;
    std::string m_rescan;
    size_t m_rescanPos = 0;
    bool m_rescanning = false;

    bool m_sentenceSeen = false;
    int m_byteCount = 0;
    int m_byteLimit = kNoDataLimit;

    CGpsFix m_gpsFix;
    bool m_glonassEnabled = false;
    CGpsFix m_glonassFix;
    SatCycle m_glonassSats;

    bool m_positionSeen = false;
    bool m_timeSeen = false;
    bool m_fixQualitySeen = false;
    bool m_satellitesSeen = false;
    bool m_glonassFixQualitySeen = false;
    bool m_glonassSatellitesSeen = false;

    // The epoch being gathered: its time of day in milliseconds (when one
    // came), the kinds of sentence it had, whether it was released, whether
    // the receiver said it has no fix and whether a speed came.
    int64_t m_epochTime = 0;
    bool m_epochTimeKnown = false;
    uint32_t m_epochKinds = 0;
    bool m_epochReleased = false;
    bool m_epochWithoutFix = false;
    bool m_epochSpeed = false;
    uint32_t m_lastSentenceMask = 0;
    // The kinds the receiver sends every epoch, learnt from the epochs seen:
    // once all are in, the epoch is released without waiting for the next.
    uint32_t m_previousEpochKinds = 0;
    bool m_previousEpochKnown = false;
    uint32_t m_receiverKinds = 0;
    // Set while the release of an epoch without a fix, or without a speed,
    // is emitted.
    bool m_releaseWithoutFix = false;
    bool m_releaseWithoutSpeed = false;

    // Day arithmetic of the time merges.
    CCalendarDays m_calendar;
    // Nodes of satellite containers, kept for reuse when satellites come and go.
    struct SatNodes
    {
        std::set<int32_t>::node_type used[32];
        std::map<int32_t, GpsSatInfo>::node_type inView[32];
        size_t usedCount = 0;
        size_t inViewCount = 0;
    };
    SatNodes m_nodes;

    // Released fixes are built in these, so that their containers keep
    // their nodes from one release to the next; a flag tells a release made
    // from inside a listener to use one of its own.
    GpsFixEvent m_gpsEvent;
    GpsFixEvent m_glonassEvent;
    bool m_emittingGps = false;
    bool m_emittingGlonass = false;
};
