// Synthetic test pictures for the image tests and benchmarks: deterministic,
// photo-like content (smooth gradients, shaded discs, fine noise) that uses
// many thousands of colours, as a photographed skin background would.
#pragma once

#include <cstdint>
#include <vector>

// width x height opaque words 0xAARRGGBB, rows from the top; the same seed
// always gives the same picture.
std::vector<uint32_t> MakePhotoLikeImage(int width, int height, uint32_t seed = 1);
