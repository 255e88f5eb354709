/*
 * Reads container files made of tagged chunks while keeping only a limited number of them open.
 * The constructor opens the file, checks its header and checksum and lists the chunk offsets;
 * SeekChunk then moves the read position to a chunk, where a CChunkReader parses the head and
 * serves the data or packed entries. Reads and seeks go through AcquireFile, which reopens a file
 * that the cache has closed meanwhile, so the position is kept in CContainerFile and not in the
 * handle. FilePool holds the handles by slot, and OpenFileCache closes the oldest ones. CMapDbFile
 * opens a set of chunk readers on one container.
 */
#include "mapdata/container_file.h"

#include "core/data_file.h"
#include "core/text_convert.h"
#include "platform/file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

namespace
{
// The low byte comes first, whatever the machine's own order: bytes 34 12 (hex) give 0x1234.
u16 GetU16(const u8* p)
{
    return static_cast<u16>(p[0] | p[1] << 8);
}

u32 GetU32(const u8* p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// ---- process-wide state ------------------------------------------------------
// Built on first use and never destroyed, so container files that outlive
// static destruction still find it. The OS closes what is open at exit.

struct ErrorState
{
    std::mutex lock;
    ContainerError error;
};

ErrorState& Errors()
{
    static ErrorState* state = new ErrorState;
    return *state;
}

struct PoolSlot
{
    // Null marks a free slot. Readers share the pointer, so a file can outlive its slot.
    std::shared_ptr<const plat::RandomAccessFile> file;
    i64 length = 0;
};

// Taken last: nothing else is locked while the pool lock is held.
struct PoolState
{
    std::mutex lock;
    PoolSlot slots[FilePool::kSlotCount];
};

PoolState& Pool()
{
    static PoolState* state = new PoolState;
    return *state;
}

// Guards the cache and the open/closed state (record, slot) of every
// container file. Taken before the pool lock.
struct CacheState
{
    std::mutex lock;
    u32 limit = OpenFileCache::kDefaultLimit;
    std::list<std::unique_ptr<OpenFileRecord>> files; // newest first
    // List iterators stay valid while other records are added or erased, so they can be kept here.
    // An entry must leave both containers together.
    std::unordered_map<i32, std::list<std::unique_ptr<OpenFileRecord>>::iterator> bySlot;
};

CacheState& Cache()
{
    static CacheState* state = new CacheState;
    return *state;
}

bool ValidSlot(i32 slot)
{
    return slot >= 0 && slot < FilePool::kSlotCount;
}

// Unscrambles an 8-byte name field into text of at most 8 characters.
CStr HeaderName(const u8* field)
{
    // Works on a copy, so that m_header keeps the bytes as they were read. A name that fills all
    // eight bytes has no terminator, hence the bound in the loop.
    u8 bytes[kContainerNameSize];
    std::memcpy(bytes, field, kContainerNameSize);
    ScrambleContainerName(bytes);
    u32 n = 0;
    while (n < kContainerNameSize && bytes[n] != 0)
        n++;
    return AnsiToWide(CStrA(bytes, n));
}
}

// ---- LastContainerError ------------------------------------------------------

ContainerError LastContainerError::Get()
{
    std::lock_guard<std::mutex> lk(Errors().lock);
    return Errors().error;
}

void LastContainerError::Set(u32 code, const CStr& text)
{
    std::lock_guard<std::mutex> lk(Errors().lock);
    Errors().error.code = code;
    Errors().error.text = text;
}

void LastContainerError::Clear()
{
    Set(0, CStr());
}

// ---- FilePool ------------------------------------------------------------------

i32 FilePool::Open(const CStr& path)
{
    PoolState& pool = Pool();
    std::lock_guard<std::mutex> lk(pool.lock);
    for (i32 slot = 0; slot < kSlotCount; slot++)
    {
        if (pool.slots[slot].file)
            continue;
        // The file goes into the slot only once it is open, so a failed open leaves the slot free.
        // The caller gets -1 for that as well as for a full pool.
        auto file = std::make_shared<plat::RandomAccessFile>();
        if (!file->Open(WideToUtf8String(path)))
            return -1;
        pool.slots[slot].length = static_cast<i64>(file->Size());
        pool.slots[slot].file = std::move(file);
        return slot;
    }
    return -1;
}

void FilePool::Close(i32 slot)
{
    if (!ValidSlot(slot))
        return;
    std::shared_ptr<const plat::RandomAccessFile> file;
    {
        std::lock_guard<std::mutex> lk(Pool().lock);
        file.swap(Pool().slots[slot].file);
        Pool().slots[slot].length = 0;
    }
    // The last reference (when no reader holds one) closes the file here,
    // outside the lock.
}

void FilePool::CloseAll()
{
    for (i32 slot = 0; slot < kSlotCount; slot++)
        Close(slot);
}

std::shared_ptr<const plat::RandomAccessFile> FilePool::GetFile(i32 slot)
{
    if (!ValidSlot(slot))
        return nullptr;
    std::lock_guard<std::mutex> lk(Pool().lock);
    // The returned reference keeps the file open even if the slot is closed or reused while the
    // caller still reads.
    return Pool().slots[slot].file;
}

i64 FilePool::GetLength(i32 slot)
{
    if (!ValidSlot(slot))
        return -1;
    std::lock_guard<std::mutex> lk(Pool().lock);
    return Pool().slots[slot].file ? Pool().slots[slot].length : -1;
}

u32 FilePool::UsedSlots()
{
    std::lock_guard<std::mutex> lk(Pool().lock);
    u32 n = 0;
    for (const PoolSlot& s : Pool().slots)
        n += s.file ? 1 : 0;
    return n;
}

// ---- OpenFileRecord and OpenFileCache ------------------------------------------

void OpenFileRecord::Detach()
{
    // Call with the cache lock held. Record and slot are cleared together; the null record is what
    // makes the owner's next AcquireFile open the file again.
    if (owner)
    {
        // The owner's read position is its own and stays as it is.
        owner->m_record = nullptr;
        owner->m_slot = -1;
        owner = nullptr;
    }
}

void OpenFileRecord::Close()
{
    // The owner lets go before the slot is freed. Otherwise it could still hold a slot number that
    // the pool has since given to another file.
    Detach();
    FilePool::Close(slot);
    slot = -1;
}

OpenFileCache& OpenFileCache::Instance()
{
    static OpenFileCache cache;
    return cache;
}

void OpenFileCache::Add(std::unique_ptr<OpenFileRecord> record)
{
    std::lock_guard<std::mutex> lk(Cache().lock);
    AddLocked(std::move(record));
}

// The caller holds the cache lock. The Locked variants exist because std::mutex cannot be locked
// twice by one thread, and ReopenLocked arrives here with it held.
void OpenFileCache::AddLocked(std::unique_ptr<OpenFileRecord> record)
{
    CacheState& c = Cache();
    const i32 slot = record->slot;
    auto old = c.bySlot.find(slot);
    if (old != c.bySlot.end())
    {
        // A slot is in the cache once. A stale record for it (its slot was
        // freed behind the cache's back) only lets go of its owner.
        (*old->second)->Detach();
        // The pool slot is not closed here, since it already holds the new record's file.
        c.files.erase(old->second);
        c.bySlot.erase(old);
    }
    c.files.push_front(std::move(record));
    c.bySlot[slot] = c.files.begin();
    // Order is by opening time, and reading does not move a record forward. With a limit of 2 and
    // A, B open in that order, adding C closes A.
    while (c.files.size() > c.limit)
    {
        std::unique_ptr<OpenFileRecord> oldest = std::move(c.files.back());
        c.files.pop_back();
        // The key must be removed before Close, which sets the record's slot to -1.
        c.bySlot.erase(oldest->slot);
        oldest->Close();
    }
}

void OpenFileCache::Flush()
{
    std::lock_guard<std::mutex> lk(Cache().lock);
    FlushLocked();
}

void OpenFileCache::FlushLocked()
{
    CacheState& c = Cache();
    c.bySlot.clear();
    std::list<std::unique_ptr<OpenFileRecord>> files;
    // Both containers are emptied before the records are closed, so no entry refers to a closed
    // slot. Other container files lose their handle too and reopen on their next access, with
    // their read position unchanged.
    files.swap(c.files);
    for (auto& record : files)
        record->Close();
}

u32 OpenFileCache::OpenCount()
{
    std::lock_guard<std::mutex> lk(Cache().lock);
    return static_cast<u32>(Cache().files.size());
}

u32 OpenFileCache::GetLimit()
{
    std::lock_guard<std::mutex> lk(Cache().lock);
    return Cache().limit;
}

// ---- CContainerFile ----------------------------------------------------------

CContainerFile::CContainerFile(const CStr& path) : m_path(path)
{
    if (!Reopen())
        return;
    // The directory walk relies on the chunk area end that a successful header check sets, so the
    // order is fixed.
    int result = CheckHeader();
    if (result == 0)
        result = ReadDirectory();
    if (result == 0)
    {
        m_valid = true;
        return;
    }
    std::lock_guard<std::mutex> lk(Cache().lock);
    if (m_slot != -1)
        OpenFileCache::Instance().FlushLocked();
}

CContainerFile::~CContainerFile()
{
    std::lock_guard<std::mutex> lk(Cache().lock);
    // The record points back to this object, so it must not stay in the cache after the
    // destructor. A slot of -1 means that it has already gone.
    if (m_slot != -1)
        OpenFileCache::Instance().FlushLocked();
}

bool CContainerFile::IsOpen() const
{
    std::lock_guard<std::mutex> lk(Cache().lock);
    return m_slot != -1;
}

i32 CContainerFile::GetSlot() const
{
    std::lock_guard<std::mutex> lk(Cache().lock);
    return m_slot;
}

u16 CContainerFile::HeaderU16(u32 offset) const
{
    // A field that would reach past the header reads as 0.
    return offset + 2 <= kContainerHeaderSize ? GetU16(m_header + offset) : 0;
}

u32 CContainerFile::HeaderU32(u32 offset) const
{
    return offset + 4 <= kContainerHeaderSize ? GetU32(m_header + offset) : 0;
}

bool CContainerFile::Reopen()
{
    std::lock_guard<std::mutex> lk(Cache().lock);
    return ReopenLocked();
}

bool CContainerFile::ReopenLocked()
{
    if (m_record)
        return true;
    const i32 slot = FilePool::Open(m_path);
    if (slot == -1)
        return false;
    auto record = std::make_unique<OpenFileRecord>();
    record->slot = slot;
    record->owner = this;
    m_record = record.get();
    m_slot = slot;
    OpenFileCache::Instance().AddLocked(std::move(record));
    // Adding may close the new record at once when the limit is 0; Detach has then cleared
    // m_record, and the reopening counts as failed.
    return m_record != nullptr;
}

std::shared_ptr<const plat::RandomAccessFile> CContainerFile::AcquireFile()
{
    std::lock_guard<std::mutex> lk(Cache().lock);
    if (!ReopenLocked())
        return nullptr;
    // Fetched while the cache lock is still held, so the slot cannot be closed between the
    // reopening and this call. Afterwards the shared reference alone keeps the file usable for the
    // caller.
    return FilePool::GetFile(m_slot);
}

void CContainerFile::SetHeaderError(u32 code)
{
    CStr text;
    text.Format(u"CDB [%s/%s code %X: (hVer=%u, cVer=%u)]", HeaderName(m_header + kContainerName1At),
                HeaderName(m_header + kContainerName2At), code, HeaderU16(kContainerVersionAt),
                static_cast<u32>(kContainerVersion));
    LastContainerError::Set(code, text);
}

int CContainerFile::CheckHeader()
{
    if (!AcquireFile())
        return 1;
    m_length = 0;
    m_chunkAreaEnd = 0;
    m_position = 0;
    int result = Read(m_header, kContainerHeaderSize);
    if (result != 0)
        return result;
    if (HeaderU16(kContainerHeaderSizeAt) != kContainerHeaderSize)
    {
        SetHeaderError(kContainerErrorHeaderSize);
        return 2;
    }
    if (HeaderU16(kContainerVersionAt) != kContainerVersion)
    {
        SetHeaderError(kContainerErrorVersion);
        return 2;
    }
    // The trailer must lie after the header: a smaller length would place it
    // over the header or wrap below 0.
    const u32 length = HeaderU32(kContainerLengthAt);
    if (length < kContainerHeaderSize + kContainerTrailerSize)
        return 2;
    u8 trailer[kContainerTrailerSize];
    // Read works from m_position, so the jump to the trailer has to be undone for the position to
    // end up just after the header.
    const u32 saved = m_position;
    m_position = length - kContainerTrailerSize;
    if (Read(trailer, kContainerTrailerSize) != 0)
        return 2;
    m_position = saved;

    u8 copy[kContainerHeaderSize];
    std::memcpy(copy, m_header, sizeof copy);
    std::memset(copy + kContainerCrcZeroFrom, 0, kContainerCrcZeroEnd - kContainerCrcZeroFrom);
    // The checksum covers the trailer first and then the header copy with its zeroed range; chunk
    // contents are not part of it. The copy leaves m_header intact for later field reads.
    uLong crc = crc32(0L, trailer, kContainerTrailerSize);
    crc = crc32(crc, copy, kContainerHeaderSize);
    if (static_cast<u32>(crc) != HeaderU32(kContainerCrcAt))
        return 2;
    m_length = length;
    m_chunkAreaEnd = length - kContainerTrailerSize;
    return 0;
}

int CContainerFile::ReadDirectory()
{
    if (!AcquireFile())
        return 1;
    m_directory.clear();
    m_cursor = 0;
    u32 pos = HeaderU16(kContainerHeaderSizeAt);
    // Chunks fill the space between the header and the trailer. A last header
    // cut short ends the walk; a chunk that runs past the end is refused.
    while (pos < m_chunkAreaEnd && m_chunkAreaEnd - pos >= kChunkHeaderSize)
    {
        u8 head[kChunkHeaderSize];
        m_position = pos;
        if (Read(head, kChunkHeaderSize) != 0)
            break;
        const u32 tag = GetU32(head);
        const u32 size = GetU32(head + 4);
        const u32 headSize = GetU32(head + 8);
        // Added in 64 bits, because a size of 0xFFFFFFF0 at pos 0x1000 would wrap in 32 bits to
        // 0xFF0 plus the chunk header and pass the check below.
        const u64 next = static_cast<u64>(pos) + kChunkHeaderSize + size;
        if (next > m_chunkAreaEnd || headSize > size)
        {
            m_directory.clear();
            return 2;
        }
        // The offset is that of the chunk header, not of its data, because CChunkReader::ReadHead
        // starts there.
        m_directory.push_back({tag, pos});
        pos = static_cast<u32>(next);
    }
    return 0;
}

int CContainerFile::SeekChunk(u32 tag)
{
    if (!AcquireFile())
        return 1;
    // The search goes on from the cursor, so repeated calls find chunks with the same tag in turn.
    // For tags A, B, A, two calls for A stop at entries 0 and 2, and a third returns 2 without
    // moving the position.
    for (u32 i = m_cursor; i < m_directory.size(); i++)
    {
        if (m_directory[i].tag == tag)
        {
            m_position = m_directory[i].offset;
            m_cursor = i + 1;
            return 0;
        }
    }
    m_cursor = static_cast<u32>(m_directory.size());
    return 2;
}

int CContainerFile::Read(void* buffer, u32 n)
{
    auto file = AcquireFile();
    if (!file)
        return 1;
    // Positions are 32-bit: nothing is read across 4 GiB.
    const u32 room = 0xFFFFFFFFu - m_position;
    // At position 0xFFFFFFF0 the room is 15, so a request for 16 bytes comes back short and
    // returns 1. The position still advances by what was read.
    const size_t got = file->ReadAt(m_position, buffer, std::min(n, room));
    m_position += static_cast<u32>(got);
    return got == n ? 0 : 1;
}

int CContainerFile::ReadBuffer(CStrA& out, u32 n)
{
    out.Clear();
    auto file = AcquireFile();
    if (!file)
        return 2;
    if (n == 0)
        return 0;
    // Never allocate more than the file holds from the position on.
    if (m_position > file->Size() || n > file->Size() - m_position)
        return 2;
    char* p = out.GetBuffer(n);
    const int result = Read(p, n);
    // The length is set to n even after a failed read, which is why the buffer is cleared below.
    out.ReleaseBuffer(n);
    if (result != 0)
    {
        out.Clear();
        return 2;
    }
    return 0;
}

int CContainerFile::Seek(u32 position)
{
    if (!AcquireFile())
        return 1;
    // The position is not compared with the file size here; a later ReadBuffer of at least one
    // byte refuses a position past the end.
    m_position = position;
    return 0;
}

// ---- CByteReader ---------------------------------------------------------------

int CByteReader::Read(void* destination, u32 n)
{
    // All or nothing: a request larger than the rest copies no bytes and leaves the position where
    // it was.
    if (n > Remaining())
        return 1;
    if (n)
        std::memcpy(destination, Current(), n);
    m_position += n;
    return 0;
}

bool CByteReader::ReadU16(u16& out)
{
    u8 b[2];
    if (Read(b, 2) != 0)
        return false;
    out = GetU16(b);
    return true;
}

bool CByteReader::ReadU32(u32& out)
{
    u8 b[4];
    if (Read(b, 4) != 0)
        return false;
    out = GetU32(b);
    return true;
}

bool CByteReader::ReadI32(i32& out)
{
    u32 v = 0;
    if (!ReadU32(v))
        return false;
    out = static_cast<i32>(v);
    return true;
}

bool CByteReader::Skip(u32 n)
{
    if (n > Remaining())
        return false;
    m_position += n;
    return true;
}

bool CByteReader::Align(u32 m)
{
    if (m == 0)
        return true;
    // Counted from the start of the buffer. With m = 4, position 6 gives a pad of 2, and position
    // 8 gives 0 thanks to the outer remainder.
    const u32 pad = (m - m_position % m) % m;
    return Skip(pad);
}

bool CByteReader::SetPosition(u32 position)
{
    // The length itself is allowed and leaves nothing to read.
    if (position > GetLength())
        return false;
    m_position = position;
    return true;
}

// ---- CChunkReader --------------------------------------------------------------

int CChunkReader::Open()
{
    m_open = false;
    // The file must stand on the chunk header, as SeekChunk leaves it. HeadFits comes last because
    // it uses the sizes and the head value that ReadHead fills in.
    if (!m_file || ReadHead() != 0 || m_readTag != m_tag || !HeadFits())
        return 1;
    m_dataStart = m_headStart + m_headSize;
    // Cannot go below zero, since ReadHead refuses a head larger than the chunk.
    m_dataSize = m_size - m_headSize;
    m_open = true;
    return 0;
}

int CChunkReader::ReadHead()
{
    const u32 at = m_file->Tell();
    u8 head[kChunkHeaderSize];
    if (m_file->Read(head, kChunkHeaderSize) != 0)
        return 3;
    m_readTag = GetU32(head);
    m_size = GetU32(head + 4);
    m_headSize = GetU32(head + 8);
    m_headStart = at + kChunkHeaderSize;
    // The first test catches a 32-bit wrap of the head start; the last one is done in 64 bits for
    // the same reason.
    if (m_headStart < at || m_headSize > m_size ||
        static_cast<u64>(m_headStart) + m_size > m_file->GetChunkAreaEnd())
        return 3;
    CStrA headBytes;
    // At most the first four bytes are taken, enough for the head value. ReadEntry fetches an
    // entry's offsets from the file when needed.
    if (m_file->ReadBuffer(headBytes, std::min<u32>(m_headSize, 4)) != 0)
        return 3;
    if (m_file->Seek(m_headStart + m_headSize) != 0)
        return 3;
    return ParseHead(headBytes);
}

CStrA CChunkReader::ReadEntry(u32 i, bool* stored)
{
    // Starts as false, so each failing return below needs no further step. The flag lets the
    // caller tell an empty entry from one that could not be read.
    if (stored)
        *stored = false;
    if (!m_open)
        return CStrA();
    if (i >= m_headValue)
    {
        if (stored)
            *stored = true;
        return CStrA();
    }
    // HeadFits made sure that the head holds all n + 1 offsets.
    if (m_file->Seek(m_headStart + (i + 1) * 4) != 0)
        return CStrA();
    // Two neighbouring offsets delimit an entry. They follow the 4-byte count, so entry 2 reads at
    // head start + 12 and gets offsets 2 and 3.
    u8 offsets[8];
    if (m_file->Read(offsets, sizeof offsets) != 0)
        return CStrA();
    const u32 start = GetU32(offsets);
    const u32 end = GetU32(offsets + 4);
    if (start == end && end <= m_dataSize)
    {
        if (stored)
            *stored = true;
        return CStrA();
    }
    // The order matters: end - start is meaningful only once start > end is ruled out. The minimum
    // size also guarantees that the unpacked size can be read from the entry's header.
    if (start > end || end > m_dataSize || end - start < kLzmaEntryHeaderSize)
        return CStrA();
    if (SeekData(start) != 0)
        return CStrA();
    CStrA packed;
    if (m_file->ReadBuffer(packed, end - start) != 0)
        return CStrA();
    // The unpacked size is what the entry claims; the decoder refuses one
    // that its compressed bytes cannot produce, before allocating for it.
    const u32 unpacked = GetU32(packed.GetBytes() + kLzmaEntryPropsSize);
    std::vector<u8> out;
    if (!DecodeLzmaBlock(packed.GetBytes(), packed.GetLength(), unpacked, out) || out.empty())
        return CStrA();
    if (stored)
        *stored = true;
    return CStrA(out.data(), static_cast<u32>(out.size()));
}

int CChunkReader::SeekData(u32 offset)
{
    // An offset equal to the data size is valid and stands at the end of the data.
    if (offset > m_dataSize)
        return 3;
    return m_file->Seek(m_dataStart + offset) == 0 ? 0 : 3;
}

CStrA CChunkReader::ReadData()
{
    return ReadAt(0, m_headValue);
}

CStrA CChunkReader::ReadAt(u32 offset, u32 n)
{
    CStrA out;
    // Subtracting from the data size avoids the overflow that offset + n could have; the offset
    // test before it keeps the difference from wrapping.
    if (!m_open || offset > m_dataSize || n > m_dataSize - offset)
        return out;
    if (SeekData(offset) != 0 || m_file->ReadBuffer(out, n) != 0)
        out.Clear();
    return out;
}

int CMasterChunkReader::ParseHead(const CStrA& headBytes)
{
    CByteReader r(headBytes);
    return r.ReadU32(m_headValue) ? 0 : 3;
}

bool CMasterChunkReader::HeadFits() const
{
    // Here the head value is a byte count, which ReadData passes on as the length to read, so it
    // may not exceed the data.
    return m_headValue <= m_size - m_headSize;
}

int CIndexedChunkReader::ParseHead(const CStrA& headBytes)
{
    CByteReader r(headBytes);
    // A head too short for a count means no entries instead of an error; ReadEntry then reports
    // every index as stored and empty.
    if (!r.ReadU32(m_headValue))
        m_headValue = 0;
    return 0;
}

bool CIndexedChunkReader::HeadFits() const
{
    // The head holds the count and one offset more than there are entries: 3 entries need (3 + 2)
    // * 4 = 20 bytes.
    return m_headValue == 0 || (static_cast<u64>(m_headValue) + 2) * 4 <= m_headSize;
}

// ---- CMapDbFile ----------------------------------------------------------------

CMapDbFile::CMapDbFile(const CStr& path) : m_file(path)
{
    if (m_file.IsValid())
    {
        m_firstId = m_file.HeaderU32(kContainerFirstIdAt);
        m_idCount = m_file.HeaderU32(kContainerIdCountAt);
    }
}

int CMapDbFile::OpenInRange(u32 firstId, u32 idCount)
{
    const int result = Open();
    // A firstId of 0 accepts whatever range the file has. Otherwise the first id must match, and
    // the caller's count is passed on without a comparison with the file's.
    if (result != 0 || firstId == 0)
        return result;
    if (m_firstId != firstId)
        return 2;
    SetIdRange(firstId, idCount);
    return 0;
}

int CMapDbFile::OpenChunks(const char* magic, CChunkReader* const* readers, u32 count)
{
    // Validity is tested first, because the header bytes mean something only after a successful
    // load.
    if (!m_file.IsValid() || std::memcmp(m_file.GetHeader() + kContainerMagicAt, magic, kContainerMagicSize) != 0)
        return 3;
    if (m_file.HeaderU32(kContainerKindAt) != kContainerKind)
        return 3;
    for (u32 i = 0; i < count; i++)
    {
        // Each search starts at the first chunk, so the readers need not follow the order of the
        // chunks in the file. A failure part way leaves the earlier readers open.
        m_file.SetCursor(0);
        if (m_file.SeekChunk(readers[i]->GetTag()) != 0 || readers[i]->Open() != 0)
            return 3;
    }
    return 0;
}
