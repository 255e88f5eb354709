// The incremental name searches of CGeocoder: municipalities, streets of a
// municipality, municipalities with points of interest of a category, and
// the points of interest of one such group. Each keystroke of a destination
// dialog runs one of them. While the typed text is shorter than the cache
// file's depth for the search, the count and next characters come from the
// cache and the records are scanned only for the results; otherwise every
// candidate block is scanned.
#include "addressdb/geocoder.h"

#include "addressdb/next_chars.h"
#include "addressdb/search_cache.h"
#include "core/translit.h"

#include <algorithm>
#include <set>

namespace
{
constexpr u32 kNoIndex = 0xFFFFFFFF;

bool IsLatin(i32 codePage)
{
    return codePage == static_cast<i32>(kCodePageLatin);
}

// The typed text's 8-bit form, upper case, as the block summaries hold names.
CStrA TypedForm(const CStr& text, i32 codePage)
{
    return TransliterateByCodePage(text, codePage < 0 ? 0 : static_cast<u32>(codePage), /*upper=*/true);
}

// Adds the character that follows a matched prefix of a name: the name's
// character n, or, when the typed text matched through the 8-bit form, the
// 8-bit character after it and the name's own character where the typed form
// ends at a whole character of the name. A name character may take several
// 8-bit places ("ß" is "ss"), so the name's character n is not always the
// one that follows.
void AddCharAfterPrefix(const CStr& name, const CStrA& name8, u32 n, u32 length8, bool byTransliteration,
                        NextCharSet& out)
{
    if (!byTransliteration)
    {
        if (n < name.GetLength())
            out.insert(name.GetAt(n));
        return;
    }
    if (length8 < name8.GetLength())
        out.insert(name8.GetAt(length8));
    u32 at = 0;
    for (u32 k = 0; k < name.GetLength() && at <= length8; k++)
    {
        if (at == length8)
        {
            out.insert(name.GetAt(k));
            return;
        }
        at += RomanizedLength(name.GetAt(k));
    }
}

// The length of the beginning two 8-bit texts share, compared folded: record
// search names are stored as written, typed forms in upper case.
u32 SharedBeginning(const CStrA& a, const CStrA& b)
{
    u32 i = 0;
    const u32 n = std::min(a.GetLength(), b.GetLength());
    while (i < n && FoldSearchChar(a.GetAt(i)) == FoldSearchChar(b.GetAt(i)))
        i++;
    return i;
}

const char* Form8(bool latin, const CStrA& text)
{
    return latin ? text.GetData() : nullptr;
}

// A name is passed over when the typed text is longer than it. In a Latin
// database the 8-bit form counts too: "ABTSTRASSE" has more letters than
// "Abtstraße" and still fits it.
bool LongerThanName(u32 n, const CStr& name, const CStrA& name8, bool latin)
{
    return n > name.GetLength() && (!latin || n > name8.GetLength());
}

// Empties a search's outputs; a null count then points at own.
template <class Result> u32* StartSearch(std::vector<Result>& results, NextCharSet& nextChars, u32* count, u32& own)
{
    results.clear();
    nextChars.clear();
    if (!count)
        count = &own;
    *count = 0;
    return count;
}

bool IsCategory(u32 category)
{
    return category >= kPoiCategoryBase && category - kPoiCategoryBase < kSearchCacheCategoryCount;
}
} // namespace

bool CGeocoder::OpenSearchCache(CSearchCache& cache)
{
    if (!m_cacheFlag || !m_cacheAllowed || !m_file || !cache.Open(m_file->GetPath()))
        return false;
    return cache.GetStamp() == 0 || cache.IsFor(DatabaseStamp());
}

u32 CGeocoder::DatabaseStamp()
{
    // Worked out on the job's thread since the database opened; without a
    // job (no stamped cache then) here and now.
    if (m_databaseStamp == 0 && m_file)
    {
        m_databaseStamp = m_stampJob.Get();
        if (m_databaseStamp == 0)
            m_databaseStamp = SearchCacheStamp(m_file->GetPath());
    }
    return m_databaseStamp;
}

