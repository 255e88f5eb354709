// Runs one step of scripts/kit.d on this build's tools and mounts the pack it
// made, as the program does.
#pragma once

#include "core/fsys.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <string>

// The step's exit status is 0 and the pack below the kit mounts at the path.
inline bool BuildAndMountKitPack(const char* step, const TempDir& kit, const std::string& pack,
                                 fsys::CFileSystem& fs, const char16_t* mountPath)
{
    const std::string command = std::string(VQ_SOURCE_DIR) + "/scripts/kit.d/" + step + " " + VQ_BINARY_DIR + " " +
                                kit.Root() + " " + VQ_SOURCE_DIR + " 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    const std::string path = kit.Path(pack);
    return fs.MountPackFile(mountPath, CStr(std::u16string(path.begin(), path.end()).c_str())) ==
           fsys::PackResult::Ok;
}
