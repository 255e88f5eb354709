// The icon textures of one style sheet: point-of-interest icons by category
// id (through the sheet's "point" records), favourite icons by kind and
// type, any image by file name, and the sheet's text atlas. Icons are
// square PNG files at the top of the virtual file system ("/" + name),
// uploaded as 16-bit RGBA with a mipmap chain; a texture is made on first
// use and kept until the cache goes. The map view keeps a cache per sheet.
// Main thread only.
//
// Here: CIconCache (the renderer's IIconCache: icon textures and the text
// atlas): GetIconFileName, GetIconTextureById, GetFavoriteIconTexture by
// (kind, type), GetIconTexture; DecodePngSquare over gui/png_image's
// DecodePng, LoadIconPng, UploadIconTexture as RGBA4 with 2x2 box levels,
// DownsampleRgba2x2.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "render/scene_hooks.h"
#include "scene/text_atlas.h"

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

class CStyleSheet;

// The icon of a category without a "point" record of its own.
inline constexpr char16_t kDefaultIconName[] = u"night_poi.png";
// The icon of a favourite that brings no picture.
inline constexpr char16_t kFavouriteIconPath[] = u"/fav.png";
// PNG alphas at or below this are transparent, at or above the other opaque.
constexpr u8 kIconAlphaClear = 16;
constexpr u8 kIconAlphaOpaque = 240;

// Decodes a square PNG into side x side pixels of bytes R, G, B, A, rows
// from the bottom, alphas near 0 and 255 snapped to them. Empty (side 0) for
// no bytes, a broken file or a picture that is not square.
std::vector<u8> DecodePngSquare(const u8* data, size_t size, i32& side);
// The same for the file "/" + name of the virtual file system.
std::vector<u8> LoadIconPng(const CStr& name, i32& side);
// Each byte of target pixel (x, y) is the mean (rounded down) of the same
// byte of source pixels (2x, 2y) .. (2x + 1, 2y + 1); target has side n.
void DownsampleRgba2x2(const u8* source, u8* target, i32 side);
// A new texture of the pixels (side x side, RGBA) stored as RGBA4 with box
// filtered levels down to 1 x 1; -1, making nothing, when they cannot be
// stored (no pixels, or a side the renderer cannot hold).
i32 UploadIconTexture(std::vector<u8> pixels, i32 side);

class CIconCache : public IIconCache
{
public:
    // The sheet must outlive the cache.
    explicit CIconCache(const CStyleSheet* sheet);
    ~CIconCache() override;
    CIconCache(const CIconCache&) = delete;
    CIconCache& operator=(const CIconCache&) = delete;

    // With useStyle, the file name of the sheet's "point" record of the id
    // (empty without one); otherwise the default icon's.
    CStr GetIconFileName(u32 id, bool useStyle) const;
    // The icon of a category: its record's file, else the icon of id 0 (the
    // default icon), which is not stored under the unknown id. -1 when the
    // picture cannot be had.
    i32 GetIconTextureById(u32 id);
    // A favourite's icon, by its set's id and its type: the type's picture
    // (PNG bytes), or the default favourite icon without one.
    i32 GetFavoriteIconTexture(u32 setId, const CStrA& image, u32 subKey);
    // IIconCache: any picture by file name; sizeOut gets its side (0 when
    // it cannot be had, which is not cached).
    i32 GetIconTexture(const CStr& imageName, i32* sizeOut) override;
    // IIconCache: a label text from the atlas, with the halo when raised.
    // The atlas has one face and size (the label face at 25 pixels); the
    // face name and size asked for only tell the renderer's texts apart.
    bool GetTextTexture(const CStr& text, const CStr& fontName, i32 size, bool raised, TextTexture& out) override;

    CTextAtlas& GetTextAtlas() { return m_atlas; }

private:
    const CStyleSheet* m_sheet;
    std::map<u32, u32> m_iconsById;
    std::map<std::pair<u32, u32>, u32> m_favourites;   // (set id, type) -> texture
    std::map<CStr, std::pair<u32, i32>> m_iconsByName; // texture, side
    CTextAtlas m_atlas;
};
