/*
 * Drives a V4L2 FM radio through ioctls on one non-blocking descriptor and finds candidate devices
 * in /dev. Open accepts a device only after checking its capabilities and tuner, and notes the
 * tuner's frequency unit, which SetFrequency and GetFrequency then convert with. An m_fd of -1
 * means closed, and the device calls fail until Open has succeeded.
 */
#include "platform/radio_device.h"

#include "platform/fd_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plat
{
namespace
{
// Repeats a request that a signal interrupted, so EINTR does not reach the callers as a failure.
int Ioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}
}

bool RadioDevice::Open(const std::string& path)
{
    // The old device is dropped first, so a failed Open leaves the object closed.
    Close();
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability cap{};
    const uint32_t wanted = V4L2_CAP_RADIO | V4L2_CAP_RDS_CAPTURE;
    // Both capability bits are required, hence the comparison with wanted rather than a test for
    // nonzero.
    if (isatty(fd) || Ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0 || (cap.capabilities & wanted) != wanted)
    {
        close(fd);
        return false;
    }
    v4l2_tuner tuner{};
    tuner.index = 0;
    if (Ioctl(fd, VIDIOC_G_TUNER, &tuner) < 0)
    {
        close(fd);
        return false;
    }
    m_lowUnits = (tuner.capability & V4L2_TUNER_CAP_LOW) != 0;
    m_fd = fd;
    return true;
}

void RadioDevice::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool RadioDevice::SetFrequency(uint32_t frequency)
{
    if (m_fd < 0)
        return false;
    v4l2_frequency f{};
    f.tuner = 0;
    f.type = V4L2_TUNER_RADIO;
    // A 100 kHz step is 1600 low units or 1.6 normal ones: 875 becomes 1400000 or 1400. The
    // division cuts, so 876 gives 1401, not 1401.6.
    f.frequency = m_lowUnits ? frequency * 1600u : frequency * 16u / 10u;
    return Ioctl(m_fd, VIDIOC_S_FREQUENCY, &f) == 0;
}

bool RadioDevice::GetFrequency(uint32_t& frequency)
{
    if (m_fd < 0)
        return false;
    v4l2_frequency f{};
    f.tuner = 0;
    if (Ioctl(m_fd, VIDIOC_G_FREQUENCY, &f) < 0)
        return false;
    // Rounding to the nearest step undoes that cut: 1401 gives (14010 + 8) / 16 = 876, where plain
    // division would give 875.
    frequency = m_lowUnits ? (f.frequency + 800) / 1600 : (f.frequency * 10 + 8) / 16;
    return true;
}

bool RadioDevice::Seek()
{
    if (m_fd < 0)
        return false;
    v4l2_hw_freq_seek seek{};
    seek.tuner = 0;
    seek.type = V4L2_TUNER_RADIO;
    seek.seek_upward = 1;
    seek.wrap_around = 1;
    return Ioctl(m_fd, VIDIOC_S_HW_FREQ_SEEK, &seek) == 0;
}

int RadioDevice::ReadBlocks(std::vector<uint8_t>& out, uint32_t timeoutMs)
{
    out.clear();
    if (m_fd < 0)
        return -1;
    const int ready = WaitFd(m_fd, POLLIN, timeoutMs);
    if (ready < 0)
        return -1;
    if (ready == 0)
        return 0;
    uint8_t buffer[3 * 64];
    const ssize_t n = read(m_fd, buffer, sizeof buffer);
    // Finding nothing to read after the wait counts as a time-out, not a failure; end of file,
    // just below, counts as a failed device.
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    if (n == 0)
        return -1;
    // Drops an incomplete block at the end: 10 bytes give 9 bytes, 3 blocks.
    const size_t whole = static_cast<size_t>(n) / 3 * 3;
    out.assign(buffer, buffer + whole);
    return static_cast<int>(whole / 3);
}

std::vector<std::string> ListRadioDevices()
{
    std::vector<std::pair<int, std::string>> found;
    if (DIR* dir = opendir("/dev"))
    {
        while (dirent* e = readdir(dir))
        {
            const char* name = e->d_name;
            if (std::strncmp(name, "radio", 5) != 0 || name[5] == 0)
                continue;
            int number = 0;
            bool digits = true;
            for (const char* p = name + 5; *p && digits; p++)
            {
                // The bound is tested before the digit is added, so number cannot overflow:
                // radio12345 is rejected at its fifth digit.
                digits = *p >= '0' && *p <= '9' && number < 1000;
                number = number * 10 + (*p - '0');
            }
            if (digits)
                found.emplace_back(number, std::string("/dev/") + name);
        }
        closedir(dir);
    }
    // Pairs sort by number first, so radio2 comes before radio10.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}
}
