/*
 * Loads shape cells from a list of open databases, keeps them in two caches and hands them out by
 * area or by shape id. An area request travels from PostRequest through the queue to the worker
 * loop in Run, which calls QueryCells and passes the collected elements to the client. Direct
 * callers use QueryCells or GetShapeCell on their own thread and share the same databases and
 * caches. Methods whose names end in Locked expect the caller to hold the lock that guards their
 * data. The worker must have ended before the databases are closed for good, so the destructor
 * calls Stop first.
 */
#include "mapdata/shape_service.h"

#include "mapdata/container_format.h"
#include "mapdata/country_list.h"

#include <utility>

namespace
{
// Room reserved per collected cell in results of the detailed levels.
constexpr size_t kElementsPerCell = 100;
// Levels up to this one are served from the level-0 cells.
constexpr u32 kLastLevelOfBaseCells = 2;
} // namespace

// ---- ShapeCellCache ------------------------------------------------------------

CShapeCellRef ShapeCellCache::Find(const Key& key)
{
    // The reference is copied out, so the caller's cell survives a later eviction or Clear of the
    // entry.
    const CShapeCellRef* cell = m_cells.Find(key);
    return cell ? *cell : CShapeCellRef();
}

void ShapeCellCache::Insert(const Key& key, const CShapeCellRef& cell)
{
    m_cells.Insert(key, cell);
}

void ShapeCellCache::Clear()
{
    m_cells.Clear();
}

void ShapeCellCache::GetStats(u32& bytes, u32& counts) const
{
    u32 held = 0;
    u32 shared = 0;
    bytes = 0;
    m_cells.ForEach(
        [&](const Key&, const CShapeCellRef& cell)
        {
            // An entry with a null reference adds neither bytes nor counts.
            if (!cell)
                return;
            bytes += cell->GetMemorySize();
            held++;
            // The cache's own reference counts as one, so any other value means someone outside
            // holds the cell too.
            if (cell.GetUseCount() != 1)
                shared++;
        });
    // Two 16-bit halves: 5 cells held with 2 of them shared give 5 + (2 << 16) = 131077.
    counts = held + (shared << 16);
}

CStr FormatShapeCacheReport(u32 cacheBytes, u32 cacheCounts, u32 fullBytes, u32 fullCounts)
{
    CStr text;
    // The high half is printed first, so each pair reads shared/held: counts of 131077 show as
    // (2/5).
    text.Format(u"cache: %lu (%d/%d), fullCache: %lu (%d/%d)", cacheBytes, cacheCounts >> 16, cacheCounts & 0xFFFF,
                fullBytes, fullCounts >> 16, fullCounts & 0xFFFF);
    return text;
}

// ---- CShapeService: databases --------------------------------------------------

CShapeService::CShapeService(CCountryList* countries) : m_countries(countries)
{
    // Started in the constructor body, when every member is built, because Run uses the locks and
    // the queue at once.
    m_worker = std::thread([this] { Run(); });
}

CShapeService::~CShapeService()
{
    // Must come before the cell lock is taken: the worker may need that lock to finish its query,
    // and Stop would then wait for it forever.
    Stop();
    plat::CsLock lock(m_cellLock);
    ClearDatabasesLocked();
}

int CShapeService::LoadDatabases()
{
    // The old list goes even when there is no country list; the service is then left empty and the
    // result is 0.
    ClearDatabases();
    if (!m_countries)
        return 0;

    std::vector<DataFileEntry> files;
    m_countries->FindFiles(u"sh", files, /*byRegion=*/true);
    std::set<u32> taken;
    int result = 0;
    for (const DataFileEntry& file : files)
    {
        // The id counts as taken before the file is opened, so a file that fails to open still
        // keeps later files with the same first id out.
        if (!taken.insert(file.firstId).second)
            continue;
        // The end is exclusive: ids from 1000 to an endId of 1500 make a count of 500.
        const int r = AddDatabase(file.path, file.firstId, file.endId - file.firstId);
        // Keeps only the first failure and goes on, so one bad file does not stop the others from
        // loading.
        if (r != 0 && result == 0)
            result = r;
        // Outside the cell lock: handlers may take locks of their own.
        CSignal::EmitNoArgs(m_databaseLoaded);
    }
    return result;
}

