/*
 * Runs each RFCOMM link on a thread of its own and reports what happens there through the
 * callback. Run connects, passes received bytes on and closes the socket, while Write and Release
 * may come from other threads. They share m_socket, guarded by m_socketLock, and m_stop, which
 * ends the receive loop. Whichever side finishes last, Release after its join or Run when released
 * from its own callback, reports OnDestroyed and deletes the object.
 */
#include "gps/rfcomm_bth.h"

#include "platform/bluetooth.h"

#include <chrono>
#include <sys/socket.h>
#include <vector>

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

// Returns before the link is up; a failed attempt shows later as OnDisconnected. The connection
// copies address and channel, so it does not need this device to stay alive.
IBthConnection* CRfcommBthDevice::Connect(IBthCallback* callback)
{
    return CSocketBthConnection::Start(m_address, m_channel, callback);
}

CSocketBthConnection* CSocketBthConnection::Start(uint64_t address, int channel, IBthCallback* callback)
{
    auto* connection = new CSocketBthConnection(address, channel, callback);
    // The thread waits until its handle is stored (Release compares with it).
    std::lock_guard<std::mutex> guard(connection->m_startLock);
    connection->m_thread = std::thread([connection] {
        {
            std::lock_guard<std::mutex> started(connection->m_startLock);
        }
        connection->Run();
    });
    return connection;
}

CSocketBthConnection::CSocketBthConnection(uint64_t address, int channel, IBthCallback* callback)
    : m_address(address), m_channel(channel), m_callback(callback)
{
}

void CSocketBthConnection::Run()
{
    plat::StreamSocket socket;
    // m_stop is read again after the attempt, so a Release made meanwhile ends here without
    // OnDisconnected.
    const bool connected =
        plat::ConnectRfcomm(m_address, m_channel, CRfcommBthDevice::kConnectTimeoutMs, socket) && !m_stop;
    if (!connected)
    {
        socket.Close();
        if (!m_stop)
            m_callback->OnDisconnected();
    }
    else
    {
        {
            std::lock_guard<std::mutex> guard(m_socketLock);
            m_socket = std::move(socket);
        }
        m_connected = true;
        std::vector<uint8_t> buffer(kReceiveSize);
        // Only this thread changes m_socket, so it reads it without the lock.
        while (!m_stop)
        {
            const int n = m_socket.Receive(buffer.data(), buffer.size(), kReceiveTimeoutMs);
            if (m_stop)
                break;
            if (n > 0)
            {
                // The buffer is reused by the next receive, so the bytes hold only during this
                // call.
                m_callback->OnData(nullptr, buffer.data(), static_cast<uint32_t>(n));
                continue;
            }
            // Silence is not fatal unless the callback says so; a failed or
            // closed link is.
            bool fatal = n < 0;
            // With n = 0 the callback starts from false, with n = -1 from true, and may change
            // either.
            m_callback->OnError(nullptr, &fatal);
            if (fatal && !m_stop)
            {
                // Cleared before the callback, so that IsConnected is already false inside
                // OnDisconnected.
                m_connected = false;
                CloseSocket();
                m_callback->OnDisconnected();
                break;
            }
        }
        m_connected = false;
        CloseSocket();
    }
    if (m_deleteWhenDone)
    {
        // Released from inside a callback: this thread lets go of itself.
        m_thread.detach();
        // The detach has to come first: destroying a std::thread that is still joinable ends the
        // program.
        m_callback->OnDestroyed();
        delete this;
    }
}

void CSocketBthConnection::CloseSocket()
{
    std::lock_guard<std::mutex> guard(m_socketLock);
    m_socket.Close();
}

void CSocketBthConnection::Release()
{
    if (--m_refs > 0)
        return;
    // Set before the lock is taken: if Run has not stored its socket yet, there is nothing to shut
    // down, and the flag keeps its loop from starting.
    m_stop = true;
    if (std::this_thread::get_id() == m_thread.get_id())
    {
        // Waiting for this thread here would wait for ourselves.
        m_deleteWhenDone = true;
        return;
    }
    {
        // Wakes a receive that waits: both directions end at once.
        std::lock_guard<std::mutex> guard(m_socketLock);
        if (m_socket.IsOpen())
            shutdown(m_socket.Fd(), SHUT_RDWR);
    }
    if (m_thread.joinable())
        m_thread.join();
    // After the join Run makes no more callbacks, so this is the last one.
    m_callback->OnDestroyed();
    delete this;
}

void CSocketBthConnection::Service()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
}

void CSocketBthConnection::Write(const uint8_t* bytes, uint32_t count)
{
    // Held through the send, so the descriptor cannot be closed under it. Without an open socket
    // the bytes are dropped.
    std::lock_guard<std::mutex> guard(m_socketLock);
    if (m_socket.IsOpen() && count > 0)
        m_socket.Send(bytes, count, kWriteTimeoutMs);
}
