// The address database of the selected country: one "gc" file (magic
// "GCDB") open at a time, its seven section tables, and one decoded block per
// section (but for the house-number sets, which are decoded per request).
// The application owns one CGeocoder for the whole run; the country list and
// the road network service are borrowed.
//
// Choosing a country opens that country's file; a file that fails to open
// leaves the database that was open as it was. Records are copied out by
// value; every getter returns 1 (or the value) on success and 0 (-1 where an
// index is returned) on failure, leaving its output untouched.
//
// The incremental name searches (geocoder_search.cpp) answer each keystroke
// of the destination dialogs with the fitting records, their count and the
// characters that may come next; short texts are answered from the search
// cache file, which RebuildSearchCache writes (search_cache_writer.cpp).
//
// Threads: every public operation takes the geocoder lock, a re-entrant
// critical section, so the block slots and tables stay consistent. A user
// whose several calls must see one database (the address dialog while it is
// shown) holds it around them with Lock/Unlock. The speed lookup takes only
// the speed file's own mutex. When the opened database has a stamped search
// cache, a job of its own (CDatabaseStampJob) reads the file for the stamp
// from the opening on; closing or opening another file cancels and joins it.
#pragma once

#include "addressdb/address_records.h"
#include "addressdb/house_number_set.h"
#include "addressdb/poi_spatial_index.h"
#include "addressdb/name_match.h"
#include "addressdb/record_blocks.h"
#include "addressdb/search_cache.h"
#include "addressdb/speed_restriction.h"
#include "core/data_file.h"
#include "core/lru_map.h"
#include "core/str.h"
#include "mapdata/country_list.h"
#include "platform/sync.h"

#include <atomic>
#include <map>
#include <cstdio>
#include <memory>
#include <set>
#include <mutex>
#include <vector>

class CRoadNetworkService;

// An address database file known to the geocoder: the country key, the path.
using AddressFileEntry = DataFileEntry;

class CGeocoder
{
public:
    CGeocoder(CCountryList* countries, CRoadNetworkService* network);
    ~CGeocoder();
    CGeocoder(const CGeocoder&) = delete;
    CGeocoder& operator=(const CGeocoder&) = delete;

    // The geocoder lock (re-entrant) and how deep it is held.
    void Lock();
    void Unlock();
    // Takes the lock only when it is free or the caller's; never waits.
    bool TryLock();
    i32 GetLockDepth() const { return m_lock.GetCount(); }

    // Opens the file as the current database: header ("GCDB", version at
    // least 0x01000000, fewer than 17 sections) and the seven section
    // tables. 1 on success; on failure 0, and whatever was open stays open.
    // The current country key is the selection's business, not this one's.
    u32 Open(const CStr& path);
    // Forgets the country key, the cached blocks and the file.
    void Close();
    bool IsOpen();
    CStr GetCurrentCountry();
    // Header word 1 of the open file; 0 when none is open.
    u32 GetVersion();

    // Entry i of the country list; an empty entry beyond its count.
    CountryEntry GetCountryEntry(u32 i);
    // The number of entries of the country list.
    u32 GetCountryCount();
    // The index of the country whose name is the current key; -1 if none.
    i32 GetSelectedCountryIndex();
    // Makes a country current by opening its address file (found among the
    // data files by the suffix "gc"): 1 on success or when it already is
    // current, 0 when it has no file or the file does not open.
    i32 SelectCountry(u32 i);
    i32 SelectCountryByName(const CStr& name); // compared in lower case
    i32 SelectCountryById(u32 id);             // the highest index whose id range holds id
    // The data files may have changed (a database reload): the database is
    // closed at the next selection, which scans the files again and opens
    // its country's file anew, the current country's too; the next speed
    // lookup opens its file anew.
    void SetAddressFilesUnscanned();

    // The speed value that applies now on a link whose speed attribute
    // refers to the chain of conditions from firstIndex (attribute - 256),
    // from the speed restriction file ("<country>.sr") of the country whose
    // id range holds linkId, found in the first data folder that has a good
    // one. direction: 2 or 3 for travel in that direction of the link, any
    // other value when it does not matter. The local time is the caller's.
    // 1 with *speed set; 0 with *speed 0 when the country, file, a record or
    // an applying condition is missing. The last country's file stays open;
    // the lookup takes the speed file's own lock, not the geocoder lock.
    u32 LookupSpeedRestriction(u32 linkId, u32 direction, u32 firstIndex, u32 year, u32 month, i32 day, i32 hour,
                               i32 minute, u32 second, u32* speed);
    // Closes the speed restriction file kept open by the lookups.
    void CloseSpeedRestrictions();

