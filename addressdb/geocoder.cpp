#include "addressdb/geocoder.h"

#include "core/byte_reader.h"
#include "mapdata/road_network_service.h"

#include <algorithm>

// A file whose header and seven tables have been read, not yet current.
struct CGeocoder::OpenedFile
{
    std::unique_ptr<CDataFile> file;
    DataSectionTable tables[kAddressSectionCount];
};

CGeocoder::CGeocoder(CCountryList* countries, CRoadNetworkService* network) : m_countries(countries), m_network(network)
{
}

CGeocoder::~CGeocoder()
{
    Close();
}

void CGeocoder::Lock()
{
    m_lock.Enter();
}

void CGeocoder::Unlock()
{
    m_lock.Leave();
}

bool CGeocoder::TryLock()
{
    return m_lock.TryEnter();
}

// ---- Opening and closing --------------------------------------------------

bool CGeocoder::OpenFile(const CStr& path, OpenedFile& out)
{
    out.file = std::make_unique<CDataFile>(path);
    CDataFile& file = *out.file;
    if (!file.IsOpen() || !file.ReadHeader(kAddressDbMagic))
        return false;
    for (u32 k = 0; k < kAddressSectionCount; k++)
    {
        DataSectionTable& table = out.tables[k];
        const bool read =
            k == kSectionHouseNumbers ? file.ReadSectionHeader(k, table) : file.LoadSectionTable(k, table);
        // A count beyond the blocks would have searches and the cache
        // rebuild walk (and size tables for) records that are not there.
        if (!read || !table.IsAddressable())
            return false;
    }
    return true;
}

u32 CGeocoder::Open(const CStr& path)
{
    Guard guard(*this);
    // The new file is read in full before anything of the current one is
    // dropped, so a file that does not open leaves the database as it was.
    OpenedFile opened;
    if (!OpenFile(path, opened))
        return 0;
    // The selection that opened it names the country.
    m_currentCountry = CStr();
    FreeBlocks();
    m_file = std::move(opened.file);
    for (u32 k = 0; k < kAddressSectionCount; k++)
        m_tables[k] = std::move(opened.tables[k]);
    m_version = m_file->GetHeaderWord(kDataFileWordVersion);
    m_codePageWord = m_file->GetHeaderWord(kDataFileWordCodePage);
    m_databaseStamp = 0;
    // A cache that names its database will need this one's stamp: it is
    // worked out from now on, off this thread.
    CSearchCache cache;
    if (cache.Open(path) && cache.GetStamp() != 0)
        m_stampJob.Start(path);
    else
        m_stampJob.Cancel();
    return 1;
}

void CGeocoder::Close()
{
    Guard guard(*this);
    m_currentCountry = CStr();
    FreeBlocks();
    m_file.reset();
    for (DataSectionTable& t : m_tables)
        t = DataSectionTable();
    m_version = 0;
    m_codePageWord = 0;
    m_databaseStamp = 0;
    m_stampJob.Cancel();
}

bool CGeocoder::IsOpen()
{
    Guard guard(*this);
    return m_file != nullptr;
}

CStr CGeocoder::GetCurrentCountry()
{
    Guard guard(*this);
    return m_currentCountry;
}

u32 CGeocoder::GetVersion()
{
    Guard guard(*this);
    return m_version;
}

void CGeocoder::FreeBlocks()
{
    for (std::shared_ptr<CRecordBlock>& b : m_blocks)
        b.reset();
    m_recentBlocks.Clear();
    m_keptRange = KeptRange();
}

// ---- Countries ------------------------------------------------------------

CountryEntry CGeocoder::GetCountryEntry(u32 i)
{
    Guard guard(*this);
    if (!m_countries || i >= m_countries->GetCountryCount())
        return CountryEntry();
    return m_countries->GetCountry(i);
}

u32 CGeocoder::GetCountryCount()
{
    Guard guard(*this);
    return m_countries ? m_countries->GetCountryCount() : 0;
}

