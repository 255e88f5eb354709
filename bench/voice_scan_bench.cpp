// The voice dialog's scan of the voice packages at start-up: 50 packs in the
// voices folder, each mounted once to read its description. Goal: under
// 20 ms for the whole scan on the device. The packs are small (a
// description, a sentence file and ten sounds): the time is that of opening
// and mounting, which the number of packs decides.
#include "bench/temp_dir.h"
#include "core/fsys.h"
#include "core/text_convert.h"
#include "dialogs/menus/choice_dialog.h"
#include "dialogs/settings/voice_dialog.h"
#include "dialogs/settings/voice_select_dialog.h"
#include "tools/vqpack/pack_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace
{
constexpr int kPacks = 50;

void BM_ScanVoicePackages(benchmark::State& state)
{
    BenchTempDir dir;
    std::filesystem::create_directories(dir.Path("voices"));
    const char* const codes[] = {"eng", "deu", "fra", "ita", "spa"};
    for (int i = 0; i < kPacks; i++)
    {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%c_speaker%02d.fpak", codes[i % 5], i % 2 ? 'm' : 'f', i);
        PackWriter pack;
        pack.AddFile("id.tag", "\xEF\xBB\xBF" "Language (Speaker " + std::to_string(i) + ")");
        pack.AddFile("speech.xml", "<speechnav/>");
        for (int s = 0; s < 10; s++)
            pack.AddFile("snd/sound" + std::to_string(s) + ".adpcm", std::string(4096, '\x21'));
        if (!pack.Write(dir.Path("voices/") + name))
        {
            state.SkipWithError("the packs could not be written");
            return;
        }
    }
    fsys::CFileSystem fs;
    fs.AddLink(u"voices", Utf8ToWide(dir.Path("voices").c_str(), dir.Path("voices").size()));
    CChoiceDialog chooser;
    CVoiceSelectDialog speakers;
    CVoiceDialog voice;
    voice.SetFileSystem(&fs);
    voice.BindChoiceDialog(&chooser, &speakers);
    for (auto _ : state)
    {
        voice.ScanVoicePackages();
        benchmark::DoNotOptimize(voice.GetLanguageTable().size());
    }
    if (voice.GetLanguageTable().size() != 5 || g_voicePackFiles.GetSize() != kPacks)
        state.SkipWithError("the scan did not find every pack");
    state.counters["packs"] = kPacks;
}
BENCHMARK(BM_ScanVoicePackages)->Unit(benchmark::kMillisecond);
} // namespace
