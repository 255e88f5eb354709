// The renderer object: its event and variable, the colour setters, the saved
// camera and the on-screen test, the destination, the marks and the info bar.
#include "core/cvar.h"
#include "core/geo.h"
#include "render/color.h"
#include "render/label_list.h"
#include "render/renderer_statics.h"
#include "render_test_util.h"

// These tests check the renderer's state more than its drawing: they write public members
// directly, call one method and compare the result. A bare CMapRenderer is enough for marks,
// destination and info bar, while the colour and projection cases need the RenderTest fixture for
// its context and cameras. Methods that depend on the view read it through m_pCamera, which the
// tests set beforehand. Code that edits m_marks by hand has to call RebuildMarks, as length and
// centre are stored values; RemoveMark and ClearMarks refresh them on their own.
TEST(MapRendererObject, CreatesSignalledEventAndRegistersItsVariable)
{
    CMapRenderer renderer;
    ASSERT_TRUE(renderer.m_renderDoneEvent);
    EXPECT_TRUE(renderer.m_renderDoneEvent->IsSet());
    bool existed = false;
    // Opening the event again by name shows that the constructor registered it under that name:
    // the call reports an existing event and returns the same object, so others can wait for the
    // renderer through the name alone.
    auto same = plat::OpenNamedEvent("gldraw::RenderingProgressDone", true, false, &existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(same.get(), renderer.m_renderDoneEvent.get());

    CVar* var = CVarRegistry::Instance().Find(CStr(u"gldraw.cvCurrentDb"));
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->TypeId(), kCVarTypeString);
    EXPECT_EQ(g_currentDbVar.Get().GetLength(), 0u);

    EXPECT_EQ(renderer.m_drawLists.size(), kDrawLayerCount);
    EXPECT_EQ(renderer.m_aspectRatio, CFixed::FromInt(1));
    EXPECT_EQ(renderer.m_batteryLevel, -1);
    EXPECT_EQ(renderer.m_recordingState, 1u);
}

// The popup list handed to the renderer was leaked when the renderer was
// deleted with it still open (the leak checker of the test build sees it).
TEST(MapRendererObject, DeletingItDeletesAnOpenPopupList)
{
    auto renderer = std::make_unique<CMapRenderer>();
    // The renderer takes ownership of the raw pointer and deletes the list in its destructor, so
    // the test must not delete it as well.
    renderer->m_pLabels = new CLabelList(renderer.get());
    renderer->m_pLabels->AddLabel(u"Entry", u"Command", 0);
    renderer.reset();
}

TEST_F(RenderTest, ColourSettersReadTheirLayouts)
{
    const auto expectColor = [](double r, double g, double b, double a) {
        const CFixed* c = g_sglContext.color;
        EXPECT_NEAR(c[0].ToDouble(), r, 1e-9);
        EXPECT_NEAR(c[1].ToDouble(), g, 1e-9);
        EXPECT_NEAR(c[2].ToDouble(), b, 1e-9);
        EXPECT_NEAR(c[3].ToDouble(), a, 1e-9);
    };
    // The bytes 0x33, 0x66 and 0x99 give 0.2, 0.4 and 0.6. Here red is 0.6 and blue 0.2; the next
    // setter gets the same number and must return them swapped.
    SetColorBGR(0x00336699, CFixed(0.5));    // red in the low byte
    expectColor(0x99 / 255.0, 0x66 / 255.0, 0x33 / 255.0, 0.5);
    SetColorRGB(0x00336699, CFixed(0.25));   // red in the third byte
    expectColor(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 0.25);
    // The second argument is the alpha and the third scales the three colour channels only: blue
    // 0xFF becomes 0.5, green 0x80 about 0.251, and alpha stays 1.
    SetColorBGRScaled(0x00FF8000, CFixed(1.0), CFixed(0.5));
    expectColor(0.0, 0.5 * 0x80 / 255.0, 0.5, 1.0);
    SetColorBytes({255, 0, 51, 102});
    expectColor(1.0, 0.0, 0.2, 0.4);
    // This setter takes no alpha and must reset it to 1, not keep the 0.4 left by the call before.
    SetContextColorBGR(0x000000FF);
    expectColor(1.0, 0.0, 0.0, 1.0);
}