i32 CGeocoder::GetSelectedCountryIndex()
{
    Guard guard(*this);
    const u32 count = m_countries ? m_countries->GetCountryCount() : 0;
    for (u32 i = 0; i < count; i++)
    {
        if (m_countries->GetCountry(i).code == m_currentCountry)
            return static_cast<i32>(i);
    }
    return -1;
}

void CGeocoder::SetAddressFilesUnscanned()
{
    Guard guard(*this);
    m_filesUnscanned = true;
    CloseSpeedRestrictions();
}

i32 CGeocoder::SelectByKey(const CStr& key)
{
    if (m_filesUnscanned)
    {
        // The data folders may have changed since the last scan (a database
        // reload): the file open now may have gone or been replaced, so the
        // selection opens its country's file anew from the new list.
        Close();
        m_files.clear();
        if (m_countries)
            m_countries->FindFiles(u"gc", m_files, /*byRegion=*/false);
        m_filesUnscanned = false;
    }
    if (key == m_currentCountry)
        return 1;
    for (const AddressFileEntry& f : m_files)
    {
        if (f.country == key)
        {
            if (!Open(f.path))
                return 0;
            m_currentCountry = key;
            return 1;
        }
    }
    return 0;
}

i32 CGeocoder::SelectCountry(u32 i)
{
    Guard guard(*this);
    return SelectByKey(GetCountryEntry(i).code);
}

i32 CGeocoder::SelectCountryByName(const CStr& name)
{
    Guard guard(*this);
    CStr lower = name;
    lower.MakeLower();
    return SelectByKey(lower);
}

i32 CGeocoder::SelectCountryById(u32 id)
{
    Guard guard(*this);
    const u32 count = m_countries ? m_countries->GetCountryCount() : 0;
    for (u32 i = count; i-- > 0;)
    {
        const CountryEntry entry = m_countries->GetCountry(i);
        if (entry.firstId <= id && id < entry.endId)
            return SelectCountry(i);
    }
    return 0;
}

u32 CGeocoder::CheckDatabaseVersion(CStr* message)
{
    Guard guard(*this);
    i32 selected = GetSelectedCountryIndex();
    if (selected < 0)
        SelectCountry(0);
    selected = GetSelectedCountryIndex();
    // The country the report names: the selected one, else the one tried.
    const CStr name = GetCountryEntry(selected < 0 ? 0 : static_cast<u32>(selected)).code;
    if (!m_file)
    {
        if (message)
            message->Format(u"GC[code: 1(db=%s)]", name);
        return 0;
    }
    if (m_version == kAddressDbVersion)
        return 1;
    if (message)
        message->Format(u"GC[code: 2(gcver=%u, db=%s)]", m_version, name);
    return 0;
}

i32 CGeocoder::GetCodePage(u32 scriptFlag)
{
    Guard guard(*this);
    return m_file ? CodePageOfDescriptor(m_codePageWord, scriptFlag) : -1;
}

// ---- Sections and blocks --------------------------------------------------

u32 CGeocoder::GetRecordCount(u32 section)
{
    Guard guard(*this);
    return m_file && section < kAddressSectionCount ? m_tables[section].recordCount : 0;
}

bool CGeocoder::GetSectionTable(u32 section, DataSectionTable& out)
{
    Guard guard(*this);
    if (!m_file || section >= kAddressSectionCount)
        return false;
    out = m_tables[section];
    return true;
}

std::unique_ptr<CRecordBlock> CGeocoder::NewBlock(u32 section) const
{
    switch (section)
    {
    case kSectionRegions:
        return std::make_unique<CRegionBlock>();
    case kSectionMunicipalities:
        return std::make_unique<CMunicipalityBlock>();
    case kSectionStreets:
        return std::make_unique<CStreetBlock>();
    case kSectionHouseNumbers:
        return std::make_unique<CHouseNumberBlock>();
    case kSectionPoiCategories:
        return std::make_unique<CPoiCategoryBlock>();
    case kSectionPois:
        return std::make_unique<CPoiBlock>(m_version);
    default:
        return std::make_unique<CPoiIdBlock>();
    }
}

