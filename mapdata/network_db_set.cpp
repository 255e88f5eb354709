/*
 * Keeps a group of network files, the node links between them and the attribute overrides laid
 * over their cells. Load reads the link files into sorted tables and then opens the network files;
 * an id lookup finds its file by id range and passes the question on. LoadCell fetches a cell and,
 * where overrides exist, lets the cell's CLinkAttrSet rewrite it, which may load the base cell
 * through the same set. Methods call each other with m_lock held, so the lock has to be
 * re-entrant. Changes to files or overrides renew the content stamp.
 */
#include "mapdata/network_db_set.h"

#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/network_cell.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace
{
// Link files hold a few pairs per border crossing; anything larger is refused.
constexpr long kMaxLinkFileSize = 256L * 1024 * 1024;
}

// Takes a binary form, marked by a first byte of 0xFF, or a text form. Malformed input shortens
// the result instead of reporting an error.
std::vector<std::pair<u32, u32>> ParseLinkFile(const u8* data, size_t size)
{
    std::vector<std::pair<u32, u32>> pairs;
    if (size == 0)
        return pairs;
    if (data[0] == 0xFF)
    {
        if (size < 8)
            return pairs;
        // The stored count is capped by the pairs that fit: 28 bytes claiming 5 pairs give (28 -
        // 8) / 8 = 2.
        const u64 count = std::min<u64>(CellU32(data + 4), (size - 8) / 8);
        pairs.reserve(count);
        for (u64 n = 0; n < count; ++n)
            pairs.emplace_back(CellU32(data + 8 + 8 * n), CellU32(data + 12 + 8 * n));
        return pairs;
    }
    // Text: decimal numbers separated by anything else, read in pairs.
    size_t pos = 0;
    // Reads the next run of digits. A minus sign is a separator like any other byte, so -5 reads
    // as 5. A number beyond 32 bits ends the parse just as the end of the data does, and the pairs
    // before it stay.
    auto next = [&](u32& value) -> bool
    {
        while (pos < size && (data[pos] < '0' || data[pos] > '9'))
            ++pos;
        if (pos == size)
            return false;
        u64 v = 0;
        while (pos < size && data[pos] >= '0' && data[pos] <= '9')
        {
            v = v * 10 + (data[pos++] - '0');
            // Checked after each digit, so v cannot overflow 64 bits however long the run is.
            if (v > 0xFFFFFFFFu)
                return false;
        }
        value = static_cast<u32>(v);
        return true;
    };
    u32 a = 0;
    u32 b = 0;
    // A number without a partner is dropped: 12,34;56 gives only the pair (12, 34).
    while (next(a) && next(b))
        pairs.emplace_back(a, b);
    return pairs;
}

// ---- CCellHolder ----

CNetworkCell* CCellHolder::GetCachedCell(CNetworkDbSet& set, u32 level, u32 cellId, bool raw)
{
    // A null m_cell never matches, so a failed load is tried again on the next call.
    if (m_cell && m_cellId == cellId && m_level == level && m_raw == raw)
        return m_cell.get();
    // The previous cell is freed here, which ends the life of pointers returned for it.
    m_cell = set.LoadCell(level, cellId, raw);
    m_cellId = cellId;
    m_level = level;
    m_raw = raw;
    return m_cell.get();
}

// ---- CLinkAttrSet ----

int CLinkAttrSet::FindOrAddRecord(u32 id, CLinkAttrRecord*& record)
{
    auto [it, added] = m_records.try_emplace(id);
    it->second.id = id;
    record = &it->second;
    return added ? 1 : 0;
}

CLinkAttrRecord* CLinkAttrSet::Find(u32 id)
{
    const auto it = m_records.find(id);
    return it == m_records.end() ? nullptr : &it->second;
}

