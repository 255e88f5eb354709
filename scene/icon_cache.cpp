/*
 * Turns PNG bytes into textures with smaller levels and remembers the ids in three maps, keyed by
 * category id, by set id and type, and by file name. A lookup that misses reads, decodes and
 * uploads the picture, then stores the id only if the upload gave one, so a failed picture is
 * tried again at the next call. A failed read or decode reaches UploadIconTexture as an empty
 * vector with side 0, which becomes -1. The destructor deletes the ids in the maps, so callers
 * only borrow them.
 */
#include "scene/icon_cache.h"

#include "core/fsys.h"
#include "gui/png_image.h"
#include "scene/style_sheet.h"
#include "sgl/context.h"
#include "sgl/gl_constants.h"
#include "sgl/texture.h"

#include <memory>

std::vector<u8> DecodePngSquare(const u8* data, size_t size, i32& side)
{
    side = 0;
    if (!data || size == 0)
        return {};
    i32 width = 0;
    i32 height = 0;
    std::unique_ptr<u32[]> argb;
    if (!DecodePng(data, size, width, height, argb) || width != height || width <= 0)
        return {};
    std::vector<u8> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (i32 y = 0; y < height; ++y)
    {
        const u32* row = argb.get() + static_cast<size_t>(y) * static_cast<size_t>(width);
        // The rows are flipped: with a height of 4, source row 0 is written to output row 3 and
        // source row 3 to output row 0.
        u8* out = rgba.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 4;
        for (i32 x = 0; x < width; ++x, out += 4)
        {
            const u32 p = row[x];
            u8 alpha = static_cast<u8>(p >> 24);
            // An alpha of 245 becomes 255 and one of 10 becomes 0, while 128 passes unchanged.
            if (alpha >= kIconAlphaOpaque)
                alpha = 255;
            else if (alpha <= kIconAlphaClear)
                alpha = 0;
            // The source word holds alpha in its top byte: 0x80FF4020 is written as FF, 40, 20,
            // 80.
            out[0] = static_cast<u8>(p >> 16);
            out[1] = static_cast<u8>(p >> 8);
            out[2] = static_cast<u8>(p);
            out[3] = alpha;
        }
    }
    side = width;
    return rgba;
}

std::vector<u8> LoadIconPng(const CStr& name, i32& side)
{
    side = 0;
    const fsys::CFileRef file = fsys::CFileSystem::Instance().Open(CStr(u"/") + name);
    CStrA bytes;
    if (file.IsEmpty() || !file.ReadAll(bytes))
        return {};
    return DecodePngSquare(bytes.GetBytes(), bytes.GetLength(), side);
}

void DownsampleRgba2x2(const u8* source, u8* target, i32 side)
{
    // side is the target's, so a source row has 2 * side pixels of 4 bytes: 16 bytes for a target
    // side of 2.
    const size_t sourceRow = static_cast<size_t>(side) * 8;
    for (i32 y = 0; y < side; ++y)
        for (i32 x = 0; x < side; ++x)
        {
            const u8* a = source + static_cast<size_t>(y) * 2 * sourceRow + static_cast<size_t>(x) * 8;
            const u8* b = a + sourceRow;
            u8* t = target + (static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)) * 4;
            // The sum is taken as int, at most 1020, so it cannot overflow a byte before the
            // shift: 255, 255, 0, 0 gives 510 >> 2 = 127.
            for (int c = 0; c < 4; ++c)
                t[c] = static_cast<u8>((a[c] + a[c + 4] + b[c] + b[c + 4]) >> 2);
        }
}

