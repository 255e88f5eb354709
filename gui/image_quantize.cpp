#include "gui/image_quantize.h"

#include "gui/image.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
// One box of the median cut: a range of the triple array with its bounds.
struct Box
{
    size_t start = 0;
    size_t count = 0;
    int channel = 0; // the widest channel: 0 red, 1 green, 2 blue
    int extent = 0;  // its maximum - minimum
    u32 sequence = 0;
};

u8 Channel(const RgbTriple& t, int channel)
{
    return channel == 0 ? t.r : channel == 1 ? t.g : t.b;
}

Box MakeBox(const std::vector<RgbTriple>& triples, size_t start, size_t count, u32 sequence)
{
    Box box;
    box.start = start;
    box.count = count;
    box.sequence = sequence;
    if (count == 0)
        return box;
    int lo[3] = {255, 255, 255};
    int hi[3] = {0, 0, 0};
    for (size_t i = start; i < start + count; ++i)
    {
        const RgbTriple& t = triples[i];
        lo[0] = std::min<int>(lo[0], t.r);
        hi[0] = std::max<int>(hi[0], t.r);
        lo[1] = std::min<int>(lo[1], t.g);
        hi[1] = std::max<int>(hi[1], t.g);
        lo[2] = std::min<int>(lo[2], t.b);
        hi[2] = std::max<int>(hi[2], t.b);
    }
    const int red = hi[0] - lo[0];
    const int green = hi[1] - lo[1];
    const int blue = hi[2] - lo[2];
    if (blue > red && blue > green)
        box.channel = 2;
    else if (green > red)
        box.channel = 1;
    else
        box.channel = 0;
    box.extent = box.channel == 0 ? red : box.channel == 1 ? green : blue;
    return box;
}

// Heap order: the larger extent first; among equal extents the box made
// first, so the palette does not depend on the heap's internals.
bool HeapLess(const Box& a, const Box& b)
{
    if (a.extent != b.extent)
        return a.extent < b.extent;
    return a.sequence > b.sequence;
}

u8 ClampChannel(int v)
{
    return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Adds the scaled error to the colour channels of one pixel.
void Diffuse(u32& pixel, int errR, int errG, int errB, int weight)
{
    const int r = static_cast<int>((pixel >> 16) & 0xFF) + ((errR * weight) >> 4);
    const int g = static_cast<int>((pixel >> 8) & 0xFF) + ((errG * weight) >> 4);
    const int b = static_cast<int>(pixel & 0xFF) + ((errB * weight) >> 4);
    pixel = (pixel & 0xFF000000u) | (u32{ClampChannel(r)} << 16) | (u32{ClampChannel(g)} << 8) | ClampChannel(b);
}
} // namespace

void MedianCut(std::vector<RgbTriple>& triples, u8 palette[kPaletteEntries * 3])
{
    std::vector<Box> heap;
    heap.reserve(kPaletteEntries + 1);
    u32 sequence = 0;
    heap.push_back(MakeBox(triples, 0, triples.size(), sequence++));
    while (heap.size() < static_cast<size_t>(kPaletteEntries))
    {
        std::pop_heap(heap.begin(), heap.end(), HeapLess);
        const Box box = heap.back();
        heap.pop_back();
        const size_t m = (box.count + 1) / 2;
        if (m > 0 && m < box.count)
        {
            const int channel = box.channel;
            auto first = triples.begin() + static_cast<std::ptrdiff_t>(box.start);
            std::nth_element(first, first + static_cast<std::ptrdiff_t>(m),
                             first + static_cast<std::ptrdiff_t>(box.count),
                             [channel](const RgbTriple& a, const RgbTriple& b)
                             { return Channel(a, channel) < Channel(b, channel); });
        }
        heap.push_back(MakeBox(triples, box.start, m, sequence++));
        std::push_heap(heap.begin(), heap.end(), HeapLess);
        heap.push_back(MakeBox(triples, box.start + m, box.count - m, sequence++));
        std::push_heap(heap.begin(), heap.end(), HeapLess);
    }
    for (int i = 0; i < kPaletteEntries; ++i)
    {
        std::pop_heap(heap.begin(), heap.end(), HeapLess);
        const Box box = heap.back();
        heap.pop_back();
        u64 sum[3] = {0, 0, 0};
        for (size_t j = box.start; j < box.start + box.count; ++j)
        {
            sum[0] += triples[j].r;
            sum[1] += triples[j].g;
            sum[2] += triples[j].b;
        }
        const u64 divisor = box.count ? box.count : 1;
        for (int c = 0; c < 3; ++c)
            palette[i * 3 + c] = static_cast<u8>(sum[c] / divisor);
    }
}

void BuildLuminanceWindows(const u8 palette[kPaletteEntries * 3], LuminanceWindows& w)
{
    // The entries sorted by luminance; a stable sort keeps equal keys in
    // palette order.
    std::vector<std::pair<int, int>> sorted(kPaletteEntries);
    for (int i = 0; i < kPaletteEntries; ++i)
        sorted[i] = {Luminance(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]), i};
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });
    for (int i = 0; i < kPaletteEntries; ++i)
    {
        w.key[i] = static_cast<u8>(sorted[i].first);
        w.order[i] = static_cast<u8>(sorted[i].second);
    }

    for (int L = 0; L < 256; ++L)
    {
        // The first entry at or above L; past them all, the first entry for
        // dark values and the last for bright ones.
        int found = 0;
        while (found < kPaletteEntries && w.key[found] < L)
            ++found;
        if (found == kPaletteEntries)
            found = L < 128 ? 0 : kPaletteEntries - 1;
        // Back to the last entry below L - 16 (or the first entry).
        int start = found;
        while (start > 0 && w.key[start] >= L - 16)
            --start;
        int end = found;
        while (end < kPaletteEntries && w.key[end] <= L + 16)
            ++end;
        if (start == end)
            ++end;
        w.start[L] = static_cast<u16>(start);
        w.end[L] = static_cast<u16>(end);
    }
}

