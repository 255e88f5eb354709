/*
 * Checks how PNG bytes become square RGBA pixels, how those become a mipmapped renderer texture,
 * and how a cache hands out textures by icon id, file name or favourite. The pictures are encoded
 * in memory, and the tests that look icons up by name pack them and mount the pack in the
 * process-wide file system. The fixture ties a style sheet, which maps ids to file names, to a
 * cache built on first use, so a test can fill the sheet and mount its files before the cache
 * exists.
 */
#include "scene/icon_cache.h"

#include "scene/style_sheet.h"
#include "tests/scene/scene_test_data.h"
#include "tests/sgl/raster_test_util.h"
#include "tools/apiwrite/png_encoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
std::vector<u8> Png(const PngSpec& spec)
{
    std::vector<u8> bytes;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(EncodePng(spec, bytes));
    return bytes;
}

// An RGBA image of words 0xAARRGGBB, rows from the top.
std::vector<u8> ArgbPng(u32 width, u32 height, const std::vector<u32>& pixels)
{
    std::vector<u8> bytes;
    EXPECT_TRUE(EncodeArgbPng(width, height, pixels.data(), bytes));
    return bytes;
}

// Pixel (x, y) of decoded icon pixels, y counted from the top of the picture.
u32 RgbaAt(const std::vector<u8>& rgba, i32 side, i32 x, i32 y)
{
    // Rows are stored from the bottom up, hence side - 1 - y: for side 2, pixel (1, 0) is in
    // stored row 1 and starts at byte (1 * 2 + 1) * 4 = 12.
    const u8* p = &rgba[(static_cast<size_t>(side - 1 - y) * side + x) * 4];
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

// Mounts files under "/icon_tests" of the process-wide file system.
void MountIconFiles(const std::vector<std::pair<std::string, std::vector<u8>>>& files)
{
    PackWriter pack;
    for (const auto& [name, bytes] : files)
        ASSERT_TRUE(pack.AddFile("icon_tests/" + name, bytes));
    std::vector<u8> image;
    ASSERT_TRUE(pack.Build(image));
    // Dropping the folder first lets a test call this twice; the second pack replaces the first,
    // so it has to list again the files that should stay.
    fsys::CFileSystem::Instance().Remove(u"/icon_tests");
    ASSERT_EQ(fsys::CFileSystem::Instance().MountPack(u"/", new fsys::CMemoryStream(image.data(), image.size())),
              fsys::PackResult::Ok);
}

class IconCacheTest : public SglRasterTest
{
public:
    void TearDown() override
    {
        // Textures go before the renderer's storage does.
        m_cache.reset();
        // The file system outlives the test, so a folder left here would be visible to the next
        // one.
        fsys::CFileSystem::Instance().Remove(u"/icon_tests");
        SglRasterTest::TearDown();
    }

    CIconCache& Cache()
    {
        if (!m_cache)
            m_cache = std::make_unique<CIconCache>(&m_sheet);
        return *m_cache;
    }

    CStyleSheet m_sheet;
    std::unique_ptr<CIconCache> m_cache;
};
} // namespace

