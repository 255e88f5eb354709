// The ".api" image reader: a head for CreateImage, a whole file for LoadImage,
// and the loaded image drawn scaled so every pixel read is exercised.
#include "gui/graphics.h"
#include "gui/image.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CGraphics* graphics = [] {
        CGraphics* g = new CGraphics;
        g->SetMode(4);
        g->CreateSurfaces(32, 24);
        return g;
    }();
    const CStrA bytes(data, static_cast<u32>(size));
    if (CImage* head = graphics->CreateImage(u"fuzz.api", bytes))
    {
        graphics->LoadImagePixels(head, bytes);
        head->Draw({0, 0, 1000, 1000}, {-3, -2, 40, 30}, {0, 0, 32, 24});
        head->Release();
    }
    if (CImage* image = graphics->LoadImage(bytes))
    {
        image->Draw({0, 0, image->GetWidth(), image->GetHeight()}, {1, 1, 9, 31}, {0, 0, 32, 24});
        image->Release();
    }
    return 0;
}
