// All road network files of the installed countries as one network.
//
// CNetworkDbSet finds the file owning a global id (node, link, element or
// cell), loads cells under its re-entrant lock, joins nodes of neighbouring
// files through the link files ("lnk": node a is joined to node b), and keeps
// link attribute overrides: records that replace a link's (or element's)
// flags and values in every cell loaded afterwards. A changed link also
// changes the per-level tables of its cell, which are rebuilt lazily with the
// route planner's one-to-all search (IShortestPathSearch).
//
// Threads: every operation takes the set's re-entrant lock, the look-ups
// (FindDb, FindLinkCell, IsElementId, FindNodeAliases, FindLinkedNode) too,
// since a run-time reload (Load) rebuilds the tables they read. What FindDb
// and FindNodeAliases return stays valid until the next Load: a caller on
// another thread than the one that reloads holds GetLock() while it uses it.
//
// Link files may be packed or text (ParseLinkFile). Overrides are
// CLinkAttrRecord in a CLinkAttrSet: GetLinkAttributes stores a record only
// when it was read in full, RemoveLinkAttributes undoes one,
// ClearLinkAttributes all. Raw loads are an argument (LoadCell(level, id,
// raw)); LoadBaseCell gives the link graph only. Level entries no search filled
// keep the file's values (no search installed, a failing search); a later
// failing search keeps the last values found. A caller holding GetLock() may
// use the Locked forms: FindLinkCellLocked (cell, index and element kind at
// once), IsElementIdLocked, FindNodeAliasesLocked, ReplaceLinkedNodesLocked
// (both ends of a link joined). CCellHolder is a caller's one-cell cache.
// GetGlobalNodeId and GetUpperHalfId give the global id of a cell index in the lower half (nodes,
// links) or the upper half (elements). GetContentStamp (read without the lock)
// names what the loads give: renewed by AddDb, Clear, override changes and
// SetPathSearch, unique across sets, so a reader may keep a loaded cell while
// it is unchanged.
#pragma once

#include "core/signal.h"
#include "core/trackable.h"
#include "core/types.h"
#include "mapdata/network_db.h"
#include "platform/sync.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CCountryList;
class CNetworkDbSet;

// One result of a one-to-all search: the cost to a node (missing value when
// not reached) and the byte its level byte is made from.
struct PathSearchResult
{
    u32 cost = kMissingValue;
    u8 byte = 0;
};

// The route planner's one-to-all search from a node over one cell at a level
// 0..3, with the node table of the cell's detail part. One result per local
// node index; 0 when the search ran.
class IShortestPathSearch
{
public:
    virtual ~IShortestPathSearch() = default;
    virtual int Search(CNetworkCell& baseCell, const CCellNodeTable& nodeTable, u32 level, u32 startNode,
                       std::vector<PathSearchResult>& results) = 0;
};

// A caller's one-cell cache: the held cell when it matches, else a new load.
class CCellHolder
{
public:
    // Null when the cell cannot be loaded. raw loads ignore the overrides.
    CNetworkCell* GetCachedCell(CNetworkDbSet& set, u32 level, u32 cellId, bool raw);
    void Reset() { m_cell.reset(); }

private:
    std::unique_ptr<CNetworkCell> m_cell;
    u32 m_cellId = 0;
    u32 m_level = 0;
    bool m_raw = false;
};

// One link attribute record: 14 words.
struct CLinkAttrRecord
{
    u32 flags = 0;                 // low 16 bits replace the link's or element's flags
    u32 id = 0;                    // global id of the link or element
    std::array<u32, 4> groupA = {}; // the link's own value block / an element's level values
    std::array<u32, 4> groupB = {}; // the block GetLinkValueBlock gives
    std::array<u32, 4> groupC = {}; // stored and returned only
};

// The overrides of one cell and the level tables rebuilt from them.
class CLinkAttrSet
{
public:
    CLinkAttrSet(u32 cellId, CNetworkDbSet* owner) : m_cellId(cellId), m_owner(owner) {}

    // 0 with the stored record, or 1 with a new record (flags 0) added.
    int FindOrAddRecord(u32 id, CLinkAttrRecord*& record);
    CLinkAttrRecord* Find(u32 id);
    void Store(const CLinkAttrRecord& record) { m_records[record.id] = record; }
    bool Remove(u32 id) { return m_records.erase(id) != 0; }
    bool IsEmpty() const { return m_records.empty(); }
    void MarkAllLevelsStale() { m_staleLevels = 0xFFFFFFFFu; }
    u32 GetStaleLevels() const { return m_staleLevels; }

    // Link records: flags and values written into the cell's link graph.
    void ApplyToCell(CNetworkCell* cell);
    // Element records, then the level tables of level % 4 (rebuilt when stale
    // with the search). Entries no search has filled keep the file's values:
    // without a search, for nodes whose search failed and when the base cell
    // does not load; a later failing search keeps the last values it found.
    void ApplyToLevels(u32 level, CNetworkCell* cell, IShortestPathSearch* search);

    // A level value no search has filled yet (costs go up to kMissingValue).
    static constexpr u32 kNotSearched = 0xFFFFFFFFu;

private:
    std::map<u32, CLinkAttrRecord> m_records;
    u32 m_cellId;
    CNetworkDbSet* m_owner;
    u32 m_staleLevels = 0xFFFFFFFFu;
    u32 m_nodeCount = 0;
    // Per node, four entries (one per level) per list entry: index level + 4 i.
    std::vector<std::vector<u32>> m_levelValues;
    std::vector<std::vector<u8>> m_levelBytes;
};

class CNetworkDbSet : public virtual CTrackable
{
public:
    explicit CNetworkDbSet(CCountryList& countries);
    ~CNetworkDbSet() override;
    CNetworkDbSet(const CNetworkDbSet&) = delete;
    CNetworkDbSet& operator=(const CNetworkDbSet&) = delete;