int CShapeService::AddDatabase(const CStr& path, u32 firstId, u32 idCount)
{
    // Opened before the lock is taken: nobody else sees the file yet.
    auto db = std::make_unique<CShapeDb>(path);
    const int result = db->OpenInRange(firstId, idCount);
    if (result != 0)
        return result;
    // Appending keeps the index of every listed database, so the cached
    // cells stay right.
    plat::CsLock lock(m_cellLock);
    // The list stores the range the opened database reports, which FindDatabaseLocked then
    // searches.
    const u32 first = db->GetFirstId();
    const u32 count = db->GetIdCount();
    m_databases.push_back({first, count, std::move(db)});
    // Ids that had no database may have one now, so callers that compare stamps have to ask again.
    RenewContentStamp();
    return 0;
}

void CShapeService::ClearDatabases()
{
    plat::CsLock lock(m_cellLock);
    ClearDatabasesLocked();
}

void CShapeService::ClearDatabasesLocked()
{
    // The caches key by database index: the next list reuses the indices.
    m_fullCache.Clear();
    m_cache.Clear();
    // Destroys the databases, so pointers handed out by FindDatabase end here. Cells are counted
    // separately and live on while a caller holds them.
    m_databases.clear();
    RenewContentStamp();
}

CShapeDb* CShapeService::FindDatabase(u32 id, u32* index)
{
    plat::CsLock lock(m_cellLock);
    return FindDatabaseLocked(id, index);
}

CShapeDb* CShapeService::FindDatabaseLocked(u32 id, u32* index) const
{
    // List order decides between overlapping ranges: the earliest database wins. GetShapeCell
    // relies on this when it trims its span.
    for (size_t i = 0; i < m_databases.size(); i++)
    {
        const DatabaseEntry& entry = m_databases[i];
        // The subtraction avoids computing firstId + idCount, which could wrap in 32 bits, and the
        // first test keeps the subtraction itself from wrapping. With firstId 1000 and idCount
        // 500, id 1499 gives 499 and matches, while 1500 gives 500 and does not.
        if (id >= entry.firstId && id - entry.firstId < entry.idCount)
        {
            if (index)
                *index = static_cast<u32>(i);
            return entry.db.get();
        }
    }
    return nullptr;
}

u32 CShapeService::GetDatabaseCount()
{
    plat::CsLock lock(m_cellLock);
    return static_cast<u32>(m_databases.size());
}

bool CShapeService::CoversPoint(const MapPoint& point)
{
    plat::CsLock lock(m_cellLock);
    for (const DatabaseEntry& entry : m_databases)
    {
        if (!entry.db)
            continue;
        const MapRect& rect = entry.db->GetRect();
        if (!rect.IsEmpty() && PointInRect(rect, point))
            return true;
    }
    return false;
}

int CShapeService::ShapeIdToCell(u32 shapeId, u32& cellId, u16& element)
{
    plat::CsLock lock(m_cellLock);
    CShapeDb* db = FindDatabaseLocked(shapeId, nullptr);
    return db ? db->ShapeIdToCell(shapeId, cellId, element) : 2;
}

// ---- CShapeService: requests and the worker ------------------------------------

int CShapeService::PostRequest(CShapeRequestClient* client, u32 level, const CQueryArea& area,
                               const ShapeClassFilter* classFilter)
{
    // The request carries its own area and filter because the worker reads them after this call
    // has returned. The client stays a plain pointer, so it must outlive its requests or withdraw
    // them with CancelRequests.
    ShapeRequest request;
    request.level = level;
    request.area = area;
    if (classFilter)
        request.classFilter = *classFilter;
    request.client = client;
    Enqueue(std::move(request), /*atFront=*/false);
    return 0;
}