    // The status after a database load: 1 for an open file of the current
    // version; else 0 with "GC[code: 1(db=%s)]" (nothing open) or
    // "GC[code: 2(gcver=%u, db=%s)]" (an older version, still usable).
    u32 CheckDatabaseVersion(CStr* message);
    // The Windows code page of names for a script flag; -1 when closed.
    // The descriptor (header word 21): low half 0 gives its high half, high
    // half 0 the word itself; with both halves set the file mixes scripts
    // and the flag decides (0: 0, 2: 1251, 4: 1256, 8: 1253, 16: 1255,
    // any other: 1250).
    i32 GetCodePage(u32 scriptFlag);

    // Record counts of the sections; 0 when closed.
    u32 GetRegionCount() { return GetRecordCount(kSectionRegions); }
    u32 GetMunicipalityCount() { return GetRecordCount(kSectionMunicipalities); }
    u32 GetStreetCount() { return GetRecordCount(kSectionStreets); }
    u32 GetHouseNumberSetCount() { return GetRecordCount(kSectionHouseNumbers); }
    u32 GetPoiCategoryCount() { return GetRecordCount(kSectionPoiCategories); }
    u32 GetPoiCount() { return GetRecordCount(kSectionPois); }
    u32 GetPoiIdCount() { return GetRecordCount(kSectionPoiIds); }
    u32 GetRecordCount(u32 section);
    // A copy of a section's table (house-number sets: header only).
    bool GetSectionTable(u32 section, DataSectionTable& out);

    u32 GetRegion(u32 n, RegionRecord* out); // also sets out->index to n
    u32 GetMunicipality(u32 n, MunicipalityRecord* out);
    u32 GetMunicipalityStreetCount(u32 m);
    u32 GetStreet(u32 n, StreetRecord* out);
    // Street k of municipality m (k is not checked against its street count).
    u32 GetMunicipalityStreet(u32 m, u32 k, StreetRecord* out);
    // Set n of section 3, decoded for this request only; with resolve, its
    // ranges get their links' polylines (ResolveHouseNumberElements).
    u32 GetHouseNumberSet(u32 n, HouseNumberSet* out, bool resolve = false);
    // Street k of municipality m's set, not resolved.
    u32 GetStreetHouseNumbers(u32 m, u32 k, HouseNumberSet* out);
    // Each range's polyline becomes its road link's, from the road network
    // service; a link it cannot give leaves the range as it is. Always 1.
    u32 ResolveHouseNumberElements(HouseNumberSet* set);
    // Category c (7000 and up) and its municipality groups.
    u32 GetPoiCategory(u32 c, PoiCategoryRecord* out);
    u32 GetPoiCategoryGroupCount(u32 c);
    i32 GetPoiGroupSize(u32 c, u32 g);
    i32 GetPoiGroupFirstIndex(u32 c, u32 g);
    // Point k of group g of category c (k is not checked against the group's size).
    u32 GetPoiInGroup(u32 k, u32 c, u32 g, SearchResultRecord* out);
    // The municipality of group g, with " [region]" when it has one; empty
    // when the category, group or municipality cannot be read.
    CStr* GetPoiGroupPlaceText(CStr* out, u32 c, u32 g);
    u32 GetPoi(u32 n, SearchResultRecord* out);
    u32 GetPoiIdEntry(u32 n, PoiIdEntry* out);
    // The section-5 index of the point with this global id; -1 if none.
    i32 FindPoiIndexById(u32 id);

    // The spatial index of points of interest. Rectangles are i32[4]: max
    // latitude, min longitude, min latitude, max longitude (record units).
    //
    // The record numbers of the category's points in the leaves that rect
    // reaches, ascending, each once: 1, or 0 (out empty) when there is no
    // index, the category has none, the bounds known for the current
    // country do not overlap rect, or the index is corrupt. The node table
    // of one country (the one whose lookup found the most points) is kept;
    // another country's is read for each lookup.
    u32 FindPoisInRect(u16 category, const i32 rect[4], std::vector<u32>& out);
    // False only when a lookup of the current category in that country
    // found its root bounds, and they do not overlap rect.
    bool PoiBoundsOverlap(const CStr& countryKey, const i32 rect[4]);
    // The category of the last rectangle lookup (0 before any).
    u32 GetPoiLookupCategory();
    // The walk below FindPoisInRect, over the node table in use.
    u32 WalkPoiTree(u32 node, const i32 rect[4], std::set<u32>& found, u32 limit);
    // Forgets the kept node table and the bounds (part of a search reset).
    void ResetPoiLookup();
    // How many rectangle lookups ran, and how many node tables they read
    // and unpacked (the rest walked the kept table).
    u32 GetPoiLookupsRun() const { return m_poiLookupsRun; }
    u32 GetPoiNodeTablesRead() const { return m_poiTablesRead; }

