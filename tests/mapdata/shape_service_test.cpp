#include "core/signal.h"
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/map_data_settings.h"
#include "mapdata/region_table.h"
#include "mapdata/shape_format.h"
#include "mapdata/shape_service.h"
#include "platform/sync.h"
#include "tests/support/temp_dir.h"
#include "tools/mapwrite/shapes_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr u16 kCapacity = 100;
constexpr i32 kSide = 32768; // one level-0 cell, in map units

CStr Wide(const std::string& s)
{
    return Utf8ToWide(CStrA(s.c_str()));
}

std::u16string Text(const CStr& s)
{
    return std::u16string(s.GetString(), s.GetLength());
}

u32 RegionFirst(const char16_t* code, const char16_t* stem)
{
    u32 first = 0, end = 0;
    EXPECT_TRUE(RegionIdRange(MapDataVersion.load() & 0xFFFF, code, stem, first, end));
    return first;
}

u32 RegionEnd(const char16_t* code, const char16_t* stem)
{
    u32 first = 0, end = 0;
    EXPECT_TRUE(RegionIdRange(MapDataVersion.load() & 0xFFFF, code, stem, first, end));
    return end;
}

ShapeElementDesc Element(u8 elementClass, const std::u16string& name, std::vector<MapPoint> points)
{
    ShapeElementDesc e;
    e.elementClass = elementClass;
    e.name = name;
    e.parts = {std::move(points)};
    return e;
}

// Cell i of a row of cells: a road across its middle, a park in its lower
// left corner and a second road in its upper right corner. Names start with
// the tag, so tests can tell files apart.
ShapeCellDesc RowCell(i32 i, const std::u16string& tag)
{
    const i32 x = i * kSide;
    ShapeCellDesc cell;
    cell.elements = {
        Element(1, tag + u" middle road", {{x + 1024, 16384}, {x + kSide - 1024, 16384}}),
        Element(7, tag + u" park", {{x + 1024, 1024}, {x + 4096, 1024}, {x + 4096, 4096}, {x + 1024, 4096}}),
        Element(1, tag + u" corner road", {{x + 28672, 28672}, {x + 30720, 30720}}),
    };
    return cell;
}

// Shapes writer whose names decode with the current map data version.
ShapesWriter Writer(u32 firstId)
{
    ShapesWriter w(firstId, kCapacity);
    w.SetUtf8Names((MapDataVersion.load() & 0xFFFF) >= kShapeUtf8NamesVersion);
    return w;
}

ShapesWriter RowWriter(u32 firstId, int cells, const std::u16string& tag)
{
    ShapesWriter w = Writer(firstId);
    for (int i = 0; i < cells; i++)
        w.AddCell(0, RowCell(i, tag));
    return w;
}

// Writes into a folder made on the way.
bool WriteIn(ShapesWriter w, const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const bool written = w.Write(path);
    EXPECT_TRUE(written) << w.Error();
    return written;
}

CQueryArea Box(i32 x0, i32 y0, i32 x1, i32 y1)
{
    const MapPoint ring[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    CQueryArea area;
    area.SetKind(CQueryArea::kPolygon);
    area.Append(ring, 4);
    return area;
}

// Touches cell i of a row only.
CQueryArea CellArea(i32 i)
{
    return Box(i * kSide + 2048, 2048, (i + 1) * kSide - 2048, kSide - 2048);
}

std::vector<std::u16string> Names(const CShapeCellRefMap& result)
{
    std::vector<std::u16string> names;
    for (const ShapeElementRef& e : result.elements)
        names.push_back(Text(e.cell->GetElementName(e.element)));
    return names;
}

struct Stats
{
    u32 cacheBytes = 0, cacheCounts = 0, fullBytes = 0, fullCounts = 0;
};

Stats GetStats(CShapeService& service)
{
    Stats s;
    service.GetCacheStats(s.cacheBytes, s.cacheCounts, s.fullBytes, s.fullCounts);
    return s;
}

// Counts count + (inUse << 16), as the cache statistics give them.
constexpr u32 Counts(u32 count, u32 inUse)
{
    return count + (inUse << 16);
}

// Records every answer; WaitFor blocks until that many came.
class RecordingClient : public CShapeRequestClient
{
public:
    struct Answer
    {
        u8 complete = 0;
        u8 level = 0;
        CShapeCellRefMap result;
    };

    void OnCellsReady(u8 complete, u8 level, CShapeCellRefMap& result) override
    {
        Answer answer{complete, level, {}};
        answer.result = std::move(result);
        std::lock_guard<std::mutex> hold(m_lock);
        m_answers.push_back(std::move(answer));
        m_changed.notify_all();
    }

    void WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_answers.size() >= count; });
    }

    std::vector<Answer> Answers()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<Answer> copy;
        for (const Answer& a : m_answers)
            copy.push_back({a.complete, a.level, a.result});
        return copy;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Answer> m_answers;
};

