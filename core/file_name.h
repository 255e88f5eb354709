// The check on a file name that the user typed or that came from a file: a
// name of one entry of a folder, never a path. Track, route and export file
// names go through it before they are joined to their folder.
#pragma once

#include "core/str.h"

// True for a name that is not empty, holds at most 255 bytes of UTF-8, has
// no "/", "\" or ":" and no character below 32, and is not "." or "..".
bool IsPlainFileName(const CStr& name);
