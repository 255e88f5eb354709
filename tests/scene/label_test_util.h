// The fixture of the label and overlay tests: a 480 x 272 software renderer
// whose saved camera shows the map around latitude 0, longitude 0 at 1000
// window pixels per scene unit (4.096 m a pixel), so that a test places map
// elements at window pixels; the kit's icons and the test fonts mounted; a
// style sheet with round label sizes made in code; a real icon cache and
// camera published as the frame context; and cells made in memory.
#pragma once

#include "core/text_convert.h"
#include "scene/draw_list_builders.h"
#include "scene/element_conversion.h"
#include "scene/icon_cache.h"
#include "scene/label_grid.h"
#include "scene/style_sheet.h"
#include "scene/text_atlas.h"
#include "scene/view_camera.h"
#include "tests/render/render_test_util.h"
#include "tests/scene/scene_test_data.h"
#include "tests/support/scene_test_doubles.h"
#include "tests/support/test_fonts.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Colours of the sheet's label styles (0x00BBGGRR).
constexpr u32 kLabelColour = 0x00302010;      // "102030"
constexpr u32 kLabelFrameColour = 0x00F0E0D0; // "D0E0F0"
constexpr u32 kRouteFill = 0x00D57B3A;        // "3A7BD5"
constexpr u32 kRouteOutline = 0x00994E1F;     // "1F4E99"

