/*
 * Checks how drawn items are read back, how the frame's view vectors are set, and how layer keys
 * sort. The item accessors report through reference arguments, so those tests fill the outputs
 * with marker values first and then look at which ones changed. The view test runs a real camera
 * through its setup before publishing it, because the vectors are worked out from the finished
 * view and land in globals. The published camera is a local of the test, so it is withdrawn before
 * the test ends.
 */
#include "scene/frame_context.h"

#include "core/geo.h"
#include "render/fx_vector.h"
#include "scene/view_camera.h"

#include <gtest/gtest.h>

namespace
{
CDrawItem Item(u8 kind, u32 colour, u32 texture, u8 alpha, i32 packedWidth, u32 vertexCount)
{
    CDrawItem item;
    item.styleKind = kind;
    item.color = colour;
    item.textureId = texture;
    item.alphaIndex = alpha;
    item.packedWidth = packedWidth;
    EXPECT_TRUE(item.ResizeVertices(vertexCount));
    return item;
}

// Packs a signed mantissa above a 7-bit shift: (3, 33) gives 3 * 128 + 33 = 417. The cast to
// unsigned lets a negative mantissa be shifted by its bit pattern.
i32 PackedWidth(i32 mantissa, u32 shift)
{
    return static_cast<i32>((static_cast<u32>(mantissa) << 7) | (shift & 0x7F));
}
} // namespace

TEST(DrawItemAccess, ReadsTheParametersOfAnItem)
{
    const std::vector<CDrawItem> items = {
        Item(kStyleLine, 0x00336699, 0, 255, PackedWidth(3, 33), 2),
        Item(kStyleTexturedWhite, 0x00FFFFFF, 17, 0, PackedWidth(-5, 32), 4),
        Item(kStyleText, 0, 0, 128, PackedWidth(7, 64), 4),
    };
    struct Case
    {
        u32 n;
        u32 primitive;
        u32 colour;
        u32 texture;
        CFixed alpha;
        CFixed width;
    };
    // Widths decode as mantissa << shift into a raw value with 32 fraction bits, so 3 << 33 is 6.0
    // and -5 << 32 is -5.0. Alpha is the index over 255, cut to a whole raw step: 255 gives
    // exactly 1.0, 128 about 0.50196.
    const Case cases[] = {
        {0, kStyleLine, 0x00336699, 0, CFixed(1.0), CFixed(6.0)}, // 3 << 33
        {1, kStyleTexturedWhite, 0x00FFFFFF, 17, CFixed(), CFixed(-5.0)},
        {2, kStyleText, 0, 0, CFixed::FromRaw((int64_t(128) << 32) / 255), CFixed()}, // shift 64: 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        // Starts at 99 because several expected values are 0, which an output left unwritten could
        // otherwise match.
        u32 primitive = 99, colour = 99, texture = 99;
        CFixed alpha, width;
        EXPECT_EQ(GetDrawItemParams(&items, c.n, primitive, colour, texture, alpha, width), 0);
        EXPECT_EQ(primitive, c.primitive);
        EXPECT_EQ(colour, c.colour);
        EXPECT_EQ(texture, c.texture);
        EXPECT_EQ(alpha, c.alpha);
        EXPECT_EQ(width, c.width);
    }
    // Past the items, or with none: nothing is written.
    u32 primitive = 99, colour = 99, texture = 99;
    CFixed alpha = CFixed(2.0), width = CFixed(2.0);
    // Index 3 is the first one past the three items.
    EXPECT_EQ(GetDrawItemParams(&items, 3, primitive, colour, texture, alpha, width), 1);
    EXPECT_EQ(GetDrawItemParams(nullptr, 0, primitive, colour, texture, alpha, width), 1);
    EXPECT_EQ(primitive, 99u);
    EXPECT_EQ(alpha, CFixed(2.0));
}

