/*
 * Answers short typed prefixes from a tree of precomputed nodes, each with a match count and the
 * characters that may come next. Open or OpenBytes selects the source, ReadHeader finds the file's
 * form and its tree roots, and Walk descends one typed character per level through ReadChild and
 * ReadNode. A false return means that the cache has no answer, while true with nothing found is an
 * answer. Node reads share m_scratch, so one cache object cannot serve two threads at once.
 * CDatabaseStampJob computes a database's checksum on a thread of its own.
 */
#include "addressdb/search_cache.h"

#include "core/byte_reader.h"
#include "core/text_convert.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

SearchCacheDepths SearchCacheDepthsFor(const char16_t* countryKey)
{
    // Walk treats a depth as exclusive: 4 covers texts of 0 to 3 characters. A null key gets the
    // general values.
    SearchCacheDepths d;
    const bool russia = countryKey && CStr(countryKey) == u"rus";
    d.depth[kCacheMunicipalities] = russia ? 5 : 4;
    d.depth[kCacheStreets] = russia ? 5 : 2;
    d.depth[kCachePoiMunicipalities] = russia ? 5 : 3;
    d.depth[kCachePois] = 1;
    return d;
}

u32 SearchCacheStamp(const CStr& databasePath, const std::atomic<bool>* cancel)
{
    plat::RandomAccessFile file;
    if (!file.Open(WideToUtf8String(databasePath)))
        return 0;
    std::vector<u8> buffer(1u << 20);
    uLong crc = crc32(0L, Z_NULL, 0);
    u64 at = 0;
    while (at < file.Size())
    {
        // Tested once per piece, so a cancel waits for about one read of 1 MiB at most.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return 0;
        const size_t n = file.ReadAt(at, buffer.data(), buffer.size());
        // Reading nothing before the end is a failure: a checksum over part of the file must not
        // pass for a stamp.
        if (n == 0)
            return 0;
        crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
        at += n;
    }
    // 0 is left for caches that name no database.
    return crc == 0 ? 1 : static_cast<u32>(crc);
}

void CDatabaseStampJob::Start(const CStr& path)
{
    // The old job is joined first: assigning to a thread that is still joinable ends the program,
    // and clearing m_cancel earlier could let the old job miss its cancel.
    Cancel();
    m_cancel.store(false);
    // The job has its own copy of the path and writes only m_stamp, which
    // is read after joining it.
    m_thread = std::thread([this, copy = CStr(path)] { m_stamp = SearchCacheStamp(copy, &m_cancel); });
}

void CDatabaseStampJob::Cancel()
{
    if (m_thread.joinable())
    {
        m_cancel.store(true);
        m_thread.join();
    }
    // Cleared after the join, as the job may write m_stamp until then.
    m_stamp = 0;
}

u32 CDatabaseStampJob::Get()
{
    // Blocks until the checksum is done; a later call finds no thread to join and returns the
    // stored stamp at once.
    if (m_thread.joinable())
        m_thread.join();
    return m_stamp;
}

bool CSearchCache::Open(const CStr& databasePath)
{
    m_open = false;
    m_bytes = nullptr;
    CStr path = databasePath;
    path.Append(kSearchCacheSuffix);
    if (!m_file.Open(WideToUtf8String(path)))
        return false;
    m_size = m_file.Size();
    return ReadHeader();
}

bool CSearchCache::OpenBytes(const u8* data, size_t size)
{
    m_open = false;
    m_file.Close();
    // The bytes are not copied, so they must stay valid while the cache is used. ReadAt prefers
    // them to the file, which is why Open resets the pointer.
    m_bytes = data;
    m_size = data ? size : 0;
    return ReadHeader();
}

bool CSearchCache::ReadAt(u32 offset, void* buffer, u32 n)
{
    if (offset > m_size || m_size - offset < n)
        return false;
    if (m_bytes)
    {
        std::memcpy(buffer, m_bytes + offset, n);
        return true;
    }
    return m_file.ReadAt(offset, buffer, n) == n;
}

