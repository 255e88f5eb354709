// Writes map container files in the layout of mapdata/container_format.h:
// the 80-byte header with its checksum, tagged chunks in the order added
// (master chunks holding one record, indexed chunks of LZMA entries, or raw
// chunks laid out by hand), and the 64-byte trailer. Every map database
// writer builds on it; tests use it to make small files in code.
//
//   ContainerWriter w(kNetworkMagic);
//   w.SetIdRange(/*firstId=*/5000, /*idCount=*/2400);
//   w.AddMasterChunk("NWMA", masterRecord);
//   w.AddIndexedChunk("NWCE", cellBlobs);    // each non-empty entry is packed
//   if (!w.Write(path)) fprintf(stderr, "%s\n", w.Error().c_str());
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using ByteVector = std::vector<uint8_t>;

class ContainerWriter
{
public:
    // magic: eight characters ("VQ1DBNW2", "VQ1DBSH2"); shorter is zero-padded.
    explicit ContainerWriter(const std::string& magic);

    void SetMagic(const std::string& magic);
    void SetKind(uint32_t kind) { m_kind = kind; }
    void SetIdRange(uint32_t firstId, uint32_t idCount);
    // The map data version word of the header (0 by default).
    void SetDataVersion(uint32_t version) { m_dataVersion = version; }
    // LZMA preset of the packed entries (0 fastest .. 9 smallest; 6 by default).
    void SetPackPreset(uint32_t preset) { m_packPreset = preset; }
    // The two name fields of the header (at most 8 bytes each; longer is cut).
    void SetNames(const std::string& first, const std::string& second);
    // For files that the reader must refuse: the header's version and size
    // fields as written (the header itself stays 80 bytes).
    void SetVersion(uint16_t version) { m_version = version; }
    void SetHeaderSizeField(uint16_t size) { m_headerSizeField = size; }

    // A master chunk: head = the record's size, data = the record.
    void AddMasterChunk(const std::string& tag, const ByteVector& record);
    // An indexed chunk: each non-empty entry LZMA-packed with the 13-byte
    // header (unpacked size in the low 32 bits); an empty entry stays empty.
    // Entries are packed on several threads; the bytes do not depend on it.
    bool AddIndexedChunk(const std::string& tag, const std::vector<ByteVector>& entries);
    // An indexed chunk whose entries are stored exactly as given (already
    // packed, or deliberately broken).
    void AddIndexedChunkRaw(const std::string& tag, const std::vector<ByteVector>& storedEntries);
    // Any chunk: the 12-byte header is made from the tag and the sizes of
    // head and data.
    void AddRawChunk(const std::string& tag, const ByteVector& head, const ByteVector& data);
    // Bytes placed between the chunks and the trailer (a cut-off chunk header).
    void SetTailBytes(const ByteVector& bytes) { m_tail = bytes; }

    // The whole file in memory.
    bool Build(ByteVector& out);
    // The file written through a temporary beside it, renamed over the target.
    bool Write(const std::string& osPath);
    const std::string& Error() const { return m_error; }

private:
    struct Chunk
    {
        uint32_t tag = 0;
        ByteVector head;
        ByteVector data;
    };
    bool Fail(const std::string& message);

    uint8_t m_magic[8] = {};
    uint32_t m_kind;
    uint32_t m_firstId = 0;
    uint32_t m_idCount = 0;
    uint32_t m_dataVersion = 0;
    uint32_t m_packPreset = 6;
    uint16_t m_version;
    uint16_t m_headerSizeField;
    uint8_t m_names[2][8] = {};
    std::vector<Chunk> m_chunks;
    ByteVector m_tail;
    std::string m_error;
};

// The tag's four characters as the u32 the reader compares.
uint32_t ContainerTag(const std::string& tag);
// Recomputes the checksum of a built container after its bytes were changed
// (the length field stays as it is). False when the bytes are shorter than
// the header or the length field does not fit them.
bool SealContainer(ByteVector& bytes);
// Writes bytes to a file through a temporary renamed over it.
bool WriteFileAtomically(const std::string& osPath, const ByteVector& bytes, std::string& error);
