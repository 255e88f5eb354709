/*
 * Runs the RDS-TMC receiver library from the main thread and turns its posted messages and polled
 * values into fields and hook calls. Open loads the library, resolves its functions, registers the
 * hidden window and starts the port; the state stays starting until HandleMessage sees the ready
 * message and the tuner command is accepted. While running, HandleMessage takes the posted changes
 * and OnTimer polls health and provider. Fields are written before their hook runs, so an owner
 * reads the new value inside the hook. Stop undoes Open and runs no hook itself, so its callers
 * announce the change where needed.
 */
#include "traffic/rds_tmc_driver.h"

#include "platform/clock.h"
#include "platform/main_timers.h"
#include "shell/app_frame.h"
#include "shell/frame_state.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace
{
constexpr int32_t kTunerCommands[11] = {0x4F, 1, 0, 0x11, 0x10, 0x21, 0x20, 0x31, 0x30, 0x41, 0x40};

// The library's fixed-size text buffers: up to the terminator, never past the end.
std::u16string FromBuffer(const char16_t* text, size_t capacity)
{
    size_t n = 0;
    // The length test comes before the read of text[n], so a full buffer without a terminator
    // yields exactly capacity characters.
    while (n < capacity && text[n] != 0)
        n++;
    return std::u16string(text, n);
}

// The type of the destination pointer decides the signature the address is called with, so each
// name index must be paired with the matching EntryPoints member.
template <class F> void Resolve(const plat::Library& library, const char* name, F& out)
{
    out = reinterpret_cast<F>(library.Find(name));
}
}

int32_t RdsTmcTunerCommand(int32_t mode)
{
    // Mode 0 gives 0x4F (seek), mode 1 gives 1 (tune), mode 3 gives 0x11. Mode 2 gives 0, the same
    // value as a mode outside the table.
    return mode >= 0 && mode <= 10 ? kTunerCommands[mode] : 0;
}

CRdsTmcDriver::~CRdsTmcDriver()
{
    Close();
    // Close refuses when the state is off or closing, so a library or window still held in those
    // states is released by Stop here.
    if (state != kRdsTmcOff || m_library.IsLoaded() || m_window.IsRegistered())
        Stop();
}

bool CRdsTmcDriver::ResolveEntryPoints()
{
    Resolve(m_library, kRdsTmcEntryPoints[0], m_fn.initV4);
    Resolve(m_library, kRdsTmcEntryPoints[1], m_fn.reInit);
    Resolve(m_library, kRdsTmcEntryPoints[2], m_fn.uninit);
    Resolve(m_library, kRdsTmcEntryPoints[3], m_fn.controlTuner);
    Resolve(m_library, kRdsTmcEntryPoints[4], m_fn.getRdsStation);
    Resolve(m_library, kRdsTmcEntryPoints[5], m_fn.getRdsHealth);
    Resolve(m_library, kRdsTmcEntryPoints[6], m_fn.getRadiotext);
    Resolve(m_library, kRdsTmcEntryPoints[7], m_fn.getRdsTime);
    Resolve(m_library, kRdsTmcEntryPoints[8], m_fn.getNextTmcHandle);
    Resolve(m_library, kRdsTmcEntryPoints[9], m_fn.readTmcData);
    Resolve(m_library, kRdsTmcEntryPoints[10], m_fn.clearTmc);
    Resolve(m_library, kRdsTmcEntryPoints[11], m_fn.getSvcProvider);
    Resolve(m_library, kRdsTmcEntryPoints[12], m_fn.getTmcHealth);
    // A library without all of them is not used: every call goes through them.
    for (const char* name : kRdsTmcEntryPoints)
    {
        if (!m_library.Find(name))
        {
            Log(std::string("entry point missing: ") + name);
            // The table is emptied together with the unload, because addresses resolved from an
            // unloaded library must not be called. Open can then return without calling Stop.
            m_fn = EntryPoints{};
            m_library.Unload();
            return false;
        }
    }
    return true;
}

bool CRdsTmcDriver::CreateHiddenWindow()
{
    plat::MessageQueue* queue = m_queue;
    if (!queue && g_pApp)
        queue = &g_pApp->GetMessageQueue();
    if (!queue)
        return false;
    // The callbacks of the window and the timer capture this, so both have to be gone before the
    // driver is destroyed; Stop sees to that.
    if (!m_window.Register(*queue, [this](const plat::TargetMessage& m) { HandleMessage(m.message, m.detail, m.value); }))
        return false;
    m_timer = plat::SetFreeTimer(kRdsTmcTimerMs, [this](uint32_t) { OnTimer(); });
    if (m_timer == 0)
    {
        // Window and timer exist together or not at all: without the timer, health would not be
        // polled and a lost receiver would not be re-initialised.
        m_window.Unregister();
        return false;
    }
    return true;
}

