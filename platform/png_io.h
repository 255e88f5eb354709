// PNG files of RGB565 frames: screenshots of the back buffer, and reading
// them back in tests. Written with libpng.
//
// Here: PNG write/read of RGB565 frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat
{
// Writes an RGB565 image (stride in pixels) as an 8-bit RGB PNG; false on error.
bool WriteRgb565Png(const std::string& path, const uint16_t* pixels, int width, int height, int stride);
// Reads a PNG into 8-bit RGB triplets; false on error.
bool ReadPngRgb(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb);
// Expands one RGB565 pixel to 8-bit channels the way the screenshot does.
void Rgb565ToRgb(uint16_t p, uint8_t& r, uint8_t& g, uint8_t& b);
}
