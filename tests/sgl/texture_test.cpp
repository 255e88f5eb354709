// Texture names, binding, deletion, uploads and the filter setting.
#include "sgl/texture.h"
#include "sgl_test_util.h"

#include <cstring>
#include <vector>

namespace
{
using SglTextures = SglContextTest;

uint32_t Gen()
{
    // Starts at a value no test expects as an id, because a failing call leaves the output
    // untouched.
    uint32_t id = 0xFFFFFFFF;
    SglGenTextures(1, &id);
    return id;
}

void Delete(uint32_t id)
{
    SglDeleteTextures(1, &id);
}

// Null means either that the id has no object or that the level has no image yet. The pointer is
// borrowed, so an upload of another size or a delete can end its life.
const SglTexLevel* Level(uint32_t id, int level)
{
    const SglTextureObject* object = SglTextureById(id);
    return object ? object->levels[level] : nullptr;
}
} // namespace

TEST_F(SglTextures, IdsCountUpAndFreedIdsComeBackFirst)
{
    // Texture 0 is bound by the reset.
    EXPECT_EQ(SglTextureCount(), 1u);
    EXPECT_NE(SglTextureById(0), nullptr);
    for (uint32_t expected = 1; expected <= 6; ++expected)
    {
        const uint32_t id = Gen();
        EXPECT_EQ(id, expected);
        SglBindTexture(GL_TEXTURE_2D, id);
    }
    // The freed 5 is handed out before the counter moves on. The counter then gives 7, as 6 is
    // still in use.
    Delete(5);
    EXPECT_EQ(SglTextureById(5), nullptr);
    EXPECT_EQ(Gen(), 5u);
    EXPECT_EQ(Gen(), 7u);
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
}

TEST_F(SglTextures, FreedIdBoundAgainIsSkippedByTheRing)
{
    for (int i = 0; i < 3; ++i)
        SglBindTexture(GL_TEXTURE_2D, Gen());
    Delete(2);
    Delete(3);
    // The ring still lists 2 and 3 at this point. Gen has to pass over 2, which has an object
    // again, and return 3; with the ring used up, the counter goes on at 4.
    SglBindTexture(GL_TEXTURE_2D, 2);   // 2 comes back to life without Gen
    EXPECT_EQ(Gen(), 3u);
    EXPECT_EQ(Gen(), 4u);
}

TEST_F(SglTextures, GenRunsOutAfterAllIds)
{
    // Gen alone uses up ids, with no bind needed. Id 0 is never handed out, so the usable ids are
    // 1 to kSglMaxTextures - 1.
    for (uint32_t i = 1; i < kSglMaxTextures; ++i)
        ASSERT_EQ(Gen(), i);
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
    // 77 is a marker that shows the failed call writes nothing to the output.
    uint32_t id = 77;
    SglGenTextures(1, &id);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);
    EXPECT_EQ(id, 77u);
}

TEST_F(SglTextures, BindingPointsTheSurfaceAtTheLevels)
{
    const uint32_t id = Gen();
    SglBindTexture(GL_TEXTURE_2D, id);
    EXPECT_EQ(g_sglContext.boundTexture, id);
    // With no upload yet, the surface already points at the object's level array, but its separate
    // level0 pointer is null. Uploads and binds both have to refresh level0.
    EXPECT_EQ(m_surface->level0, nullptr);
    EXPECT_EQ(m_surface->levels, SglTextureById(id)->levels);
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(m_surface->level0, Level(id, 0));
    SglBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(m_surface->level0, nullptr);
    SglBindTexture(GL_TEXTURE_2D, id);
    EXPECT_EQ(m_surface->level0, Level(id, 0));
}

