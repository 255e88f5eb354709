// The Bluetooth stack of Linux for the GPS readers: a device object for a
// receiver's address and RFCOMM channel, whose connections are BlueZ RFCOMM
// sockets (platform/bluetooth.h). Where Bluetooth is not available every
// connection attempt fails, and the reader keeps retrying as with a receiver
// that is out of reach.
//
// Here: its own thread connects, receives up to 10,240 bytes into OnData, 3000
// ms of silence → OnError with stop false, any other failure or the peer
// closing → OnDisconnected once; the last Release shuts the socket down, joins
// and reports OnDestroyed; a Release inside its own callback lets the thread
// go by itself; Service only idles 100 ms.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "gps/bth_stack.h"
#include "platform/socket.h"

class CRfcommBthDevice final : public IBthDevice
{
public:
    // How long one connection attempt may take.
    static constexpr uint32_t kConnectTimeoutMs = 3000;

    // A new device object holding one reference for the caller.
    static CRfcommBthDevice* Create(uint64_t address, int channel, const CStr& name, const CStr& serviceName);

    void AddRef() override { m_refs++; }
    void Release() override;
    CStr GetName() override { return m_name; }
    CStr GetServiceName() override { return m_serviceName; }
    uint64_t GetAddress() override { return m_address; }
    int32_t GetPort() override { return m_channel; }
    IBthConnection* Connect(IBthCallback* callback) override;

private:
    CRfcommBthDevice(uint64_t address, int channel, const CStr& name, const CStr& serviceName);
    ~CRfcommBthDevice() = default;

    std::atomic<int> m_refs{1};
    uint64_t m_address;
    int m_channel;
    CStr m_name;
    CStr m_serviceName;
};

// An RFCOMM connection with its own thread: it connects (a link that cannot
// be made reports OnDisconnected once and IsConnected stays false), then
// receives up to kReceiveSize bytes at a time into OnData; kReceiveTimeoutMs
// of silence is reported through OnError with stop false (the callback may
// make it fatal); any other failure, or the peer closing, is fatal: the
// socket is closed and OnDisconnected reported once. Releasing the last
// reference shuts the socket down, waits for the thread and reports
// OnDestroyed; released from inside one of its own callbacks, it goes when
// its thread has ended.
class CSocketBthConnection final : public IBthConnection
{
public:
    static constexpr uint32_t kReceiveTimeoutMs = 3000;
    static constexpr uint32_t kReceiveSize = 10240;
    static constexpr uint32_t kIdleMs = 100;
    static constexpr uint32_t kWriteTimeoutMs = 500;

    // Starts the connection's thread; one reference for the caller.
    static CSocketBthConnection* Start(uint64_t address, int channel, IBthCallback* callback);

    void AddRef() override { m_refs++; }
    void Release() override;
    void Service() override;
    bool IsConnected() override { return m_connected.load(); }
    void Write(const uint8_t* bytes, uint32_t count) override;

private:
    CSocketBthConnection(uint64_t address, int channel, IBthCallback* callback);
    ~CSocketBthConnection() = default;
    void Run();
    // Closes the socket (under the lock: writers and the deleter use it too).
    void CloseSocket();

    std::atomic<int> m_refs{1};
    uint64_t m_address;
    int m_channel;
    IBthCallback* m_callback;
    std::mutex m_socketLock; // guards m_socket's descriptor against close
    plat::StreamSocket m_socket;
    std::mutex m_startLock; // held while m_thread is stored
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_deleteWhenDone{false};
};
