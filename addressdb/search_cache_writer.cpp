// The rebuild of the search cache files (format in search_cache_format.h):
// every node is the answer of a search run with the cache switched off, so a
// node always says what the scan would. The file is built in memory, written
// beside its place and renamed over the old one, so a failed rebuild leaves
// the old cache whole. Maintenance work: it blocks its thread throughout.
#include "addressdb/geocoder.h"

#include "addressdb/next_chars.h"
#include "addressdb/search_cache.h"
#include "core/byte_reader.h"
#include "core/text_convert.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

#include <cstdarg>
#include <functional>
#include <string>

namespace
{
// A country key that may become part of a file name: letters, digits, '_'
// and '-', not empty. Anything else is not put into a log's name.
bool IsPlainKey(const CStr& key)
{
    // The key becomes the front of a log file's name, so its length is bounded too: an empty key
    // or one over 32 characters is refused like one with a foreign character.
    if (key.IsEmpty() || key.GetLength() > 32)
        return false;
    for (u32 i = 0; i < key.GetLength(); i++)
    {
        const char16_t c = key.GetAt(i);
        const bool plain =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!plain)
            return false;
    }
    return true;
}

// A log of the rebuild: UTF-16LE text with a byte-order mark.
class CRebuildLog
{
public:
    // If the file cannot be opened, m_file stays null and the log silently drops what it is given,
    // so a rebuild never depends on its logs.
    explicit CRebuildLog(const std::string& osPath) : m_file(std::fopen(osPath.c_str(), "wb"))
    {
        static const u8 kMark[2] = {0xFF, 0xFE};
        if (m_file)
            std::fwrite(kMark, 1, sizeof kMark, m_file);
    }
    ~CRebuildLog()
    {
        if (m_file)
            std::fclose(m_file);
    }
    CRebuildLog(const CRebuildLog&) = delete;
    CRebuildLog& operator=(const CRebuildLog&) = delete;

    void Write(const CStr& text)
    {
        if (!m_file)
            return;
        // Each unit is split by hand, low byte first, so the output matches the mark on any host:
        // u'A' (0x0041) becomes 41 00.
        std::string bytes;
        bytes.reserve(2 * text.GetLength());
        for (u32 i = 0; i < text.GetLength(); i++)
        {
            bytes.push_back(static_cast<char>(text.GetAt(i) & 0xFF));
            bytes.push_back(static_cast<char>(text.GetAt(i) >> 8));
        }
        std::fwrite(bytes.data(), 1, bytes.size(), m_file);
    }

private:
    FILE* m_file;
};
} // namespace

// Writes one cache file for the database the geocoder has open.
class CSearchCacheBuilder
{
public:
    CSearchCacheBuilder(CGeocoder& geocoder, FILE* report) : m_g(geocoder), m_report(report) {}

    // False when the database's records are not all there, or the cache
    // would not fit its 32-bit offsets: nothing of it may be written then.
    bool Build(const CStr& countryKey, u32 stamp);
    // A reference into the builder's own buffer, valid only as long as the builder lives.
    const std::vector<u8>& Bytes() const { return m_out.Bytes(); }

private:
    using Search = std::function<bool(const CStr& prefix, SearchCacheAnswer& out)>;

    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Returns the characters it wrote, in the order written. The caller builds the child table
    // from them, so slot i belongs to character i of the node.
    CStr WriteNode(CacheNodeForm form, const SearchCacheAnswer& answer);
    void WriteTrie(const Search& search, CacheNodeForm form, u32 depth, std::vector<u32>& depthCounts,
                   bool printRoot = false);
    u32 WriteLevel(const Search& search, CacheNodeForm form, const CStr& prefix, const CStr& chars, u32 k, u32 depth,
                   std::vector<u32>& depthCounts);
    void WriteMunicipalityLevel(u32 depth, std::vector<u32>& depthCounts);
    u32 WriteStreetLevel(const CStr& countryKey, u32 depth, std::vector<u32>& depthCounts);
    u32 WritePoiMunicipalityLevel(u32 depth, std::vector<u32>& depthCounts);
    void WritePoiLevel();
    // Overwrites a directory word that Build has already put down; level 2, for example, is at 16
    // + 4 * 2 = 24.
    void PatchDirectory(u32 level, u32 offset) { m_out.PatchU32(kSearchCacheHeaderSize + 4 * level, offset); }
    // The cast would wrap past 4 GiB. Offsets are therefore only good once Build's last size check
    // has passed.
    u32 Here() const { return static_cast<u32>(m_out.Size()); }
    // Zero words for a table filled in later; false (the build failed) when
    // they would take the file past what its offsets can reach.
    bool Reserve(u32 words)
    {
        // Dividing the room left, instead of multiplying words by 4, keeps a huge count from
        // wrapping round to a small one. After one failure no further table is reserved.
        if (m_failed || words > (0xFFFFFFFFu - m_out.Size()) / 4)
        {
            m_failed = true;
            return false;
        }
        for (u32 i = 0; i < words; i++)
            m_out.PutU32(0);
        return true;
    }

