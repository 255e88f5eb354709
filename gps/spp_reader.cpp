#include "gps/spp_reader.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "core/app_folder.h"
#include "core/text_convert.h"
#include "gps/nmea_log.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "shell/shell_services.h"

namespace
{
// Shared by every serial reader of the run (one runs at a time): a reader
// restarted by the manager goes on counting reconnections, goes on replaying
// where the last one stopped and names its log like the first of the run.
std::atomic<int> g_reconnections{0};
std::atomic<long> g_replayPosition{-1};
CNmeaLog::Stamp g_logStamp;

bool WithWindow()
{
    plat::Display* display = GetShellDisplay();
    return display && !display->IsHeadless();
}

std::string ProgramFolder()
{
    return WideToUtf8String(AppFolderFromFilePath(GetAppFilePath()));
}
}

int EnumComPorts(std::list<ComPortEntry>& ports)
{
    std::vector<plat::SerialPortInfo> found;
    if (!plat::ListSerialPorts(found))
        return 0;
    ports.clear();
    for (const plat::SerialPortInfo& info : found)
    {
        ComPortEntry entry;
        entry.name = Utf8ToWide(info.name.c_str(), info.name.size());
        entry.friendlyName = Utf8ToWide(info.friendlyName.c_str(), info.friendlyName.size());
        ports.push_back(entry);
    }
    return 1;
}

CGpsSppReader::CGpsSppReader() = default;

CGpsSppReader::~CGpsSppReader()
{
    Stop();
    CloseSource();
}

void CGpsSppReader::ResetSharedState()
{
    g_reconnections = 0;
    g_replayPosition = -1;
    g_logStamp.Forget();
}

bool CGpsSppReader::Start(CNmeaParser* parser, const CStr& portName, int baudRate)
{
    m_timerReset = false;
    Stop();
    m_parser = parser;
    m_portName = portName;
    m_baudRate = baudRate;
    return CGpsReaderThread::Start() == kStarted;
}

bool CGpsSppReader::SetupPort(int baudRate)
{
    if (!m_port.IsOpen() || !m_port.Setup(baudRate))
        return false;
    m_port.SetTimeouts(kPortTimeouts);
    return true;
}

bool CGpsSppReader::OpenPort()
{
    const bool opened = m_port.Open(WideToUtf8String(m_portName));
    Pause(kOpenPauseMs);
    return opened;
}

void CGpsSppReader::CloseSource()
{
    m_port.Close();
    if (m_replay)
        std::fclose(m_replay);
    m_replay = nullptr;
}

void CGpsSppReader::WritePort(const CStrA& bytes)
{
    const char* p = bytes.GetData();
    uint32_t left = bytes.GetLength();
    while (left > 0 && m_port.IsOpen())
    {
        const int written = m_port.Write(p, left);
        if (written <= 0)
            break; // the port takes nothing more: the rest of the block is dropped
        p += written;
        left -= static_cast<uint32_t>(written);
    }
}

uint32_t CGpsSppReader::ReadReplayLine(bool replayFile, uint32_t& pauseMs)
{
    // One byte at a time up to and with the line end.
    uint32_t count = 0;
    while (count < kReplayLineLimit)
    {
        char c = 0;
        if (replayFile)
        {
            const int got = std::fgetc(m_replay);
            if (got == EOF)
                break;
            c = static_cast<char>(got);
        }
        else if (m_port.Read(&c, 1) != 1)
            break;
        m_buffer[count++] = c;
        if (c == '\n')
            break;
    }
    if (replayFile)
        g_replayPosition = std::ftell(m_replay);

    // A line ":<ms>" is a time mark: the line waits for the time since the
    // previous mark. Marks that go back in time do not wait at all.
    pauseMs = kReplayLinePauseMs;
    if (count > 0 && m_buffer[0] == ':')
    {
        const std::string digits(m_buffer + 1, count - 1);
        const long mark = std::strtol(digits.c_str(), nullptr, 10);
        // The difference is taken unsigned: marks at the ends of the range
        // are a file's, and their difference does not fit a long.
        const unsigned long delay =
            m_haveMark && mark > m_lastMark ? static_cast<unsigned long>(mark) - static_cast<unsigned long>(m_lastMark)
                                            : 0;
        pauseMs = static_cast<uint32_t>(delay > 0xFFFFFFFEUL ? 0xFFFFFFFEUL : delay);
        m_lastMark = mark;
        m_haveMark = true;
    }
    return count;
}

