// Reading of the map container files (layout in mapdata/container_format.h):
// CContainerFile checks the header and lists the chunks; CChunkReader reads
// one chunk, as a master record or as numbered LZMA entries; CByteReader is
// the bounded reading position every cell and table parser reads through.
//
// Open files share two process-wide structures: FilePool, a table of 256
// slots holding the open OS files, and OpenFileCache, which keeps at most 40
// container files open. Opening a 41st closes the one opened longest ago;
// a closed file keeps its read position and reopens on its next use.
//
// Threads: the pool and the cache are guarded by their own locks, and a read
// holds a counted reference to the OS file it reads, so one thread may evict
// or flush files while another is reading them. One CContainerFile object
// (with its chunk readers) is still used by one thread at a time: its read
// position is its own.
//
// Results follow the map data convention: 0 success, 1 cannot open,
// 2 not found or bad, 3 read or parse failure.
//
// Files are opened by OS path through platform/file.h (pread); entries are
// decoded with DecodeLzmaBlock (core/data_file.h). CMapDbFile is the base of
// the databases (magic, kind, id range, chunk readers); CMasterChunkReader and
// CIndexedChunkReader read a chunk's record or its decoded entries;
// LastContainerError keeps the code and "CDB [...]" text of the last refused
// header. Every size and offset is checked against the file and chunk before
// use: a chunk that runs past the chunk area refuses the file, and an entry is
// decoded only when its offsets lie in the data area and its claimed size is
// one its bytes can produce. The cell alignment warning goes to the debug log.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "mapdata/container_format.h"

#include <memory>
#include <vector>

namespace plat
{
class RandomAccessFile;
}

// The last refused container header: a code (0 = none) and its message
// "CDB [name1/name2 code %X: (hVer=%u, cVer=%u)]". The database start-up
// clears it before loading and reports the text afterwards.
struct ContainerError
{
    u32 code = 0;
    CStr text;
};

class LastContainerError
{
public:
    static ContainerError Get();
    static void Set(u32 code, const CStr& text);
    static void Clear();
};

// The process-wide table of open OS files. A slot holds a file and its length
// at opening; a free slot holds nothing.
class FilePool
{
public:
    static constexpr i32 kSlotCount = 256;

    // Opens the path read-only in the first free slot; -1 when every slot is
    // taken or the file cannot be opened.
    static i32 Open(const CStr& path);
    // Frees the slot. A reader still holding its file keeps it until done.
    static void Close(i32 slot);
    // Closes every slot (at program exit).
    static void CloseAll();
    // The slot's file, or null for a free slot or one outside 0..255.
    static std::shared_ptr<const plat::RandomAccessFile> GetFile(i32 slot);
    // The slot's file length, or -1 for a free slot or one outside 0..255.
    static i64 GetLength(i32 slot);
    static u32 UsedSlots();
};

class CContainerFile;

// Links an open container file to its pool slot while it sits in the cache.
struct OpenFileRecord
{
    i32 slot = -1;
    CContainerFile* owner = nullptr;

    // Detaches the owner (which becomes closed, keeping its position) and
    // frees the pool slot.
    void Close();
    // Only lets go of the owner.
    void Detach();
};

// The open container files, newest first, at most kDefaultLimit of them. Only
// opening puts a file at the front; reading does not move it.
class OpenFileCache
{
public:
    static constexpr u32 kDefaultLimit = 40;

    static OpenFileCache& Instance();

    // Puts the record at the front and closes the oldest beyond the limit.
    void Add(std::unique_ptr<OpenFileRecord> record);
    // Closes every cached file; each reopens on its next use.
    void Flush();
    u32 OpenCount();
    u32 GetLimit();

private:
    friend class CContainerFile;
    void AddLocked(std::unique_ptr<OpenFileRecord> record);
    void FlushLocked();
};

struct ChunkDirEntry
{
    u32 tag = 0;
    u32 offset = 0; // file offset of the chunk's 12-byte header
};

