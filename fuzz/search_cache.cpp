// Fuzz target: a search cache file of the address database as the searches
// read it: the header (or the older headerless form), the level tables, the
// walks down each trie for a few typed texts and one made from the input,
// and the point-of-interest group nodes. Nothing is trusted: every read
// either stays in the file or fails.
#include "addressdb/search_cache.h"
#include "core/translit.h"

#include <cstddef>
#include <cstdint>

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void WalkAll(CSearchCache& cache, const CStr& text)
{
    const CStrA text8 = TransliterateByCodePage(text, 1250, /*upper=*/true);
    SearchCacheAnswer answer;
    cache.Walk(cache.GetDirectory(kCacheMunicipalities), CacheNodeForm::Wide, cache.GetDepth(kCacheMunicipalities),
               text, text8, answer);
    // A node holds at most 65535 characters.
    Check(answer.chars.size() <= 0xFFFF);
    for (u32 i = 0; i < 4; i++)
    {
        u32 trie = 0;
        if (cache.ReadTableEntry(cache.GetDirectory(kCacheStreets), i, trie))
            cache.Walk(trie, CacheNodeForm::Utf8, cache.GetDepth(kCacheStreets), text, text8, answer);
    }
    for (u32 category : {0u, 1u, 2u, 2999u})
    {
        u32 entry = 0;
        if (cache.ReadTableEntry(cache.GetDirectory(kCachePoiMunicipalities), category, entry))
        {
            cache.Walk(entry, CacheNodeForm::Utf8WithFirstGroup, cache.GetDepth(kCachePoiMunicipalities), text, text8,
                       answer);
        }
        if (cache.ReadTableEntry(cache.GetDirectory(kCachePois), category, entry))
        {
            for (u32 group = 0; group < 3; group++)
                cache.ReadPoiGroupNode(entry, group, answer);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CSearchCache cache;
    if (!cache.OpenBytes(data, size))
        return 0;
    for (const char16_t* text : {u"", u"B", u"BE", u"ÜB", u"STRAß", u"Z "})
        WalkAll(cache, text);
    // Letters chosen by the input's last bytes, so walks go where it leads.
    CStr tail;
    for (size_t i = 0; i < 4 && i < size; i++)
        tail.AppendChar(static_cast<char16_t>(u'A' + data[size - 1 - i] % 27));
    WalkAll(cache, tail);
    return 0;
}
