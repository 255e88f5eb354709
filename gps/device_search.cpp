// The source manager's device searches and its access to the Bluetooth stack.
#include <algorithm>
#include <string_view>

#include "gps/bth_manager.h"
#include "gps/gps_detect.h"
#include "gps/gps_manager.h"

void myGPS::SelectSource(int kind)
{
    StopReaders();
    // The record comes from the variables as they are: the user's lists of
    // both kinds and the typed TCP/IP host stay, and the scan that ends the
    // search keeps the user's speeds, protocols and choice from them.
    SnapshotSettings();
    m_settings.sourceKind = kind;
    m_searchKind = kind;
    if (kind == kGpsSourceTcpIp)
    {
        CSignal::EmitOneArg(m_settings, sigSettings);
        return;
    }
    if (!AcquireBtManager(/*load=*/kind == kGpsSourceBluetooth))
        return;
    m_settings.searching = 1;
    CSignal::EmitOneArg(m_settings, sigSettings);
    if (IBthManager* manager = AcquireBtManager(/*load=*/false))
        manager->StartSearch();
}

void myGPS::StartWinsock()
{
    // Linux sockets need no start-up: Bluetooth sockets are there whenever the
    // kernel has them (platform/bluetooth.h).
    m_winsockStarted = true;
}

void myGPS::TryStackLibrary(StackLibrary& stack, const char* name)
{
    stack.tried = true;
    if (!stack.library.Load(name))
        return;
    stack.create = reinterpret_cast<BthCreateManagerFn>(stack.library.Find(kBthCreateManagerExport));
    stack.free = reinterpret_cast<BthFreeManagerFn>(stack.library.Find(kBthFreeManagerExport));
    // A library that cannot free its manager gives none.
    if (!stack.free)
        stack.create = nullptr;
}

IBthManager* myGPS::TakeManager(IBthManager* manager, BthFreeManagerFn free)
{
    if (!manager)
        return nullptr;
    manager->SetListener(this);
    m_stack.manager = manager;
    m_stack.managerFree = free;
    return manager;
}

IBthManager* myGPS::AcquireBtManager(bool load)
{
    if (load)
        StartWinsock();
    if (m_stack.manager)
        return m_stack.manager;

    if (load && !m_stack.buzz.tried)
        TryStackLibrary(m_stack.buzz, kBuzzStackLibrary);
    if (m_stack.buzz.create)
    {
        if (IBthManager* manager = TakeManager(m_stack.buzz.create(), m_stack.buzz.free))
            return manager;
    }

    if (m_settings.sourceKind == kGpsSourceBluetooth)
    {
        // The Bluetooth source reads through a stack library only; on Linux
        // "wbthintf.dll" is the program's own, over BlueZ.
        if (load && !m_stack.wbth.tried)
        {
            RegisterBluezStackLibrary();
            TryStackLibrary(m_stack.wbth, kWinStackLibrary);
        }
        if (m_stack.wbth.create)
            return TakeManager(m_stack.wbth.create(), m_stack.wbth.free);
        return nullptr;
    }
    return TakeManager(new CWinsockBthManager, nullptr);
}

void myGPS::ReleaseBtManager()
{
    if (!m_stack.manager)
        return;
    // Destroying a manager waits for its search, whose end may still come to
    // OnBtSearchFinished meanwhile.
    if (m_stack.managerFree)
        m_stack.managerFree(m_stack.manager);
    else
        m_stack.manager->Destroy();
    m_stack.manager = nullptr;
    m_stack.managerFree = nullptr;
    m_winsockStarted = false;
    for (StackLibrary* stack : {&m_stack.buzz, &m_stack.wbth})
    {
        stack->library.Unload();
        stack->tried = false;
        stack->create = nullptr;
        stack->free = nullptr;
    }
}

void myGPS::OnBtSearchFinished()
{
    if (m_closed)
        return;
    int code = 1;
    OnSearchEvent(code);
}