bool CGeocoder::StepBackCandidates(const DataSectionTable& table, u32 key, const CStrA& text8, u32& first)
{
    // Records of the key may begin in blocks before the first candidate:
    // step back until a block of this key alone ends before the text, or a
    // block does not hold the key.
    while (first != 0)
    {
        DataBlockSummary s;
        if (!GetBlockSummary(m_file.get(), table, first - 1, &s))
            return false;
        if ((s.firstKey == s.secondKey && s.secondText.Compare(text8) < 0) || key < s.firstKey || key > s.secondKey)
            break;
        first--;
    }
    return true;
}

// The end of a keyed scan: the candidate blocks and the block the range
// search stopped at, one past them, unless that block does not exist or
// begins with a later key (then none of its records is of this key, and
// decoding it would only cost time).
u32 CGeocoder::ScanStop(const DataSectionTable& table, u32 key, u32 stop)
{
    if (stop >= table.blockCount)
        return table.blockCount;
    DataBlockSummary s;
    if (GetBlockSummary(m_file.get(), table, stop, &s) && s.firstKey > key)
        return stop;
    return stop + 1;
}

// The blocks a keyed scan covers, [from, end): the candidates for the key
// and text, stepped back over blocks that may hold earlier records of the
// key, up to ScanStop. The range of the key scanned last is kept with its
// blocks, so the keystrokes in one town read no summaries again. False when
// the range search or a summary fails.
bool CGeocoder::KeyedScanRange(u32 section, u32 key, const CStrA& text8, u32& from, u32& end)
{
    KeptRange& kept = m_keptRange;
    if (kept.section != section || kept.key != key)
    {
        kept = KeptRange();
        kept.section = section;
        kept.key = key;
    }
    else if (kept.rangeKnown && kept.text == text8)
    {
        from = kept.from;
        end = kept.end;
        return true;
    }
    const DataSectionTable& table = m_tables[section];
    u32 stop = 0;
    if (!FindKeyedBlockRange(m_file.get(), table, key, text8, &from, &stop) ||
        !StepBackCandidates(table, key, text8, from))
        return false;
    end = ScanStop(table, key, stop);
    kept.rangeKnown = true;
    kept.text = text8;
    kept.from = from;
    kept.end = end;
    return true;
}

// The records of the blocks [from, end) of a key, block by block; visit
// returns false to stop early. False when a block cannot be read. The
// blocks stay decoded while the key is the one scanned last: every
// keystroke in a town scans all of its street blocks, which may be more
// than the recent blocks hold.
template <class Block, class Visit>
bool CGeocoder::ScanKeyedRange(u32 section, u32 key, u32 from, u32 end, Visit visit)
{
    const DataSectionTable& table = m_tables[section];
    if (m_keptRange.section != section || m_keptRange.key != key)
    {
        m_keptRange = KeptRange();
        m_keptRange.section = section;
        m_keptRange.key = key;
    }
    for (u32 b = from; b < end; b++)
    {
        std::shared_ptr<CRecordBlock>& kept = m_keptRange.blocks[b];
        if (!kept)
        {
            if (!LoadBlock<Block>(section, b))
                return false;
            kept = m_blocks[section];
        }
        const Block* block = static_cast<const Block*>(kept.get());
        const auto& records = block->Records();
        for (u32 k = 0; k < records.size(); k++)
        {
            if (!visit(records[k], b * table.recordsPerBlock + k))
                return true;
        }
    }
    return true;
}

// ---- Municipalities ---------------------------------------------------------------

u32 CGeocoder::SearchMunicipalities(const CStr& text, std::vector<MunicipalityRecord>& results, NextCharSet& nextChars,
                                    u32* count, bool countAll, u16 scriptFlag, u32 limit)
{
    return ScanMunicipalities(text, results, nextChars, count, countAll, scriptFlag, limit, nullptr);
}

