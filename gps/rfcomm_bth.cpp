#include "gps/rfcomm_bth.h"

#include "platform/bluetooth.h"

CRfcommBthDevice* CRfcommBthDevice::Create(uint64_t address, int channel, const CStr& name, const CStr& serviceName)
{
    return new CRfcommBthDevice(address, channel, name, serviceName);
}

CRfcommBthDevice::CRfcommBthDevice(uint64_t address, int channel, const CStr& name, const CStr& serviceName)
    : m_address(address), m_channel(channel), m_name(name), m_serviceName(serviceName)
{
}

void CRfcommBthDevice::Release()
{
    if (--m_refs == 0)
        delete this;
}

IBthConnection* CRfcommBthDevice::Connect(IBthCallback* callback)
{
    plat::StreamSocket socket;
    if (!plat::ConnectRfcomm(m_address, m_channel, kConnectTimeoutMs, socket))
        return nullptr;
    return new CSocketBthConnection(std::move(socket), callback);
}

CSocketBthConnection::CSocketBthConnection(plat::StreamSocket socket, IBthCallback* callback)
    : m_socket(std::move(socket)), m_callback(callback)
{
}

void CSocketBthConnection::Service()
{
    uint8_t chunk[4096];
    uint32_t total = 0;
    while (m_socket.IsOpen() && total < kMaxBytesPerService)
    {
        const int n = m_socket.Receive(chunk, sizeof chunk, /*timeoutMs=*/0);
        if (n == 0)
            return;
        if (n < 0)
        {
            m_socket.Close();
            m_callback->OnDisconnected();
            return;
        }
        total += static_cast<uint32_t>(n);
        m_callback->OnData(nullptr, chunk, static_cast<uint32_t>(n));
    }
}

void CSocketBthConnection::Write(const uint8_t* bytes, uint32_t count)
{
    if (m_socket.IsOpen() && count > 0)
        m_socket.Send(bytes, count, kWriteTimeoutMs);
}
