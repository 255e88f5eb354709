// The command interface on loopback: requests per second with p50 and p99
// latency for 4102 (no operation) and 4097 (the GPS fix) with 1, 10 and 200
// clients at once; a 4104 lookup whose reply carries 256 results, delivered
// whole; and the main thread's frame time (a street search per frame, as
// the address screen does) while lookups hold the address database's lock.
// Figures only: no other program offers the same interface to compare with.
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "tools/addresswrite/address_db_writer.h"
#include "traffic/commapi.h"
#include "traffic/traffic_client.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// A minimal host for the server: commands and window requests do nothing, so the figures hold
// little beyond the server's own work and the socket traffic.
class BenchServices : public ICommApiHost
{
public:
    void PostCommand(const CStr&) override {}
    void GetCurrentFix(CGpsFix& out) override
    {
        // Starts from a fresh CGpsFix on each call; entries 1 to 14 are then filled and entry 0
        // keeps its default.
        out = CGpsFix();
        out.mask = 0x7FF;
        for (int i = 1; i <= 14; i++)
            out.satsInView[i] = GpsSatInfo{30, 100, 40};
    }
    bool RunOnMainThread(const std::function<void()>& job, u32) override
    {
        // The job runs at once on the calling thread and the u32 is ignored, so no request waits
        // for a frame here, and true means the job has finished.
        job();
        return true;
    }
    void ExecuteCommand(const CStr&) override {}
    IRouteEditor* FindRouteEditor() override { return nullptr; }
    void BringToFront() override {}
    void MinimizeToShell() override {}
    bool GetConfirmResult(i32&) override { return false; }
};

// Builds a 16-byte header followed by the payload, with the total length at offset 0 and the code
// at offset 8, both little-endian. For code 4102 (0x1006) without a payload, bytes 0 to 3 are 10
// 00 00 00 and bytes 8 to 11 are 06 10 00 00 in hex.
std::string Request(u32 code, const std::string& payload = {})
{
    std::string s(16, '\0');
    const u32 total = static_cast<u32>(16 + payload.size());
    for (int i = 0; i < 4; i++)
    {
        s[static_cast<size_t>(i)] = static_cast<char>(total >> (8 * i));
        s[8 + static_cast<size_t>(i)] = static_cast<char>(code >> (8 * i));
    }
    s[4] = 1;
    s[6] = 16;
    return s + payload;
}

// One request and its whole reply; the reply's size (0 on failure).
size_t Exchange(u16 port, const std::string& request)
{
    // Each request opens a connection of its own, so the measured times include connecting and
    // closing.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t got = 0;
    // MSG_NOSIGNAL makes a send on a closed connection return an error instead of raising SIGPIPE,
    // which would end the program. A partial send counts as a failure.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
    {
        char buffer[65536];
        // The reply ends where the server closes the connection; if it stayed open, this loop
        // would block. An error part way leaves the bytes counted so far.
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            got += static_cast<size_t>(n);
    }
    close(fd);
    return got;
}

// A country with one town of 300 streets, so that a lookup of the town
// answers 256 of them.
struct BigTown
{
    BigTown()
    {
        // The process id keeps two runs at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("vq_commapi_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        AddressDbWriter w;
        MunicipalityRecord m;
        m.number = 1;
        m.name = u"Bigtown";
        m.latitude = 47 * 3600000;
        m.longitude = 13 * 3600000;
        w.AddMunicipality(m);
        for (int i = 0; i < 300; i++)
        {
            StreetRecord s;
            s.value1 = 1;
            s.municipality = 0;
            CStr name;
            // Three digits give all names the same length. A hundred of them, 100 to 199, begin
            // with "Street number 1", the text that the frame benchmark searches for.
            name.Format(u"Street number %03d with a longer name", i);
            s.name = name;
            // Coordinates count 3600000 to the degree, so 32 units of latitude are about a metre.
            // The offsets run from 32 to 9600: no two streets share a point, and none lies on the
            // town's own.
            s.latitude = m.latitude + 32 * (i + 1);
            s.longitude = m.longitude + 32 * (i + 1);
            w.AddStreet(s);
        }
        std::string error;
        w.Write((folder / "aut.gc").string(), error);
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA((folder.string() + "/").c_str())));
    }
    ~BigTown() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
    CCountryList countries;
    // Takes the address of countries, which must therefore stay declared above it: built earlier
    // and destroyed later.
    CGeocoder geocoder{&countries, nullptr};
};

struct Served
{
    Served()
    {
        // Connected before the server starts, so that the first message already finds its handler.
        CSignal::Connect(client.m_onCommApiMessage, MakeDelegate(api.get(), &commapi::Dispatch));
        api->StartServer(client, 0);
        port = client.GetServer()->Port();
    }
    // api goes first, while the client and the services it was given still exist.
    ~Served() { api.reset(); }
    BenchServices services;
    CTrafficClient client;
    std::unique_ptr<commapi> api = std::make_unique<commapi>(services);
    u16 port = 0;
};

