/*
 * Fills the byte tables that replace per-pixel arithmetic and keeps the display gamma of the
 * process. SetDisplayGamma computes an 8-bit curve, then folds it with channel expansion and
 * truncation into a table with one entry per 16-bit pixel, which ApplyDisplayGamma only has to
 * index. The expansion tables must be built before that pixel table, and SetDisplayGamma sees to
 * it itself; code that reads the colour tables directly has to call InitColorTables first.
 */
#include "gui/color_tables.h"

#include <cmath>
#include <mutex>

uint8_t SglColorTables::expand1[2];
uint8_t SglColorTables::expand4[16];
uint8_t SglColorTables::expand5[32];
uint8_t SglColorTables::expand6[64];
uint8_t SglColorTables::multiply[256 * 256];
uint8_t SglColorTables::saturate[1024];
uint8_t SglColorTables::lerp4[16 * 16 * 16];
uint8_t SglColorTables::bias[4][256];

namespace
{
// Bias table pairs per row parity: offsets (0, 6) on even rows, (4, 2) on odd.
const uint8_t* const kDitherPairs[2][2] = {
    {SglColorTables::bias[0], SglColorTables::bias[3]},
    {SglColorTables::bias[2], SglColorTables::bias[1]},
};

std::once_flag g_tablesBuilt;

// Both tables are filled directly, not through GammaCorrectPixel, because the expansion tables
// hold only zeros until BuildTables has run.
DisplayGamma MakeIdentityGamma()
{
    DisplayGamma g{};
    for (int i = 0; i < 256; ++i)
        g.gammaTable[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 65536; ++i)
        g.pixelTable[i] = static_cast<uint16_t>(i);
    g.gammaValue = 1.0f;
    g.gammaActive = false;
    return g;
}

DisplayGamma g_displayGamma = MakeIdentityGamma();

// The pixel table from the 8-bit table; the channel expansion needs the
// colour tables.
void BuildGammaPixels()
{
    for (int i = 0; i < 65536; ++i)
        g_displayGamma.pixelTable[i] = GammaCorrectPixel(static_cast<uint16_t>(i), g_displayGamma.gammaTable);
}

void BuildTables()
{
    for (int i = 0; i < 16; ++i)
        SglColorTables::expand4[i] = static_cast<uint8_t>(i * 17);
    for (int i = 0; i < 32; ++i)
        SglColorTables::expand5[i] = static_cast<uint8_t>(i * 255 / 31);
    for (int i = 0; i < 64; ++i)
        SglColorTables::expand6[i] = static_cast<uint8_t>(i * 255 / 63);
    SglColorTables::expand1[0] = 0;
    SglColorTables::expand1[1] = 255;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            SglColorTables::multiply[a * 256 + b] = static_cast<uint8_t>(a * b / 255);
    // The division truncates towards zero, so a falling step rounds towards c: k 5, r 0, c 10
    // gives 10 + (-50 / 15) = 7.
    for (int k = 0; k < 16; ++k)
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                SglColorTables::lerp4[(k * 16 + r) * 16 + c] = static_cast<uint8_t>(c + k * (r - c) / 15);
    for (int i = 0; i < 1024; ++i)
        SglColorTables::saturate[i] = static_cast<uint8_t>(i < 255 ? i : 255);
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 256; ++i)
        {
            const int v = i + 2 * d;
            SglColorTables::bias[d][i] = static_cast<uint8_t>(v < 255 ? v : 255);
        }
}
} // namespace

const uint8_t* const* SglColorTables::ditherRow = kDitherPairs[0];

// One pointer serves all drawing and keeps the row last set, so a dithering loop calls this before
// each row.
void SglColorTables::SetDitherRow(int y)
{
    ditherRow = kDitherPairs[y & 1];
}

void InitColorTables()
{
    std::call_once(g_tablesBuilt, BuildTables);
}

const DisplayGamma& GetDisplayGamma()
{
    return g_displayGamma;
}

void SetDisplayGamma(float g)
{
    InitColorTables();
    g_displayGamma.gammaValue = g;
    g_displayGamma.gammaActive = (g != 1.0f);
    if (!g_displayGamma.gammaActive)
    {
        for (int i = 0; i < 256; ++i)
            g_displayGamma.gammaTable[i] = static_cast<uint8_t>(i);
        BuildGammaPixels();
        return;
    }
    // Only the curve uses the replacement; gammaValue keeps the g that was passed.
    if (!(g > 0.0f))   // also catches NaN
        g = 0.01f;
    const float inv = 1.0f / g;
    // With g 2, i 64 gives sqrt(64 / 255) * 255 = 127.7, so entries 64 to 67 hold 127. Entry 0 is
    // computed as 1, which puts 15 in entries 0 to 3.
    for (int i = 0; i < 256; i += 4)
    {
        const float x = static_cast<float>(i == 0 ? 1 : i) * 0.003921569f;
        const float v = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(inv)) * 255.0);
        // Clamp in floating point so that no out-of-range value is converted.
        int step = 0;
        if (v >= 255.0f)
            step = 255;
        else if (v > 0.0f)
            step = static_cast<int>(v);
        for (int k = 0; k < 4; ++k)
            g_displayGamma.gammaTable[i + k] = static_cast<uint8_t>(step);
    }
    BuildGammaPixels();
}

// Needs the expansion tables. Under gamma 2 a red of 8 expands to 65, maps to 127 and is cut to
// 15. An identity table returns the pixel unchanged, since the shift undoes the expansion: 30
// expands to 246, and 246 >> 3 is 30.
uint16_t GammaCorrectPixel(uint16_t pixel, const uint8_t* table)
{
    const int r = table[SglColorTables::expand5[pixel >> 11]] >> 3;
    const int g = table[SglColorTables::expand6[(pixel >> 5) & 63]] >> 2;
    const int b = table[SglColorTables::expand5[pixel & 31]] >> 3;
    return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

void ApplyDisplayGamma(uint16_t* pixels, int32_t count)
{
    const uint16_t* table = g_displayGamma.pixelTable;
    for (int32_t i = 0; i < count; ++i)
        pixels[i] = table[pixels[i]];
}
