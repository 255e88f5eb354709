/*
 * Finds Bluetooth devices, converts their addresses and carries RFCOMM links as stream sockets or
 * as kernel TTYs. Addresses travel as 48-bit numbers whose top byte is printed first, and are
 * turned round at the border to BlueZ. An inquiry or a connect first looks for a function
 * installed by a scope object and reaches the real adapter only without one. A TTY is made either
 * from a connected link, which is used up, or for a peer address. Without the BlueZ headers the
 * system calls drop out and those functions report failure.
 */
#include "platform/bluetooth.h"

#include "platform/fd_io.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <sys/ioctl.h>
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
// Guards both pointers below; null means the real adapter is used.
std::mutex g_inquiryLock;
ScopedBluetoothInquiry::Inquiry* g_inquiry = nullptr; // a test's, guarded by g_inquiryLock
ScopedRfcommConnect::Connect* g_connect = nullptr;    // a test's, guarded by g_inquiryLock

#ifdef VQ_HAVE_BLUEZ_HCI
// An inquiry of 8 periods of 1.28 s, the usual length, and at most this many answers.
constexpr int kInquiryPeriods = 8;
constexpr int kMaxAnswers = 32;

// Searches for devices first and then asks each one for its name over a second handle. Every
// failure return comes before the first push_back, so a false result adds nothing to out.
bool AdapterInquiry(std::vector<BluetoothDeviceInfo>& out, const std::atomic<bool>* cancel)
{
    const int adapter = hci_get_route(nullptr);
    if (adapter < 0)
        return false;
    const int hci = hci_open_dev(adapter);
    if (hci < 0)
        return false;
    // A null pointer makes hci_inquiry allocate the array, which is why bt_free releases it below.
    inquiry_info* answers = nullptr;
    // The flush drops answers cached from earlier inquiries, so devices that have since gone are
    // not listed.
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
        // Room for the 248 bytes a Bluetooth name may have and a zero. The call is given one byte
        // less, so the text always ends.
        char name[249] = {};
        // Cancel is looked at before each name request, not during the inquiry. Once it is set,
        // the remaining devices are still listed, with empty names, and the result is still true.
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
            // Runs with g_inquiryLock held, so the installed function must not call ConnectRfcomm
            // or create or destroy one of the scope objects: the mutex is not recursive and would
            // deadlock.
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
    // Nothing is bound or connected: success shows that the system offers RFCOMM sockets, not that
    // a device is in reach.
    const int fd = socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (fd < 0)
        return false;
    close(fd);
    return true;
#else
    return false;
#endif
}

// Takes exactly six two-digit hex groups in either letter case: "00:11:22:33:44:55" becomes
// 0x001122334455. On false, out keeps its old value.
bool ParseBluetoothAddress(const std::string& text, uint64_t& out)
{
    if (text.size() != 17)
        return false;
    uint64_t value = 0;
    for (size_t i = 0; i < 17; i += 3)
    {
        unsigned byte = 0;
        const char* end = text.data() + i + 2;
        // The last group starts at 15 and has no colon after it. from_chars must stop exactly at
        // the end of the pair, so a group such as "1:" or "G0" is refused.
        if ((i + 2 < 17 && text[i + 2] != ':') || std::from_chars(text.data() + i, end, byte, 16).ptr != end)
            return false;
        value = value << 8 | byte;
    }
    out = value;
    return true;
}

std::string FormatBluetoothAddress(uint64_t address)
{
    // Seventeen characters and the closing zero. Bits above the 48th are ignored.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>((address >> 40) & 0xFF),
                  static_cast<unsigned>((address >> 32) & 0xFF), static_cast<unsigned>((address >> 24) & 0xFF),
                  static_cast<unsigned>((address >> 16) & 0xFF), static_cast<unsigned>((address >> 8) & 0xFF),
                  static_cast<unsigned>(address & 0xFF));
    return text;
}

ScopedRfcommConnect::ScopedRfcommConnect(Connect connect)
{
    std::lock_guard<std::mutex> guard(g_inquiryLock);
    g_connect = new Connect(std::move(connect));
}

ScopedRfcommConnect::~ScopedRfcommConnect()
{
    std::lock_guard<std::mutex> guard(g_inquiryLock);
    delete g_connect;
    g_connect = nullptr;
}

