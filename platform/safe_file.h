// Whole-file reading and crash-safe file replacement.
//
// A file that must never be left half-written is replaced in two steps:
// WriteFileSynced puts the new contents in a temporary file beside it and
// flushes them to the disk, then ReplaceFile renames the temporary over the
// real file (an atomic replace on POSIX file systems) and flushes the folder.
// A crash at any moment leaves either the old or the new file whole, plus
// possibly a stale temporary that the next reader may delete.
//
// Here: whole-file read, fsynced write and atomic replace (temp file +
// rename).
#pragma once

#include <cstddef>
#include <string>

namespace plat
{
// Reads a regular file whole. False when it cannot be opened, is not a
// regular file, is empty, is larger than maxSize, or a read falls short.
bool ReadWholeFile(const std::string& osPath, std::string& out, size_t maxSize);

// Creates (replacing any old one) the file, writes the bytes and flushes them
// to the disk. On any failure the file is removed and false returned.
bool WriteFileSynced(const std::string& osPath, const void* data, size_t size);

// Renames from over to (replacing it) and flushes to's folder. False, with
// both files as they were, when the rename fails.
bool ReplaceFile(const std::string& from, const std::string& to);

// Renames from to to only when to does not exist yet: never replaces a file.
// Where the file system cannot rename that way, the file is linked under the
// new name (which fails when it exists) and the old name removed. False,
// with both names as they were, when to exists or the move fails.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Removes a file; true when it is gone afterwards (also when it never existed).
bool RemoveFile(const std::string& osPath);
}
