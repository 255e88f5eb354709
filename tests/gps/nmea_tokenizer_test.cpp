// Framing: where sentences and frames start, their checks, resynchronisation
// after damage, and the commands the parser sends to the receiver.
#include <gtest/gtest.h>

#include "gps/nmea_parser.h"
#include "tests/gps/gps_test_util.h"

namespace
{
const std::string kGga = "GPGGA,185244.000,4854.2575,N,00219.9816,E,1,05,1.7,124.4,M,47.3,M,,0000";

// Whether kGga reached the current fix. (A fix is released only once its
// epoch is complete, which one sentence alone does not show.)
bool GgaMerged(const CNmeaParser& parser)
{
    return parser.CurrentGpsFix().Has(FIX_POSITION);
}

struct Tokenizer : testing::Test
{
    CNmeaParser parser;
    ParserRecorder rec{parser};
};
} // namespace

TEST_F(Tokenizer, FirstSentenceNeedsALineEndBeforeIt)
{
    rec.Parse(Sentence(kGga));
    EXPECT_FALSE(parser.SentenceSeen());
    EXPECT_FALSE(GgaMerged(parser));

    rec.Parse(Sentence(kGga)); // the previous LF is the starting point
    EXPECT_TRUE(parser.SentenceSeen());
    EXPECT_TRUE(GgaMerged(parser));
    EXPECT_EQ(rec.protocols, std::vector<int>{PROTOCOL_NMEA});
}

TEST_F(Tokenizer, FeedStartsBetweenSentences)
{
    const std::string bytes = Sentence(kGga);
    EXPECT_EQ(parser.Feed(bytes.data(), static_cast<int>(bytes.size())), 1);
    EXPECT_TRUE(GgaMerged(parser));
    EXPECT_EQ(parser.Feed(nullptr, -5), 1);
}

TEST_F(Tokenizer, ChecksAndLineEnds)
{
    const std::string good = Sentence(kGga);
    const std::string body = good.substr(0, good.size() - 4); // "$...*"
    const std::string digits = good.substr(good.size() - 4, 2);
    std::string lower = digits;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(c));
    std::string wrong = digits;
    wrong[1] = wrong[1] == '0' ? '1' : '0';

    struct Case
    {
        const char* name;
        std::string sentence;
        bool parsed;
        int badData;
    };
    const Case cases[] = {
        {"upper-case digits", good, true, 0},
        {"lower-case digits", body + lower + "\r\n", true, 0},
        {"wrong checksum", body + wrong + "\r\n", false, 1},
        {"one digit", body + digits.substr(0, 1) + "\r\n", false, 1},
        {"LF without CR", body + digits + "\n", true, 0},
        {"CR without LF", body + digits + "\r\r", false, 1},
        {"other byte after the digits", body + digits + " \r\n", false, 1},
        {"no checksum at all", "$" + kGga + "\r\n", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CNmeaParser p;
        ParserRecorder r(p);
        r.Parse("\n" + c.sentence);
        EXPECT_EQ(p.SentenceSeen(), c.parsed);
        EXPECT_EQ(GgaMerged(p), c.parsed);
        EXPECT_EQ(r.badData, c.badData);

        // Whatever went wrong, the next sentence after a line end is read.
        p.ClearSentenceSeen();
        r.Parse("\n" + good);
        EXPECT_TRUE(p.SentenceSeen());
    }
}

TEST_F(Tokenizer, NoDataEvery4096BytesWithoutASentence)
{
    rec.Parse(std::string(4095, 'x'));
    EXPECT_EQ(rec.noData, 0);
    rec.Parse("x");
    EXPECT_EQ(rec.noData, 1);
    rec.Parse(std::string(4096, 'x'));
    EXPECT_EQ(rec.noData, 2);

    // A complete sentence starts the count again.
    rec.Parse("\n" + Sentence(kGga) + std::string(4000, 'x'));
    EXPECT_EQ(rec.noData, 2);
}

TEST_F(Tokenizer, OverlongSentenceIsDroppedAndTheNextOneRead)
{
    // A stream without line ends used to grow the sentence without bound.
    const std::string fill = "GPTXT," + std::string(CNmeaParser::kMaxSentenceLength, 'A');
    rec.Parse("\n" + Sentence(fill));
    EXPECT_FALSE(parser.SentenceSeen());
    EXPECT_EQ(rec.badData, 1);

    // Resynchronised on the next "$", even without a line end before it.
    rec.Parse("$GPTXT," + std::string(1000000, 'A') + Sentence(kGga));
    EXPECT_TRUE(parser.SentenceSeen());
    EXPECT_TRUE(GgaMerged(parser));
    EXPECT_EQ(rec.badData, 2);
}

TEST_F(Tokenizer, SentenceOfTheMaximumLengthIsRead)
{
    const std::string body = "GPTXT," + std::string(CNmeaParser::kMaxSentenceLength - 6, 'A');
    ASSERT_EQ(body.size(), CNmeaParser::kMaxSentenceLength);
    rec.Parse("\n" + Sentence(body));
    EXPECT_TRUE(parser.SentenceSeen());
    EXPECT_EQ(rec.badData, 0);
}

