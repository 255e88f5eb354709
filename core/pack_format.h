// The pack file format (".fpak"), shared by the reader in core/fsys.cpp and
// the writer in tools/vqpack/. A pack has no header: it is one entry list
// starting at byte 0. Each entry is a type byte, then for files and folders a
// name (u8 length, UTF-8 bytes) and, for a file, a u32 size and the data; a
// folder's own entry list follows its name and ends with its own end byte.
// Every list, the top one included, ends with an end byte. Little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fsys
{
constexpr uint8_t kPackEntryEnd = 0;
constexpr uint8_t kPackEntryFile = 1;
constexpr uint8_t kPackEntryDirectory = 2;
// Any other type byte marks a damaged pack, as do bytes after the end byte
// of the top-level list.

constexpr size_t kPackMaxNameBytes = 255;
// Folders nested deeper than this are refused: no real pack comes close, and
// the reader recurses once per level.
constexpr int kPackMaxDepth = 32;

// Decodes an entry name the way the reader sees it: UTF-8, one 16-bit unit per
// code point (code points above U+FFFF keep their low 16 bits). Returns false
// for a name the tree cannot hold safely: empty, not decodable to its last
// byte, or decoding to "." or "..", or to a text holding "/", "\" or U+0000.
// Those checks run on the decoded units, so overlong and 4-byte forms that
// decode to such units are refused too.
bool DecodePackName(const uint8_t* bytes, size_t size, std::u16string& out);
}
