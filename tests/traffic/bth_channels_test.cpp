// The command interface's Bluetooth channels without a radio: the socket
// channel's connection loop over socketpairs handed out by a scripted
// listener, callbacks through a scripted connector, and the virtual serial
// reader over a pseudo-terminal standing for an RFCOMM TTY.
#include "tests/support/commapi_peer.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/wait_until.h"
#include "tests/traffic/fake_comm_host.h"

#include "core/ini_file.h"
#include "platform/bluetooth.h"
#include "platform/tcp_listener.h"
#include "traffic/bth_channels.h"
#include "traffic/commapi_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// The address the scripted socket peer and the pseudo-terminal's port report. The tests look for
// it again where callbacks are sent, so a callback that went to another device would show.
constexpr u64 kPhone = 0x001122334455ull;

// Connections the test pushes, taken by the server as if a radio accepted
// them: the descriptor is readable while one waits.
class ScriptedListener final : public ICommandListener
{
public:
    // Pushes one end of a new socketpair with the peer's address and returns
    // the other end (the device's side).
    int Push(u64 peer)
    {
        // fds[0] waits in the queue until Accept hands it to the server; fds[1] belongs to the
        // caller, who closes it through Exchange. A failed socketpair gives -1 and queues nothing.
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return -1;
        // Push runs on the test's thread and Accept on the channel's, so the queue is touched
        // under this lock. Queuing and waking in one locked step keeps a drain in Accept from
        // falling between them.
        std::lock_guard<std::mutex> guard(m_lock);
        m_waiting.push_back({fds[0], peer});
        m_wake.Wake();
        return fds[1];
    }
    // After Close there is no descriptor left to poll. The flag is atomic because Close sets it
    // without taking the lock.
    int Fd() const override { return m_closed ? -1 : m_wake.Fd(); }
    plat::AcceptResult Accept(plat::StreamSocket& out, u64& peer, bool& allowed) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_waiting.empty())
        {
            // The signal is drained when the queue is found empty, not after each connection
            // taken: with two waiting, the descriptor stays readable after the first. Draining
            // under the lock also means a connection pushed meanwhile cannot lose its wake-up.
            m_wake.Drain();
            return plat::AcceptResult::NoneWaiting;
        }
        out = plat::StreamSocket(m_waiting.front().first);
        peer = m_waiting.front().second;
        allowed = true;
        m_waiting.pop_front();
        return plat::AcceptResult::Accepted;
    }
    void Close() override { m_closed = true; }

private:
    std::mutex m_lock;
    std::deque<std::pair<int, u64>> m_waiting;
    plat::WakeSignal m_wake;
    std::atomic<bool> m_closed{false};
};

