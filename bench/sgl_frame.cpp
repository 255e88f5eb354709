// Per-frame costs of the software renderer's output path on an 800 x 480
// map window: clearing, the gamma pass, and projecting points with a cached
// camera.
#include "gui/color_tables.h"
#include "sgl/context.h"
#include "sgl/display_output.h"
#include "sgl/project.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Points the global context at its own 800 x 480 buffer of 16-bit pixels. Because the context is
// global, a second window alive at the same time would take the target away from the first.
struct MapWindow
{
    std::vector<uint16_t> pixels = std::vector<uint16_t>(800 * 480, 0x1234);

    MapWindow()
    {
        SglDestroyDisplaySurface();
        g_sglContext = SglContext{};
        SglResetState();
        // The pitch is in bytes: 800 pixels of two bytes make 1600 a row. The target refers to the
        // vector's storage, so pixels must not be resized while the window lives.
        SetRenderTarget({pixels.data(), 800 * 2, 800, 480}, 0, 0, 800, 480);
    }
    ~MapWindow() { SglDestroyDisplaySurface(); }
};

void BM_ClearSurface(benchmark::State& state)
{
    MapWindow window;
    for (auto _ : state)
    {
        SglClearSurface(g_sglContext.surface, SGL_CLEAR_COLOR);
        benchmark::DoNotOptimize(window.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * 800 * 480);
}
BENCHMARK(BM_ClearSurface);

void BM_ApplyGammaToFrame(benchmark::State& state)
{
    MapWindow window;
    SetDisplayGamma(1.4f);
    for (auto _ : state)
    {
        ApplyGammaToFrame();
        benchmark::DoNotOptimize(window.pixels.data());
    }
    // Back to 1.0, so that the 1.4 does not carry over into whatever runs next.
    SetDisplayGamma(1.0f);
    state.SetItemsProcessed(state.iterations() * 800 * 480);
}
BENCHMARK(BM_ApplyGammaToFrame);

void BM_ProjectCachedCamera(benchmark::State& state)
{
    MapWindow window;
    SglMatrixMode(GL_PROJECTION);
    SglPerspective(CFixed(60), CFixed(800.0 / 480), CFixed(1), CFixed(1000));
    SglMatrixMode(GL_MODELVIEW);
    SglLookAt(CVector3(CFixed(0), CFixed(50), CFixed(200)), CVector3(), CVector3(CFixed(0), CFixed(1), CFixed(0)));
    const int32_t viewport[4] = {0, 0, 800, 480};
    CFixed x = CFixed(-50);
    for (auto _ : state)
    {
        CFixed wx, wy;
        benchmark::DoNotOptimize(SglProject(x, CFixed(0), CFixed(10), g_sglContext.modelview, g_sglContext.projection,
                                            viewport, &wx, &wy, nullptr));
        // Each call gets a slightly different point while both matrices stay as set above, which
        // is the case a cached camera serves.
        x += CFixed(0.01);
    }
}
BENCHMARK(BM_ProjectCachedCamera);
} // namespace