TEST(DrawItemAccess, ReadsTheVerticesOfAnItem)
{
    const std::vector<CDrawItem> items = {Item(kStyleLine, 0, 0, 255, 0, 3), Item(kStyleLine, 0, 0, 255, 0, 0)};
    // Gives an address that is neither null nor an item's storage, so an untouched pointer can be
    // told from a written one.
    const CVector3 sentinel[1];
    const CVector3* vertices = sentinel;
    u32 count = 77;

    EXPECT_EQ(GetDrawItemVertices(&items, 0, vertices, count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(vertices, items[0].Vertices());

    vertices = sentinel;
    EXPECT_EQ(GetDrawItemVertices(&items, 1, vertices, count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(vertices, nullptr) << "no vertices: a null pointer";

    vertices = sentinel;
    count = 77;
    // Unlike GetDrawItemParams, this returns 0 past the end too, so the result code does not tell
    // a caller that nothing was written.
    EXPECT_EQ(GetDrawItemVertices(&items, 2, vertices, count), 0);
    EXPECT_EQ(count, 77u) << "past the items: nothing written";
    EXPECT_EQ(vertices, sentinel);

    EXPECT_EQ(GetDrawItemVertices(nullptr, 0, vertices, count), 0);
    EXPECT_EQ(count, 0u) << "no items: count 0";
    EXPECT_EQ(vertices, sentinel) << "and the pointer untouched";
}

TEST(FrameContext, ViewVectorsAreUpAndLeftOfTheScreen)
{
    CViewCamera camera;
    camera.SetEyeDistance(CFixed(1000.0 / 4096));
    camera.SetFollowing(0);
    const CVector3 target = GeoPointToVector12(CGeoPoint(48 * 3600000, 16 * 3600000));
    // The mode and target have to be in place before SetupView, which returns null on failure.
    camera.Setup3D(target);
    ASSERT_NE(camera.SetupView(CFixed(1.6)), nullptr);
    PublishFrameContext(nullptr, nullptr, &camera);
    UpdateFrameViewVectors(camera);
    EXPECT_EQ(gFrameCamera.load(), &camera);
    EXPECT_NEAR(FxVec3Length(gViewUpVector).ToDouble(), 1.0, 1e-5);
    EXPECT_NEAR(FxVec3Length(gViewSideVector).ToDouble(), 1.0, 1e-5);
    // North-up: the side vector points west (east at longitude 16 is
    // (-sin 16, 0, -cos 16)), horizontal, across the up vector.
    const CVector3 east(CFixed(-0.2756), CFixed(), CFixed(-0.9613));
    // Both vectors are about unit length, so a dot product below -0.999 puts the side vector
    // within about 2.6 degrees of due west.
    EXPECT_LT(FxVec3Dot(gViewSideVector, east).ToDouble(), -0.999);
    EXPECT_NEAR(FxVec3Dot(gViewSideVector, camera.GetGroundVertical()).ToDouble(), 0, 1e-5);
    EXPECT_NEAR(FxVec3Dot(gViewSideVector, gViewUpVector).ToDouble(), 0, 1e-5);
    // The global would otherwise keep pointing at the camera after it is destroyed.
    PublishFrameContext(nullptr, nullptr, nullptr);
}

TEST(SceneLayers, KeysOrderByClassThenDistance)
{
    EXPECT_EQ(kFirstSceneLayer, 6u);
    EXPECT_EQ(kLastSceneLayer, 13u);
    EXPECT_LT(kLastSceneLayer, kDrawLayerCount);
    const CDrawKey nearRoad = MakeLayerKey(/*id=*/7, /*classWord=*/3, CFixed(0.25));
    const CDrawKey farRoad = MakeLayerKey(/*id=*/5, /*classWord=*/3, CFixed(2.5));
    // Farthest of the three at 9.0, so it can sort first only if class outweighs distance.
    const CDrawKey major = MakeLayerKey(/*id=*/9, /*classWord=*/4, CFixed(9.0));
    EXPECT_EQ(nearRoad.kind, 7u);
    EXPECT_EQ(nearRoad.group, 3u);
    EXPECT_EQ(nearRoad.order, CFixed(0.25).raw);
    EXPECT_TRUE(CompareDrawKeys(major, nearRoad)) << "higher class first";
    EXPECT_TRUE(CompareDrawKeys(nearRoad, farRoad)) << "then nearer first";
    // A layer adds an empty record for a missing key.
    DrawList layer;
    // Indexing inserts the record, so merely looking up a key this way makes the layer grow.
    LabelRecord& record = layer[farRoad];
    EXPECT_FALSE(record.HasEntries());
    EXPECT_EQ(layer.size(), 1u);
}
