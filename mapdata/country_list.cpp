/*
 * Holds countries in a map ordered by code, copies their id ranges out of the region table that
 * the low 16 bits of MapDataVersion select, and looks on disk for their files. The version has to
 * be set before countries are added, since entries already present keep the ranges they were built
 * with. Each edit of the map ends in Changed(), which renews the stamp and makes the next
 * GetCountry rebuild its pointer index. FindFiles runs ScanFolder over the data folders in the
 * order they were added.
 */
#include "mapdata/country_list.h"

#include "core/text_convert.h"
#include "mapdata/map_data_settings.h"
#include "mapdata/region_table.h"
#include "platform/paths.h"

#include <atomic>
#include <filesystem>
#include <string_view>

namespace
{
// The file named by an OS path, matched without regard to case; empty when
// there is none or it is not a regular file (folders, devices, sockets).
std::string FindRegularFile(const std::string& osPath)
{
    const std::string resolved = plat::ResolvePath(osPath);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(resolved, ec))
        return {};
    // Only the name is returned, in the spelling ResolvePath gave it, so the caller can put its
    // own folder text in front.
    const size_t slash = resolved.find_last_of('/');
    return slash == std::string::npos ? resolved : resolved.substr(slash + 1);
}
}

u64 CCountryList::NewStamp()
{
    // Stamps only have to differ from one another, so relaxed ordering is enough.
    static std::atomic<u64> s_next{1};
    return s_next.fetch_add(1, std::memory_order_relaxed);
}

void CCountryList::AddKnownCountries()
{
    for (const RegionRow& row : RegionTableFor(MapDataVersion.load() & 0xFFFF))
    {
        // Rows without a code add no country; a code with several rows is added whole at its first
        // one, and later calls find it present.
        if (row.code)
            AddCountry(CStr(row.code));
    }
}

i32 CCountryList::AddCountry(const CStr& code)
{
    if (code.IsEmpty())
        return 0;
    if (m_countries.count(code))
        return 1;
    CountryEntry entry;
    entry.code = code;
    entry.textId = CStr(u"country_") + code;
    const std::span<const RegionRow> rows = RegionTableFor(MapDataVersion.load() & 0xFFFF);
    // A region ends where the next row starts, whatever that row's code, so the last row only
    // closes the one before it. Rows starting at 100, 200 and 300 give [100, 200) and [200, 300).
    for (size_t i = 0; i + 1 < rows.size(); ++i)
    {
        if (!rows[i].code || code.Compare(rows[i].code) != 0)
            continue;
        CountryRegion region;
        region.stem = CStr(rows[i].stem);
        region.firstId = rows[i].firstId;
        region.endId = rows[i + 1].firstId;
        entry.regions.push_back(region);
    }
    // Spans first to last region: [100, 200) and [500, 600) give [100, 600), so the country's
    // range can hold ids that belong to none of its regions.
    if (!entry.regions.empty())
    {
        entry.firstId = entry.regions.front().firstId;
        entry.endId = entry.regions.back().endId;
    }
    m_countries.emplace(code, std::move(entry));
    Changed();
    return 1;
}

i32 CCountryList::AddCountry(const CountryEntry& entry)
{
    if (entry.code.IsEmpty())
        return 0;
    m_countries.insert_or_assign(entry.code, entry);
    Changed();
    return 1;
}

i32 CCountryList::RemoveCountry(const CStr& code)
{
    if (code.IsEmpty())
        return 0;
    if (m_countries.erase(code))
        Changed();
    return 1;
}

void CCountryList::GetCountryCodes(std::vector<CStr>& out) const
{
    out.clear();
    out.reserve(m_countries.size());
    for (const auto& [code, entry] : m_countries)
        out.push_back(code);
}

void CCountryList::EnsureIndex()
{
    if (!m_indexStale)
        return;
    m_index.clear();
    for (const auto& [code, entry] : m_countries)
        m_index.push_back(&entry);
    m_indexStale = false;
}

CountryEntry CCountryList::GetCountry(u32 n)
{
    EnsureIndex();
    if (n >= m_index.size())
        return CountryEntry();
    return *m_index[n];
}