// Lays the link records over the cell's graph. Element ids are left to ApplyToLevels.
void CLinkAttrSet::ApplyToCell(CNetworkCell* cell)
{
    if (!m_owner || !cell)
        return;
    for (const auto& [id, record] : m_records)
    {
        if (m_owner->IsElementId(id))
            continue;
        u32 cellId = 0;
        u16 index = 0;
        // Ids are resolved anew at each use: overrides outlive a Load, and the files opened by it
        // may place an id in another cell or in none.
        if (m_owner->FindLinkCell(id, cellId, index) != 0 || cellId != m_cellId)
            continue;
        cell->SetLinkFlags(index, static_cast<u16>(record.flags));
        cell->SetLinkValues(index, record.groupA.data(), true);
        cell->SetLinkValues(index, record.groupB.data(), false);
    }
}

// Works in three steps: element records go straight into the cell, a stale level is searched again
// into the caches, and the cached entries are written over the cell's own. The detail part must be
// loaded first, as it brings the node table.
void CLinkAttrSet::ApplyToLevels(u32 level, CNetworkCell* cell, IShortestPathSearch* search)
{
    if (!m_owner || !cell || !cell->GetNodeTable())
        return;
    for (const auto& [id, record] : m_records)
    {
        if (!m_owner->IsElementId(id))
            continue;
        u32 cellId = 0;
        u16 index = 0;
        if (m_owner->FindLinkCell(id, cellId, index) != 0 || cellId != m_cellId)
            continue;
        cell->OverrideElement(index, static_cast<u16>(record.flags), record.groupA.data());
    }

    const CCellNodeTable& table = *cell->GetNodeTable();
    const u32 nodeCount = table.GetNodeCount();
    if (m_nodeCount == 0 || m_nodeCount != nodeCount)
    {
        // First use (or a file whose cell changed shape): size the caches.
        // Nothing is known yet: entries never searched leave the file's values.
        m_nodeCount = nodeCount;
        m_staleLevels = 0xFFFFFFFFu;
        m_levelValues.assign(nodeCount, {});
        m_levelBytes.assign(nodeCount, {});
        for (u32 r = 0; r < nodeCount; ++r)
        {
            // The four levels of a node lie interleaved at k + 4 * i. A node with 3 list entries
            // has 12 slots, of which level 6 (k = 2) uses 2, 6 and 10.
            const u32 entries = 4 * CNetworkCell::GetNodeListLength(table, r);
            m_levelValues[r].assign(entries, kNotSearched);
            m_levelBytes[r].assign(entries, 0);
        }
    }

    const u32 k = level % 4;
    // Without the route planner's search nothing can be rebuilt: the level
    // stays stale for when one is installed, and the cell keeps the tables of
    // its file (a cost of 0 would make the overridden cell free to cross).
    if (!search)
        return;
    if (m_staleLevels & (1u << k))
    {
        m_staleLevels &= ~(1u << k);
        // The searches run on a graph that already carries the link records, so the costs follow
        // the overrides. LoadBaseCell applies links only and never comes back to this method,
        // which keeps the calls from recursing.
        std::unique_ptr<CNetworkCell> base = m_owner->LoadBaseCell(m_cellId);
        if (!base)
            return; // the cell keeps the level tables of its file
        std::vector<PathSearchResult> results;
        for (u32 r = 0; r < nodeCount; ++r)
        {
            // A node whose search fails keeps what it had.
            results.clear();
            if (search->Search(*base, table, k, r, results) != 0)
                continue;
            const u32 length = CNetworkCell::GetNodeListLength(table, r);
            for (u32 i = 0; i < length; ++i)
            {
                u16 target = 0xFFFF;
                CNetworkCell::GetLinkTableValue(table, k, r, i, target);
                // The results are indexed by target node; a target past their end gets a default
                // result.
                const PathSearchResult found = target < results.size() ? results[target] : PathSearchResult();
                m_levelValues[r][k + 4 * i] = found.cost;
                // The two halves of the byte trade places: 0x3A is stored as 0xA3.
                m_levelBytes[r][k + 4 * i] = static_cast<u8>((found.byte << 4) | (found.byte >> 4));
            }
        }
    }

    if (!table.HasLevelValues(k))
        return;
    for (u32 r = 0; r < nodeCount; ++r)
    {
        const u32 length = CNetworkCell::GetNodeListLength(table, r);
        // The caches are resized only when the node count changes, so the second condition stops
        // at the slots there are if a list has grown meanwhile.
        for (u32 i = 0; i < length && k + 4 * i < m_levelValues[r].size(); ++i)
        {
            if (m_levelValues[r][k + 4 * i] != kNotSearched)
                cell->StoreLevelEntry(k, r, i, m_levelValues[r][k + 4 * i], m_levelBytes[r][k + 4 * i]);
        }
    }
}

