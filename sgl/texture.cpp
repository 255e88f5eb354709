/*
 * Keeps the texture objects and converts uploaded pixels into the texel formats that the spans
 * sample. An id from SglGenTextures is only a number until SglBindTexture makes its object and
 * points the surface at it; SglTexImage2D then fills one level of whichever texture is bound. The
 * surface holds plain pointers into these objects, so freeing goes through FreeImage and
 * FreeObject, which clear those pointers first. The object table, the id count and the ring of
 * freed ids are shared by all of these functions.
 */
#include "sgl/texture.h"

#include "sgl/context.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
SglTextureObject* g_textureObjects[kSglMaxTextures];
// One past the highest id in use, and so the next new id once the ring is empty. Binding a higher
// id raises it too.
uint32_t g_textureCount = 0;

// Freed ids, handed out again first. Empty when both indexes are equal, full
// when the write index is one behind the read index: it holds 8191 ids.
uint16_t g_freeTextureIds[kSglMaxTextures];
uint16_t g_freeRead = 0;
uint16_t g_freeWrite = 0;

uint16_t NextRingIndex(uint16_t i)
{
    return static_cast<uint16_t>((i + 1) % kSglMaxTextures);
}

// Queues a freed id; false when the ring is full (the id is then not kept).
bool PushFreeId(uint32_t id)
{
    // One slot stays unused, because a completely filled ring would have equal indexes and look
    // empty.
    const uint16_t next = NextRingIndex(g_freeWrite);
    if (next == g_freeRead)
        return false;
    g_freeTextureIds[g_freeWrite] = static_cast<uint16_t>(id);
    g_freeWrite = next;
    return true;
}

// The surface must never keep a pointer to a freed image or level table.
void ForgetImage(const SglTexLevel* image)
{
    SglSurface* s = g_sglContext.surface;
    if (s && s->level0 == image)
        s->level0 = nullptr;
}

// Takes the pointer by reference so that the owner's level slot becomes null along with the image.
void FreeImage(SglTexLevel*& image)
{
    if (!image)
        return;
    ForgetImage(image);
    delete[] image->texels;
    delete image;
    image = nullptr;
}

void FreeObject(uint32_t id)
{
    SglTextureObject*& object = g_textureObjects[id];
    if (!object)
        return;
    for (SglTexLevel*& image : object->levels)
        FreeImage(image);
    SglSurface* s = g_sglContext.surface;
    // levels is an array inside the object, so the surface's pointer to it would dangle after the
    // delete below. FreeImage clears level0 only where it matches a freed image.
    if (s && s->levels == object->levels)
    {
        s->levels = nullptr;
        s->level0 = nullptr;
    }
    delete object;
    object = nullptr;
}

// image may be null, for an object whose level 0 has not been uploaded; level0 is then null as
// well.
void PointSurfaceAt(SglTextureObject* object, SglTexLevel* image)
{
    if (SglSurface* s = g_sglContext.surface)
    {
        s->level0 = image;
        s->levels = object->levels;
    }
}

// One source pixel converted into one texel.
using Converter = void (*)(const uint8_t* src, uint8_t* dst);

// Writes the low byte first whatever the host's byte order, and needs no alignment of dst.
void StoreU16(uint8_t* dst, uint16_t v)
{
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
}

// Keeps the top 5, 6 and 5 bits without rounding: (255, 128, 64) gives 0xF800 | 0x0400 | 0x0008 =
// 0xFC08.
uint16_t To565(const uint8_t* rgb)
{
    return static_cast<uint16_t>(((rgb[0] & 0xF8) << 8) | ((rgb[1] & 0xFC) << 3) | (rgb[2] >> 3));
}

void CopyByte(const uint8_t* src, uint8_t* dst)
{
    dst[0] = src[0];
}

// Reads three bytes only, so it also serves RGBA sources, whose alpha is stepped over by
// sourceBytes.
void RgbTo565(const uint8_t* src, uint8_t* dst)
{
    StoreU16(dst, To565(src));
}

void RgbToBgra(const uint8_t* src, uint8_t* dst)
{
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    dst[3] = 255;
}

