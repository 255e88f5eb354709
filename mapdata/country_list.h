// The countries the map data may cover and the folders its files lie in.
// Countries are built from the region table (mapdata/region_table.h) of the
// current MapDataVersion. FindFiles looks, in every data folder, for one file
// per country ("deu.gc") or one per region ("d51.nw"), matching names without
// regard to case, and returns each with its country and id range. Nothing is
// opened or checked.
//
// Used on the main thread only; no lock.
//
// Names are matched case-insensitively through plat::ResolvePath; the first
// folder that holds a file wins. FindById (FindRegionById: the region itself)
// gives the country and region of a global id; AddCountry(entry) takes a
// country whole (lists that do not come from the region table); GetStamp
// changes with every change of the list (one count for the process: a copy
// alone shares it); FirstHolderOfAll tells whether a region answers
// FindRegionById for all its ids.
#pragma once

#include "core/str.h"
#include "core/types.h"

#include <map>
#include <set>
#include <vector>

struct CountryRegion
{
    CStr stem;
    u32 firstId = 0;
    u32 endId = 0; // exclusive
};

struct CountryEntry
{
    CStr code;
    CStr textId; // "country_" + code
    u32 firstId = 0; // of the first region; 0 without regions
    u32 endId = 0;   // of the last region, exclusive; 0 without regions
    std::vector<CountryRegion> regions;
};

struct DataFileEntry
{
    CStr country;
    CStr path; // data folder as stored + file name as found on disk
    u32 firstId = 0;
    u32 endId = 0;
};

class CCountryList
{
public:
    CCountryList() = default;

    // Adds every country of the region table, in table order.
    void AddKnownCountries();
    // 0 for an empty code, else 1 (an existing country stays as it is).
    i32 AddCountry(const CStr& code);
    // A country given whole (its regions and id range as they are), replacing
    // one of the same code: country lists that do not come from the region
    // table. 0 for an empty code, else 1.
    i32 AddCountry(const CountryEntry& entry);
    // 0 for an empty code, else 1 whether or not the country was there.
    i32 RemoveCountry(const CStr& code);

    void GetCountryCodes(std::vector<CStr>& out) const;
    u32 GetCountryCount() const { return static_cast<u32>(m_countries.size()); }
    // Country n in ascending code order; an empty entry beyond the count.
    CountryEntry GetCountry(u32 n);
    // Null when the code is not in the list.
    const CountryEntry* FindCountry(const CStr& code) const;
    // The country and region whose id range holds the id; false when none.
    bool FindById(u32 id, CStr& country, CStr& stem) const;
    // The same region itself, with its country's code; null when none.
    const CountryRegion* FindRegionById(u32 id, const CStr*& country) const;

    // A folder gets '/' appended unless it ends in '/' or '\'; a text already
    // present is not added again.
    void AddDataPath(const CStr& path);
    void ClearDataPaths();
    const std::vector<CStr>& GetDataPaths() const { return m_dataPaths; }

    // Files "<stem>.<suffix>" ("nw" and ".nw" alike; an empty suffix looks
    // for the bare stem) in every data folder; a path found in an earlier
    // folder is not repeated. Returns the number of entries in out.
    i32 FindFiles(const CStr& suffix, std::vector<DataFileEntry>& out, bool byRegion);
    i32 ScanFolder(const CStr& folder, const CStr& suffix, std::vector<DataFileEntry>& out, bool byRegion);

    void EnsureIndex();

    // Changes with every change of the countries or their regions, from one
    // count for the whole process: two lists share a stamp only when one is a
    // copy of the other. Readers on other threads take it without a lock, as
    // they read the list.
    u64 GetStamp() const { return m_stamp; }
    // Whether no region before this one (in FindRegionById's order) shares
    // any of its ids, so that FindRegionById gives it for each of them.
    bool FirstHolderOfAll(const CountryRegion& region) const;

private:
    static u64 NewStamp();
    void Changed()
    {
        m_indexStale = true;
        m_stamp = NewStamp();
    }

    std::map<CStr, CountryEntry> m_countries;
    std::vector<const CountryEntry*> m_index;
    bool m_indexStale = true;
    u64 m_stamp = NewStamp();
    std::set<CStr> m_dataPathSet;
    std::vector<CStr> m_dataPaths;
};
