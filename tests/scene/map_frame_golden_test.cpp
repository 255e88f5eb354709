// The map frames on a synthetic city centre (tests/support/map_frame_scene.h):
// the full frame and the reduced frame (raster tiles of the same city), each
// in 2-D and in 3-D, in an 800 x 480 window with the kit's day style, icons
// and fonts, compared with reference pictures by region: the colour of
// named regions (a park, a building, an avenue, the route, the sky, the
// vehicle arrow, ...) and ink where text or symbols must be. Whole-frame
// hashes are not compared: a changed skin or font moves pixels, not regions.
//
// The references are tests/data/frames/*.png. After a deliberate change of
// the pictures, look at build/<dir>/scene_shots/frame_*.png and write them as
// the new references with `make golden`, which runs
//     VQ_UPDATE_GOLDEN=1 build/test/tests/vq_scene_tests --gtest_filter='MapFrameGolden*'
#include "core/cvar.h"
#include "core/text_convert.h"
#include "platform/memory.h"
#include "platform/png_io.h"
#include "render/label_list.h"
#include "render/renderer_statics.h"
#include "render/texture_manager.h"
#include "scene/frame_context.h"
#include "tests/render/render_test_util.h"
#include "tests/scene/scene_test_data.h"
#include "tests/support/map_frame_scene.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr double kEyeMetres = 600;

std::string ReferencePath(const std::string& name)
{
    return std::string(VQ_SOURCE_DIR) + "/tests/data/frames/" + name + ".png";
}

bool UpdatingReferences()
{
    const char* v = std::getenv("VQ_UPDATE_GOLDEN");
    return v && *v && std::string(v) != "0";
}

// The raster map of the synthetic city, written once per run.
struct CityRasterMap
{
    CityRasterMap() : ok(WriteCityRasterMap(dir.Path("rdb_data"))) {}
    TempDir dir;
    bool ok;
};
const CityRasterMap& RasterMap()
{
    static const CityRasterMap map;
    return map;
}

// A rectangle of the window (surface rows from the top) and what must be in
// it: about one colour, or ink (pixels apart from the region's commonest
// colour, such as text or a symbol).
struct Region
{
    Region(std::string n, int left, int top, int right, int bottom)
        : name(std::move(n)), x0(left), y0(top), x1(right), y1(bottom)
    {
    }
    std::string name;
    int x0, y0, x1, y1;
    bool ink = false;
    bool hasColour = false;
    RgbaColor colour;
};

struct RegionStats
{
    double mean[3] = {};
    double inkShare = 0;   // share of pixels apart from the commonest colour
};

RegionStats Measure(const std::vector<uint8_t>& rgb, int width, const Region& r)
{
    RegionStats s;
    std::map<u32, int> counts;
    int n = 0;
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x)
        {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c)
                s.mean[c] += p[c];
            // Colours within a few steps count as one.
            ++counts[u32(p[0] >> 4) << 8 | u32(p[1] >> 4) << 4 | u32(p[2] >> 4)];
            ++n;
        }
    int common = 0;
    for (const auto& [key, count] : counts)
        common = std::max(common, count);
    for (double& m : s.mean)
        m /= n;
    s.inkShare = 1.0 - static_cast<double>(common) / n;
    return s;
}

