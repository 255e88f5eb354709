// The sentence table's two calls that guidance makes for every announcement:
// GetSentenceLength (on the routing thread, inside the navigation
// controller's lock, for every stage the announcer prepares) and
// BuildSentence (on the main thread when it speaks). Goal: at most 20 µs a
// call, on a table the size of the kit's voice and on one ten times larger.
// An instruction count from callgrind stands beside the times.
#include "bench/callgrind_count.h"
#include "speech/speech_table.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace
{
constexpr const char* kCallgrindPassFlag = "--callgrind-pass";
constexpr int kCallgrindRounds = 1000;

std::string ReadSource(const char* path)
{
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/" + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The kit's sentence file, and a length for every sound of the English
// voice. copies > 1 adds that many renamed copies of every command and sound
// (ten times the table: the same sentences among many more ids).
std::unique_ptr<speechnav::CSpeechTable> MakeTable(int copies)
{
    auto table = std::make_unique<speechnav::CSpeechTable>();
    const std::string speech = ReadSource("data/voices/speech.xml");
    table->ParseSpeechXml(speech.data(), speech.size());
    std::istringstream names(ReadSource("data/voices/eng.txt"));
    std::string line;
    std::string lengths = "<speechnav><sounds>";
    std::vector<std::string> sounds;
    while (std::getline(names, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        sounds.push_back(line.substr(0, line.find('\t')));
    }
    for (int copy = 0; copy < copies; copy++)
    {
        const std::string suffix = copy == 0 ? "" : "_" + std::to_string(copy);
        for (const std::string& s : sounds)
            lengths += "<sound id=\"" + s + suffix + "\" length=\"0.75\"/>";
        if (copy == 0)
            continue;
        std::string renamed = speech;
        for (const char* key : {"id=\"", "name=\""})
        {
            for (size_t at = renamed.find(key); at != std::string::npos; at = renamed.find(key, at + 1))
            {
                const size_t end = renamed.find('"', at + std::strlen(key));
                renamed.insert(end, suffix);
            }
        }
        table->ParseSpeechXml(renamed.data(), renamed.size());
    }
    lengths += "</sounds></speechnav>";
    table->ParseSpeechXml(lengths.data(), lengths.size());
    return table;
}

// A far announcement of a turn followed by a roundabout exit.
speechnav::Sentence FarSentence()
{
    using P = std::map<CStr, CStr>;
    return {
        {CStr(u"distance"), P{{u"dist", u"500"}, {u"cmd", u"full"}}},
        {CStr(u"junction"), P{{u"first", u"true"}, {u"last", u"false"}, {u"type", u"turning"}, {u"data", u"-2"},
                              {u"index", u"0"}, {u"cmd", u"full"}}},
        {CStr(u"junction"), P{{u"first", u"false"}, {u"last", u"true"}, {u"type", u"round-about"}, {u"data", u"3"},
                              {u"index", u"0"}, {u"cmd", u"full"}}},
    };
}

int RunCallgrindPass()
{
    auto table = MakeTable(10);
    const speechnav::Sentence sentence = FarSentence();
    int64_t sum = 0;
    CALLGRIND_TOGGLE_COLLECT;
    for (int round = 0; round < kCallgrindRounds; round++)
    {
        sum += table->GetSentenceLength(sentence).raw;
        speechnav::SoundList sounds;
        table->BuildSentence(sentence, sounds);
        sum += static_cast<int64_t>(sounds.size());
    }
    CALLGRIND_TOGGLE_COLLECT;
    benchmark::DoNotOptimize(sum);
    return 0;
}

void BM_GetSentenceLength(benchmark::State& state)
{
    auto table = MakeTable(static_cast<int>(state.range(0)));
    const speechnav::Sentence sentence = FarSentence();
    for (auto _ : state)
        benchmark::DoNotOptimize(table->GetSentenceLength(sentence));
    state.counters["commands"] = static_cast<double>(table->GetCommandCount());
}
BENCHMARK(BM_GetSentenceLength)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_BuildSentence(benchmark::State& state)
{
    auto table = MakeTable(static_cast<int>(state.range(0)));
    const speechnav::Sentence sentence = FarSentence();
    for (auto _ : state)
    {
        speechnav::SoundList sounds;
        table->BuildSentence(sentence, sounds);
        benchmark::DoNotOptimize(sounds.data());
    }
}
BENCHMARK(BM_BuildSentence)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// Both calls on the ten-times table, counted by callgrind.
void BM_SentenceCallsInstructions(benchmark::State& state)
{
    const uint64_t instructions = MeasureInstructions(state, kCallgrindPassFlag);
    if (instructions == 0)
        return;
    state.counters["instr/length+build"] = static_cast<double>(instructions) / kCallgrindRounds;
}
BENCHMARK(BM_SentenceCallsInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOrPass(argc, argv, kCallgrindPassFlag, RunCallgrindPass);
}
