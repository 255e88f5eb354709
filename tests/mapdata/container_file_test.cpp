/*
 * Builds container files in memory with ContainerWriter, damages some of them, writes them to a
 * temporary folder and checks what the readers make of them. StandardWriter gives most tests their
 * file, ChunkAt finds the place to damage, and SealContainer renews the length and checksum so
 * that a later check is the one that refuses. TestDb joins a container with two chunk readers: its
 * constructor opens the file, and Open then binds the readers to their chunks. The open-file
 * cache, the slot pool and the last error are shared by the whole process, so tests start with a
 * CacheReset.
 */
#include "core/byte_reader.h"
#include "core/text_convert.h"
#include "mapdata/container_file.h"
#include "tests/support/temp_dir.h"
#include "tools/mapwrite/container_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
CStr Wide(const std::string& s)
{
    return Utf8ToWide(CStrA(s.c_str()));
}

ByteVector Bytes(const std::string& s)
{
    return ByteVector(s.begin(), s.end());
}

std::string Text(const CStrA& s)
{
    // The length is passed along, so zero bytes inside an entry survive into the comparison.
    return std::string(s.GetData(), s.GetLength());
}

// Bytes that compress well but not trivially.
ByteVector Pattern(size_t n, uint8_t seed)
{
    ByteVector v(n);
    // The remainder is taken before the exclusive or. With seed 1, byte 0 is 1, byte 1 is 32 and
    // byte 9 is 280 % 251 = 29. The term i >> 7 changes every 128 bytes and disturbs the period of
    // 251.
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>((i * 31 + seed) % 251 ^ (i >> 7));
    return v;
}

void PutU32At(ByteVector& bytes, size_t at, uint32_t v)
{
    // Lowest byte first whatever the host's order: 100 is stored as 64 00 00 00 in hex. The vector
    // must already reach to at + 4.
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32At(const ByteVector& bytes, size_t at)
{
    // The reader sees just these four bytes, and the address is formed without a check, so the
    // caller must keep at + 4 within the vector.
    ByteReader r(bytes.data() + at, 4);
    uint32_t v = 0;
    r.ReadU32(v);
    return v;
}

// A database with one master and one indexed chunk.
class TestDb : public CMapDbFile
{
public:
    // The readers keep the address of m_file. That is sound because the base class, which owns the
    // file, is constructed before these members and destroyed after them.
    explicit TestDb(const std::string& path)
        : CMapDbFile(Wide(path)), master(&m_file, ChunkTag("NWMA")), cells(&m_file, ChunkTag("NWCE"))
    {
    }
    int Open() override
    {
        // The count passed to OpenChunks must equal the length of this array. The standard file's
        // "XTRA" and "NWCB" chunks have no reader here, and Open succeeds all the same.
        CChunkReader* readers[] = {&master, &cells};
        return OpenChunks(kNetworkMagic, readers, 2);
    }
    CMasterChunkReader master;
    CIndexedChunkReader cells;
};

// 30 bytes long, with "record" at offset 7; the ReadAt checks depend on both.
const ByteVector kRecord = Bytes("master record: ranges and more");

// The standard test file: a master chunk, a raw chunk, an indexed chunk of
// four entries (the third empty) and a second indexed chunk.
ContainerWriter StandardWriter()
{
    // Returns the writer rather than the bytes, so a test can still change the version, the names
    // or the tail before the file is built.
    ContainerWriter w(kNetworkMagic);
    w.SetIdRange(5000, 2400);
    w.SetNames("Europe", "Test");
    w.AddMasterChunk("NWMA", kRecord);
    w.AddRawChunk("XTRA", Bytes("head"), Bytes("raw data"));
    // The four entries cover a normal one, a single byte, an empty one and one longer than 65535
    // bytes.
    EXPECT_TRUE(w.AddIndexedChunk("NWCE", {Pattern(3000, 1), Bytes("x"), {}, Pattern(70000, 2)}));
    EXPECT_TRUE(w.AddIndexedChunk("NWCB", {Pattern(10, 3)}));
    return w;
}

ByteVector StandardBytes()
{
    ByteVector bytes;
    EXPECT_TRUE(StandardWriter().Build(bytes));
    return bytes;
}

std::string WriteBytes(const TempDir& dir, const std::string& name, const ByteVector& bytes)
{
    EXPECT_TRUE(dir.WriteFile(name, std::string(bytes.begin(), bytes.end())));
    return dir.Path(name);
}

// Where the chunk with the tag starts in a built file (walking the chunks).
size_t ChunkAt(const ByteVector& bytes, const std::string& tag)
{
    // A chunk is a 12-byte header (tag, size, head size) followed by its data. The size at +4 does
    // not count the header, so the next chunk starts at pos + 12 + size. An unknown tag fails the
    // test without stopping it, and the 0 returned then points at the container header.
    size_t pos = kContainerHeaderSize;
    while (pos + kChunkHeaderSize <= bytes.size())
    {
        if (GetU32At(bytes, pos) == ContainerTag(tag))
            return pos;
        pos += kChunkHeaderSize + GetU32At(bytes, pos + 4);
    }
    ADD_FAILURE() << "no chunk " << tag;
    return 0;
}

// Gives a test an empty cache and no old error, and closes the cached files again when it goes out
// of scope. Tests that loop over cases create one per case, so that an error left by one case is
// not read in the next.
struct CacheReset
{
    CacheReset()
    {
        OpenFileCache::Instance().Flush();
        LastContainerError::Clear();
    }
    ~CacheReset() { OpenFileCache::Instance().Flush(); }
};
}

