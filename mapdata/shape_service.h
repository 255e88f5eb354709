// The shapes service: owns every open shapes database and hands out loaded
// shape cells to three kinds of caller.
//
// - The map-object generator posts requests (PostRequest) for the cells of
//   an area at a detail level. One worker thread serves them in order and
//   answers on that thread through CShapeRequestClient::OnCellsReady. A new
//   request of a client cancels that client's requests still waiting, so
//   only its latest view is loaded.
// - The route geometry asks for the road elements of an area on its own
//   thread and gets them at once (QueryRoadElements).
// - The road network service fetches the cell of a shape id (ShapeIdToCell,
//   GetCellById) when it describes a road link.
//
// Loaded cells stay in two least-recently-used caches of counted references,
// keyed by database index, directory record and level: 24 whole cells
// ("fullCache") and 32 cells loaded through a class filter or by id
// ("cache"). A caller may keep a cell alive after a cache drops it.
//
// Threads and locks: the request lock guards the queue and the flags of
// queued requests; the worker never holds it while it serves a request. The
// re-entrant cell lock guards the database list, both caches and every cell
// load; queries hold it for their whole run. Rebuilding the database list
// takes the cell lock and empties both caches, so no cached cell of a
// replaced list is ever served under the index of another database.
// OnCellsReady runs without any service lock.
//
// It opens every "sh" file the country list finds: one per first id, the
// first folder wins, and a file whose first id is not its region's is left
// out. Requests go through the narrow IShapeRequestService, which tests
// replace; CancelRequests withdraws a client that goes away. GetShapeCell does
// ShapeIdToCell and GetCellById under one taking of the lock and gives the
// span of shape ids that share the cell. GetContentStamp (read without the
// lock) is renewed when the database list changes or the caches empty. Stop
// drops the waiting requests, lets the one in hand answer, and joins the
// worker.
#pragma once

#include "core/lru_map.h"
#include "core/signal.h"
#include "core/str.h"
#include "core/trackable.h"
#include "core/types.h"
#include "mapdata/query_area.h"
#include "mapdata/shape_cell.h"
#include "mapdata/shape_db.h"
#include "platform/sync.h"

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class CCountryList;

// The result of a query, owned by the caller: the elements found, in order,
// and one reference to every cell they name. The elements are valid while
// the map, or another reference, holds their cells.
struct CShapeCellRefMap
{
    std::vector<ShapeElementRef> elements;
    std::set<CShapeCellRef> cells; // ordered by cell address
};

// A requester of cells. OnCellsReady is called on the service's worker
// thread; the client takes what it needs from result before it returns,
// since the service drops the map afterwards. A client that dies while its
// requests may still be queued calls CShapeService::CancelRequests first.
class CShapeRequestClient
{
public:
    virtual ~CShapeRequestClient() = default;
    virtual void OnCellsReady(u8 complete, u8 level, CShapeCellRefMap& result) = 0;
};

// The request side of the service, which the map-object generator uses:
// requests queued for a client and answered on another thread. CShapeService
// is the program's; tests give their own.
class IShapeRequestService
{
public:
    virtual ~IShapeRequestService() = default;
    // Queues a request for the cells of area at level (no filter: whole
    // cells) and cancels the client's requests still waiting. 0.
    virtual int PostRequest(CShapeRequestClient* client, u32 level, const CQueryArea& area,
                            const ShapeClassFilter* classFilter = nullptr) = 0;
    // Cancels the client's waiting requests and, unless called from the
    // answering thread itself, waits until none of them is being answered.
    // After it returns the client is never called again for earlier requests.
    virtual void CancelRequests(CShapeRequestClient* client) = 0;
};

// One queued request.
struct ShapeRequest
{
    u8 stop = 0;      // the stop request only
    u8 cancelled = 0; // a later request of the same client arrived meanwhile
    u32 level = 0;
    ShapeClassFilter classFilter; // empty: whole cells
    CQueryArea area;
    CShapeRequestClient* client = nullptr; // null in the stop request
};

