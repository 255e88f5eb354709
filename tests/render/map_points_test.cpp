// Map points: the registry (ids, copies, updates, icon reloads, threads) and
// the pass that draws their lines, icons and framed texts.
#include "render_test_util.h"
#include "tests/support/test_fonts.h"

#include <atomic>
#include <iterator>
#include <climits>
#include <cmath>
#include <thread>

namespace
{
// Two kinds of test share these helpers: the registry cases use a bare CMapRenderer, the pixel
// cases a fixture that draws into a surface and reads it back. A pixel case builds a record with
// Marker, adds it, calls Draw and measures what differs from the blank colour 0. Drawing also
// writes to the registry, since a pass stores the loaded texture and icon size in the point, so
// some tests call FindMapPoint after a Draw. Tests that loop over cases clear m_mapPoints first,
// so that ink from an earlier point cannot be measured.
MapMarker Marker(const CGeoPoint& position, const char16_t* image = u"", const char16_t* text = u"")
{
    MapMarker m;
    m.position = position;
    m.imageName = image;
    m.text = text;
    return m;
}

class MapPoints : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        GeoCamera();
        // Colours are packed with red in the lowest byte, so the three icons are opaque red, green
        // and blue. A test can tell from one pixel which image was drawn.
        m_icons.AddIcon(u"red.png", 0xFF0000FF);
        m_icons.AddIcon(u"cross.png", 0xFF00FF00);
        m_icons.AddIcon(u"dot.png", 0xFFFF0000);
        // The renderer keeps the address of the cache, not a copy, so icons added to m_icons after
        // this call are found by later frames as well.
        m_renderer.SetIconCache(&m_icons);
    }

    void Draw()
    {
        // Every frame starts from a surface of zeros, so any other value read afterwards comes
        // from this pass.
        Fill(0);
        m_renderer.DrawMapPoints();
    }
};
}

TEST(MapPointRegistry, IdsStartAtOneAndWrapSkippingIdsInUse)
{
    CMapRenderer renderer;
    const MapMarker m;
    EXPECT_EQ(renderer.AddMapPoint(m), 1);
    EXPECT_EQ(renderer.AddMapPoint(m), 2);
    // The field holds the id given last, not the next one: from INT32_MAX - 1 the next point gets
    // INT32_MAX. Its successor would be negative and becomes 0, and after that 1 and 2 are passed
    // over because their points still exist.
    renderer.m_nextMapPointId = INT32_MAX - 1;
    EXPECT_EQ(renderer.AddMapPoint(m), INT32_MAX);
    EXPECT_EQ(renderer.AddMapPoint(m), 0);     // after the largest i32
    EXPECT_EQ(renderer.AddMapPoint(m), 3);     // 1 and 2 are still in use
    ASSERT_TRUE(renderer.RemoveMapPoint(1));
    renderer.m_nextMapPointId = -7;            // a negative successor starts again at 0
    // The successor of -7 is -6, which is negative, so the search starts at 0. That id was given
    // out above and is still in use, while 1 has just been freed.
    EXPECT_EQ(renderer.AddMapPoint(m), 1);
    // Info boxes count on their own.
    EXPECT_EQ(renderer.AddInfoBox(InfoBox()), 1);
}

TEST(MapPointRegistry, FindMapPointReturnsCopyThatOutlivesRemoval)
{
    CMapRenderer renderer;
    MapMarker m = Marker(CGeoPoint(10, 20), u"cross.png", u"Home");
    m.iconSize = 99;                           // the registry loads icons itself
    m.textureId = 5;
    const i32 id = renderer.AddMapPoint(m);
    MapMarker found;
    ASSERT_TRUE(renderer.FindMapPoint(id, found));
    // The caller's 99 and 5 are replaced by the unloaded state, size 0 and texture -1, so a record
    // can't bring in a texture that the registry did not load.
    EXPECT_EQ(found.iconSize, 0);
    EXPECT_EQ(found.textureId, -1);
    ASSERT_TRUE(renderer.RemoveMapPoint(id));
    EXPECT_EQ(found.text, CStr(u"Home"));     // still whole after the removal
    EXPECT_EQ(found.position, CGeoPoint(10, 20));
    EXPECT_FALSE(renderer.FindMapPoint(id, found));
    EXPECT_EQ(found.text, CStr(u"Home"));     // a failed look-up leaves the copy alone
}