TEST(ContainerFile, RoundTripsChunksAndEntries)
{
    CacheReset reset;
    TempDir dir;
    const std::string path = WriteBytes(dir, "a.nw", StandardBytes());
    TestDb db(path);
    // The constructor has already opened the file and checked its header; Open below only adds the
    // chunk readers.
    ASSERT_TRUE(db.GetFile().IsValid());
    ASSERT_EQ(db.Open(), 0);
    EXPECT_EQ(db.GetFirstId(), 5000u);
    EXPECT_EQ(db.GetIdCount(), 2400u);

    const auto& directory = db.GetFile().GetDirectory();
    ASSERT_EQ(directory.size(), 4u);
    EXPECT_EQ(directory[0].tag, ChunkTag("NWMA"));
    // The directory lists the chunks in file order, and the first one starts directly behind the
    // container header.
    EXPECT_EQ(directory[0].offset, kContainerHeaderSize);
    EXPECT_EQ(directory[1].tag, ChunkTag("XTRA"));
    EXPECT_EQ(directory[3].tag, ChunkTag("NWCB"));

    EXPECT_EQ(Text(db.master.ReadData()), Text(CStrA(kRecord.data(), kRecord.size())));
    EXPECT_EQ(Text(db.master.ReadAt(7, 6)), "record");
    // A range that runs past the end gives nothing at all, not the 23 bytes that are left after
    // offset 7.
    EXPECT_EQ(db.master.ReadAt(7, 100).GetLength(), 0u);

    const ByteVector expect[] = {Pattern(3000, 1), Bytes("x"), {}, Pattern(70000, 2)};
    ASSERT_EQ(db.cells.GetEntryCount(), 4u);
    for (u32 i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        // Starts as the opposite of the expected answer, so the true must come from the call.
        bool stored = false;
        CStrA entry = db.cells.ReadEntry(i, &stored);
        EXPECT_EQ(std::string(entry.GetData(), entry.GetLength()), std::string(expect[i].begin(), expect[i].end()));
        EXPECT_TRUE(stored); // the empty entry 2 too: the file holds it so
    }
    // Past the count: nothing, as the file says.
    for (u32 i : {4u, 0xFFFFFFFFu})
    {
        // 0xFFFFFFFF is tried because adding 1 to it wraps to 0, which would slip through a bounds
        // check written as i + 1 <= count.
        bool stored = false;
        EXPECT_EQ(db.cells.ReadEntry(i, &stored).GetLength(), 0u);
        EXPECT_TRUE(stored);
    }
}

