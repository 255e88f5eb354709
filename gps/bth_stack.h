// What the GPS readers use of a Bluetooth stack: a device object that can
// open a serial connection, the connection, and the callback through which
// the connection hands over received bytes and reports a lost link. The
// stack may call the callback on threads of its own.
//
// Objects are reference counted: whoever is given a device object with a
// reference releases it; a connection is released by its holder.
#pragma once

#include <cstdint>

#include "core/str.h"

class IBthCallback
{
public:
    // Received bytes (count may be 0). The first argument is the stack's own.
    virtual void OnData(void* context, const uint8_t* bytes, uint32_t count) = 0;
    // The link went down.
    virtual void OnDisconnected() = 0;
    // A failure; stop asks whether the connection's user gives up.
    virtual void OnError(void* context, bool* stop) = 0;

protected:
    ~IBthCallback() = default;
};

class IBthConnection
{
public:
    virtual void Release() = 0;
    // Lets the connection do its work (read what arrived, notice a lost link);
    // called once per pass by its user and returns within a short, bounded time.
    virtual void Service() = 0;
    // Whether the link is up.
    virtual bool IsConnected() = 0;
    virtual void Write(const uint8_t* bytes, uint32_t count) = 0;

protected:
    ~IBthConnection() = default;
};

class IBthDevice
{
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual CStr GetName() = 0;
    virtual CStr GetServiceName() = 0;
    virtual uint64_t GetAddress() = 0; // 48 bits
    virtual int32_t GetPort() = 0;     // the serial service's channel
    // Opens a serial connection that reports to the callback; null when none
    // could be opened (within a bounded time).
    virtual IBthConnection* Connect(IBthCallback* callback) = 0;

protected:
    ~IBthDevice() = default;
};