void CRdsTmcDriver::DestroyHiddenWindow()
{
    if (m_timer != 0)
        plat::MainTimers().Kill(m_timer);
    // Zero marks the timer as gone, so a second call does not kill an id that may no longer be
    // ours.
    m_timer = 0;
    m_window.Unregister();
}

bool CRdsTmcDriver::Open()
{
    if (state != kRdsTmcOff)
    {
        Log("RdsTmc already running");
        return false;
    }
    m_library.Unload();
    RegisterRdsTmcLibrary();
    if (!m_library.Load(kRdsTmcLibraryName))
    {
        Log("dll load failed");
        return false;
    }
    if (!ResolveEntryPoints())
        return false;
    // The window has to exist before initV4, which is given its id as the place to post to.
    if (!CreateHiddenWindow())
    {
        Stop();
        Log("create window and timer failed");
        return false;
    }
    char line[32];
    std::snprintf(line, sizeof line, "Opening port %d", port);
    Log(line);
    const int32_t result = m_fn.initV4(m_window.Id(), port, baudRate, kRdsTmcOptionWord);
    if (result == kRdsTmcInitOk)
    {
        // The state is set without a hook, so a caller that keeps a copy of it has to read it
        // again after Open.
        state = kRdsTmcStarting;
        Log("RdsTmc_Init ok");
        return true;
    }
    static const char* const kFailures[5] = {"OPEN_COM_FAILED Failed", "OPEN_LOG_FAILED Failed",
                                              "OPEN_SIM_FAILED Failed", "OPEN_THREAD_FAILED Failed",
                                              "OPEN_ALLREADY_OPEN Failed"};
    // Results 1 to 5 pick entries 0 to 4, so 3 logs "OPEN_SIM_FAILED Failed"; a result outside
    // that range gets the general text.
    Log(result >= 1 && result <= 5 ? kFailures[result - 1] : "Something Failed");
    // The state is still off here, so Stop skips clearTmc but still calls uninit before it drops
    // the window and the library.
    Stop();
    return false;
}

bool CRdsTmcDriver::Close()
{
    if (state == kRdsTmcStarting)
    {
        // The library is still starting: wait (bounded) for it to say ready
        // or lost, handling the window's other messages meanwhile.
        state = kRdsTmcClosing;
        const uint32_t start = plat::TickMs();
        for (;;)
        {
            // The unsigned subtraction gives the right elapsed time even when the tick counter
            // wraps. After 3200 ms the signed result is -200, which ends the wait.
            const int32_t left = static_cast<int32_t>(kRdsTmcCloseWaitMs - (plat::TickMs() - start));
            if (left <= 0 || !m_window.IsRegistered())
                break;
            plat::TargetMessage m;
            // Waiting in slices of at most 50 ms lets the loop look at the deadline and the
            // window's registration again between messages.
            if (!m_window.Take(m, static_cast<uint32_t>(std::min<int32_t>(left, 50))))
                continue;
            // Ready and lost both end the start, so either one ends the wait. Neither is passed to
            // HandleMessage, as Stop follows directly.
            if (m.message == kRdsMsgLost || m.message == kRdsMsgReady)
                break;
            // No case of HandleMessage acts in the closing state, so this takes messages off the
            // queue without changing fields or running hooks.
            HandleMessage(m.message, m.detail, m.value);
        }
    }
    else if (state != kRdsTmcLost && state != kRdsTmcRunning)
    {
        return false;
    }
    Stop();
    return true;
}

void CRdsTmcDriver::Stop()
{
    Log("stopping...");
    // The order matters: the library is called first, while its functions are still mapped and its
    // window still exists; then the window goes, then the library, then the pointers into it.
    if (state != kRdsTmcOff && m_fn.clearTmc)
        m_fn.clearTmc();
    messageCount = 0;
    if (m_fn.uninit)
        m_fn.uninit();
    DestroyHiddenWindow();
    m_library.Unload();
    m_fn = EntryPoints{};
    // Port, baud rate, tuner mode and frequency are not reset, so the next Open starts with the
    // same settings.
    state = kRdsTmcOff;
    rdsHealth = 0;
    station = 0;
    stationName.clear();
    radiotext.clear();
    rdsTime.fill(0);
    tmcHealth = 0;
    providerA = 0;
    providerB = 0;
    providerName.clear();
}

