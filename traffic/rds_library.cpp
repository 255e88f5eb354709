/*
 * Joins the library's entry points and its reader thread through one LibraryState, whose mutex
 * both take before touching it. The reader carries out queued tuner requests and polls the source;
 * the source calls back into the session, which feeds the decoder, and the decoder's notices go on
 * to the window. InitV4 must succeed before the station, tuner and health calls give anything;
 * ReInit replaces the session, Uninit drops the decoder's data as well. A session is current only
 * while the state points to it, which tells a replaced reader to fall silent and end.
 */
#include "traffic/rds_library.h"

#include "platform/clock.h"
#include "platform/library.h"
#include "platform/message_target.h"
#include "platform/thread.h"
#include "traffic/rds_decoder.h"
#include "traffic/rds_sources.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace
{
struct TunerRequest
{
    int command = 0;
    int frequency = 0;
};

// One open of the port and its reader thread. The thread holds the session
// while it runs, so a thread that does not stop in time keeps what it uses.
struct Session : RdsSourceSink
{
    std::unique_ptr<RdsSource> source;
    plat::Thread thread;

    void OnGroup(const RdsGroup& group) override;
    void OnFrequency(uint32_t frequency) override;
    void Run();
};

struct LibraryState
{
    std::mutex mutex;
    RdsDecoder decoder;
    uint32_t window = 0;
    int32_t port = 0;
    int32_t baudRate = 0;
    // Stays true after the port fails or ReInit cannot open it again, so that ReInit can be
    // retried; Uninit clears it.
    bool open = false;
    std::shared_ptr<Session> session;
    std::deque<TunerRequest> tuner;
};

LibraryState& State()
{
    static LibraryState* state = new LibraryState; // lives for the process: a late reader may still use it
    return *state;
}

void PostToWindow(uint32_t window, uint32_t message, int64_t value)
{
    if (window != 0)
        plat::PostToTarget(window, message, message == kRdsMsgFrequency ? 1 : 0, value);
}

// Runs on the reader thread without the lock held; groups from a replaced session are dropped.
void Session::OnGroup(const RdsGroup& group)
{
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.session.get() == this)
        s.decoder.Feed(group, plat::TickMs());
}

void Session::OnFrequency(uint32_t frequency)
{
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.session.get() == this)
        PostToWindow(s.window, kRdsMsgFrequency, frequency);
}

void Session::Run()
{
    LibraryState& s = State();
    while (!thread.StopRequested())
    {
        // The queue is swapped out under the lock and worked through without it: Tune and Poll can
        // call back into OnFrequency and OnGroup, which take the same non-recursive mutex.
        std::deque<TunerRequest> requests;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.session.get() == this)
                requests.swap(s.tuner);
        }
        for (const TunerRequest& r : requests)
            source->Tune(r.command, r.frequency, *this);
        const bool ok = source->Poll(*this, kRdsReaderPollMs);
        std::lock_guard<std::mutex> lock(s.mutex);
        // ReInit or Uninit has taken this session out of the state; leaving before PortLost or
        // Tick keeps the old reader away from a decoder that may now serve another session.
        if (s.session.get() != this)
            break;
        if (!ok)
        {
            // The port failed or the receiver went away: ReInit opens it again.
            s.decoder.PortLost();
            break;
        }
        s.decoder.Tick(plat::TickMs());
    }
    // The reader releases its source itself, after the loop has let go of the lock, so that once
    // Join succeeds ReInit can open the same port.
    source.reset();
}

std::shared_ptr<Session> OpenSession(int32_t port, int32_t baudRate)
{
    const std::vector<std::string> ports = RdsReceiverPorts();
    // Port numbers count from 1 over a list read afresh on each call: port 1 is ports[0].
    if (port < 1 || static_cast<size_t>(port) > ports.size())
        return nullptr;
    auto session = std::make_shared<Session>();
    session->source = OpenRdsSource(ports[static_cast<size_t>(port) - 1], baudRate);
    return session->source ? session : nullptr;
}