TEST(DecodePngSquare, TexelsOfEveryKindOfPng)
{
    // Alphas next to the snapping edges, and where the rows go.
    {
        // The words are ARGB while RgbaAt gives RGBA, so 0x10112233 is compared as 0x112233
        // followed by its alpha. Snapping changes the alpha alone: the cleared pixel keeps its
        // colour.
        const std::vector<u8> bytes =
            ArgbPng(2, 2, {0x10112233, 0x11445566, 0xEF778899, 0xF0AABBCC});
        i32 side = -1;
        const std::vector<u8> rgba = DecodePngSquare(bytes.data(), bytes.size(), side);
        ASSERT_EQ(side, 2);
        EXPECT_EQ(RgbaAt(rgba, 2, 0, 0), 0x11223300u);   // alpha 16: clear
        EXPECT_EQ(RgbaAt(rgba, 2, 1, 0), 0x44556611u);   // 17 stays
        EXPECT_EQ(RgbaAt(rgba, 2, 0, 1), 0x778899EFu);   // 239 stays
        EXPECT_EQ(RgbaAt(rgba, 2, 1, 1), 0xAABBCCFFu);   // 240: opaque
        EXPECT_EQ(rgba[0], 0x77);                        // stored from the bottom row up
    }

    struct Case
    {
        const char* name;
        PngSpec spec;
        u32 topLeft;     // R, G, B, A
        u32 topRight;
    };
    PngSpec palette;
    palette.width = palette.height = 2;
    palette.colourType = 3;
    palette.bitDepth = 4;
    // Index 0 has the only alpha entry, 128, and gives 0A141E80; index 1 has a colour but no alpha
    // entry and so must come out opaque, C89664FF.
    palette.samples = {0, 1, 1, 0};
    palette.palette = {10, 20, 30, 200, 150, 100};
    palette.paletteAlpha = {128};
    PngSpec greyAlpha;
    greyAlpha.width = greyAlpha.height = 2;
    greyAlpha.colourType = 4;
    // Pairs of grey and alpha. The second pixel, grey 40 with alpha 8, shows that snapping applies
    // to this kind too: 8 is below the edge, so 28282800 is expected.
    greyAlpha.samples = {90, 255, 40, 8, 0, 0, 0, 0};
    PngSpec deep;
    deep.width = deep.height = 2;
    deep.colourType = 2;
    deep.bitDepth = 16;
    // The high byte of each sample is kept, without rounding up: 0xAB80 becomes AB and 0x1280
    // becomes 12. With no alpha channel in the file, alpha is FF.
    deep.samples = {0xAB80, 0x1280, 0xFFFF, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"palette with transparency", palette, 0x0A141E80, 0xC89664FF},
        {"grey and alpha", greyAlpha, 0x5A5A5AFF, 0x28282800},
        {"16-bit samples reduced to 8", deep, 0xAB12FFFF, 0x00FF00FF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<u8> bytes = Png(c.spec);
        i32 side = 0;
        const std::vector<u8> rgba = DecodePngSquare(bytes.data(), bytes.size(), side);
        ASSERT_EQ(side, 2);
        EXPECT_EQ(RgbaAt(rgba, 2, 0, 0), c.topLeft);
        EXPECT_EQ(RgbaAt(rgba, 2, 1, 0), c.topRight);
    }

    // Nothing for a picture that is not square, a cut file or no bytes.
    const std::vector<u8> wide = ArgbPng(4, 2, std::vector<u32>(8, 0xFF000000));
    std::vector<u8> cut = ArgbPng(8, 8, std::vector<u32>(64, 0xFF123456));
    cut.resize(cut.size() / 2);
    const std::vector<u8>* const refused[] = {&wide, &cut};
    for (const std::vector<u8>* bytes : refused)
    {
        // Starting from -1 shows that a refusal writes 0 to side instead of leaving it alone.
        i32 side = -1;
        EXPECT_TRUE(DecodePngSquare(bytes->data(), bytes->size(), side).empty());
        EXPECT_EQ(side, 0);
    }
    i32 side = -1;
    EXPECT_TRUE(DecodePngSquare(nullptr, 0, side).empty());
    EXPECT_EQ(side, 0);
}

TEST_F(IconCacheTest, UploadMakesBoxFilteredLevelsDownToOneTexel)
{
    // A 64 x 64 icon: opaque red columns beside clear black ones.
    std::vector<u8> pixels(64 * 64 * 4, 0);
    // The side is even, so the parity of the running index is also the parity of the column.
    for (size_t i = 0; i < 64 * 64; ++i)
        if (i % 2 == 0)
        {
            pixels[i * 4] = 255;
            pixels[i * 4 + 3] = 255;
        }
    const i32 id = UploadIconTexture(pixels, 64);
    ASSERT_GT(id, 0);
    const SglTextureObject* object = SglTextureById(static_cast<u32>(id));
    ASSERT_NE(object, nullptr);
    // Seven levels, 64 >> 0 = 64 down to 64 >> 6 = 1; the slot after them must stay empty.
    for (int level = 0; level < 7; ++level)
    {
        SCOPED_TRACE(level);
        const SglTexLevel* l = object->levels[level];
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->Width(), 64 >> level);
        EXPECT_EQ(l->Height(), 64 >> level);
        EXPECT_EQ(l->format, kSglTexArgb4444);
    }
    EXPECT_EQ(object->levels[7], nullptr);
    const auto texel = [&](int level, int i) {
        // A texel takes two bytes, low byte first, with alpha in the top four bits and red in the
        // next four.
        const u8* t = object->levels[level]->texels + i * 2;
        return static_cast<u16>(t[0] | t[1] << 8);
    };
    EXPECT_EQ(texel(0, 0), 0xFF00);   // alpha 15, red 15
    EXPECT_EQ(texel(0, 1), 0x0000);
    // Two red and two clear texels: (255 + 255) / 4 = 127 of red and alpha.
    EXPECT_EQ(texel(1, 0), 0x7700);
    // Each texel of level 1 averages one red and one clear column, and 127 keeps its top four bits
    // as 7. From there on all four inputs are equal, so the value holds down to the last level.
    EXPECT_EQ(texel(6, 0), 0x7700);
    EXPECT_EQ(g_sglContext.error, 0u);

    // Sides the renderer cannot store make no texture.
    EXPECT_EQ(UploadIconTexture(std::vector<u8>(48 * 48 * 4, 255), 48), -1);
    EXPECT_EQ(UploadIconTexture({}, 0), -1);
}

