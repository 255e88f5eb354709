// Stand-ins for what the map renderer expects of the map scene: a camera with
// settable points, an icon cache that makes solid icon textures and renders
// texts with the GUI's font into luminance-alpha textures (white glyphs, a
// dark rim when raised), an icon cache that reads PNG icons from a folder,
// a label glyph cache, as the scene's caches do, and a drawing style; of
// navigation control and track recording: a route and a recorded track.
// Header only, so the benchmarks can use them too.
#pragma once

#include "core/str.h"
#include "core/text_convert.h"
#include "gui/font.h"
#include "gui/png_image.h"
#include "render/overlay_sources.h"
#include "render/scene_hooks.h"
#include "sgl/context.h"
#include "sgl/texture.h"
#include "tests/support/test_fonts.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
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

// A new texture of one level from 8-bit pixels of the format.
inline u32 UploadTestTexture(u32 format, int width, int height, const u8* pixels)
{
    u32 id = 0;
    SglGenTextures(1, &id);
    SglBindTexture(GL_TEXTURE_2D, id);
    SglTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    return id;
}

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
        const u32 id = UploadTestTexture(GL_RGBA, 16, 16, rgba.data());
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
        out.textureId = UploadTestTexture(GL_LUMINANCE_ALPHA, kTextWidth, kTextHeight, la.data());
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

    std::map<std::string, u32> m_iconColors;
    std::map<std::string, u32> m_icons;
    std::map<std::string, TextTexture> m_texts;
};

// Icons read from PNG files of a folder by name, as the scene's cache reads
// them from the top of the file system: square pictures only, rows stored
// bottom-up so that texture coordinate (0, 0) is the lower left corner. No
// text textures.
class PngIconCache : public IIconCache
{
public:
    explicit PngIconCache(std::string folder) : m_folder(std::move(folder)) {}

    i32 GetIconTexture(const CStr& imageName, i32* sizeOut) override
    {
        const std::string name = WideToUtf8String(imageName);
        const auto found = m_icons.find(name);
        if (found != m_icons.end())
        {
            if (sizeOut)
                *sizeOut = found->second.second;
            return static_cast<i32>(found->second.first);
        }
        if (sizeOut)
            *sizeOut = 0;
        const std::vector<unsigned char> bytes = ReadBinaryFile(m_folder + "/" + name);
        i32 width = 0;
        i32 height = 0;
        std::unique_ptr<u32[]> argb;
        if (bytes.empty() || !DecodePng(bytes.data(), bytes.size(), width, height, argb) || width != height)
            return -1;
        std::vector<u8> rgba(static_cast<size_t>(width) * height * 4);
        for (i32 y = 0; y < height; ++y)
            for (i32 x = 0; x < width; ++x)
            {
                const u32 p = argb[static_cast<size_t>(y) * width + x];
                u8* out = &rgba[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
                out[0] = static_cast<u8>(p >> 16);
                out[1] = static_cast<u8>(p >> 8);
                out[2] = static_cast<u8>(p);
                out[3] = static_cast<u8>(p >> 24);
            }
        const u32 id = UploadTestTexture(GL_RGBA, width, height, rgba.data());
        m_icons[name] = {id, width};
        if (sizeOut)
            *sizeOut = width;
        return static_cast<i32>(id);
    }

    bool GetTextTexture(const CStr&, const CStr&, i32, bool, TextTexture&) override { return false; }

private:
    std::string m_folder;
    std::map<std::string, std::pair<u32, i32>> m_icons;
};

// A drawing style with the overlay groups as public fields, preset to the
// kit's own pictures (data/engine) and plain colours (0x00BBGGRR).
class FakeStyleSheet : public IStyleSheet
{
public:
    FakeStyleSheet()
    {
        mapPoints.fileName = u"mark.png";
        mapPoints.color = 0x00FFFFFF;
        mapPoints.lineColor = 0x002060E0;      // orange-red
        mapPoints.textColor = 0x00FFFFFF;
        mapPoints.backColor = 0x00402010;      // dark blue
        mapPoints.size = CFixed::FromInt(16);
        mapPoints.alpha = CFixed(0.7);
        mapPoints.height = CFixed::FromInt(20);
        mapPoints.width = CFixed::FromInt(1);
        navTarget = mapPoints;
        navTarget.fileName = u"cil.png";
        navTarget.lineColor = 0x00C02080;      // purple
        navTarget.textColor = 0x00000000;
        navTarget.backColor = 0x00FFFFFF;
        navTarget.alpha = CFixed(0.8);
        navTarget.height = CFixed::FromInt(16);
        ruler.textColor = 0x00000000;
        ruler.textBorderColor = 0x00FFFFFF;
        ruler.borderColor = 0x00000000;
        ruler.blackColor = 0x00202020;
        ruler.whiteColor = 0x00F0F0F0;
        mapBar.distance = u"bar_distance.png";
        mapBar.speed = u"bar_speed.png";
        mapBar.elevation = u"bar_elevation.png";
        recording.runningIcon = u"rec_running.png";
        recording.pausedIcon = u"rec_paused.png";
        recording.size = CFixed(0.1);
        lockIcon = u"lock.png";
        battery.full = u"battery_full.png";
        battery.high = u"battery_high.png";
        battery.medium = u"battery_medium.png";
        battery.low = u"battery_low.png";
        battery.empty = u"battery_empty.png";
        battery.acon = u"battery_acon.png";
    }

