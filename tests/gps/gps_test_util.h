// Helpers shared by the GPS tests: framing of NMEA sentences and SiRF frames,
// and a listener that records everything a parser emits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/signal.h"
#include "core/str.h"
#include "core/trackable.h"
#include "gps/nmea_parser.h"

// "$body*HH\r\n" with the right checksum (in lowercase digits, as the
// parser sends its own, when asked).
std::string Sentence(const std::string& body, bool lowercase = false);
// 0xA0 0xA2, length, payload, 15-bit sum, 0xB0 0xB3.
std::string SirfFrame(const std::string& payload);

// Big-endian fields for building SiRF payloads.
void PutBe16(std::string& out, int value);
void PutBe32(std::string& out, int64_t value);

class ParserRecorder : public CTrackable
{
public:
    explicit ParserRecorder(CNmeaParser& parser);

    void Parse(const std::string& bytes) { m_parser.ParseBytes(bytes.data(), bytes.size()); }

    std::vector<GpsFixEvent> fixes;
    std::vector<GpsFixEvent> glonassFixes;
    std::vector<int> protocols;
    std::vector<std::string> sent;
    int badData = 0;
    int noData = 0;

private:
    void OnFix(const GpsFixEvent& event) { fixes.push_back(event); }
    void OnGlonassFix(const GpsFixEvent& event) { glonassFixes.push_back(event); }
    void OnProtocol(int protocol) { protocols.push_back(protocol); }
    void OnSend(const CStrA& bytes) { sent.emplace_back(bytes.GetData(), bytes.GetLength()); }
    void OnBadData() { badData++; }
    void OnNoData() { noData++; }

    CNmeaParser& m_parser;
};
