// Byte lookup tables of the 16-bit RGB565 colour format and the display gamma.
//
// The software renderer and the GUI's own drawing share one set of tables:
// bit-depth expansion, the a*b/255 product, saturation, 4-bit interpolation and
// the biased values of the 2 x 2 ordered dither. They turn every per-pixel
// multiplication, division by 255 and bit-depth conversion into a lookup.
// InitColorTables builds them once per process; they are never freed.
//
// The display gamma is a 256-entry 8-bit table that the map frame and the GUI's
// back buffer pass their pixels through before they reach the screen.
//
// SglColorTables holds the tables; SetDisplayGamma and GammaCorrectPixel
// serve the gamma. InitColorTables may be called from any thread.
#pragma once

#include <cstdint>

// RGB565: red in bits 15-11, green in bits 10-5, blue in bits 4-0.
constexpr uint16_t PackRgb565(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

struct SglColorTables
{
    static uint8_t expand1[2];        // 0, 255
    static uint8_t expand4[16];       // i * 17
    static uint8_t expand5[32];       // floor(i * 255 / 31)
    static uint8_t expand6[64];       // floor(i * 255 / 63)
    static uint8_t multiply[256 * 256];   // [a * 256 + b] = floor(a * b / 255)
    static uint8_t saturate[1024];    // min(i, 255)
    static uint8_t lerp4[16 * 16 * 16];   // [(k * 16 + r) * 16 + c] = c + k * (r - c) / 15
    static uint8_t bias[4][256];      // min(i + d, 255) for d = 0, 2, 4, 6

    // The two bias tables of the row being drawn: ditherRow[x & 1][value].
    // Even rows add (0, 6), odd rows (4, 2): the dither matrix [[0, 6], [4, 2]].
    static const uint8_t* const* ditherRow;
    static void SetDitherRow(int y);

    // The dither offset of pixel (x, y).
    static constexpr int DitherOffset(int x, int y)
    {
        constexpr int kMatrix[2][2] = {{0, 6}, {4, 2}};
        return kMatrix[y & 1][x & 1];
    }

    static uint8_t Multiply(uint8_t a, uint8_t b) { return multiply[a * 256 + b]; }
    static uint8_t Lerp4(int k, int r, int c) { return lerp4[((k & 15) * 16 + (r & 15)) * 16 + (c & 15)]; }
};

// Builds SglColorTables unless they are built already. Safe to call from any
// thread; every call after the first returns at once.
void InitColorTables();

// The display gamma last set.
struct DisplayGamma
{
    uint8_t gammaTable[256];   // 8-bit in, 8-bit out; identity at gamma 1
    float gammaValue;          // the gamma last given to SetDisplayGamma
    bool gammaActive;          // that gamma differs from 1; the table is then applied
    // Every RGB565 pixel through gammaTable (GammaCorrectPixel), so that a
    // frame pass is one lookup per pixel.
    uint16_t pixelTable[65536];
};

const DisplayGamma& GetDisplayGamma();

// Rebuilds the gamma table for gamma g: a staircase of 64 steps of
// pow(i / 255, 1 / g) * 255, one step per four entries. A g of 0 or less (or
// not a number) builds the table for 0.01.
void SetDisplayGamma(float g);

// One RGB565 pixel through the gamma table (each channel expanded to 8 bits,
// looked up and truncated back).
uint16_t GammaCorrectPixel(uint16_t pixel, const uint8_t* table);

// Passes count pixels through the display gamma's pixel table in place.
void ApplyDisplayGamma(uint16_t* pixels, int32_t count);