class MapFrameGolden : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        MakeSurface(kWidth, kHeight);
        SglViewport(0, 0, kWidth, kHeight);
        ASSERT_TRUE(MountTestFonts());
        ASSERT_TRUE(MountEngineData());
        ASSERT_EQ(m_sheet2d.Load(u"/day_settings2d.xml"), kStyleLoadOk);
        ASSERT_EQ(m_sheet3d.Load(u"/day_settings3d.xml"), kStyleLoadOk);
        m_cache2d = std::make_unique<CIconCache>(&m_sheet2d);
        m_cache3d = std::make_unique<CIconCache>(&m_sheet3d);
        // The debug line's memory figures, fixed.
        plat::SetFakeAvailableMemory(uint64_t{812345} << 10);
        plat::SetFakeAvailableVirtualMemory(uint64_t{3} << 30);
        TellWindowSize();
    }
    void TearDown() override
    {
        PublishFrameContext(nullptr, nullptr, nullptr);
        m_renderer.m_pScreenButtons = nullptr;
        m_renderer.m_pTextureManager.reset();
        m_renderer.m_cells.clear();
        m_cache2d.reset();
        m_cache3d.reset();
        ReleaseGlyphTextures();
        plat::SetFakeAvailableMemory(0);
        plat::SetFakeAvailableVirtualMemory(0);
        RenderTest::TearDown();
    }

    CStyleSheet& Sheet(bool threeD) { return threeD ? m_sheet3d : m_sheet2d; }
    CIconCache& Cache(bool threeD) { return threeD ? *m_cache3d : *m_cache2d; }

    void SetupView(bool threeD, double eyeMetres)
    {
        ASSERT_TRUE(
            SetUpCityView(m_view, m_renderer, Sheet(threeD), Cache(threeD), threeD, eyeMetres, kWidth, kHeight));
    }

    // The city's cells and draw lists for the current view.
    void BuildCity(bool threeD)
    {
        m_city.BuildCells(m_renderer, Sheet(threeD));
        m_city.BuildDrawLists(m_renderer, Sheet(threeD), Cache(threeD), m_view);
    }

    void Buttons()
    {
        m_buttons = CityButtons(kWidth, kHeight);
        m_renderer.m_pScreenButtons = &m_buttons;
    }

    void RasterTiles()
    {
        ASSERT_TRUE(RasterMap().ok);
        g_currentDbVar.Set(CStr());
        ASSERT_TRUE(OpenCityRasterMap(m_renderer, RasterMap().dir.Path("rdb_data"), kEyeMetres));
    }

    // The window position (surface column, row) of a scene point.
    std::pair<int, int> Where(const CVector3& p) const
    {
        CFixed x, y, z;
        SglProject(p.x, p.y, p.z, g_savedModelview, g_savedProjection, g_savedViewport, &x, &y, &z);
        return {x.HighWord(), kHeight - 1 - y.HighWord()};
    }
    Region Around(const std::string& name, const CVector3& p, int half) const
    {
        const auto [x, y] = Where(p);
        return Region{name, x - half, y - half, x + half, y + half};
    }
    static Region Colour(Region r, u32 bgr)
    {
        r.hasColour = true;
        r.colour = RgbaFromBGR(bgr);
        return r;
    }
    static Region Ink(Region r)
    {
        r.ink = true;
        return r;
    }

    // Saves the frame for a look, then checks each region: its expected
    // colour, and its colour and ink against the reference picture (or
    // writes the reference when asked to).
    void Compare(const std::string& name, const std::vector<Region>& regions)
    {
        const std::filesystem::path shots = std::filesystem::path(VQ_BINARY_DIR) / "scene_shots";
        std::filesystem::create_directories(shots);
        plat::WriteRgb565Png((shots / ("frame_" + name + ".png")).string(), m_pixels.data(), kWidth, kHeight, kWidth);
        if (UpdatingReferences())
        {
            std::filesystem::create_directories(std::filesystem::path(ReferencePath(name)).parent_path());
            ASSERT_TRUE(plat::WriteRgb565Png(ReferencePath(name), m_pixels.data(), kWidth, kHeight, kWidth));
        }
        std::vector<uint8_t> now(m_pixels.size() * 3);
        for (size_t i = 0; i < m_pixels.size(); ++i)
            plat::Rgb565ToRgb(m_pixels[i], now[3 * i], now[3 * i + 1], now[3 * i + 2]);
        int w = 0, h = 0;
        std::vector<uint8_t> reference;
        ASSERT_TRUE(plat::ReadPngRgb(ReferencePath(name), w, h, reference))
            << "no reference " << ReferencePath(name) << " (see the top of this file)";
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
        for (const Region& r : regions)
        {
            SCOPED_TRACE(name + ": " + r.name);
            ASSERT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 < kWidth && r.y1 < kHeight && r.x0 <= r.x1 && r.y0 <= r.y1)
                << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
            const RegionStats a = Measure(now, kWidth, r);
            const RegionStats b = Measure(reference, kWidth, r);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(a.mean[c], b.mean[c], 10.0) << "channel " << c;
            if (r.hasColour)
            {
                const u8 want[3] = {r.colour.r, r.colour.g, r.colour.b};
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(a.mean[c], want[c], 14.0) << "channel " << c;
            }
            if (r.ink)
            {
                EXPECT_GT(a.inkShare, 0.08);
                EXPECT_NEAR(a.inkShare, b.inkShare, 0.15);
            }
        }
    }

    CStyleSheet m_sheet2d;
    CStyleSheet m_sheet3d;
    std::unique_ptr<CIconCache> m_cache2d;
    std::unique_ptr<CIconCache> m_cache3d;
    CViewCamera m_view;
    SyntheticCity m_city;
    std::vector<ScreenButton> m_buttons;
};

// Colours of the kit's day style (0x00BBGGRR).
constexpr u32 kPark = 0x00B0E6C8;
constexpr u32 kBuilding = 0x00C9D0D9;
constexpr u32 kAvenueFill = 0x00A4D6FC;
constexpr u32 kRoute = 0x00D57B3A;
constexpr u32 kSky = 0x00E8C8A8;
} // namespace