i32 UploadIconTexture(std::vector<u8> pixels, i32 side)
{
    // The upload reads side * side * 4 bytes through a bare pointer, so a shorter buffer must be
    // turned away here.
    if (side <= 0 || pixels.size() < static_cast<size_t>(side) * static_cast<size_t>(side) * 4)
        return -1;
    u32 id = 0;
    SglGenTextures(1, &id);
    if (id == 0)
        return -1;
    SglBindTexture(GL_TEXTURE_2D, id);
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA4, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const SglTextureObject* object = SglTextureById(id);
    if (!object || !object->levels[0])
    {
        // A side the renderer cannot hold: no texture rather than one
        // without a picture.
        SglDeleteTextures(1, &id);
        return -1;
    }
    u32 level = 0;
    std::vector<u8> next;
    // A side of 64 adds levels 1 to 6 with sides 32 down to 1; a side of 1 has level 0 alone.
    while (side > 1)
    {
        side /= 2;
        next.resize(static_cast<size_t>(side) * static_cast<size_t>(side) * 4);
        DownsampleRgba2x2(pixels.data(), next.data(), side);
        // The level just made becomes the source of the next one, and the old source buffer is
        // reused as its target.
        pixels.swap(next);
        SglTexImage2D(GL_TEXTURE_2D, ++level, GL_RGBA4, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, CFixed::FromInt(GL_LINEAR));
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
    return static_cast<i32>(id);
}

CIconCache::CIconCache(const CStyleSheet* sheet) : m_sheet(sheet) {}

// Each id sits in one map under one key, because every miss uploads a texture of its own, so
// nothing is deleted twice here.
CIconCache::~CIconCache()
{
    for (const auto& [id, texture] : m_iconsById)
        SglDeleteTextures(1, &texture);
    for (const auto& [key, texture] : m_favourites)
        SglDeleteTextures(1, &texture);
    for (const auto& [name, icon] : m_iconsByName)
        SglDeleteTextures(1, &icon.first);
}

CStr CIconCache::GetIconFileName(u32 id, bool useStyle) const
{
    if (!useStyle)
        return CStr(kDefaultIconName);
    const IconStyleRecord* record = m_sheet ? m_sheet->FindIconStyle(id) : nullptr;
    return record ? record->fileName : CStr();
}

i32 CIconCache::GetIconTextureById(u32 id)
{
    const auto found = m_iconsById.find(id);
    if (found != m_iconsById.end())
        return static_cast<i32>(found->second);
    CStr name;
    // Id 0 never looks at the sheet, which ends the recursion of the last branch after one step,
    // even with a null sheet.
    if (id == 0)
        name = kDefaultIconName;
    else if (const IconStyleRecord* record = m_sheet ? m_sheet->FindIconStyle(id) : nullptr)
        name = record->fileName;
    else
        return GetIconTextureById(0);
    i32 side = 0;
    std::vector<u8> pixels = LoadIconPng(name, side);
    const i32 texture = UploadIconTexture(std::move(pixels), side);
    if (texture != -1)
        m_iconsById.emplace(id, static_cast<u32>(texture));
    return texture;
}

i32 CIconCache::GetFavoriteIconTexture(u32 setId, const CStrA& image, u32 subKey)
{
    // Set and type apart: a bigger type must not meet another set's key.
    const std::pair<u32, u32> key(setId, subKey);
    // The key alone decides: once a texture is stored, the image passed with later calls is not
    // looked at.
    const auto found = m_favourites.find(key);
    if (found != m_favourites.end())
        return static_cast<i32>(found->second);
    CStrA bytes = image;
    if (bytes.IsEmpty())
    {
        const fsys::CFileRef file = fsys::CFileSystem::Instance().Open(CStr(kFavouriteIconPath));
        if (file.IsEmpty() || !file.ReadAll(bytes))
            return -1;
    }
    i32 side = 0;
    std::vector<u8> pixels = DecodePngSquare(bytes.GetBytes(), bytes.GetLength(), side);
    const i32 texture = UploadIconTexture(std::move(pixels), side);
    if (texture != -1)
        m_favourites.emplace(key, static_cast<u32>(texture));
    return texture;
}

i32 CIconCache::GetIconTexture(const CStr& imageName, i32* sizeOut)
{
    const auto found = m_iconsByName.find(imageName);
    if (found != m_iconsByName.end())
    {
        if (sizeOut)
            *sizeOut = found->second.second;
        return static_cast<i32>(found->second.first);
    }
    i32 side = 0;
    std::vector<u8> pixels = LoadIconPng(imageName, side);
    const i32 texture = UploadIconTexture(std::move(pixels), side);
    // The test is on the texture, not on side, since a picture can decode with a valid side and
    // still fail to upload.
    if (sizeOut)
        *sizeOut = texture != -1 ? side : 0;
    if (texture != -1)
        m_iconsByName.emplace(imageName, std::make_pair(static_cast<u32>(texture), side));
    return texture;
}

bool CIconCache::GetTextTexture(const CStr& text, const CStr& /*fontName*/, i32 /*size*/, bool raised,
                                TextTexture& out)
{
    return m_atlas.GetTextTexture(text, raised, out);
}