TEST_F(SglTextures, BadCallsRecordErrorsAndChangeNothing)
{
    const uint32_t id = Gen();
    SglBindTexture(GL_TEXTURE_2D, id);

    SglBindTexture(GL_TEXTURE_2D, kSglMaxTextures);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_VALUE);
    EXPECT_EQ(g_sglContext.boundTexture, id);

    struct Case
    {
        uint32_t level;
        int32_t width, height;
        uint32_t format;
        uint32_t error;
    };
    // 3 is not a power of two, while 2048 is one but is too large. Level 0xFFFFFFFF is -1 seen as
    // unsigned, so a signed test against the upper limit alone would let it through.
    const Case cases[] = {
        {0, 3, 4, GL_RGB, GL_INVALID_VALUE},
        {0, 2048, 4, GL_RGB, GL_INVALID_VALUE},
        {0, 4, 0, GL_RGB, GL_INVALID_VALUE},
        {0, -4, 4, GL_RGB, GL_INVALID_VALUE},
        {11, 4, 4, GL_RGB, GL_INVALID_VALUE},
        {0xFFFFFFFF, 4, 4, GL_RGB, GL_INVALID_VALUE},
        {0, 4, 4, 0x1234, GL_INVALID_ENUM},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " level " << c.level);
        // Cleared for each case so that an error left by the previous one cannot pass for this
        // one.
        g_sglContext.error = GL_NO_ERROR;
        SglTexImage2D(GL_TEXTURE_2D, c.level, GL_RGB, c.width, c.height, 0, c.format, GL_UNSIGNED_BYTE, nullptr);
        EXPECT_EQ(g_sglContext.error, c.error);
        EXPECT_EQ(Level(id, 0), nullptr);
    }

    g_sglContext.error = GL_NO_ERROR;
    SglGenTextures(1, nullptr);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_VALUE);
    g_sglContext.error = GL_NO_ERROR;
    SglDeleteTextures(1, nullptr);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_VALUE);

    // The error field lives in the global, so it can still be read after the drop. From here on,
    // valid arguments fail as well.
    DropContext();
    g_sglContext.error = GL_NO_ERROR;
    uint32_t out = 0;
    SglGenTextures(1, &out);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);
    g_sglContext.error = GL_NO_ERROR;
    SglBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);
    g_sglContext.error = GL_NO_ERROR;
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);
}

TEST_F(SglTextures, UploadsConvertEachFormat)
{
    struct Case
    {
        const char* name;
        uint32_t format, internalFormat;
        std::vector<uint8_t> source;   // one pixel
        uint8_t code;
        std::vector<uint8_t> texel;    // as stored, little-endian
    };
    // Worked values: in "rgb truncated", 0x17 >> 3 = 2, 0x8F >> 2 = 35 and 0x0F >> 3 = 1 pack to
    // 0x1461, stored as 61 14. In "rgba as rgba4" the high nibbles give A7 R1 G3 B5, or 0x7135,
    // stored as 35 71. "luminance alpha" keeps alpha's high nibble C above luminance's A. Formats
    // without alpha get 255 when stored as BGRA.
    const Case cases[] = {
        {"alpha", GL_ALPHA, GL_ALPHA, {0x9A}, kSglTexA8, {0x9A}},
        {"rgb as rgb5", GL_RGB, GL_RGB5, {255, 0, 0}, kSglTexRgb565, {0x00, 0xF8}},
        {"rgb truncated", GL_RGB, GL_RGB5, {0x17, 0x8F, 0x0F}, kSglTexRgb565, {0x61, 0x14}},
        {"rgb as rgba8", GL_RGB, GL_RGBA8, {0, 255, 0}, kSglTexRgb565, {0xE0, 0x07}},
        {"rgb as rgb", GL_RGB, GL_RGB, {1, 2, 3}, kSglTexBgra8888, {3, 2, 1, 255}},
        {"rgba as rgb5", GL_RGBA, GL_RGB5, {0, 0, 255, 9}, kSglTexRgb565, {0x1F, 0x00}},
        {"rgba as rgba4", GL_RGBA, GL_RGBA4, {0x12, 0x34, 0x56, 0x78}, kSglTexArgb4444, {0x35, 0x71}},
        {"rgba as rgba", GL_RGBA, GL_RGBA, {1, 2, 3, 4}, kSglTexBgra8888, {3, 2, 1, 4}},
        {"luminance", GL_LUMINANCE, GL_LUMINANCE, {0x42}, kSglTexL8, {0x42}},
        {"luminance alpha", GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, {0xAB, 0xCD}, kSglTexLa44, {0xCA}},
        {"bgr", GL_BGR, GL_RGB, {1, 2, 3}, kSglTexBgra8888, {1, 2, 3, 255}},
        {"bgra", GL_BGRA, GL_RGBA, {1, 2, 3, 4}, kSglTexBgra8888, {1, 2, 3, 4}},
    };
    const uint32_t id = Gen();
    SglBindTexture(GL_TEXTURE_2D, id);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A 2 x 1 image: the pixel, then zeros, so the stride shows too.
        std::vector<uint8_t> source = c.source;
        source.resize(c.source.size() * 2, 0);
        SglTexImage2D(GL_TEXTURE_2D, 0, c.internalFormat, 2, 1, 0, c.format, GL_UNSIGNED_BYTE, source.data());
        ASSERT_EQ(g_sglContext.error, GL_NO_ERROR);
        // Fetched again for each case, since a change of format can replace the level object.
        const SglTexLevel* level = Level(id, 0);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->format, c.code);
        EXPECT_EQ(level->log2Width, 1);
        EXPECT_EQ(level->log2Height, 0);
        // Ties the expected byte list to the texel size of the format, so the comparison below
        // covers exactly one whole texel.
        ASSERT_EQ(static_cast<int>(c.texel.size()), SglTexelSize(c.code));
        EXPECT_EQ(std::memcmp(level->texels, c.texel.data(), c.texel.size()), 0);
    }
}

