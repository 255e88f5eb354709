// Bluetooth serial links (RFCOMM) through BlueZ's sockets. A build without
// BlueZ's headers, or a system without a Bluetooth stack or adapter, reports
// Bluetooth as not available and every connection attempt fails; nothing
// else changes.
//
// Here: BluetoothAvailable, addresses, ConnectRfcomm ("not available" without
// BlueZ); InquireBluetoothDevices (BlueZ's HCI library: an inquiry of the
// first adapter, then names; none without an adapter); ScopedBluetoothInquiry
// and ScopedRfcommConnect for tests; RfcommListener (any adapter, BT_SECURITY
// medium); RFCOMM TTYs: BindRfcommTty, CreateRfcommTty, RfcommTtyPeer,
// ReleaseRfcommTty (/dev/rfcomm0..9; needs CAP_NET_ADMIN).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "platform/tcp_listener.h"

namespace plat
{
// Whether Bluetooth can be used here: built with BlueZ and the kernel makes
// RFCOMM sockets.
bool BluetoothAvailable();

// Device addresses as 48-bit numbers; the text form "00:11:22:33:44:55" writes
// the most significant byte first.
bool ParseBluetoothAddress(const std::string& text, uint64_t& out);
std::string FormatBluetoothAddress(uint64_t address);

// Connects an RFCOMM link to a device's channel (1 to 30) within timeoutMs.
bool ConnectRfcomm(uint64_t address, int channel, uint32_t timeoutMs, StreamSocket& out);

// While alive, ConnectRfcomm gives what the function gives instead of
// asking an adapter (tests hand out socketpair ends).
class ScopedRfcommConnect
{
public:
    using Connect = std::function<bool(uint64_t address, int channel, StreamSocket& out)>;
    explicit ScopedRfcommConnect(Connect connect);
    ~ScopedRfcommConnect();
    ScopedRfcommConnect(const ScopedRfcommConnect&) = delete;
    ScopedRfcommConnect& operator=(const ScopedRfcommConnect&) = delete;
};

// A device that answered an inquiry.
struct BluetoothDeviceInfo
{
    uint64_t address = 0;
    std::string name; // UTF-8; empty when the device did not tell it in time
};

// Searches for devices in range with the first adapter (an inquiry of about
// ten seconds, then each device's name, kNameTimeoutMs at most each) and
// replaces out with them. False, with out empty, when there is no adapter or
// the inquiry fails. A set cancel flag skips the name requests still to come.
// Blocks; runs on a thread of the caller's.
bool InquireBluetoothDevices(std::vector<BluetoothDeviceInfo>& out, const std::atomic<bool>* cancel = nullptr);
constexpr uint32_t kBluetoothNameTimeoutMs = 2500;

// While alive, inquiries return what the function gives instead of asking an
// adapter (tests).
class ScopedBluetoothInquiry
{
public:
    using Inquiry = std::function<bool(std::vector<BluetoothDeviceInfo>&)>;
    explicit ScopedBluetoothInquiry(Inquiry inquiry);
    ~ScopedBluetoothInquiry();
    ScopedBluetoothInquiry(const ScopedBluetoothInquiry&) = delete;
    ScopedBluetoothInquiry& operator=(const ScopedBluetoothInquiry&) = delete;
};

// An RFCOMM server socket on a channel (1 to 30) of any local adapter. It
// asks for an authenticated, encrypted link (medium security), so only
// paired devices get through. Accepting does not wait.
class RfcommListener
{
public:
    RfcommListener() = default;
    ~RfcommListener() { Close(); }
    RfcommListener(const RfcommListener&) = delete;
    RfcommListener& operator=(const RfcommListener&) = delete;

    // False when Bluetooth is not available or the channel cannot be listened on.
    bool Listen(int channel);
    int Fd() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // One waiting link and its peer's address.
    AcceptResult Accept(StreamSocket& out, uint64_t& peer);
    void Close();

private:
    int m_fd = -1;
};

// RFCOMM TTYs (/dev/rfcomm0 to /dev/rfcomm9), the system's serial ports over
// Bluetooth links. Making one needs the network-administration capability.
constexpr int kRfcommTtyCount = 10;
std::string RfcommTtyPath(int index);
// Binds an accepted link to the first free TTY (the link is reused, and the
// TTY is released when the link hangs up); the socket is closed either way.
// The TTY's index, -1 when none could be made.
int BindRfcommTty(StreamSocket& link);
// Whether this process may make RFCOMM TTYs (the network-administration
// capability and the system's TTY support); nothing is made to find out.
bool RfcommTtysAllowed();
// A TTY that connects to the device's channel when it is opened; -1 when
// none could be made.
int CreateRfcommTty(uint64_t peer, int channel);
// The remote device of a TTY; false when the TTY is unknown.
bool RfcommTtyPeer(int index, uint64_t& peer);
// Hangs the TTY's link up and removes it.
void ReleaseRfcommTty(int index);
}
