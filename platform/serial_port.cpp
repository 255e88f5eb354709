/*
 * Maps COM-style names to Linux ttys, lists the ports present and does timed reads and writes on
 * them. The kKinds table drives the mapping in both directions, so ListSerialPorts and
 * SerialDevicePath agree. A SerialPort holds either a tty descriptor or a gpsd stream, chosen by
 * the name given to Open, and Setup, Read and Write branch on which it is. A tty needs Open, then
 * Setup, before data is exchanged. Open, Read and Write leave an errno-style code in m_error when
 * they return failure. The folders are shared state behind a mutex and are copied before use.
 */
#include "platform/serial_port.h"

#include "platform/fd_io.h"
#include "platform/gpsd_client.h"
#include "platform/paths.h"
#include "platform/sys_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace plat
{
namespace
{
struct PortKind
{
    const char* prefix;
    int firstNumber; // COM number of index 0
};
// Each kind owns 20 consecutive COM numbers: ttyS0 is COM1, ttyUSB0 is COM21, ttyACM3 is COM44.
// The blocks must not overlap, or two devices would share a name. ListSerialPorts also recognises
// ttyS and rfcomm by the values 1 and 61, so a change here must be made there too.
constexpr PortKind kKinds[] = {{"ttyS", 1}, {"ttyUSB", 21}, {"ttyACM", 41}, {"rfcomm", 61}};
constexpr int kPortsPerKind = 20;

std::mutex g_foldersLock;
std::string g_devFolder = "/dev";
std::string g_sysFolder = "/sys/class/tty";

// Copies both under one lock, so a caller cannot get the dev folder of one setting with the sys
// folder of another.
void Folders(std::string& dev, std::string& sys)
{
    std::lock_guard<std::mutex> lock(g_foldersLock);
    dev = g_devFolder;
    sys = g_sysFolder;
}

// The product name of the USB device a tty belongs to: "product" (with the
// maker before it) in the tty's device folder or up to two folders above it.
std::string UsbProductName(const std::string& sysTty)
{
    char resolved[PATH_MAX];
    // The link is resolved first because the loop below climbs by cutting off the last name, which
    // has to walk the real device tree and not the path of the link.
    if (!realpath((sysTty + "/device").c_str(), resolved))
        return {};
    std::string dir = resolved;
    for (int level = 0; level < 3 && dir.size() > 1; level++)
    {
        const std::string product = ReadSmallFile(dir + "/product");
        if (!product.empty())
        {
            const std::string maker = ReadSmallFile(dir + "/manufacturer");
            // The maker goes in front only when the product does not already contain it: "Abc"
            // with "Abc GPS" stays "Abc GPS", while "Abc" with "GPS" becomes "Abc GPS".
            return maker.empty() || product.find(maker) != std::string::npos ? product : maker + " " + product;
        }
        dir = dir.substr(0, dir.find_last_of('/'));
    }
    return {};
}

// B0 marks a rate that is not listed. As a termios speed it would mean hanging up, so Setup must
// refuse it before applying it.
speed_t SpeedOf(int baudRate)
{
    switch (baudRate)
    {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}
}

ScopedSerialFolders::ScopedSerialFolders(const std::string& devFolder, const std::string& sysFolder)
{
    std::lock_guard<std::mutex> lock(g_foldersLock);
    g_devFolder = devFolder;
    g_sysFolder = sysFolder;
}

// Puts back the system's folders, not the previous ones, so scopes do not nest: when an inner one
// ends, the outer one's folders are gone too.
ScopedSerialFolders::~ScopedSerialFolders()
{
    std::lock_guard<std::mutex> lock(g_foldersLock);
    g_devFolder = "/dev";
    g_sysFolder = "/sys/class/tty";
}

bool ListSerialPorts(std::vector<SerialPortInfo>& out)
{
    std::string dev, sys;
    Folders(dev, sys);
    // A failure here leaves out as it was; it is cleared only after the search is complete.
    if (!DirectoryExists(dev))
        return false;
    std::vector<std::pair<int, SerialPortInfo>> found;
    for (const std::string& entry : ListDirectory(dev))
    {
        for (const PortKind& kind : kKinds)
        {
            const size_t prefixLength = std::strlen(kind.prefix);
            if (entry.compare(0, prefixLength, kind.prefix) != 0)
                continue;
            const int index = ParseDecimalDigits(entry.substr(prefixLength), /*maxDigits=*/3);
            // Higher indexes have no COM number: ttyUSB19 is COM40, and ttyUSB20 is left out
            // because COM41 belongs to ttyACM0.
            if (index < 0 || index >= kPortsPerKind)
                continue;
            const std::string sysTty = sys + "/" + entry;
            // Built-in UARTs are listed whether or not a chip answers; type 0 is "unknown".
            if (kind.firstNumber == 1 && ReadSmallFile(sysTty + "/type") == "0")
                continue;
            SerialPortInfo info;
            const int number = kind.firstNumber + index;
            info.name = "COM" + std::to_string(number) + ":";
            info.device = dev + "/" + entry;
            if (kind.firstNumber == 61)
                info.friendlyName = "Bluetooth serial link (" + entry + ")";
            else
            {
                const std::string product = UsbProductName(sysTty);
                info.friendlyName = product.empty() ? entry : product + " (" + entry + ")";
            }
            found.emplace_back(number, std::move(info));
        }
    }
    // Ordered by number, since text order would put COM10 before COM2.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return true;
}

std::string SerialDevicePath(const std::string& portName)
{
    // A device path passes through unchanged, which also gives access to ttys that kKinds does not
    // cover.
    if (!portName.empty() && portName[0] == '/')
        return portName;
    // The shortest valid name is "COM1", with four characters. Letter case does not matter and the
    // colon at the end is optional.
    if (portName.size() < 4 || strncasecmp(portName.c_str(), "COM", 3) != 0)
        return {};
    std::string digits = portName.substr(3);
    if (!digits.empty() && digits.back() == ':')
        digits.pop_back();
    const int number = ParseDecimalDigits(digits, /*maxDigits=*/3);
    if (number < 1)
        return {};
    std::string dev, sys;
    Folders(dev, sys);
    for (const PortKind& kind : kKinds)
    {
        // COM25 lies in 21..40 and becomes ttyUSB4. Only the path is worked out here; a missing
        // device shows when it is opened. Numbers above 80 fit no kind.
        if (number >= kind.firstNumber && number < kind.firstNumber + kPortsPerKind)
            return dev + "/" + kind.prefix + std::to_string(number - kind.firstNumber);
    }
    return {};
}

int GpsdPortIndex(const std::string& portName)
{
    // Accepts GPD0: to GPD9: in either letter case. Unlike in COM names, the colon is required.
    if (portName.size() != 5 || portName[4] != ':' || portName[3] < '0' || portName[3] > '9')
        return -1;
    for (size_t i = 0; i < 3; i++)
    {
        // The cast matters because toupper is undefined for negative char values other than EOF.
        if (std::toupper(static_cast<unsigned char>(portName[i])) != "GPD"[i])
            return -1;
    }
    return portName[3] - '0';
}

SerialPort::SerialPort() = default;

SerialPort::~SerialPort()
{
    Close();
}

bool SerialPort::IsOpen() const
{
    return m_fd >= 0 || m_gpsd;
}

bool SerialPort::Open(const std::string& portName)
{
    // Closing first means that a failed Open leaves no port open, and that a descriptor and a gpsd
    // stream are never held together.
    Close();
    // Checked before SerialDevicePath, which returns an empty path for these names.
    if (const int index = GpsdPortIndex(portName); index >= 0)
    {
        auto stream = std::make_unique<GpsdNmeaStream>();
        if (!stream->Open(static_cast<size_t>(index), kGpsdOpenMs))
        {
            m_error = ENOENT;
            return false;
        }
        m_gpsd = std::move(stream);
        m_error = 0;
        return true;
    }
    const std::string path = SerialDevicePath(portName);
    if (path.empty())
    {
        m_error = ENOENT;
        return false;
    }
    // Non-blocking, so that opening does not wait for a carrier; reads and
    // writes wait through poll with their time-outs.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        m_error = errno;
        return false;
    }
    // No sharing: nobody else may open the port while we hold it. Terminals
    // that do not support it (rare) are used without.
    ioctl(fd, TIOCEXCL);
    m_fd = fd;
    m_error = 0;
    return true;
}

void SerialPort::Close()
{
    m_gpsd.reset();
    if (m_fd < 0)
        return;
    // Exclusive mode belongs to the terminal, not to this descriptor, so it is lifted before
    // closing; it could otherwise last while another process still has the terminal open.
    ioctl(m_fd, TIOCNXCL);
    close(m_fd);
    m_fd = -1;
}

bool SerialPort::Setup(int baudRate, bool evenParity)
{
    if (m_gpsd)
        return true; // gpsd sets the receiver's rate
    if (m_fd < 0)
        return false;
    const speed_t speed = SpeedOf(baudRate);
    termios t{};
    // Starts from the port's current settings, so flags not named below keep their values. An
    // unlisted rate is refused before anything on the port changes.
    if (speed == B0 || tcgetattr(m_fd, &t) != 0)
    {
        m_error = speed == B0 ? EINVAL : errno;
        return false;
    }
    // Binary: no character is changed, dropped or acted on in either direction.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // 8N1; the receiver's lines do not gate reading.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // PARENB with PARODD cleared means even parity, on top of the 8 data bits. INPCK is off above,
    // so parity is not checked on received characters.
    if (evenParity)
        t.c_cflag = (t.c_cflag | PARENB) & ~static_cast<tcflag_t>(PARODD);
    // With both at 0, read itself does not wait; all waiting is left to WaitFd and the time-outs.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0 || tcsetattr(m_fd, TCSANOW, &t) != 0)
    {
        m_error = errno;
        return false;
    }
    // DTR off. Pseudo-terminals have no modem lines and refuse: that is fine.
    const int dtr = TIOCM_DTR;
    // TIOCMBIC clears just the lines in the mask, so RTS keeps its state.
    ioctl(m_fd, TIOCMBIC, &dtr);
    return true;
}

int SerialPort::ReadGpsd(char* out, size_t size)
{
    size_t done = 0;
    const uint64_t deadline = MonotonicMs() + m_timeouts.readTotalMs;
    while (done < size)
    {
        // Two limits apply: the deadline bounds the whole call, and once bytes have come the
        // interval bounds each further wait. With 1000 ms in total and an interval of 50 ms, a
        // burst ends the call about 50 ms after its last byte. An interval of 0 leaves only the
        // deadline.
        uint32_t wait = MsUntil(deadline);
        if (done > 0 && m_timeouts.readIntervalMs > 0)
            wait = std::min(wait, m_timeouts.readIntervalMs);
        const int n = m_gpsd->Read(out + done, size - done, wait);
        if (n < 0)
        {
            // Bytes already received are still returned as a success, with m_error set; -1 is
            // returned only when there are none.
            m_error = EIO;
            return done > 0 ? static_cast<int>(done) : -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

int SerialPort::Read(void* buffer, size_t size)
{
    if (m_gpsd)
        return ReadGpsd(static_cast<char*>(buffer), size);
    if (m_fd < 0)
    {
        m_error = EBADF;
        return -1;
    }
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    const uint64_t deadline = MonotonicMs() + m_timeouts.readTotalMs;
    while (done < size)
    {
        // The same two limits as in ReadGpsd.
        uint32_t wait = MsUntil(deadline);
        if (done > 0 && m_timeouts.readIntervalMs > 0)
            wait = std::min(wait, m_timeouts.readIntervalMs);
        const int ready = WaitFd(m_fd, POLLIN, wait);
        // Running out of time is not an error: the result is what has come so far, possibly 0.
        if (ready == 0)
            break;
        if (ready < 0)
        {
            m_error = errno;
            return done > 0 ? static_cast<int>(done) : -1;
        }
        const ssize_t n = read(m_fd, out + done, size - done);
        if (n > 0)
        {
            done += static_cast<size_t>(n);
            continue;
        }
        // Goes back to waiting. The deadline was fixed before the loop, so such retries do not
        // start the total time again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // 0 or an error after poll said ready: the device went away (EIO on a
        // pseudo-terminal whose other end closed, a USB adapter pulled out).
        m_error = n == 0 ? EIO : errno;
        return done > 0 ? static_cast<int>(done) : -1;
    }
    return static_cast<int>(done);
}

int SerialPort::Write(const void* data, size_t size)
{
    if (m_gpsd)
        return static_cast<int>(size); // the receiver is gpsd's: nothing is sent to it
    if (m_fd < 0)
    {
        m_error = EBADF;
        return -1;
    }
    const char* in = static_cast<const char*>(data);
    size_t done = 0;
    const uint64_t deadline = MonotonicMs() + m_timeouts.writeTotalMs;
    while (done < size)
    {
        // Writes first and waits only when nothing was accepted, so data that fits the output
        // buffer needs no wait.
        const ssize_t n = write(m_fd, in + done, size - done);
        if (n > 0)
        {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
        {
            m_error = errno;
            return done > 0 ? static_cast<int>(done) : -1;
        }
        // A time-out and a failed wait both end in a short count, with m_error left as it was, so
        // a caller has to compare the result with size.
        if (WaitFd(m_fd, POLLOUT, MsUntil(deadline)) <= 0)
            break;
    }
    return static_cast<int>(done);
}

void SerialPort::Purge()
{
    // Discards unread input as well as unsent output. With a gpsd stream m_fd is -1, so nothing
    // happens.
    if (m_fd >= 0)
        tcflush(m_fd, TCIOFLUSH);
}
}
