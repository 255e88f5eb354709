#include "render/map_renderer.h"

void CMapRenderer::DrawFrame(const IStyleSheet& style, IIconCache* iconCache)
{
    (void)style;
    (void)iconCache;
}

void CMapRenderer::DrawReducedFrame(const IStyleSheet& style, IIconCache* iconCache)
{
    (void)style;
    (void)iconCache;
}
