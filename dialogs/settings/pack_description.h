// The description of a pack file: its root file "id.tag", UTF-8 text with an
// optional byte-order mark (EF BB BF), read by mounting the pack for a
// moment. The voice and skin dialogs list their packs by it.
// Main thread (it mounts in the given tree).
//
// Here: ReadPackDescription (pack_description.h): a pack's "id.tag" without
// its mark, read by mounting the pack for a moment (the voice and skin scans).
#pragma once

#include "core/str.h"

#include <optional>

namespace fsys
{
class CFileSystem;
}

// The description of the pack at osPath, mounted at mountPath only while
// "id.tag" is read, without its mark; nothing when the file does not open,
// is no pack, or has no or an empty "id.tag" (a mark alone gives an empty
// text).
std::optional<CStr> ReadPackDescription(fsys::CFileSystem& fs, const CStr& osPath, const char16_t* mountPath);
