// Stand-ins for what the map renderer expects of the map scene: a camera with
// settable points, and an icon cache that makes solid icon textures and
// renders texts with the GUI's font into luminance-alpha textures (white
// glyphs, a dark rim when raised), as the scene's caches do. Header only, so
// the benchmarks can use them too.
#pragma once

#include "core/str.h"
#include "core/text_convert.h"
#include "gui/font.h"
#include "render/scene_hooks.h"
#include "sgl/context.h"
#include "sgl/texture.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class FakeViewCamera : public IViewCamera
{
public:
    const CVector3& GetEye() const override { return eye; }
    const CVector3& GetTarget() const override { return target; }
    const CVector3& GetUp() const override { return up; }
    const CVector3& GetGroundVertical() const override { return groundVertical; }
    const CVector3& GetVehiclePoint() const override { return vehicle; }
    const CVector3& GetDirectionPoint() const override { return direction; }
    const CVector3* GetGroundCorners() const override { return corners; }
    u32 GetMode() const override { return mode; }
    bool IsCentred() const override { return centred; }
    CFixed GetEyeDistance() const override { return eyeDistance; }

    CVector3 eye;
    CVector3 target;
    CVector3 up{CFixed(), CFixed::FromInt(1), CFixed()};
    CVector3 groundVertical{CFixed(), CFixed(), CFixed::FromInt(1)};
    CVector3 vehicle;
    CVector3 direction;
    CVector3 corners[4];
    u32 mode = 0;
    bool centred = false;
    CFixed eyeDistance;
};

class FakeIconCache : public IIconCache
{
public:
    static constexpr int kTextWidth = 256;
    static constexpr int kTextHeight = 32;

    // Icons are 16 x 16 textures of one colour (0xAABBGGRR), a lighter frame
    // round them; unknown names give -1.
    void AddIcon(const CStr& name, u32 abgr) { m_iconColors[WideToUtf8String(name)] = abgr; }

    i32 GetIconTexture(const CStr& imageName, i32* sizeOut) override
    {
        const std::string key = WideToUtf8String(imageName);
        const auto color = m_iconColors.find(key);
        if (color == m_iconColors.end())
            return -1;
        if (sizeOut)
            *sizeOut = 16;
        auto found = m_icons.find(key);
        if (found != m_icons.end())
            return static_cast<i32>(found->second);
        std::vector<u8> rgba(16 * 16 * 4);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const bool frame = x < 2 || y < 2 || x > 13 || y > 13;
                u8* p = &rgba[static_cast<size_t>(y * 16 + x) * 4];
                for (int c = 0; c < 4; ++c)
                    p[c] = static_cast<u8>(color->second >> (8 * c));
                if (frame)
                    p[0] = p[1] = p[2] = 255;
            }
        const u32 id = Upload(GL_RGBA, 16, 16, rgba.data());
        m_icons[key] = id;
        return static_cast<i32>(id);
    }

    bool GetTextTexture(const CStr& text, const CStr& fontName, i32 size, bool raised, TextTexture& out) override
    {
        ++textRequests;
        lastFontName = fontName;
        lastRaised = raised;
        // Cached by text and style, as the scene's cache does.
        const std::string key = WideToUtf8String(text) + (raised ? "\x01" : "");
        const auto cached = m_texts.find(key);
        if (cached != m_texts.end())
        {
            out = cached->second;
            return true;
        }
        CFont* font = LoadFont(fontName, false, false);
        if (!font || !font->HasFace())
            return false;
        font->UseHeight(size);
        // Coverage, then the texture as luminance and alpha.
        std::vector<u8> coverage(kTextWidth * kTextHeight, 0);
        Pen pen{&coverage, 2 * 64, 2};
        for (const char16_t* p = text; p && *p; ++p)
        {
            i32 advanceX = 0;
            i32 advanceY = 0;
            font->GetGlyph(*p, &advanceX, &advanceY, &Pen::Blit, &pen);
            pen.x += advanceX;
        }
        const int used = std::min(kTextWidth, static_cast<int>(pen.x >> 6) + 3);
        std::vector<u8> la(kTextWidth * kTextHeight * 2, 0);
        for (int y = 0; y < kTextHeight; ++y)
            for (int x = 0; x < kTextWidth; ++x)
            {
                const u8 ink = coverage[static_cast<size_t>(y * kTextWidth + x)];
                u8 rim = 0;
                if (raised)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                        {
                            const int sx = x + dx, sy = y + dy;
                            if (sx >= 0 && sy >= 0 && sx < kTextWidth && sy < kTextHeight)
                                rim = std::max(rim, coverage[static_cast<size_t>(sy * kTextWidth + sx)]);
                        }
                u8* p = &la[static_cast<size_t>(y * kTextWidth + x) * 2];
                p[0] = ink;                       // luminance: white glyph, dark rim
                p[1] = std::max(ink, rim);        // alpha
            }
        out.textureId = Upload(GL_LUMINANCE_ALPHA, kTextWidth, kTextHeight, la.data());
        SglMarkTextureInvertible();
        out.s0 = CFixed();
        out.t0 = CFixed();
        out.s1 = CFixed(static_cast<double>(used) / kTextWidth);
        out.t1 = CFixed::FromInt(1);
        m_texts[key] = out;
        return true;
    }

    int textRequests = 0;
    CStr lastFontName;
    bool lastRaised = false;

private:
    struct Pen
    {
        std::vector<u8>* coverage;
        i64 x;    // 26.6
        int top;

        static void Blit(const FT_Bitmap& bitmap, i32 left, i32 top, void* context)
        {
            auto* pen = static_cast<Pen*>(context);
            for (unsigned r = 0; r < bitmap.rows; ++r)
                for (unsigned c = 0; c < bitmap.width; ++c)
                {
                    const i64 x = (pen->x >> 6) + left + c;
                    const i64 y = pen->top + top + static_cast<i64>(r);
                    if (x < 0 || y < 0 || x >= kTextWidth || y >= kTextHeight)
                        continue;
                    u8& dst = (*pen->coverage)[static_cast<size_t>(y * kTextWidth + x)];
                    dst = std::max(dst, bitmap.buffer[r * static_cast<unsigned>(bitmap.pitch) + c]);
                }
        }
    };

    static u32 Upload(u32 format, int width, int height, const u8* pixels)
    {
        u32 id = 0;
        SglGenTextures(1, &id);
        SglBindTexture(GL_TEXTURE_2D, id);
        SglTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
        return id;
    }

    std::map<std::string, u32> m_iconColors;
    std::map<std::string, u32> m_icons;
    std::map<std::string, TextTexture> m_texts;
};