class LabelTest : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        MakeSurface(480, 272);
        SglViewport(0, 0, m_width, m_height);
        ASSERT_TRUE(MountTestFonts());
        ASSERT_TRUE(MountEngineData());
        // Sizes that read back round: "size" and "frame-size" grow by a
        // quarter when read (16 and 2 here), heights stay (10).
        for (u32 id : {0u, 1u, 2u, 3u, 4u, 0x8001u})
            AddTextStyle(id, "12.8", "10", "1.6");
        Style(u"icon", {u"size", u"14"});
        Style(u"tmc", {u"accident", u"tmc_accident.png", u"caution", u"tmc_caution.png", u"jam", u"tmc_jam.png",
                       u"roadworks", u"tmc_roadworks.png", u"color", u"FFFFFF", u"size", u"16", u"alpha", u"1"});
        Style(u"highlight", {u"color", u"3A7BD5", u"bgcolor", u"1F4E99", u"width", u"40.96", u"alpha", u"1",
                             u"event-color", u"3A7BD5", u"event-outline-color", u"1F4E99"});
        m_cache = std::make_unique<CIconCache>(&m_sheet);
        m_view.SetEyeDistance(CFixed(300.0 / 4096));
        m_view.SetFollowing(1);
        PublishFrameContext(&m_sheet, m_cache.get(), &m_view);
        gViewSideVector = CVector3(CFixed::FromInt(1), CFixed(), CFixed());
        gViewUpVector = CVector3(CFixed(), CFixed::FromInt(1), CFixed());
        gFrameLabelScale = CFixed::FromInt(1);
        PixelMap();
        ResetLabelGrid();
    }
    void TearDown() override
    {
        PublishFrameContext(nullptr, nullptr, nullptr);
        FreeLabelGrid();
        m_cache.reset();
        ReleaseGlyphTextures();
        RenderTest::TearDown();
    }

    void Style(const char16_t* name, std::vector<CStr> attributes) { m_sheet.OnStartElement(name, attributes); }
    void AddTextStyle(u32 id, const char* size, const char* height, const char* frameSize)
    {
        const CStr text = Utf8ToWide(CStrA(std::to_string(id).c_str()));
        m_sheet.OnStartElement(u"text", {u"id", text, u"color", u"102030", u"back-color", u"FFFFFF", u"height",
                                         Utf8ToWide(CStrA(height)), u"frame-size", Utf8ToWide(CStrA(frameSize)),
                                         u"frame-color", u"D0E0F0", u"size", Utf8ToWide(CStrA(size)), u"alpha", u"1"});
    }

    // The map around latitude 0, longitude 0 at 1000 pixels per scene unit
    // (RenderTest::GeoCamera), all in the projection so that a frame's
    // identity modelview keeps it, saved as the labels' camera.
    void PixelMap()
    {
        GeoCamera();
        CFixed modelview[16];
        std::memcpy(modelview, g_sglContext.modelview, sizeof modelview);
        SglMatrixMode(GL_PROJECTION);
        SglMultMatrix(modelview);
        SglMatrixMode(GL_MODELVIEW);
        SglLoadIdentity();
        m_renderer.m_pCamera = nullptr;
        m_renderer.SaveProjection();
    }
    // A viewport of another size for the grid and the saved camera (the
    // projection stays).
    void Viewport(int width, int height)
    {
        SglViewport(0, 0, width, height);
        m_renderer.SaveProjection();
        ResetLabelGrid();
    }

    // The map point shown near window pixel (x, y), y up, as a level-0 cell
    // stores it (a multiple of 32 map units: within a quarter pixel).
    MapPoint At(double x, double y) const
    {
        const CGeoPoint p = GeoAt(x, y);
        const auto cut = [](i32 v) { return static_cast<i32>(std::lround(v / 32.0) * 32); };
        return MapPoint{cut(p.lon), cut(p.lat)};
    }
    // Where a map point lies on the window (x, y up, depth).
    static CVector3 Project(const MapPoint& p)
    {
        const CVector3 v = MapPointToScene(p);
        CFixed x, y, z;
        SglProject(v.x, v.y, v.z, g_savedModelview, g_savedProjection, g_savedViewport, &x, &y, &z);
        return CVector3(x, y, z);
    }

    // The view moved by (dx, dy) window pixels, saved as the labels' camera.
    void ShiftView(double dx, double dy)
    {
        CFixed projection[16];
        std::memcpy(projection, g_sglContext.projection, sizeof projection);
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        SglTranslate(CFixed(dx * 2 / m_width), CFixed(dy * 2 / m_height), CFixed());
        SglMultMatrix(projection);
        SglMatrixMode(GL_MODELVIEW);
        m_renderer.SaveProjection();
    }

    // An element of one part: its class, class word, name, points, id and
    // message link.
    static ShapeElementDesc Desc(u8 elementClass, u16 classWord, const std::u16string& name,
                                 std::vector<MapPoint> points, u32 id = 1, u32 messageLink = 0)
    {
        ShapeElementDesc e;
        e.elementClass = elementClass;
        e.attributes = classWord;
        e.segmentLink = id;
        e.value = messageLink;
        e.name = name;
        e.parts = {std::move(points)};
        return e;
    }
    // One element of a cell of its own, kept alive by the fixture.
    ShapeElementRef Element(u8 elementClass, u16 classWord, const std::u16string& name,
                            std::vector<MapPoint> points, u32 id = 1, u32 messageLink = 0)
    {
        ShapeCellDesc desc;
        desc.elements = {Desc(elementClass, classWord, name, std::move(points), id, messageLink)};
        m_cells.push_back(MakeSceneTestCell(static_cast<u32>(70000 + m_cells.size()), desc));
        return ShapeElementRef{m_cells.back().Get(), 0};
    }

    // A text of characters of one advance whose measure (the advances, 8
    // more for the first) is exactly pixels at 25 pixels.
    static CStr TextMeasuring(i32 pixels)
    {
        for (char16_t c = u'!'; c <= u'~'; ++c)
        {
            const i32 advance = LabelGlyphAdvance(c);
            if (advance > 0 && (pixels - 8) % advance == 0)
                return CStr(std::u16string((pixels - 8) / advance, c).c_str());
        }
        return CStr();
    }

    CStyleSheet m_sheet;
    std::unique_ptr<CIconCache> m_cache;
    CViewCamera m_view;
    std::vector<CShapeCellRef> m_cells;
};