// Block i of a section with a block slot: the held block when it is the
// right one, else a recently decoded one, else that block decoded into the
// slot. A block that fails to
// read leaves an empty block (index -1) in the slot, so the next request
// reads again; a block number beyond the section keeps the held block.
template <class Block> const Block* CGeocoder::LoadBlock(u32 section, u32 block)
{
    if (!m_file)
        return nullptr;
    const DataSectionTable& table = m_tables[section];
    std::shared_ptr<CRecordBlock>& held = m_blocks[section];
    if (!held || held->GetIndex() < 0 || static_cast<u32>(held->GetIndex()) != block)
    {
        if (block >= table.blockCount)
            return nullptr;
        const u64 key = static_cast<u64>(section) << 32 | block;
        if (const std::shared_ptr<CRecordBlock>* recent = m_recentBlocks.Find(key))
            return static_cast<const Block*>((held = *recent).get());
        held = NewBlock(section);
        if (!m_file->SeekToBlock(block, table) || !m_file->ReadBlock(*held))
            return nullptr;
        held->SetIndex(static_cast<i32>(block));
        m_recentBlocks.Insert(key, held);
    }
    return static_cast<const Block*>(held.get());
}

// Record n of a section with a block slot.
template <class Block, class Record> bool CGeocoder::GetRecord(u32 section, u32 n, Record& out)
{
    Guard guard(*this);
    if (!m_file)
        return false;
    const DataSectionTable& table = m_tables[section];
    const Block* block = LoadBlock<Block>(section, n / table.recordsPerBlock);
    if (!block)
        return false;
    const std::vector<Record>& records = block->Records();
    const u32 slot = n % table.recordsPerBlock;
    if (slot >= records.size())
        return false;
    out = records[slot];
    return true;
}

// ---- Records ----------------------------------------------------------------

u32 CGeocoder::GetRegion(u32 n, RegionRecord* out)
{
    RegionRecord r;
    if (!out || !GetRecord<CRegionBlock>(kSectionRegions, n, r))
        return 0;
    *out = std::move(r);
    out->index = static_cast<i32>(n);
    return 1;
}

u32 CGeocoder::GetMunicipality(u32 n, MunicipalityRecord* out)
{
    if (!out || !GetRecord<CMunicipalityBlock>(kSectionMunicipalities, n, *out))
        return 0;
    out->index = static_cast<i32>(n);
    return 1;
}

u32 CGeocoder::GetMunicipalityStreetCount(u32 m)
{
    MunicipalityRecord r;
    return GetMunicipality(m, &r) ? r.streetCount : 0;
}

u32 CGeocoder::GetStreet(u32 n, StreetRecord* out)
{
    if (!out || !GetRecord<CStreetBlock>(kSectionStreets, n, *out))
        return 0;
    out->index = static_cast<i32>(n);
    return 1;
}

u32 CGeocoder::GetMunicipalityStreet(u32 m, u32 k, StreetRecord* out)
{
    Guard guard(*this);
    MunicipalityRecord r;
    if (!GetMunicipality(m, &r))
        return 0;
    return GetStreet(static_cast<u32>(r.firstStreet) + k, out);
}

u32 CGeocoder::GetHouseNumberSet(u32 n, HouseNumberSet* out, bool resolve)
{
    Guard guard(*this);
    if (!out || !m_file)
        return 0;
    const DataSectionTable& table = m_tables[kSectionHouseNumbers];
    const u32 block = n / table.recordsPerBlock;
    const u32 slot = n % table.recordsPerBlock;
    DataBlockEntry entry;
    if (block >= table.blockCount || !m_file->ReadSectionEntry(kSectionHouseNumbers, block, table, entry))
        return 0;
    CHouseNumberBlock sets;
    if (!m_file->Seek(entry.blockOffset) || !m_file->ReadBlock(sets) || slot >= sets.Records().size())
        return 0;
    *out = sets.Records()[slot];
    if (resolve)
        ResolveHouseNumberElements(out);
    return 1;
}

u32 CGeocoder::ResolveHouseNumberElements(HouseNumberSet* set)
{
    Guard guard(*this);
    if (!set || !m_network)
        return 1;
    CLinkInfo link;
    for (HouseNumberRange& range : set->ranges)
    {
        if (m_network->GetLinkInfo(range.linkId, link) == 0)
            continue;
        range.polyline.clear();
        for (const MapPoint& p : link.polyline)
            range.polyline.emplace_back(p.y, p.x);
    }
    return 1;
}

