// Bluetooth serial links (RFCOMM) through BlueZ's sockets. A build without
// BlueZ's headers, or a system without a Bluetooth stack or adapter, reports
// Bluetooth as not available and every connection attempt fails; nothing
// else changes.
#pragma once

#include <cstdint>
#include <string>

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
}