TEST(MapPointRegistry, UnknownIdsChangeNothing)
{
    CMapRenderer renderer;
    const i32 id = renderer.AddMapPoint(Marker(CGeoPoint(1, 1)));
    // With a single point in the registry, id + 1 belongs to nobody. An update must not create a
    // point under an unknown id, which the size check below would show.
    EXPECT_FALSE(renderer.UpdateMapPoint(id + 1, Marker(CGeoPoint(2, 2))));
    EXPECT_FALSE(renderer.SetMapPointVisible(id + 1, false));
    EXPECT_FALSE(renderer.RemoveMapPoint(id + 1));
    renderer.SetMapPointPosition(id + 1, CGeoPoint(3, 3));
    ASSERT_EQ(renderer.m_mapPoints.size(), 1u);
    MapMarker stored;
    ASSERT_TRUE(renderer.FindMapPoint(id, stored));
    EXPECT_EQ(stored.position, CGeoPoint(1, 1));
    EXPECT_EQ(stored.visible, 1);

    // The same setters with the real id do take effect, so the refusals above come from the id
    // alone.
    EXPECT_TRUE(renderer.SetMapPointVisible(id, false));
    renderer.SetMapPointPosition(id, CGeoPoint(4, 5));
    ASSERT_TRUE(renderer.FindMapPoint(id, stored));
    EXPECT_EQ(stored.visible, 0);
    EXPECT_EQ(stored.position, CGeoPoint(4, 5));
}

TEST_F(MapPoints, LoadedIconStaysForTheSameImageOnly)
{
    const i32 id = m_renderer.AddMapPoint(Marker(GeoAt(160, 120), u"red.png"));
    Draw();
    MapMarker stored;
    ASSERT_TRUE(m_renderer.FindMapPoint(id, stored));
    ASSERT_NE(stored.textureId, -1);
    EXPECT_EQ(stored.iconSize, 16);
    const i32 texture = stored.textureId;

    // The same image: the caller's record carries no texture, the stored one stays.
    MapMarker moved = Marker(GeoAt(100, 100), u"red.png");
    // The new record arrives with texture -1. Storing it as it is would force a new look-up at
    // every move, so the update has to carry over the loaded texture when the image name is equal.
    ASSERT_TRUE(m_renderer.UpdateMapPoint(id, moved));
    ASSERT_TRUE(m_renderer.FindMapPoint(id, stored));
    EXPECT_EQ(stored.textureId, texture);
    EXPECT_EQ(stored.position, moved.position);

    // Another image is looked up at the next frame and drawn from then on.
    ASSERT_TRUE(m_renderer.UpdateMapPoint(id, Marker(GeoAt(160, 120), u"cross.png")));
    // The old texture is dropped by the update itself, before any frame is drawn, so the next pass
    // cannot show the red icon under the new name.
    ASSERT_TRUE(m_renderer.FindMapPoint(id, stored));
    EXPECT_EQ(stored.textureId, -1);
    EXPECT_EQ(stored.iconSize, 0);
    Draw();
    const auto [x, y] = PixelOf(GeoAt(160, 120));
    EXPECT_TRUE(LooksLike(At(x, y), 0, 255, 0));

    // A new style's cache: every icon again, the old size kept until then.
    FakeIconCache other;
    m_renderer.SetIconCache(&other);
    ASSERT_TRUE(m_renderer.FindMapPoint(id, stored));
    EXPECT_EQ(stored.textureId, -1);
    EXPECT_EQ(stored.iconSize, 16);
    EXPECT_EQ(m_renderer.m_pIconCache, &other);
}

