// Decodes arbitrary bytes as a raster tile payload. Half of the inputs get a
// length word that fits them, so mutations reach the LZMA stream and the
// block behind it.
#include "mapdata/raster_tile.h"
#include "mapdata/raster_format.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> payload(data, data + size);
    if (size >= kRasterPayloadStreamAt && (data[size - 1] & 1) == 0)
    {
        const uint32_t length = static_cast<uint32_t>(size - kRasterPayloadLzmaAt);
        for (int i = 0; i < 4; ++i)
            payload[i] = static_cast<uint8_t>(length >> (8 * i));
    }
    const uint8_t* image = DecodeRasterTile(payload.data(), payload.size());
    if (image)
    {
        // The whole picture is there to read.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < kRasterImageSize; i += 997)
            sum = static_cast<uint8_t>(sum + image[i]);
    }
    return 0;
}