TEST_F(MapFrameGolden, FullFrame2D)
{
    SetupView(/*threeD=*/false, kEyeMetres);
    BuildCity(false);
    m_renderer.m_drawVehicle = 1;
    m_renderer.m_showCursor = 1;
    m_renderer.m_showScaleBar = 1;
    m_renderer.m_debugMode = 2;
    m_renderer.m_recordingState = 3;
    InfoBox box;
    box.x = 250;
    box.y = 10;
    box.width = 300;
    box.height = 36;
    box.text = u"Friedrichstrasse 200 m";
    box.backColor = {40, 60, 90, 230};
    const i32 boxId = m_renderer.AddInfoBox(box);
    Buttons();
    m_renderer.DrawFrame(m_sheet2d, m_cache2d.get());
    m_renderer.RemoveInfoBox(boxId);

    Compare("full_2d", {
        Colour(Around("park", SyntheticCity::At(-250, -60), 8), kPark),
        Colour(Around("building", SyntheticCity::At(-70, -85), 3), kBuilding),
        Colour(Around("avenue", SyntheticCity::At(-200, 0), 3), kAvenueFill),
        Colour(Around("route", SyntheticCity::At(-100, -150), 2), kRoute),
        Ink(Around("vehicle arrow", SyntheticCity::At(-100, 120), 16)),
        Ink(Region{"cursor", 390, 230, 410, 250}),
        Ink(Region{"scale bar", 95, 455, 500, 470}),
        Ink(Region{"debug line", 560, 456, 770, 476}),
        Ink(Region{"info box text", 260, 12, 540, 44}),
        Ink(Region{"menu button", 8, 408, 71, 471}),
        Ink(Region{"zoom buttons", 728, 150, 791, 285}),
    });
}

TEST_F(MapFrameGolden, FullFrame3D)
{
    SetupView(/*threeD=*/true, kEyeMetres);
    BuildCity(true);
    CBoolCVar battery(u"displaydlg.batterystatus", true);
    m_renderer.m_batteryLevel = 60;
    m_renderer.m_drawVehicle = 1;
    m_renderer.m_showSpeedSign = 1;
    m_renderer.m_speedLimit = 50;
    m_renderer.m_speedSignImage = u"speed_sign_under.png";
    Buttons();
    m_renderer.DrawFrame(m_sheet3d, m_cache3d.get());

    Compare("full_3d", {
        Colour(Region{"sky", 0, 0, 799, 20}, kSky),
        Ink(Around("vehicle arrow", SyntheticCity::At(-100, -60), 40)),
        Colour(Around("route", SyntheticCity::At(-100, 20), 2), kRoute),
        Ink(Region{"speed sign", 30, 330, 170, 470}),
        Colour(Region{"speed sign ring", 30, 376, 36, 384}, 0x003B3BD6),
        Ink(Region{"zoom buttons", 728, 150, 791, 285}),
    });
}

TEST_F(MapFrameGolden, ReducedFrame2D)
{
    CIntCVar appType(u"navdlg.appType", 1);
    SetupView(/*threeD=*/false, kEyeMetres);
    BuildCity(false);
    RasterTiles();
    m_renderer.m_drawVehicle = 1;
    m_renderer.m_showCursor = 1;
    m_renderer.m_marks = {SyntheticCity::At(-300, -100), SyntheticCity::At(200, -100), SyntheticCity::At(200, 150)};
    m_renderer.RebuildMarks();
    m_renderer.m_pTextureManager->m_flags |= kRasterListShown;
    Buttons();
    m_renderer.DrawReducedFrame(m_sheet2d, m_cache2d.get());

    Compare("reduced_2d", {
        Colour(Around("raster park", SyntheticCity::At(-250, -60), 8), kPark),
        Colour(Around("raster avenue", SyntheticCity::At(-200, 0), 3), kAvenueFill),
        Ink(Around("vehicle arrow", SyntheticCity::At(-100, 120), 16)),
        Ink(Around("mark", SyntheticCity::At(200, -100), 10)),
        Ink(Region{"map list", 10, 10, 790, 60}),
        Ink(Region{"scale bar", 5, 400, 180, 450}),
    });
    // The screen layers are gone; the map list stands in for the buttons.
    EXPECT_TRUE(m_renderer.m_drawLists[8].empty());
    EXPECT_TRUE(m_renderer.m_drawLists[9].empty());
    EXPECT_TRUE(m_renderer.m_drawLists[11].empty());
}

TEST_F(MapFrameGolden, ReducedFrame3D)
{
    CIntCVar appType(u"navdlg.appType", 1);
    CBoolCVar speed(u"displaytourismdlg.speed", true);
    ScopedEnglishUnits units;
    SetupView(/*threeD=*/true, kEyeMetres);
    BuildCity(true);
    RasterTiles();
    m_renderer.m_drawVehicle = 1;
    m_renderer.m_positionValid = 1;
    m_renderer.m_speed = 47;
    Buttons();
    m_renderer.DrawReducedFrame(m_sheet3d, m_cache3d.get());

    Compare("reduced_3d", {
        Region{"sky under the info bar", 200, 32, 600, 44},
        Ink(Around("vehicle arrow", SyntheticCity::At(-100, -60), 40)),
        Ink(Region{"speed box", 500, 0, 570, 16}),
        Ink(Region{"zoom buttons", 728, 150, 791, 285}),
    });
}
