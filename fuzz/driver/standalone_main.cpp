// Stand-alone driver for the fuzz targets when libFuzzer is not available
// (g++ builds). It replays every file of the given folders or files, then runs
// a bounded number of seeded mutations of them (bit flips, truncations,
// byte insertions and random bytes), so a parser meets malformed input in CI
// even without a coverage-guided fuzzer. The seed is fixed: runs repeat.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
using Bytes = std::vector<uint8_t>;

void AddFile(const std::filesystem::path& path, std::vector<Bytes>& corpus)
{
    std::ifstream in(path, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Mutate(const Bytes& seed, std::mt19937& rng)
{
    Bytes out = seed;
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; i++)
    {
        switch (rng() % 5)
        {
        case 0:
            if (!out.empty())
                out[rng() % out.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1:
            if (!out.empty())
                out.resize(rng() % out.size());
            break;
        case 2:
            out.insert(out.begin() + (out.empty() ? 0 : rng() % out.size()), static_cast<uint8_t>(rng()));
            break;
        case 3:
            if (!out.empty())
                out[rng() % out.size()] = static_cast<uint8_t>(rng());
            break;
        default:
            if (out.size() >= 4)
            {
                // Plant an extreme 32-bit value: sizes and counts are the usual victims.
                size_t at = rng() % (out.size() - 3);
                uint32_t v = (rng() % 2) ? 0xFFFFFFFFu : static_cast<uint32_t>(rng());
                std::memcpy(&out[at], &v, 4);
            }
            break;
        }
    }
    return out;
}
}

int main(int argc, char** argv)
{
    long iterations = 0;
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; i++)
    {
        if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc)
        {
            iterations = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec))
        {
            for (const auto& e : std::filesystem::directory_iterator(p, ec))
                if (e.is_regular_file())
                    AddFile(e.path(), corpus);
        }
        else if (std::filesystem::is_regular_file(p, ec))
            AddFile(p, corpus);
    }
    if (corpus.empty())
        corpus.emplace_back();
    for (const Bytes& b : corpus)
        LLVMFuzzerTestOneInput(b.data(), b.size());

    std::mt19937 rng(12345);
    for (long i = 0; i < iterations; i++)
    {
        Bytes m = Mutate(corpus[rng() % corpus.size()], rng);
        LLVMFuzzerTestOneInput(m.data(), m.size());
    }
    std::printf("fuzz driver: %zu corpus inputs, %ld mutations, no crash\n", corpus.size(), iterations);
    return 0;
}
