// The command interface's TCP server under real loopback load from python3
// clients: many at once, thousands of malformed connections, silent and slow
// peers; afterwards it still answers and has given back what it took.
#include "tests/support/commapi_peer.h"
#include "tests/support/python_runner.h"
#include "tests/traffic/fake_comm_host.h"

#include "traffic/command_server.h"
#include "traffic/traffic_client.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count of bytes allocated and not freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
std::string Clients(const std::string& args)
{
    const std::vector<std::string> lines = RunPythonScript(
        CommTestPython(), std::string(VQ_SOURCE_DIR) + "/tests/traffic/load_clients.py " + args, "");
    return lines.empty() ? std::string() : lines.back();
}

// The memory the process holds, in KiB. Under a sanitizer, freed blocks
// wait in its quarantine (resident, not ours): there the bytes allocated
// and not freed count instead of the resident size.
long ResidentKiB()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#endif
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Whether /proc/net/tcp lists a socket listening on 127.0.0.1 at the port,
// and none listening on another address there.
void ExpectListeningOnLoopbackOnly(uint16_t port)
{
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    int loopback = 0;
    int other = 0;
    while (std::getline(tcp, line))
    {
        std::istringstream in(line);
        std::string slot, local, remote, state;
        in >> slot >> local >> remote >> state;
        const size_t colon = local.find(':');
        if (state != "0A" || colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port)
            continue;
        (local.substr(0, colon) == "0100007F" ? loopback : other)++;
    }
    EXPECT_EQ(loopback, 1);
    EXPECT_EQ(other, 0);
}
} // namespace

TEST(CommandServer, ListensOnLoopbackOnly)
{
    ServedCommApi s;
    ASSERT_TRUE(s.started);
    ExpectListeningOnLoopbackOnly(s.port);
    // A second server cannot take the same port; a stopped one gives it back.
    CCommandServer other([](const CStrA&, CStrA&) {});
    EXPECT_FALSE(other.Start(s.port));
}

TEST(CommandServer, PiecesAreJoinedAndTheLengthWordMayArriveSplit)
{
    ServedCommApi s;
    ASSERT_TRUE(s.started);
    const std::vector<std::string> lines = RunPythonText(CommTestPython(), R"(
import socket, struct, sys, time
port = int(sys.stdin.read())
msg = struct.pack("<IHHII", 16, 1, 16, 4102, 0)
for cuts in ([8], [2], [1, 3, 9]):
    s = socket.create_connection(("127.0.0.1", port))
    start = 0
    for cut in cuts + [16]:
        s.sendall(msg[start:cut]); start = cut; time.sleep(0.05)
    reply = b""
    while True:
        piece = s.recv(100)
        if not piece: break
        reply += piece
    print(reply.hex())
)",
                                                             std::to_string(s.port));
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
        EXPECT_EQ(line, ToHex(CommRequest(kCommReplySuccess)));
}

TEST(CommandServer, LoadFromManyAndMalformedClientsLeavesItAnswering)
{
    ASSERT_FALSE(CommTestPython().empty());
    ServedCommApi s;
    ASSERT_TRUE(s.started);
    // Warm the paths once, then take the process's figures.
    ASSERT_TRUE(CommExchange(s.port, CommRequest(kCommNoOperation)));
    const int descriptors = plat::CountOpenDescriptors();
    const long resident = ResidentKiB();

    EXPECT_EQ(Clients("burst " + std::to_string(s.port) + " 200"), "replies 200");
    EXPECT_EQ(Clients("malformed " + std::to_string(s.port) + " 10000"), "good 40 of 40");
    const std::string slow = Clients("slow " + std::to_string(s.port));
    ASSERT_EQ(slow.rfind("latency ", 0), 0u) << slow;
    EXPECT_LT(std::stoi(slow.substr(8)), 1000) << "a silent or slow peer held others back";

    // Still answering, and what it took is given back (connections of the
    // slow test close within the server's wait).
    const std::optional<std::string> reply = CommExchange(s.port, CommRequest(kCommNoOperation));
    ASSERT_TRUE(reply);
    EXPECT_EQ(ToHex(*reply), ToHex(CommRequest(kCommReplySuccess)));
    for (int i = 0; i < 700 && plat::CountOpenDescriptors() != descriptors; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(plat::CountOpenDescriptors(), descriptors);
    EXPECT_LE(ResidentKiB() - resident, 2048);
    EXPECT_GE(s.client.GetServer()->RefusedCount(), 9000u);
}

TEST(CommandServer, SilentConnectionEndsAfterItsWaitAndTheServerGoesOn)
{
    CommandServerLimits limits;
    limits.waitMs = 300;
    std::atomic<int> handled{0};
    CCommandServer server(
        [&](const CStrA&, CStrA& reply) {
            handled++;
            reply = CStrA("ok");
        },
        limits);
    ASSERT_TRUE(server.Start(0));
    // Announces 20 bytes and sends 16: no reply once the wait is over.
    const auto before = std::chrono::steady_clock::now();
    const std::optional<std::string> cut = CommExchange(server.Port(), CommRequest(kCommNoOperation).replace(0, 1, 1, '\x14'));
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->empty());
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
    EXPECT_EQ(handled.load(), 0);
    EXPECT_EQ(CommExchange(server.Port(), CommRequest(kCommNoOperation)), std::optional<std::string>("ok"));
    server.Stop();
    EXPECT_FALSE(server.IsRunning());
}

TEST(CommandServer, LimitsOfQueueAndBufferRefuseWithoutReply)
{
    // The handler waits until released: complete messages queue up to the
    // limit; the rest are closed without a reply.
    CommandServerLimits limits;
    limits.maxQueued = 2;
    limits.maxMessage = 64;
    plat::Event release(true, false);
    CCommandServer server(
        [&](const CStrA&, CStrA& reply) {
            release.Wait(plat::kInfinite);
            reply = CStrA("ok");
        },
        limits);
    ASSERT_TRUE(server.Start(0));
    std::vector<std::thread> clients;
    std::vector<std::optional<std::string>> replies(5);
    for (size_t i = 0; i < replies.size(); i++)
    {
        clients.emplace_back([&, i] { replies[i] = CommExchange(server.Port(), CommRequest(kCommNoOperation)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // in order: one in the handler, two queued, two refused
    }
    const std::optional<std::string> tooLong = CommExchange(server.Port(), CommRequest(kCommNoOperation, std::string(60, 'x')));
    release.Set();
    for (std::thread& t : clients)
        t.join();
    int ok = 0;
    int refused = 0;
    for (const auto& r : replies)
    {
        ASSERT_TRUE(r);
        (*r == "ok" ? ok : refused)++;
    }
    EXPECT_EQ(ok, 3);
    EXPECT_EQ(refused, 2);
    ASSERT_TRUE(tooLong);
    EXPECT_TRUE(tooLong->empty());
}