// ---- CNetworkDbSet ----

CNetworkDbSet::CNetworkDbSet(CCountryList& countries) : m_countries(countries)
{
    RenewContentStamp();
}

void CNetworkDbSet::RenewContentStamp()
{
    // One counter for every set: a set made where another was freed never
    // repeats its stamps.
    static std::atomic<u64> next{1};
    // Handing out distinct numbers needs no ordering, hence the relaxed fetch_add. The release
    // store makes the writes before it visible to a thread that reads the stamp with acquire
    // order.
    m_contentStamp.store(next.fetch_add(1, std::memory_order_relaxed), std::memory_order_release);
}

CNetworkDbSet::~CNetworkDbSet() = default;

const CNetworkDbSet::DbEntry* CNetworkDbSet::FindEntry(u32 id) const
{
    for (const DbEntry& e : m_dbs)
    {
        // Comparing the distance avoids the sum firstId + idCount, which could pass 32 bits; the
        // first test keeps the subtraction from wrapping.
        if (id >= e.firstId && id - e.firstId < e.idCount)
            return &e;
    }
    return nullptr;
}

// The Locked variants take no lock themselves and expect the caller to hold m_lock.
CNetworkDb* CNetworkDbSet::FindDbLocked(u32 id) const
{
    const DbEntry* e = FindEntry(id);
    return e ? e->db.get() : nullptr;
}

CNetworkDb* CNetworkDbSet::FindDb(u32 id) const
{
    plat::CsLock lock(m_lock);
    return FindDbLocked(id);
}

int CNetworkDbSet::FindLinkCell(u32 id, u32& cellId, u16& localIndex) const
{
    plat::CsLock lock(m_lock);
    CNetworkDb* db = FindDbLocked(id);
    return db ? db->FindLinkCell(id, cellId, localIndex) : 2;
}

int CNetworkDbSet::FindLinkCell(u32 id, u32& cellId, u16& localIndex, bool& element) const
{
    plat::CsLock lock(m_lock);
    return FindLinkCellLocked(id, cellId, localIndex, element);
}

int CNetworkDbSet::FindLinkCellLocked(u32 id, u32& cellId, u16& localIndex, bool& element) const
{
    const DbEntry* e = FindEntry(id);
    if (!e)
        return 2;
    // The file maps both halves onto the same cell and index, so only this flag tells a link from
    // the detail element at its position.
    element = IsElementIdOf(*e, id);
    return e->db->FindLinkCell(id, cellId, localIndex);
}

bool CNetworkDbSet::IsElementId(u32 id) const
{
    plat::CsLock lock(m_lock);
    return IsElementIdLocked(id);
}

bool CNetworkDbSet::IsElementIdLocked(u32 id) const
{
    const DbEntry* e = FindEntry(id);
    return e && IsElementIdOf(*e, id);
}

// The id must lie in e's range, or the subtraction wraps. With firstId 1000 and a lower half of
// 110, id 1109 is still a node or link and 1110 is the first element.
bool CNetworkDbSet::IsElementIdOf(const DbEntry& e, u32 id)
{
    return id - e.firstId >= e.db->GetLowerHalfSize();
}

int CNetworkDbSet::GetGlobalNodeId(u32 cellId, u16 index, u32& id) const
{
    // The file stays while it is read: a reload deletes it under the lock.
    plat::CsLock lock(m_lock);
    CNetworkDb* db = FindDbLocked(cellId);
    return db ? db->GetGlobalNodeId(cellId, index, id) : 2;
}