// Cells by {database index, directory record index, level}, the most
// recently used first. Each entry holds one counted reference. Not locked:
// the service uses it under its cell lock.
class ShapeCellCache
{
public:
    struct Key
    {
        u32 database = 0;
        u32 record = 0;
        // The level the points were scaled for: levels beyond a file's table
        // read its last level's records, scaled for the level asked.
        u32 level = 0;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    explicit ShapeCellCache(u32 capacity) : m_cells(capacity) {}

    // The cached cell, moved to the front; a null reference when absent.
    CShapeCellRef Find(const Key& key);
    // Puts the cell at the front (replacing a cached one of the key) and
    // drops the last entry beyond the capacity.
    void Insert(const Key& key, const CShapeCellRef& cell);
    void Clear();

    u32 GetCapacity() const { return static_cast<u32>(m_cells.Limit()); }
    u32 GetCount() const { return static_cast<u32>(m_cells.Size()); }
    // Bytes of the cells held, and n + (u << 16): n entries holding a cell,
    // u of them also held outside the cache.
    void GetStats(u32& bytes, u32& counts) const;

private:
    LruMap<Key, CShapeCellRef> m_cells;
};

// The text of the cache information box.
CStr FormatShapeCacheReport(u32 cacheBytes, u32 cacheCounts, u32 fullBytes, u32 fullCounts);

class CShapeService : public virtual CTrackable, public IShapeRequestService
{
public:
    static constexpr u32 kFullCacheCapacity = 24;
    static constexpr u32 kCacheCapacity = 32;

    // How QueryCells picks the elements of a cell.
    enum QueryMode : u32
    {
        kRoadsInArea = 0, // class 1 elements whose rectangle meets the area's bounds
        kAllElements = 1,
        kElementsInArea = 2, // (any other value) elements whose rectangle meets the bounds
    };

    // Starts the worker at once; it waits for requests.
    explicit CShapeService(CCountryList* countries);
    // Stops the worker, then drops the caches and closes the databases.
    ~CShapeService() override;
    CShapeService(const CShapeService&) = delete;
    CShapeService& operator=(const CShapeService&) = delete;

    // Replaces the database list by the "sh" files the country list finds,
    // one per first id (the first found wins). Emits m_databaseLoaded after
    // each file tried. 0, or the first failure of AddDatabase.
    int LoadDatabases();
    // Opens a shapes file and appends it. With a firstId other than 0 the
    // file's own first id must match (else 2) and the range becomes
    // [firstId, firstId + idCount). 0, 3 when the file does not open, or 2.
    int AddDatabase(const CStr& path, u32 firstId, u32 idCount);
    // Closes every database and empties both caches.
    void ClearDatabases();
    // The first database, in list order, whose id range holds the id, with
    // its index; null when none. The pointer stays valid until the list is
    // rebuilt.
    CShapeDb* FindDatabase(u32 id, u32* index = nullptr);
    u32 GetDatabaseCount();
    // True when the first rectangle of an open database holds the point
    // (map units: x longitude, y latitude).
    bool CoversPoint(const MapPoint& point);
    // The cell id and element of a shape id through its database: 0, or 2
    // when no database holds the id.
    int ShapeIdToCell(u32 shapeId, u32& cellId, u16& element);

    // Queues a request for the cells of area at level (no filter: whole
    // cells) and cancels the client's requests still waiting. 0.
    int PostRequest(CShapeRequestClient* client, u32 level, const CQueryArea& area,
                    const ShapeClassFilter* classFilter = nullptr) override;
    // Cancels the client's waiting requests and, unless called from the
    // worker itself, waits until the worker no longer serves one of them.
    // After it returns the client is never called again for earlier requests.
    void CancelRequests(CShapeRequestClient* client) override;

