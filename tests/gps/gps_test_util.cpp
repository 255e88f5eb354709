/*
 * Frames test input for a parser, with checksums taken over the body or payload alone, and records
 * what the parser emits from the moment a ParserRecorder is constructed on it.
 */
#include "tests/gps/gps_test_util.h"

#include <cstdio>

std::string Sentence(const std::string& body, bool lowercase)
{
    uint8_t sum = 0;
    for (char c : body)
        sum ^= static_cast<uint8_t>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, lowercase ? "*%02x\r\n" : "*%02X\r\n", sum);
    return "$" + body + tail;
}

std::string SirfFrame(const std::string& payload)
{
    std::string out("\xA0\xA2", 2);
    PutBe16(out, static_cast<int>(payload.size()));
    out += payload;
    int sum = 0;
    // The cast keeps bytes above 0x7F from counting as negative where char is signed. Payload 84
    // 00 gives A0 A2, 00 02, 84 00, 00 84, B0 B3.
    for (char c : payload)
        sum = (sum + static_cast<uint8_t>(c)) & 0x7FFF;
    PutBe16(out, sum);
    out += "\xB0\xB3";
    return out;
}

void PutBe16(std::string& out, int value)
{
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void PutBe32(std::string& out, int64_t value)
{
    // The 64-bit parameter takes signed and unsigned 32-bit values alike: -1 goes out as FF FF FF
    // FF.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

ParserRecorder::ParserRecorder(CNmeaParser& parser) : m_parser(parser)
{
    CSignal::Connect(parser.sigGpsFix, MakeDelegate(this, &ParserRecorder::OnFix));
    CSignal::Connect(parser.sigGlonassFix, MakeDelegate(this, &ParserRecorder::OnGlonassFix));
    CSignal::Connect(parser.sigProtocol, MakeDelegate(this, &ParserRecorder::OnProtocol));
    CSignal::Connect(parser.sigSend, MakeDelegate(this, &ParserRecorder::OnSend));
    CSignal::Connect(parser.sigBadData, MakeDelegate(this, &ParserRecorder::OnBadData));
    CSignal::Connect(parser.sigNoData, MakeDelegate(this, &ParserRecorder::OnNoData));
}