void myGPS::ScanBluetoothDevices()
{
    const GpsSettings old = m_settings;
    GpsSettings& s = m_settings;

    if (m_searchKind == kGpsSourceSerial)
    {
        s.sppDevices.clear();
        s.sppDrivers.clear();
        s.sppBaudRates.clear();
        s.sppProtocols.clear();
        s.curSppDevice = 0;

        std::list<ComPortEntry> ports;
        EnumComPorts(ports);
        if (m_stack.buzzProvides < 0)
        {
            AcquireBtManager(/*load=*/true);
            // A search for serial ports does not load the library: ask it here.
            if (!m_stack.buzz.tried)
                TryStackLibrary(m_stack.buzz, kBuzzStackLibrary);
            m_stack.buzzProvides = m_stack.buzz.create ? 1 : 0;
        }
        // The virtual ports of a Bluetooth stack are not receivers of their own.
        if (m_stack.buzzProvides == 1 || g_gpsAutoDetect.Get())
            ports.remove_if([](const ComPortEntry& p) {
                const std::u16string_view friendly(p.friendlyName.GetString(), p.friendlyName.GetLength());
                return friendly.find(u"luetooth") != std::u16string_view::npos;
            });
        if (g_gpsAutoDetect.Get())
        {
            std::list<IBthDevice*> none;
            CSignal::EmitOneArg(false, sigProbeStarted);
            ProbeDevices(ports, none);
            CSignal::EmitNoArgs(sigProbeFinished);
        }

        int32_t chosen = -1;
        int32_t i = 0;
        for (const ComPortEntry& port : ports)
        {
            CStr display = port.name;
            display += u" ";
            display += port.friendlyName;
            size_t j = 0;
            while (j < old.sppDevices.size() && j < old.sppDrivers.size() &&
                   !(old.sppDevices[j] == display && old.sppDrivers[j] == port.name))
                j++;
            const bool known = j < old.sppDevices.size() && j < old.sppDrivers.size();
            s.sppDevices.push_back(display);
            s.sppDrivers.push_back(port.name);
            // An old record whose lists fell out of step keeps what it has.
            s.sppBaudRates.push_back(known && j < old.sppBaudRates.size() ? old.sppBaudRates[j] : port.baudRate);
            s.sppProtocols.push_back(known && j < old.sppProtocols.size() ? old.sppProtocols[j] : 0);
            if (known && old.curSppDevice == static_cast<int32_t>(j))
                chosen = i;
            i++;
        }
        if (chosen >= 0)
            s.curSppDevice = chosen;
    }
    else if (m_searchKind == kGpsSourceBluetooth)
    {
        s.bthDevices.clear();
        s.bthServices.clear();
        s.bthAddresses.clear();
        s.bthPorts.clear();
        s.bthProtocols.clear();
        s.curBthDevice = 0;

        std::list<IBthDevice*> found;
        if (IBthManager* manager = AcquireBtManager(/*load=*/true))
        {
            const uint32_t count = manager->GetDeviceCount();
            for (uint32_t n = 0; n < count; n++)
                if (IBthDevice* device = manager->GetDevice(n))
                    found.push_back(device);
        }
        // Every device found is released at the end, probed away or not.
        std::list<IBthDevice*> devices = found;
        if (g_gpsAutoDetect.Get())
        {
            std::list<ComPortEntry> none;
            CSignal::EmitOneArg(true, sigProbeStarted);
            ProbeDevices(none, devices);
            CSignal::EmitNoArgs(sigProbeFinished);
        }

        int32_t chosen = -1;
        int32_t i = 0;
        for (IBthDevice* device : devices)
        {
            const CStr name = device->GetName();
            const uint64_t address = device->GetAddress();
            const int32_t port = device->GetPort();
            const size_t oldCount =
                std::min({old.bthAddresses.size(), old.bthPorts.size(), old.bthDevices.size()});
            size_t j = 0;
            while (j < oldCount &&
                   !(old.bthAddresses[j] == address && old.bthPorts[j] == port && old.bthDevices[j] == name))
                j++;
            const bool known = j < oldCount;
            s.bthPorts.push_back(port);
            s.bthAddresses.push_back(address);
            s.bthDevices.push_back(name);
            s.bthServices.push_back(device->GetServiceName());
            s.bthProtocols.push_back(known && j < old.bthProtocols.size() ? old.bthProtocols[j] : 0);
            if (known && old.curBthDevice == static_cast<int32_t>(j))
                chosen = i;
            i++;
        }
        if (chosen >= 0)
            s.curBthDevice = chosen;
        for (IBthDevice* device : found)
            device->Release();
    }

    s.searching = 0;
    CSignal::EmitOneArg(m_settings, sigSettings);
}

int myGPS::ProbeDevices(std::list<ComPortEntry>& ports, std::list<IBthDevice*>& devices)
{
    {
        std::lock_guard<std::mutex> guard(m_probeLock);
        m_probePorts.clear();
        m_probeDevices.clear();
    }
    {
        CGpsDetectThread detect;
        CSignal::Connect(detect.sigFoundPort, MakeDelegate(this, &myGPS::OnProbePortFound));
        CSignal::Connect(detect.sigFoundBth, MakeDelegate(this, &myGPS::OnProbeDeviceFound));
        // A detection that does not start leaves the idle event set: no wait, no finds.
        detect.Start(ports, devices);
        // Each candidate takes a bounded time, so the detection ends by itself.
        detect.IdleEvent().Wait(plat::kInfinite);
        detect.Stop();
    }

    std::lock_guard<std::mutex> guard(m_probeLock);
    ports.remove_if([this](const ComPortEntry& p) { return m_probePorts.count(p.name) == 0; });
    devices.remove_if([this](IBthDevice* d) { return m_probeDevices.count(d) == 0; });
    m_probePorts.clear();
    m_probeDevices.clear();
    return static_cast<int>(ports.size() + devices.size());
}

void myGPS::OnProbePortFound(const CStr& port)
{
    std::lock_guard<std::mutex> guard(m_probeLock);
    m_probePorts.insert(port);
}

void myGPS::OnProbeDeviceFound(IBthDevice* device)
{
    std::lock_guard<std::mutex> guard(m_probeLock);
    m_probeDevices[device] = true;
}
