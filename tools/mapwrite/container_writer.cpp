/*
 * Assembles a container file in memory and writes it to disk. Chunks are collected first, each
 * with a head and a data part, and Build then lays out the header, the chunks in the order added,
 * the tail and the trailer. The length is patched in before SealContainer runs, because sealing
 * uses it to find the trailer. Write puts the result on disk through a temporary file.
 */
#include "tools/mapwrite/container_writer.h"

#include "core/byte_reader.h"
#include "mapdata/container_format.h"
#include "platform/safe_file.h"
#include "tools/datafile/data_file_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace
{
const char kTrailerText[] = "velquor map container end";
}

uint32_t ContainerTag(const std::string& tag)
{
    // The first character goes into the lowest byte and missing ones count as zero: "AB" gives
    // 0x00004241. Characters after the fourth are ignored.
    uint32_t v = 0;
    for (size_t i = 0; i < 4; i++)
        v |= static_cast<uint32_t>(i < tag.size() ? static_cast<uint8_t>(tag[i]) : 0) << (8 * i);
    return v;
}

ContainerWriter::ContainerWriter(const std::string& magic)
    : m_kind(kContainerKind), m_version(kContainerVersion), m_headerSizeField(kContainerHeaderSize)
{
    SetMagic(magic);
}

void ContainerWriter::SetMagic(const std::string& magic)
{
    // Clearing first pads a short magic with zeros and leaves nothing of a longer earlier one;
    // excess characters are cut off.
    std::memset(m_magic, 0, sizeof m_magic);
    std::memcpy(m_magic, magic.data(), std::min<size_t>(magic.size(), sizeof m_magic));
}

void ContainerWriter::SetIdRange(uint32_t firstId, uint32_t idCount)
{
    m_firstId = firstId;
    m_idCount = idCount;
}

// Names are kept in plain form and cut to the field size; a name that fills the field has no
// closing zero. Build scrambles them.
void ContainerWriter::SetNames(const std::string& first, const std::string& second)
{
    const std::string* names[2] = {&first, &second};
    for (int k = 0; k < 2; k++)
    {
        std::memset(m_names[k], 0, kContainerNameSize);
        std::memcpy(m_names[k], names[k]->data(), std::min<size_t>(names[k]->size(), kContainerNameSize));
    }
}

void ContainerWriter::AddMasterChunk(const std::string& tag, const ByteVector& record)
{
    ByteWriter head;
    head.PutU32(static_cast<uint32_t>(record.size()));
    AddRawChunk(tag, head.Bytes(), record);
}

bool ContainerWriter::AddIndexedChunk(const std::string& tag, const std::vector<ByteVector>& entries)
{
    // Entries are independent: workers take the next one in turn.
    std::vector<ByteVector> stored(entries.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // The atomic counter hands each index to one worker, so stored[i] needs no lock. After a
        // failure the workers finish their current entry and take no more.
        for (size_t i = next++; i < entries.size() && !failed; i = next++)
        {
            const ByteVector& entry = entries[i];
            // Empty entries are not packed and stay empty, so they take no room in the chunk's
            // data.
            if (!entry.empty() && !PackLzmaBlock(entry.data(), entry.size(), stored[i], m_packPreset))
                failed = true;
        }
    };
    // One thread per 8 entries, at most 4, and the calling thread is one of them: 20 entries give
    // 2, so one extra is started, and fewer than 16 start none. hardware_concurrency may return 0,
    // hence the lower bound of 1.
    const size_t threads = std::min<size_t>(entries.size() / 8, std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; t++)
        pool.emplace_back(work);
    work();
    // Joining comes before failed and stored are read, and before the locals that the workers
    // refer to go away.
    for (std::thread& t : pool)
        t.join();
    if (failed)
        return Fail("cannot pack an entry of chunk " + tag);
    AddIndexedChunkRaw(tag, stored);
    return true;
}

// The head holds the entry count, then a 0 followed by the end offset of each entry, so entry i
// lies between offsets i and i + 1. Entries of 5, 0 and 7 bytes give 3, 0, 5, 5, 12.
void ContainerWriter::AddIndexedChunkRaw(const std::string& tag, const std::vector<ByteVector>& storedEntries)
{
    ByteWriter head;
    ByteWriter data;
    head.PutU32(static_cast<uint32_t>(storedEntries.size()));
    head.PutU32(0);
    for (const ByteVector& entry : storedEntries)
    {
        data.PutBytes(entry.data(), entry.size());
        head.PutU32(static_cast<uint32_t>(data.Size()));
    }
    AddRawChunk(tag, head.Bytes(), data.Bytes());
}