    // Block summaries and the searches over them. Names are compared byte
    // by byte (CStrA::Compare); keys unsigned. The file is the caller's, who
    // holds the geocoder lock when it is the geocoder's own.
    static u32 GetBlockSummary(CDataFile* file, const DataSectionTable& table, u32 i, DataBlockSummary* out);
    // A block where (key, name) belongs, by binary search over the summaries;
    // with ignoreKey by name alone. A name is compared with a block's first
    // or last name only when the key is that record's key, and a name equal
    // to a block's first name searches from the block before, so runs of
    // equal names and blocks spanning two keys are found whole.
    static u32 FindBlockByKeyAndName(CDataFile* file, const DataSectionTable& table, u32 key, const CStrA& name,
                                     u32* block, bool ignoreKey);
    // The blocks that may hold records of this key whose names begin with
    // prefix: first, and stop one past the last of them (the block where
    // the walk ended, or the block count when it ran to the end).
    static u32 FindKeyedBlockRange(CDataFile* file, const DataSectionTable& table, u32 key, const CStrA& prefix,
                                   u32* first, u32* stop);
    // The same by name alone, on the open file; last is the last candidate.
    u32 FindNamedBlockRange(const DataSectionTable& table, const CStrA& prefix, u32* first, u32* last);

    // ---- Incremental name searches ----------------------------------------
    // Each empties its outputs, then gives the records that fit the typed
    // text (at most limit), their count and the characters that may follow
    // (upper case, a blank where a name may end or a further word follow).
    // 1 on success; 0 when no database is open, a block cannot be read, or as
    // stated. While the text is shorter than the cache file's depth for the
    // search, the count and characters come from the cache.
    //
    // Municipalities: with countAll the scan goes on past the limit to finish
    // the count and characters. When nothing fits, the results are the
    // records of the last candidate block from the closest name on.
    u32 SearchMunicipalities(const CStr& text, std::vector<MunicipalityRecord>& results, NextCharSet& nextChars,
                             u32* count, bool countAll, u16 scriptFlag, u32 limit);
    // Streets of one municipality, every typed word fitting a word of the
    // name in any order; one street per house-number set. Every block of the
    // municipality is scanned, not only those where names that begin with
    // the text lie, so a street is found by any of its words.
    u32 SearchStreets(u32 municipality, const CStr& text, std::vector<StreetRecord>& results, NextCharSet& nextChars,
                      u32* count, u16 scriptFlag, u32 limit);
    // The groups (indices into the category's group list) whose municipality
    // fits; 1 only when at least one was found. Latin letters typed for a
    // Cyrillic or Greek database are converted first (the dialogs convert
    // them for the other searches).
    u32 SearchPoiMunicipalities(u16 category, const CStr& text, std::vector<u32>& results, NextCharSet& nextChars,
                                u32* count, u16 scriptFlag, u32 limit, u32* firstGroup);
    // Points of interest of one group of a category with a word that begins
    // with the text; one per point id.
    u32 SearchPois(u16 category, u32 group, const CStr& text, std::vector<SearchResultRecord>& results,
                   NextCharSet& nextChars, u32* count, u32 limit);
    // The searches with a set and count of their own, script flag 0 and, but
    // for the POI municipalities, at most kFindLimit results.
    static constexpr u32 kFindLimit = 256;
    u32 FindMunicipalities(const CStr& text, std::vector<MunicipalityRecord>& results);
    u32 FindStreets(u32 municipality, const CStr& text, std::vector<StreetRecord>& results);
    u32 FindPoiMunicipalities(u16 category, const CStr& text, std::vector<u32>& results, u16 scriptFlag, u32 limit);
    // Empties what the point-of-interest searches keep between calls.
    void ResetSearch();