TEST_F(RenderTest, SaveProjectionCopiesTheCameraOfTheFrame)
{
    MapCamera();
    // The saved matrices are compared exactly, since they are copies and not recomputed values.
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(g_savedModelview[i], g_sglContext.modelview[i]);
        EXPECT_EQ(g_savedProjection[i], g_sglContext.projection[i]);
    }
    EXPECT_EQ(g_savedViewport[2], m_width);
    EXPECT_EQ(g_savedViewport[3], m_height);
    // The look-at puts the target at the centre of the window.
    CFixed wx, wy, wz;
    // The three zero coordinates are the look-at target. Projecting with the saved matrices, not
    // the live ones, shows that the copy can be used by itself.
    ASSERT_EQ(SglProject(CFixed(), CFixed(), CFixed(), g_savedModelview, g_savedProjection, g_savedViewport, &wx,
                         &wy, &wz),
              1);
    EXPECT_NEAR(wx.ToDouble(), m_width / 2.0, 1e-3);
    EXPECT_NEAR(wy.ToDouble(), m_height / 2.0, 1e-3);
}

TEST_F(RenderTest, ProjectToScreenEdges)
{
    PixelCamera();
    struct Case
    {
        double x, y;
        u32 mode;
        bool inside;
    };
    // Both edges count as inside, but the slightest fraction beyond them does not: 320 passes and
    // 320.01 fails, so the comparison must not use truncated coordinates. In mode 1 the upper
    // limit drops from 240 to 240 x 4 / 5 = 192.
    const Case cases[] = {
        {160, 120, 0, true},
        {320, 120, 0, true},       // exactly on the right edge
        {320.01, 120, 0, false},   // a fraction beyond it
        {-0.5, 120, 0, false},     // integer part below the left edge
        {0, 120, 0, true},
        {160, -0.01, 0, false},
        {160, 240, 0, true},       // top edge in 2-D
        {160, 193, 0, true},
        {160, 192, 1, true},       // 3-D: the top fifth (above 192) is off-screen
        {160, 193, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " mode " << c.mode);
        m_camera.mode = c.mode;
        m_renderer.m_pCamera = &m_camera;
        EXPECT_EQ(m_renderer.ProjectToScreen(CFixed(c.x), CFixed(c.y), CFixed()), c.inside);
    }
}

TEST(MapRendererObject, DestinationIsCutToWholeUnitsTowardZero)
{
    struct Case
    {
        double lat, lon;
        int32_t latUnits, lonUnits;
    };
    // One degree is 3,600,000 units. 47.1234567891 degrees make 169644444.44 units and lose the
    // fraction; -33.8765432109 make -121955555.56 and become -121955555, where rounding down would
    // give -121955556.
    const Case cases[] = {
        {47.1234567891, 8.5432109876, 169644444, 30755559},
        {-33.8765432109, -151.2109876543, -121955555, -544359555},   // toward zero, not down
    };
    for (const Case& c : cases)
    {
        CMapRenderer renderer;
        renderer.SetDestination(CFixed(c.lat), CFixed(c.lon));
        EXPECT_EQ(renderer.m_hasDestination, 1u);
        EXPECT_EQ(renderer.m_destination, GeoPointToVector12(CGeoPoint(c.latUnits, c.lonUnits)));
    }
}

TEST(MapRendererObject, MarksLengthCentreAndRemoval)
{
    CMapRenderer renderer;
    // A scene unit is 4096 metres long, so a kilometre is about 0.244 units.
    const CFixed kmInScene = CFixed(1000.0 / 4096);
    const CVector3 a(CFixed(1.0), CFixed(2.0), CFixed(3.0));
    renderer.m_marks = {a};
    renderer.RebuildMarks();
    EXPECT_EQ(renderer.m_marksLength.raw, 0);       // a single mark has no length
    EXPECT_TRUE(renderer.m_marksCentre.IsZero());   // and no centre, not the mark

    const CVector3 b(a.x + kmInScene, a.y, a.z);
    renderer.m_marks.push_back(b);
    renderer.RebuildMarks();
    EXPECT_NEAR(renderer.m_marksLength.ToDouble(), 1.0, 1e-4);
    // With two marks the centre is the midpoint: half a kilometre, about 0.122 units, is added to
    // a.x.
    EXPECT_NEAR(renderer.m_marksCentre.x.ToDouble(), (a.x + FixedShiftRight(kmInScene, 1)).ToDouble(), 1e-9);
    EXPECT_EQ(renderer.m_marksCentre.y, a.y);

    // A third mark back at the start: 2 km along, the centre unchanged.
    renderer.m_marks.push_back(a);
    renderer.RebuildMarks();
    // The length follows the marks in order, there and back, although the first and last mark
    // coincide.
    EXPECT_NEAR(renderer.m_marksLength.ToDouble(), 2.0, 2e-4);

    // With three marks, 3 is the first index past the end, so this catches a bound that is off by
    // one.
    renderer.RemoveMark(3);     // outside the list: nothing changes
    renderer.RemoveMark(-1);
    EXPECT_EQ(renderer.m_marks.size(), 3u);
    // The remaining marks move up and keep their order, and the length is brought up to date
    // without a call to RebuildMarks: b to a is 1 km.
    renderer.RemoveMark(0);
    EXPECT_EQ(renderer.m_marks.size(), 2u);
    EXPECT_EQ(renderer.m_marks[0], b);
    EXPECT_NEAR(renderer.m_marksLength.ToDouble(), 1.0, 1e-4);

    renderer.ClearMarks();
    EXPECT_TRUE(renderer.m_marks.empty());
    EXPECT_EQ(renderer.m_marksLength.raw, 0);
}

