/*
 * Keeps the pixel surfaces and the shared font handles that images, brushes and text draw with.
 * CreateSurfaces has to run first: until then the surface getters give null, and FillRect and
 * ApplyGamma return without effect. Both clip to m_width and m_height and then step by the stride,
 * which can be a pixel wider than the visible row. GetFont fills a cache that holds its own
 * reference to each handle; ReleaseSurfaces, which the destructor also runs, gives those
 * references back.
 */
#include "gui/graphics.h"

#include "gui/color_tables.h"
#include "gui/font.h"
#include "gui/font_handle.h"
#include "gui/image.h"

#include <algorithm>

bool FontKey::operator<(const FontKey& other) const
{
    const int byFace = face.Compare(other.face);
    if (byFace != 0)
        return byFace < 0;
    if (size != other.size)
        return size < other.size;
    if (bold != other.bold)
        return bold < other.bold;
    if (italic != other.italic)
        return italic < other.italic;
    return flag3 < other.flag3;
}

CGraphics::CGraphics()
{
    InitColorTables();
}

CGraphics::~CGraphics()
{
    ReleaseSurfaces();
}

CGraphics& CGraphics::Instance()
{
    static CGraphics graphics;
    return graphics;
}

CBrush* CGraphics::CreateBrush(const u32& colour)
{
    return new CBrush(this, colour);
}

CFontHandle* CGraphics::GetFont(const CStr& face, i32 size, u8 bold, u8 italic, u8 flag3, u8 flag4)
{
    const FontKey key{face, size, bold, italic, flag3, flag4};
    auto it = m_fontCache.find(key);
    if (it != m_fontCache.end())
    {
        it->second->AddRef();
        return it->second;
    }
    // Widened to 64 bits so that doubling and scaling cannot overflow before the clamp. Size 12
    // gives 1992 / 100 = 19 pixels, or 3984 / 100 = 39 on a high-resolution screen.
    const i64 scaled = m_highRes ? static_cast<i64>(size) * 2 : size;
    const i32 pixelSize = static_cast<i32>(std::clamp<i64>(scaled * 166 / 100, -0x7FFFFFFF, 0x7FFFFFFF));
    // A null font does not stop the handle from being made and cached: later requests with an
    // equal key get that same handle, and LoadFont is not tried again until the cache is emptied.
    CFont* font = LoadFont(face, bold != 0, italic != 0);
    if (font)
        font->UseHeight(pixelSize);
    CFontHandle* handle = new CFontHandle(this, font, pixelSize);
    m_fontCache.emplace(key, handle); // the cache's reference
    handle->AddRef();                 // the caller's
    return handle;
}

void CGraphics::NotifyRectChanged(CRect rect)
{
    CSignal::EmitOneArg(rect, m_onRectChanged);
}

void CGraphics::ApplyGamma(const CRect& rect)
{
    const DisplayGamma& gamma = GetDisplayGamma();
    u16* back = GetBackBuffer();
    if (m_mode == 1 || !back || !gamma.gammaActive)
        return;
    const CRect r = IntersectRect(rect, CRect{0, 0, m_width, m_height});
    if (r.IsEmpty())
        return;
    const i32 stride = GetStridePixels();
    for (i32 y = r.top; y < r.bottom; ++y)
    {
        u16* row = back + static_cast<size_t>(y) * static_cast<size_t>(stride);
        ApplyDisplayGamma(row + r.left, r.right - r.left);
    }
}

void CGraphics::CreateSurfaces(i32 width, i32 height)
{
    if (width == m_width && height == m_height && !m_backBuffer.empty())
        return;
    // Sizes come from the screen; anything beyond kMaxSurfaceSide is not one.
    m_width = std::clamp(width, 0, kMaxSurfaceSide);
    m_height = std::clamp(height, 0, kMaxSurfaceSide);
    // Width 101 gives 205 & ~3 = 204 bytes, a row of 102 pixels of which the last is padding.
    m_stride = (m_width * 2 + 3) & ~3;
    m_textStripRows = m_highRes ? kTextStripRowsHighRes : kTextStripRows;
    const size_t stridePixels = static_cast<size_t>(m_stride / 2);
    // Each new surface replaces the old one; a zero size gives no surfaces.
    std::vector<u16>(stridePixels * m_height).swap(m_deviceBitmap);
    std::vector<u16>(stridePixels * m_height).swap(m_backBuffer);
    std::vector<u16>(m_width > 0 ? stridePixels * m_textStripRows : 0).swap(m_textStrip);
    // A width without a height would leave a text strip but no back buffer; clearing it makes both
    // getters give null together.
    if (m_backBuffer.empty())
        m_textStrip.clear();
}

void CGraphics::ReleaseSurfaces()
{
    // Clearing the map only drops raw pointers, so the references are given back first. A handle
    // that a caller still holds lives on.
    for (auto& entry : m_fontCache)
        entry.second->Release();
    m_fontCache.clear();
    std::vector<u16>().swap(m_deviceBitmap);
    std::vector<u16>().swap(m_backBuffer);
    std::vector<u16>().swap(m_textStrip);
}

bool CGraphics::ReadImageFile(const CStr& name, CStrA& bytes) const
{
    return m_imageFileReader && m_imageFileReader(name, bytes);
}

void CGraphics::FillRect(const CRect& rect, u32 colour)
{
    u16* surface = GetDrawingSurface();
    if (!surface)
        return;
    const CRect r = IntersectRect(rect, CRect{0, 0, m_width, m_height});
    if (r.IsEmpty())
        return;
    const size_t stride = static_cast<size_t>(GetStridePixels());
    const u16 pixel = PackRgb565(static_cast<u8>(colour >> 16), static_cast<u8>(colour >> 8), static_cast<u8>(colour));
    for (i32 y = r.top; y < r.bottom; ++y)
        std::fill_n(surface + static_cast<size_t>(y) * stride + r.left, r.right - r.left, pixel);
}
