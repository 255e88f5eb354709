// Pictures of what the scene's caches give the renderer, written to
// build/<dir>/scene_shots/ for a look: every icon of the kit's engine files
// as the icon cache uploads it, labels drawn from the text atlas by the
// renderer's text quads, and the atlas itself.
#include "render/draw_passes.h"
#include "scene/icon_cache.h"
#include "scene/style_sheet.h"
#include "tests/render/render_test_util.h"
#include "tests/scene/scene_test_data.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Fixture for drawing into a surface in memory. The fonts and engine files are mounted before a
// test runs, and a failed mount in SetUp keeps the test body from running.
class SceneShots : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_TRUE(MountTestFonts());
        ASSERT_TRUE(MountEngineData());
    }
    void TearDown() override
    {
        // Released here rather than by the member's destructor, which would run after the base
        // fixture's TearDown.
        m_cache.reset();
        ReleaseGlyphTextures();
        RenderTest::TearDown();
    }

    // Call this before any drawing or any direct write through At or m_pixels: it makes the
    // surface they address and sets m_width and m_height.
    void Window(int width, int height)
    {
        MakeSurface(width, height);
        SglViewport(0, 0, width, height);
        SglEnable(GL_BLEND);
        // The result is source times alpha plus ground times one minus alpha, so the ground shows
        // through wherever a picture is transparent.
        SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        PixelCamera();
    }

    static void Save(const std::string& name, const uint16_t* pixels, int width, int height)
    {
        const std::filesystem::path dir = std::filesystem::path(VQ_BINARY_DIR) / "scene_shots";
        // Makes missing parent folders too; a folder that already exists is no error.
        std::filesystem::create_directories(dir);
        plat::WriteRgb565Png((dir / (name + ".png")).string(), pixels, width, height, width);
    }

    // A textured square in window pixels (y up), texture row 0 at its bottom.
    static void Quad(u32 texture, double x, double y, double side)
    {
        SglEnable(GL_TEXTURE_2D);
        SglBindTexture(GL_TEXTURE_2D, texture);
        // White, so the texture keeps its own colours.
        SglColor4(CFixed(1.0), CFixed(1.0), CFixed(1.0), CFixed(1.0));
        SglBegin(GL_POLYGON);
        SglTexCoord2(CFixed(), CFixed());
        SglVertex2(CFixed(x), CFixed(y));
        SglTexCoord2(CFixed(1.0), CFixed());
        SglVertex2(CFixed(x + side), CFixed(y));
        SglTexCoord2(CFixed(1.0), CFixed(1.0));
        SglVertex2(CFixed(x + side), CFixed(y + side));
        SglTexCoord2(CFixed(), CFixed(1.0));
        SglVertex2(CFixed(x), CFixed(y + side));
        SglEnd();
        SglDisable(GL_TEXTURE_2D);
    }

    // Declared before the cache, which is given its address: members are built in this order and
    // destroyed in reverse, so the sheet outlives the cache.
    CStyleSheet m_sheet;
    std::unique_ptr<CIconCache> m_cache = std::make_unique<CIconCache>(&m_sheet);
};

// Takes channels of 0 to 255 and drops their low bits to fit 5, 6 and 5: a grey of 200 becomes 25,
// 50, 25, that is 0xCE59. Nothing is masked, so a larger value would spill into its neighbour.
uint16_t Rgb565(int r, int g, int b)
{
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}
} // namespace

TEST_F(SceneShots, KitIcons)
{
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(std::filesystem::path(VQ_SOURCE_DIR) / "data/engine"))
        if (file.path().extension() == ".png")
            names.push_back(file.path().filename().string());
    // A directory iterator gives no fixed order; sorting keeps the cells in the same places from
    // run to run.
    std::sort(names.begin(), names.end());
    // Without a lower bound, an empty folder would let the loop below pass with nothing tested.
    ASSERT_GE(names.size(), 70u);

    // Cells of 72 pixels on a chequered ground, so transparency shows.
    constexpr int kCell = 72;
    constexpr int kColumns = 12;
    // Rounded up, so a part-filled last row still gets its space: 70 names in 12 columns take 81 /
    // 12 = 6 rows.
    const int rows = static_cast<int>((names.size() + kColumns - 1) / kColumns);
    Window(kColumns * kCell, rows * kCell);
    // Written straight into the pixels before any icon is drawn, because the icons are blended
    // over it.
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            At(x, y) = ((x / 8 + y / 8) % 2) ? Rgb565(200, 200, 200) : Rgb565(235, 235, 235);
    for (size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE(names[i]);
        i32 side = 0;
        const i32 texture = m_cache->GetIconTexture(CStr(Utf8ToWide(names[i].c_str())), &side);
        ASSERT_GT(texture, 0);
        // The bit test accepts powers of two: 32 & 31 is 0, while 48 & 47 is 32 and fails.
        EXPECT_TRUE(side >= 16 && side <= 64 && (side & (side - 1)) == 0);
        const int column = static_cast<int>(i % kColumns);
        const int row = static_cast<int>(i / kColumns);
        const double x = column * kCell + (kCell - side) / 2.0;
        // Row 0 belongs at the top of the picture but y runs upward, hence the subtraction from
        // the height. A 32-pixel icon gets a margin of (72 - 32) / 2 = 20 on each side.
        const double y = m_height - (row + 1) * kCell + (kCell - side) / 2.0;
        Quad(static_cast<u32>(texture), x, y, side);
    }
    EXPECT_EQ(g_sglContext.error, 0u);
    Save("kit_icons", m_pixels.data(), m_width, m_height);

    // The vehicle arrow points up the picture: ink near the top centre,
    // none in the top corners.
    const size_t arrow = static_cast<size_t>(std::find(names.begin(), names.end(), "gps_arrow.png") - names.begin());
    // The 4 is the margin of a 64-pixel icon in its 72-pixel cell. At counts rows from the top, so
    // ay is not flipped as y was above.
    const int ax = static_cast<int>(arrow % kColumns) * kCell + 4;
    const int ay = static_cast<int>(arrow / kColumns) * kCell + 4;
    const auto chequer = [&](int x, int y) {
        return At(x, y) == Rgb565(200, 200, 200) || At(x, y) == Rgb565(235, 235, 235);
    };
    EXPECT_FALSE(chequer(ax + 32, ay + 10));
    EXPECT_TRUE(chequer(ax + 6, ay + 8));
    EXPECT_TRUE(chequer(ax + 58, ay + 8));
}

