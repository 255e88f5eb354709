// Program files with a version note of the test's choosing: a copy of a
// small system program with the "VQVersion" note added by objcopy.
#pragma once

#include "core/types.h"
#include "tests/support/temp_dir.h"

#include <string>

// The bytes of one "VQVersion" note (little-endian).
std::string VersionNoteBytes(u16 a, u16 b, u16 c, u16 d, u32 flags, const std::string& label);
// Writes the copy as `name` in the folder; its path, or empty when objcopy
// failed.
std::string ProgramWithVersionNote(const TempDir& dir, const std::string& name, const std::string& note);