// Writes the bytes (and ends the writing), then reads until the other side
// closes or 8 s pass.
std::string Exchange(int fd, const std::string& request)
{
    if (!request.empty() && write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return "write failed";
    // Ends this direction while the other stays open for the reply. The channel thus sees the end
    // of the input and can tell a message that stops short, or has bytes too many, from one still
    // arriving.
    shutdown(fd, SHUT_WR);
    std::string reply;
    for (;;)
    {
        pollfd p{fd, POLLIN, 0};
        // The 8 s count for one wait, so each piece that arrives starts them anew. A timeout ends
        // the loop as a close does, and what came so far is returned.
        if (poll(&p, 1, 8000) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

// Records what the channels dispatch and hands it to the real dispatcher.
class Recorder : public virtual CTrackable
{
public:
    // Keeps a reference, so the commapi must outlive the recorder; the fixtures declare it first
    // for that reason.
    explicit Recorder(commapi& api) : m_api(api) {}
    void OnMessage(const CStrA& message, const u32& transport, CStrA& reply)
    {
        {
            // The lock covers the two lists and is released before Dispatch, so a test can call
            // Count while a request is still being handled. Both lists grow in the same locked
            // step, which keeps index i in one belonging to index i in the other.
            std::lock_guard<std::mutex> guard(lock);
            codes.push_back(ReadLe32(std::string(message.GetData(), message.GetLength()), kCommOffsetCode));
            transports.push_back(transport);
        }
        m_api.Dispatch(message, transport, reply);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return codes.size();
    }

    // Public, because a test that walks the lists while the channel runs has to hold it itself.
    std::mutex lock;
    std::vector<u32> codes;
    std::vector<u32> transports;

private:
    commapi& m_api;
};

// Puts settings in force for one scope. The numbers are remembered after their first reading, so
// parsing a new text is not enough: they must be forgotten too, both on entry and on exit, or the
// next test would go on with this one's channels.
struct ChannelSettings
{
    explicit ChannelSettings(const char* text)
    {
        IniFile::Global().Parse(CStrA(text));
        ForgetBthChannelNumbers();
    }
    ~ChannelSettings()
    {
        IniFile::Global().Parse(CStrA(""));
        ForgetBthChannelNumbers();
    }
};

struct SocketChannelFixture
{
    SocketChannelFixture()
    {
        // Must be set before Start, which asks the factory for its listener. The channel owns the
        // listener; the fixture keeps a plain pointer to push connections through, good only while
        // the channel holds it.
        bthChannelIn::SetListenerFactory([this](int channel) {
            listenedOn = channel;
            auto l = std::make_unique<ScriptedListener>();
            listener = l.get();
            return l;
        });
        CSignal::Connect(channel.m_onMessage, MakeDelegate(&recorder, &Recorder::OnMessage));
        started = channel.Start();
    }
    ~SocketChannelFixture()
    {
        // The channel stops first, while the recorder and the api its thread calls still exist.
        // The factory and the connector are global and the factory captures this fixture, so both
        // are cleared before it goes.
        channel.Stop();
        bthChannelIn::SetListenerFactory({});
        SetBthConnector({});
    }

    // The order of the members matters. The settings come first, so the channel finds fresh
    // numbers; host, api and recorder each serve the next; the channel, declared after them, is
    // destroyed before them.
    ChannelSettings settings{""};
    FakeCommHost host;
    commapi api{host};
    Recorder recorder{api};
    bthChannelIn channel;
    ScriptedListener* listener = nullptr;
    int listenedOn = 0;
    bool started = false;
};
} // namespace

TEST(BthChannels, ChannelNumbersComeFromTheSettingsWithinOneToThirty)
{
    // The second row tries values outside the range on both sides (0, -3, 31) and one that is no
    // number: each falls back to its default. The third and fourth hold the limits 30 and 1, which
    // are accepted. The fourth also shows that a key left out gets its default and not the value
    // of the row before.
    struct Case
    {
        const char* ini;
        int in, out, sppIn, sppOut;
    } cases[] = {
        {"", 20, 21, 20, 10},
        {"[application]\nbthChannelIn=0\nbthChannelOut=31\nbthVirtSppChannelIn=-3\nbthVirtSppChannelOut=x\n", 20, 21,
         20, 10},
        {"[application]\nbthChannelIn=5\nbthChannelOut=6\nbthVirtSppChannelIn=7\nbthVirtSppChannelOut=30\n", 5, 6, 7,
         30},
        {"[application]\nbthChannelIn=1\n", 1, 21, 20, 10},
    };
    for (const Case& c : cases)
    {
        ChannelSettings settings(c.ini);
        EXPECT_EQ(BthChannelNumber(BthChannelKey::In), c.in) << c.ini;
        EXPECT_EQ(BthChannelNumber(BthChannelKey::Out), c.out) << c.ini;
        EXPECT_EQ(BthChannelNumber(BthChannelKey::VirtSppIn), c.sppIn) << c.ini;
        EXPECT_EQ(BthChannelNumber(BthChannelKey::VirtSppOut), c.sppOut) << c.ini;
        // Read once: a later change of the file is not seen during the run.
        IniFile::Global().Parse(CStrA("[application]\nbthChannelIn=9\n"));
        // In the last row the channel was read as 1 above, so it stays 1 although the settings now
        // say 9.
        EXPECT_EQ(BthChannelNumber(BthChannelKey::In), c.in);
    }
}

TEST(BthChannels, SocketChannelAnswersAndItsPeerGetsTheCallbacks)
{
    SocketChannelFixture f;
    ASSERT_TRUE(f.started);
    EXPECT_EQ(f.listenedOn, 20);
    EXPECT_EQ(LastBthSocketPeer(), kNoBthSocketPeer);

    // Before any device came, a callback on this transport reaches nobody.
    int connects = 0;
    int deviceEnd = -1;
    // Plays the phone's side of an outgoing connection: one end goes to the sender, the other
    // stays in deviceEnd for the test to read. The counter shows whether the sender tried to
    // connect at all.
    SetBthConnector([&](u64 peer, int channel, plat::StreamSocket& out) {
        connects++;
        EXPECT_EQ(peer, kPhone);
        EXPECT_EQ(channel, 21);
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return false;
        out = plat::StreamSocket(fds[0]);
        deviceEnd = fds[1];
        return true;
    });
    // No peer is known yet, so it fails before the connector is asked; connects stays 0.
    EXPECT_FALSE(bthChannelOut(CStrA("x")));
    EXPECT_EQ(connects, 0);

    const int device = f.listener->Push(kPhone);
    EXPECT_EQ(ToHex(Exchange(device, CommRequest(kCommNoOperation))), ToHex(CommRequest(kCommReplySuccess)));
    EXPECT_EQ(LastBthSocketPeer(), kPhone);
    // Exchange has returned with the reply, so the request was recorded before this line. The one
    // entry also shows that the request was dispatched once.
    ASSERT_EQ(f.recorder.transports, std::vector<u32>{kCommTransportBluetooth});
    EXPECT_EQ(f.api.GetTransport(), kCommTransportBluetooth);

    // The callback goes to that device on channel 21, whole.
    ASSERT_TRUE(f.api.SendCallback(kCommCallbackQuitting, CStrA()));
    EXPECT_EQ(connects, 1);
    ASSERT_GE(deviceEnd, 0);
    // An empty request turns Exchange into a plain reader: it collects the callback until the
    // sender closes its end. Comparing the whole text would show missing or extra bytes.
    EXPECT_EQ(ToHex(Exchange(deviceEnd, "")), ToHex(CommRequest(kCommCallbackQuitting)));

    // A connector that fails: false.
    SetBthConnector([](u64, int, plat::StreamSocket&) { return false; });
    EXPECT_FALSE(f.api.SendCallback(kCommCallbackQuitting, CStrA()));
}

TEST(BthChannels, SocketChannelDropsMalformedMessagesAsTcpDoes)
{
    SocketChannelFixture f;
    ASSERT_TRUE(f.started);
    const std::string good = CommRequest(kCommNoOperation);
    std::string tooLong = good;
    // The length is the first little-endian word. A good request starts with 0x10 for its 16
    // bytes, so changing one byte is enough.
    tooLong[0] = 0x14; // announces 20, sends 16
    std::string huge = good;
    // Read as a little-endian word the bytes give 0x00100001, which is 1048577. The explicit size
    // 4 is needed because the text holds zero bytes and would otherwise end at the first one.
    huge.replace(0, 4, std::string("\x01\x00\x10\x00", 4)); // 1 MiB + 1
    // The messages fail at different points. The random bytes make a length of about 1.9 billion;
    // the half header ends before the length word is complete; "tail" brings 20 bytes where 16 are
    // announced. The texts with zero bytes are built with an explicit size.
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"random bytes", "\x07\x91zq"},
        {"length below 4", std::string("\x03\x00\x00\x00xyz", 7)},
        {"length above 1 MiB", huge},
        {"fewer bytes than announced", tooLong},
        {"more bytes than announced", good + "tail"},
        {"half a header", good.substr(0, 2)},
        {"nothing at all", ""},
    };
    for (const Case& c : cases)
    {
        // The listener reports every connection as allowed, so the missing reply comes from the
        // bytes sent and not from the peer's address.
        const int device = f.listener->Push(kPhone + 1);
        EXPECT_EQ(Exchange(device, c.bytes), "") << c.what;
    }
    // Counted at the recorder, ahead of the dispatcher: the channel itself dropped the seven
    // messages.
    EXPECT_EQ(f.recorder.Count(), 0u);
    // Still answering.
    EXPECT_EQ(ToHex(Exchange(f.listener->Push(kPhone), good)), ToHex(CommRequest(kCommReplySuccess)));
    EXPECT_EQ(f.recorder.Count(), 1u);
}

TEST(BthChannels, WithoutARadioTheSocketChannelIsNotAvailable)
{
    // With a Bluetooth stack present Start could succeed, so the test says nothing there and is
    // skipped.
    if (plat::BluetoothAvailable())
        GTEST_SKIP() << "this machine has a Bluetooth stack";
    ChannelSettings settings("");
    bthChannelIn channel;
    EXPECT_FALSE(channel.Start());
    EXPECT_FALSE(channel.IsRunning());
    EXPECT_FALSE(bthChannelOut(CStrA("x")));
}

namespace
{
// A port over a pseudo-terminal's slave with the peer the test names.
class PtyPort final : public IVirtualSerialPort
{
public:
    PtyPort(const std::string& path, u64 peer) : m_port(path, -1), m_peer(peer) {}
    bool IsOpen() const { return m_port.IsOpen(); }
    int Read(void* buffer, u32 size) override { return m_port.Read(buffer, size); }
    int Write(const void* data, u32 size) override { return m_port.Write(data, size); }
    bool PeerAddress(u64& address) override
    {
        // A pseudo-terminal has no remote device, so the address is the one given to the
        // constructor.
        address = m_peer;
        return true;
    }

private:
    CTtyVirtualSerialPort m_port;
    u64 m_peer;
};

// Takes the first half of what it is given, then nothing.
class HalfPort final : public IVirtualSerialPort
{
public:
    int Read(void*, u32) override { return 0; }
    int Write(const void*, u32 size) override
    {
        // For a callback of 16 bytes the first call takes 8 and the next takes 0. A sender that
        // goes on after a short write thus meets a port that makes no progress, and has to give up
        // rather than loop.
        if (taken > 0)
            return 0;
        taken = size / 2;
        return static_cast<int>(taken);
    }
    bool PeerAddress(u64&) override { return false; }
    u32 taken = 0;
};

// Stands for the driver under the serial channel. The reader's thread calls it while the test
// looks on, so the flags and counters are atomic; available and portPath are plain and must be set
// before the channel starts.
class ScriptedSerialDriver final : public IVirtualSerialDriver
{
public:
    bool Register(int channel) override
    {
        registeredOn = channel;
        return available;
    }
    std::unique_ptr<IVirtualSerialPort> AcceptPort(u32 waitMs) override
    {
        // The exchange makes sure the port is handed out once; later calls behave like a driver to
        // which no device comes. With an empty path the flag stays false, as the second condition
        // is not reached.
        if (!portPath.empty() && !handedOut.exchange(true))
        {
            auto port = std::make_unique<PtyPort>(portPath, kPhone);
            if (port->IsOpen())
                return port;
        }
        // Waits the whole time asked for, as with no device near. Returning at once would make a
        // reader that asks again spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        return nullptr;
    }
    void Deregister() override { deregistered++; }
    std::unique_ptr<IVirtualSerialPort> OpenOutgoing(u64 peer, int channel) override
    {
        outgoing++;
        outgoingPeer = peer;
        outgoingChannel = channel;
        // Outgoing ports take half of a message, so a callback sent through this driver ends as
        // not delivered.
        return std::make_unique<HalfPort>();
    }

    bool available = true;
    std::string portPath;
    std::atomic<bool> handedOut{false};
    std::atomic<int> registeredOn{0};
    std::atomic<int> deregistered{0};
    std::atomic<int> outgoing{0};
    std::atomic<u64> outgoingPeer{0};
    std::atomic<int> outgoingChannel{0};
};

struct SerialChannelFixture
{
    SerialChannelFixture()
    {
        // The path and the driver are in place before the channel runs. Unlike the socket fixture
        // this one leaves Start to the test, which may first change the driver, for instance to
        // refuse registration.
        driver->portPath = pty.SlavePath();
        SetVirtualSerialDriver(driver);
        CSignal::Connect(channel.m_onMessage, MakeDelegate(&recorder, &Recorder::OnMessage));
    }
    ~SerialChannelFixture()
    {
        // The reader's thread uses the driver, so it is stopped before the driver is taken away. A
        // test may have stopped the channel already; this is then a second Stop.
        channel.Stop();
        SetVirtualSerialDriver(nullptr);
    }

    ChannelSettings settings{""};
    PseudoTerminal pty;
    std::shared_ptr<ScriptedSerialDriver> driver = std::make_shared<ScriptedSerialDriver>();
    FakeCommHost host;
    commapi api{host};
    Recorder recorder{api};
    bthVirtSppChannelIn channel;
};

// Sends the bytes in pieces of the sizes given (the last repeated), 30 ms apart.
void SendInPieces(PseudoTerminal& pty, const std::string& bytes, std::vector<size_t> sizes)
{
    size_t at = 0;
    size_t i = 0;
    while (at < bytes.size())
    {
        // The index stays on the last size once the list is used up, and the piece is cut to what
        // is left. For 16 bytes, {3} gives 3, 3, 3, 3, 3, 1 and {4, 5, 7} gives just those three.
        // The list must not be empty, and a last size of 0 would never end.
        const size_t n = std::min(sizes[std::min(i++, sizes.size() - 1)], bytes.size() - at);
        ASSERT_TRUE(pty.Send(bytes.substr(at, n)));
        at += n;
        // The pause lets the reader take a piece before the next one comes; without it the pieces
        // could arrive joined and the case would test nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

// Replies come whole; collects until count replies of 16 bytes came.
std::string ReadReplies(PseudoTerminal& pty, size_t count)
{
    std::string got;
    // Bounded, so that a missing reply ends in a failed comparison instead of a hang. Whatever a
    // call returns is kept whole, so extra bytes that come along show in the comparison too.
    for (int i = 0; i < 40 && got.size() < 16 * count; i++)
        got += pty.Receive(500);
    return got;
}
} // namespace

TEST(BthChannels, SerialReaderTakesFramesFromTheByteStreamAndAnswersOnThePort)
{
    SerialChannelFixture f;
    ASSERT_TRUE(f.pty.IsOpen());
    // A callback before any device: false, and no port is made for it.
    EXPECT_FALSE(bthVirtSppChannelOut(CStrA("x"), nullptr));
    EXPECT_EQ(f.driver->outgoing.load(), 0);

    f.channel.Start();
    ASSERT_TRUE(WaitUntil([&] { return f.driver->handedOut.load(); }, 10));
    EXPECT_EQ(f.driver->registeredOn.load(), 20);
    // The port is ready once it is set to 57600 baud (it drops what came
    // before). A pseudo-terminal keeps the speed but reads back as 8N1.
    ASSERT_TRUE(WaitUntil(
        [&] {
            termios t{};
            return f.pty.Settings(t) && cfgetospeed(&t) == static_cast<speed_t>(B57600);
        },
        10));

    const std::string frame = CommRequest(kCommNoOperation);
    const std::string success = ToHex(CommRequest(kCommReplySuccess));
    // A frame starts with length 16, version 1 and header size 16. The fourth row puts a header
    // before it that is right but for its length, 0x00200000 or 2 MiB; the fifth starts with
    // length 16 but version 2. The reader must pass over such bytes without losing the good frame
    // behind them, so one reply is due in each.
    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<size_t> pieces;
        size_t frames;
    } cases[] = {
        {"pieces of 3 bytes", frame, {3}, 1},
        {"pieces of 4 bytes and more", frame, {4, 5, 7}, 1},
        {"two frames in one write", frame + frame, {32}, 2},
        {"garbage and an oversized length before a frame",
         "\xff\x13garbage" + std::string("\x00\x00\x20\x00\x01\x00\x10\x00", 8) + frame, {64}, 1},
        {"a wrong version and header size before a frame",
         std::string("\x10\x00\x00\x00\x02\x00\x10\x00\x10\x00\x00\x00\x08\x00", 14) + frame, {64}, 1},
    };
    size_t expected = 0;
    for (const Case& c : cases)
    {
        SendInPieces(f.pty, c.bytes, c.pieces);
        // The recorder is not cleared between the rows, so the count adds up: 1, 2, 4, 5, 6.
        expected += c.frames;
        std::string want;
        for (size_t i = 0; i < c.frames; i++)
            want += success;
        EXPECT_EQ(ToHex(ReadReplies(f.pty, c.frames)), want) << c.what;
        EXPECT_EQ(f.recorder.Count(), expected) << c.what;
    }
    {
        // The channel is still running, so the lists are read under the recorder's lock.
        std::lock_guard<std::mutex> guard(f.recorder.lock);
        for (size_t i = 0; i < f.recorder.codes.size(); i++)
        {
            EXPECT_EQ(f.recorder.codes[i], kCommNoOperation);
            EXPECT_EQ(f.recorder.transports[i], kCommTransportSerial);
        }
    }
    EXPECT_EQ(LastBthSerialPeer(), kPhone);

    // A callback now goes to that device over an outgoing port on channel
    // 10; the port takes only half of it: not delivered.
    EXPECT_FALSE(f.api.SendCallback(kCommCallbackQuitting, CStrA()));
    EXPECT_EQ(f.driver->outgoing.load(), 1);
    EXPECT_EQ(f.driver->outgoingPeer.load(), kPhone);
    EXPECT_EQ(f.driver->outgoingChannel.load(), 10);

    // The reader may be waiting for bytes or for a port at this moment; the limit shows that Stop
    // does not sit through a long wait.
    const auto before = std::chrono::steady_clock::now();
    f.channel.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2000));
    EXPECT_FALSE(f.channel.IsRunning());
    EXPECT_EQ(f.driver->deregistered.load(), 1);
}

TEST(BthChannels, SerialReaderEndsWhenThePortCannotBeRegistered)
{
    SerialChannelFixture f;
    // Set before Start, because the reader registers on its own thread. A refusal is therefore
    // seen as the thread ending by itself, not as a result of Start.
    f.driver->available = false;
    f.channel.Start();
    EXPECT_TRUE(WaitUntil([&] { return !f.channel.IsRunning(); }, 10));
    // The driver has a path to hand out, so a false flag means the reader never asked for a port.
    EXPECT_FALSE(f.driver->handedOut.load());
    // The real driver on a machine without Bluetooth: the same.
    if (!plat::BluetoothAvailable())
    {
        // The fixture's reader has ended by now, so changing the driver does not pull it away from
        // a running thread.
        SetVirtualSerialDriver(nullptr);
        bthVirtSppChannelIn real;
        real.Start();
        EXPECT_TRUE(WaitUntil([&] { return !real.IsRunning(); }, 10));
    }
}