TEST(MapRendererObject, FindMarkNearPicksTheFirstWithinTheRadius)
{
    CMapRenderer renderer;
    FakeViewCamera camera;
    camera.eyeDistance = CFixed(1.0);
    renderer.m_pCamera = &camera;
    EXPECT_EQ(renderer.FindMarkNear(CFixed(), CFixed(), CFixed(), CFixed(40.0)), -1);   // no marks
    // Radius = 1.0 x 0.004 x (40 / 4) = 0.04.
    renderer.m_marks = {Scene(1.0, 0), Scene(0.03, 0), Scene(-0.03, 0)};
    // Marks 1 and 2 are both 0.03 away and within 0.04, so the lower index wins. Mark 0 is out of
    // reach at 1.0.
    EXPECT_EQ(renderer.FindMarkNear(CFixed(), CFixed(), CFixed(), CFixed(40.0)), 1);
    EXPECT_EQ(renderer.FindMarkNear(CFixed(0.99), CFixed(), CFixed(), CFixed(40.0)), 0);
    EXPECT_EQ(renderer.FindMarkNear(CFixed(0.5), CFixed(), CFixed(), CFixed(40.0)), -1);
    // The last argument scales the radius: 1.0 x 0.004 x (8 / 4) = 0.008, too small for the marks
    // at 0.03.
    EXPECT_EQ(renderer.FindMarkNear(CFixed(), CFixed(), CFixed(), CFixed(8.0)), -1);    // radius 0.008
}

TEST(MapRendererObject, InfoBarFollowsAppTypeAndDisplaySwitches)
{
    CIntCVar appType(u"navdlg.appType", 0);
    CBoolCVar ele(u"displaydlg.ele", false);
    CBoolCVar speedInMap(u"displaydlg.showSpeedInMapMode", false);
    CBoolCVar tourismEle(u"displaytourismdlg.ele", false);
    CBoolCVar tourismSpeed(u"displaytourismdlg.speed", false);
    CMapRenderer renderer;
    FakeViewCamera camera;
    renderer.m_pCamera = &camera;

    struct Case
    {
        int app;
        bool position, ele, speed, tourismEle, tourismSpeed, centred;
        i32 elevation;
        size_t marks;
        bool shown;
    };
    // For appType 0 the bar needs a position and either speed, or elevation that is switched on,
    // known (not -1) and not centred. For appType 1 the tourism switches count instead, centring
    // does not matter, and more than one mark shows the bar even without a position.
    const Case cases[] = {
        {0, false, true, true, false, false, false, 100, 0, false},   // no position
        {0, true, true, false, false, false, false, 100, 0, true},    // elevation, not centred
        {0, true, true, false, false, false, true, 100, 0, false},    // centred
        {0, true, true, false, false, false, false, -1, 0, false},    // no elevation known
        {0, true, false, true, false, false, false, -1, 0, true},     // speed
        {0, true, false, false, false, false, false, 100, 5, false},  // marks count only for appType 1
        {1, true, false, false, true, false, true, 100, 0, true},
        {1, true, false, false, false, true, true, -1, 0, true},
        {1, false, false, false, true, true, true, 100, 1, false},
        {1, false, false, false, false, false, true, 100, 2, true},   // more than one mark
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "app " << c.app << " position " << c.position << " marks " << c.marks);
        // Every switch is written again for each case, because the variables outlive the loop body
        // and would carry the last case's values over.
        appType.Set(c.app);
        ele.Set(c.ele);
        speedInMap.Set(c.speed);
        tourismEle.Set(c.tourismEle);
        tourismSpeed.Set(c.tourismSpeed);
        camera.centred = c.centred;
        renderer.m_positionValid = c.position;
        renderer.m_elevation = c.elevation;
        // Only the number of marks matters to the bar, so they can all be zero vectors and
        // RebuildMarks is not needed.
        renderer.m_marks.assign(c.marks, CVector3());
        EXPECT_EQ(renderer.NeedsInfoBar(), c.shown);
    }
}