// Keeps the high nibble of each component: red 255, green 128, blue 64, alpha 255 gives 0xFF84.
void RgbaTo4444(const uint8_t* src, uint8_t* dst)
{
    StoreU16(dst, static_cast<uint16_t>(((src[3] >> 4) << 12) | ((src[0] >> 4) << 8) | ((src[1] >> 4) << 4) |
                                        (src[2] >> 4)));
}

void RgbaToBgra(const uint8_t* src, uint8_t* dst)
{
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    dst[3] = src[3];
}

// The source is luminance, then alpha: luminance 0x80 with alpha 0xFF packs to 0xF8.
void LumAlphaTo44(const uint8_t* src, uint8_t* dst)
{
    dst[0] = static_cast<uint8_t>((src[1] & 0xF0) | (src[0] >> 4));
}

void BgrToBgra(const uint8_t* src, uint8_t* dst)
{
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 255;
}

void CopyFour(const uint8_t* src, uint8_t* dst)
{
    std::memcpy(dst, src, 4);
}

// Pairs a converter with the format code of the texels it writes and the bytes to advance per
// source pixel. The size of the written texel comes from SglTexelSize(code), so code and converter
// must agree.
struct Conversion
{
    Converter convert = nullptr;
    uint8_t code = 0;
    int sourceBytes = 0;
};

// The converter for an upload; convert is null for an unknown format.
Conversion ChooseConversion(uint32_t format, uint32_t internalFormat)
{
    switch (format)
    {
    case GL_ALPHA:
        return {CopyByte, kSglTexA8, 1};
    case GL_RGB:
        // The second test compares GL codes as numbers: GL_RGBA4 (0x8056) and above become 565,
        // while GL_RGB8 (0x8051) lies below it and gets 32-bit texels.
        if (internalFormat == GL_RGB5 || internalFormat >= GL_RGBA4)
            return {RgbTo565, kSglTexRgb565, 3};
        return {RgbToBgra, kSglTexBgra8888, 3};
    case GL_RGBA:
        if (internalFormat == GL_RGB5)
            return {RgbTo565, kSglTexRgb565, 4};
        if (internalFormat == GL_RGBA4)
            return {RgbaTo4444, kSglTexArgb4444, 4};
        return {RgbaToBgra, kSglTexBgra8888, 4};
    case GL_LUMINANCE:
        return {CopyByte, kSglTexL8, 1};
    case GL_LUMINANCE_ALPHA:
        return {LumAlphaTo44, kSglTexLa44, 2};
    case GL_BGR:
        return {BgrToBgra, kSglTexBgra8888, 3};
    case GL_BGRA:
        return {CopyFour, kSglTexBgra8888, 4};
    default:
        return {};
    }
}

// log2 of a power of two in 1..1024, else -1.
int Log2Size(int32_t size)
{
    for (int k = 0; k <= 10; ++k)
        if (size == (1 << k))
            return k;
    return -1;
}
} // namespace

int SglTexelSize(uint8_t format)
{
    switch (format)
    {
    case kSglTexBgra8888:
        return 4;
    case kSglTexRgb565:
    case kSglTexArgb4444:
        return 2;
    case kSglTexL8:
    case kSglTexA8:
    case kSglTexLa44:
        return 1;
    default:
        return 0;
    }
}

SglTextureObject* SglTextureById(uint32_t id)
{
    // Tests against the table size, not g_textureCount, since slots without an object hold null.
    return id < kSglMaxTextures ? g_textureObjects[id] : nullptr;
}

uint32_t SglTextureCount()
{
    return g_textureCount;
}

void SglGenTextures(int32_t /*count*/, uint32_t* ids)
{
    if (!SglHasContext())
    {
        SglSetError(GL_INVALID_OPERATION);
        return;
    }
    if (!ids)
    {
        SglSetError(GL_INVALID_VALUE);
        return;
    }
    // Freed ids first; those bound again since they were freed are dropped.
    while (g_freeRead != g_freeWrite)
    {
        const uint16_t id = g_freeTextureIds[g_freeRead];
        g_freeRead = NextRingIndex(g_freeRead);
        // SglBindTexture accepts ids that were not handed out, so a queued id may have an object
        // again; giving it out would make two users share one texture.
        if (!g_textureObjects[id])
        {
            ids[0] = id;
            return;
        }
    }
    if (g_textureCount >= kSglMaxTextures)
    {
        SglSetError(GL_INVALID_OPERATION);
        return;
    }
    // Only the number is reserved here. The slot stays null until the first bind.
    ids[0] = g_textureCount;
    g_textureObjects[g_textureCount] = nullptr;
    ++g_textureCount;
}