TEST_F(Tokenizer, SirfFramesAndTheirChecks)
{
    const std::string frame = SirfFrame(std::string("\x07\x01\x02", 3));
    struct Case
    {
        const char* name;
        std::string bytes;
        bool parsed;
        int badData;
    };
    std::string badSum = frame;
    badSum[frame.size() - 3] ^= 1;
    std::string noB0 = frame;
    noB0[frame.size() - 2] = 0;
    std::string noB3 = frame;
    noB3[frame.size() - 1] = 0;
    const Case cases[] = {
        {"good", frame, true, 0},        {"repeated start byte", "\xA0" + frame, true, 0},
        {"wrong sum", badSum, false, 1}, {"no B0", noB0, false, 1},
        {"no B3", noB3, false, 1},       {"broken start", std::string("\xA0\x11", 2) + frame.substr(1), false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CNmeaParser p;
        ParserRecorder r(p);
        r.Parse(c.bytes);
        EXPECT_EQ(p.SentenceSeen(), c.parsed);
        EXPECT_EQ(p.CurrentProtocol(), c.parsed ? PROTOCOL_SIRF : 0);
        EXPECT_EQ(r.badData, c.badData);

        r.Parse(frame);
        EXPECT_TRUE(p.SentenceSeen());
    }
}

TEST_F(Tokenizer, FrameRightAfterASentenceIsLost)
{
    const std::string frame = SirfFrame(std::string("\x07", 1));
    rec.Parse("\n" + Sentence(kGga) + frame);
    EXPECT_EQ(rec.protocols, std::vector<int>{PROTOCOL_NMEA});
    rec.Parse(frame);
    EXPECT_EQ(rec.protocols, (std::vector<int>{PROTOCOL_NMEA, PROTOCOL_SIRF}));
}

TEST_F(Tokenizer, DollarAfterFrameStartBeginsASentence)
{
    rec.Parse("\xA0" + Sentence(kGga));
    EXPECT_TRUE(GgaMerged(parser));
}

TEST_F(Tokenizer, FrameOfLengthZeroTakesOneByte)
{
    // The byte after the length counts as payload byte 0 and in the sum.
    const std::string frame("\xA0\xA2\x00\x00\x05\x00\x05\xB0\xB3", 9);
    rec.Parse(frame);
    EXPECT_TRUE(parser.SentenceSeen());
    EXPECT_EQ(rec.badData, 0);
}

TEST_F(Tokenizer, FrameLengthBeyondTheProtocolIsNoFrame)
{
    // The longest payload a receiver sends makes a frame; a longer length
    // (up to all 16 bits) means the start bytes were damage: the bytes after
    // them are read again, and the sentence right behind them comes through.
    struct Case
    {
        size_t length;
        bool frame;
    };
    const Case cases[] = {{1023, true}, {1024, false}, {0x7FFF, false}, {0xFFFF, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        CNmeaParser p;
        ParserRecorder r(p);
        std::string frame("\xA0\xA2", 2);
        frame += static_cast<char>(c.length >> 8);
        frame += static_cast<char>(c.length & 0xFF);
        frame += std::string(c.length, '\x01');
        const size_t sum = c.length & 0x7FFF;
        frame += static_cast<char>(sum >> 8);
        frame += static_cast<char>(sum & 0xFF);
        frame += "\xB0\xB3";
        r.Parse(frame);
        EXPECT_EQ(p.SentenceSeen(), c.frame);
        EXPECT_EQ(r.badData > 0, !c.frame);
        // After a frame the parser hunts for a line end, as at the start.
        r.Parse(c.frame ? "\n" + Sentence(kGga) : Sentence(kGga));
        EXPECT_TRUE(GgaMerged(p));
    }
}

TEST_F(Tokenizer, RequestProtocolSendsTheSwitchOnlyWhenTheProtocolIsKnown)
{
    parser.RequestProtocol(PROTOCOL_SIRF, 4800);
    EXPECT_TRUE(rec.sent.empty());
    EXPECT_EQ(parser.WantedProtocol(), PROTOCOL_SIRF);
    EXPECT_EQ(parser.BaudRate(), 4800);

    // The first sentence makes the protocol known: the stored wish goes out.
    rec.Parse("\n" + Sentence(kGga));
    ASSERT_EQ(rec.sent.size(), 1u);
    EXPECT_EQ(rec.sent[0], "$PSRF100,0,4800,8,1,0*0f\r\n");

    parser.RequestProtocol(PROTOCOL_NMEA, 4800); // already NMEA
    parser.RequestProtocol(7, 4800);             // not a protocol
    EXPECT_EQ(rec.sent.size(), 1u);
}

TEST_F(Tokenizer, RequestNmeaFromASirfReceiver)
{
    rec.Parse(SirfFrame(std::string("\x07", 1)));
    parser.RequestProtocol(PROTOCOL_NMEA, 38400);
    ASSERT_EQ(rec.sent.size(), 1u);

    std::string payload("\x81\x02", 2);
    for (int pair : {1, 1, 1, 1, 1, 1, 1, 0, 1, 0})
        payload += std::string(2, static_cast<char>(pair));
    payload += std::string("\x96\x00", 2); // 38400, high byte first
    ASSERT_EQ(payload.size(), 24u);
    EXPECT_EQ(rec.sent[0], SirfFrame(payload));
}
