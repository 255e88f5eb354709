// The kit's default maps (tests/support/default_maps.h) compiled once per
// run of the scene's tests into a folder of their own, with the compiler's
// reports; the folder is empty when a source is missing or the compiler
// fails, and the tests that need the maps skip.
#pragma once

#include "tests/support/default_maps.h"
#include "tests/support/temp_dir.h"

#include <string>

struct KitMaps
{
    KitMaps()
    {
        if (!MissingDefaultMapSource().empty())
            return;
        std::string error;
        if (CompileDefaultMaps(VQ_SOURCE_DIR, dir.Root(), berlin, oakland, error))
            folder = dir.Path("maps");
    }
    TempDir dir;
    std::string folder;
    MapCompileReport berlin;
    MapCompileReport oakland;
};

inline KitMaps& SceneKitMaps()
{
    static KitMaps maps;
    return maps;
}
