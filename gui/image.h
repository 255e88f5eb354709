// The two kinds of drawable that an image piece of a control can hold: a
// palette image (CImage) and a solid colour fill (CBrush). Both draw into the
// back buffer of the graphics context that made them and are reference
// counted: created with one reference, deleted by the last Release.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/rect.h"

#include <memory>

class CGraphics;

class CDrawable
{
public:
    virtual i32 GetHeight() = 0;
    virtual i32 GetWidth() = 0;
    // Draws the source's size scaled to the destination, clipped to clip.
    virtual void Draw(const CRect& source, const CRect& destination, const CRect& clip) = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    virtual ~CDrawable() = default;
};

// A palette image: 256 colours, one index byte per pixel and an optional
// plane of 4-bit alpha values (two pixels per byte, even x in the low
// nibble). An image made from a file head carries the file name and has no
// pixels until it is first drawn.
class CImage : public CDrawable
{
public:
    // Images larger than this on either side are refused: the 16.16 steps of
    // drawing need the width and height shifted left by 16 to fit 32 bits.
    static constexpr i32 kMaxSide = 32767;
    // And no image holds more pixels than this (64 MiB of indices).
    static constexpr i64 kMaxPixels = i64{1} << 26;

    // One reference, no pixels. The size is clamped to 0..kMaxSide.
    CImage(CGraphics* owner, i32 width, i32 height, const CStr& name = CStr());

    i32 GetHeight() override { return m_height; }
    i32 GetWidth() override { return m_width; }
    void Draw(const CRect& source, const CRect& destination, const CRect& clip) override;
    void AddRef() override { ++m_references; }
    void Release() override;

    // Copies the 768 palette bytes (red, green, blue per entry), the
    // width x height indices and, when alpha is given, the alpha plane of
    // ((width + 1) / 2) x height bytes. False, with the image unchanged, for a
    // size outside 1..kMaxSide (or beyond kMaxPixels) or a null palette or
    // index array.
    bool SetPixels(i32 width, i32 height, const u8* palette, const u8* indices, const u8* alpha);
    // For loaders that fill the image in place: sets the size, drops the old
    // pixels and returns the new index array (width x height bytes) followed,
    // with alpha, by a zeroed alpha plane. Null, with the image unchanged, for
    // a size outside 1..kMaxSide or beyond kMaxPixels.
    u8* AllocatePixels(i32 width, i32 height, bool alpha);

    u8* Palette() { return m_palette; }
    const u8* Palette() const { return m_palette; }
    const u8* Pixels() const { return m_pixels.get(); }
    const u8* Alpha() const { return m_alpha; }
    bool HasPixels() const { return m_pixels != nullptr; }
    static size_t AlphaPlaneSize(i32 width, i32 height)
    {
        return static_cast<size_t>((width + 1) / 2) * static_cast<size_t>(height);
    }

    // Not empty while the pixels still have to be read from the skin files.
    const CStr& GetName() const { return m_name; }
    void SetName(const CStr& name) { m_name = name; }
    CGraphics* GetOwner() const { return m_owner; }
    i32 GetReferences() const { return m_references; }

private:
    ~CImage() override = default;

    i32 m_width = 0;
    i32 m_height = 0;
    i32 m_references = 1;
    u8 m_palette[256 * 3] = {};
    std::unique_ptr<u8[]> m_pixels; // indices, then the alpha plane when present
    u8* m_alpha = nullptr;          // into m_pixels, or null for an opaque image
    CStr m_name;
    CGraphics* m_owner = nullptr;
};

// A solid fill of one colour 0xAARRGGBB. It has no size of its own: it fills
// whatever destination it is drawn into.
class CBrush : public CDrawable
{
public:
    CBrush(CGraphics* owner, u32 colour) : m_owner(owner), m_colour(colour) {}

    i32 GetHeight() override { return 0; }
    i32 GetWidth() override { return 0; }
    // Fills the destination clipped to clip; the source is not used.
    void Draw(const CRect& source, const CRect& destination, const CRect& clip) override;
    void AddRef() override { ++m_references; }
    void Release() override;

    u32 GetColour() const { return m_colour; }
    i32 GetReferences() const { return m_references; }

private:
    ~CBrush() override = default;

    i32 m_references = 1;
    CGraphics* m_owner = nullptr;
    u32 m_colour = 0;
};