u32 CGeocoder::GetStreetHouseNumbers(u32 m, u32 k, HouseNumberSet* out)
{
    Guard guard(*this);
    StreetRecord street;
    if (!GetMunicipalityStreet(m, k, &street))
        return 0;
    return GetHouseNumberSet(static_cast<u32>(street.houseNumberSet), out);
}

u32 CGeocoder::GetPoiCategory(u32 c, PoiCategoryRecord* out)
{
    // Unsigned: an id below 7000 lands far beyond the section.
    return out && GetRecord<CPoiCategoryBlock>(kSectionPoiCategories, c - kPoiCategoryBase, *out) ? 1 : 0;
}

u32 CGeocoder::GetPoiCategoryGroupCount(u32 c)
{
    PoiCategoryRecord r;
    return GetPoiCategory(c, &r) ? static_cast<u32>(r.groups.size()) : 0;
}

i32 CGeocoder::GetPoiGroupSize(u32 c, u32 g)
{
    PoiCategoryRecord r;
    return GetPoiCategory(c, &r) && g < r.groups.size() ? r.groups[g].count : 0;
}

i32 CGeocoder::GetPoiGroupFirstIndex(u32 c, u32 g)
{
    PoiCategoryRecord r;
    return GetPoiCategory(c, &r) && g < r.groups.size() ? r.groups[g].firstPoi : 0;
}

u32 CGeocoder::GetPoiInGroup(u32 k, u32 c, u32 g, SearchResultRecord* out)
{
    Guard guard(*this);
    PoiCategoryRecord r;
    if (!GetPoiCategory(c, &r) || g >= r.groups.size())
        return 0;
    return GetPoi(static_cast<u32>(r.groups[g].firstPoi) + k, out);
}

CStr* CGeocoder::GetPoiGroupPlaceText(CStr* out, u32 c, u32 g)
{
    Guard guard(*this);
    if (!out)
        return out;
    *out = CStr();
    PoiCategoryRecord category;
    MunicipalityRecord municipality;
    if (!GetPoiCategory(c, &category) || g >= category.groups.size() ||
        !GetMunicipality(static_cast<u32>(category.groups[g].municipality), &municipality))
        return out;
    *out = municipality.name;
    RegionRecord region;
    if (municipality.regionIndex != -1 && GetRegion(static_cast<u32>(municipality.regionIndex), &region))
    {
        out->Append(u" [");
        out->Append(region.name);
        out->Append(u"]");
    }
    return out;
}

u32 CGeocoder::GetPoi(u32 n, SearchResultRecord* out)
{
    return out && GetRecord<CPoiBlock>(kSectionPois, n, *out) ? 1 : 0;
}

u32 CGeocoder::GetPoiIdEntry(u32 n, PoiIdEntry* out)
{
    return out && GetRecord<CPoiIdBlock>(kSectionPoiIds, n, *out) ? 1 : 0;
}

i32 CGeocoder::FindPoiIndexById(u32 id)
{
    Guard guard(*this);
    if (!m_file || m_tables[kSectionPoiIds].recordCount == 0)
        return -1;
    u32 lo = 0;
    u32 hi = m_tables[kSectionPoiIds].recordCount - 1;
    while (lo <= hi)
    {
        const u32 mid = lo + (hi - lo) / 2;
        PoiIdEntry entry;
        if (!GetPoiIdEntry(mid, &entry))
            return -1;
        if (entry.id == id)
            return static_cast<i32>(entry.poiIndex);
        if (entry.id < id)
        {
            lo = mid + 1;
        }
        else
        {
            if (mid == 0)
                return -1;
            hi = mid - 1;
        }
    }
    return -1;
}

// ---- Spatial point-of-interest lookup ---------------------------------------

namespace
{
CGeoRect ToGeoRect(const i32 rect[4])
{
    return CGeoRect{rect[0], rect[1], rect[2], rect[3]};
}
} // namespace