void ContainerWriter::AddRawChunk(const std::string& tag, const ByteVector& head, const ByteVector& data)
{
    m_chunks.push_back({ContainerTag(tag), head, data});
}

// Returns false so that a caller can record the message and fail in a single expression.
bool ContainerWriter::Fail(const std::string& message)
{
    m_error = message;
    return false;
}

bool ContainerWriter::Build(ByteVector& out)
{
    ByteWriter w;
    w.PutBytes(m_magic, sizeof m_magic);
    w.PutU32(0); // length, patched below
    w.PutU32(0); // checksum, sealed below
    // The loop start relies on the magic, length and checksum filling the first 16 bytes together.
    for (uint32_t i = 16; i < kContainerKindAt; i++)
        w.PutU8(0);
    w.PutU32(m_kind);
    w.PutU32(m_dataVersion);
    w.PutU32(m_firstId);
    w.PutU32(m_idCount);
    w.PutU16(m_version);
    w.PutU16(m_headerSizeField);
    for (auto& name : m_names)
    {
        uint8_t field[kContainerNameSize];
        // Scrambling works on a copy, so m_names stays plain and Build can be called again.
        std::memcpy(field, name, sizeof field);
        ScrambleContainerName(field);
        w.PutBytes(field, sizeof field);
    }
    for (const Chunk& c : m_chunks)
    {
        // Added up in 64 bits, so that a chunk too big for its 32-bit size field is noticed before
        // the cast.
        const uint64_t size = static_cast<uint64_t>(c.head.size()) + c.data.size();
        if (size > 0xFFFFFFFFu - w.Size())
            return Fail("chunk too large");
        w.PutU32(c.tag);
        // The size covers head and data together, and the head size after it marks where the data
        // begins. A head of 20 bytes with 12 of data is written as 32 and 20.
        w.PutU32(static_cast<uint32_t>(size));
        w.PutU32(static_cast<uint32_t>(c.head.size()));
        w.PutBytes(c.head.data(), c.head.size());
        w.PutBytes(c.data.data(), c.data.size());
    }
    w.PutBytes(m_tail.data(), m_tail.size());
    uint8_t trailer[kContainerTrailerSize] = {};
    std::memcpy(trailer, kTrailerText, sizeof kTrailerText);
    w.PutBytes(trailer, sizeof trailer);
    if (w.Size() > 0xFFFFFFFFu)
        return Fail("file too large");
    w.PatchU32(kContainerLengthAt, static_cast<uint32_t>(w.Size()));
    out = std::move(w.Bytes());
    return SealContainer(out) || Fail("cannot seal");
}

bool ContainerWriter::Write(const std::string& osPath)
{
    ByteVector bytes;
    return Build(bytes) && WriteFileAtomically(osPath, bytes, m_error);
}

bool SealContainer(ByteVector& bytes)
{
    if (bytes.size() < kContainerHeaderSize)
        return false;
    ByteReader r(bytes.data() + kContainerLengthAt, 4);
    uint32_t length = 0;
    r.ReadU32(length);
    // Keeps the subtraction below from wrapping and the trailer inside the buffer.
    if (length < kContainerTrailerSize || length > bytes.size())
        return false;
    uint8_t copy[kContainerHeaderSize];
    std::memcpy(copy, bytes.data(), sizeof copy);
    // Cleared in the copy only. Whoever checks the sum must clear the same range to arrive at the
    // same value.
    std::memset(copy + kContainerCrcZeroFrom, 0, kContainerCrcZeroEnd - kContainerCrcZeroFrom);
    // The trailer goes in first and the header second, and swapping them would change the result.
    // Any later change to the header, including its length, calls for sealing again.
    uLong crc = crc32(0L, bytes.data() + length - kContainerTrailerSize, kContainerTrailerSize);
    crc = crc32(crc, copy, sizeof copy);
    for (uint32_t i = 0; i < 4; i++)
        bytes[kContainerCrcAt + i] = static_cast<uint8_t>(crc >> (8 * i));
    return true;
}

bool WriteFileAtomically(const std::string& osPath, const ByteVector& bytes, std::string& error)
{
    // The process id keeps two processes writing the same target from sharing a temporary file. If
    // writing it fails, ReplaceFile is not reached and the existing target is left as it was.
    const std::string tmp = osPath + ".tmp" + std::to_string(getpid());
    if (plat::WriteFileSynced(tmp, bytes.data(), bytes.size()) && plat::ReplaceFile(tmp, osPath))
        return true;
    plat::RemoveFile(tmp);
    error = "cannot write " + osPath;
    return false;
}
