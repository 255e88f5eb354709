/*
 * Supplies the driver library's four functions over gpsd. Opening a device connects a client and
 * files it in a table under a number, and the other calls look that number up. The table has one
 * lock and each device another; a call lets go of the table before it locks the device, so a long
 * wait on one device does not hold up the others. A position read reconnects a lost client when
 * enough time has passed, then turns the next report into a fix record.
 */
#include "gps/imdrv_library.h"

#include <map>
#include <memory>
#include <mutex>

#include <algorithm>
#include <chrono>

#include "core/calendar.h"
#include "platform/gpsd_client.h"
#include "platform/library.h"

namespace
{
struct Device
{
    std::mutex lock; // one call at a time
    plat::GpsdClient client;
    uint64_t lastAttemptMs = 0;
};

// Guards the table and the handle counter, not the devices. It is held just for the lookup or
// change, never during a gpsd call.
std::mutex g_devicesLock;
std::map<intptr_t, std::shared_ptr<Device>> g_devices;
intptr_t g_nextHandle = 1;

// Real time, whatever clock the program's ticks follow: gpsd does not wait.
uint64_t NowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The shared pointer keeps the device alive for the caller even if CloseDevice takes it out of the
// table meanwhile.
std::shared_ptr<Device> FindDevice(intptr_t handle)
{
    std::lock_guard<std::mutex> lock(g_devicesLock);
    auto it = g_devices.find(handle);
    return it == g_devices.end() ? nullptr : it->second;
}

// Limits before the cast, because converting an out-of-range double to an integer is undefined:
// 300 gives 255, -5 gives 0, 45.7 gives 45.
uint8_t ClampU8(double v)
{
    return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v);
}

// A gpsd report as a fix record: what it holds, with the mask saying so.
void ToRecord(const plat::GpsdFix& in, CGpsFix& out)
{
    // Starting from a fresh record keeps satellites and values of an earlier report from showing
    // through.
    out = CGpsFix();
    if (in.mode >= 1)
    {
        out.mask |= FIX_TYPE;
        // Mode 3 becomes type 2, the value the NMEA parser also stores for a three-dimensional
        // fix. Mode 0 leaves the type bit unset.
        out.fixType = in.mode - 1; // no fix, two-dimensional, three-dimensional
    }
    if (in.hasPosition && in.mode >= 2)
    {
        out.mask |= FIX_POSITION;
        out.latitude = static_cast<float>(in.latitude);
        out.longitude = static_cast<float>(in.longitude);
    }
    // Height needs a three-dimensional fix: a mode 2 report yields a position but no altitude,
    // even if it carries one.
    if (in.hasAltitude && in.mode >= 3)
    {
        out.mask |= FIX_ALTITUDE;
        out.altitude = static_cast<float>(in.altitude);
        out.geoidSeparation = in.hasGeoidSeparation ? static_cast<float>(in.geoidSeparation) : 0.0f;
    }
    if (in.hasSpeed && in.mode >= 2)
    {
        out.mask |= FIX_SPEED;
        out.speed = static_cast<float>(in.speed);
        // Without a track the course is a plain 0 and its mask bit stays off, so that a reader can
        // tell it from due north.
        out.course = in.hasTrack ? static_cast<float>(in.track) : 0.0f;
        if (in.hasTrack)
            out.mask |= FIX_COURSE;
    }
    int64_t seconds = 0;
    // A date that the conversion refuses leaves both time bits off rather than passing on a wrong
    // time.
    if (in.hasTime && DateToSeconds(seconds, in.year, in.month, in.day, in.hour, in.minute, in.second))
    {
        out.mask |= FIX_TIME | FIX_DATE;
        out.time = static_cast<uint64_t>(seconds);
    }
    if (in.hasHdop)
    {
        out.mask |= FIX_HDOP;
        out.hdop = static_cast<float>(in.hdop);
    }
    if (in.hasVdop)
    {
        out.mask |= FIX_VDOP;
        out.vdop = static_cast<float>(in.vdop);
    }
    if (in.hasSatellites)
    {
        out.mask |= FIX_SATS_IN_VIEW | FIX_SATS_USED;
        for (const plat::GpsdSatellite& s : in.satellites)
        {
            // Comes before the signal test, so a satellite used in the fix is listed as used even
            // when it is left out of those in view.
            if (s.used)
                out.satsUsed.insert(s.prn);
            // As from a receiver's own satellite list: only those with a signal.
            if (s.snr < 1)
                continue;
            GpsSatInfo& info = out.satsInView[s.prn];
            info.elevation = ClampU8(s.elevation);
            info.azimuth = static_cast<uint16_t>(s.azimuth <= 0 ? 0 : s.azimuth >= 360 ? 360 : s.azimuth);
            info.snr = ClampU8(s.snr);
        }
    }
}

