// The program's own Bluetooth device manager: searches for devices in range
// through the system's Bluetooth sockets (an inquiry of the first adapter,
// platform/bluetooth.h) and makes RFCOMM device objects (gps/rfcomm_bth.h).
// It serves the device searches of the GPS settings, and on Linux it is also
// what the stack library "wbthintf.dll" hands out (RegisterBluezStackLibrary).
//
// A search runs on its own thread and collects its results aside; they
// replace the list at its end, so GetDeviceCount and GetDevice answer at once
// (an empty list while a search runs); the listener hears of the end on the
// search thread. Device objects open threaded RFCOMM connections
// (CSocketBthConnection).
//
// Here: built in over BlueZ: inquiry collected aside and swapped in at its
// end, RFCOMM device objects; also the built-in "wbthintf.dll".
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "gps/bth_stack.h"
#include "platform/thread.h"

class CWinsockBthManager final : public IBthManager
{
public:
    // Found devices always get this RFCOMM channel: no service discovery is made.
    static constexpr int32_t kFoundChannel = 1;

    CWinsockBthManager() = default;
    // Waits for a running search (its name requests cut short) and lets go of
    // the devices found.
    ~CWinsockBthManager();
    CWinsockBthManager(const CWinsockBthManager&) = delete;
    CWinsockBthManager& operator=(const CWinsockBthManager&) = delete;

    void StartSearch() override;
    bool IsSearching() override;
    void ClearResults() override;
    void WaitSearch() override;
    uint32_t GetDeviceCount() override;
    IBthDevice* GetDevice(uint32_t index) override;
    IBthDevice* GetDeviceAt(uint64_t address, int32_t port) override;
    void SetListener(IBthManagerListener* listener) override { m_listener = listener; }
    void Destroy() override { delete this; }

private:
    // The search thread's body.
    void Search();
    // Drops the list's own references (a caller's reference keeps its device).
    void ReleaseDevices();

    std::mutex m_lock; // guards m_devices
    std::vector<IBthDevice*> m_devices;
    plat::Thread m_searchThread;
    std::atomic<bool> m_cancel{false};
    std::atomic<IBthManagerListener*> m_listener{nullptr};
};

// Registers the built-in "wbthintf.dll" (CreateManager and FreeManager over
// CWinsockBthManager) unless a library of that name is registered already.
void RegisterBluezStackLibrary();
