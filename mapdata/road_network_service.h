// The application's front door to the road network.
//
// CRoadNetworkService loads the map databases at start-up (which countries
// are complete, their network, link and shapes files, their build numbers),
// keeps the eight most recently used network cells (a plain flush of a full
// cache sets them aside for the next misses, see FlushCellCache), and
// answers link and node queries with self-contained records (CLinkInfo,
// CNodeInfo) that the guidance, itinerary, traffic and route code keep after
// the cell is gone.
// A link's polyline and name come from the road elements of the shapes
// service that the link's shape ids name.
//
// Threads: the service is used from the main thread and the routing thread.
// Its lock (re-entrant) guards the cell cache and every query; GetCell takes
// no lock itself, so its callers hold GetLock() while they use the cell. A
// QueryRun holds it and the file set's lock across one thread's run of link
// and node queries (the leg update's), which then take neither.
// Cell loading inside a query takes the network file set's lock too, and
// link polylines take the shapes service's cell lock (not while the shape
// cell of the last shape id read serves: it is kept, counted, while the
// shapes service's content stamp is unchanged): lock order service, then
// file set or shapes service.
//
// Loading: build numbers from "bld"; countries without their "nw", "sh" and
// "gc" files are dropped from the country list; the network set and the
// shapes service are loaded; progress and loaded signals. Cells are loaded raw
// at the route mode; failures are not cached.
//
// GetLinkInfo / NewLinkInfo (CLinkInfo): nodes joined through the link files,
// direction and flag bits, travel time, length, polyline and name from the
// road elements of the shapes service, thinned to 37 units. A record read
// again keeps its polyline's room, and a link's shape ids are copied out
// without allocating. The set's cell, index and kind of recently read link ids
// (with a road link's cell's first node id) are kept, 4096 direct-mapped by id,
// while the set's content stamp holds, and in the same slot its whole record,
// served again while both content stamps and the route mode hold; a forced
// flush of the cells drops them. A record served again asks for its cell, as
// a read would, without loading it (AskCell).
//
// GetNodeInfo / FillNodeInfo (CNodeInfo) cover the node's alias group: detail
// elements that record a road link stand for it and are not listed again; its
// manoeuvre objects are the indices of the sequence records of the node's own
// cell that name one of its links (read under the service's lock from
// GetCell); the border flag says its links belong to two countries of the
// country list (the region of the last id looked up is kept while the list's
// stamp holds, when no earlier region shares its ids). The whole record of
// recently read node ids is kept beside the link records (4096 direct-mapped
// by id), served again while the set's content stamp, the country list's
// stamp and the route mode hold (asking for the cells it came from, as a read
// would, without loading them); a forced flush of the cells drops them too.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/trackable.h"
#include "core/types.h"
#include "mapdata/query_area.h"
#include "mapdata/shape_cell.h"
#include "platform/sync.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <span>
#include <vector>

class CCountryList;
struct DataFileEntry;
class CNetworkCell;
class CNetworkDbSet;
class CShapeService;

// One road link (or detail element), owned by whoever asked for it. A
// reused record is reset field by field (ResetLinkInfo in the service): a
// new field needs its line there.
class CLinkInfo
{
public:
    // Flag bits.
    static constexpr u8 kReversedElement = 0x01; // a detail element described against its drawing direction
    static constexpr u8 kFlag0002 = 0x02;
    static constexpr u8 kFlag0001WithKind = 0x04;
    static constexpr u8 kFlag0001NoKind = 0x08;
    static constexpr u8 kFlag0800 = 0x10;
    static constexpr u8 kFlag8000 = 0x20;
    static constexpr u8 kNotEnterableAtStart = 0x40; // links only

    // Direction values.
    static constexpr u16 kNoDirection = 0;
    static constexpr u16 kBothWays = 1;
    static constexpr u16 kStartToEnd = 2;
    static constexpr u16 kEndToStart = 3;

    u32 id = 0xFFFFFFFFu;          // the link's id; for an element, the value word of its last road element
    u32 requestedId = 0xFFFFFFFFu; // the id asked for
    u32 startNode = 0xFFFFFFFFu;
    u32 endNode = 0xFFFFFFFFu;
    u32 roadAttribute = 0xFFFFFFFFu; // low 7 bits of the road element's attribute word
    // From the link's value block, whose four values are its costs in the
    // route modes 0..3: value 0, the travel time in 1/1000 minute (mode 0),
    // and value 2, the length in decimetres (mode 2).
    float time = 0;   // minutes
    float length = 0; // metres
    CStr name;
    std::vector<MapPoint> polyline; // from start to end
    u16 shapeValue = 0;
    u16 direction = kBothWays;
    u8 flags = 0;
    u32 classBits = 0; // link flag bits 12-13, shifted down
    u32 kindBits = 0;  // link flag bits 9-10, shifted down

