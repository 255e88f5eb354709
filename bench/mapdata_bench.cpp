// Map container reads: one entry read and decoded, a read that has to reopen
// a file the open-file cache closed, and a road network cell load.
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "mapdata/container_file.h"
#include "mapdata/network_db.h"
#include "tools/mapwrite/container_writer.h"
#include "tools/mapwrite/network_writer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Fills n bytes in groups of 12: the first eight of a group come from the scrambled index, the
// last four all hold the group's number. Byte 1 is 7919 >> 5 = 247, and bytes 20 to 23 are 1. The
// cast keeps the low eight bits, so the group number wraps to 0 at byte 3072.
ByteVector CellLike(size_t n)
{
    ByteVector v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i % 12 < 8 ? (i * 7919) >> 5 : i / 12);
    return v;
}

// All 16 entries have the same content, so a read costs the same whichever entry is picked.
// BM_ReadEntry takes its index modulo this 16.
std::string WriteContainer(const BenchTempDir& dir, const std::string& name, size_t entrySize)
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
    // Declared before the file, so it is destroyed after it.
    BenchTempDir dir;
    const size_t size = static_cast<size_t>(state.range(0));
    CContainerFile file(Wide(WriteContainer(dir, "b.nw", size)));
    CIndexedChunkReader reader(&file, ChunkTag("NWCE"));
    file.SetCursor(0);
    // Both calls return 0 on success, and the reader is opened only once the chunk was found.
    // After SkipWithError the timing loop below runs no iteration.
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
    BenchTempDir dir;
    const std::string path = WriteContainer(dir, "e.nw", 256);
    std::vector<std::unique_ptr<CContainerFile>> files;
    // The <= makes one file more than the cache may keep open; with exactly the limit no read
    // would have to reopen anything.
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

// A grid of 20 x 20 nodes with links to the right and up neighbours, and a
// detail part with the same lists: a cell of typical size.
static void BM_LoadNetworkCell(benchmark::State& state)
{
    constexpr int kSide = 20;
    NetworkCellGraph g;
    NetworkCellDetail d;
    g.nodes.resize(kSide * kSide);
    d.nodes.resize(kSide * kSide);
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++)
        {
            const uint16_t from = static_cast<uint16_t>(y * kSide + x);
            g.nodes[from].x = x * 1000;
            g.nodes[from].y = y * 1000;
            for (int dir = 0; dir < 2; dir++)
            {
                const int tx = x + (dir == 0), ty = y + (dir == 1);
                // The last column has no right neighbour and the top row no upper one, which
                // leaves 2 * 20 * 19 = 760 links.
                if (tx >= kSide || ty >= kSide)
                    continue;
                const uint16_t to = static_cast<uint16_t>(ty * kSide + tx);
                // Taken before the push, so it is the index of the link about to be added; both
                // end nodes list the link by it.
                const uint16_t l = static_cast<uint16_t>(g.links.size());
                g.links.push_back({0xC0, from, to, {70000u + l}, false, {1000, 0, 500, 0}});
                g.nodes[from].firstList.push_back(l);
                g.nodes[to].secondList.push_back(l);
                // Targets and each packed level grow together, one entry per outgoing link.
                d.nodes[from].targets.push_back(to);
                for (auto& level : d.nodes[from].packed)
                    level.push_back(static_cast<uint16_t>(l));
            }
        }
    d.hasLevel = {true, true, true, true};
    d.factor = {1, 1, 1, 1};
    NetworkWriter w;
    w.SetFirstId(1000000);
    w.AddRange(/*stride=*/4096, /*firstCell=*/0, /*cellCount=*/1);
    w.SetCellGraph(0, g);
    w.SetCellDetail(0, d);
    BenchTempDir dir;
    w.Write(dir.Path("grid.nw"));
    CNetworkDb db(Wide(dir.Path("grid.nw")));
    if (db.Open() != 0)
        state.SkipWithError("open failed");
    for (auto _ : state)
    {
        // A fresh cell per iteration, so both loads start from an empty one; the detail load gets
        // the cell that LoadCell has just filled.
        CNetworkCell cell;
        benchmark::DoNotOptimize(db.LoadCell(1000000, &cell, /*raw=*/false));
        benchmark::DoNotOptimize(db.LoadCellDetail(2, 1000000, &cell));
    }
}
BENCHMARK(BM_LoadNetworkCell);