// Sorts v in place and takes the element at p times the count, rounded down and held to the last
// index. Of 5 values, 0.5 gives index 2 and 0.99 gives index 4; an empty v gives 0.
double Percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void Requests(benchmark::State& state, u32 code)
{
    // Static, because the library may call a benchmark function several times while it settles the
    // iteration count. Both codes share this one server.
    static Served served;
    const int clients = static_cast<int>(state.range(0));
    const std::string request = Request(code);
    std::vector<double> latencies;
    u64 failures = 0;
    for (auto _ : state)
    {
        // One list per client, all created before the threads start: each thread appends only to
        // its own, so no lock is needed, and the lists are merged after the join. With 200 clients
        // an iteration makes 1000 requests.
        std::vector<std::vector<double>> each(static_cast<size_t>(clients));
        std::atomic<u64> failed{0};
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; c++)
        {
            threads.emplace_back([&, c] {
                for (int i = 0; i < 5; i++)
                {
                    const auto t = Clock::now();
                    if (Exchange(served.port, request) == 0)
                        failed++;
                    each[static_cast<size_t>(c)].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - t).count());
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        for (const auto& e : each)
            latencies.insert(latencies.end(), e.begin(), e.end());
        failures += failed;
    }
    // Failed requests are in this count and in the percentiles too; read the figures together with
    // the failed counter.
    state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));
    state.counters["p50_ms"] = Percentile(latencies, 0.5);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["failed"] = static_cast<double>(failures);
}

void BM_NoOperation(benchmark::State& state)
{
    Requests(state, kCommNoOperation);
}
// Wall time, since the work happens on other threads while the benchmark's own thread mostly waits
// in join.
BENCHMARK(BM_NoOperation)->Arg(1)->Arg(10)->Arg(200)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurrentFix(benchmark::State& state)
{
    Requests(state, kCommGetFix);
}
BENCHMARK(BM_CurrentFix)->Arg(1)->Arg(10)->Arg(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// The payload is four zero bytes, the query as little-endian UTF-16 and a two-byte terminator.
// "aut,Bigtown" has 11 characters, so it takes 4 + 22 + 2 = 28 bytes, 44 with the header.
std::string LookupRequest(const char16_t* query)
{
    std::string payload(4, '\0');
    for (const char16_t* p = query; *p; p++)
        payload += std::string{static_cast<char>(*p & 0xFF), static_cast<char>(*p >> 8)};
    payload += std::string(2, '\0');
    return Request(kCommLookupAddress, payload);
}

void BM_LookupOf256Results(benchmark::State& state)
{
    // The town comes before the server so that it is destroyed after it: api holds a pointer into
    // it.
    static BigTown town;
    static Served served;
    served.api->SetGeocoder(&town.geocoder, CStr(u"centre"));
    const std::string request = LookupRequest(u"aut,Bigtown");
    size_t size = 0;
    for (auto _ : state)
        size = Exchange(served.port, request);
    // The size is that of the last exchange only; a whole reply is 128020 bytes, a failed
    // connection gives 0.
    state.counters["reply_bytes"] = static_cast<double>(size); // 20 + 500 x 256 when whole
    state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
}
BENCHMARK(BM_LookupOf256Results)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FrameWhileLookupsHoldTheLock(benchmark::State& state)
{
    static BigTown town;
    static Served served;
    served.api->SetGeocoder(&town.geocoder, CStr(u"centre"));
    const std::string request = LookupRequest(u"aut,Bigtown");
    std::atomic<bool> stop{false};
    // Sends lookups back to back from a second thread, so that the frames below compete with them
    // for the geocoder.
    std::thread controller([&] {
        while (!stop)
            Exchange(served.port, request);
    });
    std::vector<double> frames;
    std::vector<StreetRecord> streets;
    for (auto _ : state)
    {
        const auto t = Clock::now();
        // One frame of the address screen: a street search under the lock.
        town.geocoder.Lock();
        // The country is selected again in every frame, under the same lock as the search, because
        // the lookups use this geocoder too. The frame time includes the wait for the lock.
        town.geocoder.SelectCountryByName(u"aut");
        town.geocoder.FindStreets(0, CStr(u"STREET NUMBER 1"), streets);
        town.geocoder.Unlock();
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    // The thread uses stop and request by reference, so it must be joined before they go out of
    // scope. It finishes its current exchange first.
    stop = true;
    controller.join();
    state.counters["frame_p50_ms"] = Percentile(frames, 0.5);
    state.counters["frame_p99_ms"] = Percentile(frames, 0.99);
}
BENCHMARK(BM_FrameWhileLookupsHoldTheLock)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace
