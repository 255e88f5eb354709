// Palette quantisation: the median-cut palette, the luminance windows of the
// colour search and Floyd-Steinberg error diffusion.
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/image_quantize.h"
#include "tests/gui/surface_test_util.h"
#include "tools/apiwrite/synthetic_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

namespace
{
std::unique_ptr<u32[]> Copy(const std::vector<u32>& pixels)
{
    std::unique_ptr<u32[]> p(new u32[pixels.size()]);
    std::copy(pixels.begin(), pixels.end(), p.get());
    return p;
}

u32 PaletteColour(const u8* palette, int index)
{
    return 0xFF000000u | (u32{palette[index * 3]} << 16) | (u32{palette[index * 3 + 1]} << 8) |
           palette[index * 3 + 2];
}

std::map<u32, int> PaletteCounts(const u8* palette)
{
    std::map<u32, int> counts;
    for (int i = 0; i < 256; ++i)
        ++counts[PaletteColour(palette, i)];
    return counts;
}

// A palette whose entries all have the given colours, the first ones first.
std::vector<u8> Palette(const std::vector<u32>& colours, u32 rest)
{
    std::vector<u8> p;
    for (int i = 0; i < 256; ++i)
    {
        const u32 c = i < static_cast<int>(colours.size()) ? colours[i] : rest;
        p.push_back(static_cast<u8>(c >> 16));
        p.push_back(static_cast<u8>(c >> 8));
        p.push_back(static_cast<u8>(c));
    }
    return p;
}
} // namespace

