// Drawing into an 800 x 480 back buffer: image blits 1:1 and scaled, a
// translucent full-screen fill, the gamma pass and one line of text.
#include "core/fsys.h"
#include "gui/color_tables.h"
#include "gui/font_handle.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "tools/fontpack/font_packer.h"
#include "tools/vqpack/pack_writer.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <vector>

namespace
{
constexpr i32 kW = 800;
constexpr i32 kH = 480;
const CRect kScreen{0, 0, kW, kH};

// Each benchmark makes its own graphics object before its loop, so surface creation is not timed.
// Images, brushes and fonts made from it are released before it goes out of scope.
std::unique_ptr<CGraphics> Screen()
{
    auto g = std::make_unique<CGraphics>();
    g->SetMode(4);
    g->CreateSurfaces(kW, kH);
    return g;
}

// The caller owns the returned image and gives it back with Release().
CImage* Picture(CGraphics& g, i32 w, i32 h, bool alpha)
{
    std::vector<u8> palette(768);
    // 256 palette entries of three bytes; the cast wraps the product, so entry byte 7 is 259 - 256
    // = 3.
    for (int i = 0; i < 768; ++i)
        palette[i] = static_cast<u8>(i * 37);
    std::vector<u8> indices(static_cast<size_t>(w) * h);
    // One palette index per pixel, row by row, wrapping at 256: at w = 800 the second row starts
    // at 5600 + 1, stored as 225.
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<u8>(i * 7 + i / w);
    std::vector<u8> plane(CImage::AlphaPlaneSize(w, h), 0x9F);
    CImage* image = new CImage(&g, w, h);
    // The plane is filled in both cases, but only a non-null pointer here gives the image alpha.
    image->SetPixels(w, h, palette.data(), indices.data(), alpha ? plane.data() : nullptr);
    return image;
}

void BlitOneToOne(benchmark::State& state)
{
    auto g = Screen();
    CImage* image = Picture(*g, kW, kH, state.range(0) != 0);
    for (auto _ : state)
    {
        image->Draw(kScreen, kScreen, kScreen);
        // Passing a back buffer pixel to DoNotOptimize keeps the compiler from treating the
        // drawing as unused.
        benchmark::DoNotOptimize(g->GetBackBuffer()[0]);
    }
    image->Release();
    // Items are pixels, 800 x 480 = 384,000 per iteration, so the reported rate is pixels per
    // second.
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BlitOneToOne)->Arg(0)->Arg(1)->ArgName("alpha");

void BlitScaled(benchmark::State& state)
{
    auto g = Screen();
    CImage* image = Picture(*g, kW / 2, kH / 2, state.range(0) != 0);
    for (auto _ : state)
    {
        image->Draw({0, 0, kW / 2, kH / 2}, kScreen, kScreen);
        benchmark::DoNotOptimize(g->GetBackBuffer()[0]);
    }
    image->Release();
    // Counts destination pixels: the 400 x 240 source has 96,000, a quarter of the 384,000
    // counted.
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BlitScaled)->Arg(0)->Arg(1)->ArgName("alpha");

void AlphaFill(benchmark::State& state)
{
    auto g = Screen();
    CBrush* brush = g->CreateBrush(0x80336699);
    for (auto _ : state)
    {
        brush->Draw({}, kScreen, kScreen);
        benchmark::DoNotOptimize(g->GetBackBuffer()[0]);
    }
    brush->Release();
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(AlphaFill);

void ApplyGammaFullScreen(benchmark::State& state)
{
    auto g = Screen();
    SetDisplayGamma(1.6f);
    for (auto _ : state)
    {
        g->ApplyGamma(kScreen);
        benchmark::DoNotOptimize(g->GetBackBuffer()[0]);
    }
    // The gamma is set through a free function, not on g, so it is put back to 1.0 for whatever
    // benchmark runs next.
    SetDisplayGamma(1.0f);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(ApplyGammaFullScreen);

// Wraps the system's font file in a pack built in memory and mounts that. Returns false if the
// font cannot be opened or the pack fails to build or mount.
bool MountDejaVu()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    // The stream was opened at its end, so tellg() is the file size; the seek back to 0 must come
    // before the read.
    std::vector<uint8_t> ttf(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(ttf.data()), static_cast<std::streamsize>(ttf.size()));
    PackWriter pack;
    pack.AddFile("vlq1.fnt", ScrambleFont(ttf));
    std::vector<uint8_t> bytes;
    return pack.Build(bytes) &&
           fsys::MountPackAtRoot(new fsys::CMemoryStream(bytes.data(), bytes.size())) == fsys::PackResult::Ok;
}

// Mounting comes before GetFont so that the pack is in place when the font is requested. No item
// count is set, so the result is time per line drawn.
void DrawTextLine(benchmark::State& state)
{
    if (!MountDejaVu())
    {
        state.SkipWithError("DejaVu Sans is missing");
        return;
    }
    auto g = Screen();
    CFontHandle* font = g->GetFont(u"Arial", static_cast<i32>(state.range(0)), 0, 0, 0, 0);
    const CStr line(u"Turn left onto Main Street in 800 m");
    const CRect clip{0, 100, kW, 160};
    for (auto _ : state)
    {
        font->DrawText(line, 0xFF202020, 10, 110, clip, 0x10000);
        benchmark::DoNotOptimize(g->GetBackBuffer()[0]);
    }
    font->Release();
}
BENCHMARK(DrawTextLine)->Arg(10)->Arg(20)->ArgName("size");
} // namespace
