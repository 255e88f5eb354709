// Writes the program's palette images (".api", layout in gui/api_format.h):
// from palette, indices and an optional alpha plane, or from PNG files
// through the same decoder and quantiser the program uses. Used by the tests
// to build images in code and by the apiwrite command for the data kit.
//
//   ApiImage image = MakeApiImage(2, 1);
//   image.indices = {0, 1};
//   std::vector<uint8_t> bytes;
//   EncodeApiImage(image, /*compress=*/true, bytes);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ApiImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> palette; // 768 bytes: red, green, blue per entry
    std::vector<uint8_t> indices; // width x height, rows from the top
    std::vector<uint8_t> alpha;   // empty, or ((width + 1) / 2) x height nibbles
};

// An image of the size with a black palette, index 0 everywhere and no alpha.
ApiImage MakeApiImage(uint32_t width, uint32_t height);

// The bytes of the file; the body stored as it is or zlib-compressed. False
// when the arrays do not match the size or the size is outside the format.
bool EncodeApiImage(const ApiImage& image, bool compress, std::vector<uint8_t>& out);

// A PNG file's bytes decoded and quantised to 256 colours, as the program
// would load them. False with a message for data that does not decode.
bool ApiImageFromPng(const std::vector<uint8_t>& png, ApiImage& out, std::string& error);