    // The route planner's search for the level rebuild; null leaves the
    // level tables as loaded.
    void SetPathSearch(IShortestPathSearch* search)
    {
        m_search = search;
        RenewContentStamp();
    }
    IShortestPathSearch* GetPathSearch() const { return m_search; }

    // A number that names what LoadCell and LoadBaseCell give: renewed when
    // files are added or cleared, overrides change or the level search is
    // replaced, and never the same for two sets. A reader may keep a loaded
    // cell while it is unchanged. Read without the lock.
    u64 GetContentStamp() const { return m_contentStamp.load(std::memory_order_acquire); }

    // The set's lock, for callers that keep what a look-up returned.
    plat::CriticalSection& GetLock() const { return m_lock; }

    CNetworkDb* FindDb(u32 id) const;
    // FindDb for a caller already holding GetLock() (one lock taking per look-up).
    CNetworkDb* FindDbLocked(u32 id) const;
    // CNetworkDb::FindLinkCell of the owning file, or 2 when none owns the id.
    int FindLinkCell(u32 id, u32& cellId, u16& localIndex) const;
    bool IsElementId(u32 id) const;
    // IsElementId for a caller holding GetLock() (a run of ids, one taking).
    bool IsElementIdLocked(u32 id) const;
    // FindLinkCell and IsElementId of one id together, for a reader that asks
    // both for every link it describes; the Locked form for a caller that
    // holds GetLock() already.
    int FindLinkCell(u32 id, u32& cellId, u16& localIndex, bool& element) const;
    int FindLinkCellLocked(u32 id, u32& cellId, u16& localIndex, bool& element) const;
    // The global id of a cell's local index: 0, 2 when no file holds the
    // cell, else the owning file's result.
    int GetGlobalNodeId(u32 cellId, u16 index, u32& id) const;
    // The same id moved into the upper half (a detail element's id).
    int GetUpperHalfId(u32 cellId, u16 index, u32& id) const;
    // The countries the set's files were found for (region lookups).
    const CCountryList& GetCountryList() const { return m_countries; }

    // 0; the open result (3); 2 when expected is not 0 and the file's first
    // id differs. A non-zero expected sets the file's id count to count.
    int AddDb(const CStr& path, u32 expected, u32 count);
    void Clear();
    // Link files and network files of every region: 0, or the first failing
    // AddDb result (the other files still load).
    int Load();
    u32 GetDbCount() const { return static_cast<u32>(m_dbs.size()); }
    CNetworkDb* GetDb(u32 index) const { return index < m_dbs.size() ? m_dbs[index].db.get() : nullptr; }

    // A new cell (link graph and detail part at the level) or null; overrides
    // applied unless raw.
    std::unique_ptr<CNetworkCell> LoadCell(u32 level, u32 cellId, bool raw = false);
    // A new cell with the link graph only, loaded raw with the overrides applied.
    std::unique_ptr<CNetworkCell> LoadBaseCell(u32 cellId);

    // b's alias list (count n, then n node ids), or null; the Locked form
    // for a caller holding GetLock().
    const u32* FindNodeAliases(u32 b) const;
    const u32* FindNodeAliasesLocked(u32 b) const;
    // The b joined to a, or -1.
    i64 FindLinkedNode(u32 a) const;
    // Both ends of a link, each replaced by the node joined to it if any, for
    // a caller that holds GetLock().
    void ReplaceLinkedNodesLocked(u32& a, u32& b) const;

    void SetLinkAttributes(const CLinkAttrRecord& record);
    // 0; 1 no file or cell for the id; 2 the cell did not load or the index is
    // beyond its links or elements.
    int GetLinkAttributes(u32 level, u32 id, CLinkAttrRecord& out, CCellHolder& holder);
    // Drops the record of the id; cells loaded afterwards keep the file's values.
    void RemoveLinkAttributes(u32 id);
    int HasLinkOverride(u32 id);
    // Whether any override is held (raw cell loads then may differ from the
    // others); every change of that renews the content stamp.
    bool HasLinkOverrides() const;
    // Drops every override: cells loaded afterwards have the files' values.
    void ClearLinkAttributes();

    // Emitted after each link file read by Load.
    CSignalPtr<void()> m_onProgress;

private:
    struct DbEntry
    {
        u32 firstId;
        u32 idCount;
        std::unique_ptr<CNetworkDb> db;
    };

    const DbEntry* FindEntry(u32 id) const;
    // An id in the upper half of its file's range names an element.
    static bool IsElementIdOf(const DbEntry& e, u32 id);
    i64 FindLinkedNodeLocked(u32 a) const;
    void ReadLinkFile(const CStr& path, std::map<u32, std::vector<u32>>& groups);
    void RenewContentStamp();

    mutable plat::CriticalSection m_lock;
    CCountryList& m_countries;
    IShortestPathSearch* m_search = nullptr;
    std::vector<DbEntry> m_dbs;
    std::vector<std::pair<u32, u32>> m_aliasIndex; // (b, position in m_aliasLists)
    std::vector<u32> m_aliasLists;
    std::vector<std::pair<u32, u32>> m_pairs; // (a, b) sorted by a
    std::map<u32, std::unique_ptr<CLinkAttrSet>> m_overrides; // by cell id
    std::atomic<u64> m_contentStamp{0};
};

// Pairs (a, b) of a link file: packed (first byte 0xFF: u32 marker, u32
// count, count pairs) or text (decimal numbers taken in pairs). Pairs past
// the end of the data are not read.
std::vector<std::pair<u32, u32>> ParseLinkFile(const u8* data, size_t size);
