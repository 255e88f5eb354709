// Receiver detection over real pseudo-terminals and a scripted Bluetooth device.
#include <gtest/gtest.h>

#include <mutex>

#include "core/text_convert.h"
#include "gps/gps_detect.h"
#include "tests/gps/gps_test_util.h"
#include "tests/gps/reader_test_util.h"
#include "tests/gps/receiver_log_check.h"

namespace
{
// Lets the detection thread try two pseudo-terminals and a scripted Bluetooth device, and records
// its signals as names in the order they come. The signals are gathered under one lock while the
// test waits for the idle event; Stop must follow before the lists are read, as the finishing
// signal comes after that event.
struct DetectRecorder : CTrackable
{
    explicit DetectRecorder(CGpsDetectThread& detect)
    {
        CSignal::Connect(detect.sigTryingPort, MakeDelegate(this, &DetectRecorder::OnTryingPort));
        CSignal::Connect(detect.sigFoundPort, MakeDelegate(this, &DetectRecorder::OnFoundPort));
        CSignal::Connect(detect.sigTryingBth, MakeDelegate(this, &DetectRecorder::OnTryingBth));
        CSignal::Connect(detect.sigFoundBth, MakeDelegate(this, &DetectRecorder::OnFoundBth));
        CSignal::Connect(detect.sigFinished, MakeDelegate(this, &DetectRecorder::OnFinished));
    }
    void OnTryingPort(const CStr& name) { Add(tried, WideToUtf8String(name)); }
    void OnFoundPort(const CStr& name) { Add(found, WideToUtf8String(name)); }
    void OnTryingBth(IBthDevice* device) { Add(tried, WideToUtf8String(device->GetName())); }
    void OnFoundBth(IBthDevice* device) { Add(found, WideToUtf8String(device->GetName())); }
    void OnFinished() { Add(finished, "finished"); }
    void Add(std::vector<std::string>& list, const std::string& item)
    {
        std::lock_guard<std::mutex> guard(lock);
        list.push_back(item);
    }

    std::mutex lock;
    std::vector<std::string> tried, found, finished;
};

ComPortEntry Port(const PseudoTerminal& pty)
{
    ComPortEntry entry;
    entry.name = Utf8ToWide(pty.SlavePath().c_str(), pty.SlavePath().size());
    return entry;
}
} // namespace

TEST(GpsDetect, ReportsTheCandidatesOnWhichAProtocolIsRecognised)
{
    PseudoTerminal receiver, silent;
    ASSERT_TRUE(receiver.IsOpen() && silent.IsOpen());
    // Sent before the detection starts; the terminal holds the bytes until the port is read.
    ASSERT_TRUE(receiver.Send("\n" + ReadLog("gpslim236.log").substr(0, 2000)));
    ScriptedBthDevice sirf;
    sirf.chunks.push_back({ReadLog("bu303-moving.log").substr(0, 1000), true});

    CGpsDetectThread detect;
    DetectRecorder rec(detect);
    ASSERT_TRUE(detect.Start({Port(receiver), Port(silent)}, {&sirf}));
    // Refused while the first run is going on, and the lists below show that it didn't disturb
    // that run.
    EXPECT_FALSE(detect.Start({}, {})); // one detection at a time
    ASSERT_TRUE(detect.IdleEvent().Wait(20000));
    detect.Stop(); // sigFinished comes just after the idle event

    {
        std::lock_guard<std::mutex> guard(rec.lock);
        // Ports are tried in the order given, then Bluetooth devices. The silent port is tried too
        // but is absent from the found list.
        EXPECT_EQ(rec.tried, (std::vector<std::string>{receiver.SlavePath(), silent.SlavePath(), "Scripted receiver"}));
        EXPECT_EQ(rec.found, (std::vector<std::string>{receiver.SlavePath(), "Scripted receiver"}));
        EXPECT_EQ(rec.finished.size(), 1u);
    }
    // Counts the recognised candidates, not the tried ones: two out of three.
    EXPECT_EQ(detect.DetectionCount(), 2);
    EXPECT_EQ(sirf.References(), 1);

    // Once idle, another detection may start.
    ASSERT_TRUE(detect.Start({}, {}));
    ASSERT_TRUE(detect.IdleEvent().Wait(5000));
    detect.Stop();
    // The count belongs to the latest run, so an empty one takes it from 2 back to 0.
    EXPECT_EQ(detect.DetectionCount(), 0);
}