    CGeocoder& m_g;
    FILE* m_report;
    ByteWriter m_out;
    bool m_failed = false;
};

void CSearchCacheBuilder::Print(const char* format, ...)
{
    if (!m_report)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(m_report, format, args);
    va_end(args);
}

CStr CSearchCacheBuilder::WriteNode(CacheNodeForm form, const SearchCacheAnswer& answer)
{
    // The text holds UTF-16 units, and WriteLevel makes one child per unit in each form. On the
    // UTF-8 forms n counts bytes instead: for "aé" the node stores n = 3, while its child table
    // has two words.
    const CStr text = NextCharsToText(answer.chars);
    if (form == CacheNodeForm::Utf8WithFirstGroup)
        m_out.PutU32(answer.firstGroup);
    m_out.PutU32(answer.count);
    if (form == CacheNodeForm::Wide)
    {
        m_out.PutU16(static_cast<u16>(text.GetLength()));
        for (u32 i = 0; i < text.GetLength(); i++)
            m_out.PutU16(text.GetAt(i));
    }
    else
    {
        const CStrA utf8 = WideToUtf8(text);
        m_out.PutU16(static_cast<u16>(utf8.GetLength()));
        m_out.PutBytes(utf8.GetData(), utf8.GetLength());
    }
    return text;
}

void CSearchCacheBuilder::WriteTrie(const Search& search, CacheNodeForm form, u32 depth, std::vector<u32>& depthCounts,
                                    bool printRoot)
{
    SearchCacheAnswer root;
    // A search without an answer may have filled part of root, so it is reset. The node is still
    // written, with count 0 and no characters, because an offset already points to it.
    if (!search(CStr(), root))
        root = SearchCacheAnswer();
    if (printRoot)
        Print(" (%u addressable records)\n", root.count);
    const CStr chars = WriteNode(form, root);
    // The street and POI municipality levels call this once per trie with the same vector, so it
    // is only grown and added to, and ends up with sums over the whole level.
    if (depthCounts.size() < depth)
        depthCounts.resize(depth, 0);
    if (!depthCounts.empty())
        depthCounts[0] += root.count;
    // Depth counts the prefix lengths stored, the empty one included: depth 4 covers lengths 0 to
    // 3, and depth 1 is a root with no child table.
    if (depth > 1)
        WriteLevel(search, form, CStr(), chars, 1, depth, depthCounts);
}

// The children of the node of prefix, one per next character: a child table,
// then each child whole (its node, its table and its children).
u32 CSearchCacheBuilder::WriteLevel(const Search& search, CacheNodeForm form, const CStr& prefix, const CStr& chars,
                                    u32 k, u32 depth, std::vector<u32>& depthCounts)
{
    // Taken before Reserve moves the end of the file. A municipality root at 32 with two next
    // characters takes 4 + 2 + 4 = 10 bytes, so its table is at 42 and its first child at 50.
    const u32 table = Here();
    Reserve(chars.GetLength());
    u32 total = 0;
    for (u32 i = 0; i < chars.GetLength(); i++)
    {
        // Must come before the child is written, while Here() is still the child's first byte. A
        // child's size is unknown until its whole subtree is out, hence the patching.
        m_out.PatchU32(table + 4 * i, Here());
        const char16_t c = chars.GetAt(i);
        const CStr child = prefix + c;
        SearchCacheAnswer answer;
        // The keyboard's backspace is no character of a name.
        if (c == 0x08 || !search(child, answer))
            answer = SearchCacheAnswer();
        const CStr childChars = WriteNode(form, answer);
        total += answer.count;
        // k is the length of the child's prefix. With depth 3, children at k = 1 get a table of
        // their own and those at k = 2 end the trie.
        if (k + 1 < depth)
            WriteLevel(search, form, child, childChars, k + 1, depth, depthCounts);
    }
    // Only the direct children are in total; deeper nodes were added to their own entries by the
    // calls above. k stays below depth, which is the size WriteTrie gave the vector.
    depthCounts[k] += total;
    return total;
}

