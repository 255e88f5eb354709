// The Bluetooth stack of Linux for the GPS readers: a device object for a
// receiver's address and RFCOMM channel, whose connections are BlueZ RFCOMM
// sockets (platform/bluetooth.h). Where Bluetooth is not available every
// connection attempt fails, and the reader keeps retrying as with a receiver
// that is out of reach.
#pragma once

#include <atomic>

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

// A connection over a connected stream socket: Service reads what has
// arrived and passes it to the callback on the calling thread, and reports a
// closed or failed link once through OnDisconnected.
class CSocketBthConnection final : public IBthConnection
{
public:
    static constexpr uint32_t kWriteTimeoutMs = 500;
    static constexpr uint32_t kMaxBytesPerService = 16 * 1024;

    CSocketBthConnection(plat::StreamSocket socket, IBthCallback* callback);

    void Release() override { delete this; }
    void Service() override;
    bool IsConnected() override { return m_socket.IsOpen(); }
    void Write(const uint8_t* bytes, uint32_t count) override;

private:
    ~CSocketBthConnection() = default;

    plat::StreamSocket m_socket;
    IBthCallback* m_callback;
};