u32 CGeocoder::ScanMunicipalities(const CStr& text, std::vector<MunicipalityRecord>& results, NextCharSet& nextChars,
                                  u32* count, bool countAll, u16 scriptFlag, u32 limit, u32* firstIndex)
{
    Guard guard(*this);
    u32 ownCount = 0;
    count = StartSearch(results, nextChars, count, ownCount);
    if (firstIndex)
        *firstIndex = kNoIndex;
    if (!m_file)
        return 0;
    const u32 n = text.GetLength();
    const CStrA text8 = TypedForm(text, GetCodePage(0));
    const bool latin = IsLatin(GetCodePage(scriptFlag));
    const DataSectionTable& table = m_tables[kSectionMunicipalities];
    u32 first = 0;
    u32 last = 0;
    if (!FindNamedBlockRange(table, text8, &first, &last))
        return 0;

    bool cached = false;
    CSearchCache cache;
    if (OpenSearchCache(cache))
    {
        SearchCacheAnswer answer;
        if (cache.Walk(cache.GetDirectory(kCacheMunicipalities), CacheNodeForm::Wide,
                       cache.GetDepth(kCacheMunicipalities), text, text8, answer))
        {
            cached = true;
            *count = answer.count;
            nextChars = std::move(answer.chars);
        }
    }

    auto append = [&](const MunicipalityRecord& r, u32 index) {
        if (results.empty() && firstIndex)
            *firstIndex = index;
        results.push_back(r);
        results.back().index = static_cast<i32>(index);
    };
    for (u32 b = first; b <= last; b++)
    {
        const CMunicipalityBlock* block = LoadBlock<CMunicipalityBlock>(kSectionMunicipalities, b);
        if (!block)
            return 0;
        const std::vector<MunicipalityRecord>& records = block->Records();
        for (u32 k = 0; k < records.size(); k++)
        {
            const MunicipalityRecord& r = records[k];
            if (LongerThanName(n, r.name, r.searchName, latin))
                continue;
            if (n > 0)
            {
                bool byTransliteration = false;
                if (MatchNamePrefix(Form8(latin, r.searchName), Form8(latin, text8), r.name, text,
                                    &byTransliteration) != n)
                    continue;
                if (!cached)
                {
                    AddCharAfterPrefix(r.name, r.searchName, n, text8.GetLength(), byTransliteration, nextChars);
                    ++*count;
                }
            }
            else if (!cached)
            {
                if (r.name.IsNotEmpty())
                    nextChars.insert(r.name.GetAt(0));
                ++*count;
            }
            if (results.size() < limit)
                append(r, b * table.recordsPerBlock + k);
            if ((cached || !countAll) && results.size() >= limit)
            {
                ExpandNextCharSet(nextChars);
                return 1;
            }
        }
    }

    // Nothing fits: the list shows the last candidate block from the name
    // closest to the text on.
    if (results.empty() && limit > 0)
    {
        const CMunicipalityBlock* block = LoadBlock<CMunicipalityBlock>(kSectionMunicipalities, last);
        if (!block)
            return 0;
        const std::vector<MunicipalityRecord>& records = block->Records();
        u32 closest = 0;
        u32 best = 0;
        for (u32 k = 0; k < records.size(); k++)
        {
            const u32 shared = SharedBeginning(records[k].searchName, text8);
            if (shared > best)
            {
                best = shared;
                closest = k;
            }
        }
        for (u32 k = closest; k < records.size() && results.size() < limit; k++)
            append(records[k], last * table.recordsPerBlock + k);
    }
    ExpandNextCharSet(nextChars);
    return 1;
}

