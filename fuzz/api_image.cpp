// Fuzz target for the ".api" image loader: the input is a whole file, given
// to the graphics context as the desktop and the help viewer give it (head
// first, then the whole file for the pixels).
#include "gui/graphics.h"
#include "gui/image.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CGraphics graphics;
    const CStrA bytes(data, static_cast<u32>(size));
    if (CImage* image = graphics.LoadImage(bytes))
    {
        // Everything the file claims must be there to read.
        const u8* p = image->Pixels();
        volatile u32 sum = 0;
        const size_t count = static_cast<size_t>(image->GetWidth()) * static_cast<size_t>(image->GetHeight());
        sum = sum + p[0] + p[count - 1] + image->Palette()[767];
        if (image->Alpha())
            sum = sum + image->Alpha()[CImage::AlphaPlaneSize(image->GetWidth(), image->GetHeight()) - 1];
        image->Release();
    }
    if (size >= 12)
    {
        if (CImage* head = graphics.CreateImage(u"fuzz", CStrA(data, 12)))
        {
            graphics.LoadImagePixels(head, bytes);
            head->Release();
        }
    }
    return 0;
}
