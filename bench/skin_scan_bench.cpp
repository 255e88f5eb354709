// The skin dialog's scan of the skins folder (start-up, each show of the
// dialog, each load of its skin): 50 skins, each description pack mounted
// once to read its name. And the map label splitter, which runs for every
// name label of every frame: a label of about 40 units with both spellings in
// both parts. Goal: at most 200 ns per label.
#include "bench/temp_dir.h"
#include "core/fsys.h"
#include "core/text_convert.h"
#include "dialogs/settings/skin_dialog.h"
#include "mapdata/map_label.h"
#include "tools/vqpack/pack_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace
{
constexpr int kSkins = 50;

void BM_ScanSkins(benchmark::State& state)
{
    BenchTempDir dir;
    std::filesystem::create_directories(dir.Path("skins"));
    for (int i = 0; i < kSkins; i++)
    {
        char name[32];
        std::snprintf(name, sizeof name, "skin%02d", i);
        PackWriter description;
        description.AddFile("id.tag", "\xEF\xBB\xBF" "Skin " + std::to_string(i) + " (day)");
        PackWriter skin;
        skin.AddFile("dlg/screen_n.sdf", std::string(2048, '\x11'));
        if (!description.Write(dir.Path("skins/") + name + ".inf") ||
            !skin.Write(dir.Path("skins/") + name + ".fpak"))
        {
            state.SkipWithError("the packs could not be written");
            return;
        }
    }
    fsys::CFileSystem fs;
    fs.AddLink(u"skins", Utf8ToWide(dir.Path("skins").c_str(), dir.Path("skins").size()));
    CSkinDialog skin;
    skin.SetFileSystem(&fs);
    for (auto _ : state)
    {
        skin.ScanSkins();
        benchmark::DoNotOptimize(g_skinFiles.GetSize());
    }
    if (g_skinFiles.GetSize() != kSkins)
        state.SkipWithError("the scan did not find every skin");
    state.counters["skins"] = kSkins;
}
BENCHMARK(BM_ScanSkins)->Unit(benchmark::kMillisecond);

void BM_SplitMapLabel(benchmark::State& state)
{
    // "Nativename\x07Latinname|Strassen\x07Streets~x" padded to 40 units.
    CStr label;
    for (const char* p = "Hauptstr\x07Main St 12|Bahnhofstr\x07Station Rd~ab"; *p; p++)
        label += static_cast<char16_t>(*p);
    g_mapLabelSpelling.Set(static_cast<i32>(state.range(0)));
    CStr first;
    CStr second;
    for (auto _ : state)
    {
        SplitMapLabel(label, first, second);
        benchmark::DoNotOptimize(first.GetLength() + second.GetLength());
    }
    g_mapLabelSpelling.Set(1);
    state.counters["units"] = label.GetLength();
}
BENCHMARK(BM_SplitMapLabel)->Arg(1)->Arg(3);
} // namespace