    // km/h from length and time; 0 without a time.
    float Speed() const { return time > 0 ? length * 0.06f / time : 0.0f; }

    // Every field of other's but its name and polyline; the polyline is
    // emptied (its room kept), the name left as it is.
    void CopyFieldsButShape(const CLinkInfo& other)
    {
        id = other.id;
        requestedId = other.requestedId;
        startNode = other.startNode;
        endNode = other.endNode;
        roadAttribute = other.roadAttribute;
        time = other.time;
        length = other.length;
        polyline.clear();
        shapeValue = other.shapeValue;
        direction = other.direction;
        flags = other.flags;
        classBits = other.classBits;
        kindBits = other.kindBits;
    }

    // The base name before the first '~' or '|'; the part after a '~' and
    // the part after a '|', each up to the next separator (a later part of
    // the same kind replaces an earlier one).
    void SplitName(CStr& base, CStr& tildePart, CStr& barPart) const { SplitName(name, base, tildePart, barPart); }
    // The same for any name.
    static void SplitName(const CStr& name, CStr& base, CStr& tildePart, CStr& barPart);
};

// One node: its position, its local lists and the ids of the links and
// detail elements that leave it.
class CNodeInfo
{
public:
    MapPoint position{0x7FFFFFFF, 0x7FFFFFFF};
    u32 id = 0xFFFFFFFFu;
    u32 localIndex = 0xFFFFFFFFu;
    std::vector<u16> secondList; // local link indices
    std::vector<u16> firstList;
    std::vector<u32> linkIds; // the first list's links, then the detail elements starting here
    // The node's manoeuvre objects: the indices of the sequence records of
    // its cell (objectCell) that name one of its first list's links, in
    // record order. The records are read from the cell under the service's
    // lock (GetCell).
    u32 objectCell = 0xFFFFFFFFu;
    std::vector<u16> objects;
    u8 border = 0; // links of two countries of the country list meet here
};

class CRoadNetworkService : public virtual CTrackable
{
public:
    static constexpr u32 kCacheSlots = 8;

    CRoadNetworkService(CCountryList& countries, CNetworkDbSet& networks, CShapeService& shapes);
    ~CRoadNetworkService() override;
    CRoadNetworkService(const CRoadNetworkService&) = delete;
    CRoadNetworkService& operator=(const CRoadNetworkService&) = delete;

    // Finds the data files of every country, drops the incomplete countries
    // from the country list and loads the network (with its link files) and
    // shapes files. 0, or the shapes result when it is not 0, else the
    // network result.
    int LoadDatabases();
    bool IsLoaded() const { return m_loaded.load(); }

    // The route mode (0..7) at which cells are loaded.
    void SetRouteMode(u32 mode) { m_routeMode.store(mode); }
    u32 GetRouteMode() const { return m_routeMode.load(); }

    // The cached cell, loaded on a miss; null for id -1 or a cell that does
    // not load (a failure is not cached). Valid until the next miss or flush:
    // hold GetLock() while using it.
    CNetworkCell* GetCell(u32 cellId);
    // With force, or when every slot is in use, empties the cache. A plain
    // flush sets the cells aside instead of freeing them: a miss takes one
    // back, as a load would give it, while the network set's content stamp
    // and the route mode are those it was loaded under. Cells in the slots
    // and set aside together stay within kCacheSlots; a forced flush frees
    // both.
    void FlushCellCache(bool force);
    plat::CriticalSection& GetLock() { return m_lock; }
    // The shapes service the links' polylines and names come from (the link
    // search queries the road elements near a point through it).
    CShapeService& GetShapes() { return m_shapes; }
    // The network files (where a link's cell is, for the map's clicked street).
    CNetworkDbSet& GetNetworks() { return m_networks; }

    // 1 with the record filled, 0 on failure.
    int GetLinkInfo(u32 id, CLinkInfo& info);