    // Collects the cells of area at level and their elements into result
    // (see QueryMode), on the caller's thread under the cell lock. An empty
    // filter loads whole cells. 0 with complete set, or 3 when the area has
    // no ring.
    int QueryCells(u32 level, const CQueryArea& area, const ShapeClassFilter& classFilter, u8& complete,
                   CShapeCellRefMap& result, u32 mode);
    // The road elements (class 1) of level 0 whose rectangles meet the
    // area's bounds, from road-only cells.
    int QueryRoadElements(const CQueryArea& area, u8& complete, CShapeCellRefMap& result);
    // The cell of a cell id, from the whole-cell cache (whole) or the other
    // one, loaded on a miss; null when no database holds the id or the cell
    // does not load.
    CShapeCellRef GetCellById(u32 cellId, bool whole);
    // The shape ids [first, end) that name elements id - first of one cell:
    // GetShapeCell gives that cell for each of them while the content stamp
    // stays the same.
    struct ShapeIdSpan
    {
        u32 cellFirst = 0; // the id of the cell's element 0
        u32 first = 0;     // [first, end): the ids this database answers with the cell
        u32 end = 0;
    };
    // ShapeIdToCell and GetCellById(whole) under one taking of the lock: the
    // whole cell holding a shape id and the element's index in it; null as
    // either would fail. span, when given, is set on success.
    CShapeCellRef GetShapeCell(u32 shapeId, u16& element, ShapeIdSpan* span = nullptr);
    // Renewed whenever the database list changes or the caches are emptied;
    // read without the lock. A caller may keep what GetShapeCell gave while
    // it is unchanged.
    u64 GetContentStamp() const { return m_contentStamp.load(std::memory_order_acquire); }

    void ClearCaches();
    // For each cache: the bytes of its cells, and n + (u << 16) where n
    // counts its cells and u those also held outside it.
    void GetCacheStats(u32& cacheBytes, u32& cacheCounts, u32& fullBytes, u32& fullCounts);
    // GetCacheStats as the cache information box shows it.
    CStr GetCacheReport();

    // 1 when the shapes data is usable; else 0 with the reason in message.
    int CheckDatabaseVersion(CStr& message);

    // Drops the waiting requests, lets the worker finish and answer the one
    // it serves, and waits for it to end. Later calls return at once.
    void Stop();

    // Emitted after each shapes file that LoadDatabases tried.
    CSignalPtr<void()> m_databaseLoaded;

private:
    struct DatabaseEntry
    {
        u32 firstId = 0;
        u32 idCount = 0;
        std::unique_ptr<CShapeDb> db;
    };

    void Enqueue(ShapeRequest request, bool atFront);
    void Run();
    // With the request lock held.
    bool OnWorkerLocked() const { return std::this_thread::get_id() == m_workerId; }
    // Appends the elements of one cell that the mode takes.
    static void CollectElements(const CShapeCellRef& cell, u32 mode, const MapRect& bounds, CShapeCellRefMap& result);
    // Drops every database; with the cell lock held.
    void ClearDatabasesLocked();
    // FindDatabase and GetCellById with the cell lock held.
    CShapeDb* FindDatabaseLocked(u32 id, u32* index) const;
    CShapeCellRef GetCellByIdLocked(u32 cellId, bool whole);

    // With the cell lock held.
    void RenewContentStamp() { m_contentStamp.fetch_add(1, std::memory_order_acq_rel); }

    CCountryList* m_countries;
    std::vector<DatabaseEntry> m_databases;
    std::atomic<u64> m_contentStamp{1};

    std::mutex m_requestLock;
    std::condition_variable m_requestReady;
    std::condition_variable m_servedChanged; // the worker took or finished a request
    std::list<ShapeRequest> m_requests;
    CShapeRequestClient* m_servingClient = nullptr;
    std::thread::id m_workerId; // set by the worker when it starts

    plat::CriticalSection m_cellLock;
    ShapeCellCache m_fullCache{kFullCacheCapacity};
    ShapeCellCache m_cache{kCacheCapacity};

    std::mutex m_stopLock; // one Stop joins at a time
    std::thread m_worker;
};