void CRdsTmcDriver::ReadMessage(uint32_t handle, TmcMessageRecord& out)
{
    out.Clear();
    if (state == kRdsTmcOff || !m_fn.readTmcData)
        return;
    // Any result but 1 clears the record again, so a caller does not see one that was filled only
    // in part.
    if (m_fn.readTmcData(handle, &out) != 1)
        out.Clear();
}

bool CRdsTmcDriver::ControlTuner(int32_t command, int32_t frequency)
{
    return state != kRdsTmcOff && m_fn.controlTuner && m_fn.controlTuner(command, frequency) == 1;
}

void CRdsTmcDriver::OpenLog(bool enable, const std::string& path)
{
    logOn = enable ? 1 : 0;
    logPath = path;
    if (!enable)
        return;
    // Truncation starts a new log each time; Log then opens the file for appending on every line
    // and keeps no handle in between. A file that cannot be opened costs only the log text.
    std::ofstream log(path, std::ios::out | std::ios::trunc);
    if (log)
        log << plat::TickMs() << " Log Started\n";
}

void CRdsTmcDriver::Log(const std::string& text)
{
    if (!logOn)
        return;
    std::ofstream log(logPath, std::ios::out | std::ios::app);
    if (log)
        log << plat::TickMs() << ' ' << text << '\n';
}

void CRdsTmcDriver::OnTimer()
{
    if (state == kRdsTmcLost)
    {
        // Success only leads back to starting: the library has to post ready again, and the tuner
        // command is then sent anew. Failure turns the driver off, and the owner is told.
        if (m_fn.reInit() == 1)
        {
            state = kRdsTmcStarting;
        }
        else
        {
            Stop();
            hooks[kHookStateChanged].Run();
        }
        return;
    }
    if (state != kRdsTmcRunning)
        return;
    const int32_t health = m_fn.getRdsHealth();
    if (health != rdsHealth)
    {
        rdsHealth = health;
        hooks[kHookRdsHealth].Run();
    }
    // The hook just run may have stopped the driver, which empties the function table, so the
    // state is checked again before the next library call.
    if (state != kRdsTmcRunning)
        return;
    const int32_t tmc = m_fn.getTmcHealth();
    if (tmc != tmcHealth)
    {
        tmcHealth = tmc;
        hooks[kHookStateChanged].Run();
    }
    if (state != kRdsTmcRunning)
        return;
    uint8_t a = 0, b = 0;
    char16_t name[kRdsStationNameChars] = {};
    // A value of 255 in either number counts as no provider. Such an answer, like an empty name,
    // leaves the last known provider in place.
    if (m_fn.getSvcProvider(&a, &b, name) == 1 && a != 255 && b != 255)
    {
        std::u16string text = FromBuffer(name, kRdsStationNameChars);
        if (!text.empty() && (a != providerA || b != providerB || text != providerName))
        {
            providerA = a;
            providerB = b;
            providerName = std::move(text);
            hooks[kHookProvider].Run();
        }
    }
}

void CRdsTmcDriver::ClearProvider()
{
    if (providerA != 0 || providerB != 0 || !providerName.empty())
    {
        providerA = 0;
        providerB = 0;
        providerName.clear();
        hooks[kHookProvider].Run();
    }
}