void CGpsSppReader::Run(uint32_t)
{
    SignalStarted();
    SetState(GPS_READER_CONNECTING);

    CNmeaLog log;
    if (m_logSwitch)
    {
        if (!log.Open(g_logStamp.Get(), /*findFreeName=*/true))
            plat::ShowMessageBox("info", WideToUtf8String(log.Path()), WithWindow());
        log.Print("?APPENDING_NMEA_LOG\r\n");
        log.Print("?port_name=%s\r\n", WideToUtf8String(m_portName).c_str());
        log.Print("?baud_rate=%d\r\n", m_baudRate);
    }

    const bool replay = m_replaySwitch;
    bool replayFile = false;
    if (replay)
    {
        const std::string path = ProgramFolder() + "/nmea_log.log";
        m_replay = std::fopen(path.c_str(), "rb");
        replayFile = m_replay != nullptr;
        if (m_replay && g_replayPosition != -1)
            std::fseek(m_replay, g_replayPosition, SEEK_SET);
    }
    else
        OpenPort();

    if (!m_replay && !m_port.IsOpen())
    {
        log.Print("!ERROR: createFile() failed\r\n");
        log.Print("?CLOSING_NMEA_LOG\r\n");
        log.Close(/*trailer=*/false);
        return;
    }
    if (!replay && !SetupPort(m_baudRate))
    {
        log.Print("!ERROR: SetupPort() failed\r\n");
        log.Print("?CLOSING_NMEA_LOG\r\n");
        log.Close(/*trailer=*/false);
        CloseSource();
        return;
    }

    SetState(GPS_READER_CONNECTED);
    CConnectionPtr sendConnection =
        CSignal::Connect(m_parser->sigSend, MakeDelegate(this, &CGpsSppReader::WritePort));

    m_parser->ResetReceiverState();
    uint32_t lastValid = plat::TickMs();
    Pause(kOpenPauseMs);
    m_haveMark = false;

    while (ShouldRun())
    {
        if (m_timerReset.exchange(false))
            lastValid = plat::TickMs();

        uint32_t count = 0;
        if (replay)
        {
            uint32_t pauseMs = 0;
            count = ReadReplayLine(replayFile, pauseMs);
            Pause(pauseMs);
        }
        else if (m_port.IsOpen())
        {
            const int n = m_port.Read(m_buffer, kReadSize);
            if (n < 0)
                log.Print("?ReadFile FAILED -> lastError = %08x %08x\r\n", m_port.LastError(), m_port.LastError());
            count = n > 0 ? static_cast<uint32_t>(n) : 0;
        }

        if (count > 0)
        {
            log.Write(m_buffer, count);
            m_parser->ParseBytes(m_buffer, count);
            if (m_parser->SentenceSeen())
            {
                SetState(GPS_READER_VALID_GPS);
                lastValid = plat::TickMs();
            }
        }
        else if (static_cast<int32_t>(plat::TickMs() - lastValid) >= static_cast<int32_t>(kNoDataTimeoutMs))
        {
            if (g_reconnections == kReconnectAttempts)
            {
                log.Print("GPS CONNECTION LOST (TRIED 3 TIMES TO RECONNECT)\r\n");
                log.Flush();
                lastValid = plat::TickMs();
                bool stop = true;
                OnConnectionLost(stop);
                if (stop)
                    break;
                m_parser->ResetReceiverState();
                g_reconnections = 0;
            }
            log.Print("TRYING TO RECONNECT TO COM PORT (%d)\r\n", g_reconnections.load());
            log.Flush();
            m_port.Purge();
            CloseSource();
            replayFile = false; // from here on the port, also after a replay
            g_reconnections++;
            // A port that cannot be opened again (the receiver unplugged,
            // its pseudo-terminal gone) counts as a failed reconnection: the
            // passes go on without a port until the third one ends in a loss
            // the listener hears of, so an unplugged receiver is reported
            // like a silent one; a port back in time is read again.
            if (OpenPort() && !SetupPort(m_baudRate))
                CloseSource();
            Pause(kOpenPauseMs);
            m_port.Purge();
        }

        // Bytes came without a reconnection: the count starts again.
        if (count > 0)
            g_reconnections = 0;
        // A full buffer means the receiver has more waiting: read again at
        // once, or a fast receiver (10 fixes a second from several
        // constellations) falls further behind every pass.
        const bool full = !replay && count == kReadSize;
        if (!(replay && count > 0) && !full)
            Pause(kPassPauseMs);
        log.Flush();
    }

    log.Close(/*trailer=*/true);
    sendConnection.Disconnect();
    CloseSource();
    SetState(GPS_READER_STOPPED);
}
