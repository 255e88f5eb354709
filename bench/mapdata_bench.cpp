// Map container reads: one entry read and decoded, and a read that has to
// reopen a file the open-file cache closed.
#include "core/text_convert.h"
#include "mapdata/container_file.h"
#include "tools/mapwrite/container_writer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{
// A temporary folder removed with its files.
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/vq_bench_XXXXXX";
        if (mkdtemp(pattern))
            m_root = pattern;
    }
    ~TempDir()
    {
        if (!m_root.empty())
            std::filesystem::remove_all(m_root);
    }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }

private:
    std::string m_root;
};

ByteVector CellLike(size_t n)
{
    ByteVector v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i % 12 < 8 ? (i * 7919) >> 5 : i / 12);
    return v;
}

std::string WriteContainer(const TempDir& dir, const std::string& name, size_t entrySize)
{
    ContainerWriter w(kNetworkMagic);
    w.AddMasterChunk("NWMA", ByteVector(16, 0));
    std::vector<ByteVector> entries(16, CellLike(entrySize));
    w.AddIndexedChunk("NWCE", entries);
    w.Write(dir.Path(name));
    return dir.Path(name);
}

CStr Wide(const std::string& s)
{
    return Utf8ToWide(CStrA(s.c_str()));
}
}

static void BM_ReadEntry(benchmark::State& state)
{
    TempDir dir;
    const size_t size = static_cast<size_t>(state.range(0));
    CContainerFile file(Wide(WriteContainer(dir, "b.nw", size)));
    CIndexedChunkReader reader(&file, ChunkTag("NWCE"));
    file.SetCursor(0);
    if (file.SeekChunk(ChunkTag("NWCE")) != 0 || reader.Open() != 0)
        state.SkipWithError("open failed");
    u32 i = 0;
    for (auto _ : state)
    {
        CStrA entry = reader.ReadEntry(i++ % 16);
        benchmark::DoNotOptimize(entry.GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ReadEntry)->Arg(4 << 10)->Arg(64 << 10);

// 41 files read round-robin: every read reopens the file closed longest ago.
static void BM_ReadThroughEviction(benchmark::State& state)
{
    TempDir dir;
    const std::string path = WriteContainer(dir, "e.nw", 256);
    std::vector<std::unique_ptr<CContainerFile>> files;
    for (u32 i = 0; i <= OpenFileCache::kDefaultLimit; i++)
        files.push_back(std::make_unique<CContainerFile>(Wide(path)));
    size_t k = 0;
    u8 bytes[64];
    for (auto _ : state)
    {
        CContainerFile& f = *files[k++ % files.size()];
        f.Seek(kContainerHeaderSize);
        benchmark::DoNotOptimize(f.Read(bytes, sizeof bytes));
    }
}
BENCHMARK(BM_ReadThroughEviction);