// Holds the worker inside its answer until released.
class BlockingClient : public RecordingClient
{
public:
    void OnCellsReady(u8 complete, u8 level, CShapeCellRefMap& result) override
    {
        entered.Set();
        release.Wait(plat::kInfinite);
        RecordingClient::OnCellsReady(complete, level, result);
        finished = true;
    }

    plat::Event entered{true, false};
    plat::Event release{true, false};
    std::atomic<bool> finished{false};
};

struct LoadCounter : CTrackable
{
    void OnLoaded() { count++; }
    int count = 0;
};

// A data folder set-up and a service over it.
struct ServiceFixture
{
    ServiceFixture()
    {
        countries.AddKnownCountries();
        aut = RegionFirst(u"aut", u"aut");
        d52 = RegionFirst(u"deu", u"d52");
    }
    void AddFolder(const std::string& name) { countries.AddDataPath(Wide(dir.Path(name))); }

    TempDir dir;
    CCountryList countries;
    u32 aut = 0;
    u32 d52 = 0;
    CShapeService service{&countries};
};

// Loads one row of cells as the region "aut".
struct RowFixture : ServiceFixture
{
    explicit RowFixture(int cells)
    {
        EXPECT_TRUE(WriteIn(RowWriter(aut, cells, u"A"), dir.Path("maps/aut.sh")));
        AddFolder("maps");
        EXPECT_EQ(service.LoadDatabases(), 0);
    }

    // The one cell that a whole-cell query of cell i finds.
    CShapeCellRef QueryCell(i32 i)
    {
        u8 complete = 0;
        CShapeCellRefMap result;
        EXPECT_EQ(service.QueryCells(0, CellArea(i), {}, complete, result, CShapeService::kAllElements), 0);
        EXPECT_EQ(result.cells.size(), 1u);
        return result.cells.empty() ? CShapeCellRef() : *result.cells.begin();
    }
};
} // namespace