void ApplyFloydSteinberg(u32* pixels, i32 width, i32 height, const u8 palette[kPaletteEntries * 3],
                         const LuminanceWindows& windows, u8* indices)
{
    // The palette colours in window order, so the search reads them in sequence.
    int sortedR[kPaletteEntries], sortedG[kPaletteEntries], sortedB[kPaletteEntries];
    for (int i = 0; i < kPaletteEntries; ++i)
    {
        const u8* c = palette + windows.order[i] * 3;
        sortedR[i] = c[0];
        sortedG[i] = c[1];
        sortedB[i] = c[2];
    }
    for (i32 y = 0; y < height; ++y)
    {
        for (i32 x = 0; x < width; ++x)
        {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            const u32 pixel = pixels[at];
            const int r = static_cast<int>((pixel >> 16) & 0xFF);
            const int g = static_cast<int>((pixel >> 8) & 0xFF);
            const int b = static_cast<int>(pixel & 0xFF);
            const int L = Luminance(r, g, b);

            // The nearest entry of the window, the first in window order
            // winning ties. The window is sorted by luminance, and the
            // weighted distance is at least 100 x (luminance gap - 1), so the
            // search runs outward from L and stops on each side once that
            // bound reaches the best distance found.
            const int start = windows.start[L];
            const int end = windows.end[L];
            int middle = start;
            while (middle < end && windows.key[middle] < L)
                ++middle;
            int best = -1;
            int bestDistance = INT_MAX;
            for (int i = middle; i < end; ++i)
            {
                if (100 * (windows.key[i] - L - 1) >= bestDistance)
                    break;
                const int distance =
                    30 * std::abs(sortedR[i] - r) + 59 * std::abs(sortedG[i] - g) + 11 * std::abs(sortedB[i] - b);
                if (distance < bestDistance)
                {
                    best = i;
                    bestDistance = distance;
                }
            }
            for (int i = middle - 1; i >= start; --i)
            {
                if (100 * (L - windows.key[i] - 1) >= bestDistance)
                    break;
                const int distance =
                    30 * std::abs(sortedR[i] - r) + 59 * std::abs(sortedG[i] - g) + 11 * std::abs(sortedB[i] - b);
                if (distance <= bestDistance) // earlier in the window: wins a tie
                {
                    best = i;
                    bestDistance = distance;
                }
            }
            indices[at] = windows.order[best];

            const int errR = r - sortedR[best];
            const int errG = g - sortedG[best];
            const int errB = b - sortedB[best];
            if (errR == 0 && errG == 0 && errB == 0)
                continue;
            if (x + 1 < width)
                Diffuse(pixels[at + 1], errR, errG, errB, 7);
            if (y + 1 < height)
            {
                const size_t below = at + static_cast<size_t>(width);
                if (x > 0)
                    Diffuse(pixels[below - 1], errR, errG, errB, 3);
                Diffuse(pixels[below], errR, errG, errB, 5);
                if (x + 1 < width)
                    Diffuse(pixels[below + 1], errR, errG, errB, 1);
            }
        }
    }
}

bool QuantizeImageToPalette(CImage* image, i32 width, i32 height, std::unique_ptr<u32[]> pixels)
{
    if (!image || !pixels || width < 1 || height < 1 ||
        static_cast<i64>(width) * static_cast<i64>(height) > CImage::kMaxPixels)
        return false;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);

    u8 palette[kPaletteEntries * 3] = {};
    {
        // Alpha takes no part: transparent pixels count with their colour.
        std::vector<RgbTriple> triples(count);
        for (size_t i = 0; i < count; ++i)
        {
            const u32 p = pixels[i];
            triples[i] = {static_cast<u8>(p >> 16), static_cast<u8>(p >> 8), static_cast<u8>(p)};
        }
        MedianCut(triples, palette);
    }

    bool hasAlpha = false;
    for (size_t i = 0; i < count && !hasAlpha; ++i)
        hasAlpha = (pixels[i] >> 24) < 0xFF;

    u8* indices = image->AllocatePixels(width, height, hasAlpha);
    if (!indices)
        return false;
    std::memcpy(image->Palette(), palette, sizeof palette);
    if (hasAlpha)
    {
        // 4-bit alpha, two pixels a byte: even x in the low nibble.
        u8* plane = indices + count;
        const size_t rowBytes = static_cast<size_t>(width + 1) / 2;
        for (i32 y = 0; y < height; ++y)
        {
            for (i32 x = 0; x < width; ++x)
            {
                const u8 a = static_cast<u8>(pixels[static_cast<size_t>(y) * width + x] >> 28);
                plane[static_cast<size_t>(y) * rowBytes + x / 2] |= static_cast<u8>((x & 1) ? a << 4 : a);
            }
        }
    }

    LuminanceWindows windows;
    BuildLuminanceWindows(palette, windows);
    ApplyFloydSteinberg(pixels.get(), width, height, palette, windows, indices);
    return true;
}
