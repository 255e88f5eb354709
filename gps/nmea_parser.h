// Turns the byte stream of a GPS receiver into fixes. The stream may hold
// NMEA 0183 sentences ("$...*hh" CR LF) and SiRF binary frames
// (A0 A2, length, payload, 15-bit sum, B0 B3); the tokenizer checks each,
// the handlers merge every sentence into the current GPS fix (and, with
// GLONASS enabled, the current GLONASS fix), and the merged fix is released
// through sigGpsFix once fix quality, satellites and a position or a time
// have arrived since the previous release.
//
// The parser also notices which protocol the receiver speaks and can ask it
// to switch. It takes no locks: one thread feeds it at a time, and every
// signal is emitted on that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/signal.h"
#include "core/str.h"
#include "gps/gps_fix.h"

class CNmeaParser
{
public:
    // A sentence longer than this (between "$" and "*") is dropped and the
    // tokenizer waits for the next "$". NMEA allows 82 characters.
    static constexpr uint32_t kMaxSentenceLength = 1024;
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
    // fix and any GSV cycle in progress. For a connection opened or lost.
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

    void ParseByte(uint8_t b);
    void ParseNmeaByte(uint8_t b);
    void ParseSirfByte(uint8_t b);
    void StartSentence();
    void CompleteSentence();
    void FailFrame();

    void DispatchSentence();
    void DispatchSirf();
    // Field readers shared by the handlers; the caller has checked the field count.
    void ReadTimeOfDay(CGpsFix& fix, size_t index);
    void ReadPosition(CGpsFix& fix, size_t index, bool firstLetterOnly);
    CGpsFix ReadGsa() const;

    void ParseGGA();
    void ParseGLL();
    void ParseGSV();
    void ParseRMC();
    void ParseGSA();
    void ParseZDA();
    void ParseGLGSV();
    void ParseGLGSA();
    // One GSV part into an accumulator; true when it completed the cycle.
    bool ParseSatsInView(CGpsFix& accumulator, int& sequence, int firstNumber, int lastNumber, int numberOffset,
                         bool& seenFlag);
    void ParseSirfNavData(const CStrA& payload);
    void ParseSirfTrackerData(const CStrA& payload);

    void MergeGps(const CGpsFix& fix);
    void MergeGlonass(const CGpsFix& fix);

    bool FieldPresent(size_t index) const { return index < m_fields.size() && m_fields[index].GetLength() > 0; }

    int m_mode = kHunting;
    int m_subState = 0;
    int m_protocol = 0;
    int m_wantedProtocol = 0;
    int m_baudRate = 0;
    uint8_t m_checksum = 0;
    CStrA m_token;
    std::vector<CStrA> m_fields;
    uint32_t m_sentenceLength = 0;

    CGpsFix m_gpsSats;
    int m_gsvSequence = -1;

    uint16_t m_sirfLength = 0;
    uint16_t m_sirfSum = 0;
    uint16_t m_sirfReceived = 0;
    uint32_t m_sirfIndex = 0;
    CStrA m_sirfPayload;

    bool m_sentenceSeen = false;
    int m_byteCount = 0;
    int m_byteLimit = kNoDataLimit;

    CGpsFix m_gpsFix;
    bool m_glonassEnabled = false;
    CGpsFix m_glonassFix;
    CGpsFix m_glonassSats;
    int m_glgsvSequence = -1;

    bool m_positionSeen = false;
    bool m_timeSeen = false;
    bool m_fixQualitySeen = false;
    bool m_satellitesSeen = false;
    bool m_glonassFixQualitySeen = false;
    bool m_glonassSatellitesSeen = false;
};
