/*
 * Opens what a receiver port names, a recording, a radio device or a serial line, and turns its
 * data into groups and frequencies for a sink. RdsReceiverPorts lists the paths, OpenRdsSource
 * picks the source by file type, and the reader then alternates Tune and Poll. Text goes through
 * ParseRdsLine, the radio's three-byte blocks through RdsBlockAssembler; unfinished lines and
 * groups wait in the source between polls. Poll returns false only when the device failed, not
 * when it was quiet.
 */
#include "traffic/rds_sources.h"

#include "core/app_folder.h"
#include "core/str.h"
#include "core/text_convert.h"
#include "platform/clock.h"
#include "platform/radio_device.h"
#include "platform/serial_port.h"
#include "shell/shell_services.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

// Tuning to 875 gives "TUNE 875". A code that is neither tune nor seek goes out in hex with the
// frequency in decimal: 31 and 875 give "CMD 1F 875".
std::string RdsTunerLine(int command, int frequency)
{
    char line[48];
    if (command == kRdsTuneCommand)
        std::snprintf(line, sizeof line, "TUNE %d\n", frequency);
    else if (command == kRdsSeekCommand)
        std::snprintf(line, sizeof line, "SEEK\n");
    else
        std::snprintf(line, sizeof line, "CMD %X %d\n", static_cast<unsigned>(command), frequency);
    return line;
}

namespace
{
void HandLine(std::string_view text, RdsSourceSink& sink)
{
    const RdsLine line = ParseRdsLine(text);
    if (line.kind == RdsLineKind::Group)
        sink.OnGroup(line.group);
    else if (line.kind == RdsLineKind::Frequency)
        sink.OnFrequency(line.value);
}

class SerialSource : public RdsSource
{
public:
    bool Open(const std::string& path, int baudRate)
    {
        if (!m_port.Open(path) || !m_port.Setup(baudRate))
            return false;
        m_port.Purge();
        return true;
    }

    bool Poll(RdsSourceSink& sink, uint32_t waitMs) override
    {
        plat::SerialTimeouts t;
        t.readIntervalMs = 20;
        t.readTotalMs = waitMs;
        t.writeTotalMs = 200;
        m_port.SetTimeouts(t);
        char buffer[512];
        const int n = m_port.Read(buffer, sizeof buffer);
        // No bytes is a quiet turn; only a negative count is a failure. A line cut off by the end
        // of the read waits in m_lines for the next Poll.
        if (n < 0)
            return false;
        m_lines.Feed(buffer, static_cast<size_t>(n), [&](std::string_view line) { HandLine(line, sink); });
        return true;
    }

    // True only when the whole line was written. The sink is not told here; it hears of a
    // frequency when the receiver sends an "F" line.
    bool Tune(int command, int frequency, RdsSourceSink&) override
    {
        const std::string line = RdsTunerLine(command, frequency);
        return m_port.Write(line.data(), line.size()) == static_cast<int>(line.size());
    }

private:
    plat::SerialPort m_port;
    RdsLineSplitter m_lines;
};

// A recorded broadcast: lines as a receiver sends them, ":<ms>" lines giving
// the time at which the following lines came.
class FileSource : public RdsSource
{
public:
    ~FileSource() override
    {
        if (m_file)
            std::fclose(m_file);
    }

    bool Open(const std::string& path)
    {
        m_file = std::fopen(path.c_str(), "rb");
        m_start = plat::TickMs();
        return m_file != nullptr;
    }

    // Waits for the due time, hands on the lines already read, then reads more. A long wait is
    // spread over several calls: with 1200 ms to go and waitMs 100, each sleeps about 100 ms and
    // returns, so the reader can notice a stop request.
    bool Poll(RdsSourceSink& sink, uint32_t waitMs) override
    {
        const uint32_t until = plat::TickMs() + waitMs;
        for (;;)
        {
            if (m_waiting)
            {
                // The signed difference stays right when the millisecond counter wraps between the
                // two values.
                const int32_t left = static_cast<int32_t>(m_dueAt - plat::TickMs());
                if (left > 0)
                {
                    const int32_t budget = static_cast<int32_t>(until - plat::TickMs());
                    if (budget <= 0)
                        return true;
                    plat::SleepMs(static_cast<uint32_t>(std::min(left, budget)));
                    continue;
                }
                m_waiting = false;
            }
            if (TakeLines(sink))
                continue; // a time stamp: wait for it
            char buffer[256];
            const size_t n = m_file ? std::fread(buffer, 1, sizeof buffer, m_file) : 0;
            if (n == 0)
            {
                // The recording ended: the station is silent from now on.
                const int32_t budget = static_cast<int32_t>(until - plat::TickMs());
                if (budget > 0)
                    plat::SleepMs(static_cast<uint32_t>(budget));
                // False here would make the reader report the port as lost and end.
                return true;
            }
            m_pending.append(buffer, n);
            if (m_pending.size() > kRdsMaxLineLength * 4 && m_pending.find('\n') == std::string::npos)
                m_pending.clear(); // no line end in sight: not a recording
        }
    }

