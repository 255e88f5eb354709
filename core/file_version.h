// The version a program file carries: the "VQVersion" ELF note that
// cmake/VersionNote.cmake writes into every executable (section
// ".note.vqversion": four 16-bit version parts, 32-bit flags with 0x8 for a
// private build, the private-build label).
//
// The file is untrusted: only the ELF header, the section header table and
// note sections are read, each read bounded by the file's size and by fixed
// caps; nothing is loaded or run. 32- and 64-bit files of either byte order.
#pragma once

#include "core/str.h"
#include "core/types.h"

#include <functional>
#include <string>

struct FileVersion
{
    u16 parts[4] = {0, 0, 0, 0}; // most significant first
    u32 flags = 0;
    std::string label; // the private-build label as written (plain characters)
};

constexpr u32 kFileVersionPrivateBuild = 0x8;

// Reads `size` bytes at `offset` into `out`; false when they are not all there.
using FileByteSource = std::function<bool(u64 offset, void* out, size_t size)>;

// Finds the note in a file of `fileSize` bytes read through `read`.
bool ReadVersionNote(const FileByteSource& read, u64 fileSize, FileVersion& out);
// The same for an OS path (UTF-8).
bool ReadVersionNoteFromFile(const std::string& osPath, FileVersion& out);

// "%d.%d.%d.%d", followed by "-" and the label when the private-build flag is
// set and the label is not empty. False, with out unchanged, for a file
// without the note.
bool GetFileVersionString(const CStr& path, CStr& out);
// The text of a version as GetFileVersionString gives it.
CStr FormatFileVersion(const FileVersion& version);