TEST_F(SglTextures, LargeRgb5ImageHasTwoByteTexels)
{
    SglBindTexture(GL_TEXTURE_2D, Gen());
    std::vector<uint8_t> red(256 * 256 * 3, 0);
    for (size_t i = 0; i < red.size(); i += 3)
        red[i] = 255;
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, red.data());
    const SglTexLevel* level = m_surface->level0;
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->format, kSglTexRgb565);
    EXPECT_EQ(level->Width(), 256);
    const auto* texels = reinterpret_cast<const uint8_t*>(level->texels);
    // Reads the last texel, index 256 * 256 - 1 = 65535, at byte 131070 with the low byte first.
    // Full red is 31 << 11 = 0xF800, so a wrong texel size or a conversion that ends early shows
    // here.
    EXPECT_EQ(texels[2 * 65535] | (texels[2 * 65535 + 1] << 8), 0xF800);
}

TEST_F(SglTextures, SameSizeUploadReusesTexelsOtherSizeReplacesThem)
{
    const uint32_t id = Gen();
    SglBindTexture(GL_TEXTURE_2D, id);
    // Non-zero texels make the later clear visible; with zeros, an upload that cleared nothing
    // would pass too.
    const uint8_t ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 4, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, ones);
    const SglTexLevel* first = Level(id, 0);
    const uint8_t* texels = first->texels;

    // Same size and format without pixels: same array, cleared.
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 4, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Level(id, 0), first);
    EXPECT_EQ(Level(id, 0)->texels, texels);
    EXPECT_EQ(texels[15], 0);

    // Another size: a new image, and the surface follows it.
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 8, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    // 8 is 2 to the power 3. The pointers taken earlier are not used from here on, as the old
    // image may be gone.
    EXPECT_EQ(Level(id, 0)->log2Width, 3);
    EXPECT_EQ(m_surface->level0, Level(id, 0));
}

TEST_F(SglTextures, HigherLevelsInheritTheInvertMask)
{
    const uint32_t id = Gen();
    SglBindTexture(GL_TEXTURE_2D, id);
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, 4, 4, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    // Has to run between the two uploads. Level 1 does not exist yet, so it can get its mask only
    // while it is being made.
    SglMarkTextureInvertible();
    SglTexImage2D(GL_TEXTURE_2D, 1, GL_LUMINANCE_ALPHA, 2, 2, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Level(id, 1)->invertMask, 0xFF);
    // The surface follows the level just made until the texture is bound again.
    EXPECT_EQ(m_surface->level0, Level(id, 1));
    // Binding the id that is already bound must still reset level0 to level 0, so the bind cannot
    // return early when the id is unchanged.
    SglBindTexture(GL_TEXTURE_2D, id);
    EXPECT_EQ(m_surface->level0, Level(id, 0));
}

TEST_F(SglTextures, DeletingTheBoundTextureBindsZeroFirst)
{
    const uint32_t id = Gen();
    SglBindTexture(GL_TEXTURE_2D, id);
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    // The surface holds raw pointers into the bound object. Unless the delete moves the binding to
    // texture 0, level0 and levels would be left pointing at freed memory.
    Delete(id);
    EXPECT_EQ(g_sglContext.boundTexture, 0u);
    EXPECT_EQ(m_surface->level0, nullptr);
    EXPECT_EQ(m_surface->levels, SglTextureById(0)->levels);
    // Id 0 and ids never handed out are ignored.
    Delete(0);
    // 4000 is below the id limit, so it is ignored for having no object, not for being out of
    // range.
    Delete(4000);
    EXPECT_NE(SglTextureById(0), nullptr);
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
}