u32 CGeocoder::FindPoisInRect(u16 category, const i32 rect[4], std::vector<u32>& out)
{
    Guard guard(*this);
    m_poiLookupsRun.fetch_add(1, std::memory_order_relaxed);
    out.clear();
    PoiCategoryRecord record;
    if (!rect || !m_file || !GetPoiCategory(category, &record) || record.spatialIndexSlot == -1)
        return 0;
    const u32 nodeTable = m_file->GetHeaderWord(kAddressWordPoiNodes);
    const u32 leafTable = m_file->GetHeaderWord(kAddressWordPoiLeaves);
    if (nodeTable == 0 || leafTable == 0)
        return 0;
    if (category != m_poiCategory)
    {
        m_poiCategory = category;
        m_poiBounds.clear();
    }
    const CGeoRect wanted = ToGeoRect(rect);
    const auto known = m_poiBounds.find(m_currentCountry);
    if (known != m_poiBounds.end() && !RectsOverlap(known->second, wanted))
        return 0;

    // The kept table when it is this country's; else this country's read
    // afresh. (A file opened by path has no country key: the kept table
    // counts only once something was kept.)
    const bool cached = m_currentCountry == m_poiCachedKey && !m_poiCached.empty();
    if (cached)
    {
        m_poiNodes = &m_poiCached;
    }
    else
    {
        m_poiNodes = &m_poiScratch;
        m_poiTablesRead.fetch_add(1, std::memory_order_relaxed);
        if (!ReadPoiNodeTable(*m_file, nodeTable, m_poiScratch))
            return 0;
    }
    const u32 root = static_cast<u32>(record.spatialIndexSlot);
    if (root >= m_poiNodes->size())
    {
        m_poiScratch.clear();
        return 0;
    }
    m_poiBounds.try_emplace(m_currentCountry, (*m_poiNodes)[root].bounds);

    std::set<u32> found;
    const u32 walked = WalkPoiTree(root, rect, found, 0xFFFFFFFFu);
    if (walked && !found.empty() && !cached && m_poiBestCount < found.size())
    {
        // This country's lookups find more: keep its table from now on.
        std::swap(m_poiCached, m_poiScratch);
        m_poiCachedKey = m_currentCountry;
        m_poiBestCount = static_cast<u32>(found.size());
        m_poiNodes = &m_poiCached;
    }
    m_poiScratch.clear();
    if (!walked)
        return 0;
    out.assign(found.begin(), found.end());
    return 1;
}

u32 CGeocoder::WalkPoiTree(u32 node, const i32 rect[4], std::set<u32>& found, u32 limit)
{
    Guard guard(*this);
    if (!m_file || !rect)
        return 0;
    return WalkPoiKdTree(*m_file, m_file->GetHeaderWord(kAddressWordPoiLeaves), *m_poiNodes, node, ToGeoRect(rect),
                         found, limit);
}

bool CGeocoder::PoiBoundsOverlap(const CStr& countryKey, const i32 rect[4])
{
    Guard guard(*this);
    const auto it = m_poiBounds.find(countryKey);
    return it == m_poiBounds.end() || !rect || RectsOverlap(it->second, ToGeoRect(rect));
}

u32 CGeocoder::GetPoiLookupCategory()
{
    Guard guard(*this);
    return m_poiCategory;
}

void CGeocoder::ResetPoiLookup()
{
    Guard guard(*this);
    m_poiBestCount = 0;
    m_poiCachedKey = CStr();
    m_poiCached.clear();
    m_poiScratch.clear();
    m_poiNodes = &m_poiScratch;
    m_poiCategory = 0;
    m_poiBounds.clear();
}

// ---- Block summaries --------------------------------------------------------

