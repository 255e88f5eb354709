// Layout of the search cache file of an address database, shared by the
// reader (search_cache.cpp) and the rebuild (search_cache_writer.cpp). The
// file is the database file's path with "cache" appended. It stores, for
// every prefix shorter than a level's depth, how many records fit it and the
// characters that may follow, so a keystroke costs a few reads instead of a
// scan. Little-endian; offsets from the start of the file, 0 when absent.
//
//   header     16 bytes: "GCC", u8 version (3), u16 directory offset (16),
//              u16 directory size (16), u8 depth of each of the four levels,
//              u32 stamp: the database the file was built from (0: unknown)
//   directory  four u32: the municipality trie's root (it follows at 32),
//              the street table (one u32 trie offset per municipality
//              record), the POI municipality table (3000 u32, one trie per
//              category id 7000 to 9999), the POI table (3000 u32; at a
//              category's offset u32 G and G pairs (group, node offset))
//   node       [u32 first group: POI municipality level, version >= 2]
//              u32 count, u16 n, n next characters: UTF-16 units on the
//              municipality level, UTF-8 bytes on the others
//   trie       a node shorter than depth - 1 characters is followed by a
//              child table (one u32 per next character, in their order) and
//              then by its children, each written whole before the next
//
// The older form has no header: four u32, word 0 the municipality root
// offset in its low half and a version v in its high half, then the three
// tables. Its depths follow from v (OldSearchCacheDepths).
#pragma once

#include "core/types.h"

inline constexpr char kSearchCacheMagic[3] = {'G', 'C', 'C'};
inline constexpr u8 kSearchCacheVersion = 3;
inline constexpr u32 kSearchCacheHeaderSize = 16;
inline constexpr u32 kSearchCacheDirectorySize = 16;
inline constexpr u32 kSearchCacheStampOffset = 12;
// From this version on the POI municipality nodes begin with a first group.
inline constexpr u32 kSearchCacheFirstGroupVersion = 2;
inline constexpr char16_t kSearchCacheSuffix[] = u"cache";

// Category ids 7000 to 9999 have one entry each in the POI tables.
inline constexpr u32 kSearchCacheCategoryCount = 3000;

enum SearchCacheLevel : u32
{
    kCacheMunicipalities = 0,
    kCacheStreets = 1,
    kCachePoiMunicipalities = 2,
    kCachePois = 3,
    kSearchCacheLevelCount = 4,
};

enum class CacheNodeForm
{
    Wide,               // municipalities
    Utf8,               // streets, points of interest
    Utf8WithFirstGroup, // POI municipalities
};

struct SearchCacheDepths
{
    u8 depth[kSearchCacheLevelCount] = {0, 0, 0, 0};
};

// The depths the rebuild gives a country: "rus" 5, 5, 5; others 4, 2, 3;
// the POI level always 1.
SearchCacheDepths SearchCacheDepthsFor(const char16_t* countryKey);

// Depths of the older form by its version.
constexpr SearchCacheDepths OldSearchCacheDepths(u32 v)
{
    SearchCacheDepths d;
    d.depth[kCacheMunicipalities] = v < 2 ? 3 : 4;
    d.depth[kCacheStreets] = v == 2 ? 3 : 2;
    d.depth[kCachePoiMunicipalities] = v < 2 ? 2 : 3;
    d.depth[kCachePois] = 1;
    return d;
}