TEST(ShapeService, LoadsOneFilePerFirstIdAndReportsTheFirstFailure)
{
    struct File
    {
        std::string path;
        const char16_t* numberedAs; // region stem whose first id the file carries; null for junk
        const char16_t* tag;
    };
    struct Case
    {
        const char* what;
        std::vector<File> files;
        int result;
        u32 databases;
        int emitted;
    };
    const Case cases[] = {
        {"same first id in two folders", {{"a/aut.sh", u"aut", u"A"}, {"b/AUT.SH", u"aut", u"B"}}, 0, 1, 1},
        {"header first id not the region's",
         {{"a/d51.sh", u"aut", u"A"}, {"a/d52.sh", u"d52", u"A"}, {"b/aut.sh", u"aut", u"A"}}, 2, 2, 3},
        {"not a shapes file", {{"a/aut.sh", nullptr, u"A"}, {"b/d52.sh", u"d52", u"A"}}, 3, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ServiceFixture f;
        for (const File& file : c.files)
        {
            if (!file.numberedAs)
                ASSERT_TRUE(f.dir.WriteFile(file.path, "not a shapes file"));
            else
            {
                const u32 first = std::u16string(file.numberedAs) == u"aut" ? f.aut : f.d52;
                ASSERT_TRUE(WriteIn(RowWriter(first, 2, file.tag), f.dir.Path(file.path)));
            }
        }
        f.AddFolder("a");
        f.AddFolder("b");
        LoadCounter counter;
        CSignal::Connect(f.service.m_databaseLoaded, MakeDelegate(&counter, &LoadCounter::OnLoaded));

        EXPECT_EQ(f.service.LoadDatabases(), c.result);
        EXPECT_EQ(f.service.GetDatabaseCount(), c.databases);
        EXPECT_EQ(counter.count, c.emitted);
    }
}

TEST(ShapeService, DatabasesOwnTheirRegionsIdRange)
{
    ServiceFixture f;
    ASSERT_TRUE(WriteIn(RowWriter(f.aut, 2, u"A"), f.dir.Path("a/aut.sh")));
    ASSERT_TRUE(WriteIn(RowWriter(f.aut, 2, u"B"), f.dir.Path("b/aut.sh")));
    f.AddFolder("a");
    f.AddFolder("b");
    ASSERT_EQ(f.service.LoadDatabases(), 0);

    // The first folder's file, over the whole region rather than the ids of
    // its two cells.
    const u32 end = RegionEnd(u"aut", u"aut");
    u32 index = 99;
    CShapeDb* db = f.service.FindDatabase(end - 1, &index);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(index, 0u);
    EXPECT_NE(Text(db->GetFile().GetPath()).find(u"/a/"), std::u16string::npos);
    EXPECT_EQ(f.service.FindDatabase(end), nullptr);
    EXPECT_EQ(f.service.FindDatabase(f.aut - 1), nullptr);

    u32 cellId = 0;
    u16 element = 0;
    EXPECT_EQ(f.service.ShapeIdToCell(f.aut + 150, cellId, element), 0);
    EXPECT_EQ(cellId, f.aut + 1);
    EXPECT_EQ(element, 50);
    EXPECT_EQ(f.service.ShapeIdToCell(end, cellId, element), 2);

    EXPECT_EQ(f.service.AddDatabase(Wide(f.dir.Path("a/aut.sh")), f.d52, 10), 2);
    EXPECT_EQ(f.service.AddDatabase(Wide(f.dir.Path("missing.sh")), 0, 0), 3);
    f.service.ClearDatabases();
    EXPECT_EQ(f.service.GetDatabaseCount(), 0u);
    EXPECT_EQ(f.service.FindDatabase(f.aut), nullptr);
}

TEST(ShapeService, ServesOnlyTheLatestRequestOfAClient)
{
    RowFixture f(3);
    BlockingClient holder;
    RecordingClient client, ringless, last;
    f.service.PostRequest(&holder, 0, CellArea(0));
    holder.entered.Wait(plat::kInfinite);

    // While the worker is held, one client asks three times, another with an
    // area without rings, and a last one marks the end of the queue.
    for (i32 i = 0; i < 3; i++)
        f.service.PostRequest(&client, 10 + i, CellArea(i));
    f.service.PostRequest(&ringless, 0, CQueryArea());
    f.service.PostRequest(&last, 0, CellArea(0));
    holder.release.Set();
    last.WaitFor(1);

    ASSERT_EQ(holder.Answers().size(), 1u);
    const std::vector<RecordingClient::Answer> answers = client.Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].level, 12);
    EXPECT_EQ(answers[0].complete, 1);
    EXPECT_TRUE(ringless.Answers().empty());
}

TEST(ShapeService, CancelRequestsWithdrawsAClient)
{
    RowFixture f(2);
    BlockingClient holder;
    RecordingClient client, last;
    f.service.PostRequest(&holder, 0, CellArea(0));
    holder.entered.Wait(plat::kInfinite);

    // A waiting request is withdrawn at once.
    f.service.PostRequest(&client, 0, CellArea(1));
    f.service.CancelRequests(&client);

    // For the client being served, the call returns only after its answer.
    std::atomic<bool> finishedBeforeReturn{false};
    std::thread canceller(
        [&]
        {
            f.service.CancelRequests(&holder);
            finishedBeforeReturn = holder.finished.load();
        });
    f.service.PostRequest(&last, 0, CellArea(0));
    holder.release.Set();
    canceller.join();
    last.WaitFor(1);

    EXPECT_TRUE(finishedBeforeReturn);
    EXPECT_TRUE(client.Answers().empty());
    EXPECT_EQ(holder.Answers().size(), 1u);
}