void CSearchCacheBuilder::WriteMunicipalityLevel(u32 depth, std::vector<u32>& depthCounts)
{
    Print("MUNICIPALITIES\n");
    Print("MUNIC - LEVEL 0 ...");
    // The records found are thrown away: a node needs only the count and the next characters. A
    // return of 0 makes the caller write an empty node.
    const Search search = [this](const CStr& prefix, SearchCacheAnswer& out) {
        std::vector<MunicipalityRecord> results;
        return m_g.SearchMunicipalities(prefix, results, out.chars, &out.count, /*countAll=*/true, 0, 1) != 0;
    };
    WriteTrie(search, CacheNodeForm::Wide, depth, depthCounts, /*printRoot=*/true);
}

u32 CSearchCacheBuilder::WriteStreetLevel(const CStr& countryKey, u32 depth, std::vector<u32>& depthCounts)
{
    Print("STREETS\n");
    const u32 municipalities = m_g.GetMunicipalityCount();
    // The table has an entry for each town the count word names: a count
    // beyond the towns that are there (its last one first) fails the build.
    MunicipalityRecord last;
    // The test for 0 comes first because 0 - 1 would wrap to the largest u32. Checking before
    // Reserve keeps a wrong count from filling memory with a useless table.
    if (municipalities > 0 && !m_g.GetMunicipality(municipalities - 1, &last))
    {
        Print("cannot read municipality %u of %u\n", municipalities - 1, municipalities);
        m_failed = true;
        return 0;
    }
    const u32 table = Here();
    PatchDirectory(kCacheStreets, table);
    if (!Reserve(municipalities))
        return 0;

    // Opening a file for writing does not create its directory, so this goes before the two logs.
    plat::MakeDirectories(plat::DevicePath("\\logs"));
    const std::string manyName = (IsPlainKey(countryKey) ? WideToUtf8String(countryKey) + "_" : std::string()) +
                                 "muns_with_30_or_more_streets.txt";
    CRebuildLog many(plat::DevicePath("\\logs\\" + manyName));
    CRebuildLog few(plat::DevicePath("\\logs\\muns_with_0_streets.txt"));
    many.Write(u"MUNICIPALITY (STATE) - [COUNTY] - STREET COUNT\n");

    u32 total = 0;
    for (u32 m = 0; m < municipalities; m++)
    {
        MunicipalityRecord record;
        if (!m_g.GetMunicipality(m, &record))
        {
            Print("cannot read municipality %u of %u\n", m, municipalities);
            m_failed = true;
            return total;
        }
        const u32 streets = record.streetCount;
        // The counts the records claim are summed apart from what the searches find; Build
        // compares the two.
        total += streets;
        CStr line;
        if (streets >= 30)
        {
            RegionRecord region;
            // regionIndex is signed and may be negative for a town without a region, so it is
            // tested before the cast. A missing or unreadable region is logged as UND.
            const bool hasRegion = record.regionIndex >= 0 &&
                                   static_cast<u32>(record.regionIndex) < m_g.GetRegionCount() &&
                                   m_g.GetRegion(static_cast<u32>(record.regionIndex), &region);
            line.Format(u"%s\t[%s]\t%i\n", record.name, hasRegion ? region.name : CStr(u"UND"), streets);
            many.Write(line);
        }
        else if (streets == 0)
        {
            line.Format(u"%i\t%s NO MUNICIPALITY CENTRE!\n", m, record.name);
            few.Write(line);
        }
        else if (streets == 1)
        {
            line.Format(u"%i\t%s\n", m, record.name);
            few.Write(line);
        }
        // The table word stays 0, which the format reads as absent.
        if (streets == 0)
            continue;
        // The trie's root comes next, so the current end of the file is its offset.
        m_out.PatchU32(table + 4 * m, Here());
        const Search search = [this, m](const CStr& prefix, SearchCacheAnswer& out) {
            std::vector<StreetRecord> results;
            return m_g.SearchStreets(m, prefix, results, out.chars, &out.count, 0, /*limit=*/0) != 0;
        };
        WriteTrie(search, CacheNodeForm::Utf8, depth, depthCounts);
    }
    return total;
}