void CShapeService::Enqueue(ShapeRequest request, bool atFront)
{
    {
        std::lock_guard<std::mutex> hold(m_requestLock);
        // A client's newer request supersedes its waiting ones.
        if (!request.stop)
        {
            for (ShapeRequest& queued : m_requests)
            {
                // Superseded requests are only marked; Run drops them when it reaches them. One
                // already being served is not in the queue and still gets its answer.
                if (queued.client == request.client)
                    queued.cancelled = 1;
            }
        }
        if (atFront)
            m_requests.push_front(std::move(request));
        else
            m_requests.push_back(std::move(request));
    }
    // Notified after the lock is released, so the worker does not wake only to block on it. One
    // wake-up is enough, as the worker is the sole waiter.
    m_requestReady.notify_one();
}

void CShapeService::CancelRequests(CShapeRequestClient* client)
{
    std::unique_lock<std::mutex> hold(m_requestLock);
    for (ShapeRequest& queued : m_requests)
    {
        if (queued.client == client)
            queued.cancelled = 1;
    }
    // The worker calling this from OnCellsReady would wait for itself.
    if (OnWorkerLocked())
        return;
    // The wait releases the request lock so that the worker can take it and clear m_servingClient.
    // The caller must not hold the cell lock or any lock its OnCellsReady takes, or both threads
    // would wait for each other.
    m_servedChanged.wait(hold, [&] { return m_servingClient != client; });
}

void CShapeService::Run()
{
    {
        std::lock_guard<std::mutex> hold(m_requestLock);
        m_workerId = std::this_thread::get_id();
    }
    for (;;)
    {
        ShapeRequest request;
        {
            std::unique_lock<std::mutex> hold(m_requestLock);
            // The previous client is cleared only here, after its result map and request have been
            // destroyed at the end of the last pass. All waiters are woken, since several threads
            // may be cancelling different clients.
            if (m_servingClient)
            {
                m_servingClient = nullptr;
                m_servedChanged.notify_all();
            }
            // Testing the queue also covers a request posted before the worker began to wait, and
            // wake-ups without cause.
            m_requestReady.wait(hold, [&] { return !m_requests.empty(); });
            request = std::move(m_requests.front());
            m_requests.pop_front();
            if (request.stop)
                return;
            if (request.cancelled || !request.client)
                continue;
            // Set under the same hold of the lock as the pop, so CancelRequests finds a request
            // either in the queue or in service, with no gap between.
            m_servingClient = request.client;
        }

        u8 complete = 0;
        CShapeCellRefMap result;
        // A request for level 2 queries level 0 but is answered as level 2, so the client can
        // match it to what it asked for.
        const u32 level = request.level <= kLastLevelOfBaseCells ? 0 : request.level;
        // The cell lock is already free when the client is called, as QueryCells releases it on
        // return. If the query fails, for instance for an area without rings, the client gets no
        // call.
        if (QueryCells(level, request.area, request.classFilter, complete, result, kAllElements) == 0)
            request.client->OnCellsReady(complete, static_cast<u8>(request.level & 0xFF), result);
    }
}

void CShapeService::Stop()
{
    // Not locked yet: another thread may hold m_stopLock while joining the worker, and a worker
    // waiting for it here would never end.
    std::unique_lock<std::mutex> stopping(m_stopLock, std::defer_lock);
    bool onWorker = false;
    {
        std::lock_guard<std::mutex> hold(m_requestLock);
        m_requests.clear();
        onWorker = OnWorkerLocked();
    }
    ShapeRequest stop;
    stop.stop = 1;
    // At the front, so requests posted since the queue was cleared cannot delay the end.
    Enqueue(std::move(stop), /*atFront=*/true);
    // Called from OnCellsReady the worker ends after its answer; whoever
    // stops the service next joins it.
    if (onWorker)
        return;
    stopping.lock();
    // A Stop that waited for another one finds the thread already joined and has nothing left to
    // do.
    if (m_worker.joinable())
        m_worker.join();
}

// ---- CShapeService: queries ----------------------------------------------------