TEST_F(SceneShots, LabelsFromTheAtlas)
{
    Window(640, 300);
    const uint16_t ground = Rgb565(236, 232, 220);
    std::fill(m_pixels.begin(), m_pixels.end(), ground);
    // Boxes top-left, top-right, bottom-left, bottom-right, 32 pixels high
    // and as wide as the text took in the atlas.
    struct Label
    {
        const char16_t* text;
        bool raised;
        u32 colour;
        int x, y;
    };
    const Label labels[] = {
        {u"Hauptstrasse", false, 0x00202020, 20, 260},
        {u"Friedrichstra\u00DFe", true, 0x00FFFFFF, 20, 210},
        {u"Avenue des Champs-\u00C9lys\u00E9es", false, 0x00A03010, 20, 160},
        {u"Mittelweg \u00C5\u00C7gjy", true, 0x000000C0, 20, 110},
        {u"Oakland 94607", true, 0x00FFFFFF, 340, 260},
        {u"I-880", false, 0x00B06000, 340, 210},
    };
    for (const Label& label : labels)
    {
        TextTexture t;
        ASSERT_TRUE(m_cache->GetTextTexture(label.text, u"Tahoma", 25, label.raised, t));
        // The atlas is 1024 texels wide and s runs from 0 to 1 across it: a span of 0.125 is 128
        // texels, which gives a box 129.1 wide.
        const double w = (t.s1 - t.s0).ToDouble() * 1024 + 1.1;
        // The style follows the same raised flag that the text was measured with above, so the box
        // width suits the variant drawn.
        CDrawItem item = MakeItem(label.raised ? kStyleRaisedText : kStyleText, label.colour,
                                  {CVector3(CFixed::FromInt(label.x), CFixed::FromInt(label.y), CFixed()),
                                   CVector3(CFixed(label.x + w), CFixed::FromInt(label.y), CFixed()),
                                   CVector3(CFixed::FromInt(label.x), CFixed::FromInt(label.y - 32), CFixed()),
                                   CVector3(CFixed(label.x + w), CFixed::FromInt(label.y - 32), CFixed())});
        item.text = label.text;
        DrawTextQuad(m_cache.get(), item);
    }
    EXPECT_EQ(g_sglContext.error, 0u);
    Save("labels", m_pixels.data(), m_width, m_height);
    // Ink in the first label's box, and a light halo round the raised one.
    EXPECT_FALSE(InkExtent(ground, 20, 300 - 260, 200, 300 - 228).Empty());
    // The second label spans y 210 down to 178, which is rows 90 to 121 counted from the top. The
    // ground's channels, at most 236, stay below the limit of 245, so the pixels counted come from
    // the label.
    int light = 0;
    for (int y = 300 - 210; y < 300 - 178; ++y)
        for (int x = 20; x < 220; ++x)
        {
            u8 r, g, b;
            plat::Rgb565ToRgb(At(x, y), r, g, b);
            light += r > 245 && g > 245 && b > 245;
        }
    EXPECT_GT(light, 200);

    // The atlas: luminance over a slate ground by alpha.
    const SglTexLevel* atlas = SglTextureById(m_cache->GetTextAtlas().GetTexture())->levels[0];
    std::vector<uint16_t> picture(1024 * 256);
    for (int i = 0; i < 1024 * 256; ++i)
    {
        // A texel holds alpha in its high four bits and luminance in its low four. Times 17
        // stretches 0..15 to 0..255, while alpha stays in fifteenths: ground 70 under luminance
        // 255 at alpha 5 mixes to (700 + 1275) / 15 = 131.
        const int a = atlas->texels[i] >> 4;
        const int l = (atlas->texels[i] & 15) * 17;
        const auto mix = [&](int ground) { return (ground * (15 - a) + l * a) / 15; };
        picture[static_cast<size_t>(i)] = Rgb565(mix(70), mix(90), mix(120));
    }
    Save("atlas", picture.data(), 1024, 256);
}