int CNetworkDbSet::GetUpperHalfId(u32 cellId, u16 index, u32& id) const
{
    plat::CsLock lock(m_lock);
    CNetworkDb* db = FindDbLocked(cellId);
    if (!db)
        return 2;
    const int result = db->GetGlobalNodeId(cellId, index, id);
    if (result == 0)
        id += db->GetLowerHalfSize();
    return result;
}

int CNetworkDbSet::AddDb(const CStr& path, u32 expected, u32 count)
{
    auto db = std::make_unique<CNetworkDb>(path);
    // Opening comes before the lock, so a direct call does not block other threads while the file
    // is read. Load calls this with the lock already held.
    const int result = db->OpenInRange(expected, count);
    if (result != 0)
        return result;
    plat::CsLock lock(m_lock);
    // Both numbers are read before db is moved into the entry.
    const u32 first = db->GetFirstId();
    const u32 ids = db->GetIdCount();
    m_dbs.push_back({first, ids, std::move(db)});
    RenewContentStamp();
    return 0;
}

// Drops the files alone. The overrides stay and apply again if their ids still resolve to the same
// cell, and the link tables stay until Load rebuilds them.
void CNetworkDbSet::Clear()
{
    plat::CsLock lock(m_lock);
    m_dbs.clear();
    RenewContentStamp();
}

// Groups the pairs by their second number. A file that cannot be opened, is empty or passes the
// size limit adds nothing.
void CNetworkDbSet::ReadLinkFile(const CStr& path, std::map<u32, std::vector<u32>>& groups)
{
    std::FILE* f = std::fopen(WideToUtf8String(path).c_str(), "rb");
    if (!f)
        return;
    std::vector<u8> bytes;
    if (std::fseek(f, 0, SEEK_END) == 0)
    {
        const long length = std::ftell(f);
        if (length > 0 && length <= kMaxLinkFileSize && std::fseek(f, 0, SEEK_SET) == 0)
        {
            bytes.resize(static_cast<size_t>(length));
            // The outer resize cuts the buffer to what fread delivered, so a short read leaves no
            // zero bytes to parse.
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        }
    }
    std::fclose(f);
    for (const auto& [a, b] : ParseLinkFile(bytes.data(), bytes.size()))
        groups[b].push_back(a);
}

int CNetworkDbSet::Load()
{
    plat::CsLock lock(m_lock);
    Clear();

    std::vector<DataFileEntry> files;
    m_countries.FindFiles(u"lnk", files, true);
    m_aliasIndex.clear();
    m_aliasLists.clear();
    m_pairs.clear();
    std::map<u32, std::vector<u32>> groups;
    for (const DataFileEntry& file : files)
    {
        ReadLinkFile(file.path, groups);
        CSignal::EmitNoArgs(m_onProgress);
    }
    for (const auto& [b, as] : groups)
    {
        // Each b gets its count followed by its nodes in one flat list. With 7 joined to 1 and 2,
        // and 9 joined to 3, m_aliasLists is 2, 1, 2, 1, 3 and m_aliasIndex is (7, 0), (9, 3). The
        // map's order leaves the index sorted, as the binary search needs.
        m_aliasIndex.emplace_back(b, static_cast<u32>(m_aliasLists.size()));
        m_aliasLists.push_back(static_cast<u32>(as.size()));
        for (u32 a : as)
        {
            m_aliasLists.push_back(a);
            m_pairs.emplace_back(a, b);
        }
    }
    // Pairs arrive by ascending b, and a stable sort keeps that order for equal a. With 5 joined
    // to both 9 and 7, FindLinkedNode(5) therefore gives 7.
    std::stable_sort(m_pairs.begin(), m_pairs.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });

    int result = 0;
    std::set<u32> seen;
    m_countries.FindFiles(u"nw", files, true);
    for (const DataFileEntry& file : files)
    {
        // The first file listed for a first id wins. FindEntry stops at its first match, so a
        // second one would hardly be reached.
        if (!seen.insert(file.firstId).second)
            continue;
        const int r = AddDb(file.path, file.firstId, file.endId - file.firstId);
        // A file that fails does not stop the others; the first error is the one returned.
        if (r != 0 && result == 0)
            result = r;
    }
    return result;
}

