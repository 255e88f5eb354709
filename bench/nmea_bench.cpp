// Parser cost on recorded receiver logs (tests/data/gps) and on long streams
// made here.
//
// BM_ReceiverLogs parses every NMEA log with a parser of its own and a
// listener on both fix signals, so tokenizer, handlers, merge and release all
// count; it reports sentences/s. BM_ReceiverLogsInstructions reports the same
// work in instructions per sentence: the program runs itself once under
// callgrind, which collects only around that parse, and reads the total from
// callgrind's output file. The goal is at most 4,000 instructions a sentence.
// Without valgrind that benchmark is skipped with a message.
//
// BM_NmeaStream and BM_SirfStream parse multi-megabyte streams: one-second
// cycles of the sentences a typical receiver sends, with moving values, and a
// binary stream of navigation and tracker messages.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/callgrind_count.h"
#include "core/trackable.h"
#include "gps/nmea_parser.h"

namespace
{
constexpr size_t kStreamBytes = 8 << 20;
// How often the logs are parsed in the callgrind run: enough that set-up
// costs vanish in the figure.
constexpr int kCallgrindRounds = 20;
constexpr const char* kCallgrindPassFlag = "--callgrind-pass";

// The NMEA receiver logs; the binary ones are measured by BM_SirfStream.
const char* const kLogs[] = {
    "gpslim236.log",      "bu353-glonass.log",    "mtk-3301.log",    "ublox-lea-5h.log",
    "sirfstarv-nmea.log", "nmea-fuzzy-cases.log", "tcp-torture.log",
};

struct Logs
{
    std::vector<std::string> streams;
    size_t sentences = 0; // lines that start with "$"
};

// A log without its comment lines and without the "|" marks where the
// recording cut its writes, with a line end first so that the parser starts.
std::string ReadLog(const std::string& name)
{
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/data/gps/" + name, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out = "\n";
    size_t pos = 0;
    while (pos < raw.size())
    {
        size_t end = raw.find('\n', pos);
        end = end == std::string::npos ? raw.size() : end + 1;
        if (raw[pos] != '#')
        {
            for (size_t i = pos; i < end; i++)
            {
                if (raw[i] != '|')
                    out += raw[i];
            }
        }
        pos = end;
    }
    return out;
}

const Logs& ReceiverLogs()
{
    static const Logs logs = [] {
        Logs l;
        for (const char* name : kLogs)
        {
            l.streams.push_back(ReadLog(name));
            const std::string& s = l.streams.back();
            for (size_t i = 0; i + 1 < s.size(); i++)
                l.sentences += s[i] == '\n' && s[i + 1] == '$';
        }
        return l;
    }();
    return logs;
}

// Reads each released fix, as the source manager's listener would.
class FixSink : public CTrackable
{
public:
    void OnFix(const GpsFixEvent& event) { m_sum += event.fix.time + event.fix.satsInView.size(); }
    uint64_t Sum() const { return m_sum; }

private:
    uint64_t m_sum = 0;
};

uint64_t ParseLogs(const Logs& logs)
{
    FixSink sink;
    for (const std::string& stream : logs.streams)
    {
        CNmeaParser parser;
        parser.SetGlonassEnabled(true);
        CSignal::Connect(parser.sigGpsFix, MakeDelegate(&sink, &FixSink::OnFix));
        CSignal::Connect(parser.sigGlonassFix, MakeDelegate(&sink, &FixSink::OnFix));
        parser.ParseBytes(stream.data(), stream.size());
    }
    return sink.Sum();
}

// The child's side of BM_ReceiverLogsInstructions.
int RunCallgrindPass()
{
    const Logs& logs = ReceiverLogs();
    uint64_t sum = 0;
    CALLGRIND_TOGGLE_COLLECT;
    for (int round = 0; round < kCallgrindRounds; round++)
        sum += ParseLogs(logs);
    CALLGRIND_TOGGLE_COLLECT;
    benchmark::DoNotOptimize(sum);
    return 0;
}

void BM_ReceiverLogs(benchmark::State& state)
{
    const Logs& logs = ReceiverLogs();
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseLogs(logs));
    state.counters["sentences/s"] =
        benchmark::Counter(static_cast<double>(logs.sentences), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReceiverLogs)->Unit(benchmark::kMicrosecond);

void BM_ReceiverLogsInstructions(benchmark::State& state)
{
    const Logs& logs = ReceiverLogs();
    const uint64_t instructions = MeasureInstructions(state, kCallgrindPassFlag);
    if (instructions == 0)
        return;
    state.counters["instr/sentence"] =
        static_cast<double>(instructions) / (static_cast<double>(logs.sentences) * kCallgrindRounds);
    state.counters["sentences"] = static_cast<double>(logs.sentences);
}
BENCHMARK(BM_ReceiverLogsInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string Sentence(const char* body)
{
    uint8_t sum = 0;
    for (const char* p = body; *p; p++)
        sum ^= static_cast<uint8_t>(*p);
    char out[128];
    std::snprintf(out, sizeof out, "$%s*%02X\r\n", body, sum);
    return out;
}

std::string NmeaStream(size_t& sentences)
{
    std::string stream = "\n";
    sentences = 0;
    char body[100];
    for (int second = 0; stream.size() < kStreamBytes; second++)
    {
        const int hh = second / 3600 % 24, mm = second / 60 % 60, ss = second % 60;
        const double minutes = 30 + (second % 1000) * 0.001;
        std::snprintf(body, sizeof body, "GPGGA,%02d%02d%02d.00,52%07.4f,N,013%07.4f,E,1,08,0.9,35.%d,M,39.8,M,,", hh,
                      mm, ss, minutes, minutes, second % 10);
        stream += Sentence(body);
        stream += Sentence("GPGSA,A,3,02,05,07,13,15,21,29,30,,,,,1.6,0.9,1.3");
        stream += Sentence("GPGSV,2,1,08,02,45,120,40,05,30,060,35,07,70,300,42,13,10,200,20");
        stream += Sentence("GPGSV,2,2,08,15,25,090,33,21,55,250,38,29,05,010,25,30,60,180,44");
        std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.00,A,52%07.4f,N,013%07.4f,E,%d.5,87.0,150324,,,A", hh, mm,
                      ss, minutes, minutes, second % 40);
        stream += Sentence(body);
        sentences += 5;
    }
    return stream;
}

void PutBe(std::string& out, int64_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

std::string Frame(const std::string& payload)
{
    std::string out("\xA0\xA2", 2);
    PutBe(out, static_cast<int64_t>(payload.size()), 2);
    out += payload;
    int sum = 0;
    for (char c : payload)
        sum = (sum + static_cast<uint8_t>(c)) & 0x7FFF;
    PutBe(out, sum, 2);
    out += "\xB0\xB3";
    return out;
}

std::string SirfStream(size_t& frames)
{
    std::string stream;
    frames = 0;
    for (int second = 0; stream.size() < kStreamBytes; second++)
    {
        std::string nav(1, '\x02');
        PutBe(nav, 3782000 + second % 100, 4);
        PutBe(nav, 902000, 4);
        PutBe(nav, 5038000, 4);
        PutBe(nav, 8, 2);
        PutBe(nav, -16, 2);
        PutBe(nav, 4, 2);
        nav += "\x04\x0C";
        nav += '\0';
        PutBe(nav, 2300, 2);
        PutBe(nav, second * 100LL % 60480000, 4);
        nav += std::string(23, '\0');
        stream += Frame(nav);

        std::string tracker(1, '\x04');
        PutBe(tracker, 2300, 2);
        PutBe(tracker, second * 100LL % 60480000, 4);
        tracker += '\x0C';
        for (int channel = 1; channel <= 12; channel++)
        {
            tracker += static_cast<char>(channel);
            tracker += std::string(4, '\0');
            tracker += std::string(10, static_cast<char>(30 + channel));
        }
        stream += Frame(tracker);
        frames += 2;
    }
    return stream;
}

void Run(benchmark::State& state, const std::string& stream, size_t units)
{
    for (auto _ : state)
    {
        CNmeaParser parser;
        parser.ParseBytes(stream.data(), stream.size());
        benchmark::DoNotOptimize(parser.CurrentGpsFix().time);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.counters["sentences/s"] =
        benchmark::Counter(static_cast<double>(units), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_NmeaStream(benchmark::State& state)
{
    size_t sentences = 0;
    static const std::string stream = NmeaStream(sentences);
    static const size_t count = sentences;
    Run(state, stream, count);
}
BENCHMARK(BM_NmeaStream)->Unit(benchmark::kMillisecond);

void BM_SirfStream(benchmark::State& state)
{
    size_t frames = 0;
    static const std::string stream = SirfStream(frames);
    static const size_t count = frames;
    Run(state, stream, count);
}
BENCHMARK(BM_SirfStream)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOrPass(argc, argv, kCallgrindPassFlag, RunCallgrindPass);
}
