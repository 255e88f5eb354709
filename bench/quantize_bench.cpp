// Quantising a full-screen 800 x 480 picture to 256 colours (median cut and
// Floyd-Steinberg dithering), and loading the same picture from a PNG file
// (libpng decoding from memory, then quantising), as a skin background is
// loaded.
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/image_quantize.h"
#include "tools/apiwrite/png_encoder.h"
#include "tools/apiwrite/synthetic_image.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 480;

void BM_QuantizeScreen(benchmark::State& state)
{
    const std::vector<uint32_t> photo = MakePhotoLikeImage(kWidth, kHeight);
    CGraphics graphics;
    CImage* image = new CImage(&graphics, 0, 0);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<u32[]> pixels(new u32[photo.size()]);
        std::copy(photo.begin(), photo.end(), pixels.get());
        state.ResumeTiming();
        benchmark::DoNotOptimize(QuantizeImageToPalette(image, kWidth, kHeight, std::move(pixels)));
    }
    image->Release();
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_QuantizeScreen)->Unit(benchmark::kMillisecond);

void BM_LoadScreenPng(benchmark::State& state)
{
    const std::vector<uint32_t> photo = MakePhotoLikeImage(kWidth, kHeight);
    std::vector<uint8_t> png;
    if (!EncodeArgbPng(kWidth, kHeight, photo.data(), png))
    {
        state.SkipWithError("could not encode the picture");
        return;
    }
    CGraphics graphics;
    const CStrA bytes(png.data(), static_cast<u32>(png.size()));
    for (auto _ : state)
    {
        CImage* image = graphics.LoadImage(bytes);
        benchmark::DoNotOptimize(image);
        if (image)
            image->Release();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_LoadScreenPng)->Unit(benchmark::kMillisecond);
} // namespace