bool CSearchCache::ReadHeader()
{
    u8 head[kSearchCacheHeaderSize];
    if (!ReadAt(0, head, sizeof head))
        return false;
    ByteReader r(head, sizeof head);
    if (std::memcmp(head, kSearchCacheMagic, sizeof kSearchCacheMagic) == 0)
    {
        u16 directoryOffset = 0, directorySize = 0;
        r.Seek(4);
        r.ReadU16(directoryOffset);
        r.ReadU16(directorySize);
        for (u8& d : m_depths.depth)
            r.ReadU8(d);
        r.ReadU32(m_stamp);
        m_version = head[3];
        // A later version may lay its nodes out otherwise.
        if (m_version == 0 || m_version > kSearchCacheVersion || directorySize < kSearchCacheDirectorySize)
            return false;
        // The directory may be larger than this; only its leading entries are read.
        u8 directory[kSearchCacheDirectorySize];
        if (!ReadAt(directoryOffset, directory, sizeof directory))
            return false;
        ByteReader d(directory, sizeof directory);
        for (u32& entry : m_directory)
            d.ReadU32(entry);
        m_oldForm = false;
    }
    else
    {
        u32 words[4] = {0, 0, 0, 0};
        for (u32& w : words)
            r.ReadU32(w);
        // The old form packs two values into its first word: 0x00020010 is version 2 with the
        // municipality root at offset 16.
        m_version = words[0] >> 16;
        m_directory[kCacheMunicipalities] = words[0] & 0xFFFF;
        for (u32 k = 1; k < kSearchCacheLevelCount; k++)
            m_directory[k] = words[k];
        m_depths = OldSearchCacheDepths(m_version);
        m_stamp = 0;
        m_oldForm = true;
    }
    // Set last: a refused header may already have replaced the depths and the stamp, and the node
    // readers go by m_open.
    m_open = true;
    return true;
}

bool CSearchCache::ReadTableEntry(u32 table, u32 i, u32& out)
{
    // The bound on i keeps table + 4 * i within 32 bits.
    if (!m_open || table == 0 || i > (0xFFFFFFFFu - table) / 4)
        return false;
    u8 bytes[4];
    if (!ReadAt(table + 4 * i, bytes, 4))
        return false;
    ByteReader r(bytes, 4);
    return r.ReadU32(out);
}

bool CSearchCache::ReadNode(u32 offset, CacheNodeForm form, Node& node)
{
    // Offset 0 is the header: a zero entry means absent, never a node.
    if (!m_open || offset == 0)
        return false;
    const bool withGroup = form == CacheNodeForm::Utf8WithFirstGroup && m_version >= kSearchCacheFirstGroupVersion;
    const u32 fixed = (withGroup ? 4 : 0) + 4 + 2;
    u8 head[10];
    if (!ReadAt(offset, head, fixed))
        return false;
    ByteReader r(head, fixed);
    node.firstGroup = 0;
    if (withGroup)
        r.ReadU32(node.firstGroup);
    u16 n = 0;
    r.ReadU32(node.count);
    r.ReadU16(n);
    // n counts bytes in the UTF-8 forms but code units in the wide one. A node at 100 with a first
    // group and n = 3 ends at 100 + 10 + 3 = 113, where its child table starts; a wide one ends at
    // 100 + 6 + 6 = 112.
    const u32 bytes = form == CacheNodeForm::Wide ? 2u * n : n;
    const u64 end = static_cast<u64>(offset) + fixed + bytes;
    if (end > m_size || end > 0xFFFFFFFFu)
        return false;
    m_scratch.resize(bytes);
    if (bytes != 0 && !ReadAt(offset + fixed, m_scratch.data(), bytes))
        return false;
    if (form == CacheNodeForm::Wide)
    {
        char16_t* out = node.chars.GetBuffer(n);
        for (u32 i = 0; i < n; i++)
            out[i] = static_cast<char16_t>(m_scratch[2 * i] | (m_scratch[2 * i + 1] << 8));
        node.chars.ReleaseBuffer(n);
    }
    else
    {
        node.chars = Utf8ToWide(reinterpret_cast<const char*>(m_scratch.data()), bytes);
    }
    node.offset = offset;
    node.end = static_cast<u32>(end);
    return true;
}