    bool Tune(int, int, RdsSourceSink&) override { return true; }

private:
    // Hands on the complete lines read so far, up to a time stamp (true).
    bool TakeLines(RdsSourceSink& sink)
    {
        size_t at = 0;
        bool paced = false;
        for (;;)
        {
            const size_t end = m_pending.find('\n', at);
            if (end == std::string::npos)
                break;
            const std::string_view text(m_pending.data() + at, end - at);
            at = end + 1;
            const RdsLine line = ParseRdsLine(text);
            if (line.kind == RdsLineKind::Pace)
            {
                if (!m_havePace)
                {
                    m_havePace = true;
                    m_firstPace = line.value;
                    m_start = plat::TickMs();
                }
                // Stamps count from the first one, which is due at once: after ":5000", a ":5300"
                // falls due 300 ms after m_start. A stamp below the first falls due at m_start and
                // so causes no wait.
                m_dueAt = m_start + (line.value >= m_firstPace ? line.value - m_firstPace : 0);
                m_waiting = true;
                paced = true;
                break;
            }
            HandLine(text, sink);
        }
        // Erased only now because text points into m_pending; the lines behind a stamp stay for
        // the next call.
        m_pending.erase(0, at);
        return paced;
    }

    std::FILE* m_file = nullptr;
    std::string m_pending;
    bool m_havePace = false;
    bool m_waiting = false;
    uint32_t m_firstPace = 0;
    uint32_t m_start = 0;
    uint32_t m_dueAt = 0;
};

class RadioSource : public RdsSource
{
public:
    bool Open(const std::string& path) { return m_radio.Open(path); }

    bool Poll(RdsSourceSink& sink, uint32_t waitMs) override
    {
        std::vector<uint8_t> blocks;
        const int n = m_radio.ReadBlocks(blocks, waitMs);
        if (n < 0)
            return false;
        RdsGroup group;
        for (int i = 0; i < n; i++)
            if (m_assembler.Push(&blocks[static_cast<size_t>(i) * 3], group))
                sink.OnGroup(group);
        return true;
    }

    bool Tune(int command, int frequency, RdsSourceSink& sink) override
    {
        bool ok = false;
        if (command == kRdsSeekCommand)
            ok = m_radio.Seek();
        else if (command == kRdsTuneCommand)
            ok = frequency > 0 && m_radio.SetFrequency(static_cast<uint32_t>(frequency));
        else
            ok = true; // the other codes mean nothing to a radio device
        // The frequency is read back from the device, since a seek ends on one the caller does not
        // know.
        uint32_t now = 0;
        if (ok && m_radio.GetFrequency(now))
            sink.OnFrequency(now);
        return ok;
    }

private:
    plat::RadioDevice m_radio;
    RdsBlockAssembler m_assembler;
};
}

std::unique_ptr<RdsSource> OpenRdsSource(const std::string& path, int baudRate)
{
    struct stat st{};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return nullptr;
    if (S_ISREG(st.st_mode))
    {
        auto file = std::make_unique<FileSource>();
        return file->Open(path) ? std::move(file) : nullptr;
    }
    // A character device can be a radio or a serial port: the radio is tried first, and a device
    // that does not open as one falls through to serial.
    if (S_ISCHR(st.st_mode))
    {
        auto radio = std::make_unique<RadioSource>();
        if (radio->Open(path))
            return radio;
    }
    auto serial = std::make_unique<SerialSource>();
    return serial->Open(path, baudRate) ? std::move(serial) : nullptr;
}

// The position in this list is the port number. A receiverPorts setting replaces detection
// altogether; without one, serial ports come first and radios after them, so numbers can shift as
// devices come and go.
std::vector<std::string> RdsReceiverPorts()
{
    std::vector<std::string> ports;
    const std::string listed = WideToUtf8String(GetIniString(u"traffic", u"receiverPorts"));
    if (!listed.empty())
    {
        size_t at = 0;
        // An empty item keeps its place so that later numbers hold: "/a,,/b" gives three ports, of
        // which the second cannot be opened.
        while (at <= listed.size())
        {
            size_t end = listed.find(',', at);
            if (end == std::string::npos)
                end = listed.size();
            std::string item = listed.substr(at, end - at);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
                item.erase(item.begin());
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
                item.pop_back();
            // A relative path names a file or device below the program folder
            // (a recording the device root carries).
            if (!item.empty() && item.front() != '/')
                item = WideToUtf8String(GetAppFolder()) + "/" + item;
            ports.push_back(item);
            at = end + 1;
        }
        return ports;
    }
    std::vector<plat::SerialPortInfo> serial;
    if (plat::ListSerialPorts(serial))
        for (const plat::SerialPortInfo& p : serial)
            ports.push_back(p.device);
    for (std::string& radio : plat::ListRadioDevices())
        ports.push_back(std::move(radio));
    return ports;
}

// Collects blocks A to D and returns true on D, the only time out is written. The low byte comes
// first: 0x01, 0x24, 0x00 is block A with 0x2401. Block A starts over at any point; another block
// out of turn, such as D right after B, discards the group, and the rest of it is skipped.
bool RdsBlockAssembler::Push(const uint8_t block[3], RdsGroup& out)
{
    const bool error = (block[2] & 0x80) != 0;
    int number = block[2] & 0x7;
    if (number == 4)
        number = 2; // C'
    if (number > 3)
    {
        // A block too damaged to say which it is: it takes the place expected.
        if (!error)
        {
            m_next = 0;
            return false;
        }
        // Right after a finished group this counts as block A and starts a group whose valid bit 0
        // stays clear.
        number = m_next;
    }
    if (number == 0)
    {
        m_group = RdsGroup{};
        m_next = 0;
    }
    else if (number != m_next)
    {
        m_next = 0;
        return false;
    }
    // The value is stored even when damaged; the valid bit tells whether it can be used.
    m_group.block[number] = static_cast<uint16_t>(block[0] | block[1] << 8);
    if (!error)
        m_group.valid |= static_cast<uint8_t>(1 << number);
    else
        m_group.valid &= static_cast<uint8_t>(~(1 << number));
    m_next = number + 1;
    if (number < 3)
        return false;
    out = m_group;
    m_group = RdsGroup{};
    m_next = 0;
    return true;
}
