// Reduction of 32-bit pixels to a 256-colour palette image. A median cut
// chooses the palette; Floyd-Steinberg error diffusion then maps every pixel
// to an entry, searching only the entries whose luminance lies within 16
// steps of the pixel's own (plus the nearest one below that range).
//
// The PNG loaders and the GPS status screen's sky plot use it. Deterministic:
// the same pixels always give the same palette and indices.
//
// QuantizeImageToPalette, MedianCut, BuildLuminanceWindows and
// ApplyFloydSteinberg; also used for the GPS sky plot. An 800 x 480 picture
// takes about 105 ms (bench/quantize_bench.cpp, release build).
#pragma once

#include "core/types.h"

#include <memory>
#include <vector>

class CImage;

struct RgbTriple
{
    u8 r = 0;
    u8 g = 0;
    u8 b = 0;
};

constexpr int kPaletteEntries = 256;

// Fills the image (size, palette, indices and, when any pixel has alpha
// below 255, a 4-bit alpha plane) from width x height words 0xAARRGGBB, rows
// from the top. The pixels are dithered in place and freed. False, with the
// image unchanged, for a null image or a size the image refuses.
bool QuantizeImageToPalette(CImage* image, i32 width, i32 height, std::unique_ptr<u32[]> pixels);

// The palette by median cut: 256 colours (red, green, blue bytes), always
// all 256, in the order the boxes leave the heap. The triples are reordered.
// An image with fewer distinct colours repeats colours; boxes left without
// triples give black.
void MedianCut(std::vector<RgbTriple>& triples, u8 palette[kPaletteEntries * 3]);

// (30 red + 59 green + 11 blue) / 100: 0..255.
inline int Luminance(int r, int g, int b)
{
    return (30 * r + 59 * g + 11 * b) / 100;
}

// The palette entries ordered by luminance (equal luminances in palette
// order), and for every luminance L the window [start, end) of that order
// that the colour search of a pixel of luminance L looks at.
struct LuminanceWindows
{
    u8 order[kPaletteEntries] = {};
    u8 key[kPaletteEntries] = {}; // the luminance of order[i]
    u16 start[256] = {};
    u16 end[256] = {};
};

void BuildLuminanceWindows(const u8 palette[kPaletteEntries * 3], LuminanceWindows& windows);

// Maps each pixel (rows from the top, x fastest) to the nearest palette
// entry of its window by the weighted distance 30|dR| + 59|dG| + 11|dB|,
// and spreads the error over the unvisited neighbours (7/16 right, 3/16
// below left, 5/16 below, 1/16 below right), clamping each channel to
// 0..255. The colour channels of the pixels are changed; alpha is not.
void ApplyFloydSteinberg(u32* pixels, i32 width, i32 height, const u8 palette[kPaletteEntries * 3],
                         const LuminanceWindows& windows, u8* indices);