int CShapeService::QueryCells(u32 level, const CQueryArea& area, const ShapeClassFilter& classFilter, u8& complete,
                              CShapeCellRefMap& result, u32 mode)
{
    if (!area.HasRings())
        return 3;
    const MapRect bounds = area.GetBounds();
    const ShapeCellQuery query{&area, bounds};

    plat::CsLock lock(m_cellLock);

    // The leaf records of every database whose rectangle meets the area.
    std::vector<std::pair<u32, std::vector<u32>>> found;
    // Records are gathered from all databases before any cell is loaded, so the total is known
    // when room is reserved.
    size_t cellCount = 0;
    for (size_t i = 0; i < m_databases.size(); i++)
    {
        CShapeDb& db = *m_databases[i].db;
        ShapeLevelRecord levelRecord;
        // A database away from the area, or without this level, is skipped and the others still
        // serve the query.
        if (!RectsOverlap(db.GetRect(), bounds) || !db.GetLevel(level, levelRecord))
            continue;
        std::vector<u32> records;
        if (db.CollectCells(query, levelRecord.root, records) != 0 || records.empty())
            continue;
        cellCount += records.size();
        found.emplace_back(static_cast<u32>(i), std::move(records));
    }
    if (level < 3)
        result.elements.reserve(result.elements.size() + cellCount * kElementsPerCell);

    const bool whole = classFilter.empty();
    for (const auto& [database, records] : found)
    {
        CShapeDb& db = *m_databases[database].db;
        for (u32 record : records)
        {
            const ShapeCellCache::Key key{database, record, level};
            CShapeCellRef cell = whole ? m_fullCache.Find(key) : m_cache.Find(key);
            // A whole cell also serves a filtered query.
            if (!cell && !whole)
                cell = m_fullCache.Find(key);
            if (!cell)
            {
                // A cell that does not load is left out and not cached, so the next query tries it
                // again.
                if (db.LoadCell(record, cell, whole ? nullptr : &classFilter, level) != 0)
                    continue;
                (whole ? m_fullCache : m_cache).Insert(key, cell);
            }
            CollectElements(cell, mode, bounds, result);
        }
    }
    complete = 1;
    return 0;
}

void CShapeService::CollectElements(const CShapeCellRef& cell, u32 mode, const MapRect& bounds,
                                    CShapeCellRefMap& result)
{
    const u32 count = cell->GetElementCount();
    bool added = false;
    for (u32 n = 0; n < count; n++)
    {
        // Roads must pass both tests, kAllElements passes everything, and any other mode tests
        // only the rectangle.
        if (mode == kRoadsInArea && cell->GetElementClass(n) != kShapeRoadClass)
            continue;
        if (mode != kAllElements && !RectsOverlap(cell->GetElementBounds(n), bounds))
            continue;
        // The cell is referenced with its first accepted element, because the elements hold bare
        // pointers to it. A cell that yields nothing is not kept alive by the result.
        if (!added)
        {
            result.cells.insert(cell);
            added = true;
        }
        result.elements.push_back({cell.Get(), n});
    }
}

int CShapeService::QueryRoadElements(const CQueryArea& area, u8& complete, CShapeCellRefMap& result)
{
    const ShapeClassFilter roads{{kShapeRoadClass, {0xFFFFFFFFu, 0xFFFFFFFFu}}};
    // The mode repeats the class test because a whole cell from m_fullCache may serve this query
    // and hold other classes.
    return QueryCells(/*level=*/0, area, roads, complete, result, kRoadsInArea);
}

CShapeCellRef CShapeService::GetCellById(u32 cellId, bool whole)
{
    plat::CsLock lock(m_cellLock);
    return GetCellByIdLocked(cellId, whole);
}

