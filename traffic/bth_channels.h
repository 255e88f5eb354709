// The Bluetooth transports of the command interface, for a controlling
// program on another device:
// - bthChannelIn: an RFCOMM server (platform/bluetooth.h) whose links are
//   served by the command server's connection loop (command_server.h), one
//   message per link, transport 2; the peer of each accepted link becomes the
//   last socket peer, to which bthChannelOut sends callbacks.
// - bthVirtSppChannelIn: the incoming virtual serial port, an RFCOMM TTY
//   (/dev/rfcommN) bound to each link accepted on its channel; messages are
//   taken from the byte stream, dispatched with transport 4 and answered on
//   the same port; its peer becomes the last serial peer, to which
//   bthVirtSppChannelOut sends callbacks over an outgoing TTY of its own.
//
// The four RFCOMM channel numbers come from [application] of settings.ini,
// read once. Where Bluetooth is not available (a build without BlueZ, no
// stack, no capability to make TTYs) a channel writes "not available" to the
// network log and its thread ends.
//
// Threads: each channel's thread (the socket channel: the command server's
// poll and dispatch threads) emits the message signal; Start, Stop and the
// destructors belong to the owner's thread. The peers are atomics.
//
// Here: bthChannelIn is CCommandServer's loop over an RFCOMM server
// (ICommandListener: listen, accept with the peer's address; tests give
// socketpairs), transport 2, each accepted peer the last socket peer;
// bthChannelOut connects to it on "bthChannelOut" and sends the callback
// whole. bthVirtSppChannelIn reads RFCOMM TTYs (IVirtualSerialDriver: a link
// accepted on its channel bound to /dev/rfcomm0..9, 57600 even parity, raw): a
// stream buffer across reads, a message taken when its announced length is
// there, an implausible header (T < 16 or > 1 MiB, version != 1, header size
// != 16) dropped a byte at a time; transport 4, replies on the same port;
// bthVirtSppChannelOut opens an outgoing TTY to the last serial peer (false at
// once without one) and reports whether every byte went. Channels from
// [application] "bthChannelIn" 20, "bthChannelOut" 21, "bthVirtSppChannelIn"
// 20, "bthVirtSppChannelOut" 10 (1..30, read once). Listening sockets ask for
// BT_SECURITY medium (paired devices only). Without BlueZ, a stack or the
// capability to make TTYs: "not available" in the network log. Start-up step
// 11 starts them ("commapibth" "true", "commapibthvirtspp" GetIniBool); OnExit
// ends commapi's waits, then stops both (2000 ms, reported, never killed).
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/trackable.h"
#include "core/types.h"
#include "platform/serial_port.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "traffic/command_server.h"

#include <atomic>
#include <functional>
#include <memory>

class CTrafficClient;

// --- channel numbers ---
enum class BthChannelKey
{
    In,         // "bthChannelIn", 20
    Out,        // "bthChannelOut", 21
    VirtSppIn,  // "bthVirtSppChannelIn", 20
    VirtSppOut, // "bthVirtSppChannelOut", 10
};
// The channel, read from settings.ini the first time it is asked for and kept
// for the run; missing or outside 1..30 gives the default.
int BthChannelNumber(BthChannelKey key);
// Forgets the numbers read (tests change settings.ini between runs).
void ForgetBthChannelNumbers();

// --- last peers (48-bit Bluetooth addresses) ---
constexpr u64 kNoBthSocketPeer = 0xFFFFFFFFFFFFull; // all ones: no device yet
u64 LastBthSocketPeer();
u64 LastBthSerialPeer(); // 0: no device yet

// The network log the channels write to (null: none).
void SetBthChannelLog(CTrafficClient* client);

// --- the socket channel ---
class bthChannelIn : public virtual CTrackable
{
public:
    static constexpr u32 kStopWaitMs = 2000;
    // Makes the listener of a channel; null when it cannot listen (tests give
    // their own).
    using ListenerFactory = std::function<std::unique_ptr<ICommandListener>(int channel)>;

    // Sets the last socket peer to all ones.
    bthChannelIn();
    ~bthChannelIn() override;
    bthChannelIn(const bthChannelIn&) = delete;
    bthChannelIn& operator=(const bthChannelIn&) = delete;

    // Listens on channel "bthChannelIn" and serves its links; a server that
    // runs is kept. False (and "not available" in the network log) when it
    // cannot listen.
    bool Start();
    void Stop();
    bool IsRunning() const { return m_server && m_server->IsRunning(); }
    CCommandServer* GetServer() const { return m_server.get(); }

