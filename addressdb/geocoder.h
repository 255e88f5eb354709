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
// Threads: every public operation takes the geocoder lock, a re-entrant
// critical section, so the block slots and tables stay consistent. A user
// whose several calls must see one database (the address dialog while it is
// shown) holds it around them with Lock/Unlock.
#pragma once

#include "addressdb/address_records.h"
#include "addressdb/house_number_set.h"
#include "addressdb/record_blocks.h"
#include "core/data_file.h"
#include "core/str.h"
#include "mapdata/country_list.h"
#include "platform/sync.h"

#include <atomic>
#include <memory>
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
    i32 GetLockDepth() const { return m_lockDepth.load(); }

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
    // The index of the country whose name is the current key; -1 if none.
    i32 GetSelectedCountryIndex();
    // Makes a country current by opening its address file (found among the
    // data files by the suffix "gc"): 1 on success or when it already is
    // current, 0 when it has no file or the file does not open.
    i32 SelectCountry(u32 i);
    i32 SelectCountryByName(const CStr& name); // compared in lower case
    i32 SelectCountryById(u32 id);             // the highest index whose id range holds id
    // The data files may have changed: the next selection scans them again.
    void SetAddressFilesUnscanned();

    // The status after a database load: 1 for an open file of the current
    // version; else 0 with "GC[code: 1(db=%s)]" (nothing open) or
    // "GC[code: 2(gcver=%u, db=%s)]" (an older version, still usable).
    u32 CheckDatabaseVersion(CStr* message);
    // The Windows code page of names for a script flag; -1 when closed.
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
    // Set n of section 3, decoded for this request only.
    u32 GetHouseNumberSet(u32 n, HouseNumberSet* out);
    u32 GetStreetHouseNumbers(u32 m, u32 k, HouseNumberSet* out);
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

    // Block summaries and the searches over them. Names are compared byte
    // by byte (CStrA::Compare); keys unsigned. The file is the caller's, who
    // holds the geocoder lock when it is the geocoder's own.
    static u32 GetBlockSummary(CDataFile* file, const DataSectionTable& table, u32 i, DataBlockSummary* out);
    // A block where (key, name) belongs, by binary search over the summaries;
    // with ignoreKey by name alone.
    static u32 FindBlockByKeyAndName(CDataFile* file, const DataSectionTable& table, u32 key, const CStrA& name,
                                     u32* block, bool ignoreKey);
    // The blocks that may hold records of this key whose names begin with
    // prefix: first, and stop one past the last of them (the block where
    // the walk ended, or the block count when it ran to the end).
    static u32 FindKeyedBlockRange(CDataFile* file, const DataSectionTable& table, u32 key, const CStrA& prefix,
                                   u32* first, u32* stop);
    // The same by name alone, on the open file; last is the last candidate.
    u32 FindNamedBlockRange(const DataSectionTable& table, const CStrA& prefix, u32* first, u32* last);

private:
    class Guard;

    struct OpenedFile;
    bool OpenFile(const CStr& path, OpenedFile& out);
    i32 SelectByKey(const CStr& key);
    void FreeBlocks();
    std::unique_ptr<CRecordBlock> NewBlock(u32 section) const;
    template <class Block, class Record> bool GetRecord(u32 section, u32 n, Record& out);

    std::vector<AddressFileEntry> m_files;
    bool m_filesUnscanned = true;
    CStr m_currentCountry;
    CCountryList* m_countries = nullptr;
    CRoadNetworkService* m_network = nullptr;
    std::unique_ptr<CDataFile> m_file;
    u32 m_version = 0;
    u32 m_codePageWord = 0;
    // One decoded block per section; section 3 has none.
    std::unique_ptr<CRecordBlock> m_blocks[kAddressSectionCount];
    DataSectionTable m_tables[kAddressSectionCount];

    plat::CriticalSection m_lock;
    std::atomic<i32> m_lockDepth{0};
};
