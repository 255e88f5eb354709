// Layout of the map container files (road network "VQ1DBNW2", shapes
// "VQ1DBSH2"), shared by the reader (mapdata/container_file.cpp) and the
// writer (tools/mapwrite/container_writer.cpp). All integers little-endian.
//
//   0                header, 80 bytes (field offsets below)
//   80               chunks, one after another
//   length - 64      trailer, 64 bytes; only the checksum covers it
//
// A chunk is a 12-byte header (tag, size, head size) followed by `size`
// bytes: the head, then the data area. A master chunk's head is one u32, the
// size of its record at the start of the data area. An indexed chunk's head
// is a u32 entry count n and n + 1 u32 offsets into the data area; entry i
// runs from offset i to offset i + 1 and is empty when they are equal, else
// one LZMA stream with the 13-byte header (5 property bytes, 8-byte unpacked
// size, of which the low 32 bits count).
//
// The checksum at offset 12 is crc32(crc32(0, trailer), header) with header
// bytes 12 to 43 taken as zero.
//
// Header word 48 (kContainerDataVersionAt) is the map data version.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kContainerHeaderSize = 80;
inline constexpr uint32_t kContainerTrailerSize = 64;
inline constexpr uint16_t kContainerVersion = 3;
inline constexpr uint32_t kContainerKind = 100;

// Header field offsets.
inline constexpr uint32_t kContainerMagicAt = 0;
inline constexpr uint32_t kContainerMagicSize = 8;
inline constexpr uint32_t kContainerLengthAt = 8;
inline constexpr uint32_t kContainerCrcAt = 12;
inline constexpr uint32_t kContainerCrcZeroFrom = 12; // bytes 12..43 are zero for the checksum
inline constexpr uint32_t kContainerCrcZeroEnd = 44;
inline constexpr uint32_t kContainerKindAt = 44;
// The map data version the files were written for (low 16 bits: 2064 and up
// store names as UTF-8); the database start-up reads it from the first road
// network file it finds.
inline constexpr uint32_t kContainerDataVersionAt = 48;
inline constexpr uint32_t kContainerFirstIdAt = 52;
inline constexpr uint32_t kContainerIdCountAt = 56;
inline constexpr uint32_t kContainerVersionAt = 60;
inline constexpr uint32_t kContainerHeaderSizeAt = 62;
inline constexpr uint32_t kContainerName1At = 64;
inline constexpr uint32_t kContainerName2At = 72;
inline constexpr uint32_t kContainerNameSize = 8;

inline constexpr char kNetworkMagic[] = "VQ1DBNW2";
inline constexpr char kShapesMagic[] = "VQ1DBSH2";

inline constexpr uint32_t kChunkHeaderSize = 12;
inline constexpr uint32_t kLzmaEntryHeaderSize = 13;
inline constexpr uint32_t kLzmaEntryPropsSize = 5;

// LastContainerError codes of a refused header.
inline constexpr uint32_t kContainerErrorHeaderSize = 0x1000;
inline constexpr uint32_t kContainerErrorVersion = 0x1001;

// Tags are the four characters in file order, read as one little-endian u32.
constexpr uint32_t ChunkTag(const char (&letters)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(letters[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[3])) << 24;
}

// The two 8-byte name fields only feed the header error message. Each byte
// is stored XOR a running key; the scrambling is its own inverse, and the
// name ends at the first byte that unscrambles to 0.
constexpr uint8_t ContainerNameKey(uint32_t i)
{
    return static_cast<uint8_t>(0x5A + 0x27 * i);
}
inline void ScrambleContainerName(uint8_t* field)
{
    for (uint32_t i = 0; i < kContainerNameSize; i++)
        field[i] = static_cast<uint8_t>(field[i] ^ ContainerNameKey(i));
}