CShapeCellRef CShapeService::GetShapeCell(u32 shapeId, u16& element, ShapeIdSpan* span)
{
    plat::CsLock lock(m_cellLock);
    u32 index = 0;
    const CShapeDb* db = FindDatabaseLocked(shapeId, &index);
    u32 cellId = 0;
    if (!db || db->ShapeIdToCell(shapeId, cellId, element) != 0)
        return CShapeCellRef();
    CShapeCellRef cell = GetCellByIdLocked(cellId, /*whole=*/true);
    if (span && cell)
    {
        // The ids of the same cell and database: those of the cell's run
        // that the database holds and no database before it claims.
        const DatabaseEntry& found = m_databases[index];
        // The cell's run of ids is cut to this database's range, in 64 bits so that sums near the
        // top of the id range do not wrap. Shape id 1205 as element 5 with capacity 100 gives the
        // run [1200, 1300); a database holding [1000, 1250) cuts it to [1200, 1250).
        u64 first = std::max<u64>(static_cast<u64>(shapeId) - element, found.firstId);
        u64 end = std::min<u64>(static_cast<u64>(shapeId) - element + db->GetCellCapacity(),
                                static_cast<u64>(found.firstId) + found.idCount);
        for (u32 i = 0; i < index; i++)
        {
            const u64 otherFirst = m_databases[i].firstId;
            const u64 otherEnd = otherFirst + m_databases[i].idCount;
            // No earlier database holds shapeId, or it would have been found first, so each lies
            // wholly below or above it. Continuing the example, an earlier [900, 1203) raises
            // first to 1203 and an earlier [1240, 1400) lowers end to 1240.
            if (otherEnd <= shapeId)
                first = std::max(first, otherEnd);
            else
                end = std::min(end, otherFirst);
        }
        // Element indices count from cellFirst, which may lie below the trimmed first: in the
        // example id 1210 is element 10, counted from 1200 and not from 1203.
        span->cellFirst = shapeId - element;
        span->first = static_cast<u32>(first);
        span->end = static_cast<u32>(end);
    }
    return cell;
}

CShapeCellRef CShapeService::GetCellByIdLocked(u32 cellId, bool whole)
{
    u32 database = 0;
    CShapeDb* db = FindDatabaseLocked(cellId, &database);
    if (!db)
        return CShapeCellRef();
    const u32 record = db->CellIdToRecord(cellId);
    const ShapeCellCache::Key key{database, record, /*level=*/0};
    ShapeCellCache& cache = whole ? m_fullCache : m_cache;
    CShapeCellRef cell = cache.Find(key);
    if (!cell)
    {
        // A failed load is not cached, so a later call tries the record again.
        if (db->LoadCell(record, cell, nullptr, /*level=*/0) != 0)
            return CShapeCellRef();
        cache.Insert(key, cell);
    }
    return cell;
}

// ---- CShapeService: caches and checks ------------------------------------------

void CShapeService::ClearCaches()
{
    plat::CsLock lock(m_cellLock);
    m_fullCache.Clear();
    m_cache.Clear();
    RenewContentStamp();
}

void CShapeService::GetCacheStats(u32& cacheBytes, u32& cacheCounts, u32& fullBytes, u32& fullCounts)
{
    // One hold of the lock covers both caches, so the figures belong to the same moment.
    plat::CsLock lock(m_cellLock);
    m_cache.GetStats(cacheBytes, cacheCounts);
    m_fullCache.GetStats(fullBytes, fullCounts);
}

CStr CShapeService::GetCacheReport()
{
    u32 cacheBytes = 0, cacheCounts = 0, fullBytes = 0, fullCounts = 0;
    GetCacheStats(cacheBytes, cacheCounts, fullBytes, fullCounts);
    return FormatShapeCacheReport(cacheBytes, cacheCounts, fullBytes, fullCounts);
}

int CShapeService::CheckDatabaseVersion(CStr& message)
{
    plat::CsLock lock(m_cellLock);
    if (m_databases.empty())
    {
        message = u"SH[code: 1 (no DB found)]";
        return 0;
    }
    // Directory record 1 of the first database: its first cell.
    const CShapeCellRef cell = GetCellById(m_databases[0].firstId, /*whole=*/false);
    const CContainerFile& file = m_databases[0].db->GetFile();
    // A file that is not open counts as version 0.
    const u32 version = file.IsOpen() ? file.HeaderU16(kContainerVersionAt) : 0;
    if (version != kContainerVersion)
    {
        message.Format(u"SH[code 2: (hVer=%u, cVer=%u)]", version, u32(kContainerVersion));
        return 0;
    }
    // A failed check always says why.
    if (!cell)
    {
        message = u"SH[code 3: (cell not loaded)]";
        return 0;
    }
    // Records shorter than the written size lack fields the readers use.
    const u32 recordSize = cell->GetHeaderWord(kShapeWordRecordSize);
    if (recordSize < kShapeElemRecordSize)
    {
        message.Format(u"SH[code 3: (record size %u)]", recordSize);
        return 0;
    }
    return 1;
}
