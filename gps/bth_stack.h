// What the GPS code uses of a Bluetooth stack: a manager that searches for
// devices in range and makes device objects, a device object that can open a
// serial connection, the connection, and the callback through which the
// connection hands over received bytes and reports a lost link. The stack may
// call the callbacks and the manager's listener on threads of its own.
//
// Objects are reference counted: whoever is given a device object with a
// reference releases it; a connection is released by its holder. A
// connection runs a thread of its own that receives and calls the callback
// (OnData, OnError, OnDisconnected); OnDestroyed comes on the thread that
// lets go of the last reference.
//
// A manager comes from a stack library ("buzzintf.dll", "wbthintf.dll")
// through its two exports, or is the program's built-in one
// (gps/bth_manager.h).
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
    // A failure; stop asks whether the connection's user gives up. A receive
    // time-out comes with stop false (the user may set it).
    virtual void OnError(void* context, bool* stop) = 0;
    // The connection is gone (its thread ended); nothing follows.
    virtual void OnDestroyed() {}

protected:
    ~IBthCallback() = default;
};

class IBthConnection
{
public:
    virtual void AddRef() = 0;
    // At the last reference the connection stops its thread and goes.
    virtual void Release() = 0;
    // Idles a short, bounded time (the connection works on its own thread);
    // its user calls it once per pass.
    virtual void Service() = 0;
    // Whether the link is up.
    virtual bool IsConnected() = 0;
    // Sends until everything went or a send took nothing.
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
    // A serial connection that reports to the callback, with one reference
    // for the caller; it may connect on its own thread (a failed connect is
    // then reported through OnDisconnected). Null when none could be made.
    virtual IBthConnection* Connect(IBthCallback* callback) = 0;

protected:
    ~IBthDevice() = default;
};

// Told when a device search has ended, on the manager's search thread.
class IBthManagerListener
{
public:
    virtual void OnBtSearchFinished() = 0;

protected:
    ~IBthManagerListener() = default;
};

class IBthManager
{
public:
    // Starts a device search in the background, dropping the earlier results;
    // the listener hears when it has ended.
    virtual void StartSearch() = 0;
    virtual bool IsSearching() = 0;
    // Waits for a running search and drops every device found.
    virtual void ClearResults() = 0;
    // Waits until the search has ended.
    virtual void WaitSearch() = 0;
    // The devices found by the last search; GetDevice adds a reference for the
    // caller, and gives null for an index at or past the count.
    virtual uint32_t GetDeviceCount() = 0;
    virtual IBthDevice* GetDevice(uint32_t index) = 0;
    // A device object for a known address and RFCOMM channel, with a
    // reference for the caller; null when the stack cannot make one.
    virtual IBthDevice* GetDeviceAt(uint64_t address, int32_t port) = 0;
    virtual void SetListener(IBthManagerListener* listener) = 0;
    // Deletes a manager that no library's FreeManager owns (the built-in one).
    virtual void Destroy() = 0;

protected:
    ~IBthManager() = default;
};

// The exports of a stack library.
constexpr const char* kBthCreateManagerExport = "CreateManager";
constexpr const char* kBthFreeManagerExport = "FreeManager";
using BthCreateManagerFn = IBthManager* (*)();
using BthFreeManagerFn = void (*)(IBthManager*);

// The stack libraries, in the order they are tried.
constexpr const char* kBuzzStackLibrary = "buzzintf.dll";
constexpr const char* kWinStackLibrary = "wbthintf.dll";