    // ---- Search cache files -----------------------------------------------
    // Rebuilds "<database>cache" of every address database, or of the one
    // whose country key is country when that is not empty, by running the
    // searches over the records; the country selected before stays selected.
    // Progress goes to report (none when null), lists of municipalities to
    // "\logs\" below the device root. Each file is written aside and renamed
    // into place. True when every cache it set out to write was written;
    // *written (when given) counts them. Each cache is stamped with the
    // database's CRC-32; a database whose count word names records that are
    // not there, or whose cache would pass 4 GB, gets none. tools/gccache
    // and the kit's step 45-gccache run it.
    bool RebuildSearchCache(const CStr& country, FILE* report = stdout, u32* written = nullptr);
    // The second of the two flags that allow the cache files (the rebuild
    // clears the first while it runs). Both are set at construction.
    void AllowSearchCache(bool allow) { m_cacheAllowed = allow; }
    bool IsSearchCacheAllowed() const { return m_cacheAllowed; }

private:
    // Holds the geocoder lock for one public operation, counting its depth.
    class Guard
    {
    public:
        explicit Guard(CGeocoder& g) : m_g(g) { m_g.Lock(); }
        ~Guard() { m_g.Unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        CGeocoder& m_g;
    };

    struct OpenedFile;
    bool OpenFile(const CStr& path, OpenedFile& out);
    i32 SelectByKey(const CStr& key);
    void FreeBlocks();
    std::unique_ptr<CRecordBlock> NewBlock(u32 section) const;
    template <class Block> const Block* LoadBlock(u32 section, u32 block);
    template <class Block, class Record> bool GetRecord(u32 section, u32 n, Record& out);

    // Searches (geocoder_search.cpp, search_cache_writer.cpp).
    friend class CSearchCacheBuilder;
    bool OpenSearchCache(class CSearchCache& cache);
    u32 DatabaseStamp();
    u32 ScanMunicipalities(const CStr& text, std::vector<MunicipalityRecord>& results, NextCharSet& nextChars,
                           u32* count, bool countAll, u16 scriptFlag, u32 limit, u32* firstIndex);
    bool StepBackCandidates(const DataSectionTable& table, u32 key, const CStrA& text8, u32& first);
    u32 ScanStop(const DataSectionTable& table, u32 key, u32 stop);
    bool KeyedScanRange(u32 section, u32 key, const CStrA& text8, u32& from, u32& end);
    template <class Block, class Visit> bool ScanKeyedRange(u32 section, u32 key, u32 from, u32 end, Visit visit);

    std::vector<AddressFileEntry> m_files;
    bool m_filesUnscanned = true;
    CStr m_currentCountry;
    CCountryList* m_countries = nullptr;
    CRoadNetworkService* m_network = nullptr;
    std::unique_ptr<CDataFile> m_file;
    u32 m_version = 0;
    u32 m_codePageWord = 0;
    // The decoded block held for each section (section 3 has none), and the
    // blocks decoded last of any section: the scans of consecutive keystrokes
    // cover mostly the same blocks and then decode each once.
    std::shared_ptr<CRecordBlock> m_blocks[kAddressSectionCount];
    static constexpr size_t kRecentBlocks = 64;
    LruMap<u64, std::shared_ptr<CRecordBlock>> m_recentBlocks{kRecentBlocks};
    DataSectionTable m_tables[kAddressSectionCount];
    // The key a keyed scan covered last (the streets of one municipality,
    // the points of one group): its range for the last text and its decoded
    // blocks, by block index.
    struct KeptRange
    {
        u32 section = kAddressSectionCount;
        u32 key = 0;
        bool rangeKnown = false;
        CStrA text;
        u32 from = 0;
        u32 end = 0;
        std::map<u32, std::shared_ptr<CRecordBlock>> blocks;
    };
    KeptRange m_keptRange;

    // The rectangle lookup: the kept node table, the one read for another
    // country, the one in use, the current category and the root bounds of
    // that category per country.
    u32 m_poiBestCount = 0;
    std::atomic<u32> m_poiLookupsRun{0};
    std::atomic<u32> m_poiTablesRead{0};
    CStr m_poiCachedKey;
    std::vector<PoiKdNode> m_poiCached;
    std::vector<PoiKdNode> m_poiScratch;
    const std::vector<PoiKdNode>* m_poiNodes = &m_poiScratch;
    u32 m_poiCategory = 0;
    std::map<CStr, CGeoRect> m_poiBounds;
    // Search state: the two cache flags, the stamp of the open database
    // (0 until a search first needs it) and the job that works it out from
    // the opening on when the database has a stamped cache, the word splits.
    bool m_cacheFlag = true;
    bool m_cacheAllowed = true;
    u32 m_databaseStamp = 0;
    CDatabaseStampJob m_stampJob;
    CSearchWords m_searchWords;
    // The country key of an id: its region's, or the range of a country
    // given without regions; empty when none holds it.
    CStr CountryOfId(u32 id);

    std::mutex m_speedLock; // guards m_speedFile
    CSpeedRestrictionFile m_speedFile;

    plat::CountedCriticalSection m_lock;
};