bool ConnectRfcomm(uint64_t address, int channel, uint32_t timeoutMs, StreamSocket& out)
{
    out.Close();
    {
        // The function is copied under the lock and called after it is released, so it may block
        // without holding up other users of the lock. It is not given timeoutMs.
        ScopedRfcommConnect::Connect scripted;
        {
            std::lock_guard<std::mutex> guard(g_inquiryLock);
            if (g_connect)
                scripted = *g_connect;
        }
        // A function that reports success but leaves the socket closed counts as a failure.
        if (scripted)
            return scripted(address, channel, out) && out.IsOpen();
    }
#ifdef VQ_HAVE_BLUEZ
    // RFCOMM has channels 1 to 30, and an address with bits above the 48th is no device address.
    if (channel < 1 || channel > 30 || address >> 48)
        return false;
    // Non-blocking, so that connecting returns at once and the wait can be limited to timeoutMs.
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

#ifdef VQ_HAVE_BLUEZ
namespace
{
uint64_t AddressOf(const bdaddr_t& a)
{
    // BlueZ keeps the least significant byte first.
    uint64_t value = 0;
    for (int b = 0; b < 6; b++)
        value |= static_cast<uint64_t>(a.b[b]) << (8 * b);
    return value;
}

// The inverse of AddressOf: 0x001122334455 puts 0x55 in b[0] and 0x00 in b[5].
bdaddr_t BdaddrOf(uint64_t address)
{
    bdaddr_t a{};
    for (int b = 0; b < 6; b++)
        a.b[b] = static_cast<uint8_t>((address >> (8 * b)) & 0xFF);
    return a;
}

// The control socket through which RFCOMM TTYs are made and released.
int RfcommControl()
{
    // The caller closes it. A TTY made through it stays after that.
    return socket(AF_BLUETOOTH, SOCK_RAW | SOCK_CLOEXEC, BTPROTO_RFCOMM);
}
} // namespace
#endif

bool RfcommListener::Listen(int channel)
{
    // An earlier listener is given up first, so a failed call leaves this one closed.
    Close();
#ifdef VQ_HAVE_BLUEZ
    if (channel < 1 || channel > 30)
        return false;
    const int fd = socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (fd < 0)
        return false;
    // The level has to be set before listen, so that links are held to it from the first one
    // accepted.
    bt_security security{};
    security.level = BT_SECURITY_MEDIUM;
    sockaddr_rc addr{};
    addr.rc_family = AF_BLUETOOTH;
    addr.rc_bdaddr = bdaddr_t{}; // any local adapter
    addr.rc_channel = static_cast<uint8_t>(channel);
    if (setsockopt(fd, SOL_BLUETOOTH, BT_SECURITY, &security, sizeof security) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0)
    {
        close(fd);
        return false;
    }
    // Stored only after every step has worked; until then the error path above closes the
    // descriptor.
    m_fd = fd;
    return true;
#else
    (void)channel;
    return false;
#endif
}

AcceptResult RfcommListener::Accept(StreamSocket& out, uint64_t& peer)
{
    // Stays 0 unless a link is accepted, and out is replaced only in that case.
    peer = 0;
#ifdef VQ_HAVE_BLUEZ
    sockaddr_rc addr{};
    socklen_t length = sizeof addr;
    int fd = -1;
    const AcceptResult result = AcceptWaiting(m_fd, reinterpret_cast<sockaddr*>(&addr), &length, fd);
    if (result == AcceptResult::Accepted)
    {
        peer = AddressOf(addr.rc_bdaddr);
        out = StreamSocket(fd);
    }
    return result;
#else
    (void)out;
    return AcceptResult::Broken;
#endif
}

void RfcommListener::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    // Makes a second Close harmless and keeps a reused descriptor number from being closed by
    // mistake.
    m_fd = -1;
}

std::string RfcommTtyPath(int index)
{
    return "/dev/rfcomm" + std::to_string(index);
}

