#include "platform/bluetooth.h"

#include "platform/fd_io.h"

#include <charconv>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#ifdef VQ_HAVE_BLUEZ
#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#endif

namespace plat
{
bool BluetoothAvailable()
{
#ifdef VQ_HAVE_BLUEZ
    const int fd = socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (fd < 0)
        return false;
    close(fd);
    return true;
#else
    return false;
#endif
}

bool ParseBluetoothAddress(const std::string& text, uint64_t& out)
{
    if (text.size() != 17)
        return false;
    uint64_t value = 0;
    for (size_t i = 0; i < 17; i += 3)
    {
        unsigned byte = 0;
        const char* end = text.data() + i + 2;
        if ((i + 2 < 17 && text[i + 2] != ':') || std::from_chars(text.data() + i, end, byte, 16).ptr != end)
            return false;
        value = value << 8 | byte;
    }
    out = value;
    return true;
}

std::string FormatBluetoothAddress(uint64_t address)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>((address >> 40) & 0xFF),
                  static_cast<unsigned>((address >> 32) & 0xFF), static_cast<unsigned>((address >> 24) & 0xFF),
                  static_cast<unsigned>((address >> 16) & 0xFF), static_cast<unsigned>((address >> 8) & 0xFF),
                  static_cast<unsigned>(address & 0xFF));
    return text;
}

bool ConnectRfcomm(uint64_t address, int channel, uint32_t timeoutMs, StreamSocket& out)
{
    out.Close();
#ifdef VQ_HAVE_BLUEZ
    if (channel < 1 || channel > 30 || address >> 48)
        return false;
    const int fd = socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (fd < 0)
        return false;
    StreamSocket s(fd);
    sockaddr_rc addr{};
    addr.rc_family = AF_BLUETOOTH;
    addr.rc_channel = static_cast<uint8_t>(channel);
    // BlueZ keeps the least significant byte first.
    for (int i = 0; i < 6; i++)
        addr.rc_bdaddr.b[i] = static_cast<uint8_t>((address >> (8 * i)) & 0xFF);
    if (!ConnectWithin(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr, timeoutMs))
        return false;
    out = std::move(s);
    return true;
#else
    (void)address;
    (void)channel;
    (void)timeoutMs;
    return false;
#endif
}
}
