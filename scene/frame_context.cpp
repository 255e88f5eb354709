/*
 * Keeps the per-frame state that drawing and cell conversion share as globals. PublishFrameContext
 * stores the borrowed sheet, icon cache and camera pointers, and UpdateFrameViewVectors derives
 * unit view directions from a camera. The two item getters use none of this state and only unpack
 * one draw item by index.
 */
#include "scene/frame_context.h"

#include "render/color.h"
#include "render/fx_vector.h"
#include "scene/view_camera.h"
#include "sgl/context.h"

#include <cmath>

std::atomic<CStyleSheet*> gFrameStyleSheet{nullptr};
std::atomic<CViewCamera*> gFrameCamera{nullptr};
CIconCache* gFrameIconCache = nullptr;
CVector3 gViewUpVector;
CVector3 gViewSideVector;
CFixed gFrameLabelScale = CFixed::FromInt(1);
std::atomic<double> gFrameLineHalfWidthScale{LineHalfWidthScale(45, 800.0 / 480.0)};

double LineHalfWidthScale(double fovDegrees, double aspect)
{
    // Dividing by 2^32 turns the raw 32.32 value into a double.
    const double scale = static_cast<double>(kSglLineWidthScaleRaw) / 4294967296.0;
    // fov * pi / 360 is half the angle in radians: 45 degrees at 800:480 gives 2 * 0.4142 *
    // 1.6667, about 1.381 times scale.
    return scale * 2 * std::tan(fovDegrees * M_PI / 360) * aspect;
}
u8 gClearSceneRequest = 0;

void PublishFrameContext(CStyleSheet* sheet, CIconCache* iconCache, CViewCamera* camera)
{
    // Release order lets a thread that acquires the pointer see the sheet's earlier writes.
    gFrameStyleSheet.store(sheet, std::memory_order_release);
    gFrameCamera.store(camera, std::memory_order_release);
    gFrameIconCache = iconCache;
}

void UpdateFrameViewVectors(const CViewCamera& camera)
{
    gViewUpVector = FxVec3Normalized(camera.GetUp());
    // Swapping the operands would reverse the side vector.
    gViewSideVector = FxVec3Normalized(FxVec3Cross(camera.GetGroundVertical(), camera.GetUp()));
}

int GetDrawItemParams(const std::vector<CDrawItem>* items, u32 n, u32& primitive, u32& colour, u32& texture,
                      CFixed& alpha, CFixed& width)
{
    // On failure the outputs stay untouched.
    if (!items || n >= items->size())
        return 1;
    const CDrawItem& item = (*items)[n];
    primitive = item.styleKind;
    colour = item.color;
    texture = item.textureId;
    alpha = g_byteToUnit[item.alphaIndex];
    width = item.Width();
    return 0;
}

int GetDrawItemVertices(const std::vector<CDrawItem>* items, u32 n, const CVector3*& vertices, u32& count)
{
    if (!items)
    {
        count = 0;
        return 0;
    }
    if (n >= items->size())
        return 0;
    const CDrawItem& item = (*items)[n];
    count = item.VertexCount();
    vertices = count != 0 ? item.Vertices() : nullptr;
    return 0;
}