u32 CGeocoder::FindMunicipalities(const CStr& text, std::vector<MunicipalityRecord>& results)
{
    NextCharSet chars;
    u32 count = 0;
    return SearchMunicipalities(text, results, chars, &count, /*countAll=*/false, /*scriptFlag=*/0, kFindLimit);
}

// ---- Streets ------------------------------------------------------------------------

u32 CGeocoder::SearchStreets(u32 municipality, const CStr& text, std::vector<StreetRecord>& results,
                             NextCharSet& nextChars, u32* count, u16 scriptFlag, u32 limit)
{
    Guard guard(*this);
    u32 ownCount = 0;
    count = StartSearch(results, nextChars, count, ownCount);
    if (!m_file)
        return 0;
    const u32 n = text.GetLength();
    const CStrA text8 = TypedForm(text, GetCodePage(scriptFlag));
    const bool latin = IsLatin(GetCodePage(0));
    // Typed words fit the words of a name in any order, so a street may fit
    // by its second word although its name sorts far from the typed text:
    // every block of the municipality is a candidate, not only those where
    // names beginning with the text would lie. The keyboard offers the first
    // letter of every word, and the list then holds every street it promised.
    u32 from = 0;
    u32 end = 0;
    if (!KeyedScanRange(kSectionStreets, municipality, CStrA(), from, end))
        return 0;

    bool cached = false;
    CSearchCache cache;
    u32 trie = 0;
    if (OpenSearchCache(cache) && municipality < GetMunicipalityCount() &&
        cache.ReadTableEntry(cache.GetDirectory(kCacheStreets), municipality, trie) && trie != 0)
    {
        SearchCacheAnswer answer;
        if (cache.Walk(trie, CacheNodeForm::Utf8, cache.GetDepth(kCacheStreets), text, text8, answer))
        {
            cached = true;
            *count = answer.count;
            nextChars = std::move(answer.chars);
        }
    }
    if (cached && limit == 0)
        return 1;

    m_searchWords.ResetSearchWords();
    std::set<i32> seenSets;
    const bool scanned =
        ScanKeyedRange<CStreetBlock>(kSectionStreets, municipality, from, end, [&](const StreetRecord& r, u32 index) {
            if (r.municipality != static_cast<i32>(municipality) || LongerThanName(n, r.name, r.searchName, latin))
                return true;
            if (n > 0)
            {
                const u32 r8 =
                    latin ? m_searchWords.MatchSearchWords(r.searchName.GetData(), text8.GetData(), nextChars) : 0;
                const u32 rW = m_searchWords.MatchSearchWords(r.name.GetString(), text.GetString(), nextChars);
                if (r8 == 0 && rW == 0)
                    return true;
            }
            else
            {
                // The first letters of all its words.
                const u32 length = r.name.GetLength();
                for (u32 i = 0; i < length; i++)
                {
                    const char16_t c = r.name.GetAt(i);
                    if (c != u' ' && (i == 0 || r.name.GetAt(i - 1) == u' '))
                        nextChars.insert(c);
                }
            }
            // Several records of one street share its house-number set; a
            // street without one (-1) is a street of its own.
            if (r.houseNumberSet >= 0 && !seenSets.insert(r.houseNumberSet).second)
                return true;
            if (!cached)
                ++*count;
            if (results.size() < limit)
            {
                results.push_back(r);
                results.back().index = static_cast<i32>(index);
            }
            // With the cache's count the scan is only for the results.
            return !cached || (results.size() < limit && results.size() < *count);
        });
    if (!scanned)
        return 0;
    ExpandNextCharSet(nextChars);
    return 1;
}

u32 CGeocoder::FindStreets(u32 municipality, const CStr& text, std::vector<StreetRecord>& results)
{
    NextCharSet chars;
    u32 count = 0;
    return SearchStreets(municipality, text, results, chars, &count, /*scriptFlag=*/0, kFindLimit);
}

// ---- Municipalities with points of interest -------------------------------------------