std::unique_ptr<CNetworkCell> CNetworkDbSet::LoadCell(u32 level, u32 cellId, bool raw)
{
    plat::CsLock lock(m_lock);
    const auto it = m_overrides.find(cellId);
    // The form with copied value blocks is needed only for a cell about to be changed, so a cell
    // without overrides loads the raw graph whatever the caller asked for.
    CLinkAttrSet* overrides = raw || it == m_overrides.end() ? nullptr : it->second.get();
    CNetworkDb* db = FindDbLocked(cellId);
    if (!db)
        return nullptr;
    auto cell = std::make_unique<CNetworkCell>();
    if (db->LoadCellDetail(level, cellId, cell.get()) != 0 || db->LoadCell(cellId, cell.get(), !overrides) != 0)
        return nullptr;
    if (overrides)
    {
        overrides->ApplyToLevels(level, cell.get(), m_search);
        overrides->ApplyToCell(cell.get());
    }
    return cell;
}

// Gives the link graph with link overrides but no detail part.
std::unique_ptr<CNetworkCell> CNetworkDbSet::LoadBaseCell(u32 cellId)
{
    plat::CsLock lock(m_lock);
    CNetworkDb* db = FindDbLocked(cellId);
    if (!db)
        return nullptr;
    auto cell = std::make_unique<CNetworkCell>();
    if (db->LoadCell(cellId, cell.get(), true) != 0)
        return nullptr;
    const auto it = m_overrides.find(cellId);
    if (it != m_overrides.end())
        it->second->ApplyToCell(cell.get());
    return cell;
}

// The result points at the count, with that many nodes after it, and holds until the next Load
// rebuilds the list.
const u32* CNetworkDbSet::FindNodeAliases(u32 b) const
{
    plat::CsLock lock(m_lock);
    return FindNodeAliasesLocked(b);
}

const u32* CNetworkDbSet::FindNodeAliasesLocked(u32 b) const
{
    const auto it = std::lower_bound(m_aliasIndex.begin(), m_aliasIndex.end(), b,
                                     [](const auto& e, u32 v) { return e.first < v; });
    if (it == m_aliasIndex.end() || it->first != b)
        return nullptr;
    return m_aliasLists.data() + it->second;
}

// The result is 64 bits wide so that -1 cannot be mistaken for a node id.
i64 CNetworkDbSet::FindLinkedNode(u32 a) const
{
    plat::CsLock lock(m_lock);
    return FindLinkedNodeLocked(a);
}

i64 CNetworkDbSet::FindLinkedNodeLocked(u32 a) const
{
    const auto it = std::lower_bound(m_pairs.begin(), m_pairs.end(), a,
                                     [](const auto& e, u32 v) { return e.first < v; });
    if (it == m_pairs.end() || it->first != a)
        return -1;
    return it->second;
}

// Each node is replaced on its own and at most once: the replacement is not looked up again.
void CNetworkDbSet::ReplaceLinkedNodesLocked(u32& a, u32& b) const
{
    const i64 joinedA = FindLinkedNodeLocked(a);
    if (joinedA >= 0)
        a = static_cast<u32>(joinedA);
    const i64 joinedB = FindLinkedNodeLocked(b);
    if (joinedB >= 0)
        b = static_cast<u32>(joinedB);
}

// Records are grouped by cell because LoadCell applies them a cell at a time. An id that no file
// holds is ignored.
void CNetworkDbSet::SetLinkAttributes(const CLinkAttrRecord& record)
{
    plat::CsLock lock(m_lock);
    u32 cellId = 0;
    u16 index = 0;
    if (FindLinkCell(record.id, cellId, index) != 0)
        return;
    auto& set = m_overrides[cellId];
    if (!set)
        set = std::make_unique<CLinkAttrSet>(cellId, this);
    set->Store(record);
    // Element records are written into the cell at each load. Link records change the graph that
    // the level costs are searched on, so they alone make the levels stale.
    if (!IsElementId(record.id))
        set->MarkAllLevelsStale();
    RenewContentStamp();
}