TEST(ContainerFile, WriterStoresTheRealUnpackedSizeAndChecksum)
{
    ByteVector bytes = StandardBytes();
    // The length field counts the whole file, header and trailer included.
    EXPECT_EQ(GetU32At(bytes, kContainerLengthAt), bytes.size());
    const uint32_t crc = GetU32At(bytes, kContainerCrcAt);
    // Sealing a file that is already sealed must give the same checksum, which shows that Build
    // stored the right one.
    ASSERT_TRUE(SealContainer(bytes));
    EXPECT_EQ(GetU32At(bytes, kContainerCrcAt), crc);

    // The first entry of "NWCE" starts with its 13-byte LZMA header.
    const size_t chunk = ChunkAt(bytes, "NWCE");
    const uint32_t headSize = GetU32At(bytes, chunk + 8);
    // Behind the 12-byte chunk header come the entry count at +12 and the offsets from +16 on.
    // Offsets count from the data area, which begins after the head, so the first entry is at
    // chunk + 12 + headSize + offset 0.
    const size_t entry = chunk + kChunkHeaderSize + headSize + GetU32At(bytes, chunk + 16);
    EXPECT_EQ(GetU32At(bytes, entry + kLzmaEntryPropsSize), 3000u);
    // The size is a 64-bit field, of which this is the high half. All ones would be LZMA's mark
    // for an unknown size.
    EXPECT_EQ(GetU32At(bytes, entry + kLzmaEntryPropsSize + 4), 0u);
}

TEST(ContainerFile, RefusedHeaderReportsCodeAndText)
{
    struct Case { uint16_t version, headerSize; uint32_t code; const char16_t* text; };
    // A wrong version gives 0x1001 and a wrong header size 0x1000. In the text, hVer is the
    // version found in the file and cVer the one the reader expects, and the code is printed in
    // hexadecimal.
    const Case cases[] = {
        {4, 80, 0x1001, u"CDB [Europe/Test code 1001: (hVer=4, cVer=3)]"},
        {3, 64, 0x1000, u"CDB [Europe/Test code 1000: (hVer=3, cVer=3)]"},
        {7, 64, 0x1000, u"CDB [Europe/Test code 1000: (hVer=7, cVer=3)]"}, // size tested first
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        CacheReset reset;
        TempDir dir;
        ContainerWriter w = StandardWriter();
        w.SetVersion(c.version);
        w.SetHeaderSizeField(c.headerSize);
        ASSERT_TRUE(w.Write(dir.Path("bad.nw")));
        CContainerFile file(Wide(dir.Path("bad.nw")));
        EXPECT_FALSE(file.IsValid());
        EXPECT_EQ(file.GetSlot(), -1);
        // The refused file holds no slot any more, yet asking for the check again still reports
        // the refusal.
        EXPECT_EQ(file.CheckHeader(), 2);
        ContainerError error = LastContainerError::Get();
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.text, CStr(c.text));
    }
}

TEST(ContainerFile, NameFieldsOfEightCharactersFillTheMessage)
{
    CacheReset reset;
    TempDir dir;
    ContainerWriter w = StandardWriter();
    // The field holds eight characters, so "IJ" is dropped and no terminator is left in it; the
    // reader must stop at the field's end. The empty second name leaves nothing after the slash.
    w.SetNames("ABCDEFGHIJ", "");
    w.SetVersion(2);
    ASSERT_TRUE(w.Write(dir.Path("n.nw")));
    CContainerFile file(Wide(dir.Path("n.nw")));
    EXPECT_EQ(LastContainerError::Get().text, CStr(u"CDB [ABCDEFGH/ code 1001: (hVer=2, cVer=3)]"));
}

