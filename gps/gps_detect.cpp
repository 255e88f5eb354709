/*
 * Tries candidates one at a time on the detection thread, serial ports before Bluetooth devices,
 * sharing one parser among them. For each, Run clears the last result, starts a reader and waits
 * on m_detectEvent, which OnProtocol and OnReaderLost set after writing m_found. A candidate is
 * reported only if m_found is still true once its reader has been stopped.
 */
#include "gps/gps_detect.h"

#include <memory>

#include "gps/bth_reader.h"

CGpsDetectThread::CGpsDetectThread() = default;

CGpsDetectThread::~CGpsDetectThread()
{
    Stop();
}

bool CGpsDetectThread::Start(const std::list<ComPortEntry>& ports, const std::list<IBthDevice*>& devices)
{
    if (IsRunning())
        return false;
    Stop(); // an earlier run that has ended
    // The device list is copied as bare pointers with no added reference, so the caller must keep
    // the devices alive during the run.
    m_ports = ports;
    m_devices = devices;
    return CGpsReaderThread::Start() == kStarted;
}

void CGpsDetectThread::OnProtocol(int protocol)
{
    m_found = protocol != 0;
    if (protocol != 0)
        m_detectionCount++;
    m_detectEvent.Set();
}

void CGpsDetectThread::OnReaderLost(bool& stop)
{
    (void)stop; // stays true: the candidate's reader ends
    // A loss cancels a protocol recognised earlier on the same candidate.
    m_found = false;
    m_detectEvent.Set();
}

void CGpsDetectThread::ForgetProtocol(CNmeaParser& parser)
{
    if (parser.CurrentProtocol() == 0)
        return;
    parser.SetCurrentProtocol(0);
    // Nothing is sent: the protocol is not known now.
    parser.RequestProtocol(parser.WantedProtocol(), parser.BaudRate());
    int none = 0;
    CSignal::EmitOneArg(none, parser.sigProtocol);
}

void CGpsDetectThread::WaitForCandidate()
{
    // The limit holds per candidate: four silent ones take about 10 seconds.
    plat::WaitAny({&m_detectEvent, &WakeEvent()}, kCandidateWaitMs);
}

void CGpsDetectThread::Run(uint32_t)
{
    // Reset before SignalStarted, so that whoever that signal releases does not find the event
    // still set from before.
    m_idleEvent.Reset();
    m_detectionCount = 0;
    SignalStarted();

    CNmeaParser parser;
    CConnectionPtr protocolConnection =
        CSignal::Connect(parser.sigProtocol, MakeDelegate(this, &CGpsDetectThread::OnProtocol));

    {
        auto serial = std::make_unique<CGpsSppReader>();
        CConnectionPtr lost =
            CSignal::Connect(serial->sigConnectionLost, MakeDelegate(this, &CGpsDetectThread::OnReaderLost));
        for (const ComPortEntry& port : m_ports)
        {
            if (!ShouldRun())
                break;
            m_found = false;
            CSignal::EmitOneArg(port.name, sigTryingPort);
            ForgetProtocol(parser);
            // Must follow ForgetProtocol, whose signal with protocol 0 reaches OnProtocol and sets
            // this event; otherwise the wait would return at once.
            m_detectEvent.Reset();
            if (serial->Start(&parser, port.name, port.baudRate))
            {
                WaitForCandidate();
                serial->Stop();
                if (m_found)
                    CSignal::EmitOneArg(port.name, sigFoundPort);
            }
        }
    }

    {
        auto bluetooth = std::make_unique<CGpsBthReader>();
        CConnectionPtr lost =
            CSignal::Connect(bluetooth->sigConnectionLost, MakeDelegate(this, &CGpsDetectThread::OnReaderLost));
        for (IBthDevice* device : m_devices)
        {
            if (!ShouldRun())
                break;
            m_found = false;
            CSignal::EmitOneArg(device, sigTryingBth);
            ForgetProtocol(parser);
            m_detectEvent.Reset();
            if (bluetooth->Start(&parser, device))
            {
                WaitForCandidate();
                bluetooth->Stop();
                if (m_found)
                    CSignal::EmitOneArg(device, sigFoundBth);
            }
        }
    }

    // Not running any more before anyone sees the idle event, so a new
    // detection can start as soon as it is set.
    RequestStop();
    // Also reached after an early stop, so waiters are released with candidates left untried.
    m_idleEvent.Set();
    CSignal::EmitNoArgs(sigFinished);
}