void CRdsTmcDriver::HandleMessage(uint32_t message, uint64_t detail, int64_t value)
{
    switch (message)
    {
    case kRdsMsgFrequency:
        // A report counts as new when either the frequency or its detail differs. The stored
        // frequency is also the one sent with the tuner command at the next ready message.
        if (state == kRdsTmcRunning
            && (static_cast<int32_t>(value) != frequency || static_cast<int32_t>(detail) != frequencyDetail))
        {
            frequency = static_cast<int32_t>(value);
            frequencyDetail = static_cast<int32_t>(detail);
            hooks[kHookFrequency].Run();
        }
        break;
    case kRdsMsgLost:
        if (state == kRdsTmcStarting)
        {
            // Loss during the start changes only the state and runs no hook; the next timer tick
            // tries to re-initialise.
            state = kRdsTmcLost;
        }
        else if (state == kRdsTmcRunning)
        {
            state = kRdsTmcLost;
            hooks[kHookStateChanged].Run();
            // Each step checks the state again because the hook before it may have stopped the
            // driver. Each field is reset before its own hook, and a field that is already empty
            // triggers none.
            if (state == kRdsTmcLost && rdsHealth != 0)
            {
                rdsHealth = 0;
                hooks[kHookRdsHealth].Run();
            }
            if (state == kRdsTmcLost && station != 0)
            {
                station = 0;
                hooks[kHookStation].Run();
            }
            if (state == kRdsTmcLost && !stationName.empty())
            {
                stationName.clear();
                hooks[kHookStationName].Run();
            }
            if (state == kRdsTmcLost && !radiotext.empty())
            {
                radiotext.clear();
                hooks[kHookRadiotext].Run();
            }
            if (state == kRdsTmcLost && TimeSet())
            {
                rdsTime.fill(0);
                hooks[kHookTime].Run();
            }
            if (state == kRdsTmcLost)
                ClearProvider();
        }
        break;
    case kRdsMsgReady:
        if (state == kRdsTmcStarting)
        {
            // The mode and frequency chosen before or during the start take effect here. A refused
            // command stops the driver instead of leaving it running untuned.
            if (m_fn.controlTuner(RdsTmcTunerCommand(tunerMode), frequency) == 1)
            {
                state = kRdsTmcRunning;
                // Health starts at 1 before the hook runs, so the owner sees this value until a
                // poll returns a different one.
                tmcHealth = 1;
                hooks[kHookStateChanged].Run();
            }
            else
            {
                Stop();
                hooks[kHookStateChanged].Run();
            }
        }
        break;
    case kRdsMsgTmcAdded:
    case kRdsMsgTmcUpdated:
    case kRdsMsgTmcRemoved:
        // Message changes are accepted while starting or lost too, not just while running; off and
        // closing ignore them.
        if (state == kRdsTmcStarting || state == kRdsTmcLost || state == kRdsTmcRunning)
        {
            const uint32_t handle = static_cast<uint32_t>(value);
            if (message == kRdsMsgTmcAdded)
            {
                // The count changes before the hook, so the owner sees the new total. The handle
                // is a local, and its pointer is good only during the call.
                messageCount++;
                hooks[kHookMessageAdded].Run(&handle);
            }
            else if (message == kRdsMsgTmcUpdated)
            {
                hooks[kHookMessageUpdated].Run(&handle);
            }
            else
            {
                messageCount--;
                hooks[kHookMessageRemoved].Run(&handle);
            }
        }
        break;
    case kRdsMsgRadiotext:
        if (state == kRdsTmcRunning)
        {
            char16_t text[kRdsRadiotextChars] = {};
            if (m_fn.getRadiotext(text) != 0)
            {
                std::u16string t = FromBuffer(text, kRdsRadiotextChars);
                if (t != radiotext)
                {
                    radiotext = std::move(t);
                    hooks[kHookRadiotext].Run();
                }
            }
        }
        break;
    case kRdsMsgTime:
        if (state == kRdsTmcRunning)
        {
            uint16_t time[kRdsTimeWords] = {};
            // Only the low byte of word 0 decides whether the time is new: 0x0105 after 0x0205 is
            // not copied, while 0x0106 replaces all seven words.
            if (m_fn.getRdsTime(time) == 1 && (time[0] & 0xFF) != (rdsTime[0] & 0xFF))
            {
                std::copy(std::begin(time), std::end(time), rdsTime.begin());
                hooks[kHookTime].Run();
            }
        }
        break;
    case kRdsMsgStation:
        if (state == kRdsTmcRunning)
        {
            uint32_t number = 0;
            char16_t name[kRdsStationNameChars] = {};
            if (m_fn.getRdsStation(&number, name) == 1)
            {
                if (number != station)
                {
                    station = number;
                    hooks[kHookStation].Run();
                }
                std::u16string n = FromBuffer(name, kRdsStationNameChars);
                if (n != stationName)
                {
                    stationName = std::move(n);
                    hooks[kHookStationName].Run();
                }
            }
            else
            {
                if (station != 0)
                {
                    station = 0;
                    hooks[kHookStation].Run();
                }
                if (!stationName.empty())
                {
                    stationName.clear();
                    hooks[kHookStationName].Run();
                }
            }
            // Without a station, radiotext, time and provider no longer belong to anything and are
            // cleared. The state is checked because the station hooks may have stopped the driver.
            if (station == 0 && state == kRdsTmcRunning)
            {
                if (!radiotext.empty())
                {
                    radiotext.clear();
                    hooks[kHookRadiotext].Run();
                }
                if (TimeSet())
                {
                    rdsTime.fill(0);
                    hooks[kHookTime].Run();
                }
                ClearProvider();
            }
        }
        break;
    default:
        break;
    }
}
