/*
 * Runs Bluetooth inquiries on a worker thread and keeps the devices found as a list of counted
 * references. StartSearch empties the list and launches Search, which fills it under the lock and
 * then calls the listener. The same manager is also offered through a pair of create and free
 * functions registered as a built-in library.
 */
#include "gps/bth_manager.h"

#include "core/text_convert.h"
#include "gps/rfcomm_bth.h"
#include "platform/bluetooth.h"
#include "platform/library.h"

CWinsockBthManager::~CWinsockBthManager()
{
    // Set before ClearResults, which joins the search thread; the other way round the destructor
    // would sit through the whole inquiry.
    m_cancel = true;
    ClearResults();
}

void CWinsockBthManager::StartSearch()
{
    // Joins any earlier search first, so resetting the cancel flag cannot revive one still
    // running. A second call during a search therefore blocks until that search ends.
    ClearResults();
    m_cancel = false;
    m_searchThread.Start([this] { Search(); }, "bth search");
}

bool CWinsockBthManager::IsSearching()
{
    return m_searchThread.Running();
}

void CWinsockBthManager::WaitSearch()
{
    m_searchThread.Join();
}

void CWinsockBthManager::ClearResults()
{
    // Join before locking: Search takes m_lock to publish its results, so waiting with the lock
    // held would deadlock.
    WaitSearch();
    std::lock_guard<std::mutex> guard(m_lock);
    ReleaseDevices();
}

void CWinsockBthManager::ReleaseDevices()
{
    // The caller must hold m_lock.
    for (IBthDevice* device : m_devices)
        device->Release();
    m_devices.clear();
}

uint32_t CWinsockBthManager::GetDeviceCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<uint32_t>(m_devices.size());
}

IBthDevice* CWinsockBthManager::GetDevice(uint32_t index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (index >= m_devices.size())
        return nullptr;
    // The reference is added while the lock is held, so a concurrent clear cannot drop the device
    // first. The caller must Release it.
    m_devices[index]->AddRef();
    return m_devices[index];
}

IBthDevice* CWinsockBthManager::GetDeviceAt(uint64_t address, int32_t port)
{
    return CRfcommBthDevice::Create(address, port, CStr(), CStr());
}

void CWinsockBthManager::Search()
{
    // The inquiry takes seconds: its results are collected aside and swapped
    // in at the end, so the list's readers never wait for it (the list is
    // empty meanwhile, as StartSearch left it).
    std::vector<IBthDevice*> devices;
    std::vector<plat::BluetoothDeviceInfo> found;
    // A failed inquiry (no adapter) leaves the list empty and still ends the search.
    if (plat::InquireBluetoothDevices(found, &m_cancel))
    {
        for (const plat::BluetoothDeviceInfo& info : found)
        {
            const CStr name = Utf8ToWide(info.name.c_str(), info.name.size());
            devices.push_back(CRfcommBthDevice::Create(info.address, kFoundChannel, name, CStr()));
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Releasing before the swap leaves an empty vector to go out of scope; raw pointers
        // swapped out would never be released.
        ReleaseDevices();
        m_devices.swap(devices);
    }
    // Runs after the lock is dropped, so the listener can call GetDevice without deadlock. The
    // pointer is loaded once, so the test and the call use the same listener.
    if (IBthManagerListener* listener = m_listener.load())
        listener->OnBtSearchFinished();
}

namespace
{
IBthManager* BuiltinCreateManager()
{
    return new CWinsockBthManager;
}

void BuiltinFreeManager(IBthManager* manager)
{
    if (manager)
        manager->Destroy();
}
} // namespace

void RegisterBluezStackLibrary()
{
    plat::RegisterBuiltinLibraryOnce(kWinStackLibrary,
                                     {{kBthCreateManagerExport, reinterpret_cast<void*>(&BuiltinCreateManager)},
                                      {kBthFreeManagerExport, reinterpret_cast<void*>(&BuiltinFreeManager)}});
}
