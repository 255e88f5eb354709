// Route files: the route plan saved under a name in the folder "routes" of
// the program folder, as plain files (never through the virtual file system).
//
// A file holds 4 to 65,536 bytes. The current layout starts with the magic
// 0xF5C23E64, then the plan as route_plan.h lays it out (version,
// start-from-GPS, points). A file without the magic is read in the older
// layout: six values (start-from-GPS byte, icon texts, point texts,
// latitudes, longitudes, has-position flags), each a u32 count and its
// elements; a text there is a u32 length n and, only when 0 < n < 255, n
// UTF-16 units. The flag list gives the number of points and every other list
// must be at least that long.
//
// Names are plain file names (core/file_name.h): anything else is refused
// with a log line, so no name reaches outside the folder. A load replaces the
// plan only when the whole file parsed; a save writes a temporary beside the
// file, flushes it and renames it over the old one, so a crash leaves the old
// file or the new one. Main thread (a save may ask the user).
#pragma once

#include "core/str.h"
#include "routeplan/route_plan.h"

#include <string>

// The first four bytes of a route file in the current layout.
constexpr u32 kRouteFileMagic = 0xF5C23E64;
constexpr u32 kMinRouteFileSize = 4;
constexpr u32 kMaxRouteFileSize = 65536;

// GetAppFolder() + "/routes/".
CStr RouteFolder();
// Makes the folder when it is missing.
bool EnsureRouteFolder();
// The OS path of a route file; empty for a name that is not a plain file name.
std::string RouteFilePath(const CStr& name);

// Parses a whole file image in either layout into plan; false (plan as it
// was) when the image is malformed or outside 4..65,536 bytes.
bool ParseRouteFile(const u8* data, size_t size, RoutePlan& plan);
// The file image of the plan in the current layout.
CStrA BuildRouteFile(const RoutePlan& plan);

// Reads the named file into plan; false, with plan as it was, when the name
// is refused or the file is missing, unreadable or malformed.
bool LoadRouteFile(const CStr& name, RoutePlan& plan);
// Writes the plan under the name. An existing file is replaced only after the
// user agreed (the confirmation box, "dlg_rted_confirm_rs_overwrite"); when
// not, "SaveRoute" is posted (the save dialog comes back) and the answer is
// true with nothing written. False when the name is refused, the image would
// be above 65,536 bytes (it could never be loaded) or the write fails.
bool SaveRouteFile(const CStr& name, const RoutePlan& plan);
// Deletes a route file (also a read-only one); false for a refused name or
// a file that could not be removed.
bool RemoveRouteFile(const CStr& name);
// Renames a route file; never replaces one: false, nothing changed, when the
// new name exists, either name is refused or the move fails.
bool RenameRouteFile(const CStr& from, const CStr& to);

// For tests: runs during a save after the temporary file is on the disk and
// before it replaces the real one.
extern void (*g_routeSaveBeforeReplace)();