TEST_F(IconCacheTest, IconsByIdByNameAndDefault)
{
    const std::vector<u8> blue = ArgbPng(16, 16, std::vector<u32>(256, 0xFF0000FF));
    const std::vector<u8> green = ArgbPng(32, 32, std::vector<u32>(1024, 0xFF00FF00));
    MountIconFiles({{"blue.png", blue}, {"green.png", green}});
    const std::string xml = R"(<s><point id="7001" file-name="icon_tests/blue.png"/>)"
                            R"(<point id="7002" file-name="icon_tests/gone.png"/></s>)";
    ASSERT_EQ(m_sheet.LoadFromBytes(xml.data(), xml.size()), kStyleLoadOk);
    ASSERT_TRUE(MountEngineData());   // the default icon, "night_poi.png"
    CIconCache& cache = Cache();

    // With true the sheet's own record decides, and an id without one gives an empty name; with
    // false even a recorded id gives the default name.
    EXPECT_EQ(cache.GetIconFileName(7001, true), u"icon_tests/blue.png");
    EXPECT_EQ(cache.GetIconFileName(7003, true), u"");
    EXPECT_EQ(cache.GetIconFileName(7001, false), u"night_poi.png");

    const i32 fuel = cache.GetIconTextureById(7001);
    ASSERT_GT(fuel, 0);
    // The same texture id comes back for a repeated request, so the picture is not uploaded again.
    EXPECT_EQ(cache.GetIconTextureById(7001), fuel);
    EXPECT_EQ(SglTextureById(static_cast<u32>(fuel))->levels[0]->Width(), 16);
    const i32 fallback = cache.GetIconTextureById(0);
    ASSERT_GT(fallback, 0);
    EXPECT_NE(fallback, fuel);
    EXPECT_EQ(cache.GetIconTextureById(9999), fallback);   // no record: the default icon
    EXPECT_EQ(cache.GetIconTextureById(7002), -1);         // a record whose file is missing

    i32 size = -1;
    const i32 byName = cache.GetIconTexture(u"icon_tests/green.png", &size);
    ASSERT_GT(byName, 0);
    EXPECT_EQ(size, 32);
    // Reset so that the second request, which returns the same texture, is shown to fill in the
    // size as well.
    size = -1;
    EXPECT_EQ(cache.GetIconTexture(u"icon_tests/green.png", &size), byName);
    EXPECT_EQ(size, 32);
    EXPECT_EQ(cache.GetIconTexture(u"icon_tests/missing.png", &size), -1);
    EXPECT_EQ(size, 0);

    // A failed picture is tried again once it is there.
    MountIconFiles({{"blue.png", blue}, {"green.png", green}, {"missing.png", blue}});
    EXPECT_GT(cache.GetIconTexture(u"icon_tests/missing.png", &size), 0);
    EXPECT_EQ(size, 16);
}

TEST_F(IconCacheTest, NonSquarePngIsRefused)
{
    // It used to become a texture without a picture.
    MountIconFiles({{"wide.png", ArgbPng(32, 16, std::vector<u32>(512, 0xFFFF0000))}});
    i32 size = -1;
    EXPECT_EQ(Cache().GetIconTexture(u"icon_tests/wide.png", &size), -1);
    EXPECT_EQ(size, 0);
}

TEST_F(IconCacheTest, FavouriteKeysOfOtherSetsStayApart)
{
    // Set 2 with type 3 and set 1 with type 503 used to share one key.
    ASSERT_TRUE(MountEngineData());
    const std::vector<u8> red = ArgbPng(8, 8, std::vector<u32>(64, 0xFFFF0000));
    // The length is passed because PNG data contains zero bytes.
    const CStrA redBytes(red.data(), static_cast<u32>(red.size()));
    CIconCache& cache = Cache();
    // 2 * 500 + 3 and 1 * 500 + 503 are both 1003, so a key of that form would give both
    // favourites one texture.
    const i32 a = cache.GetFavoriteIconTexture(2, redBytes, 3);
    const i32 b = cache.GetFavoriteIconTexture(1, CStrA(), 503);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(SglTextureById(static_cast<u32>(a))->levels[0]->Width(), 8);
    // Without a picture: the kit's "/fav.png".
    i32 side = 0;
    EXPECT_FALSE(LoadIconPng(u"fav.png", side).empty());
    EXPECT_EQ(SglTextureById(static_cast<u32>(b))->levels[0]->Width(), side);
    // Set and type alone find the texture made earlier; the empty picture does not turn it into
    // the default one.
    EXPECT_EQ(cache.GetFavoriteIconTexture(2, CStrA(), 3), a);
}