TEST_F(SglTextures, DeleteAllForgetsIdsAndLeavesNoDanglingLevel)
{
    for (int i = 0; i < 3; ++i)
        SglBindTexture(GL_TEXTURE_2D, Gen());
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    // Makes sure there is a level to forget; otherwise the null check after the delete would prove
    // nothing.
    ASSERT_NE(m_surface->level0, nullptr);
    SglDeleteAllTextures();
    EXPECT_EQ(SglTextureCount(), 0u);
    for (uint32_t id = 0; id < 4; ++id)
        EXPECT_EQ(SglTextureById(id), nullptr);
    EXPECT_EQ(m_surface->level0, nullptr);
    EXPECT_EQ(m_surface->levels, nullptr);
    // Only the objects go; the bound number stays 3. The next upload therefore finds an id without
    // an object and has to create one, with no new bind.
    EXPECT_EQ(g_sglContext.boundTexture, 3u);
    // An upload now makes the bound object again.
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_NE(Level(3, 0), nullptr);
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
}

TEST_F(SglTextures, FullFreeRingKeepsTheIdOut)
{
    // 8191 deleted ids fill the ring; the next delete cannot queue its id.
    for (uint32_t i = 1; i < kSglMaxTextures; ++i)
        SglBindTexture(GL_TEXTURE_2D, i);
    // Moves the binding off id 8191, the last one bound, so none of the deletes below acts on the
    // bound texture.
    SglBindTexture(GL_TEXTURE_2D, 0);
    for (uint32_t i = 1; i < kSglMaxTextures; ++i)
        Delete(i);
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
    // Binding revives 5 without taking anything out of the ring, which stays full. The second
    // delete still removes the object but reports that the id could not be queued.
    SglBindTexture(GL_TEXTURE_2D, 5);
    Delete(5);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);
    EXPECT_EQ(SglTextureById(5), nullptr);
}

TEST_F(SglTextures, MagnificationFilterSetsBilinear)
{
    struct Case
    {
        uint32_t name;
        CFixed value;
        uint32_t error;
        uint32_t filter;
        uint8_t bilinear;
    };
    // 9728.5 lies between GL_NEAREST (9728) and GL_LINEAR (9729), so the value must be compared
    // without rounding. A rejected value leaves both fields as they were. Wrap values are not
    // checked, as 5 passes for GL_TEXTURE_WRAP_T. Setting the minification filter changes
    // textureFilter but not bilinear.
    const Case cases[] = {
        {GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR), GL_NO_ERROR, GL_LINEAR, 1},
        {GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_NEAREST), GL_NO_ERROR, GL_NEAREST, 0},
        {GL_TEXTURE_MAG_FILTER, CFixed(9728.5), GL_INVALID_ENUM, GL_LINEAR, 1},
        {GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_REPEAT), GL_INVALID_ENUM, GL_LINEAR, 1},
        {GL_TEXTURE_MIN_FILTER, CFixed::FromInt(GL_LINEAR), GL_NO_ERROR, GL_NEAREST, 1},
        {GL_TEXTURE_WRAP_S, CFixed::FromInt(GL_REPEAT), GL_NO_ERROR, GL_LINEAR, 1},
        {GL_TEXTURE_WRAP_T, CFixed::FromInt(5), GL_NO_ERROR, GL_LINEAR, 1},
        {0x2804, CFixed::FromInt(GL_LINEAR), GL_INVALID_ENUM, GL_LINEAR, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.name << " " << c.value.ToDouble());
        // Puts each case at linear with bilinear 1, so a case expecting GL_LINEAR and 1 shows that
        // nothing changed, whatever the case before it did. It comes before the error reset so
        // that only the call under test can set the error.
        SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
        g_sglContext.error = GL_NO_ERROR;
        SglTexParameter(GL_TEXTURE_2D, c.name, c.value);
        EXPECT_EQ(g_sglContext.error, c.error);
        EXPECT_EQ(g_sglContext.textureFilter, c.filter);
        EXPECT_EQ(m_surface->bilinear, c.bilinear);
    }
}
