// The one graphics context of the process. It owns the screen surfaces: an
// RGB565 back buffer that the user interface draws into, a device bitmap that
// stands for the screen while the context is in mode 1, and a text strip in
// which each run of text is rasterised before it is blended into the back
// buffer. It makes images and brushes, keeps a cache of font handles, and
// reports changed screen rectangles through a signal.
//
// Modes: 1 after construction (images and text are not drawn, brush fills go
// to the device bitmap); 4 once the application frame has set up the screen
// (everything draws into the back buffer, text with line markers); 3 only
// while one run of text is drawn.
//
// Main thread only.
//
// In: the screen size (CreateSurfaces); skin image files through the reader
// the desktop installs (SetImageFileReader); ".fnt" fonts from the fsys tree;
// ticks of plat::MainTimers() fired by the main loop (CTimer, timer.h).
// Out: CGraphics::Instance(): the back buffer (GetBackBuffer, stride width x 2
// rounded to 4), the 96- or 192-row text strip, the mode-1 device bitmap;
// CreateImage / LoadImage / LoadImagePixels (image_loading.cpp), CreateBrush,
// GetFont (a cache by FontKey; pixel size = size x 1.66, doubled on a
// high-resolution screen), NotifyRectChanged → m_onRectChanged, ApplyGamma
// (the display gamma of color_tables.h). CImage (image.h: palette and 4-bit
// alpha; Draw in 16.16 steps, bilinear when scaled and at least 3 x 3, 2 x 2
// dither), CBrush, CFontHandle (font_handle.h: DrawText with U+0002 x U+0003
// line markers, GetTextWidth, GetCharOffsets; right-to-left texts are
// measured shaped), CPixelBuffer; screen_flags.h holds g_bRightToLeft,
// g_bSmartphone and g_bHighResScreen.
//
// Safety: image sizes are capped (32767 a side, 2^26 pixels); a draw never
// reads outside the image (source sizes clamped); font sizing ends for flat
// bounding boxes and huge heights; a scale of 0 or less counts as 1.0.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"
#include "gui/rect.h"

#include <functional>
#include <map>
#include <vector>

class CBrush;
class CDesktop;
class CFontHandle;
class CImage;

// The font cache key. Ordered by face name (CStr::Compare), size, bold,
// italic and flag3; flag4 is kept but takes no part in the order, so requests
// that differ only in it share one handle.
struct FontKey
{
    CStr face;
    i32 size = 0;
    u8 bold = 0;
    u8 italic = 0;
    u8 flag3 = 0;
    u8 flag4 = 0;

    bool operator<(const FontKey& other) const;
};

class CGraphics
{
public:
    static constexpr i32 kTextStripRows = 96;
    static constexpr i32 kTextStripRowsHighRes = 192;
    static constexpr i32 kMaxSurfaceSide = 16384;

    CGraphics();
    virtual ~CGraphics();
    CGraphics(const CGraphics&) = delete;
    CGraphics& operator=(const CGraphics&) = delete;

    // The process-wide context, built on first use and destroyed at exit.
    static CGraphics& Instance();

    // An image of the size the head of an image file gives, without pixels,
    // carrying the name; its pixels are read when it is first drawn.
    virtual CImage* CreateImage(const CStr& name, const CStrA& data);
    // A complete image from a whole image file in memory; null when the file
    // cannot be read.
    virtual CImage* LoadImage(const CStrA& data);
    // Loads the pixels of an image made by CreateImage from the whole file.
    virtual void LoadImagePixels(CImage* image, const CStrA& data);
    // A brush of colour 0xAARRGGBB with one reference.
    virtual CBrush* CreateBrush(const u32& colour);
    // The shared handle for a face and style, with one reference for the
    // caller. The pixel size is size x 1.66 (size doubled first on a
    // high-resolution screen).
    virtual CFontHandle* GetFont(const CStr& face, i32 size, u8 bold, u8 italic, u8 flag3, u8 flag4);
    // Emits the rectangle-changed signal.
    virtual void NotifyRectChanged(CRect rect);
    // Passes that part of the back buffer through the display gamma table.
    virtual void ApplyGamma(const CRect& rect);

    // (Re)creates the device bitmap, back buffer and text strip for a size
    // (each side clamped to 0..kMaxSurfaceSide); all three share the stride.
    // The same size again changes nothing while the surfaces exist.
    void CreateSurfaces(i32 width, i32 height);
    // Releases the font handles of the cache and the surfaces; the size is kept.
    void ReleaseSurfaces();

    // The rectangle-changed signal; its handlers get (left, top, right, bottom).
    CSignalPtr<void(const CRect&)> m_onRectChanged;

    // The desktop this context serves. Images made by CreateImage read their
    // pixels through the image file reader that the desktop's set-up installs
    // (the skin-file locator's whole-file read); until one is installed they
    // draw nothing.
    void SetDesktop(CDesktop* desktop) { m_desktop = desktop; }
    CDesktop* GetDesktop() const { return m_desktop; }
    using ImageFileReader = std::function<bool(const CStr& name, CStrA& bytes)>;
    void SetImageFileReader(ImageFileReader reader) { m_imageFileReader = std::move(reader); }
    // Reads a skin image file by name; false without a reader.
    bool ReadImageFile(const CStr& name, CStrA& bytes) const;

    u8 m_smartphone = 0;
    u8 m_highRes = 0;
    // Logical dots per inch of the screen; -1 means the device is asked.
    i32 m_dpi = -1;

    i32 GetMode() const { return m_mode; }
    void SetMode(i32 mode) { m_mode = mode; }

    i32 GetWidth() const { return m_width; }
    i32 GetHeight() const { return m_height; }
    // Bytes per row of the back buffer and the text strip: width x 2 rounded
    // up to a multiple of 4.
    i32 GetStride() const { return m_stride; }
    i32 GetStridePixels() const { return m_stride / 2; }
    // Null until CreateSurfaces and after ReleaseSurfaces.
    u16* GetBackBuffer() { return m_backBuffer.empty() ? nullptr : m_backBuffer.data(); }
    u16* GetTextStrip() { return m_textStrip.empty() ? nullptr : m_textStrip.data(); }
    i32 GetTextStripRows() const { return m_textStripRows; }
    u16* GetDeviceBitmap() { return m_deviceBitmap.empty() ? nullptr : m_deviceBitmap.data(); }
    // The surface the drawing DC holds: the device bitmap in mode 1, the back
    // buffer otherwise.
    u16* GetDrawingSurface() { return m_mode == 1 ? GetDeviceBitmap() : GetBackBuffer(); }

    // Fills a rectangle of the drawing surface with an opaque colour (the
    // colour's alpha is not used), clipped to the surface.
    void FillRect(const CRect& rect, u32 colour);

    size_t FontCacheSize() const { return m_fontCache.size(); }

private:
    CDesktop* m_desktop = nullptr;
    ImageFileReader m_imageFileReader;
    std::map<FontKey, CFontHandle*> m_fontCache; // one reference each
    std::vector<u16> m_deviceBitmap;
    std::vector<u16> m_textStrip;
    std::vector<u16> m_backBuffer;
    i32 m_width = 0;
    i32 m_height = 0;
    i32 m_stride = 0;
    i32 m_textStripRows = 0;
    i32 m_mode = 1;
};