TEST(ContainerFile, ChecksumCoversTrailerAndHeaderOutsideTheZeroedBytes)
{
    const ByteVector good = StandardBytes();
    struct Case { size_t at; bool opens; };
    // Bytes 16, 30 and 43 sample the stretch that counts as zero, and byte 44 is the first one
    // behind it that matters again.
    const Case cases[] = {
        {good.size() - 1, false},  // trailer
        {good.size() - 64, false}, // trailer
        {0, false},                // magic
        {44, false},               // kind
        {48, false},               // reserved
        {52, false},               // first id
        {70, false},               // first name
        {16, true}, {30, true}, {43, true}, // zeroed for the checksum
        {200, true},               // chunk data is not covered
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.at);
        CacheReset reset;
        TempDir dir;
        ByteVector bytes = good;
        // The exclusive or with a nonzero value changes the byte whatever it was. The file is not
        // sealed again, so a covered byte no longer fits the stored checksum.
        bytes[c.at] ^= 0x5A;
        CContainerFile file(Wide(WriteBytes(dir, "c.nw", bytes)));
        EXPECT_EQ(file.IsValid(), c.opens);
        EXPECT_EQ(LastContainerError::Get().code, 0u); // no message for a checksum failure
    }
}

TEST(ContainerFile, RefusesCorruptContainersCleanly)
{
    const ByteVector good = StandardBytes();
    const size_t master = ChunkAt(good, "NWMA");
    const size_t cells = ChunkAt(good, "NWCE");
    struct Case
    {
        const char* name;
        std::function<void(ByteVector&)> damage;
        bool valid; // the container opens
        int open;   // the database's Open
    };
    // Damage to the frame, that is lengths, chunk sizes and head sizes, makes the container itself
    // invalid. A wrong magic or kind and damage inside a chunk show up only when the database
    // opens. Two values aim at 32-bit wraps: a chunk size of 0xFFFFFFF8 plus the 12-byte header
    // would move the walk on by just 4, and 0x40000000 entries of 4 bytes each would need 0 bytes.
    const Case cases[] = {
        {"bad magic", [](ByteVector& b) { b[3] = 'X'; }, true, 3},
        {"kind 99", [](ByteVector& b) { PutU32At(b, kContainerKindAt, 99); }, true, 3},
        {"length below header and trailer", [](ByteVector& b) { PutU32At(b, kContainerLengthAt, 100); }, false, 3},
        {"length beyond the file", [](ByteVector& b) { PutU32At(b, kContainerLengthAt, b.size() + 10); }, false, 3},
        {"length wraps", [](ByteVector& b) { PutU32At(b, kContainerLengthAt, 20); }, false, 3},
        {"chunk size wraps the position",
         [=](ByteVector& b) { PutU32At(b, master + 4, 0xFFFFFFF8u); }, false, 3},
        {"chunk runs into the trailer", [=](ByteVector& b) { PutU32At(b, master + 4, b.size()); }, false, 3},
        {"head larger than the chunk",
         [=](ByteVector& b) { PutU32At(b, master + 8, GetU32At(b, master + 4) + 1); }, false, 3},
        {"master record larger than its data",
         [=](ByteVector& b) { PutU32At(b, master + 12, 1000); }, true, 3},
        {"master head cut to two bytes", [=](ByteVector& b) { PutU32At(b, master + 8, 2); }, true, 3},
        {"entry count beyond the head", [=](ByteVector& b) { PutU32At(b, cells + 12, 0x40000000); }, true, 3},
        {"missing chunk", [=](ByteVector& b) { b[cells] = 'X'; }, true, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CacheReset reset;
        TempDir dir;
        ByteVector bytes = good;
        c.damage(bytes);
        // Sealing runs for each case. It may fail where the container is to be refused anyway, but
        // for the others it must work, or a stale checksum would hide the check that is meant.
        ASSERT_TRUE(SealContainer(bytes) || !c.valid);
        TestDb db(WriteBytes(dir, "x.nw", bytes));
        EXPECT_EQ(db.GetFile().IsValid(), c.valid);
        EXPECT_EQ(db.Open(), c.open);
    }
}

TEST(ContainerFile, RefusesBrokenEntriesWithAnEmptyBuffer)
{
    const ByteVector payload = Pattern(4000, 9);
    ByteVector packed;
    {
        ContainerWriter w(kNetworkMagic);
        ASSERT_TRUE(w.AddIndexedChunk("NWCE", {payload}));
        ByteVector file;
        ASSERT_TRUE(w.Build(file));
        const size_t chunk = ChunkAt(file, "NWCE");
        // This small file is built just to obtain one entry in packed form. Its bytes run from the
        // start of the data area to the second offset, at chunk + 20.
        const size_t data = chunk + kChunkHeaderSize + GetU32At(file, chunk + 8);
        packed.assign(file.begin() + data, file.begin() + data + GetU32At(file, chunk + 20));
    }
    ByteVector claimsMore = packed;
    PutU32At(claimsMore, 5, 1u << 30); // 1 GiB from 4 KB of input: never allocated
    ByteVector claimsLess = packed;
    // The stream unpacks to 4000 bytes but claims 100, so it must be refused rather than cut to
    // the claimed size.
    PutU32At(claimsLess, 5, 100);
    ByteVector badProps = packed;
    // The LZMA properties byte combines three numbers below 9, 5 and 5, so 224 is the largest
    // valid value and 225 the first bad one.
    badProps[0] = 225;
    ByteVector corrupt = packed;
    // Starting at 20 leaves the 13-byte header intact, so the fault lies in the packed stream
    // itself.
    for (size_t i = 20; i < corrupt.size(); i += 7)
        corrupt[i] ^= 0xFF;
    const ByteVector truncated(packed.begin(), packed.begin() + packed.size() / 2);
    // One byte short of the 13-byte header.
    const ByteVector headerOnly(packed.begin(), packed.begin() + 12);

    // Entry 0 is good, the rest broken; the offsets of the last two are
    // patched below to lie outside the data area or run backwards.
    const std::vector<ByteVector> entries = {packed, claimsMore, claimsLess, badProps, corrupt,
                                             truncated, headerOnly, packed, packed};
    ContainerWriter w(kNetworkMagic);
    w.AddMasterChunk("NWMA", kRecord);
    // The raw variant stores the bytes as given; packing them again would bury the damage.
    w.AddIndexedChunkRaw("NWCE", entries);
    ByteVector bytes;
    ASSERT_TRUE(w.Build(bytes));
    const size_t chunk = ChunkAt(bytes, "NWCE");
    const size_t offsets = chunk + kChunkHeaderSize + 4;
    const uint32_t n = static_cast<uint32_t>(entries.size());
    // Entry 7 ends before it starts; entry 8 ends past the data area.
    const uint32_t start7 = GetU32At(bytes, offsets + 4 * 7);
    // Entry i runs from offset i to offset i + 1, so this one word is both the end of entry 7 and
    // the start of entry 8. The table has n + 1 offsets, the last being the end of entry 8.
    PutU32At(bytes, offsets + 4 * 8, start7 - 1);
    PutU32At(bytes, offsets + 4 * n, 0x7FFFFFFF);
    ASSERT_TRUE(SealContainer(bytes));

    CacheReset reset;
    TempDir dir;
    TestDb db(WriteBytes(dir, "e.nw", bytes));
    // Open accepts the chunk although some offsets are bad, because an entry is judged when it is
    // read.
    ASSERT_EQ(db.Open(), 0);
    const CStrA good = db.cells.ReadEntry(0);
    EXPECT_EQ(good.GetLength(), payload.size());
    for (u32 i = 1; i < n; i++)
    {
        SCOPED_TRACE(i);
        // An empty result alone is ambiguous: a truly empty entry sets this flag to true, a broken
        // one to false.
        bool stored = true;
        EXPECT_EQ(db.cells.ReadEntry(i, &stored).GetLength(), 0u);
        EXPECT_FALSE(stored); // a broken entry is no answer to keep
    }
}

TEST(ContainerFile, CutShortLastChunkHeaderEndsTheWalk)
{
    CacheReset reset;
    TempDir dir;
    ContainerWriter w = StandardWriter();
    w.SetTailBytes(Bytes("NWXXab")); // 6 of a chunk header's 12 bytes
    ASSERT_TRUE(w.Write(dir.Path("t.nw")));
    TestDb db(dir.Path("t.nw"));
    // A remainder too short for a chunk header is ignored, whereas a full header whose size runs
    // too far makes the container invalid.
    ASSERT_TRUE(db.GetFile().IsValid());
    EXPECT_EQ(db.GetFile().GetDirectory().size(), 4u);
    EXPECT_EQ(db.Open(), 0);
}

TEST(ContainerFile, CursorDecidesWhichOfTwoEqualTagsIsFound)
{
    CacheReset reset;
    TempDir dir;
    ContainerWriter w(kNetworkMagic);
    w.AddMasterChunk("NWE2", Bytes("first"));
    w.AddMasterChunk("NWMA", Bytes("m"));
    w.AddMasterChunk("NWE2", Bytes("second"));
    ASSERT_TRUE(w.Write(dir.Path("d.nw")));
    CContainerFile file(Wide(dir.Path("d.nw")));
    ASSERT_TRUE(file.IsValid());
    // The reader knows its tag but not which chunk to take: SeekChunk picks the chunk, and Open
    // then binds the reader to it.
    CMasterChunkReader reader(&file, ChunkTag("NWE2"));

    for (int round = 0; round < 2; round++)
    {
        // Going back to 0 makes the second round find the first chunk again instead of moving on.
        file.SetCursor(0);
        ASSERT_EQ(file.SeekChunk(ChunkTag("NWE2")), 0);
        ASSERT_EQ(reader.Open(), 0);
        EXPECT_EQ(Text(reader.ReadData()), "first");
    }
    ASSERT_EQ(file.SeekChunk(ChunkTag("NWE2")), 0); // no reset: the next one
    ASSERT_EQ(reader.Open(), 0);
    EXPECT_EQ(Text(reader.ReadData()), "second");
    // The search does not wrap round to the first match. It ends with the cursor at 3, the number
    // of chunks.
    EXPECT_EQ(file.SeekChunk(ChunkTag("NWE2")), 2);
    EXPECT_EQ(file.GetCursor(), 3u);
    // A reader opened on a chunk with another tag refuses it.
    file.SetCursor(0);
    ASSERT_EQ(file.SeekChunk(ChunkTag("NWMA")), 0);
    EXPECT_EQ(reader.Open(), 1);
}

TEST(CByteReader, ReadsUpToTheExactEnd)
{
    CByteReader r(CStrA("\x01\x02\x03\x04\x05", 5));
    u32 v = 0;
    ASSERT_TRUE(r.ReadU32(v));
    EXPECT_EQ(v, 0x04030201u);
    u16 w = 0;
    // A read that does not fit takes nothing: the position stays at 4 and the last byte can still
    // be read. ReadU32 and ReadU16 answer true for success, while Read answers 0.
    EXPECT_FALSE(r.ReadU16(w)); // one byte left
    EXPECT_EQ(r.GetPosition(), 4u);
    u8 b = 0;
    ASSERT_EQ(r.Read(&b, 1), 0);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(r.Read(&b, 0), 0); // n = 0 at the end succeeds
    EXPECT_EQ(r.Read(&b, 1), 1);
    EXPECT_EQ(r.GetPosition(), 5u);
    EXPECT_TRUE(r.SetPosition(1));
    // Aligning rounds up, from 1 to 4. The end itself, 5, is a legal position and 6 is not.
    EXPECT_TRUE(r.Align(4));
    EXPECT_EQ(r.GetPosition(), 4u);
    EXPECT_FALSE(r.SetPosition(6));
}

TEST(OpenFileCache, FortyFirstFileClosesTheOldestWhichReopensAtItsPosition)
{
    CacheReset reset;
    TempDir dir;
    const ByteVector bytes = StandardBytes();
    std::vector<std::unique_ptr<CContainerFile>> files;
    for (int i = 0; i < 41; i++)
    {
        const std::string path = WriteBytes(dir, "f" + std::to_string(i) + ".nw", bytes);
        files.push_back(std::make_unique<CContainerFile>(Wide(path)));
        ASSERT_TRUE(files.back()->IsValid());
        if (i == 0)
        {
            // Seeking to 10 and reading 2 bytes leaves file 0 at 12 before the other files push it
            // out.
            ASSERT_EQ(files[0]->Seek(10), 0);
            u8 two[2];
            ASSERT_EQ(files[0]->Read(two, 2), 0);
        }
    }
    EXPECT_EQ(OpenFileCache::Instance().OpenCount(), 40u);
    EXPECT_FALSE(files[0]->IsOpen());
    EXPECT_TRUE(files[1]->IsOpen());
    EXPECT_TRUE(files[40]->IsOpen());
    // The position belongs to the container and not to the open file, so it survives the eviction.
    EXPECT_EQ(files[0]->Tell(), 12u);

    u8 next[4];
    // This read reopens file 0, goes to byte 12 and, as the cache is full, closes file 1 to make
    // room.
    ASSERT_EQ(files[0]->Read(next, 4), 0);
    EXPECT_EQ(std::memcmp(next, bytes.data() + 12, 4), 0);
    EXPECT_TRUE(files[0]->IsOpen());
    EXPECT_FALSE(files[1]->IsOpen()); // now the one opened longest ago
    EXPECT_EQ(OpenFileCache::Instance().OpenCount(), 40u);
    EXPECT_LE(FilePool::UsedSlots(), 40u);
}

TEST(OpenFileCache, FailedHeaderCheckClosesEveryCachedFile)
{
    CacheReset reset;
    TempDir dir;
    CContainerFile a(Wide(WriteBytes(dir, "a.nw", StandardBytes())));
    CContainerFile b(Wide(WriteBytes(dir, "b.nw", StandardBytes())));
    ASSERT_TRUE(a.IsOpen() && b.IsOpen());
    ASSERT_EQ(a.Seek(100), 0);

    ByteVector bad = StandardBytes();
    // The last byte belongs to the trailer, which the checksum covers, and the file is not sealed
    // again.
    bad[bad.size() - 1] ^= 1; // checksum failure
    CContainerFile c(Wide(WriteBytes(dir, "c.nw", bad)));
    EXPECT_FALSE(c.IsValid());
    // The refusal of c empties the whole cache, so holders of other containers must expect their
    // files to close at any time.
    EXPECT_FALSE(a.IsOpen());
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(OpenFileCache::Instance().OpenCount(), 0u);
    EXPECT_EQ(FilePool::UsedSlots(), 0u);

    // Each reopens on its next use, a at the position it had.
    u8 byte = 0;
    ASSERT_EQ(a.Read(&byte, 1), 0);
    EXPECT_EQ(byte, StandardBytes()[100]);
    EXPECT_TRUE(a.IsOpen());
    EXPECT_EQ(b.SeekChunk(ChunkTag("NWCB")), 0);
    EXPECT_TRUE(b.IsOpen());
}

TEST(FilePool, FullPoolLeavesTheContainerClosed)
{
    CacheReset reset;
    TempDir dir;
    const std::string path = WriteBytes(dir, "p.nw", StandardBytes());
    std::vector<i32> taken;
    // Opens the same path again and again until the pool answers -1, so that no slot is left for
    // the container below.
    for (i32 slot; (slot = FilePool::Open(Wide(path))) != -1;)
        taken.push_back(slot);
    EXPECT_EQ(FilePool::UsedSlots(), static_cast<u32>(FilePool::kSlotCount));
    EXPECT_EQ(FilePool::GetLength(taken[0]), static_cast<i64>(StandardBytes().size()));

    CContainerFile file(Wide(path));
    EXPECT_FALSE(file.IsValid());
    EXPECT_EQ(file.GetSlot(), -1);
    u8 byte;
    EXPECT_EQ(file.Read(&byte, 1), 1);
    EXPECT_EQ(file.SeekChunk(ChunkTag("NWMA")), 1);
    CStrA buffer("x");
    // On failure the buffer is emptied, so the old "x" cannot be mistaken for file data.
    EXPECT_EQ(file.ReadBuffer(buffer, 1), 2);
    EXPECT_EQ(buffer.GetLength(), 0u);

    // These slots were opened directly from the pool, outside the cache, so the test has to close
    // them itself.
    for (i32 slot : taken)
        FilePool::Close(slot);
    EXPECT_EQ(file.Read(&byte, 1), 0); // reopens once a slot is free
    // Bad and free slots answer -1 and null.
    for (i32 slot : {-1, 256, 1000, 255})
    {
        // -1, 256 and 1000 are no slot numbers; 255 stands for a slot that is not in use.
        EXPECT_EQ(FilePool::GetLength(slot), -1);
        EXPECT_EQ(FilePool::GetFile(slot), nullptr);
    }
}

TEST(FilePool, MissingFileLeavesTheContainerClosed)
{
    CacheReset reset;
    TempDir dir;
    CContainerFile file(Wide(dir.Path("none.nw")));
    EXPECT_FALSE(file.IsValid());
    EXPECT_EQ(file.Seek(0), 1);
    EXPECT_EQ(FilePool::Open(CStr()), -1);
}

TEST(OpenFileCache, ThreadsReadWhileOthersEvictAndFlush)
{
    CacheReset reset;
    TempDir dir;
    const std::string path = WriteBytes(dir, "base.nw", StandardBytes());
    const std::string expect0 = [] {
        ByteVector v = Pattern(3000, 1);
        return std::string(v.begin(), v.end());
    }();
    constexpr int kThreads = 4, kFilesEach = 12, kRounds = 20; // 48 files: constant eviction
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&] {
            // A container is used by one thread only. What the threads share is the cache, the
            // pool and the files they close for one another.
            std::vector<std::unique_ptr<TestDb>> dbs;
            for (int i = 0; i < kFilesEach; i++)
            {
                dbs.push_back(std::make_unique<TestDb>(path));
                if (dbs.back()->Open() != 0)
                    failures++;
            }
            for (int round = 0; round < kRounds; round++)
                for (auto& db : dbs)
                {
                    CStrA entry = db->cells.ReadEntry(0);
                    // Failures are counted in an atomic and checked by the main thread after the
                    // joins.
                    if (std::string(entry.GetData(), entry.GetLength()) != expect0 ||
                        db->master.ReadData().GetLength() != kRecord.size())
                        failures++;
                }
        });
    std::thread flusher([&] {
        while (!done)
        {
            OpenFileCache::Instance().Flush();
            std::this_thread::yield();
        }
    });
    for (auto& th : threads)
        th.join();
    // Set after the readers have finished, so that flushing goes on during their whole run.
    done = true;
    flusher.join();
    EXPECT_EQ(failures, 0);
    EXPECT_LE(OpenFileCache::Instance().OpenCount(), OpenFileCache::kDefaultLimit);
}
