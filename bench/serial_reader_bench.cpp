// The serial-port reader against a fast receiver: a pseudo-terminal fed with
// ten epochs a second of a multi-constellation receiver (about 5 KB/s of
// GGA, RMC, two GSA and five GSV sentences) for VQ_SERIAL_BENCH_SECONDS
// (60 by default). Reports how late each fix reached the parser's listener
// after the sentence that released it was written: the worst lag, and the
// lag of the last fix, which must stay under one second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/text_convert.h"
#include "core/trackable.h"
#include "gps/nmea_parser.h"
#include "gps/spp_reader.h"
#include "tests/support/pseudo_terminal.h"

namespace
{
using Clock = std::chrono::steady_clock;

std::string Sentence(const std::string& body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// One epoch; its latitude tells its number (0.01 minute a step).
std::string Epoch(int index)
{
    const int tenths = index;
    const int second = tenths / 10 % 60, minute = tenths / 600 % 60;
    char time[16];
    std::snprintf(time, sizeof time, "12%02d%02d.%d0", minute, second, tenths % 10);
    char lat[16];
    std::snprintf(lat, sizeof lat, "48%07.4f", 10.0 + index * 0.01);
    std::string out;
    out += Sentence(std::string("GNGGA,") + time + "," + lat + ",N,00219.9816,E,1,14,0.8,124.4,M,47.3,M,,");
    out += Sentence(std::string("GNRMC,") + time + ",A," + lat + ",N,00219.9816,E,012.5,054.7,191124,,,A");
    out += Sentence("GNGSA,A,3,02,05,07,09,13,15,18,20,,,,,1.4,0.8,1.1");
    out += Sentence("GNGSA,A,3,65,66,72,73,80,81,,,,,,,1.4,0.8,1.1");
    out += Sentence("GPGSV,3,1,11,02,45,123,40,05,33,210,38,07,12,045,30,09,67,300,42");
    out += Sentence("GPGSV,3,2,11,13,22,150,35,15,54,080,41,18,08,330,25,20,40,260,39");
    out += Sentence("GPGSV,3,3,11,24,05,010,20,25,15,190,28,29,30,100,33");
    out += Sentence("GLGSV,2,1,07,65,40,050,37,66,70,120,41,72,20,300,30,73,35,210,36");
    out += Sentence("GLGSV,2,2,07,80,12,020,25,81,60,170,40,82,05,340,18");
    return out;
}

int BenchSeconds()
{
    const char* text = std::getenv("VQ_SERIAL_BENCH_SECONDS");
    const int seconds = text ? std::atoi(text) : 60;
    return std::clamp(seconds, 1, 3600);
}

class FixClock : public CTrackable
{
public:
    explicit FixClock(CNmeaParser& parser)
    {
        CSignal::Connect(parser.sigGpsFix, MakeDelegate(this, &FixClock::OnFix));
    }

    std::mutex lock;
    std::vector<std::pair<int, Clock::time_point>> arrivals; // epoch number, arrival

private:
    void OnFix(const GpsFixEvent& event)
    {
        if (!event.fix.Has(FIX_POSITION))
            return;
        const int index = static_cast<int>(std::lround((event.fix.latitude - 48.0) * 60.0 * 100.0)) - 1000;
        std::lock_guard<std::mutex> guard(lock);
        arrivals.emplace_back(index, Clock::now());
    }
};

void BM_TenEpochsASecond(benchmark::State& state)
{
    const int epochs = BenchSeconds() * 10;
    for (auto _ : state)
    {
        PseudoTerminal pty;
        if (!pty.IsOpen())
        {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        CGpsSppReader::ResetSharedState();
        CNmeaParser parser;
        FixClock fixes(parser);
        CGpsSppReader reader;
        if (!reader.Start(&parser, Utf8ToWide(pty.SlavePath().c_str(), pty.SlavePath().size()), 115200))
        {
            state.SkipWithError("reader did not start");
            return;
        }
        // Epoch n's fix is released by the first sentence of epoch n + 1.
        std::vector<Clock::time_point> written(static_cast<size_t>(epochs) + 1);
        const Clock::time_point start = Clock::now();
        size_t bytes = 0;
        for (int n = 0; n <= epochs; n++)
        {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * n));
            const std::string epoch = Epoch(n);
            written[static_cast<size_t>(n)] = Clock::now();
            pty.Send(epoch);
            bytes += epoch.size();
        }
        // Give the reader time to catch up, however far behind.
        for (int i = 0; i < 300; i++)
        {
            {
                std::lock_guard<std::mutex> guard(fixes.lock);
                if (!fixes.arrivals.empty() && fixes.arrivals.back().first >= epochs - 1)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        reader.Stop();

        std::lock_guard<std::mutex> guard(fixes.lock);
        double worst = 0, last = -1;
        for (const auto& [index, at] : fixes.arrivals)
        {
            if (index < 0 || index >= epochs)
                continue;
            const double lag =
                std::chrono::duration<double, std::milli>(at - written[static_cast<size_t>(index) + 1]).count();
            worst = std::max(worst, lag);
            last = lag;
        }
        state.counters["fixes"] = static_cast<double>(fixes.arrivals.size());
        state.counters["bytes_per_s"] = static_cast<double>(bytes) / (epochs / 10.0);
        state.counters["worst_lag_ms"] = worst;
        state.counters["last_lag_ms"] = last;
        if (last < 0 || last > 1000)
            state.SkipWithError("the last fix came more than a second after its sentence");
    }
}
BENCHMARK(BM_TenEpochsASecond)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
} // namespace