u32 CSearchCacheBuilder::WritePoiMunicipalityLevel(u32 depth, std::vector<u32>& depthCounts)
{
    Print("\nPOI MUNICS\n");
    const u32 table = Here();
    PatchDirectory(kCachePoiMunicipalities, table);
    Reserve(kSearchCacheCategoryCount);
    u32 total = 0;
    for (u32 k = 0; k < kSearchCacheCategoryCount; k++)
    {
        // A category's place in the table is its id less the base: by the format, 7005 is entry 5,
        // at table + 20.
        const u16 category = static_cast<u16>(kPoiCategoryBase + k);
        const u32 groups = m_g.GetPoiCategoryGroupCount(category);
        // Build expects the record count of every level to equal this sum of groups.
        total += groups;
        if (groups == 0)
            continue;
        m_out.PatchU32(table + 4 * k, Here());
        // This form alone carries a first group, which the search returns through its last
        // argument and WriteNode puts before the count.
        const Search search = [this, category](const CStr& prefix, SearchCacheAnswer& out) {
            std::vector<u32> results;
            return m_g.SearchPoiMunicipalities(category, prefix, results, out.chars, &out.count, 0, 1,
                                               &out.firstGroup) != 0;
        };
        WriteTrie(search, CacheNodeForm::Utf8WithFirstGroup, depth, depthCounts);
    }
    return total;
}

void CSearchCacheBuilder::WritePoiLevel()
{
    Print("\nPOI (By munic) ");
    Print("\nPOI (By munic) - LEVEL 0 ... ");
    const u32 table = Here();
    PatchDirectory(kCachePois, table);
    Reserve(kSearchCacheCategoryCount);
    for (u32 k = 0; k < kSearchCacheCategoryCount; k++)
    {
        const u16 category = static_cast<u16>(kPoiCategoryBase + k);
        PoiCategoryRecord record;
        // The record only decides whether the category gets an entry. The number of pairs written
        // comes from the list found below.
        const u32 groups = m_g.GetPoiCategory(category, &record) ? static_cast<u32>(record.groups.size()) : 0;
        if (groups == 0)
            continue;
        m_out.PatchU32(table + 4 * k, Here());
        std::vector<u32> list;
        // The empty prefix with the highest limit asks for all groups of the category, not a page
        // of them.
        m_g.FindPoiMunicipalities(category, CStr(), list, 0, /*limit=*/0xFFFFFFFF);
        m_out.PutU32(static_cast<u32>(list.size()));
        // All pairs come before the first node. With two groups and G at offset X, the pairs start
        // at X + 4 and the first node at X + 20.
        const u32 pairs = Here();
        Reserve(2 * static_cast<u32>(list.size()));
        for (u32 i = 0; i < list.size(); i++)
        {
            m_out.PatchU32(pairs + 8 * i, list[i]);
            m_out.PatchU32(pairs + 8 * i + 4, Here());
            SearchCacheAnswer answer;
            std::vector<SearchResultRecord> results;
            if (!m_g.SearchPois(category, list[i], CStr(), results, answer.chars, &answer.count, /*limit=*/0))
                answer = SearchCacheAnswer();
            // A bare node instead of WriteTrie: this level has depth 1, so no child table follows.
            WriteNode(CacheNodeForm::Utf8, answer);
        }
    }
    Print("\n");
}

bool CSearchCacheBuilder::Build(const CStr& countryKey, u32 stamp)
{
    const SearchCacheDepths depths = SearchCacheDepthsFor(countryKey);
    // The fields must add up to 16 bytes in this order: 3 + 1 + 2 + 2 + 4 put the stamp at 12, and
    // its 4 bytes complete the header.
    m_out.PutBytes(kSearchCacheMagic, sizeof kSearchCacheMagic);
    m_out.PutU8(kSearchCacheVersion);
    m_out.PutU16(static_cast<u16>(kSearchCacheHeaderSize));
    m_out.PutU16(static_cast<u16>(kSearchCacheDirectorySize));
    for (u8 d : depths.depth)
        m_out.PutU8(d);
    m_out.PutU32(stamp);
    m_out.PutU32(kSearchCacheHeaderSize + kSearchCacheDirectorySize); // the root follows
    // The other three directory words start as 0, absent, until each level patches in its table.
    Reserve(3);

    const u32 municipalities = m_g.GetMunicipalityCount();
    std::vector<u32> counts;
    const u32 depth = depths.depth[kCacheMunicipalities];
    // Has to be the first thing after the directory, because the root's offset was already written
    // as 32.
    WriteMunicipalityLevel(depth, counts);
    bool short2 = false;
    // Starts at 1 because WriteTrie has already printed the root's count. A mismatch is only
    // reported and does not fail the build.
    for (u32 k = 1; k < counts.size(); k++)
    {
        Print("MUNIC - LEVEL %u ... %u records\n", k, counts[k]);
        short2 = short2 || counts[k] != municipalities;
    }
    if (short2)
        Print("ERROR - on each level, record count should be >= to %u (are there 2-letter municipalities ?!)\n",
              municipalities);
    // Without towns the street and POI municipality words stay 0, and only the POI level is added.
    if (municipalities == 0)
    {
        WritePoiLevel();
        return !m_failed && m_out.Size() <= 0xFFFFFFFFu;
    }

    // The next level sums from zero and may have another depth; WriteTrie sizes the vector again.
    counts.clear();
    const u32 streets = WriteStreetLevel(countryKey, depths.depth[kCacheStreets], counts);
    if (m_failed)
        return false;
    bool warn = false;
    for (u32 k = 0; k < counts.size(); k++)
    {
        Print("STREET - LEVEL %u ... %u records\n", k, counts[k]);
        warn = warn || counts[k] < streets;
    }
    if (warn)
    {
        Print("WARNING: on each level, street count should be >= to %u\n", streets);
        // The unsigned difference may wrap, and the cast turns it back into a signed one: 95 found
        // of 100 prints -5.
        Print("         (%i/%i missing - maybe city centers?\n",
              static_cast<int>(counts.size() > 0 ? counts[0] - streets : 0),
              static_cast<int>(counts.size() > 1 ? counts[1] - streets : 0));
    }

    counts.clear();
    const u32 groups = WritePoiMunicipalityLevel(depths.depth[kCachePoiMunicipalities], counts);
    for (u32 k = 0; k < counts.size(); k++)
    {
        Print("POI MUNICS - LEVEL %u ... %u records\n", k, counts[k]);
        if (counts[k] != groups)
            Print("WARNING: on each level, record count should be equal to %u!\n", groups);
    }
    WritePoiLevel();
    // Reserve guards only the tables. Nodes are appended without a check, so the final size is
    // tested here as well.
    return !m_failed && m_out.Size() <= 0xFFFFFFFFu;
}