// Makes the session current and starts its reader. The caller holds the lock, so the reader's
// first look at the state waits until the caller is done.
bool StartSession(LibraryState& s, const std::shared_ptr<Session>& session)
{
    s.session = session;
    s.tuner.clear();
    s.decoder.BeginSession(plat::TickMs());
    Session* raw = session.get();
    std::shared_ptr<Session> keep = session;
    if (!session->thread.Start([raw, keep] { raw->Run(); }, "rdstmc reader"))
    {
        s.session.reset();
        return false;
    }
    return true;
}

// Ends the reader thread of the session taken out of the state (called without the lock).
void EndSession(const std::shared_ptr<Session>& session)
{
    if (!session)
        return;
    // The reader needs the lock to finish its turn, so joining with the lock held could use up the
    // whole 400 ms.
    session->thread.RequestStop();
    if (!session->thread.Join(kRdsReaderStopMs))
        std::fprintf(stderr, "rdstmc: the reader thread did not stop within %u ms; left running\n",
                     static_cast<unsigned>(kRdsReaderStopMs));
}

void CopyText(const std::u16string& text, char16_t* out, int capacity)
{
    const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
    out[n] = 0;
}

int32_t InitV4(uint32_t window, int32_t port, int32_t baudRate, uint32_t)
{
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.open)
        return kRdsTmcInitAlreadyOpen;
    std::shared_ptr<Session> session = OpenSession(port, baudRate);
    if (!session)
        return kRdsTmcInitPortFailed;
    // The decoder is used only under the lock, so this callback reads the window without locking;
    // taking the mutex again would deadlock.
    s.decoder = RdsDecoder([](uint32_t message, int64_t value) { PostToWindow(State().window, message, value); });
    s.window = window;
    s.port = port;
    s.baudRate = baudRate;
    if (!StartSession(s, session))
    {
        s.window = 0;
        return kRdsTmcInitThreadFailed;
    }
    s.open = true;
    return kRdsTmcInitOk;
}

// Takes the session out, stops its reader with the lock free, then opens the same port at the same
// baud rate. The window and the decoder object are kept.
int32_t ReInit()
{
    LibraryState& s = State();
    std::shared_ptr<Session> old;
    int32_t port = 0, baudRate = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.open)
            return 0;
        old = std::move(s.session);
        port = s.port;
        baudRate = s.baudRate;
    }
    EndSession(old);
    std::shared_ptr<Session> session = OpenSession(port, baudRate);
    std::lock_guard<std::mutex> lock(s.mutex);
    // The lock was free meanwhile: Uninit may have closed the library or another call may have put
    // in a session, and then the new one is discarded.
    if (!session || !s.open || s.session)
        return 0;
    return StartSession(s, session) ? 1 : 0;
}

// Closes the state before waiting for the reader, so a reader that is slow to end finds itself
// replaced and posts nothing more. Returns 1 even if nothing was open.
int32_t Uninit()
{
    LibraryState& s = State();
    std::shared_ptr<Session> old;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        old = std::move(s.session);
        s.open = false;
        s.window = 0;
        s.tuner.clear();
        s.decoder = RdsDecoder();
    }
    EndSession(old);
    return 1;
}

// Only queues the request: 1 means accepted, not tuned, because the reader carries it out at the
// start of a later turn. The decoder is told at once.
int32_t ControlTuner(int32_t command, int32_t frequency)
{
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.open || !s.session)
        return 0;
    s.tuner.push_back(TunerRequest{command, frequency});
    s.decoder.Tuned(plat::TickMs());
    return 1;
}

int32_t GetRdsStation(uint32_t* number, char16_t* name)
{
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!number || !name || !s.open || s.decoder.Pi() == 0)
        return 0;
    *number = s.decoder.Pi();
    CopyText(s.decoder.StationName(), name, kRdsStationNameChars);
    return 1;
}