void CNetworkDbSet::RemoveLinkAttributes(u32 id)
{
    plat::CsLock lock(m_lock);
    u32 cellId = 0;
    u16 index = 0;
    if (FindLinkCell(id, cellId, index) != 0)
        return;
    const auto it = m_overrides.find(cellId);
    if (it == m_overrides.end() || !it->second->Remove(id))
        return;
    // Erasing the set drops its searched levels too, and the next load shows the file's tables
    // again. If records remain, the levels have to be searched without the removed link.
    if (it->second->IsEmpty())
        m_overrides.erase(it);
    else if (!IsElementId(id))
        it->second->MarkAllLevelsStale();
    RenewContentStamp();
}

void CNetworkDbSet::ClearLinkAttributes()
{
    plat::CsLock lock(m_lock);
    if (m_overrides.empty())
        return;
    m_overrides.clear();
    RenewContentStamp();
}

bool CNetworkDbSet::HasLinkOverrides() const
{
    plat::CsLock lock(m_lock);
    return !m_overrides.empty();
}

// Also gives 1 for a record that GetLinkAttributes copied from the file into an existing set.
int CNetworkDbSet::HasLinkOverride(u32 id)
{
    plat::CsLock lock(m_lock);
    u32 cellId = 0;
    u16 index = 0;
    if (FindLinkCell(id, cellId, index) != 0)
        return 0;
    const auto it = m_overrides.find(cellId);
    return it != m_overrides.end() && it->second->Find(id) ? 1 : 0;
}

// Prefers a stored record and falls back to the file's values. Returns 1 when the id cannot be
// placed and 2 when its cell, link or element is not available; in both cases only out.id has been
// written.
int CNetworkDbSet::GetLinkAttributes(u32 level, u32 id, CLinkAttrRecord& out, CCellHolder& holder)
{
    plat::CsLock lock(m_lock);
    out.id = id;
    u32 cellId = 0;
    u16 index = 0;
    if (FindLinkCell(id, cellId, index) != 0)
        return 1;
    const auto it = m_overrides.find(cellId);
    CLinkAttrSet* set = it == m_overrides.end() ? nullptr : it->second.get();
    if (set)
    {
        if (const CLinkAttrRecord* stored = set->Find(id))
        {
            out = *stored;
            return 0;
        }
    }

    // Loaded raw, so that the values are the file's own even though other links of the cell may be
    // overridden.
    CNetworkCell* cell = holder.GetCachedCell(*this, level, cellId, true);
    if (!cell)
        return 2;
    CLinkAttrRecord record;
    record.id = id;
    if (IsElementId(id))
    {
        if (index >= cell->GetElements().size())
            return 2;
        const CNetworkElement& element = cell->GetElements()[index];
        record.flags = element.GetFlags();
        // One value is read per k, so the three groups start out equal.
        for (u32 k = 0; k < 4; ++k)
            record.groupA[k] = record.groupB[k] = record.groupC[k] = element.GetValue(k);
    }
    else
    {
        const u8* link = cell->GetLinkRecord(index);
        if (!link)
            return 2;
        record.flags = LinkFlags(link);
        for (u32 k = 0; k < 4; ++k)
            record.groupA[k] = record.groupB[k] = record.groupC[k] = cell->GetLinkValue(link, k, false);
    }
    // Only a record read in full joins the set: a record left half made would
    // close the link when applied.
    if (set)
    {
        // Only a set that already exists takes the record, so reading a link never creates
        // overrides for a cell that had none.
        CLinkAttrRecord* added = nullptr;
        set->FindOrAddRecord(id, added);
        *added = record;
        RenewContentStamp();
    }
    out = record;
    return 0;
}
