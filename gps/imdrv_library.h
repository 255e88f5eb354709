// The GPS driver library "imdrvif.dll": four functions that hand over whole
// fix records. On Linux the program supplies the library itself, over gpsd
// (platform/gpsd_client.h), as a built-in library of the platform layer, so
// CGpsImDrvReader loads it and resolves its functions by name as it would a
// file. Tests register libraries of their own under the same name.
//
// Every call returns within a bounded time: opening within
// kImDrvOpenTimeoutMs, a position read within its wait (kImDrvDefaultWaitMs
// for -1, at most kImDrvMaxWaitMs).
#pragma once

#include <cstdint>

#include "gps/gps_fix.h"

constexpr const char* kImDrvLibraryName = "imdrvif.dll";

// Opens the device; the arguments are reserved (0). A handle, or -1.
using ImDrvGPSOpenDeviceFn = intptr_t (*)(uint32_t, uint32_t, uint32_t, uint32_t);
// Fills record with the newest position (a full CGpsFix with its mask), waiting
// up to waitMs (-1: the library's default) for one. flags are reserved (0);
// word, when given, receives the device status. Returns kImDrvOk or an error.
using ImDrvGPSGetPositionFn = int32_t (*)(intptr_t device, CGpsFix* record, int32_t waitMs, uint32_t flags,
                                          uint32_t* word);
using ImDrvGPSCloseDeviceFn = int32_t (*)(intptr_t device);
// Writes the device status (kImDrvStatus…) to status.
using ImDrvGetDeviceStatusFn = int32_t (*)(intptr_t device, uint32_t* status);

constexpr intptr_t kImDrvNoDevice = -1;
constexpr int32_t kImDrvOk = 0;
constexpr int32_t kImDrvNoPosition = 1;   // nothing new within the wait
constexpr int32_t kImDrvLost = 2;         // the source is gone
constexpr int32_t kImDrvBadArgument = 3;  // unknown handle, no record
constexpr uint32_t kImDrvStatusDown = 0;
constexpr uint32_t kImDrvStatusUp = 1;

constexpr uint32_t kImDrvOpenTimeoutMs = 1500;
constexpr int32_t kImDrvDefaultWaitMs = 1500;
constexpr int32_t kImDrvMaxWaitMs = 10000;
// A lost gpsd is asked again at most this often.
constexpr uint32_t kImDrvReconnectMs = 1000;

// Registers the built-in "imdrvif.dll" over gpsd unless a library of that
// name is registered already.
void RegisterGpsdDriverLibrary();