    u32 GetNightMode() const override { return nightMode; }
    u32 GetBackgroundColor() const override { return backgroundColor; }
    u32 GetUnderColor() const override { return underColor; }
    const PointsStyle& GetMapPoints() const override { return mapPoints; }
    const PointsStyle& GetNavTarget() const override { return navTarget; }
    const GpsArrowStyle& GetGpsArrow() const override { return gpsArrow; }
    const CStr& GetCursorFile() const override { return cursorFile; }
    CFixed GetTrackWidth() const override { return trackWidth; }
    u32 GetEventColor() const override { return eventColor; }
    u32 GetEventOutlineColor() const override { return eventOutlineColor; }
    const RulerStyle& GetRuler() const override { return ruler; }
    const MapBarStyle& GetMapBar() const override { return mapBar; }
    const RecordingStyle& GetRecording() const override { return recording; }
    const CStr& GetLockIcon() const override { return lockIcon; }
    const BatteryStyle& GetBattery() const override { return battery; }

    u32 nightMode = 0;
    u32 backgroundColor = 0x00E8EEF0;
    u32 underColor = 0x00E8EEF0;
    PointsStyle mapPoints;
    PointsStyle navTarget;
    GpsArrowStyle gpsArrow{0x00FFFFFF, CFixed::FromInt(24), CStr(u"gps_arrow.png")};
    CStr cursorFile{u"cursor.png"};
    CFixed trackWidth = CFixed::FromInt(3);
    u32 eventColor = 0x00FF9040;               // light blue
    u32 eventOutlineColor = 0x00803010;        // dark blue
    RulerStyle ruler;
    MapBarStyle mapBar;
    RecordingStyle recording;
    CStr lockIcon;
    BatteryStyle battery;
};

// A recorded track of points given in code.
class FakeTrack : public ITrackPoints
{
public:
    u32 GetPointCount() const override { return static_cast<u32>(points.size()); }
    TrackPointSample GetPoint(u32 index) const override { return points[index]; }

    std::vector<TrackPointSample> points;
};

// Navigation control's route: polylines and values given in code.
class FakeRouteSource : public IRoutePolylineSource
{
public:
    bool CopyRoutePolyline(std::vector<std::vector<CVector3>>& lines, std::vector<i32>& values) override
    {
        ++copies;
        lines = polylines;
        values = lineInfo;
        return !polylines.empty();
    }

    std::vector<std::vector<CVector3>> polylines;
    std::vector<i32> lineInfo;
    int copies = 0;
};

// Label glyphs as the scene makes them: each character of the label face
// ("Tahoma", bold) at 28 pixels in the left columns of a 32 x 32
// luminance-alpha tile, white, its baseline two texels above the tile's
// bottom row (texture row 0); the advance in whole pixels. Installed as the
// renderer's glyph cache for the fixture's lifetime.
class FakeLabelGlyphCache : public ILabelGlyphCache
{
public:
    static constexpr int kTile = 32;
    static constexpr int kPixels = 28;
    static constexpr int kBaseline = 2;

    FakeLabelGlyphCache() { SetLabelGlyphCache(this); }
    ~FakeLabelGlyphCache() override { SetLabelGlyphCache(nullptr); }
    FakeLabelGlyphCache(const FakeLabelGlyphCache&) = delete;
    FakeLabelGlyphCache& operator=(const FakeLabelGlyphCache&) = delete;

    LabelGlyph GetLabelGlyph(u16 character) override
    {
        ++requests;
        const auto cached = m_glyphs.find(character);
        if (cached != m_glyphs.end())
            return cached->second;
        LabelGlyph glyph;
        CFont* font = LoadFont(CStr(u"Tahoma"), /*bold=*/true, /*italic=*/false);
        if (font && font->HasFace())
        {
            font->UseHeight(kPixels);
            // Rows from the top while drawing; the baseline kBaseline rows
            // above the bottom.
            Tile tile{{}, kTile - kBaseline - font->GetNominalSize()};
            i32 advanceX = 0;
            i32 advanceY = 0;
            font->GetGlyph(character, &advanceX, &advanceY, &Tile::Blit, &tile);
            std::vector<u8> la(kTile * kTile * 2, 0);
            for (int y = 0; y < kTile; ++y)
                for (int x = 0; x < kTile; ++x)
                {
                    u8* p = &la[static_cast<size_t>((kTile - 1 - y) * kTile + x) * 2];
                    p[0] = 255;
                    p[1] = tile.coverage[static_cast<size_t>(y * kTile + x)];
                }
            glyph.textureId = UploadTestTexture(GL_LUMINANCE_ALPHA, kTile, kTile, la.data());
            glyph.advance = advanceX >> 6;
            glyph.width = glyph.advance;
        }
        m_glyphs[character] = glyph;
        return glyph;
    }

    int requests = 0;

private:
    struct Tile
    {
        u8 coverage[kTile * kTile];
        int top;

        static void Blit(const FT_Bitmap& bitmap, i32 left, i32 top, void* context)
        {
            auto* tile = static_cast<Tile*>(context);
            for (unsigned r = 0; r < bitmap.rows; ++r)
                for (unsigned c = 0; c < bitmap.width; ++c)
                {
                    const i64 x = left + static_cast<i64>(c);
                    const i64 y = tile->top + top + static_cast<i64>(r);
                    if (x < 0 || y < 0 || x >= kTile || y >= kTile)
                        continue;
                    u8& dst = tile->coverage[y * kTile + x];
                    dst = std::max(dst, bitmap.buffer[r * static_cast<unsigned>(bitmap.pitch) + c]);
                }
        }
    };

    std::map<u16, LabelGlyph> m_glyphs;
};