void SglBindTexture(uint32_t /*target*/, uint32_t id)
{
    if (!SglHasContext())
    {
        SglSetError(GL_INVALID_OPERATION);
        return;
    }
    if (id >= kSglMaxTextures)
    {
        SglSetError(GL_INVALID_VALUE);
        return;
    }
    SglTextureObject* object = id < g_textureCount ? g_textureObjects[id] : nullptr;
    if (!object)
    {
        // Allocation comes before any change to the table, the count or the binding, so a failure
        // leaves them all as they were.
        object = new (std::nothrow) SglTextureObject;
        if (!object)
        {
            SglSetError(GL_OUT_OF_MEMORY);
            return;
        }
        object->id = id;
    }
    if (id >= g_textureCount)
    {
        // Binding id 7 with a count of 3 nulls slots 3 to 7 and makes the count 8. The fill covers
        // the slot of id itself, so the object must be stored after it.
        std::fill(g_textureObjects + g_textureCount, g_textureObjects + id + 1, nullptr);
        g_textureCount = id + 1;
    }
    g_textureObjects[id] = object;
    PointSurfaceAt(object, object->levels[0]);
    g_sglContext.boundTexture = id;
}

void SglDeleteTextures(int32_t /*count*/, const uint32_t* ids)
{
    if (!SglHasContext())
    {
        SglSetError(GL_INVALID_OPERATION);
        return;
    }
    if (!ids)
    {
        SglSetError(GL_INVALID_VALUE);
        return;
    }
    const uint32_t id = ids[0];
    // Texture 0 is the one bound in place of a deleted texture, so it is kept here.
    if (id == 0 || id >= g_textureCount)
        return;
    if (id == g_sglContext.boundTexture)
        SglBindTexture(GL_TEXTURE_2D, 0);
    SglTextureObject* object = g_textureObjects[id];
    // An id whose object is already gone ends here, so deleting it twice in a row does not queue
    // it twice.
    if (!object)
        return;
    if (object->id != id)
    {
        SglSetError(GL_INVALID_OPERATION);
        return;
    }
    FreeObject(id);
    if (!PushFreeId(id))
        SglSetError(GL_INVALID_OPERATION);
}

// Frees texture 0 too and leaves boundTexture unchanged. The next SglTexImage2D finds no object
// for that id and makes one again through SglBindTexture.
void SglDeleteAllTextures()
{
    for (uint32_t id = 0; id < g_textureCount; ++id)
    {
        if (!g_textureObjects[id])
            continue;
        FreeObject(id);
        if (!PushFreeId(id))
        {
            SglSetError(GL_INVALID_OPERATION);
            return;
        }
    }
    g_textureCount = 0;
}

void SglFreeTextureStorage()
{
    // Walks the whole table rather than stopping at g_textureCount; FreeObject skips null slots.
    // Equal ring indexes then empty the ring, whatever its entries still hold.
    for (uint32_t id = 0; id < kSglMaxTextures; ++id)
        FreeObject(id);
    g_textureCount = 0;
    g_freeRead = 0;
    g_freeWrite = 0;
}

