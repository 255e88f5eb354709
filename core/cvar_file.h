// The variable file "app/cvars.bin": its layout, checksum and scrambling.
//
// Plain image, little-endian:
//   0  u32  total size of the image (equal to the file's length)
//   4  u32  checksum of the image with this field 0
//   8  u32  0
//   12      records up to the end, each:
//           u32 type id, u32 value size s, u32 name length n (UTF-16 units),
//           the name (2n bytes), the value (s bytes, the variable's binary form)
// The whole image, header included, is scrambled before it is written; the
// same routine unscrambles it.
//
// A file with a wrong size, checksum or reserved word changes nothing; a bad
// record stops the load after the records before it. Saving writes
// "~cvars.bin", flushes it and renames it over the file (platform/safe_file.h);
// loading removes a stale "~cvars.bin" and reads the real file.
#pragma once

#include <string>

#include "core/str.h"
#include "core/types.h"

constexpr u32 kCVarHeaderSize = 12;
constexpr u32 kCVarRecordHeadSize = 12;
// Room reserved for an image while it is built.
constexpr u32 kCVarImageReserve = 10240;
// Larger files are refused unread: no setting file comes near this.
constexpr u32 kCVarMaxFileSize = 64u * 1024 * 1024;

// Checksum: h = h * kCVarChecksumFactor + byte over every byte, from
// kCVarChecksumStart. Scrambling: key k and step m start from the two seeds.
// Saved files depend on these four values: never change them.
constexpr u32 kCVarChecksumStart = 0x811C9DC5u;
constexpr u32 kCVarChecksumFactor = 0x01000193u;
constexpr u32 kCVarScrambleKeySeed = 0x5EC7A1B3u;
constexpr u32 kCVarScrambleStepSeed = 0x2D4F9E67u;

// The checksum of an image, computed as if its checksum field were 0.
// An image shorter than its header is summed as it is.
u32 CVarFileChecksum(const CStrA& image);

// XORs every byte with the low byte of the key k; after each byte
// k = rotl(k, 1) ^ m and m = m * 3 + index. Its own inverse.
void ScrambleCVarImage(CStrA& image);

// The temporary file of a save: "~" put in front of the file name
// ("/a/b/cvars.bin" gives "/a/b/~cvars.bin", "cvars.bin" gives "~cvars.bin").
std::string MakeTempFileName(const std::string& osPath);