intptr_t OpenDevice(uint32_t, uint32_t, uint32_t, uint32_t)
{
    auto device = std::make_shared<Device>();
    device->lastAttemptMs = NowMs();
    // Connects before the table is locked, since this can take up to kImDrvOpenTimeoutMs. A failed
    // client is never filed and goes away with the local pointer.
    if (!device->client.Open(kImDrvOpenTimeoutMs))
        return kImDrvNoDevice;
    std::lock_guard<std::mutex> lock(g_devicesLock);
    // Handles count up from 1 and are not reused, so a closed one finds nothing and none equals
    // kImDrvNoDevice.
    const intptr_t handle = g_nextHandle++;
    g_devices[handle] = device;
    return handle;
}

// The record is written only when kImDrvOk is returned; on the other results the caller's old
// content stays.
int32_t GetPosition(intptr_t handle, CGpsFix* record, int32_t waitMs, uint32_t, uint32_t* word)
{
    std::shared_ptr<Device> device = FindDevice(handle);
    if (!device || !record)
        return kImDrvBadArgument;
    // A wait of -1 becomes 1500 ms, 20000 is cut to 10000, and 0 stays 0.
    const uint32_t wait = static_cast<uint32_t>(waitMs < 0 ? kImDrvDefaultWaitMs : std::min(waitMs, kImDrvMaxWaitMs));
    std::lock_guard<std::mutex> lock(device->lock);
    if (!device->client.IsOpen())
    {
        // gpsd went away: ask again now and then, never waiting long.
        const uint64_t now = NowMs();
        bool reopened = false;
        if (now - device->lastAttemptMs >= kImDrvReconnectMs)
        {
            // Noted before the attempt, so a failed one also counts and the next call within
            // kImDrvReconnectMs returns kImDrvLost at once.
            device->lastAttemptMs = now;
            reopened = device->client.Open(std::min<uint32_t>(wait, kImDrvOpenTimeoutMs));
        }
        if (!reopened)
        {
            if (word)
                *word = kImDrvStatusDown;
            return kImDrvLost;
        }
    }
    plat::GpsdFix fix;
    const plat::GpsdClient::Result result = device->client.NextFix(fix, wait);
    // Asked after the read, so that the status shows the connection as the read left it.
    if (word)
        *word = device->client.IsOpen() ? kImDrvStatusUp : kImDrvStatusDown;
    if (result == plat::GpsdClient::Result::kTimeout)
        return kImDrvNoPosition;
    if (result == plat::GpsdClient::Result::kLost)
        return kImDrvLost;
    ToRecord(fix, *record);
    return kImDrvOk;
}

int32_t CloseDevice(intptr_t handle)
{
    // Declared before the device's lock guard, so the mutex is released before the last reference
    // can destroy it.
    std::shared_ptr<Device> device;
    {
        std::lock_guard<std::mutex> lock(g_devicesLock);
        auto it = g_devices.find(handle);
        if (it == g_devices.end())
            return kImDrvBadArgument;
        device = it->second;
        g_devices.erase(it);
    }
    // Waits for a call that is using the client to finish before closing it.
    std::lock_guard<std::mutex> lock(device->lock);
    device->client.Close();
    return kImDrvOk;
}

int32_t GetDeviceStatus(intptr_t handle, uint32_t* status)
{
    std::shared_ptr<Device> device = FindDevice(handle);
    if (!device || !status)
        return kImDrvBadArgument;
    std::lock_guard<std::mutex> lock(device->lock);
    *status = device->client.IsOpen() ? kImDrvStatusUp : kImDrvStatusDown;
    return kImDrvOk;
}
}

void RegisterGpsdDriverLibrary()
{
    // The typed pointers make the compiler check each signature; the casts to void* below would
    // accept any function.
    ImDrvGPSOpenDeviceFn open = &OpenDevice;
    ImDrvGPSGetPositionFn get = &GetPosition;
    ImDrvGPSCloseDeviceFn close = &CloseDevice;
    ImDrvGetDeviceStatusFn status = &GetDeviceStatus;
    plat::RegisterBuiltinLibraryOnce(kImDrvLibraryName, {
                                                            {"ImDrvGPSOpenDevice", reinterpret_cast<void*>(open)},
                                                            {"ImDrvGPSGetPosition", reinterpret_cast<void*>(get)},
                                                            {"ImDrvGPSCloseDevice", reinterpret_cast<void*>(close)},
                                                            {"ImDrvGetDeviceStatus", reinterpret_cast<void*>(status)},
                                                        });
}
