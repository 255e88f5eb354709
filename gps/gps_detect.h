// Receiver detection: tries each candidate serial port, then each candidate
// Bluetooth device, with a private parser and reader, and reports every
// candidate on which a protocol was recognised within kCandidateWaitMs.
// Everything runs on the detection's own thread; listeners of its signals
// that touch the user interface post their work to the main thread.
#pragma once

#include <atomic>
#include <list>

#include "core/str.h"
#include "gps/bth_stack.h"
#include "gps/gps_reader_thread.h"
#include "gps/spp_reader.h"
#include "platform/sync.h"

class CGpsDetectThread : public CGpsReaderThread
{
public:
    static constexpr uint32_t kCandidateWaitMs = 2500;

    CGpsDetectThread();
    ~CGpsDetectThread() override;

    // Starts a detection over copies of both lists; false while one runs or
    // when the thread did not start.
    bool Start(const std::list<ComPortEntry>& ports, const std::list<IBthDevice*>& devices);

    // Set while no detection runs.
    plat::Event& IdleEvent() { return m_idleEvent; }
    // Candidates on which a protocol was recognised in the current run.
    int DetectionCount() const { return m_detectionCount.load(); }

    CSignalPtr<void(const CStr&)> sigTryingPort;
    CSignalPtr<void(const CStr&)> sigFoundPort;
    CSignalPtr<void(IBthDevice*)> sigTryingBth;
    CSignalPtr<void(IBthDevice*)> sigFoundBth;
    CSignalPtr<void()> sigFinished;

protected:
    void Run(uint32_t argument) override;

private:
    void OnProtocol(int protocol);
    void OnReaderLost(bool& stop);
    // The private parser forgets the protocol it recognised on the last candidate.
    static void ForgetProtocol(CNmeaParser& parser);
    // Waits for a protocol or a loss on the candidate, or a stop.
    void WaitForCandidate();

    std::list<ComPortEntry> m_ports;
    std::list<IBthDevice*> m_devices;
    std::atomic<int> m_detectionCount{0};
    std::atomic<bool> m_found{false};
    plat::Event m_detectEvent{/*manualReset=*/true, /*initialState=*/false};
    plat::Event m_idleEvent{/*manualReset=*/true, /*initialState=*/true};
};