u32 CGeocoder::SearchPoiMunicipalities(u16 category, const CStr& text, std::vector<u32>& results,
                                       NextCharSet& nextChars, u32* count, u16 scriptFlag, u32 limit, u32* firstGroup)
{
    Guard guard(*this);
    u32 ownCount = 0;
    count = StartSearch(results, nextChars, count, ownCount);
    PoiCategoryRecord record;
    if (!GetPoiCategory(category, &record))
        return 0;
    const std::vector<PoiCategoryGroup>& groups = record.groups;
    // In a Cyrillic or Greek database the user may type Latin letters.
    const i32 codePage = GetCodePage(0);
    const CStr converted = codePage == static_cast<i32>(kCodePageCyrillic) ? LatinToCyrillic(text)
                           : codePage == static_cast<i32>(kCodePageGreek)  ? LatinToGreek(text)
                                                                           : text;
    const CStrA text8 = TypedForm(converted, codePage);
    const bool latin = IsLatin(codePage);
    const u32 n = converted.GetLength();

    bool cached = false;
    bool cachedFirst = false;
    u32 cachedGroup = 0;
    CSearchCache cache;
    u32 trie = 0;
    if (OpenSearchCache(cache) && IsCategory(category) &&
        cache.ReadTableEntry(cache.GetDirectory(kCachePoiMunicipalities), category - kPoiCategoryBase, trie) &&
        trie != 0)
    {
        SearchCacheAnswer answer;
        if (cache.Walk(trie, CacheNodeForm::Utf8WithFirstGroup, cache.GetDepth(kCachePoiMunicipalities), converted,
                       text8, answer))
        {
            cached = true;
            *count = answer.count;
            nextChars = std::move(answer.chars);
            // A node names a first group only when something fits it.
            cachedFirst = answer.count > 0 && answer.firstGroup < groups.size() &&
                          cache.GetVersion() >= kSearchCacheFirstGroupVersion;
            cachedGroup = answer.firstGroup;
        }
    }
    if (cached && n == 0 && limit == 0)
        return 1;

    if (cachedFirst && limit == 1)
    {
        results.push_back(cachedGroup);
    }
    else if (limit != 0 || n >= 3)
    {
        // The first fitting municipality, with a count and characters of its
        // own: this search counts and offers only those with points.
        NextCharSet municipalityChars;
        u32 municipalityCount = 0;
        std::vector<MunicipalityRecord> firstFit;
        u32 firstIndex = kNoIndex;
        if (!ScanMunicipalities(converted, firstFit, municipalityChars, &municipalityCount, /*countAll=*/true,
                                scriptFlag, 1, &firstIndex))
            return 0;
        // Municipality indices follow the order of the names, so the groups
        // that fit form one run from the first fitting municipality on.
        auto from =
            std::lower_bound(groups.begin(), groups.end(), firstIndex, [](const PoiCategoryGroup& g, u32 index) {
                return static_cast<u32>(g.municipality) < index;
            });
        u32 found = 0;
        for (auto g = from; firstIndex != kNoIndex && g != groups.end(); ++g)
        {
            MunicipalityRecord m;
            if (!GetMunicipality(static_cast<u32>(g->municipality), &m))
                break;
            bool byTransliteration = false;
            if (n > 0 && MatchNamePrefix(Form8(latin, m.searchName), Form8(latin, text8), m.name, converted,
                                         &byTransliteration) != n)
                break;
            if (!cached)
            {
                if (n == 0)
                {
                    if (m.name.IsNotEmpty())
                        nextChars.insert(m.name.GetAt(0));
                }
                else
                {
                    AddCharAfterPrefix(m.name, m.searchName, n, text8.GetLength(), byTransliteration, nextChars);
                }
            }
            if (results.size() < limit)
                results.push_back(static_cast<u32>(g - groups.begin()));
            found++;
            if (cached && results.size() >= limit)
                break;
        }
        if (!cached)
            *count = found;
    }
    if (firstGroup && !results.empty())
        *firstGroup = results.front();
    ExpandNextCharSet(nextChars);
    if (results.size() > limit)
        results.resize(limit);
    return results.empty() ? 0 : 1;
}