    // Holds the service's lock and the file set's over a run of queries on
    // one thread (a leg's link reads); GetLinkInfo and FillNodeInfo on that
    // thread then take neither. Release lets both go before calling out of the run (progress,
    // memory probes); Take takes them again. Built on a null service it
    // holds nothing. (Runs on one thread do not nest: an inner one's Release
    // leaves the outer one's queries taking the locks again, re-entrantly.)
    class QueryRun
    {
    public:
        explicit QueryRun(CRoadNetworkService* service);
        ~QueryRun() { Release(); }
        QueryRun(const QueryRun&) = delete;
        QueryRun& operator=(const QueryRun&) = delete;
        void Release();
        void Take();

    private:
        CRoadNetworkService* m_service;
        bool m_held = false;
    };
    // What the link and node records are read under: equal stamps and route
    // mode give equal records for the same ids.
    struct RecordStamps
    {
        u64 network = 0;
        u64 shapes = 0;
        u64 countries = 0;
        u32 routeMode = 0;
        bool operator==(const RecordStamps&) const = default;
    };
    RecordStamps GetRecordStamps();

    // A new record, or null.
    std::unique_ptr<CLinkInfo> NewLinkInfo(u32 id);
    std::unique_ptr<CNodeInfo> GetNodeInfo(u32 id);
    // Fills the caller's record (its id list emptied first): 1 or 0.
    int FillNodeInfo(u32 id, CNodeInfo& info);

    // The build number of a country (code in any case); an empty or unknown
    // code gives the first country's in code order; 0 without build numbers.
    u32 FindByName(const CStr& code);

    void EmitLoadStep();

    // Cell ids in the cache, most recently used first (-1 for an empty slot).
    std::array<u32, kCacheSlots> GetCachedCellIds();

    CSignalPtr<void()> m_onLoadStep;
    CSignalPtr<void(u32)> m_onLoadTotal;
    CSignalPtr<void()> m_onLoaded;

private:
    struct Slot
    {
        u32 cellId = 0xFFFFFFFFu;
        std::unique_ptr<CNetworkCell> cell;
        // What the cell was loaded under (the set's content stamp, read
        // before the load, and the route mode).
        u64 stamp = 0;
        u32 routeMode = 0;
    };
    // A set-aside cell loaded under the current stamp and route mode, taken
    // out of the set-aside ones (null when there is none); stale ones go.
    std::unique_ptr<CNetworkCell> TakeSpareCell(u32 cellId, u64 stamp, u32 routeMode);
    // The slot of a cell id to the front; false when no slot holds it.
    bool MoveToFront(u32 cellId);
    // The last slot goes (its cell freed), the others one down, an empty
    // slot in front.
    void OpenFrontSlot();
    // A set-aside cell taken back or a new load (null when it fails), with
    // what it was loaded under.
    std::unique_ptr<CNetworkCell> LoadSlotCell(u32 cellId, u64& stamp, u32& routeMode);
    // Set-aside cells beyond the bound of kCacheSlots cells held go.
    void DropSparesBeyondBound();
    // The cell asked for as GetCell asks, its slot at the front, but not
    // loaded: a slot may name a cell it does not hold yet (a remembered
    // record's), which GetCell loads when a query reads it.
    void AskCell(u32 cellId);

    // The node record of a node id, with its cell and local index; null when
    // no file holds the id, the cell does not load or the index is beyond it.
    // The caller holds the network set's lock (every query does).
    const u8* FindNodeRecord(u32 nodeId, u32& cellId, u16& index, const CNetworkCell*& cell);
    // The node's sequences (CNodeInfo::objects) from its cell.
    static void CollectNodeObjects(const CNetworkCell& cell, u32 cellId, CNodeInfo& info);
    // Whether the links belong to at least two countries of the list.
    bool LinksOfTwoCountries(const std::vector<u32>& linkIds);
    // The country of a global id (FindRegionById's), null when none; the
    // last region found is kept while the list's stamp holds when it answers
    // for all its ids (with the service's lock held).
    const CStr* CountryOfId(u32 id);
    // The position of a node id from its cell's node record.
    bool GetNodePosition(u32 nodeId, MapPoint& out);
    // The whole shape cell holding a shape id and the element's index in it
    // (null when the shape cannot be found): the cell of the last id asked
    // serves the ids that share it while the shapes service's content stamp
    // is unchanged, without taking its lock again.
    const CShapeCell* FindShapeCell(u32 shapeId, u16& element);
    // Appends the road element of a shape id to the record; false when the
    // shape cannot be found. Sets the record's id from the element with setId.
    bool AppendShape(u32 shapeId, CLinkInfo& info, bool setId);
    // The roads of all shape ids in turn, or the two node positions without any.
    bool AppendShapes(std::span<const u32> shapeIds, CLinkInfo& info, bool setIds);
    struct LinkCellEntry;
    bool FillLink(CNetworkCell& cell, const LinkCellEntry& place, CLinkInfo& info);
    bool FillElement(CNetworkCell& cell, u32 index, CLinkInfo& info);
    void ReadBuildNumbers(const std::vector<DataFileEntry>& files);

