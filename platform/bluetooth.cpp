#include "platform/bluetooth.h"

#include "platform/fd_io.h"

#include <charconv>
#include <cstdio>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

#ifdef VQ_HAVE_BLUEZ
#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#endif
#ifdef VQ_HAVE_BLUEZ_HCI
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#endif

namespace plat
{
namespace
{
std::mutex g_inquiryLock;
ScopedBluetoothInquiry::Inquiry* g_inquiry = nullptr; // a test's, guarded by g_inquiryLock

#ifdef VQ_HAVE_BLUEZ_HCI
// An inquiry of 8 periods of 1.28 s, the usual length, and at most this many answers.
constexpr int kInquiryPeriods = 8;
constexpr int kMaxAnswers = 32;

bool AdapterInquiry(std::vector<BluetoothDeviceInfo>& out, const std::atomic<bool>* cancel)
{
    const int adapter = hci_get_route(nullptr);
    if (adapter < 0)
        return false;
    const int hci = hci_open_dev(adapter);
    if (hci < 0)
        return false;
    inquiry_info* answers = nullptr;
    const int count = hci_inquiry(adapter, kInquiryPeriods, kMaxAnswers, nullptr, &answers, IREQ_CACHE_FLUSH);
    if (count < 0)
    {
        close(hci);
        return false;
    }
    for (int i = 0; i < count && i < kMaxAnswers; i++)
    {
        BluetoothDeviceInfo info;
        // BlueZ keeps the least significant byte first.
        for (int b = 0; b < 6; b++)
            info.address |= static_cast<uint64_t>(answers[i].bdaddr.b[b]) << (8 * b);
        char name[249] = {};
        if (!(cancel && cancel->load()) &&
            hci_read_remote_name(hci, &answers[i].bdaddr, static_cast<int>(sizeof name) - 1, name,
                                 static_cast<int>(kBluetoothNameTimeoutMs)) >= 0)
            info.name = name;
        out.push_back(std::move(info));
    }
    bt_free(answers);
    close(hci);
    return true;
}
#endif
} // namespace

bool InquireBluetoothDevices(std::vector<BluetoothDeviceInfo>& out, const std::atomic<bool>* cancel)
{
    out.clear();
    {
        std::lock_guard<std::mutex> guard(g_inquiryLock);
        if (g_inquiry)
        {
            const bool ok = (*g_inquiry)(out);
            if (!ok)
                out.clear();
            return ok;
        }
    }
#ifdef VQ_HAVE_BLUEZ_HCI
    return AdapterInquiry(out, cancel);
#else
    (void)cancel;
    return false;
#endif
}

ScopedBluetoothInquiry::ScopedBluetoothInquiry(Inquiry inquiry)
{
    std::lock_guard<std::mutex> guard(g_inquiryLock);
    g_inquiry = new Inquiry(std::move(inquiry));
}

ScopedBluetoothInquiry::~ScopedBluetoothInquiry()
{
    std::lock_guard<std::mutex> guard(g_inquiryLock);
    delete g_inquiry;
    g_inquiry = nullptr;
}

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
