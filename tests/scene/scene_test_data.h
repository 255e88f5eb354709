// The map engine's files of the kit (data/engine: the style files and the
// icons) mounted at the top of the process-wide file system, as
// "app/engine.fpak" is in the program, for the scene's tests.
#pragma once

#include "core/fsys.h"
#include "scene/icon_cache.h"
#include "tools/vqpack/pack_writer.h"

#include <string>
#include <vector>

// Mounts data/engine at "/" once per process; false when it cannot be read.
inline bool MountEngineData()
{
    static const bool mounted = [] {
        PackWriter pack;
        if (!pack.AddFolder(std::string(VQ_SOURCE_DIR) + "/data/engine"))
            return false;
        std::vector<u8> bytes;
        if (!pack.Build(bytes))
            return false;
        return fsys::CFileSystem::Instance().MountPack(u"/", new fsys::CMemoryStream(bytes.data(), bytes.size())) ==
               fsys::PackResult::Ok;
    }();
    return mounted;
}

// Whether the kit holds the picture as a square PNG whose side the
// renderer can store (a power of two up to 1024).
inline bool IsKitIcon(const CStr& name)
{
    i32 side = 0;
    const std::vector<u8> pixels = LoadIconPng(name, side);
    return !pixels.empty() && side <= 1024 && (side & (side - 1)) == 0;
}