class CContainerFile
{
public:
    // Opens the file and reads its header and chunk directory. On any failure
    // the file is left closed and IsValid() is false; a failed header check
    // also flushes the whole open-file cache.
    explicit CContainerFile(const CStr& path);
    // An open file flushes the whole open-file cache.
    ~CContainerFile();
    CContainerFile(const CContainerFile&) = delete;
    CContainerFile& operator=(const CContainerFile&) = delete;

    // True when the header and directory were read when the object was built.
    bool IsValid() const { return m_valid; }
    // True while the file holds a pool slot (it may be closed by the cache
    // at any time and reopens on use).
    bool IsOpen() const;
    i32 GetSlot() const;
    const CStr& GetPath() const { return m_path; }

    // The copy of the 80-byte header taken by CheckHeader.
    const u8* GetHeader() const { return m_header; }
    u16 HeaderU16(u32 offset) const;
    u32 HeaderU32(u32 offset) const;
    // The file length from the header; chunks end 64 bytes before it.
    u32 GetLength() const { return m_length; }
    u32 GetChunkAreaEnd() const { return m_chunkAreaEnd; }

    // Opens the file again when the cache closed it, at the position it had.
    bool Reopen();
    // 0 ok, 1 cannot open, 2 bad header size, version, length or checksum.
    int CheckHeader();
    // 0 ok, 1 cannot open, 2 a chunk that runs past the chunk area.
    int ReadDirectory();

    const std::vector<ChunkDirEntry>& GetDirectory() const { return m_directory; }
    u32 GetCursor() const { return m_cursor; }
    void SetCursor(u32 cursor) { m_cursor = cursor; }
    // Finds the next chunk with the tag from the cursor on and seeks to its
    // header: 0, or 2 when none (cursor left at the end); 1 cannot open.
    int SeekChunk(u32 tag);

    // 0 when exactly n bytes were read at the position (which advances by
    // what was read), else 1.
    int Read(void* buffer, u32 n);
    // 0 with n bytes, else 2 with an empty buffer.
    int ReadBuffer(CStrA& out, u32 n);
    u32 Tell() const { return m_position; }
    // 0, or 1 when the file cannot be reopened.
    int Seek(u32 position);

private:
    friend struct OpenFileRecord;
    std::shared_ptr<const plat::RandomAccessFile> AcquireFile();
    bool ReopenLocked();
    void SetHeaderError(u32 code);

    OpenFileRecord* m_record = nullptr; // guarded by the cache lock
    i32 m_slot = -1;                    // guarded by the cache lock
    u32 m_position = 0;
    u8 m_header[kContainerHeaderSize] = {};
    u32 m_length = 0;
    u32 m_chunkAreaEnd = 0;
    std::vector<ChunkDirEntry> m_directory;
    u32 m_cursor = 0;
    CStr m_path;
    bool m_valid = false;
};

// A reading position over a counted byte buffer. Every read checks the end
// first and reads nothing when the bytes are not all there.
class CByteReader
{
public:
    CByteReader() = default;
    explicit CByteReader(const CStrA& buffer) : m_buffer(buffer) {}

    // 0 and n bytes copied, or 1 with nothing copied and the position kept.
    int Read(void* destination, u32 n);
    bool ReadU8(u8& out) { return Read(&out, 1) == 0; }
    bool ReadU16(u16& out);
    bool ReadU32(u32& out);
    bool ReadI32(i32& out);
    bool Skip(u32 n);
    // Skips to the next multiple of m from the buffer's start.
    bool Align(u32 m);
    bool SetPosition(u32 position);

    u32 GetPosition() const { return m_position; }
    u32 GetLength() const { return m_buffer.GetLength(); }
    u32 Remaining() const { return GetLength() - m_position; }
    const CStrA& GetBuffer() const { return m_buffer; }
    const u8* GetData() const { return m_buffer.GetBytes(); }
    const u8* Current() const { return GetData() + m_position; }

private:
    CStrA m_buffer;
    u32 m_position = 0;
};

