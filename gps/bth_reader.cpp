/*
 * Feeds bytes from a Bluetooth connection to a parser on a reader thread. The stack's OnData only
 * appends to m_receive under m_receiveLock; each pass of Run parses what has gathered and checks
 * how long ago a valid sentence was seen. Replies travel the other way, from the parser's sigSend
 * through WriteConnection. A loss, whether from a stack callback or from the timeout in Run, goes
 * through OnConnectionLost with a stop flag. The parser is held by plain pointer, so it must
 * outlive the run.
 */
#include "gps/bth_reader.h"

#include "core/text_convert.h"
#include "gps/nmea_log.h"

namespace
{
// The Bluetooth reader's own log time stamp, shared by every Bluetooth reader of the run.
CNmeaLog::Stamp g_logStamp;
}

CGpsBthReader::CGpsBthReader() = default;

CGpsBthReader::~CGpsBthReader()
{
    Stop();
}

void CGpsBthReader::ResetSharedState()
{
    g_logStamp.Forget();
}

bool CGpsBthReader::Start(CNmeaParser* parser, IBthDevice* device)
{
    m_timerReset = false;
    // The earlier run has to end before the pointers change, because its thread works through
    // m_parser and m_device.
    Stop();
    m_parser = parser;
    m_device = device;
    return CGpsReaderThread::Start() == kStarted;
}

void CGpsBthReader::WriteConnection(const CStrA& bytes)
{
    // Null until Run gets a connection and again after its release; bytes sent then are dropped.
    if (m_pConnection)
        m_pConnection->Write(bytes.GetBytes(), bytes.GetLength());
}

void CGpsBthReader::OnData(void*, const uint8_t* bytes, uint32_t count)
{
    plat::CsLock lock(m_receiveLock);
    if (count > 0)
        m_receive.Append(bytes, count);
}

void CGpsBthReader::OnDisconnected()
{
    bool stop = true;
    OnConnectionLost(stop);
    // A link that is down ends the reader whatever the listener said.
    RequestStop();
}

void CGpsBthReader::OnError(void*, bool* stop)
{
    bool fallback = true;
    // Binding to the stack's own flag hands the listener's answer back to it; with a null pointer
    // the local true decides.
    bool& decision = stop ? *stop : fallback;
    OnConnectionLost(decision);
    if (decision)
        RequestStop();
}

void CGpsBthReader::Run(uint32_t)
{
    m_device->AddRef();
    CConnectionPtr sendConnection =
        CSignal::Connect(m_parser->sigSend, MakeDelegate(this, &CGpsBthReader::WriteConnection));
    SignalStarted();
    SetState(GPS_READER_CONNECTING);

    CNmeaLog log;
    if (m_logSwitch && log.Open(g_logStamp.Get(), /*findFreeName=*/false))
    {
        log.Print("?APPENDING_NMEA_LOG\r\n");
        log.Print("?port_name=%s\r\n", WideToUtf8String(m_device->GetName()).c_str());
    }

    while (!m_pConnection && ShouldRun())
    {
        m_pConnection = m_device->Connect(this);
        if (!m_pConnection)
            Pause(kConnectRetryMs);
    }

    m_parser->ResetReceiverState();
    uint32_t lastValid = plat::TickMs();
    int failures = 0;

    while (m_pConnection && ShouldRun())
    {
        const uint32_t passStart = plat::TickMs();
        if (m_timerReset.exchange(false))
            lastValid = passStart;

        m_pConnection->Service();
        if (m_pConnection->IsConnected() && GetState() < GPS_READER_CONNECTED)
            SetState(GPS_READER_CONNECTED);

        {
            // Held through the parse, so OnData waits and its bytes go into the emptied buffer
            // instead of being wiped with the old ones.
            plat::CsLock lock(m_receiveLock);
            if (m_receive.GetLength() > 0)
            {
                log.Print("BTH: GOT SOME DATA, DELTA %d ms\r\n", static_cast<int>(plat::TickMs() - passStart));
                log.Write(m_receive.GetData(), m_receive.GetLength());
                m_parser->ParseBytes(m_receive);
                if (m_parser->SentenceSeen())
                {
                    SetState(GPS_READER_VALID_GPS);
                    lastValid = plat::TickMs();
                }
                else
                {
                    log.Print("BTH: LAST PACKET INVALID");
                    log.Flush();
                }
                m_receive = CStrA();
            }
        }

        const uint32_t now = plat::TickMs();
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFF00 to 0x100 gives
        // 512 ms. Exactly 6000 still waits, 6001 is a timeout.
        if (static_cast<int32_t>(now - lastValid) <= static_cast<int32_t>(kNoDataTimeoutMs))
        {
            Pause(kPassPauseMs);
            log.Flush();
            continue;
        }

        // A whole period without valid data. A link that is up is reported at
        // once; one that is down gets a few more periods to come back.
        lastValid = now;
        // If the flag is still set from before the silence, this period only clears it, and a loss
        // can be reported one period later.
        if (m_parser->SentenceSeen())
            failures = 0;
        else
        {
            log.Print("BTH: RECEIVED NO DATA IN A TIMEOUT PERIOD (%d)\r\n", static_cast<int>(now));
            log.Flush();
            // The counter moves only while the link is down: 1, 2 and 3 pass, the fourth period
            // reports.
            if (m_pConnection->IsConnected() || ++failures > kDownPeriods)
            {
                log.Print("BTH: TIMEOUT OCCURED, ATTEMPTING TERMINATION (%d)\r\n", static_cast<int>(plat::TickMs()));
                log.Flush();
                bool stop = true;
                OnConnectionLost(stop);
                if (stop)
                    break;
                m_parser->ResetReceiverState();
                failures = 0;
            }
        }
        m_parser->ClearSentenceSeen();
        Pause(kPassPauseMs);
        log.Flush();
    }

    log.Close(/*trailer=*/true);
    // A stop during the connection retries arrives here without a connection.
    if (m_pConnection)
        m_pConnection->Release();
    m_pConnection = nullptr;
    sendConnection.Disconnect();
    m_device->Release();
}