namespace
{
bool IsPrefix(const CStrA& prefix, const CStrA& text)
{
    const u32 n = prefix.GetLength();
    if (n > text.GetLength())
        return false;
    for (u32 i = 0; i < n; i++)
    {
        if (prefix.GetAt(i) != text.GetAt(i))
            return false;
    }
    return true;
}

// Where (key, name) lies against a block: -1 at or before its first record,
// +1 after its last, 0 inside. A name is compared with a block's first or
// last name only when the key is that record's key too: in a block that
// spans several keys, the names of the other keys say nothing about this
// one. A name equal to the first one counts as before it, so a run of equal
// names that begins in the block before is found from its start.
int PlaceInBlock(u32 key, const CStrA& name, const DataBlockSummary& s, bool ignoreKey)
{
    if (ignoreKey)
    {
        if (name.Compare(s.firstText) <= 0)
            return -1;
        return name.Compare(s.secondText) > 0 ? 1 : 0;
    }
    if (key < s.firstKey || (key == s.firstKey && name.Compare(s.firstText) <= 0))
        return -1;
    if (key > s.secondKey || (key == s.secondKey && name.Compare(s.secondText) > 0))
        return 1;
    return 0;
}
} // namespace

u32 CGeocoder::GetBlockSummary(CDataFile* file, const DataSectionTable& table, u32 i, DataBlockSummary* out)
{
    if (!file || !out || i >= table.blockCount || i >= table.entries.size() || !table.entries[i].HasKey())
        return 0;
    return file->Seek(table.entries[i].keyOffset) && file->ReadBlockSummary(*out) ? 1 : 0;
}

u32 CGeocoder::FindBlockByKeyAndName(CDataFile* file, const DataSectionTable& table, u32 key, const CStrA& name,
                                     u32* block, bool ignoreKey)
{
    if (!block || table.blockCount == 0)
        return 0;
    u32 lo = 0;
    u32 hi = table.blockCount - 1;
    u32 mid = 0;
    while (lo <= hi)
    {
        mid = lo + (hi - lo) / 2;
        DataBlockSummary s;
        if (!GetBlockSummary(file, table, mid, &s))
            return 0;
        const int place = PlaceInBlock(key, name, s, ignoreKey);
        if (place < 0)
        {
            if (mid == 0)
                break;
            hi = mid - 1;
        }
        else if (place > 0)
        {
            if (mid == hi)
                break;
            lo = mid + 1;
        }
        else
        {
            break;
        }
    }
    *block = mid;
    return 1;
}

u32 CGeocoder::FindKeyedBlockRange(CDataFile* file, const DataSectionTable& table, u32 key, const CStrA& prefix,
                                   u32* first, u32* stop)
{
    if (!first || !stop || !FindBlockByKeyAndName(file, table, key, prefix, first, /*ignoreKey=*/false))
        return 0;
    u32 i = *first;
    for (;;)
    {
        DataBlockSummary s;
        const bool read = GetBlockSummary(file, table, i, &s) != 0;
        i++;
        if (!read)
            break;
        // A block of this key alone that ends before the prefix: the
        // candidates start here at the earliest.
        if (s.firstKey == key && s.secondKey == key && s.secondText.Compare(prefix) < 0)
            *first = i - 1;
        if (s.firstKey > key)
            break;
        // The block begins with an earlier key: its first name says nothing.
        if (s.firstKey < key || IsPrefix(prefix, s.firstText))
            continue;
        if (s.firstText.Compare(prefix) > 0)
            break;
    }
    *stop = i - 1;
    return 1;
}

u32 CGeocoder::FindNamedBlockRange(const DataSectionTable& table, const CStrA& prefix, u32* first, u32* last)
{
    Guard guard(*this);
    if (!first || !last || !FindBlockByKeyAndName(m_file.get(), table, 0, prefix, first, /*ignoreKey=*/true))
        return 0;
    u32 i = *first;
    for (;;)
    {
        i++;
        DataBlockSummary s;
        if (!GetBlockSummary(m_file.get(), table, i, &s))
            break;
        if (IsPrefix(prefix, s.firstText))
            continue;
        if (s.firstText.Compare(prefix) > 0)
            break;
    }
    *last = i - 1;
    return 1;
}

// The searches (geocoder_search.cpp) scan these sections block by block.
template const CMunicipalityBlock* CGeocoder::LoadBlock<CMunicipalityBlock>(u32, u32);
template const CStreetBlock* CGeocoder::LoadBlock<CStreetBlock>(u32, u32);
template const CPoiBlock* CGeocoder::LoadBlock<CPoiBlock>(u32, u32);
