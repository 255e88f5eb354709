// The serial-port reader: reads a receiver on a serial port ("COM1:", or a
// device path) and feeds the parser, reconnecting when the receiver falls
// silent; with the replay switch it plays back "nmea_log.log" from the
// program folder at the pace its time marks give. Also the list of the
// machine's serial ports (EnumComPorts).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>

#include "core/str.h"
#include "gps/gps_reader_thread.h"
#include "gps/nmea_parser.h"
#include "platform/serial_port.h"

// One candidate serial port.
struct ComPortEntry
{
    CStr name;         // "COM21:"
    CStr friendlyName; // empty when there is none
    int32_t baudRate = 4800;
};

// Fills the list with the serial ports present (exactly those) and returns 1;
// 0, with the list left as it was, when the ports cannot be listed.
int EnumComPorts(std::list<ComPortEntry>& ports);

class CGpsSppReader : public CGpsReaderThread
{
public:
    // Time-outs and pacing of the reader.
    static constexpr uint32_t kNoDataTimeoutMs = 2000;  // silence before a reconnection
    static constexpr int kReconnectAttempts = 3;        // before sigConnectionLost
    static constexpr uint32_t kReadSize = 1024;         // bytes per read
    static constexpr uint32_t kReplayLineLimit = 1023;  // bytes per replayed line
    static constexpr uint32_t kPassPauseMs = 350;       // after a pass that did not fill the buffer
    static constexpr uint32_t kReplayLinePauseMs = 300; // before a replayed line without time mark
    static constexpr uint32_t kOpenPauseMs = 150;       // after opening a port
    static constexpr plat::SerialTimeouts kPortTimeouts{/*readIntervalMs=*/300, /*readTotalMs=*/500,
                                                        /*writeTotalMs=*/500};

    CGpsSppReader();
    ~CGpsSppReader() override;

    // Starts reading the port at the baud rate into the parser; true when the
    // thread runs.
    bool Start(CNmeaParser* parser, const CStr& portName, int baudRate);
    void ResetTimeout() override { m_timerReset = true; }
    // Sets up the open port: raw 8N1 at the baud rate, DTR off, the reader's time-outs.
    bool SetupPort(int baudRate);
    // Writes bytes for the receiver (the parser's sigSend, on the reader thread).
    void WritePort(const CStrA& bytes);

    // The switches of the [logger] section: write the raw stream to a log,
    // or replay "nmea_log.log" instead of reading the port.
    void SetLogSwitch(bool on) { m_logSwitch = on; }
    void SetReplaySwitch(bool on) { m_replaySwitch = on; }
    bool LogSwitch() const { return m_logSwitch; }
    bool ReplaySwitch() const { return m_replaySwitch; }

    const CStr& PortName() const { return m_portName; }
    int BaudRate() const { return m_baudRate; }

    // sigConnectionLost comes with stop preset to true after the reconnections
    // failed; a listener that clears stop keeps the reader going for another round.
    // A port that cannot be opened again (an unplugged receiver) counts as a
    // failed reconnection: the passes go on without it until the loss is told.

    // The values shared by every serial reader of the run (the reconnection
    // count, the replay position, the log's time stamp) back to their start.
    static void ResetSharedState();

protected:
    void Run(uint32_t argument) override;

private:
    bool OpenPort();
    void CloseSource();
    // One replayed line into m_buffer (from the file, or the port once the
    // replay has turned to it); the byte count and the pause before it.
    uint32_t ReadReplayLine(bool replayFile, uint32_t& pauseMs);

    CNmeaParser* m_parser = nullptr;
    CStr m_portName;
    int m_baudRate = 0;
    bool m_logSwitch = false;
    bool m_replaySwitch = false;
    std::atomic<bool> m_timerReset{false};

    // The source, owned by the thread while it runs: the port, or the replay file.
    plat::SerialPort m_port;
    FILE* m_replay = nullptr;
    char m_buffer[kReadSize];
    bool m_haveMark = false;
    long m_lastMark = 0;
};
