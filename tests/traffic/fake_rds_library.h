// A receiver library of the test's own, registered under the library's name
// with scripted results: the calls it saw, and records by handle.
#pragma once

#include "platform/library.h"
#include "traffic/rds_library.h"
#include "traffic/tmc_format.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace fake_rds
{
// The scripted library: results to give and the calls it saw.
struct FakeLibrary
{
    int32_t initResult = 0;
    int32_t reInitResult = 1;
    int32_t tunerResult = 1;
    int32_t clearResult = 1;
    uint32_t stationNumber = 0x2401;
    std::u16string stationName = u"VQ RADIO";
    int32_t stationResult = 1;
    std::u16string radiotext = u"Traffic news";
    uint16_t time[7] = {510, 16, 12, 2026, 8, 30, 2};
    uint8_t providerA = 1, providerB = 5;
    std::u16string providerName = u"VQ TMC";
    int32_t rdsHealth = 80;
    int32_t tmcHealth = 2;
    // Filled by init, re-init, uninit, tuner and clear calls only; the reading functions leave no
    // entry, so repeated reads don't disturb a comparison.
    std::vector<std::string> calls;
    // Records by handle; others are made up from the handle.
    std::map<uint32_t, TmcMessageRecord> records;
};
// The library functions are plain function pointers with no context argument, so they reach the
// script through this pointer. It is set only while a ScopedFakeLibrary lives, and calling them
// outside that time would dereference null.
inline FakeLibrary* g_fake = nullptr;

inline void Call(const std::string& text)
{
    g_fake->calls.push_back(text);
}

// Cuts the text to leave room for the terminator: with capacity 8, ten characters become seven
// plus the zero. Capacity must be at least 1, since 0 - 1 wraps to a huge size.
inline void CopyOut(const std::u16string& text, char16_t* out, size_t capacity)
{
    const size_t n = std::min(text.size(), capacity - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
    out[n] = 0;
}

inline int32_t FakeInit(uint32_t window, int32_t port, int32_t baud, uint32_t)
{
    // The window is logged as 0 or 1 because its value can differ between runs: window 5, port 3,
    // baud 9600 gives "InitV4 1 3 9600".
    Call("InitV4 " + std::to_string(window != 0) + " " + std::to_string(port) + " " + std::to_string(baud));
    return g_fake->initResult;
}
inline int32_t FakeReInit() { Call("ReInit"); return g_fake->reInitResult; }
inline int32_t FakeUninit() { Call("Uninit"); return 1; }
inline int32_t FakeTuner(int32_t command, int32_t frequency)
{
    Call("ControlTuner " + std::to_string(command) + " " + std::to_string(frequency));
    return g_fake->tunerResult;
}
inline int32_t FakeStation(uint32_t* number, char16_t* name)
{
    *number = g_fake->stationNumber;
    CopyOut(g_fake->stationName, name, kRdsStationNameChars);
    return g_fake->stationResult;
}
inline int32_t FakeRdsHealth() { return g_fake->rdsHealth; }
inline int32_t FakeRadiotext(char16_t* text)
{
    CopyOut(g_fake->radiotext, text, kRdsRadiotextChars);
    return 1;
}
inline int32_t FakeTime(uint16_t* time)
{
    // The caller's buffer must hold seven values.
    std::copy(g_fake->time, g_fake->time + 7, time);
    return 1;
}
inline int32_t FakeNext() { return 0; }
inline int32_t FakeRead(uint32_t handle, TmcMessageRecord* record)
{
    // A scripted record wins and succeeds for any handle, 7 included.
    auto it = g_fake->records.find(handle);
    if (it != g_fake->records.end())
    {
        *record = it->second;
        return 1;
    }
    // Without a script only the event field is written and the rest of the caller's record stays
    // as it was. Handle 5 gives event 105 and success; handle 7 gives event 107 but returns 0, the
    // way to exercise a failed read.
    record->SetU16(kTmcRecEvent, static_cast<uint16_t>(handle + 100));
    return handle == 7 ? 0 : 1;
}
inline int32_t FakeClear() { Call("ClearTmc"); return g_fake->clearResult; }
inline int32_t FakeProvider(uint8_t* a, uint8_t* b, char16_t* name)
{
    *a = g_fake->providerA;
    *b = g_fake->providerB;
    CopyOut(g_fake->providerName, name, kRdsStationNameChars);
    return 1;
}
inline int32_t FakeTmcHealth() { return g_fake->tmcHealth; }

// Registers the fake under the library's name for the life of the object.
struct ScopedFakeLibrary
{
    FakeLibrary fake;
    // Passing an entry point's name as leaveOut registers the library without that function, so a
    // test can see how loading copes with an incomplete library; null registers all thirteen.
    explicit ScopedFakeLibrary(const char* leaveOut = nullptr)
    {
        // Set before registration, so no function can be reached through the library while the
        // pointer is null. It points into this object, which must therefore stay in place.
        g_fake = &fake;
        // Paired by index with kRdsTmcEntryPoints, so the order here must match that list. The
        // casts drop the signatures, and the compiler would not notice two swapped entries.
        void* const functions[13] = {
            reinterpret_cast<void*>(&FakeInit),      reinterpret_cast<void*>(&FakeReInit),
            reinterpret_cast<void*>(&FakeUninit),    reinterpret_cast<void*>(&FakeTuner),
            reinterpret_cast<void*>(&FakeStation),   reinterpret_cast<void*>(&FakeRdsHealth),
            reinterpret_cast<void*>(&FakeRadiotext), reinterpret_cast<void*>(&FakeTime),
            reinterpret_cast<void*>(&FakeNext),      reinterpret_cast<void*>(&FakeRead),
            reinterpret_cast<void*>(&FakeClear),     reinterpret_cast<void*>(&FakeProvider),
            reinterpret_cast<void*>(&FakeTmcHealth),
        };
        plat::Library::FunctionTable table;
        for (int i = 0; i < 13; i++)
            if (!leaveOut || std::string(leaveOut) != kRdsTmcEntryPoints[i])
                table[kRdsTmcEntryPoints[i]] = functions[i];
        plat::RegisterBuiltinLibrary(kRdsTmcLibraryName, table);
    }
    ~ScopedFakeLibrary()
    {
        // The reverse of construction: the name is withdrawn before the pointer behind its
        // functions is cleared.
        plat::UnregisterBuiltinLibrary(kRdsTmcLibraryName);
        g_fake = nullptr;
    }
};
}
using fake_rds::FakeLibrary;
using fake_rds::ScopedFakeLibrary;
