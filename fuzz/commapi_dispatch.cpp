// Fuzz target: one message of the command interface as a transport hands it
// over, dispatched against fake application services (commands recorded, a
// route editor that counts, main-thread jobs run at once, a message box
// that closes at once, a fix with many satellites). The reply must be empty or a well-formed message whose
// length word is its size.
#include "traffic/commapi.h"

#include <cstddef>
#include <cstdint>

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class CountingEditor : public IRouteEditor
{
public:
    void EnsureStartPoint() override { calls++; }
    void RefreshWaypointList() override { calls++; }
    void ClearRoute() override { calls++; }
    void ClearWaypoints() override { calls++; }
    void SetDestination(const CGeoPoint&, const CStr&, const CStr&, bool) override { calls++; }
    void AddWaypoint(const CGeoPoint&, const CStr&, const CStr&, u32) override { calls++; }
    void SetStartFromGps(bool) override { calls++; }
    u64 calls = 0;
};

class FakeServices : public ICommApiHost
{
public:
    FakeServices()
    {
        fix.mask = 0x7FF;
        for (int i = 1; i <= 20; i++)
            fix.satsInView[i * 3] = GpsSatInfo{static_cast<uint8_t>(i), static_cast<uint16_t>(i * 17), 40};
        for (int i = 1; i <= 14; i++)
            fix.satsUsed.insert(i * 3);
    }
    void PostCommand(const CStr& text) override
    {
        posted += text.GetLength();
        // The box "closes" at once: a waiting message box request ends.
        if (text.Left(16) == CStr(u"ShowMessageBoxEx"))
            plat::OpenNamedEvent(commapi::kMessageBoxEvent, false, false)->Set();
    }
    void GetCurrentFix(CGpsFix& out) override { out = fix; }
    bool RunOnMainThread(const std::function<void()>& job, u32) override
    {
        job();
        return true;
    }
    void ExecuteCommand(const CStr&) override {}
    IRouteEditor* FindRouteEditor() override { return &editor; }
    void BringToFront() override {}
    void MinimizeToShell() override {}
    bool GetConfirmResult(i32& result) override
    {
        result = 1;
        return true;
    }
    CountingEditor editor;
    CGpsFix fix;
    u64 posted = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeServices services;
    static commapi api(services);
    CStrA message(data, static_cast<u32>(size));
    CStrA reply;
    api.Dispatch(message, kCommTransportTcp, reply);
    if (reply.GetLength() > 0)
    {
        Check(reply.GetLength() >= 16);
        const u8* r = reply.GetBytes();
        const u32 total = static_cast<u32>(r[0] | r[1] << 8 | r[2] << 16 | static_cast<u32>(r[3]) << 24);
        Check(total == reply.GetLength());
        const u32 code = static_cast<u32>(r[8] | r[9] << 8 | r[10] << 16 | static_cast<u32>(r[11]) << 24);
        Check(code == kCommReplySuccess || code == kCommReplyFailure);
    }
    return 0;
}