TEST(ShapeService, LevelsUpToTwoAreServedFromTheBaseCells)
{
    // Points on multiples of 256 come back exactly at every level.
    const std::vector<MapPoint> line = {{2560, 5120}, {7680, 10240}};
    ServiceFixture f;
    ShapesWriter w = Writer(f.aut);
    for (u32 level : {0u, 1u, 3u})
    {
        ShapeCellDesc cell;
        cell.elements = {Element(1, u"level " + std::u16string(1, char16_t(u'0' + level)), line)};
        w.AddCell(level, cell);
    }
    ASSERT_TRUE(WriteIn(std::move(w), f.dir.Path("m/aut.sh")));
    f.AddFolder("m");
    ASSERT_EQ(f.service.LoadDatabases(), 0);

    struct Case
    {
        u32 level;
        std::u16string name;
        MapPoint first;
    };
    const Case cases[] = {
        {0, u"level 0", {2560, 5120}},
        {1, u"level 0", {2560, 5120}}, // the file's level 1 is not used
        {2, u"level 0", {2560, 5120}},
        {3, u"level 3", {2560, 5120}},
        // Beyond the table: the last level record, scaled for the level asked
        // (not the cell of the level-3 request, cached from the same record).
        {5, u"level 3", {4 * 2560, 4 * 5120}},
        {3, u"level 3", {2560, 5120}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        RecordingClient client;
        f.service.PostRequest(&client, c.level, Box(0, 0, 20000, 20000));
        client.WaitFor(1);
        const std::vector<RecordingClient::Answer> answers = client.Answers();
        ASSERT_EQ(answers[0].level, c.level);
        ASSERT_EQ(Names(answers[0].result), std::vector<std::u16string>{c.name});
        const ShapeElementRef& e = answers[0].result.elements[0];
        ASSERT_EQ(e.cell->GetPartPointCount(e.element, 0), 2u);
        EXPECT_EQ(e.cell->GetPartPoints(e.element, 0)[0], c.first);
    }
}

TEST(ShapeService, WholeCellCacheDropsTheLeastRecentlyUsed)
{
    RowFixture f(25);
    const CShapeCellRef first = f.QueryCell(0);
    const CShapeCellRef second = f.QueryCell(1);
    for (i32 i = 2; i < 24; i++)
        f.QueryCell(i);
    EXPECT_EQ(GetStats(f.service).fullCounts, Counts(24, 2));
    EXPECT_EQ(GetStats(f.service).cacheCounts, 0u);

    // A hit moves cell 0 to the front, so the 25th cell drops cell 1.
    EXPECT_EQ(f.QueryCell(0).Get(), first.Get());
    f.QueryCell(24);
    EXPECT_EQ(GetStats(f.service).fullCounts, Counts(24, 1));
    EXPECT_EQ(first.GetUseCount(), 2u);
    EXPECT_EQ(second.GetUseCount(), 1u); // alive in the client's hands only
    EXPECT_EQ(Text(second->GetElementName(0)), u"A middle road");
    EXPECT_NE(f.QueryCell(1).Get(), second.Get()); // loaded anew
}

TEST(ShapeService, CacheStatsCountCellsAndTheirBytes)
{
    RowFixture f(2);
    EXPECT_EQ(f.service.GetCacheReport(), CStr(u"cache: 0 (0/0), fullCache: 0 (0/0)"));
    const Stats empty = GetStats(f.service);
    EXPECT_EQ(empty.cacheBytes + empty.cacheCounts + empty.fullBytes + empty.fullCounts, 0u);

    CShapeCellRef byId = f.service.GetCellById(f.aut, /*whole=*/false);
    ASSERT_TRUE(byId);
    const u32 bytes = byId->GetMemorySize();
    Stats s = GetStats(f.service);
    EXPECT_EQ(s.cacheBytes, bytes);
    EXPECT_EQ(s.cacheCounts, Counts(1, 1));
    CStr report;
    report.Format(u"cache: %u (1/1), fullCache: 0 (0/0)", bytes);
    EXPECT_EQ(f.service.GetCacheReport(), report);

    // The same cell may sit once in each cache.
    const CShapeCellRef whole = f.service.GetCellById(f.aut, /*whole=*/true);
    EXPECT_NE(whole.Get(), byId.Get());
    EXPECT_EQ(f.service.GetCellById(f.aut, /*whole=*/false).Get(), byId.Get());
    byId.Release();
    s = GetStats(f.service);
    EXPECT_EQ(s.cacheCounts, Counts(1, 0));
    EXPECT_EQ(s.fullCounts, Counts(1, 1));
    EXPECT_EQ(s.fullBytes, bytes);

    f.service.ClearCaches();
    EXPECT_EQ(GetStats(f.service).cacheCounts + GetStats(f.service).fullCounts, 0u);
    EXPECT_EQ(whole.GetUseCount(), 1u);
}

TEST(ShapeService, QueryModesPickTheirElements)
{
    RowFixture f(2);
    // Covers the park and part of the middle road of cell 0, not the corner road.
    const CQueryArea area = Box(512, 512, 8192, 20480);
    struct Case
    {
        u32 mode;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {CShapeService::kRoadsInArea, {u"A middle road"}},
        {CShapeService::kAllElements, {u"A middle road", u"A park", u"A corner road"}},
        {CShapeService::kElementsInArea, {u"A middle road", u"A park"}},
        {7, {u"A middle road", u"A park"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        u8 complete = 0;
        CShapeCellRefMap result;
        ASSERT_EQ(f.service.QueryCells(0, area, {}, complete, result, c.mode), 0);
        EXPECT_EQ(complete, 1);
        EXPECT_EQ(Names(result), c.names);
        EXPECT_EQ(result.cells.size(), 1u);
    }

    u8 complete = 0;
    CShapeCellRefMap result;
    EXPECT_EQ(f.service.QueryCells(0, CQueryArea(), {}, complete, result, CShapeService::kAllElements), 3);
    EXPECT_EQ(complete, 0);
    EXPECT_TRUE(result.elements.empty());
}

TEST(ShapeService, RoadQueriesKeepTheirOwnCache)
{
    RowFixture f(2);
    u8 complete = 0;
    CShapeCellRefMap roads;
    // Both cells: the middle roads meet the rectangle, the corner roads lie above it.
    ASSERT_EQ(f.service.QueryRoadElements(Box(512, 512, 2 * kSide - 512, 20480), complete, roads), 0);
    EXPECT_EQ(Names(roads), (std::vector<std::u16string>{u"A middle road", u"A middle road"}));
    ASSERT_EQ(roads.cells.size(), 2u);
    for (const CShapeCellRef& cell : roads.cells)
        EXPECT_EQ(cell->GetElementCount(), 2u); // loaded with roads only
    EXPECT_EQ(GetStats(f.service).cacheCounts, Counts(2, 2));
    EXPECT_EQ(GetStats(f.service).fullCounts, 0u);

    // A whole cell already cached serves the road query of its cell.
    f.service.ClearCaches();
    const CShapeCellRef whole = f.QueryCell(1);
    CShapeCellRefMap again;
    ASSERT_EQ(f.service.QueryRoadElements(CellArea(1), complete, again), 0);
    EXPECT_EQ(again.cells.count(whole), 1u);
    EXPECT_EQ(GetStats(f.service).cacheCounts, 0u);
}

TEST(ShapeService, GetCellByIdOutsideTheDatabasesLoadsNothing)
{
    RowFixture f(2);
    struct Case
    {
        const char* what;
        u32 id;
        bool found;
    };
    const Case cases[] = {
        {"below every database", f.aut - 1, false},
        {"past the region", RegionEnd(u"aut", u"aut"), false},
        {"in the region, beyond the records", f.aut + 1000, false},
        {"first cell", f.aut, true},
        {"second cell", f.aut + 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        f.service.ClearCaches();
        const CShapeCellRef cell = f.service.GetCellById(c.id, /*whole=*/true);
        EXPECT_EQ(bool(cell), c.found);
        EXPECT_EQ(GetStats(f.service).fullCounts, c.found ? Counts(1, 1) : 0u);
    }
}

TEST(ShapeService, CheckDatabaseVersionFailureAlwaysSaysWhy)
{
    // A first cell with no elements and records of 30 bytes.
    ShapeCellDesc empty;
    ByteVector shortRecords;
    MapRect rect;
    std::string error;
    ASSERT_TRUE(ShapesWriter::BuildCellBlob(empty, 0, false, shortRecords, rect, error));
    shortRecords[kShapeWordRecordSize * 4] = 30;
    rect = MapRect{100, 0, 0, 100};

    struct Case
    {
        const char* what;
        std::function<void(ShapesWriter&)> firstCell; // null: no file
        int result;
        std::u16string message;
    };
    const Case cases[] = {
        {"no database", nullptr, 0, u"SH[code: 1 (no DB found)]"},
        {"usable", [](ShapesWriter& w) { w.AddCell(0, RowCell(0, u"A")); }, 1, u"before"},
        {"first cell does not load", [&](ShapesWriter& w) { w.AddRawCell(0, ByteVector(200, 0), rect); }, 0,
         u"SH[code 3: (cell not loaded)]"},
        {"short element records", [&](ShapesWriter& w) { w.AddRawCell(0, shortRecords, rect); }, 0,
         u"SH[code 3: (record size 30)]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ServiceFixture f;
        if (c.firstCell)
        {
            ShapesWriter w = Writer(f.aut);
            c.firstCell(w);
            w.AddCell(0, RowCell(1, u"A"));
            ASSERT_TRUE(WriteIn(std::move(w), f.dir.Path("m/aut.sh")));
            f.AddFolder("m");
            ASSERT_EQ(f.service.LoadDatabases(), 0);
        }
        CStr message(u"before");
        EXPECT_EQ(f.service.CheckDatabaseVersion(message), c.result);
        EXPECT_EQ(Text(message), c.message);
    }
}

TEST(ShapeService, StopLetsTheServedRequestFinish)
{
    RowFixture f(1);
    BlockingClient holder;
    f.service.PostRequest(&holder, 0, CellArea(0));
    holder.entered.Wait(plat::kInfinite);

    std::thread stopper([&] { f.service.Stop(); });
    holder.release.Set();
    stopper.join();
    // The request in hand was answered before the worker ended.
    const std::vector<RecordingClient::Answer> answers = holder.Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].result.elements.size(), 3u);
    f.service.Stop(); // returns at once
}

TEST(ShapeService, ReloadNeverServesCellsOfTheOldList)
{
    ServiceFixture f;
    ASSERT_TRUE(WriteIn(RowWriter(f.aut, 1, u"old aut"), f.dir.Path("old/aut.sh")));
    ASSERT_TRUE(WriteIn(RowWriter(f.d52, 1, u"old d52"), f.dir.Path("old/d52.sh")));
    ASSERT_TRUE(WriteIn(RowWriter(f.d52, 1, u"new d52"), f.dir.Path("new/d52.sh")));
    f.AddFolder("old");
    ASSERT_EQ(f.service.LoadDatabases(), 0);
    // aut is database 0; its first cell is cached under that index.
    ASSERT_TRUE(f.service.GetCellById(f.aut, /*whole=*/true));
    u8 complete = 0;
    CShapeCellRefMap result;
    ASSERT_EQ(f.service.QueryCells(0, CellArea(0), {}, complete, result, CShapeService::kAllElements), 0);
    ASSERT_EQ(result.cells.size(), 2u);
    result = CShapeCellRefMap();

    // Now d52 alone is database 0, with the same records.
    f.countries.ClearDataPaths();
    f.AddFolder("new");
    ASSERT_EQ(f.service.LoadDatabases(), 0);
    const CShapeCellRef byId = f.service.GetCellById(f.d52, /*whole=*/true);
    ASSERT_TRUE(byId);
    EXPECT_EQ(Text(byId->GetElementName(0)), u"new d52 middle road");
    ASSERT_EQ(f.service.QueryCells(0, CellArea(0), {}, complete, result, CShapeService::kAllElements), 0);
    EXPECT_EQ(Names(result), (std::vector<std::u16string>{u"new d52 middle road", u"new d52 park",
                                                          u"new d52 corner road"}));
}

// A shape id's cell and the run of ids it answers for: a database listed
// earlier that ends inside the cell's run takes the ids below its end, and
// elements still count from the cell's first id.
TEST(ShapeService, ShapeCellSpanStopsAtAnEarlierDatabase)
{
    ServiceFixture f;
    ASSERT_TRUE(WriteIn(RowWriter(f.aut, 2, u"A"), f.dir.Path("a/aut.sh")));
    ASSERT_TRUE(WriteIn(RowWriter(f.aut, 2, u"B"), f.dir.Path("b/aut.sh")));
    ASSERT_EQ(f.service.AddDatabase(Wide(f.dir.Path("a/aut.sh")), f.aut, 105), 0);
    ASSERT_EQ(f.service.AddDatabase(Wide(f.dir.Path("b/aut.sh")), f.aut, 1000), 0);

    u16 element = 0;
    CShapeService::ShapeIdSpan span;
    ASSERT_TRUE(f.service.GetShapeCell(f.aut + 150, element, &span));
    EXPECT_EQ(element, 50);
    EXPECT_EQ(span.cellFirst, f.aut + 100);
    EXPECT_EQ(span.first, f.aut + 105);
    EXPECT_EQ(span.end, f.aut + 200);
    u16 other = 0;
    ASSERT_TRUE(f.service.GetShapeCell(f.aut + 107, other));
    EXPECT_EQ(other, f.aut + 107 - span.cellFirst);
}