// Uses up the link: it is closed on success and on failure alike. Returns the index of the TTY, or
// -1.
int BindRfcommTty(StreamSocket& link)
{
#ifdef VQ_HAVE_BLUEZ
    int made = -1;
    for (int index = 0; index < kRfcommTtyCount && made < 0 && link.IsOpen(); index++)
    {
        rfcomm_dev_req req{};
        req.dev_id = static_cast<int16_t>(index);
        // REUSE_DLC hands the link's existing connection to the TTY instead of making a new one,
        // so it outlives the socket. RELEASE_ONHUP removes the TTY when the connection hangs up.
        req.flags = (1u << RFCOMM_REUSE_DLC) | (1u << RFCOMM_RELEASE_ONHUP);
        sockaddr_rc local{};
        sockaddr_rc remote{};
        socklen_t length = sizeof local;
        getsockname(link.Fd(), reinterpret_cast<sockaddr*>(&local), &length);
        length = sizeof remote;
        getpeername(link.Fd(), reinterpret_cast<sockaddr*>(&remote), &length);
        bacpy(&req.src, &local.rc_bdaddr);
        bacpy(&req.dst, &remote.rc_bdaddr);
        req.channel = remote.rc_channel;
        // Must go through the link's own socket, because that is the connection being taken over.
        const int r = ioctl(link.Fd(), RFCOMMCREATEDEV, &req);
        // A taken index moves the search on: with 0 and 1 in use, the TTY becomes number 2.
        if (r >= 0)
            made = index;
        else if (errno != EADDRINUSE && errno != EBUSY)
            break; // no capability or no stack: no other index does better
    }
    link.Close();
    return made;
#else
    link.Close();
    return -1;
#endif
}

bool RfcommTtysAllowed()
{
#ifdef VQ_HAVE_BLUEZ
    // Asking for a TTY over an unconnected socket: the system checks the
    // capability first (EPERM) and only then finds the socket unconnected
    // (EBADFD), so nothing is made either way.
    const int fd = socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (fd < 0)
        return false;
    rfcomm_dev_req req{};
    // -1 lets the kernel pick a free number, so the probe does not collide with an existing TTY.
    req.dev_id = -1;
    req.flags = (1u << RFCOMM_REUSE_DLC) | (1u << RFCOMM_RELEASE_ONHUP);
    const int r = ioctl(fd, RFCOMMCREATEDEV, &req);
    // Saved at once, since the release and close below may change errno.
    const int error = errno;
    if (r >= 0)
        ReleaseRfcommTty(r);
    close(fd);
    return r >= 0 || error == EBADFD;
#else
    return false;
#endif
}

// Makes a TTY for a peer that need not be connected yet, so REUSE_DLC is not set. The source
// address stays zero, which names no particular local adapter. Returns -1 if no index could be
// used.
int CreateRfcommTty(uint64_t peer, int channel)
{
#ifdef VQ_HAVE_BLUEZ
    if (channel < 1 || channel > 30 || peer >> 48)
        return -1;
    const int control = RfcommControl();
    if (control < 0)
        return -1;
    int made = -1;
    for (int index = 0; index < kRfcommTtyCount && made < 0; index++)
    {
        rfcomm_dev_req req{};
        req.dev_id = static_cast<int16_t>(index);
        req.flags = 1u << RFCOMM_RELEASE_ONHUP;
        req.dst = BdaddrOf(peer);
        req.channel = static_cast<uint8_t>(channel);
        if (ioctl(control, RFCOMMCREATEDEV, &req) >= 0)
            made = index;
        else if (errno != EADDRINUSE && errno != EBUSY)
            break;
    }
    close(control);
    return made;
#else
    (void)peer;
    (void)channel;
    return -1;
#endif
}

bool RfcommTtyPeer(int index, uint64_t& peer)
{
#ifdef VQ_HAVE_BLUEZ
    if (index < 0 || index >= kRfcommTtyCount)
        return false;
    const int control = RfcommControl();
    if (control < 0)
        return false;
    rfcomm_dev_info info{};
    // The id is the question; the kernel fills in the rest, of which the peer's address is used.
    // On failure peer is left as it was.
    info.id = static_cast<int16_t>(index);
    const bool ok = ioctl(control, RFCOMMGETDEVINFO, &info) >= 0;
    close(control);
    if (ok)
        peer = AddressOf(info.dst);
    return ok;
#else
    (void)index;
    (void)peer;
    return false;
#endif
}

void ReleaseRfcommTty(int index)
{
#ifdef VQ_HAVE_BLUEZ
    if (index < 0 || index >= kRfcommTtyCount)
        return;
    const int control = RfcommControl();
    if (control < 0)
        return;
    rfcomm_dev_req req{};
    req.dev_id = static_cast<int16_t>(index);
    // Hangs the TTY up at once, so a program that still has it open does not hold up the release.
    // The outcome is not reported to the caller.
    req.flags = 1u << RFCOMM_HANGUP_NOW;
    ioctl(control, RFCOMMRELEASEDEV, &req);
    close(control);
#else
    (void)index;
#endif
}
}