bool CGeocoder::RebuildSearchCache(const CStr& country, FILE* report, u32* written)
{
    Guard guard(*this);
    if (written)
        *written = 0;
    // The searches below must scan records, not read the cache being replaced.
    m_cacheFlag = false;
    const i32 selected = GetSelectedCountryIndex();
    // With no country selected nothing is rebuilt and the call still succeeds, with written at 0.
    if (selected < 0)
    {
        m_cacheFlag = true;
        return true;
    }
    CStr wanted = country;
    wanted.MakeLower();
    std::vector<AddressFileEntry> files;
    // Without a country list, files stays empty and the loop below does nothing.
    if (m_countries)
        m_countries->FindFiles(u"gc", files, /*byRegion=*/false);
    const u32 countries = m_countries ? m_countries->GetCountryCount() : 0;
    bool ok = true;
    for (const AddressFileEntry& file : files)
    {
        i32 index = -1;
        for (u32 i = 0; i < countries && index < 0; i++)
        {
            if (m_countries->GetCountry(i).code == file.country)
                index = static_cast<i32>(i);
        }
        // An empty wanted takes every file whose country is known. Files passed over here do not
        // count as failures.
        if (index < 0 || (wanted.IsNotEmpty() && wanted != file.country))
            continue;
        const std::string name = WideToUtf8String(file.country);
        if (report)
            std::fprintf(report, "rebuilding `%s'...\n", name.c_str());
        // The builder searches whatever database is selected, so this must come before it. A
        // country that fails clears ok, and the others are still rebuilt.
        if (!SelectCountry(static_cast<u32>(index)) || !m_file)
        {
            if (report)
                std::fprintf(report, "cannot open the address database of `%s'\n", name.c_str());
            ok = false;
            continue;
        }
        // A new builder for each file, since its buffer and its failure flag are never reset.
        CSearchCacheBuilder builder(*this, report);
        if (!builder.Build(file.country, DatabaseStamp()))
        {
            if (report)
                std::fprintf(report, "the address database of `%s' is damaged: no cache written\n", name.c_str());
            ok = false;
            continue;
        }
        CStr path = m_file->GetPath();
        path.Append(kSearchCacheSuffix);
        const std::string target = WideToUtf8String(path);
        const std::string temporary = target + ".tmp";
        const std::vector<u8>& bytes = builder.Bytes();
        // The replacement is tried only after the whole temporary file has been written, so a
        // failed write never touches the old cache; the leftover is then removed.
        if (!plat::WriteFileSynced(temporary, bytes.data(), bytes.size()) || !plat::ReplaceFile(temporary, target))
        {
            plat::RemoveFile(temporary);
            if (report)
                std::fprintf(report, "cannot write `%s'\n", target.c_str());
            ok = false;
            continue;
        }
        // Counts only caches that are in place, so the caller can learn of partial success even
        // when the result is false.
        if (written)
            ++*written;
    }
    // The loop leaves the last rebuilt country selected, so the caller's selection is put back
    // before the cache is switched on again.
    SelectCountry(static_cast<u32>(selected));
    m_cacheFlag = true;
    return ok;
}