// One chunk of a container file. The tag is fixed when the database object
// is built; Open reads the chunk header at the file's position (just found
// by SeekChunk) and checks that the chunk lies inside the file.
class CChunkReader
{
public:
    CChunkReader(CContainerFile* file, u32 tag) : m_file(file), m_tag(tag) {}
    virtual ~CChunkReader() = default;

    u32 GetTag() const { return m_tag; }
    void SetTag(u32 tag) { m_tag = tag; }
    bool IsOpen() const { return m_open; }
    u32 GetHeadValue() const { return m_headValue; }
    u32 GetDataSize() const { return m_dataSize; }

    // 0, or 1 when the header cannot be read, the tag differs or the head or
    // data do not fit the chunk.
    int Open();
    // 0, or 3 on a short read or a head that ParseHead refuses.
    int ReadHead();
    virtual int ParseHead(const CStrA& headBytes) = 0;

    // The decompressed entry i of an indexed chunk; empty when i is beyond
    // the count, the entry is empty, lies outside the data area, or does not
    // decode to exactly its stated size. stored (when given) tells the first
    // two, which the file says, from the others: true when the result is
    // the entry as the file holds it.
    CStrA ReadEntry(u32 i, bool* stored = nullptr);
    // 0, or 3 when the file cannot be reopened.
    int SeekData(u32 offset);
    // The head-value bytes from the data start (a master chunk's record).
    CStrA ReadData();
    // n bytes at data start + offset; empty when they pass the data area.
    CStrA ReadAt(u32 offset, u32 n);

protected:
    // Checks a parsed head against the chunk's sizes; false refuses it.
    virtual bool HeadFits() const = 0;

    CContainerFile* m_file = nullptr;
    u32 m_tag = 0;
    u32 m_headStart = 0;
    u32 m_dataStart = 0;
    u32 m_dataSize = 0;
    u32 m_readTag = 0;
    u32 m_size = 0;
    u32 m_headSize = 0;
    u32 m_headValue = 0;
    bool m_open = false;
};

// Head: one u32, the size of the record at the start of the data area.
class CMasterChunkReader : public CChunkReader
{
public:
    using CChunkReader::CChunkReader;
    int ParseHead(const CStrA& headBytes) override;

protected:
    bool HeadFits() const override;
};

// Head: a u32 entry count n and n + 1 u32 offsets into the data area.
class CIndexedChunkReader : public CChunkReader
{
public:
    using CChunkReader::CChunkReader;
    int ParseHead(const CStrA& headBytes) override;
    u32 GetEntryCount() const { return m_headValue; }

protected:
    bool HeadFits() const override;
};

// Base of the map databases: a container file with the id range of its
// header. Each database tests its own magic and opens its chunk readers.
class CMapDbFile
{
public:
    explicit CMapDbFile(const CStr& path);
    virtual ~CMapDbFile() = default;
    CMapDbFile(const CMapDbFile&) = delete;
    CMapDbFile& operator=(const CMapDbFile&) = delete;

    // 0 when the file is usable, 3 otherwise.
    virtual int Open() = 0;

    CContainerFile& GetFile() { return m_file; }
    u32 GetFirstId() const { return m_firstId; }
    u32 GetIdCount() const { return m_idCount; }
    // Narrows or moves the id range the owner assigns to the file.
    void SetIdRange(u32 firstId, u32 idCount)
    {
        m_firstId = firstId;
        m_idCount = idCount;
    }
    // Opens the file for the range of ids its owner found it for: with a
    // firstId other than 0 the file's own first id must be firstId, and the
    // range becomes [firstId, firstId + idCount). 0, the result of a failed
    // Open, or 2 for a file numbered for another range.
    int OpenInRange(u32 firstId, u32 idCount);

protected:
    // The shared part of Open: the file is valid, has the 8-character magic
    // and kind 100, and every reader opens on the first chunk with its tag
    // (the directory cursor is reset before each search). 0 or 3.
    int OpenChunks(const char* magic, CChunkReader* const* readers, u32 count);

    CContainerFile m_file;
    u32 m_firstId = 0;
    u32 m_idCount = 0;
};
