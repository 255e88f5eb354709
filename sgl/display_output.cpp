/*
 * Cuts a window rectangle to the pixel buffer's columns, sizes one surface to match and aims each
 * surface row at buffer memory or at a shared scratch row. SetRenderTarget drives this: it has
 * SglSetSurfaceSize create or resize the surface, then rebuilds the row pointers even when the
 * size is unchanged, since the buffer may have moved. Drawing and the gamma pass then work through
 * those pointers, so the target must be set before a frame is drawn. The surface, the last size
 * and the two hooks are file-level state.
 */
#include "sgl/display_output.h"

#include "gui/color_tables.h"
#include "sgl/context.h"

#include <climits>
#include <memory>

namespace
{
std::unique_ptr<SglSurface> g_displaySurface;
// A size no window has, so the first call always acts.
int32_t g_lastWidth = INT32_MIN;
int32_t g_lastHeight = INT32_MIN;
int32_t g_renderTarget[4];
int32_t g_frameBufferOrientation = 0;
SglFrameDoneHook g_frameDoneHook;
SglYieldHook g_yieldHook;
// Rows of the surface that lie outside the caller's buffer point here.
uint16_t g_scratchRow[kSglMaxSurfaceSize];
} // namespace

SglSurface* SglDisplaySurface()
{
    return g_displaySurface.get();
}

const int32_t* SglRenderTarget()
{
    return g_renderTarget;
}

void SglSetSurfaceSize(int32_t width, int32_t height)
{
    if (width == g_lastWidth && height == g_lastHeight)
        return;
    // Recorded before the zero test, so after an empty size the next real one differs and is acted
    // on.
    g_lastWidth = width;
    g_lastHeight = height;
    if (width == 0 || height == 0)
        return;
    if (SglHasContext())
    {
        g_sglContext.viewportScaleX = 1;
        g_sglContext.viewportScaleY = 1;
    }
    else
    {
        SglSetError(GL_INVALID_OPERATION);
    }
    if (g_displaySurface)
    {
        SglResizeSurface(g_displaySurface.get(), width, height);
        return;
    }
    g_displaySurface = SglCreateSurface(width, height);
    // The context borrows this pointer. Later resizes work on the same object, so it holds until
    // SglDestroyDisplaySurface.
    g_sglContext.surface = g_displaySurface.get();
    SglUpdateCullMode();
}

void SetRenderTarget(const SglTargetBuffer& buffer, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (buffer.width == 0 && buffer.height == 0)
        return;
    // Only columns are cut. With x = -20, width 100 and a buffer 60 wide, left is 0, right goes
    // from 80 to 60, and the surface is 60 wide. The sums are 64-bit so that x + width can't
    // overflow.
    int32_t left = x < 0 ? 0 : x;
    int64_t right = static_cast<int64_t>(x) + width;
    if (right > buffer.width)
        right = buffer.width;
    g_renderTarget[0] = left;
    g_renderTarget[1] = y;
    g_renderTarget[2] = static_cast<int32_t>(right);
    g_renderTarget[3] = static_cast<int32_t>(static_cast<int64_t>(y) + height);
    const int64_t cutWidth64 = right - left;
    const int32_t cutWidth = cutWidth64 < 0 ? -1 : static_cast<int32_t>(cutWidth64);
    SglSetSurfaceSize(cutWidth, height);

    SglSurface* surface = g_displaySurface.get();
    if (!surface)
        return;
    if (cutWidth <= 0 || height <= 0)
    {
        // Nothing of the window is covered: the surface keeps no rows into a
        // buffer that may be gone.
        SglResizeSurface(surface, 0, 0);
        return;
    }
    // Rows outside the buffer, and all rows when there is no usable buffer,
    // go to the scratch row. A stride shorter than a row is not usable.
    const bool usable = buffer.pixels && buffer.strideBytes >= static_cast<int64_t>(buffer.width) * 2;
    auto* base = reinterpret_cast<uint8_t*>(buffer.pixels);
    // Uses the surface's own height, which is 0 when the rectangle was too large, so no row is
    // written past what it holds. With y = -3, rows 0 to 2 go to the scratch row and row 3 is
    // buffer row 0.
    for (int32_t r = 0; r < surface->height; ++r)
    {
        const int64_t row = static_cast<int64_t>(y) + r;
        if (usable && row >= 0 && row < buffer.height)
            surface->rows[r] = reinterpret_cast<uint16_t*>(base + row * buffer.strideBytes) + left;
        else
            surface->rows[r] = g_scratchRow;
    }
}

// The lookup overwrites the pixels, so a second call on the same frame would correct them twice.
void ApplyGammaToFrame()
{
    const DisplayGamma& gamma = GetDisplayGamma();
    SglSurface* surface = g_displaySurface.get();
    if (!surface || !gamma.gammaActive)
        return;
    for (int32_t r = 0; r < surface->height; ++r)
    {
        uint16_t* row = surface->rows[r];
        if (!row || row == g_scratchRow)
            continue;
        ApplyDisplayGamma(row, surface->width);
    }
}

void SglSetFrameDoneHook(SglFrameDoneFunction function, void* argument)
{
    g_frameDoneHook.function = function;
    // Only the pointer is kept: what it refers to must live as long as the hook may be called.
    g_frameDoneHook.argument = argument;
}

SglFrameDoneHook SglGetFrameDoneHook()
{
    return g_frameDoneHook;
}

bool SglCallFrameDoneHook()
{
    if (!g_frameDoneHook.function)
        return false;
    g_frameDoneHook.function(g_frameDoneHook.argument);
    return true;
}

void SglSetYieldHook(uint32_t mode, SglYieldFunction function, void* argument)
{
    g_yieldHook.mode = mode;
    g_yieldHook.function = function;
    g_yieldHook.argument = argument;
}

SglYieldHook SglGetYieldHook()
{
    return g_yieldHook;
}

bool SglCallYieldHook()
{
    if (!g_yieldHook.function)
        return false;
    g_yieldHook.function(g_yieldHook.argument);
    return true;
}

void SglDestroyDisplaySurface()
{
    if (!g_displaySurface)
        return;
    SglFreeSurfacePlanes(g_displaySurface.get());
    g_displaySurface->width = 0;
    g_displaySurface->height = 0;
    if (g_sglContext.surface == g_displaySurface.get())
        g_sglContext.surface = nullptr;
    g_displaySurface.reset();
    // Forgetting the size lets the next call with the same dimensions create a surface instead of
    // returning early.
    g_lastWidth = INT32_MIN;
    g_lastHeight = INT32_MIN;
}

int32_t SglFrameBufferOrientation()
{
    return g_frameBufferOrientation;
}

int32_t ProbeFrameBufferOrientation(uint8_t* /*flipped*/)
{
    // Frames always reach the screen through the display's copy; there is no
    // raw frame buffer to look at.
    return 0;
}

int32_t InitDisplayOutput(int32_t fallback)
{
    uint8_t flipped = 0;
    if (!ProbeFrameBufferOrientation(&flipped))
    {
        g_frameBufferOrientation = fallback;
        return 0;
    }
    g_frameBufferOrientation = flipped ? 2 : 1;
    return 1;
}