TEST(Quantize, LuminanceWeightsTheChannels)
{
    struct Case
    {
        int r, g, b, luminance;
    };
    const Case cases[] = {
        {255, 0, 0, 76}, {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 255, 0, 150}, {0, 0, 255, 28}, {10, 10, 10, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Luminance(c.r, c.g, c.b), c.luminance) << c.r << "," << c.g << "," << c.b;
}

TEST(Quantize, MedianCutAlwaysGivesAllEntries)
{
    struct Case
    {
        const char* what;
        std::vector<u32> pixels;
        std::map<u32, int> palette; // colour -> entries
    };
    const u32 red = 0xFFFF0000, blue = 0xFF0000FF, teal = 0xFF108080, grey = 0xFF7F7F7F, black = 0xFF000000;
    std::vector<u32> halves(256, red);
    std::fill(halves.begin() + 128, halves.end(), blue);
    const std::vector<Case> cases = {
        // Four pixels make four boxes of one; the other 252 boxes are empty.
        {"fewer pixels than entries", {red, blue, teal, grey}, {{red, 1}, {blue, 1}, {teal, 1}, {grey, 1}, {black, 252}}},
        {"one colour, 256 pixels", std::vector<u32>(256, teal), {{teal, 256}}},
        {"one colour, 300 pixels", std::vector<u32>(300, grey), {{grey, 256}}},
        {"two colours, half each", halves, {{red, 128}, {blue, 128}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<RgbTriple> triples;
        for (u32 p : c.pixels)
            triples.push_back({static_cast<u8>(p >> 16), static_cast<u8>(p >> 8), static_cast<u8>(p)});
        u8 palette[768];
        MedianCut(triples, palette);
        EXPECT_EQ(PaletteCounts(palette), c.palette);
    }
}

TEST(Quantize, LuminanceWindowsHoldEveryEntryWithin16StepsAndTheNearestBelow)
{
    // Checked against the rules directly, for palettes with gaps, clusters,
    // ties and extremes.
    std::vector<std::vector<u8>> palettes;
    palettes.push_back(Palette({}, 0xFF808080));                         // one luminance everywhere
    palettes.push_back(Palette({0xFF000000}, 0xFFFFFFFF));               // black and white
    palettes.push_back(Palette({0xFF101010, 0xFF202020}, 0xFF303030));   // all dark
    palettes.push_back(Palette({0xFFF0F0F0}, 0xFFE0E0E0));               // all bright
    std::vector<u8> random(768);
    u32 state = 7;
    for (u8& v : random)
    {
        state = state * 1103515245u + 12345u;
        v = static_cast<u8>(state >> 16);
    }
    palettes.push_back(random);

    for (size_t p = 0; p < palettes.size(); ++p)
    {
        SCOPED_TRACE(testing::Message() << "palette " << p);
        const u8* palette = palettes[p].data();
        LuminanceWindows w;
        BuildLuminanceWindows(palette, w);
        // The order: by luminance, ties in palette order.
        for (int i = 0; i < 256; ++i)
        {
            const int e = w.order[i];
            EXPECT_EQ(w.key[i], Luminance(palette[e * 3], palette[e * 3 + 1], palette[e * 3 + 2]));
            if (i > 0)
            {
                EXPECT_TRUE(std::make_tuple(w.key[i - 1], w.order[i - 1]) < std::make_tuple(w.key[i], w.order[i]));
            }
        }
        for (int L = 0; L < 256; ++L)
        {
            SCOPED_TRACE(testing::Message() << "L " << L);
            const int s = w.start[L], e = w.end[L];
            ASSERT_LT(s, e);
            ASSERT_LE(e, 256);
            for (int i = 0; i < 256; ++i)
            {
                if (w.key[i] >= L - 16 && w.key[i] <= L + 16)
                {
                    EXPECT_TRUE(i >= s && i < e) << "entry at " << i << " key " << int(w.key[i]);
                }
            }
            // The window starts at the last entry below L - 16 when there is
            // one below its range, and ends at the first entry above L + 16.
            if (s > 0)
            {
                EXPECT_LT(w.key[s], L - 16);
            }
            if (e < 256)
            {
                EXPECT_GT(w.key[e], L + 16);
            }
        }
    }
}

TEST(Quantize, FloydSteinbergSpreadsTheErrorWithFloorShiftsAndClamping)
{
    // Black is entry 0, white every other entry. A grey of 200 has only black
    // in its window (white's luminance is more than 16 above), so the error
    // of 200 goes on: right 200 + 87 and below 200 + 62 clamp to 255, below
    // right 200 + 12 = 212, whose window again holds black alone.
    {
        const std::vector<u8> palette = Palette({0xFF000000}, 0xFFFFFFFF);
        LuminanceWindows w;
        BuildLuminanceWindows(palette.data(), w);
        std::vector<u32> pixels(4, 0xFFC8C8C8);
        u8 indices[4] = {9, 9, 9, 9};
        ApplyFloydSteinberg(pixels.data(), 2, 2, palette.data(), w, indices);
        EXPECT_EQ(std::vector<u8>(indices, indices + 4), (std::vector<u8>{0, 1, 1, 0}));
        EXPECT_EQ(pixels, (std::vector<u32>{0xFFC8C8C8, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFD4D4D4}));
    }
    // A negative error shifts toward minus infinity: -10 x 7 >> 4 = -5, not
    // -4. Alpha stays as it was.
    {
        const std::vector<u8> palette = Palette({}, 0xFF646464);
        LuminanceWindows w;
        BuildLuminanceWindows(palette.data(), w);
        std::vector<u32> pixels = {0x805A5A5A, 0x405A5A5A};
        u8 indices[2] = {};
        ApplyFloydSteinberg(pixels.data(), 2, 1, palette.data(), w, indices);
        EXPECT_EQ(pixels[1], 0x40555555u);
        EXPECT_EQ(indices[0], 0);
        EXPECT_EQ(indices[1], 0);
    }
}

TEST(Quantize, FloydSteinbergPicksTheFirstNearestEntryOfTheWindow)
{
    // The colour search against a plain scan of each window in order, on a
    // busy picture whose palette has many entries of near luminance.
    constexpr int kW = 64, kH = 48;
    const std::vector<u32> photo = MakePhotoLikeImage(kW, kH, /*seed=*/5);
    std::vector<RgbTriple> triples;
    for (u32 p : photo)
        triples.push_back({static_cast<u8>(p >> 16), static_cast<u8>(p >> 8), static_cast<u8>(p)});
    u8 palette[768];
    MedianCut(triples, palette);
    LuminanceWindows w;
    BuildLuminanceWindows(palette, w);

    std::vector<u32> pixels = photo;
    std::vector<u8> indices(photo.size());
    ApplyFloydSteinberg(pixels.data(), kW, kH, palette, w, indices.data());

    // Replays the diffusion with the plain scan, checking each choice.
    std::vector<int> work[3];
    for (int ch = 0; ch < 3; ++ch)
        for (u32 p : photo)
            work[ch].push_back(static_cast<int>((p >> (16 - 8 * ch)) & 0xFF));
    for (int y = 0; y < kH; ++y)
    {
        for (int x = 0; x < kW; ++x)
        {
            const size_t at = static_cast<size_t>(y) * kW + x;
            const int v[3] = {work[0][at], work[1][at], work[2][at]};
            const int L = Luminance(v[0], v[1], v[2]);
            int best = -1, bestDistance = 0;
            for (int i = w.start[L]; i < w.end[L]; ++i)
            {
                const u8* c = palette + w.order[i] * 3;
                const int d = 30 * std::abs(c[0] - v[0]) + 59 * std::abs(c[1] - v[1]) + 11 * std::abs(c[2] - v[2]);
                if (best < 0 || d < bestDistance)
                {
                    best = w.order[i];
                    bestDistance = d;
                }
            }
            ASSERT_EQ(indices[at], best) << "pixel " << x << "," << y;
            const struct
            {
                int dx, dy, weight;
            } spread[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
            for (int ch = 0; ch < 3; ++ch)
            {
                const int error = v[ch] - palette[best * 3 + ch];
                for (const auto& s : spread)
                {
                    if (x + s.dx < 0 || x + s.dx >= kW || y + s.dy >= kH)
                        continue;
                    int& n = work[ch][at + static_cast<size_t>(s.dy * kW + s.dx)];
                    n = std::clamp(n + ((error * s.weight) >> 4), 0, 255);
                }
            }
        }
    }
}

TEST(Quantize, FewColoursAreReproducedExactly)
{
    // Sixteen colours in blocks: each gets an entry of its own and every
    // pixel maps to it without error, so nothing is dithered.
    std::vector<u32> pixels(32 * 8);
    std::vector<u32> colours;
    for (int i = 0; i < 16; ++i)
        colours.push_back(0xFF000000u | static_cast<u32>((i * 16) << 16) | static_cast<u32>((255 - i * 13) << 8) |
                          static_cast<u32>(i * 5));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = colours[(i % 32) / 2];
    CGraphics g;
    Released<CImage> image(new CImage(&g, 0, 0));
    ASSERT_TRUE(QuantizeImageToPalette(image.get(), 32, 8, Copy(pixels)));
    ASSERT_EQ(image->GetWidth(), 32);
    ASSERT_EQ(image->GetHeight(), 8);
    EXPECT_EQ(image->Alpha(), nullptr);
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(PaletteColour(image->Palette(), image->Pixels()[i]), pixels[i]) << "pixel " << i;
}

TEST(Quantize, PhotoLikeImageStaysCloseAndIsDeterministic)
{
    constexpr int kW = 160, kH = 120;
    const std::vector<u32> photo = MakePhotoLikeImage(kW, kH);
    std::set<u32> distinct(photo.begin(), photo.end());
    ASSERT_GT(distinct.size(), 5000u); // far more colours than the palette holds

    CGraphics g;
    Released<CImage> first(new CImage(&g, 0, 0));
    Released<CImage> second(new CImage(&g, 0, 0));
    ASSERT_TRUE(QuantizeImageToPalette(first.get(), kW, kH, Copy(photo)));
    ASSERT_TRUE(QuantizeImageToPalette(second.get(), kW, kH, Copy(photo)));

    const size_t count = photo.size();
    EXPECT_EQ(std::vector<u8>(first->Palette(), first->Palette() + 768),
              std::vector<u8>(second->Palette(), second->Palette() + 768));
    EXPECT_EQ(std::vector<u8>(first->Pixels(), first->Pixels() + count),
              std::vector<u8>(second->Pixels(), second->Pixels() + count));

    // Mean absolute difference per channel between each pixel and its
    // palette colour. Dithering trades a little per-pixel error for the
    // right average colour, so this is measured as a bound, not zero.
    double sum = 0;
    std::set<int> used;
    for (size_t i = 0; i < count; ++i)
    {
        const int index = first->Pixels()[i];
        used.insert(index);
        const u32 p = photo[i];
        const u8* c = first->Palette() + index * 3;
        sum += std::abs(static_cast<int>((p >> 16) & 0xFF) - c[0]) + std::abs(static_cast<int>((p >> 8) & 0xFF) - c[1]) +
               std::abs(static_cast<int>(p & 0xFF) - c[2]);
    }
    const double meanError = sum / (3.0 * count);
    EXPECT_LT(meanError, 6.0); // 4.6 when written
    EXPECT_GT(used.size(), 200u);

    // Averaged over 8 x 8 blocks, the dithered picture keeps its colour.
    double blockSum = 0;
    int blocks = 0;
    for (int by = 0; by + 8 <= kH; by += 8)
    {
        for (int bx = 0; bx + 8 <= kW; bx += 8)
        {
            for (int ch = 0; ch < 3; ++ch)
            {
                int original = 0, quantised = 0;
                for (int y = by; y < by + 8; ++y)
                {
                    for (int x = bx; x < bx + 8; ++x)
                    {
                        const size_t i = static_cast<size_t>(y) * kW + x;
                        original += static_cast<int>((photo[i] >> (16 - 8 * ch)) & 0xFF);
                        quantised += first->Palette()[first->Pixels()[i] * 3 + ch];
                    }
                }
                blockSum += std::abs(original - quantised) / 64.0;
                ++blocks;
            }
        }
    }
    EXPECT_LT(blockSum / blocks, 3.0); // 2.2 when written
}

TEST(Quantize, RefusesWhatNoImageCanHold)
{
    CGraphics g;
    Released<CImage> image(new CImage(&g, 0, 0));
    EXPECT_FALSE(QuantizeImageToPalette(nullptr, 2, 2, Copy({1, 2, 3, 4})));
    EXPECT_FALSE(QuantizeImageToPalette(image.get(), 0, 2, Copy({1, 2})));
    EXPECT_FALSE(QuantizeImageToPalette(image.get(), 2, 2, nullptr));
    EXPECT_FALSE(image->HasPixels());
}
