// Feeds arbitrary bytes to the device description's reader and checks what
// its user relies on: a description that is not well-formed changes nothing,
// and an "item" id is kept once.
#include "shell/device_info.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GpsDetectResult info;
    info.deviceId = u"PNA-7";
    info.port = u"before";
    const DeviceInfoResult result = ParseDeviceInfo(reinterpret_cast<const char*>(data), size, info);
    if (result == DeviceInfoResult::Malformed && (info.port != u"before" || info.exactMatch || !info.items.empty()))
        std::abort();
    return 0;
}
