// FM radio devices with RDS (V4L2 radio devices, /dev/radioN): tuning, the
// automatic search and the RDS blocks they capture. Every call is bounded
// in time. Used by one thread at a time.
//
// Here: RadioDevice: V4L2 FM radio with RDS capture (tuning, hardware seek,
// 3-byte RDS blocks); ListRadioDevices (/dev/radioN).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat
{
class RadioDevice
{
public:
    RadioDevice() = default;
    ~RadioDevice() { Close(); }
    RadioDevice(const RadioDevice&) = delete;
    RadioDevice& operator=(const RadioDevice&) = delete;

    // Opens the device; false unless it is a radio that captures RDS.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Frequencies in 100 kHz units (875 = 87.5 MHz).
    bool SetFrequency(uint32_t frequency);
    bool GetFrequency(uint32_t& frequency);
    // The device's automatic search upwards (wrapping round); false when it
    // has none or found nothing.
    bool Seek();

    // Reads whole 3-byte RDS blocks (low byte, high byte, block number and
    // error bits) into out, waiting up to timeoutMs for the first. The count
    // of blocks, or -1 when the device failed.
    int ReadBlocks(std::vector<uint8_t>& out, uint32_t timeoutMs);

private:
    int m_fd = -1;
    bool m_lowUnits = false; // frequencies in 62.5 Hz rather than 62.5 kHz units
};

// The radio devices present: /dev/radio0, /dev/radio1, … in number order.
std::vector<std::string> ListRadioDevices();
}