    static void SetListenerFactory(ListenerFactory factory);

    CSignalPtr<void(const CStrA&, const u32&, CStrA&)> m_onMessage;

private:
    std::unique_ptr<CCommandServer> m_server;
};

// Sends the whole message to the last socket peer on channel
// "bthChannelOut" over a new link, then closes it. False on any failure.
bool bthChannelOut(const CStrA& message);
// Makes the outgoing link (tests give their own); false when it cannot.
using BthConnector = std::function<bool(u64 peer, int channel, plat::StreamSocket& out)>;
void SetBthConnector(BthConnector connector);

// --- the virtual serial channel ---
// A serial port over a Bluetooth link.
class IVirtualSerialPort
{
public:
    virtual ~IVirtualSerialPort() = default;
    // Up to size bytes within the port's time-outs: the count, 0 when nothing
    // came, -1 when the link is gone.
    virtual int Read(void* buffer, u32 size) = 0;
    // The count written within the write time-out, -1 when it failed.
    virtual int Write(const void* data, u32 size) = 0;
    // The connected device's address; false when it cannot be told.
    virtual bool PeerAddress(u64& address) = 0;
};

// What the virtual serial channel needs of the system: the registration of
// the incoming port, the ports of its links and outgoing ports.
class IVirtualSerialDriver
{
public:
    virtual ~IVirtualSerialDriver() = default;
    // Listens on the channel for incoming links; false when that is not
    // available here.
    virtual bool Register(int channel) = 0;
    // The port of the next link, waiting up to waitMs; null when none came.
    virtual std::unique_ptr<IVirtualSerialPort> AcceptPort(u32 waitMs) = 0;
    virtual void Deregister() = 0;
    // A port to the device's channel; null when none could be made.
    virtual std::unique_ptr<IVirtualSerialPort> OpenOutgoing(u64 peer, int channel) = 0;
};
// The driver in use: RFCOMM TTYs unless a test set its own (null: back to them).
void SetVirtualSerialDriver(std::shared_ptr<IVirtualSerialDriver> driver);

// A port over an open serial device (an RFCOMM TTY, or a pseudo-terminal in
// tests): 57600 baud, even parity, raw; reads wait 100 ms after a byte and
// 500 ms in all, writes 500 ms.
class CTtyVirtualSerialPort : public IVirtualSerialPort
{
public:
    // Opens and sets up the device; IsOpen tells whether it worked. tty is
    // the RFCOMM TTY's index, released with the port (-1: none).
    CTtyVirtualSerialPort(const std::string& path, int tty);
    ~CTtyVirtualSerialPort() override;
    bool IsOpen() const { return m_port.IsOpen(); }
    int Read(void* buffer, u32 size) override { return m_port.Read(buffer, size); }
    int Write(const void* data, u32 size) override { return m_port.Write(data, size); }
    bool PeerAddress(u64& address) override;

private:
    plat::SerialPort m_port;
    int m_tty;
};

class bthVirtSppChannelIn : public virtual CTrackable
{
public:
    static constexpr u32 kReadBufferSize = 32768;
    static constexpr u32 kStopWaitMs = 2000;
    static constexpr u32 kAcceptWaitMs = 200;
    static constexpr u32 kCollectPauseMs = 50;
    static constexpr u32 kLoopPauseMs = 150;
    static constexpr u32 kMaxMessage = 1u << 20;

    // Clears the last serial peer.
    bthVirtSppChannelIn();
    // Stop.
    ~bthVirtSppChannelIn() override;
    bthVirtSppChannelIn(const bthVirtSppChannelIn&) = delete;
    bthVirtSppChannelIn& operator=(const bthVirtSppChannelIn&) = delete;

    // Starts the reader thread; one that runs is kept.
    void Start();
    // Asks the thread to end and waits kStopWaitMs for it (one that does not
    // end is reported and waited for); the port and registration go with it.
    void Stop();
    bool IsRunning() const { return m_thread.Running(); }

    CSignalPtr<void(const CStrA&, const u32&, CStrA&)> m_onMessage;

private:
    void Run();
    // Takes every whole message from the front of the stream and answers it.
    void TakeMessages(CStrA& stream, IVirtualSerialPort& port);

    plat::Thread m_thread;
};

// Writes the message on port; with no port, on a new outgoing port to the
// last serial peer on channel "bthVirtSppChannelOut" (false at once without
// a peer), closed and released afterwards. True when every byte was written.
bool bthVirtSppChannelOut(const CStrA& message, IVirtualSerialPort* port);
