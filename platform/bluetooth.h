// Bluetooth serial links (RFCOMM) through BlueZ's sockets. A build without
// BlueZ's headers, or a system without a Bluetooth stack or adapter, reports
// Bluetooth as not available and every connection attempt fails; nothing
// else changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace plat
{
// Whether Bluetooth can be used here: built with BlueZ and the kernel makes
// RFCOMM sockets.
bool BluetoothAvailable();

// Device addresses as 48-bit numbers; the text form "00:11:22:33:44:55" writes
// the most significant byte first.
bool ParseBluetoothAddress(const std::string& text, uint64_t& out);
std::string FormatBluetoothAddress(uint64_t address);

// Connects an RFCOMM link to a device's channel (1 to 30) within timeoutMs.
bool ConnectRfcomm(uint64_t address, int channel, uint32_t timeoutMs, StreamSocket& out);

// A device that answered an inquiry.
struct BluetoothDeviceInfo
{
    uint64_t address = 0;
    std::string name; // UTF-8; empty when the device did not tell it in time
};

// Searches for devices in range with the first adapter (an inquiry of about
// ten seconds, then each device's name, kNameTimeoutMs at most each) and
// replaces out with them. False, with out empty, when there is no adapter or
// the inquiry fails. A set cancel flag skips the name requests still to come.
// Blocks; runs on a thread of the caller's.
bool InquireBluetoothDevices(std::vector<BluetoothDeviceInfo>& out, const std::atomic<bool>* cancel = nullptr);
constexpr uint32_t kBluetoothNameTimeoutMs = 2500;

// While alive, inquiries return what the function gives instead of asking an
// adapter (tests).
class ScopedBluetoothInquiry
{
public:
    using Inquiry = std::function<bool(std::vector<BluetoothDeviceInfo>&)>;
    explicit ScopedBluetoothInquiry(Inquiry inquiry);
    ~ScopedBluetoothInquiry();
    ScopedBluetoothInquiry(const ScopedBluetoothInquiry&) = delete;
    ScopedBluetoothInquiry& operator=(const ScopedBluetoothInquiry&) = delete;
};
}