u32 CGeocoder::FindPoiMunicipalities(u16 category, const CStr& text, std::vector<u32>& results, u16 scriptFlag,
                                     u32 limit)
{
    NextCharSet chars;
    u32 count = 0;
    return SearchPoiMunicipalities(category, text, results, chars, &count, scriptFlag, limit, nullptr);
}

// ---- Points of interest of one group -----------------------------------------------

u32 CGeocoder::SearchPois(u16 category, u32 group, const CStr& text, std::vector<SearchResultRecord>& results,
                          NextCharSet& nextChars, u32* count, u32 limit)
{
    Guard guard(*this);
    u32 ownCount = 0;
    count = StartSearch(results, nextChars, count, ownCount);
    if (!m_file)
        return 0;
    const u32 n = text.GetLength();
    // Only a count is asked for: the cache holds it for the empty text.
    if (limit == 0)
    {
        CSearchCache cache;
        u32 entry = 0;
        SearchCacheAnswer answer;
        if (OpenSearchCache(cache) && n < cache.GetDepth(kCachePois) && IsCategory(category) &&
            cache.ReadTableEntry(cache.GetDirectory(kCachePois), category - kPoiCategoryBase, entry) && entry != 0 &&
            cache.ReadPoiGroupNode(entry, group, answer))
        {
            *count = answer.count;
            nextChars = std::move(answer.chars);
            return 1;
        }
    }

    PoiCategoryRecord record;
    if (!GetPoiCategory(category, &record) || group >= record.groups.size())
        return 0;
    const u32 municipality = static_cast<u32>(record.groups[group].municipality);
    const i32 codePage = GetCodePage(0);
    const CStrA text8 = TypedForm(text, codePage);
    const bool latin = IsLatin(codePage);
    const u32 key = PoiGroupKey(category, municipality);
    u32 from = 0;
    u32 end = 0;
    if (!KeyedScanRange(kSectionPois, key, text8, from, end))
        return 0;
    std::set<i32> seenIds;
    std::vector<i32> positions8;
    std::vector<i32> positionsW;
    const bool scanned =
        ScanKeyedRange<CPoiBlock>(kSectionPois, key, from, end, [&](const SearchResultRecord& r, u32) {
            if (r.municipality != static_cast<i32>(municipality) || r.category != category ||
                LongerThanName(n, r.name, r.searchName, latin))
                return true;
            bool found = false;
            FindWordPrefixes(Form8(latin, r.searchName), Form8(latin, text8), r.name, text, &found, positions8,
                             positionsW);
            if (!found)
                return true;
            for (i32 q : positions8)
            {
                const u32 at = static_cast<u32>(q) + text8.GetLength();
                const u32 c = at < r.searchName.GetLength() ? UnicodeToUpper(r.searchName.GetAt(at)) & 0xFF : 0;
                if (c != 0)
                    nextChars.insert(static_cast<char16_t>(c));
            }
            for (i32 q : positionsW)
            {
                const u32 at = static_cast<u32>(q) + n;
                const u32 c = at < r.name.GetLength() ? UnicodeToUpper(r.name.GetAt(at)) : 0;
                if (c != 0)
                    nextChars.insert(static_cast<char16_t>(c));
            }
            if (seenIds.insert(r.poiId).second)
            {
                ++*count;
                if (results.size() < limit)
                    results.push_back(r);
            }
            return true; // always to the end of the candidates
        });
    if (!scanned)
        return 0;
    ExpandNextCharSet(nextChars);
    return 1;
}

void CGeocoder::ResetSearch()
{
    Guard guard(*this);
    m_searchWords.ResetSearchWords();
    ResetPoiLookup();
}
