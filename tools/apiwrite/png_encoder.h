// Encodes PNG files of any colour type, bit depth, transparency and
// interlacing with libpng, for test fixtures and the fuzz corpus.
#pragma once

#include <cstdint>
#include <vector>

struct PngSpec
{
    uint32_t width = 0;
    uint32_t height = 0;
    int colourType = 2; // libpng's PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bitDepth = 8;   // 1, 2, 4, 8 or 16 as the colour type allows
    bool interlaced = false;
    // width x height x channels samples, rows from the top; each below
    // 2^bitDepth. Palette images hold one index per pixel.
    std::vector<uint16_t> samples;
    std::vector<uint8_t> palette;      // palette images: red, green, blue per entry
    std::vector<uint8_t> paletteAlpha; // palette images: a tRNS alpha per entry (may be shorter)
    bool hasTransparentColour = false; // grey and RGB images: a tRNS colour
    uint16_t transparent[3] = {0, 0, 0}; // grey in [0]; or red, green, blue
};

// Channels per pixel for a colour type (1 for palette images).
int PngChannels(int colourType);

// False when libpng refuses the description (wrong sample count, bad depth).
bool EncodePng(const PngSpec& spec, std::vector<uint8_t>& out);

// An 8-bit RGBA PNG of words 0xAARRGGBB, rows from the top.
bool EncodeArgbPng(uint32_t width, uint32_t height, const uint32_t* pixels, std::vector<uint8_t>& out);
