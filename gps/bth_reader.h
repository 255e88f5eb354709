// The Bluetooth reader: reads a receiver through a device object of the
// Bluetooth stack (gps/bth_stack.h), retrying the connection every second
// until it holds one, and reports a link that brings no valid data.
#pragma once

#include <atomic>

#include "gps/bth_stack.h"
#include "gps/gps_reader_thread.h"
#include "gps/nmea_parser.h"
#include "platform/sync.h"

class CGpsBthReader : public CGpsReaderThread, public IBthCallback
{
public:
    static constexpr uint32_t kConnectRetryMs = 1000;
    static constexpr uint32_t kNoDataTimeoutMs = 6000;
    static constexpr int kDownPeriods = 3; // timed-out periods of a link that is down before a loss report
    static constexpr uint32_t kPassPauseMs = 350;

    CGpsBthReader();
    ~CGpsBthReader() override;

    // Starts reading the device into the parser; true when the thread runs.
    // The thread holds its own reference to the device while it runs.
    bool Start(CNmeaParser* parser, IBthDevice* device);
    void ResetTimeout() override { m_timerReset = true; }
    // Writes bytes for the receiver (the parser's sigSend, on the reader thread).
    void WriteConnection(const CStrA& bytes);

    // The "nmealog" switch of the [logger] section.
    void SetLogSwitch(bool on) { m_logSwitch = on; }
    bool LogSwitch() const { return m_logSwitch; }

    // The stack's callbacks, on whichever thread the stack uses.
    void OnData(void* context, const uint8_t* bytes, uint32_t count) override;
    void OnDisconnected() override;
    void OnError(void* context, bool* stop) override;

    // sigConnectionLost comes with stop preset to true when the link brought no
    // valid data for too long or went down; a listener that clears stop keeps
    // the reader going (except after a disconnection, which always ends it).

    // The log's time stamp back to "not taken yet" (tests).
    static void ResetSharedState();

protected:
    void Run(uint32_t argument) override;

private:
    std::atomic<bool> m_timerReset{false};
    bool m_logSwitch = false;
    plat::CriticalSection m_receiveLock;
    CStrA m_receive; // guarded by m_receiveLock
    CNmeaParser* m_parser = nullptr;
    IBthDevice* m_device = nullptr;
    IBthConnection* m_pConnection = nullptr;
};