// The child of the node for one more character; found false (and true
// returned) when the node has no such character.
bool CSearchCache::ReadChild(const Node& parent, u32 unit, CacheNodeForm form, Node& child, bool& found)
{
    found = false;
    if (unit == 0)
        return true;
    // The cast below would cut a larger value to 16 bits and could match another character.
    if (unit > 0xFFFF)
        return true;
    // The position in chars is also the position in the child table. In "AEO" the letter E has
    // index 1, so its child's offset is read from parent.end + 4.
    const u32 index = parent.chars.Find(static_cast<char16_t>(unit));
    if (index >= parent.chars.GetLength())
        return true;
    u32 offset = 0;
    // A zero entry makes ReadNode fail, so a child that is listed but not stored gives no answer
    // rather than "not found".
    if (!ReadTableEntry(parent.end, index, offset) || !ReadNode(offset, form, child))
        return false;
    found = true;
    return true;
}

void CSearchCache::AddChars(const Node& node, NextCharSet& out)
{
    for (u32 i = 0; i < node.chars.GetLength(); i++)
        out.insert(node.chars.GetAt(i));
}

bool CSearchCache::Walk(u32 root, CacheNodeForm form, u32 depth, const CStr& text, const CStrA& text8,
                        SearchCacheAnswer& out)
{
    out = SearchCacheAnswer();
    const u32 n = text.GetLength();
    Node node;
    if (n >= depth || !ReadNode(root, form, node))
        return false;
    if (n == 0)
    {
        out.count = node.count;
        out.firstGroup = node.firstGroup;
        AddChars(node, out.chars);
        return true;
    }
    // The typed characters lead to the node of the typed prefix itself. The
    // 8-bit form's characters are the way when the typed text has a letter
    // the names do not hold ("Ü" where only "U" is written): its node is as
    // good when the form has one letter per typed letter, else (a typed "ß"
    // that is "SS") it stands for a shorter prefix and the scan must answer.
    const bool aligned8 = text8.GetLength() == n;
    Node by8 = node;
    Node byText = node;
    bool alive8 = aligned8;
    bool aliveText = true;
    for (u32 i = 0; i < n && (alive8 || aliveText); i++)
    {
        bool found = false;
        Node next;
        if (aliveText)
        {
            if (!ReadChild(byText, UnicodeToUpper(text.GetAt(i)), form, next, found))
                return false;
            aliveText = found;
            if (found)
                byText = next;
        }
        if (alive8)
        {
            if (!ReadChild(by8, UnicodeToUpper(text8.GetAt(i)), form, next, found))
                return false;
            alive8 = found;
            if (found)
                by8 = next;
        }
    }
    // The text path has ended and the 8-bit one was not tried, so it is not known that nothing
    // matches.
    if (!aliveText && !aligned8)
        return false;
    const Node* last = aliveText ? &byText : alive8 ? &by8 : nullptr;
    if (last)
    {
        out.count = last->count;
        out.firstGroup = last->firstGroup;
        AddChars(*last, out.chars);
    }
    // With both paths ended, out still holds its initial values: no name begins with the text.
    return true;
}

bool CSearchCache::ReadPoiGroupNode(u32 categoryOffset, u32 group, SearchCacheAnswer& out)
{
    out = SearchCacheAnswer();
    u32 groups = 0;
    if (!ReadTableEntry(categoryOffset, 0, groups))
        return false;
    // The pairs are read at once, and only as many as the file can hold.
    const u64 pairsAt = static_cast<u64>(categoryOffset) + 4;
    // The successful read above proves that pairsAt lies within the file, so the subtraction
    // cannot wrap. Three groups need 24 bytes.
    if (groups > (m_size - pairsAt) / 8)
        return false;
    std::vector<u8> pairs(8 * static_cast<size_t>(groups));
    if (groups != 0 && !ReadAt(static_cast<u32>(pairsAt), pairs.data(), static_cast<u32>(pairs.size())))
        return false;
    ByteReader r(pairs.data(), pairs.size());
    for (u32 k = 0; k < groups; k++)
    {
        u32 index = 0;
        u32 offset = 0;
        r.ReadU32(index);
        r.ReadU32(offset);
        if (index != group)
            continue;
        Node node;
        if (!ReadNode(offset, CacheNodeForm::Utf8, node))
            return false;
        out.count = node.count;
        AddChars(node, out.chars);
        return true;
    }
    // A group without a pair is reported like a read failure, not as a group without names.
    return false;
}