TEST_F(MapPoints, AnchorsPlaceTheIconAroundThePoint)
{
    struct Case
    {
        i32 anchor;
        int dx, dy;    // the icon's centre from the point, window pixels, y up
    };
    // Offsets are for the 16-pixel icon: 8 is half of it and 4 a quarter. For anchor 2 the centre
    // moves 8 right and 8 up, so the ink starts at column px and row py - 16. The values 9 and -1
    // stand for anchors outside the known range, which fall back to the centred placement of 0.
    const Case cases[] = {{0, 0, 0}, {1, 0, 8}, {2, 8, 8}, {3, 8, -8}, {4, 0, 4}, {9, 0, 0}, {-1, 0, 0}};
    const CGeoPoint where = GeoAt(150, 110);
    const auto [px, py] = PixelOf(where);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.anchor);
        m_renderer.m_mapPoints.clear();
        MapMarker m = Marker(where, u"red.png");
        m.anchor = c.anchor;
        m_renderer.AddMapPoint(m);
        Draw();
        const Extent ink = InkExtent(0);
        ASSERT_FALSE(ink.Empty());
        EXPECT_EQ(ink.Width(), 16);
        EXPECT_EQ(ink.Height(), 16);
        EXPECT_EQ(ink.left, px + c.dx - 8);
        // The offset dy counts upward while surface rows count downward, hence the subtraction;
        // the last 8 goes from the icon's centre to its top row.
        EXPECT_EQ(ink.top, py - c.dy - 8);
    }
}

TEST_F(MapPoints, LowResolutionScreenHalvesTheNamedIconsOnly)
{
    struct Case
    {
        const char16_t* image;
        u8 lowRes;
        int side;
    };
    // The first two cases differ only in the flag and show 16 shrinking to 8. The third keeps the
    // flag set and changes the image, so a change that halves every icon fails there.
    const Case cases[] = {{u"cross.png", 0, 16}, {u"cross.png", 1, 8}, {u"dot.png", 1, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << WideToUtf8String(CStr(c.image)) << " lowRes " << int(c.lowRes));
        // Clearing also drops the icon size stored in the old point, so each case loads its icon
        // under its own flag.
        m_renderer.m_mapPoints.clear();
        m_renderer.m_lowResScreen = c.lowRes;
        m_renderer.AddMapPoint(Marker(GeoAt(160, 120), c.image));
        Draw();
        EXPECT_EQ(InkExtent(0).Width(), c.side);
    }
}

TEST_F(MapPoints, HiddenPointDrawsOnlyItsLineSolidOrStippled)
{
    struct Case
    {
        u16 stipple;
        bool gaps;
    };
    const Case cases[] = {{0xFFFF, false}, {0xF0F0, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stipple);
        m_renderer.m_mapPoints.clear();
        MapMarker m = Marker(GeoAt(60, 100), u"red.png");
        // Visibility governs the icon but not the line, which has its own switch. The image is
        // named so that a wrongly drawn icon would show up in the height check.
        m.visible = 0;
        m.drawLine = 1;
        m.lineEnd = GeoAt(260, 100);
        m.lineStipple = c.stipple;
        m.lineColor = RgbaColor{255, 255, 0, 255};
        m_renderer.AddMapPoint(m);
        Draw();
        const auto [x0, y] = PixelOf(m.position);
        const auto [x1, y1] = PixelOf(m.lineEnd);
        int lit = 0;
        // The line may be rasterised on either of two neighbouring rows, so a column counts as lit
        // if one of them is yellow. Both end columns are left out, as their coverage depends on
        // rounding.
        for (int x = x0 + 1; x < x1; ++x)
            lit += LooksLike(At(x, y), 255, 255, 0) || LooksLike(At(x, y - 1), 255, 255, 0) ? 1 : 0;
        EXPECT_GT(lit, (x1 - x0) / 3);
        // For ends at columns 60 and 260 the loop visits 199 columns. A solid line lights all 199;
        // the pattern 0xF0F0 has half its bits set and lights about 100, which is still above the
        // lower bound of 66.
        EXPECT_EQ(lit < x1 - x0 - 1, c.gaps);
        EXPECT_LE(InkExtent(0).Height(), 2) << "nothing but the line";
        // Stippling is state of the shared surface, so a pass that left it on would break up lines
        // drawn later.
        EXPECT_EQ(Surface()->stippleEnabled, 0);
    }
}

