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
// Beside the times, callgrind's instructions per key (from each tap to its
// frame, all threads) for Berlin's streets and the house numbers, typed
// once under callgrind.
#include "bench/bench_app.h"
#include "bench/callgrind_count.h"
#include "bench/key_typing.h"
#include "core/text_convert.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/address_vars.h"
#include "dialogs/destination/house_num_dialog.h"
#include "dialogs/destination/lookup_dialog.h"
#include "dialogs/destination/final_select_dialog.h"
#include "gui/dialog_manager.h"
#include "shell/command.h"
#include "tests/scene/kit_maps.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr int kRepeats = 10;
// Max-Born-Straße, a street of the kit's Berlin the numbers are put on.
constexpr i32 kBerlinStreet = 40;

KitMaps& Maps()
{
    static KitMaps maps;
    return maps;
}

// The callgrind child: the compiled maps and the typing (its index in
// kCounted) passed by the parent.
constexpr const char* kMapsVariable = "VQ_BENCH_ADDRESS_MAPS";
constexpr const char* kTypingVariable = "VQ_BENCH_ADDRESS_TYPING";
constexpr const char* kCallgrindPassFlag = "--callgrind-keys";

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

// Types every text `repeats` times, one key per frame, and gives the times
// from each key's tap to the next presented frame, in milliseconds. With
// collect, callgrind collects from each tap to its frame only.
std::vector<double> TypeKeys(const Typing& typing, const std::string& maps, int repeats, bool collect,
                             std::string& error)
{
    auto app = NewBenchApp(ShippedAppRoot(), /*idleWaitMs=*/0, /*maxFrames=*/100000000, maps);
    std::vector<HouseNumber> numbers;
    for (i32 n = 1; n <= 2000; n++)
    {
        HouseNumber h;
        h.number = n;
        h.latitude = 52 * 3600000 + 1548000 + 8 * n;
        h.longitude = 13 * 3600000 + 1872000 + 8 * n;
        numbers.push_back(h);
    }
    std::vector<std::u16string> texts(typing.texts.begin(), typing.texts.end());
    BenchKeyTyping typed(*app, texts, repeats, collect);
    bool opened = false;
    app->script = [&](int frame) {
        if (frame < 5 || typed.Waiting())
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
        typed.Step(lookup);
    };
    app->RunApp();
    if (error.empty() && app->GetRefusedTestKeys() != 0)
        error = "a key was disabled";
    return typed.times;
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
        std::vector<double> times = TypeKeys(typing, Maps().folder, kRepeats, false, error);
        if (!error.empty() || times.empty())
        {
            state.SkipWithError(error.empty() ? "no key was typed" : error.c_str());
            return;
        }
        all.insert(all.end(), times.begin(), times.end());
    }
    ReportKeyTimes(state, all);
}

const Typing kBerlinTowns{"deu", Field::Town, {u"ber"}};
const Typing kBerlinStreets{"deu", Field::Street, {u"max-born", u"dorp", u"abtstrasse"}};
const Typing kWestOaklandStreets{"usa", Field::Street, {u"7th", u"willow"}};
const Typing kHouseNumbers{"deu", Field::Number, {u"1999", u"250", u"7"}};
// The typings counted under callgrind.
const Typing* const kCounted[] = {&kBerlinStreets, &kHouseNumbers};

void BM_BerlinTownKeys(benchmark::State& state)
{
    Run(state, kBerlinTowns);
}
void BM_BerlinStreetKeys(benchmark::State& state)
{
    Run(state, kBerlinStreets);
}
void BM_WestOaklandStreetKeys(benchmark::State& state)
{
    Run(state, kWestOaklandStreets);
}
void BM_HouseNumberKeysOf2000(benchmark::State& state)
{
    Run(state, kHouseNumbers);
}
BENCHMARK(BM_BerlinTownKeys)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BerlinStreetKeys)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WestOaklandStreetKeys)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HouseNumberKeysOf2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The keys of one typing (each text once), for the instructions per key.
size_t KeyCount(const Typing& typing)
{
    size_t n = 0;
    for (const char16_t* text : typing.texts)
        n += std::u16string(text).size();
    return n;
}

// The child's side of BM_KeyInstructions: each text typed once.
int RunCallgrindPass()
{
    const char* maps = std::getenv(kMapsVariable);
    const char* which = std::getenv(kTypingVariable);
    const size_t index = which ? std::strtoul(which, nullptr, 10) : 0;
    if (!maps || index >= std::size(kCounted))
        return 1;
    std::string error;
    const std::vector<double> times = TypeKeys(*kCounted[index], maps, 1, true, error);
    return error.empty() && times.size() == KeyCount(*kCounted[index]) ? 0 : 1;
}

// Instructions per key under callgrind: 0 Berlin's streets, 1 the house
// numbers.
void BM_KeyInstructions(benchmark::State& state)
{
    if (ShippedAppRoot().empty() || Maps().folder.empty())
    {
        state.SkipWithError("the shipped packs or the kit's maps could not be made");
        return;
    }
    const size_t index = static_cast<size_t>(state.range(0));
    setenv(kMapsVariable, Maps().folder.c_str(), 1);
    setenv(kTypingVariable, std::to_string(index).c_str(), 1);
    const uint64_t instructions = MeasureInstructions(state, kCallgrindPassFlag);
    state.counters["instructions_per_key"] =
        static_cast<double>(instructions) / static_cast<double>(KeyCount(*kCounted[index]));
    state.SetLabel(index == 0 ? "Berlin streets" : "house numbers of 2,000");
}
BENCHMARK(BM_KeyInstructions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOrPass(argc, argv, kCallgrindPassFlag, RunCallgrindPass);
}