int32_t GetRdsHealth()
{
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.open ? s.decoder.RdsHealth(plat::TickMs()) : 0;
}

int32_t GetRadiotext(char16_t* text)
{
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!text || !s.open || s.decoder.Radiotext().empty())
        return 0;
    CopyText(s.decoder.Radiotext(), text, kRdsRadiotextChars);
    return 1;
}

int32_t GetRdsTime(uint16_t* time)
{
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!time || !s.open || !s.decoder.Clock().set)
        return 0;
    std::copy(s.decoder.Clock().words.begin(), s.decoder.Clock().words.end(), time);
    return 1;
}

// The map is ordered by handle, so this is the lowest one held; 0 can mean none because handles
// count from 1. The message stays in the store.
int32_t GetNextTmcHandle()
{
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto& messages = s.decoder.Messages();
    return messages.empty() ? 0 : static_cast<int32_t>(messages.begin()->first);
}

int32_t ReadTmcData(uint32_t handle, TmcMessageRecord* record)
{
    if (!record)
        return 0;
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.decoder.ReadRecord(handle, *record) ? 1 : 0;
}

int32_t ClearTmc()
{
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.decoder.ClearMessages();
    return 1;
}

int32_t GetSvcProvider(uint8_t* a, uint8_t* b, char16_t* name)
{
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!a || !b || !name || !s.open || s.decoder.Pi() == 0)
        return 0;
    // A number not known yet is -1 in the decoder and goes out as 255.
    const int table = s.decoder.TableNumber();
    const int service = s.decoder.ServiceId();
    *a = table < 0 ? 255 : static_cast<uint8_t>(table);
    *b = service < 0 ? 255 : static_cast<uint8_t>(service);
    CopyText(s.decoder.ProviderName(), name, kRdsStationNameChars);
    return 1;
}

int32_t GetTmcHealth()
{
    LibraryState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.open ? s.decoder.TmcHealth(plat::TickMs()) : 0;
}
}

void RegisterRdsTmcLibrary()
{
    // Assigning to the typed pointers first lets the compiler check the signatures, which the
    // casts to void* below would hide.
    RdsTmcInitV4Fn init = &InitV4;
    RdsTmcCallFn reInit = &ReInit, uninit = &Uninit, rdsHealth = &GetRdsHealth, next = &GetNextTmcHandle,
                 clear = &ClearTmc, tmcHealth = &GetTmcHealth;
    RdsTmcControlTunerFn tuner = &ControlTuner;
    RdsTmcGetRdsStationFn station = &GetRdsStation;
    RdsTmcGetRadiotextFn text = &GetRadiotext;
    RdsTmcGetRdsTimeFn time = &GetRdsTime;
    RdsTmcReadTmcDataFn read = &ReadTmcData;
    RdsTmcGetSvcProviderFn provider = &GetSvcProvider;
    // The order must match kRdsTmcEntryPoints, since the loop pairs name and function by index.
    void* const functions[13] = {
        reinterpret_cast<void*>(init),    reinterpret_cast<void*>(reInit),    reinterpret_cast<void*>(uninit),
        reinterpret_cast<void*>(tuner),   reinterpret_cast<void*>(station),   reinterpret_cast<void*>(rdsHealth),
        reinterpret_cast<void*>(text),    reinterpret_cast<void*>(time),      reinterpret_cast<void*>(next),
        reinterpret_cast<void*>(read),    reinterpret_cast<void*>(clear),     reinterpret_cast<void*>(provider),
        reinterpret_cast<void*>(tmcHealth),
    };
    plat::Library::FunctionTable table;
    for (int i = 0; i < 13; i++)
        table[kRdsTmcEntryPoints[i]] = functions[i];
    plat::RegisterBuiltinLibraryOnce(kRdsTmcLibraryName, std::move(table));
}