TEST_F(MapPoints, TextHangsBelowTheIconOnceItsTextureIsLoaded)
{
    // The text box's top edge lies 2 pixels below the text cell's top, which
    // is the icon's centre, less half the icon once its texture is loaded,
    // even while the icon is hidden by alpha 0.
    FakeLabelGlyphCache glyphs;
    ASSERT_TRUE(MountTestFonts());
    struct Case
    {
        const char16_t* image;
        u8 iconAlpha;
        int boxTopBelowPoint;
        bool iconInk;
    };
    // Without an icon the box starts 2 rows below the point; with one it starts at 16 / 2 + 2 =
    // 10. The last case expects 10 as well, because the loaded texture decides the offset and not
    // whether the icon can be seen.
    const Case cases[] = {{u"", 255, 2, false}, {u"red.png", 255, 10, true}, {u"red.png", 0, 10, false}};
    const CGeoPoint where = GeoAt(160, 160);
    const auto [px, py] = PixelOf(where);
    int boxTops[3] = {};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << WideToUtf8String(CStr(c.image)) << " alpha " << int(c.iconAlpha));
        m_renderer.m_mapPoints.clear();
        MapMarker m = Marker(where, c.image, u"Ab");
        m.iconColor.a = c.iconAlpha;
        m.textBackColor = RgbaColor{0, 0, 255, 255};
        // A visible frame would cover the box's edge, and the scan for the first blue row would
        // then measure the frame width too.
        m.textFrameColor.a = 0;
        m_renderer.AddMapPoint(m);
        Draw();
        int& boxTop = boxTops[i];
        boxTop = -1;
        // Column px - 10 lies just left of the icon, which covers px - 8 to px + 7, so the scan
        // meets only the box. If no blue is found, boxTop stays -1 and the check below fails.
        for (int y = 0; y < m_height && boxTop < 0; ++y)
            if (LooksLike(At(px - 10, y), 0, 0, 255))
                boxTop = y;
        EXPECT_NEAR(boxTop, py + c.boxTopBelowPoint, 1);
        // Four rows above the point is inside the icon but above the box in each case, so red here
        // can only come from the icon.
        EXPECT_EQ(LooksLike(At(px, py - 4), 255, 0, 0), c.iconInk);
        // The box is centred on the point.
        const Extent box = InkExtent(0, 0, boxTop, m_width - 1, boxTop);
        // Comparing left + right with twice px avoids halving an odd sum; the tolerance of 2 is
        // one pixel of the centre.
        EXPECT_LE(std::abs((box.left + box.right) - 2 * px), 2);
    }
    EXPECT_EQ(boxTops[1] - boxTops[0], 8);    // half the 16-pixel icon
    EXPECT_EQ(boxTops[2], boxTops[1]);
}

TEST_F(MapPoints, NoTextOrClearTextColourDrawsNeitherGlyphsNorBox)
{
    FakeLabelGlyphCache glyphs;
    ASSERT_TRUE(MountTestFonts());
    const CGeoPoint where = GeoAt(160, 120);
    MapMarker clear = Marker(where, u"", u"Ab");
    clear.textColor.a = 0;
    const MapMarker empty = Marker(where, u"", u"");
    for (const MapMarker& m : {clear, empty})
    {
        m_renderer.m_mapPoints.clear();
        m_renderer.AddMapPoint(m);
        Draw();
        EXPECT_EQ(Count(0), m_width * m_height);
    }
    // The pass must give up before it asks for any glyph, not just draw the glyphs invisibly.
    EXPECT_EQ(glyphs.requests, 0);
}

TEST_F(MapPoints, FrameSurroundsTheTextBox)
{
    FakeLabelGlyphCache glyphs;
    ASSERT_TRUE(MountTestFonts());
    MapMarker m = Marker(GeoAt(160, 160), u"", u"W");
    m.textBackColor = RgbaColor{0, 0, 255, 255};
    m.textFrameColor = RgbaColor{255, 0, 0, 255};
    m.frameWidth = 2;
    m.textColor = RgbaColor{255, 255, 255, 255};
    m_renderer.AddMapPoint(m);
    Draw();
    const Extent all = InkExtent(0);
    // Frame all round, the fill inside it, white glyph ink over the fill.
    const int midX = (all.left + all.right) / 2;
    const int midY = (all.top + all.bottom) / 2;
    EXPECT_TRUE(LooksLike(At(all.left, midY), 255, 0, 0));
    EXPECT_TRUE(LooksLike(At(all.right, midY), 255, 0, 0));
    EXPECT_TRUE(LooksLike(At(midX, all.top), 255, 0, 0));
    EXPECT_TRUE(LooksLike(At(midX, all.bottom), 255, 0, 0));
    // The frame is 2 pixels wide, so 3 pixels in from the corner is already fill and still clear
    // of the letter.
    EXPECT_TRUE(LooksLike(At(all.left + 3, all.top + 3), 0, 0, 255));
    EXPECT_GT(InkExtent(0, all.left + 3, all.top + 3, all.right - 3, all.bottom - 3).Width(), 0);
    int white = 0;
    for (int y = all.top; y <= all.bottom; ++y)
        for (int x = all.left; x <= all.right; ++x)
            white += LooksLike(At(x, y), 255, 255, 255, 40) ? 1 : 0;
    EXPECT_GT(white, 20);
}

