// Layout constants of the sectioned data files, shared by the reader
// (core/data_file.cpp) and the writer (tools/datafile/data_file_writer.cpp).
//
//   header   88 bytes: 22 u32 words (magic, version, section count, 16 section
//            offsets, two words for the databases, the code-page word)
//   section  u32 record count, u32 block count, u16 records per block, then
//            one 8-byte entry per block: u32 block offset, u32 key offset
//   block    u32 unpacked size, u32 packed size (>= 13), then the packed bytes:
//            5 LZMA property bytes, 8 size bytes (not used), LZMA data
//   key      u32 length L, then L bytes: u32 first key, u32 second key and two
//            byte strings, each a u16 length and its bytes
// All integers are little-endian.
#pragma once

#include <cstdint>

inline constexpr uint32_t kDataFileHeaderWords = 22;
inline constexpr uint32_t kDataFileHeaderSize = kDataFileHeaderWords * 4;
inline constexpr uint32_t kDataFileMaxSections = 16;
inline constexpr uint32_t kDataFileMinVersion = 0x01000000;

// Header word indices.
inline constexpr uint32_t kDataFileWordMagic = 0;
inline constexpr uint32_t kDataFileWordVersion = 1;
inline constexpr uint32_t kDataFileWordSectionCount = 2;
inline constexpr uint32_t kDataFileWordFirstSection = 3; // + k for section k
inline constexpr uint32_t kDataFileWordCodePage = 21;

// The code-page word as the record parsers are given it: the word itself,
// or 0 when both halves have bits (a file that mixes scripts).
constexpr uint32_t DataFileParserCodePage(uint32_t word)
{
    return ((word & 0xFFFF) != 0 && (word >> 16) != 0) ? 0 : word;
}

// Magics as the little-endian u32 of their four letters.
constexpr uint32_t DataFileMagic(const char (&letters)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(letters[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[3])) << 24;
}
inline constexpr uint32_t kAddressDbMagic = DataFileMagic("GCDB");
inline constexpr uint32_t kSpeedRestrictionMagic = DataFileMagic("SRDB");

inline constexpr uint32_t kDataSectionHeaderSize = 10;
inline constexpr uint32_t kDataBlockEntrySize = 8;
// A key offset of 0 or this value means the block has no key record.
inline constexpr uint32_t kDataBlockNoKey = 0xFFFFFFFF;

inline constexpr uint32_t kDataBlockHeaderSize = 8;
inline constexpr uint32_t kLzmaPropsSize = 5;
inline constexpr uint32_t kLzmaHeaderSize = 13;

// Limits the reader applies before allocating for a block. LZMA cannot pack
// better than about 7,100 : 1 (a run of zeros), so a larger claimed unpacked
// size is a corrupt size; and no block of these databases comes near 64 MiB.
inline constexpr uint32_t kLzmaMaxRatio = 8192;
inline constexpr uint32_t kDataBlockMaxUnpacked = 64u << 20;
