// The GPS status screen's sky diagram: 24 satellites drawn into a buffer of
// the picture's width and turned into a palette image, at 240 and 480 pixels
// wide; the time and the allocations of one drawing.
#include "dialogs/gps/gps_test_dialog.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/pixel_buffer.h"
#include "tests/support/test_fonts.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Atomic because the replaced operators below serve the whole process, whichever thread allocates.
// It only ever grows, so a reader takes the difference of two readings.
std::atomic<long> g_allocations{0};
}

void* operator new(size_t size)
{
    g_allocations++;
    // malloc(0) may return null, which would pass for a failure here, so an empty request asks for
    // one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    // Forwards to the counting operator, so an array counts once.
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace
{
void SkyDiagram(benchmark::State& state)
{
    if (!MountTestFonts())
    {
        state.SkipWithError("no fonts");
        return;
    }
    const i32 width = static_cast<i32>(state.range(0));
    std::vector<SkyDot> gps;
    std::vector<SkyDot> glonass;
    for (int n = 0; n < 12; n++)
    {
        // At n = 11 this gives 82 and 330, and the line below 14 and 345, so the casts lose
        // nothing.
        gps.push_back({n + 1, GpsSatInfo{static_cast<uint8_t>(5 + 7 * n), static_cast<uint16_t>(30 * n), 40}});
        glonass.push_back({n + 1, GpsSatInfo{static_cast<uint8_t>(80 - 6 * n), static_cast<uint16_t>(15 + 30 * n), 35}});
    }
    long allocations = 0;
    for (auto _ : state)
    {
        const long before = g_allocations.load();
        CPixelBuffer buffer(width, width);
        DrawSkyDots(buffer, gps, glonass);
        CImage* image = SkyImageOf(buffer, &CGraphics::Instance());
        benchmark::DoNotOptimize(image);
        if (image)
            image->Release();
        // Overwritten each round: the counter reports the last drawing alone, with allocations
        // made during the release included.
        allocations = g_allocations.load() - before;
    }
    state.counters["allocations"] = static_cast<double>(allocations);
}
} // namespace

// The buffer is square, so 480 has four times the pixels of 240.
BENCHMARK(SkyDiagram)->Arg(240)->Arg(480)->Unit(benchmark::kMicrosecond);