void SglTexImage2D(uint32_t /*target*/, uint32_t level, uint32_t internalFormat, int32_t width, int32_t height,
                   int32_t /*border*/, uint32_t format, uint32_t /*type*/, const void* pixels)
{
    if (!SglHasContext())
    {
        SglSetError(GL_INVALID_OPERATION);
        return;
    }
    if (level >= static_cast<uint32_t>(kSglMaxTexLevels))
    {
        SglSetError(GL_INVALID_VALUE);
        return;
    }
    const uint32_t bound = g_sglContext.boundTexture;
    // The bound id can lack an object, for instance after SglDeleteAllTextures. Binding it again
    // creates the object and points the surface at it.
    if (!SglTextureById(bound))
    {
        SglBindTexture(GL_TEXTURE_2D, bound);
        if (!SglTextureById(bound))
            return;   // the object could not be made; the bind recorded why
    }
    SglTextureObject* object = g_textureObjects[bound];
    const int log2W = Log2Size(width);
    const int log2H = Log2Size(height);
    // Size and format are checked before the level's image is touched, so a rejected upload keeps
    // the old texels.
    if (log2W < 0 || log2H < 0)
    {
        SglSetError(GL_INVALID_VALUE);
        return;
    }
    const Conversion conversion = ChooseConversion(format, internalFormat);
    if (!conversion.convert)
    {
        SglSetError(GL_INVALID_ENUM);
        return;
    }
    const int texelSize = SglTexelSize(conversion.code);
    const size_t texelCount = static_cast<size_t>(width) * static_cast<size_t>(height);

    // A reference to the level's slot: FreeImage nulls it, which sends a change of format or size
    // into the allocating branch below.
    SglTexLevel*& image = object->levels[level];
    if (image && (image->format != conversion.code || image->log2Width != log2W || image->log2Height != log2H))
        FreeImage(image);
    if (image)
    {
        // Same format and size: the memory, invertMask and the surface's pointers stay valid.
        // Clearing gives null pixels the same zero texels as a new image.
        std::memset(image->texels, 0, texelCount * texelSize);
    }
    else
    {
        auto* fresh = new (std::nothrow) SglTexLevel;
        uint8_t* texels = new (std::nothrow) uint8_t[texelCount * texelSize]();
        // Either allocation may have failed alone; deleting the null one does nothing. An old
        // image of another shape is already freed by now, so the level stays empty.
        if (!fresh || !texels)
        {
            delete fresh;
            delete[] texels;
            SglSetError(GL_OUT_OF_MEMORY);
            return;
        }
        fresh->log2Width = static_cast<uint8_t>(log2W);
        fresh->log2Height = static_cast<uint8_t>(log2H);
        fresh->format = conversion.code;
        // Higher levels take over level 0's mask as it is at this moment, so level 0 should be
        // uploaded and marked first. A new level 0 starts with 0.
        if (level > 0 && object->levels[0])
            fresh->invertMask = object->levels[0]->invertMask;
        fresh->texels = texels;
        image = fresh;
        // The surface follows the image just made, even for a level above 0:
        // callers that build a chain of levels bind the texture again.
        PointSurfaceAt(object, image);
    }
    if (!pixels)
        return;
    const auto* src = static_cast<const uint8_t*>(pixels);
    uint8_t* dst = image->texels;
    // The source is read as tightly packed pixels with no padding between rows. For GL_RGB into
    // 565, each turn moves src by 3 bytes and dst by 2.
    for (size_t i = 0; i < texelCount; ++i)
    {
        conversion.convert(src, dst);
        src += conversion.sourceBytes;
        dst += texelSize;
    }
}

void SglTexParameter(uint32_t /*target*/, uint32_t name, CFixed value)
{
    switch (name)
    {
    case GL_TEXTURE_MAG_FILTER:
    {
        const bool nearest = value == CFixed::FromInt(GL_NEAREST);
        const bool linear = value == CFixed::FromInt(GL_LINEAR);
        if (!nearest && !linear)
        {
            SglSetError(GL_INVALID_ENUM);
            return;
        }
        // The filter belongs to the context and the surface, not to the bound texture object. A
        // value other than the two accepted ones has returned above with both unchanged.
        g_sglContext.textureFilter = nearest ? GL_NEAREST : GL_LINEAR;
        if (SglSurface* s = g_sglContext.surface)
            s->bilinear = linear;
        return;
    }
    case GL_TEXTURE_MIN_FILTER:
        g_sglContext.textureFilter = GL_NEAREST;
        return;
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
        return;
    default:
        SglSetError(GL_INVALID_ENUM);
        return;
    }
}
