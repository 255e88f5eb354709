// Keystrokes on the address screen, in-process on the headless display with
// the kit's maps (Berlin as "deu", West Oakland as "usa"): each typed key
// from the on-screen key's tap (it types on release) to the next repainted
// frame, so the search, the count, the enabled keys and the drawing are in.
// - Berlin's towns: "ber";
// - Berlin's streets: "max-born", "dorp", "abtstrasse" (the list that
//   opens on a small count is closed before the next key, as a user typing
//   on would);
// - West Oakland's streets: "7th", "willow";
// - house numbers on a generated street of 2,000 numbers: "1999", "250",
//   "7" (the number forms are built at a lookup's first key, reused after).
// Goal: p99 at most 16 ms (one frame). Each run types every text ten times.
#include "core/text_convert.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/address_vars.h"
#include "dialogs/destination/house_num_dialog.h"
#include "dialogs/destination/lookup_dialog.h"
#include "dialogs/destination/final_select_dialog.h"
#include "gui/dialog_manager.h"
#include "platform/safe_file.h"
#include "shell/command.h"
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"
#include "tests/scene/kit_maps.h"
#include "tests/support/scripted_app.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr int kRepeats = 10;
// Max-Born-Straße, a street of the kit's Berlin the numbers are put on.
constexpr i32 kBerlinStreet = 40;

using Clock = std::chrono::steady_clock;

KitMaps& Maps()
{
    static KitMaps maps;
    return maps;
}

std::unique_ptr<ScriptedApp> NewApp()
{
    g_frameState = FrameState{};
    g_busyCount = 0;
    plat::SetDeviceRoot(ShippedAppRoot());
    SetDeviceScreenSize(800, 480);
    plat::RemoveFile(ShippedAppRoot() + "/app/cvars.bin");
    const std::filesystem::path data = std::filesystem::path(ShippedAppRoot()) / "vqdb_data";
    std::filesystem::remove_all(data);
    std::filesystem::create_directory_symlink(Maps().folder, data);
    auto app = std::make_unique<ScriptedApp>();
    FrameRunOptions options;
    options.headless = true;
    options.idleWaitMs = 0;
    options.maxFrames = 100000000;
    options.startSettings.push_back({CStr(u"skingDlg.autoDayNight"), CStr(u"false")});
    options.startSettings.push_back({CStr(u"langID"), CStr(u"9")});
    app->SetRunOptions(options);
    return app;
}

enum class Field
{
    Town,
    Street,
    Number
};

struct Typing
{
    const char* country; // "deu" or "usa"
    Field field;
    std::vector<const char16_t*> texts;
};

// Types every text kRepeats times, one key per frame, and gives the times
// from each key's tap to the next presented frame, in milliseconds.
std::vector<double> TypeKeys(const Typing& typing, std::string& error)
{
    std::vector<double> times;
    auto app = NewApp();
    std::vector<HouseNumber> numbers;
    for (i32 n = 1; n <= 2000; n++)
    {
        HouseNumber h;
        h.number = n;
        h.latitude = 52 * 3600000 + 1548000 + 8 * n;
        h.longitude = 13 * 3600000 + 1872000 + 8 * n;
        numbers.push_back(h);
    }
    // The keys to type, with an empty text where the input is cleared.
    std::vector<CStr> keys;
    for (int r = 0; r < kRepeats; r++)
        for (const char16_t* text : typing.texts)
        {
            keys.push_back(CStr());
            for (const char16_t* c = text; *c; c++)
                keys.push_back(CStr(std::u16string(1, *c).c_str()));
        }
    size_t next = 0;
    bool opened = false;
    bool waiting = false;
    Clock::time_point tapped;
    app->onPresent = [&](const plat::Display&) {
        if (waiting && app->GetPendingTestKeys().IsEmpty())
        {
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - tapped).count());
            waiting = false;
        }
    };
    app->script = [&](int frame) {
        if (frame < 5 || waiting)
            return;
        CAddressDialog& address = app->GetAddressDialog();
        CLookupDialog& lookup = app->GetLookupDialog();
        if (!opened)
        {
            opened = true;
            if (app->GetGeocoder().SelectCountryByName(CStr(Utf8ToWide(CStrA(typing.country)))) != 1)
            {
                error = "the kit has no address database for this country";
                app->PostQuit(0);
                return;
            }
            g_addrCountry.Set(app->GetGeocoder().GetSelectedCountryIndex());
            ExecuteCommand(u"AddressBook");
            if (typing.field == Field::Number)
            {
                g_addrStreet.Set(kBerlinStreet);
                address.m_houseNumberList = numbers;
                address.m_houseNumberListStreet = kBerlinStreet;
                address.RunHouseNumberAction(kHouseNumberChoiceNumber);
            }
            else
                CSignal::EmitNoArgs((typing.field == Field::Town ? address.m_citySel : address.m_streetSel).m_onClicked);
            return;
        }
        // A list that opened by itself goes, as for a user who types on.
        if (GetTopDialog() == &app->GetFinalSelectDialog())
        {
            ExecuteCommand(u"CloseDialog");
            return;
        }
        if (GetTopDialog() != &lookup)
        {
            error = "the lookup is not on top";
            app->PostQuit(0);
            return;
        }
        if (next == keys.size())
        {
            app->PostQuit(0);
            return;
        }
        const CStr key = keys[next++];
        if (key.IsEmpty())
        {
            lookup.ClearInput(false);
            return;
        }
        tapped = Clock::now();
        waiting = true;
        ExecuteCommand((CStr(u"TestKeys ") + key).GetString());
    };
    app->RunApp();
    if (error.empty() && app->GetRefusedTestKeys() != 0)
        error = "a key was disabled";
    return times;
}

void Report(benchmark::State& state, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const auto at = [&](double share) {
        return times[std::min(times.size() - 1, static_cast<size_t>(share * static_cast<double>(times.size())))];
    };
    state.counters["keys"] = static_cast<double>(times.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = times.back();
}

void Run(benchmark::State& state, const Typing& typing)
{
    if (ShippedAppRoot().empty() || Maps().folder.empty())
    {
        state.SkipWithError("the shipped packs or the kit's maps could not be made");
        return;
    }
    std::vector<double> all;
    for (auto _ : state)
    {
        std::string error;
        std::vector<double> times = TypeKeys(typing, error);
        if (!error.empty() || times.empty())
        {
            state.SkipWithError(error.empty() ? "no key was typed" : error.c_str());
            return;
        }
        all.insert(all.end(), times.begin(), times.end());
    }
    Report(state, all);
}

void BM_BerlinTownKeys(benchmark::State& state)
{
    Run(state, {"deu", Field::Town, {u"ber"}});
}
void BM_BerlinStreetKeys(benchmark::State& state)
{
    Run(state, {"deu", Field::Street, {u"max-born", u"dorp", u"abtstrasse"}});
}
void BM_WestOaklandStreetKeys(benchmark::State& state)
{
    Run(state, {"usa", Field::Street, {u"7th", u"willow"}});
}
void BM_HouseNumberKeysOf2000(benchmark::State& state)
{
    Run(state, {"deu", Field::Number, {u"1999", u"250", u"7"}});
}
BENCHMARK(BM_BerlinTownKeys)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BerlinStreetKeys)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WestOaklandStreetKeys)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HouseNumberKeysOf2000)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
