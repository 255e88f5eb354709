#include "render/scene_hooks.h"

namespace
{
CellPointUnpacker g_cellPointUnpacker = nullptr;
} // namespace

void SetCellPointUnpacker(CellPointUnpacker unpacker)
{
    g_cellPointUnpacker = unpacker;
}

bool UnpackCellPoints(const PackedPoint* points, u32 count, CVector3* out)
{
    if (!g_cellPointUnpacker)
        return false;
    g_cellPointUnpacker(points, count, out);
    return true;
}
