// Reads the search cache file of an address database (format in
// search_cache_format.h): its header or the older headerless form, the level
// tables and the tries, following a typed text down to the node of its
// prefix. Every offset and length is checked against the file; a read that
// fails makes the whole answer fail, and the search then scans records.
//
// A cache is opened per search and dropped after it. Nothing is shared.
#pragma once

#include "addressdb/name_match.h"
#include "addressdb/search_cache_format.h"
#include "core/str.h"
#include "platform/file.h"

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// What a cache node says of a prefix.
struct SearchCacheAnswer
{
    u32 count = 0;
    NextCharSet chars;
    u32 firstGroup = 0; // POI municipality level only
};

// The stamp of a database file as its cache records it: CRC-32 of the whole
// file, never 0. 0 when the file cannot be read, or when cancel (if given)
// becomes true before the end.
u32 SearchCacheStamp(const CStr& databasePath, const std::atomic<bool>* cancel = nullptr);

// The stamp of an opened database, worked out on a thread of its own: it
// reads the whole file, which takes a tenth of a second for a large one and
// much longer on a busy machine, so neither the opening nor the first
// keystroke that uses the cache should wait for it. The owner starts it when
// the database opens and cancels it when the database closes.
class CDatabaseStampJob
{
public:
    CDatabaseStampJob() = default;
    ~CDatabaseStampJob() { Cancel(); }
    CDatabaseStampJob(const CDatabaseStampJob&) = delete;
    CDatabaseStampJob& operator=(const CDatabaseStampJob&) = delete;

    // Starts on the file at path, cancelling a job still running.
    void Start(const CStr& path);
    // Stops a running job (within one read) and forgets its stamp.
    void Cancel();
    // The stamp of the started file, waiting for what is left of the job;
    // 0 when none was started or the file could not be read.
    u32 Get();

private:
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    u32 m_stamp = 0; // written by the job, read after joining it
};

class CSearchCache
{
public:
    // Opens "<databasePath>cache" and reads its header. False when it is
    // missing or of an unknown form.
    bool Open(const CStr& databasePath);
    // The same over bytes in memory that outlive the cache (tests, fuzzing).
    bool OpenBytes(const u8* data, size_t size);
    // Whether the cache may serve the database with this stamp: it was built
    // from it, or it names no database (the older form, or a file written
    // before caches were stamped).
    bool IsFor(u32 databaseStamp) const { return m_stamp == 0 || m_stamp == databaseStamp; }

    bool IsOldForm() const { return m_oldForm; }
    u32 GetVersion() const { return m_version; }
    u32 GetStamp() const { return m_stamp; }
    u32 GetDepth(u32 level) const { return level < kSearchCacheLevelCount ? m_depths.depth[level] : 0; }
    // Directory entry of a level: the root or table offset, 0 when absent.
    u32 GetDirectory(u32 level) const { return level < kSearchCacheLevelCount ? m_directory[level] : 0; }

    // Entry i of the table of u32 at offset table; false when outside the file.
    bool ReadTableEntry(u32 table, u32 i, u32& out);

    // Follows the typed text from the root at offset root down the trie, for
    // a text shorter than depth: by its characters upper-cased, or, where the
    // trie lacks one, by its 8-bit form's characters when that form has one
    // per typed character. A text that leaves the trie gives count 0 and no
    // characters. False when the file fails, or when only an 8-bit form of
    // another length could lead on (the scan answers then).
    bool Walk(u32 root, CacheNodeForm form, u32 depth, const CStr& text, const CStrA& text8, SearchCacheAnswer& out);

    // The node of one group of a category on the POI level (the category's
    // entry at categoryOffset). False when it has no such group or fails.
    bool ReadPoiGroupNode(u32 categoryOffset, u32 group, SearchCacheAnswer& out);

private:
    struct Node
    {
        u32 offset = 0;
        u32 end = 0; // just after the node: its child table
        u32 count = 0;
        u32 firstGroup = 0;
        CStr chars;
    };

    bool ReadHeader();
    bool ReadAt(u32 offset, void* buffer, u32 n);
    bool ReadNode(u32 offset, CacheNodeForm form, Node& node);
    bool ReadChild(const Node& parent, u32 unit, CacheNodeForm form, Node& child, bool& found);
    static void AddChars(const Node& node, NextCharSet& out);

    plat::RandomAccessFile m_file;
    const u8* m_bytes = nullptr;
    u64 m_size = 0;
    bool m_open = false;
    bool m_oldForm = false;
    u32 m_version = 0;
    u32 m_stamp = 0;
    SearchCacheDepths m_depths;
    u32 m_directory[kSearchCacheLevelCount] = {0, 0, 0, 0};
    std::vector<u8> m_scratch;
};