const CountryEntry* CCountryList::FindCountry(const CStr& code) const
{
    const auto it = m_countries.find(code);
    return it == m_countries.end() ? nullptr : &it->second;
}

bool CCountryList::FindById(u32 id, CStr& country, CStr& stem) const
{
    const CStr* code = nullptr;
    const CountryRegion* region = FindRegionById(id, code);
    if (!region)
        return false;
    country = *code;
    stem = region->stem;
    return true;
}

// Scans in code order, so where ranges overlap the first holder wins. Both results point into the
// map, so use them before that country is replaced or removed.
const CountryRegion* CCountryList::FindRegionById(u32 id, const CStr*& country) const
{
    for (const auto& [code, entry] : m_countries)
    {
        for (const CountryRegion& region : entry.regions)
        {
            if (id >= region.firstId && id < region.endId)
            {
                country = &code;
                return &region;
            }
        }
    }
    return nullptr;
}

bool CCountryList::FirstHolderOfAll(const CountryRegion& region) const
{
    for (const auto& [code, entry] : m_countries)
    {
        for (const CountryRegion& r : entry.regions)
        {
            // Matched by address, so a copy of a region is not recognised. Ranges that only touch,
            // such as [100, 200) and [200, 300), do not overlap.
            if (&r == &region)
                return true;
            if (r.firstId < region.endId && region.firstId < r.endId)
                return false;
        }
    }
    return false;
}

void CCountryList::AddDataPath(const CStr& path)
{
    CStr folder = path;
    const u32 length = folder.GetLength();
    if (length > 0 && folder[length - 1] != u'/' && folder[length - 1] != u'\\')
        folder += u'/';
    // The set drops repeats while the vector keeps the search order; "maps" and "maps/" are one
    // folder, "maps\" another.
    if (m_dataPathSet.insert(folder).second)
        m_dataPaths.push_back(folder);
}

void CCountryList::ClearDataPaths()
{
    m_dataPaths.clear();
    m_dataPathSet.clear();
}

i32 CCountryList::ScanFolder(const CStr& folder, const CStr& suffix, std::vector<DataFileEntry>& out,
                             bool byRegion)
{
    out.clear();
    const bool addDot = suffix.IsNotEmpty() && suffix[0] != u'.';
    std::string osFolder = WideToUtf8String(folder);
    // Only the lookup copy gets forward slashes; entry.path below starts with the folder as passed
    // in.
    for (char& c : osFolder)
    {
        if (c == '\\')
            c = '/';
    }
    const std::string osSuffix = WideToUtf8String(suffix);

    auto scanItem = [&](const CStr& country, const CStr& stem, u32 firstId, u32 endId)
    {
        std::string pattern = osFolder + WideToUtf8String(stem);
        if (!osSuffix.empty())
            pattern += (addDot ? "." : "") + osSuffix;
        const std::string name = FindRegularFile(pattern);
        if (name.empty())
            return;
        DataFileEntry entry;
        entry.country = country;
        entry.path = folder + Utf8ToWide(name.data(), name.size());
        entry.firstId = firstId;
        entry.endId = endId;
        out.push_back(std::move(entry));
    };

    for (const auto& [code, entry] : m_countries)
    {
        if (byRegion)
        {
            for (const CountryRegion& region : entry.regions)
                scanItem(code, region.stem, region.firstId, region.endId);
        }
        else
        {
            scanItem(code, code, entry.firstId, entry.endId);
        }
    }
    return static_cast<i32>(out.size());
}

i32 CCountryList::FindFiles(const CStr& suffix, std::vector<DataFileEntry>& out, bool byRegion)
{
    out.clear();
    std::set<CStr> taken;
    for (const CStr& folder : m_dataPaths)
    {
        std::vector<DataFileEntry> found;
        ScanFolder(folder, suffix, found, byRegion);
        for (DataFileEntry& entry : found)
        {
            // The key is the full path, folder included, so regions that share a stem give one
            // entry, with the first region's ids.
            if (taken.insert(entry.path).second)
                out.push_back(std::move(entry));
        }
    }
    return static_cast<i32>(out.size());
}