TEST_F(MapPoints, PointsAtOrBeyondTheNearPlaneAndUnsetPositionsAreSkipped)
{
    m_renderer.AddMapPoint(Marker(GeoAt(160, 120), u"red.png"));
    // The point stays the same and only the camera's depth changes, so the two draws differ in
    // nothing but the distance to the near plane.
    GeoCamera(/*depthShift=*/0.9);
    Draw();
    EXPECT_GT(m_width * m_height - Count(0), 0);
    GeoCamera(/*depthShift=*/1.0);      // window depth 0
    Draw();
    EXPECT_EQ(Count(0), m_width * m_height);

    // A point whose position was never set has no place on the map.
    GeoCamera();
    m_renderer.m_mapPoints.clear();
    MapMarker unset = Marker(CGeoPoint(), u"red.png");
    // The line has a valid end and is switched on, so a check of the icon alone would still let a
    // line from the unset position through.
    unset.drawLine = 1;
    unset.lineEnd = GeoAt(160, 120);
    m_renderer.AddMapPoint(unset);
    Draw();
    EXPECT_EQ(Count(0), m_width * m_height);
}

TEST_F(MapPoints, MissingIconIsLookedUpAgainEveryFrame)
{
    const i32 id = m_renderer.AddMapPoint(Marker(GeoAt(160, 120), u"late.png"));
    Draw();
    EXPECT_EQ(Count(0), m_width * m_height);
    // Nothing updates the point between the two draws, so the pass itself has to retry.
    // Remembering a failed look-up would keep an icon that arrives late from ever showing.
    m_icons.AddIcon(u"late.png", 0xFF0000FF);
    Draw();
    MapMarker stored;
    ASSERT_TRUE(m_renderer.FindMapPoint(id, stored));
    EXPECT_NE(stored.textureId, -1);
    EXPECT_EQ(InkExtent(0).Width(), 16);
}

TEST_F(MapPoints, RemovalWhileAnotherThreadDraws)
{
    // Dialogs and the position listener change the registry from their own
    // threads while the main thread draws every frame.
    FakeLabelGlyphCache glyphs;
    ASSERT_TRUE(MountTestFonts());
    std::vector<i32> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(m_renderer.AddMapPoint(Marker(GeoAt(20 + 35 * i, 120), u"red.png", u"P")));
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread changer([&] {
        MapMarker copy;
        // At least 50 rounds run even if stop is set early, and the drawing loop in turn waits for
        // 50 rounds, so both sides overlap for a fair time.
        for (int round = 0; !stop || round < 50; ++round)
        {
            const i32 id = m_renderer.AddMapPoint(Marker(GeoAt(40 + round % 200, 60), u"dot.png", u"Trail"));
            m_renderer.SetMapPointVisible(id, true);
            m_renderer.SetMapPointPosition(id, GeoAt(50 + round % 200, 70));
            m_renderer.UpdateMapPoint(id, Marker(GeoAt(60, 80), round % 2 ? u"red.png" : u"cross.png", u"Moved"));
            if (m_renderer.FindMapPoint(id, copy))
            {
                EXPECT_EQ(copy.text, CStr(u"Moved"));
            }
            EXPECT_TRUE(m_renderer.RemoveMapPoint(id));
            // The thread also replaces the points that are on screen from the start, one slot per
            // round. After the thread starts, ids is used by it alone and needs no lock.
            i32& old = ids[static_cast<size_t>(round % 8)];
            EXPECT_TRUE(m_renderer.RemoveMapPoint(old));
            old = m_renderer.AddMapPoint(Marker(GeoAt(20 + 35 * (round % 8), 120), u"red.png", u"P"));
            rounds = round + 1;
        }
    });
    for (int frame = 0; frame < 200 || rounds < 50; ++frame)
        Draw();
    stop = true;
    // The size is read straight from the container, so the thread must have ended first. Each
    // round adds two points and removes two, which leaves the original 8.
    changer.join();
    EXPECT_EQ(m_renderer.m_mapPoints.size(), 8u);
}