    plat::CriticalSection m_lock;
    CCountryList& m_countries;
    CNetworkDbSet& m_networks;
    CShapeService& m_shapes;
    std::atomic<u32> m_routeMode{0};
    std::atomic<bool> m_loaded{false};
    std::map<CStr, u32> m_buildNumbers; // lower-case country code -> build number
    std::array<Slot, kCacheSlots> m_slots;
    // The cells of the last plain flush, most recently used first (empty
    // slots at the end): a route's cells are asked for again by the next
    // calculation, which would otherwise load each anew.
    std::array<Slot, kCacheSlots> m_spares;
    // FindShapeCell's last cell: shape ids [first, end) are its elements
    // id - first while the shapes service's stamp is still stamp.
    struct ShapeCellMemo
    {
        u64 stamp = 0;
        u32 cellFirst = 0; // elements count from it
        u32 first = 0;
        u32 end = 0;
        CShapeCellRef cell;
    };
    ShapeCellMemo m_shapeMemo;
    struct RegionMemo
    {
        u64 stamp = 0;
        u32 first = 0; // [first, end): the region's ids
        u32 end = 0;
        const CStr* country = nullptr;
    };
    RegionMemo m_regionMemo;
    // The file set's cell, index and kind of recently read link ids, and a
    // road link's first node id of its cell, kept while the set's content
    // stamp holds (a route's links are read again at every new
    // calculation); direct-mapped by id.
    struct LinkCellEntry
    {
        u32 id = 0;
        u32 cellId = 0;
        u16 index = 0;
        bool element = false;
        bool set = false;
        bool hasNodeBase = false; // false: the cell's file gives no node ids
        u32 nodeBase = 0;
    };
    static constexpr u32 kLinkCellBits = 12;
    u64 m_linkCellStamp = 0;
    // One slot per id hash: the link's place and, beside it, the whole
    // record last read into the slot, served again for its id while both
    // content stamps and the route mode are those it was read under (its
    // cell asked for, not loaded). Place and record share the slot, so a read
    // touches one entry. Made at the first read; dropped with the cells.
    // On a cache line boundary: a read touches no more lines than its size
    // needs (two).
    struct alignas(64) LinkSlot
    {
        LinkCellEntry place;
        bool recordSet = false;
        u32 routeMode = 0;
        u64 networkStamp = 0;
        u64 shapeStamp = 0;
        CLinkInfo record;
    };
    std::unique_ptr<std::array<LinkSlot, 1u << kLinkCellBits>> m_links;
    // The whole node record last filled into a slot (direct-mapped by id as
    // the links are), with the cells it was read from in the order they were
    // asked for: served again while the set's content stamp, the country
    // list's stamp and the route mode are those it was read under (those
    // cells asked for again in the same order, so the cache holds the same
    // cell ids as a full read would). Made at the first read; dropped with
    // the cells.
    struct NodeRecordMemo
    {
        bool set = false;
        u32 id = 0;
        u32 routeMode = 0;
        u64 networkStamp = 0;
        u64 countryStamp = 0;
        std::vector<u32> cells;
        CNodeInfo record;
    };
    std::unique_ptr<std::array<NodeRecordMemo, 1u << kLinkCellBits>> m_nodeRecords;
    // The thread whose QueryRun holds both locks (its tag), else null. Only
    // that thread writes it, under the locks, so another thread never reads
    // back its own tag.
    std::atomic<const void*> m_runThread{nullptr};
};

// Appends a point to a link polyline unless it lies within 36 units of the
// last point on both axes; the first point is always kept.
void AppendThinnedPoint(std::vector<MapPoint>& polyline, const MapPoint& p);
