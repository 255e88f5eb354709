// The map view on an 800 x 480 buffer of its own, with the kit's style files
// and a shapes service that records requests: style loading and its result
// codes, camera updates and scene requests, the projection, frames and their
// re-entry, picking icons, and the screen-to-world mapping.
#include "scene/map_view.h"
#include "sgl/project.h"

#include "core/cvar.h"
#include "core/fsys.h"
#include "core/text_convert.h"
#include "render/overlay_sources.h"
#include "render/texture_manager.h"
#include "scene/frame_context.h"
#include "scene/fx_geometry.h"
#include "sgl/context.h"
#include "sgl/texture.h"
#include "tests/scene/scene_test_data.h"
#include "tests/support/map_view_scene.h"
#include "tests/support/scene_test_doubles.h"
#include "tests/support/test_fonts.h"
#include "tests/support/temp_dir.h"
#include "tools/vqpack/pack_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr i32 kWidth = 800;
constexpr i32 kHeight = 480;
// 52 * 3600000 + 1800000 is 189,000,000 units of 1/3,600,000 degree, that is 52.5 degrees north;
// the longitude comes to 13.4 degrees in the same way. The raster centre test relies on these two
// values.
const CGeoPoint kBerlin(52 * 3600000 + 1800000, 13 * 3600000 + 1440000);

// The scene counts in units of 4096 metres, so 500 m becomes 0.1220703125. Whole metres are exact
// in 32.32 fixed point, since one metre is 2^20 raw steps.
CFixed Metres(double m)
{
    return CFixed(m / 4096);
}

// Mounts the style files of the view's tests once: a 2-D file that is not
// well-formed and a 3-D one that is cut short.
bool MountBrokenStyles()
{
    // The static is set by running the lambda on the first call only. A failed mount is remembered
    // as well, so every later SetUp stops at the same ASSERT instead of mounting a second time.
    static const bool mounted = [] {
        PackWriter pack;
        // The 2-D file opens with <s> and closes with </t>, and the 3-D one ends inside an
        // attribute value. They fail in different ways, but both have to end in the "bad file"
        // code of their own sheet.
        if (!pack.AddFile("view_tests/malformed2d.xml",
                          std::string("<s><background color=\"102030\" under-color=\"000000\"/></t>")) ||
            !pack.AddFile("view_tests/cut3d.xml", std::string("<s><background color=\"10")))
            return false;
        std::vector<u8> bytes;
        return pack.Build(bytes) && fsys::CFileSystem::Instance().MountPack(
                                        u"/", new fsys::CMemoryStream(bytes.data(), bytes.size())) ==
                                        fsys::PackResult::Ok;
    }();
    return mounted;
}

// Fixture that gives each test a new view drawing into a buffer the fixture owns. The drawing
// context is global, so it is put back to its initial state both before and after a test;
// otherwise matrices, viewport or textures would leak from one test into the next.
class MapViewTest : public testing::Test
{
public:
    void SetUp() override
    {
        SglDestroyDisplaySurface();
        SglFreeTextureStorage();
        g_sglContext = SglContext{};
        SglResetState();
        ASSERT_TRUE(MountEngineData());
        ASSERT_TRUE(MountTestFonts());
        ASSERT_TRUE(MountBrokenStyles());
        // 800 * 480 makes 384,000 pixels of 16 bits. The buffer needs its full size before Attach
        // hands it to the view, and it must not be resized while the view is attached.
        m_pixels.assign(static_cast<size_t>(kWidth) * kHeight, 0);
        m_view = std::make_unique<CMapView>();
        Attach(kWidth, kHeight);
        // The view keeps using the recorder until it is destroyed, when it withdraws its requests
        // there, so m_shapes has to outlive m_view.
        m_view->Setup(nullptr, &m_shapes, nullptr);
        m_view->m_zoomDistance = Metres(500);
        SetCenter(kBerlin);
    }
    void TearDown() override
    {
        // The hook goes first because its argument points to a record on a test's stack; nothing
        // drawn during the clean-up may call back into it.
        SglSetFrameDoneHook(nullptr, nullptr);
        // A test may already have shut down and destroyed the view itself, as the shutdown test
        // does, and then there is no output left to close.
        if (m_view)
            ShutdownMapOutput(*m_view, nullptr);
        m_view.reset();
        SglFreeTextureStorage();
        g_sglContext = SglContext{};
    }

    // The map rectangle: the top left width x height pixels of the buffer.
    void Attach(i32 width, i32 height)
    {
        // Only the rectangle changes; the buffer keeps its 800 x 480 layout. Tests pass a width or
        // height of 0 to get an empty rectangle over a valid buffer.
        m_view->AttachOutput(TargetBuffer(m_pixels, kWidth, kHeight), 0, 0, width, height);
    }
    // The view takes its centre as a vector in metres and stores it in scene units, so GetCenter
    // does not give back the vector passed here.
    void SetCenter(const CGeoPoint& p) { m_view->SetCenter(p.ToVector(), /*markDirty=*/false); }
    int LoadDayStyles() { return m_view->LoadStyleFiles(u"/day_settings3d.xml", u"/day_settings2d.xml", true); }
    // The count grows over the whole test. Tests that make several requests therefore compare it
    // with a value taken just before the step they check.
    size_t Requests() { return m_shapes.Requests().size(); }

    std::vector<u16> m_pixels;
    FakeShapeRequests m_shapes;
    std::unique_ptr<CMapView> m_view;
};

// ---- styles ---------------------------------------------------------------------

TEST_F(MapViewTest, LoadStyleFilesGivesItsCodesAndDrawsOnlyAfterASuccess)
{
    struct Case
    {
        const char16_t* path3D;
        const char16_t* path2D;
        int result;
        bool sheet3DKept;   // the 3-D sheet was read before the failure
    };
    // All rows run on the same view, so the order matters. The second row has to undo the success
    // of the first, the fourth reads a good 3-D file before the 2-D one fails, and the last shows
    // that the view recovers after failures.
    const Case cases[] = {
        {u"/day_settings3d.xml", u"/day_settings2d.xml", kStyleFilesOk, true},
        {u"/view_tests/cut3d.xml", u"/day_settings2d.xml", kStyleFilesBad3D, false},
        {u"/missing3d.xml", u"/day_settings2d.xml", kStyleFilesBad3D, false},
        {u"/night_settings3d.xml", u"/view_tests/malformed2d.xml", kStyleFilesBad2D, true},
        {u"/night_settings3d.xml", u"/missing2d.xml", kStyleFilesBad2D, true},
        {u"/night_settings3d.xml", u"/night_settings2d.xml", kStyleFilesOk, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(WideToUtf8String(c.path3D) + " " + WideToUtf8String(c.path2D));
        EXPECT_EQ(m_view->LoadStyleFiles(c.path3D, c.path2D, /*noRefresh=*/true), c.result);
        const bool ok = c.result == kStyleFilesOk;
        EXPECT_EQ(m_view->AreStylesLoaded(), ok);
        // The camera update comes before Render because Render also refuses to draw while the
        // camera is not ready. With this order a refused frame in a failing row is down to the
        // styles.
        EXPECT_EQ(m_view->UpdateCamera(true), ok);
        EXPECT_EQ(m_view->Render(), ok);
        // Both halves are needed: a sheet must exist, and the renderer must point to that same
        // sheet and not to one from an earlier row.
        EXPECT_EQ(m_view->GetSheet3D() != nullptr && m_view->GetRenderer().m_pStyle == m_view->GetSheet3D(),
                  c.sheet3DKept);
        EXPECT_EQ(m_view->GetCurrentIconCache() != nullptr, ok);
    }
    // The last files were the night ones: the renderer draws with the 3-D
    // sheet, whose unchanged copy the view keeps.
    EXPECT_EQ(m_view->GetSheet3D()->GetNightMode(), 1u);
    EXPECT_EQ(m_view->GetReference3D().GetBackgroundColor(), m_view->GetSheet3D()->GetBackgroundColor());
}

TEST_F(MapViewTest, EnlargedSheetsKeepTheirUnchangedCopies)
{
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    // The height is read before the flag is set, as the reference for all later comparisons in
    // this test.
    const CFixed plain = m_view->GetSheet2D()->TextStyles().at(0).height;
    m_view->m_enlargeStyles = 1;
    m_view->RedoStyleEnlargement();
    const CFixed enlarged = m_view->GetSheet2D()->TextStyles().at(0).height;
    EXPECT_GT(enlarged, plain);
    EXPECT_EQ(m_view->GetReference2D().TextStyles().at(0).height, plain);
    // Enlarging again starts from the copy, not from the enlarged sheet.
    m_view->RedoStyleEnlargement();
    EXPECT_EQ(m_view->GetSheet2D()->TextStyles().at(0).height, enlarged);
    // Switching the flag off has to bring back the exact plain height. That works only because the
    // sheet is rebuilt from the copy; dividing the enlarged value back could leave a rounding
    // difference.
    m_view->m_enlargeStyles = 0;
    m_view->RedoStyleEnlargement();
    EXPECT_EQ(m_view->GetSheet2D()->TextStyles().at(0).height, plain);
}

TEST_F(MapViewTest, IconPathComesFromTheCurrentModesCache)
{
    CStr path;
    EXPECT_FALSE(m_view->GetIconPath(0, path));   // no styles, no cache
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    ASSERT_TRUE(m_view->UpdateCamera(true));
    const CStr name = m_view->GetCurrentIconCache()->GetIconFileName(7311, false);
    // An empty name would reduce the comparison below to a bare slash, so the id must be one the
    // loaded styles have an icon for.
    ASSERT_FALSE(name.IsEmpty());
    ASSERT_TRUE(m_view->GetIconPath(7311, path));
    EXPECT_EQ(WideToUtf8String(path), "/" + WideToUtf8String(name));
}

// ---- camera and scene requests --------------------------------------------------

TEST_F(MapViewTest, ZoomDistanceOfZeroIsRaisedTo100Metres)
{
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    // The values lie on both sides of the limit: 0 and 50 m are raised, 100 m is the limit itself
    // and 150 m stays as it is. UpdateCamera writes the raised value back to m_zoomDistance, so
    // the member and the camera's eye distance agree.
    for (const CFixed zoom : {CFixed(), Metres(50), Metres(100), Metres(150)})
    {
        SCOPED_TRACE(zoom.ToDouble() * 4096);
        m_view->m_zoomDistance = zoom;
        ASSERT_TRUE(m_view->UpdateCamera(true));
        const CFixed expected = zoom < kMinZoomDistance ? kMinZoomDistance : zoom;
        EXPECT_EQ(m_view->m_zoomDistance, expected);
        EXPECT_EQ(m_view->GetCamera().GetEyeDistance(), expected);
    }
    // 100 m in raw form is 100 * 2^32 / 4096 = 104,857,600, a whole number, so the limit carries
    // no rounding and can be compared exactly.
    EXPECT_EQ(kMinZoomDistance.raw, (i64{100} << 32) / 4096);
}

TEST_F(MapViewTest, SceneIsRequestedOnlyWhenTheViewMayChangeAndMoved)
{
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    ASSERT_TRUE(m_view->UpdateCamera(true));
    ASSERT_EQ(Requests(), 1u);
    EXPECT_TRUE(m_view->WillTakeOver());
    EXPECT_EQ(m_view->GetRenderer().m_zoomLevel, ZoomLevelForDistance(Metres(500)));

    // The same view asks nothing more; a moved one does.
    ASSERT_TRUE(m_view->UpdateCamera(true));
    EXPECT_EQ(Requests(), 1u);
    // 3600 units are 0.001 degree, about 111 m to the north, which is enough to count as a move.
    SetCenter(CGeoPoint(kBerlin.lat + 3600, kBerlin.lon));
    ASSERT_TRUE(m_view->UpdateCamera(true));
    EXPECT_EQ(Requests(), 2u);

    // Frozen, or not allowed: the camera moves, the scene is not asked for
    // and the next frame takes nothing over.
    m_view->m_frozen = 1;
    // The last request was made for the shifted centre, so going back to Berlin is a real move.
    // That the count stays at 2 is therefore due to the freeze and not to an unchanged view.
    SetCenter(kBerlin);
    ASSERT_TRUE(m_view->UpdateCamera(true));
    EXPECT_EQ(Requests(), 2u);
    EXPECT_FALSE(m_view->WillTakeOver());
    m_view->m_frozen = 0;
    SetCenter(CGeoPoint(kBerlin.lat, kBerlin.lon + 3600));
    // Here the view is not frozen and has moved again; the false argument alone holds the request
    // back.
    ASSERT_TRUE(m_view->UpdateCamera(false));
    EXPECT_EQ(Requests(), 2u);

    // Back to updates: forced although the view has not moved since.
    ASSERT_TRUE(m_view->UpdateCamera(true));
    EXPECT_EQ(Requests(), 3u);

    // Following with centering unfreezes.
    m_view->m_frozen = 1;
    m_view->m_following = 1;
    ASSERT_TRUE(m_view->UpdateCamera(true));
    EXPECT_EQ(m_view->m_frozen, 0);
}

TEST_F(MapViewTest, FollowingModeAndChangeMarksMarkTheSceneChanged)
{
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    // The first update settles the new view. The flag is cleared after it, so the second update,
    // with nothing altered, shows that UpdateCamera does not raise the flag by itself.
    ASSERT_TRUE(m_view->UpdateCamera(false));
    CGeoObjectGenerator& generator = m_view->GetGenerator();
    generator.m_sceneChanged.store(0);
    ASSERT_TRUE(m_view->UpdateCamera(false));
    EXPECT_EQ(generator.m_sceneChanged.load(), 0);

    // The changes add up on one view. The first two flip a value between 0 and 1, so each is a
    // real change whatever the value was before.
    const std::function<void()> changes[] = {
        [&] { m_view->m_following = 1 - m_view->m_following; },
        [&] { m_view->m_cameraKind = 1 - m_view->m_cameraKind; },
        [&] { m_view->m_changeMarks[2] = 1; },
    };
    for (const auto& change : changes)
    {
        generator.m_sceneChanged.store(0);
        change();
        ASSERT_TRUE(m_view->UpdateCamera(false));
        EXPECT_EQ(generator.m_sceneChanged.load(), 1);
        // UpdateCamera uses up the mark. Were it left set, every later update would report a
        // changed scene again.
        EXPECT_EQ(m_view->m_changeMarks[2], 0);
    }
}

TEST_F(MapViewTest, ZeroHeightRectangleGivesIdentityProjectionAndNoRequest)
{
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    ASSERT_TRUE(m_view->UpdateCamera(false));
    struct Case
    {
        i32 height;
        bool narrow;
        double cotHalfAngle;   // projection[5]; 0: the identity
    };
    // The opening angles are 45 and 30 degrees, so projection[5] is cot 22.5 = 2.4142 or cot 15 =
    // 3.7321. projection[0] is that value times 480 / 800, giving 1.4485 or 2.2392, which keeps
    // pixels square.
    const Case cases[] = {
        {kHeight, false, 1 / std::tan(22.5 * M_PI / 180)},
        {kHeight, true, 1 / std::tan(15 * M_PI / 180)},
        {0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.height << (c.narrow ? " narrow" : ""));
        Attach(kWidth, c.height);
        m_view->GetCamera().SetNarrowAngle(c.narrow);
        const size_t before = Requests();
        m_view->RequestScene(/*force=*/true);
        // Even a forced request is dropped when the rectangle has no height; with a height, force
        // makes one although the view has not moved.
        EXPECT_EQ(Requests(), before + (c.height != 0 ? 1 : 0));
        m_view->SetupProjection();
        EXPECT_EQ(g_sglContext.viewport[3], c.height);
        // SetupProjection has to leave the modelview matrix selected, or the matrix calls that
        // follow would change the projection.
        EXPECT_EQ(g_sglContext.matrixMode, GL_MODELVIEW);
        if (c.cotHalfAngle == 0)
        {
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(g_sglContext.projection[i], SglIdentityMatrix[i]) << i;
            EXPECT_EQ(m_view->GetRenderer().m_aspectRatio, CFixed());
        }
        else
        {
            EXPECT_NEAR(g_sglContext.projection[5].ToDouble(), c.cotHalfAngle, 1e-4);
            EXPECT_NEAR(g_sglContext.projection[0].ToDouble(), c.cotHalfAngle * kHeight / kWidth, 1e-4);
            EXPECT_EQ(m_view->GetRenderer().m_windowWidth, kWidth);
            EXPECT_EQ(m_view->GetRenderer().m_labelScale, CFixed::FromInt(1));
        }
    }
}

TEST_F(MapViewTest, RasterMapsAskForNoObjectsAtCoarseZooms)
{
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    CIntCVar vectorMaps(u"navdlg.IsVectorMaps", 0);
    struct Case
    {
        u32 appType;
        i32 vectorMaps;
        double metres;
        bool requested;
    };
    // A request is held back only when three things meet: application type 1, vector maps off and
    // a zoom level of 2 or more. The fourth and fifth rows each lift one of the first two
    // conditions at a coarse zoom.
    const Case cases[] = {
        {1, 0, 300, true},      // level 0
        {1, 0, 900, true},      // level 1
        {1, 0, 1500, false},    // level 2
        {1, 1, 1500, true},     // vector maps shown
        {0, 0, 5000, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.appType << " " << c.vectorMaps << " " << c.metres);
        m_view->m_appType = c.appType;
        vectorMaps.Set(c.vectorMaps);
        m_view->m_zoomDistance = Metres(c.metres);
        // The update puts the new zoom distance into effect without asking for a scene, because
        // its argument is false. The one request that can follow is then the forced one below.
        ASSERT_TRUE(m_view->UpdateCamera(false));
        const size_t before = Requests();
        m_view->RequestScene(/*force=*/true);
        EXPECT_EQ(Requests(), before + (c.requested ? 1 : 0));
    }
}

// ---- view state -----------------------------------------------------------------

TEST_F(MapViewTest, PositionsConvertBetweenMetresSceneUnitsAndDegrees)
{
    const CVector3 metres = kBerlin.ToVector();
    m_view->SetCenter(metres, false);
    // Shift12 divides by 4096 and turns metres into scene units; the expected value takes the same
    // steps as the view, so the comparison can be exact.
    CVector3 scene = metres;
    scene.Shift12();
    EXPECT_EQ(m_view->GetCenter(), scene);

    m_view->SetCenterXYZ(metres.x.ToDouble(), metres.y.ToDouble(), metres.z.ToDouble());
    EXPECT_EQ(m_view->GetCenter(), scene);

    m_view->SetGpsPosition(kBerlin);
    EXPECT_EQ(m_view->GetVehiclePosition(), GeoPointToVector12(kBerlin));
    EXPECT_EQ(m_view->GetDisplayedVehiclePosition(), GeoPointToVector12(kBerlin));

    const CGeoPoint back = m_view->WorldToGeoPoint(GeoPointToVector12(kBerlin));
    // The way back from a position to latitude and longitude is not exact. 40 units allow about
    // 1.2 m in latitude and, at 52.5 degrees north, about 0.75 m in longitude.
    EXPECT_NEAR(back.lat, kBerlin.lat, 40);   // units are ~3 cm
    EXPECT_NEAR(back.lon, kBerlin.lon, 40);
}

// A saved centre of numbers beyond the 32.32 range (or not numbers) was
// converted with an undefined cast; it saturates now, and not a number is 0.
TEST_F(MapViewTest, SavedCentreOutOfRangeSaturates)
{
    m_view->SetCenterXYZ(1e300, std::nan(""), -1e300);
    // The limits apply to the metres, before the division by 4096, so the stored centre is a
    // 4096th of the extreme values and not the extremes themselves.
    CVector3 expected(CFixed::FromRaw(INT64_MAX), CFixed(), CFixed::FromRaw(INT64_MIN));
    expected.Shift12();
    EXPECT_EQ(m_view->GetCenter(), expected);
}

TEST_F(MapViewTest, RasterCentreFollowsTheViewCentre)
{
    TempDir dir;
    auto manager = std::make_unique<CTextureManager>(Utf8ToWide(CStrA(dir.Root().c_str())));
    // The renderer takes ownership in the next statement; the plain pointer is kept to look at the
    // manager and is valid only while the renderer holds it.
    CTextureManager* raster = manager.get();
    m_view->GetRenderer().m_pTextureManager = std::move(manager);

    // The vector application leaves the raster centre alone.
    SetCenter(kBerlin);
    EXPECT_EQ(raster->m_latitude, CFixed());

    m_view->m_appType = 1;
    // With application type 1 the same call now reaches the raster manager too, which takes the
    // centre in degrees.
    m_view->SetCenter(kBerlin.ToVector(), /*markDirty=*/false);
    EXPECT_NEAR(raster->m_latitude.ToDouble(), 52.5, 1e-5);
    EXPECT_NEAR(raster->m_longitude.ToDouble(), 13.4, 1e-5);
    EXPECT_EQ(raster->m_flags & kRasterRetestPosition, 0u);
    m_view->SetCenter(kBerlin.ToVector(), /*markDirty=*/true);
    EXPECT_NE(raster->m_flags & kRasterRetestPosition, 0u);

    // From the scene centre, rounded to whole units of 1/3,600,000 degree.
    raster->m_flags = 0;
    raster->m_latitude = CFixed();
    m_view->SyncRendererCenter(/*markDirty=*/false);
    // Rounding to whole units and converting back gives the same fixed-point number only if the
    // value already was a whole number of units, which is how the rounding is checked.
    const auto units = [](CFixed degrees) { return static_cast<i32>(std::lround(degrees.ToDouble() * 3600000)); };
    EXPECT_EQ(CGeoPoint::UnitsToDegrees(units(raster->m_latitude)), raster->m_latitude);
    EXPECT_EQ(CGeoPoint::UnitsToDegrees(units(raster->m_longitude)), raster->m_longitude);
    EXPECT_NEAR(raster->m_latitude.ToDouble(), 52.5, 1e-4);
    EXPECT_EQ(raster->m_flags, 0u);

    m_view->FreeRasterTiles();
    for (u32 k = 0; k < CTextureManager::kTileCacheSize; ++k)
        EXPECT_EQ(raster->GetSlot(k).textureId, -1);
}

TEST_F(MapViewTest, CenteringOffKeepsTheMapWhereItWas)
{
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    // 7200 units are 0.002 degree, over 200 m north of the centre set by SetUp, so the two centres
    // cannot be mixed up below.
    const CVector3 follow = GeoPointToVector12(CGeoPoint(kBerlin.lat + 7200, kBerlin.lon + 7200));
    m_view->m_followPoint = follow;
    m_view->m_following = 1;
    ASSERT_TRUE(m_view->UpdateCamera(true));
    // While following, the map is drawn around the follow point and not the stored centre.
    // Switching centering off must copy that point into the centre, or the map would jump back to
    // Berlin.
    m_view->SetCentering(false);
    EXPECT_EQ(m_view->GetCenter(), follow);
    EXPECT_FALSE(m_view->GetCamera().IsCentred());
    m_view->SetCentering(true);
    EXPECT_TRUE(m_view->GetCamera().IsCentred());
}

// ---- frames ---------------------------------------------------------------------

struct HookRecord
{
    CMapView* view = nullptr;
    int calls = 0;
    int nestedRender = -1;
    int nestedClear = -1;
};

// Runs as the frame-done hook while the outer Render is still active, and tries the two calls that
// must not start inside a frame.
void RenderAgainFromTheHook(void* argument)
{
    auto* record = static_cast<HookRecord*>(argument);
    record->calls++;
    record->nestedRender = record->view->Render() ? 1 : 0;
    record->nestedClear = record->view->ClearScene(true) ? 1 : 0;
}

TEST_F(MapViewTest, RenderFromInsideAFrameIsRefused)
{
    EXPECT_FALSE(m_view->Render());   // no styles
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    EXPECT_FALSE(m_view->Render());   // camera not ready
    ASSERT_TRUE(m_view->UpdateCamera(true));

    HookRecord record;
    record.view = m_view.get();
    SglSetFrameDoneHook(&RenderAgainFromTheHook, &record);
    EXPECT_TRUE(m_view->Render());
    // Exactly one call also shows that the nested Render drew no frame; a drawn one would run the
    // hook again and recurse.
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.nestedRender, 0);
    EXPECT_EQ(record.nestedClear, 0);
    EXPECT_FALSE(m_view->IsDrawing());
    // Outside a frame both work.
    SglSetFrameDoneHook(nullptr, nullptr);
    EXPECT_TRUE(m_view->ClearScene(true));
    EXPECT_TRUE(m_view->Render());
}

TEST_F(MapViewTest, FramePublishesTheContextOfTheCameraMode)
{
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    // Both modes run on the same view, so the second pass also shows that the published sheet and
    // icon cache are replaced when the mode changes.
    for (u32 kind : {CMapView::kCamera3D, CMapView::kCamera2D})
    {
        SCOPED_TRACE(kind);
        m_view->m_cameraKind = kind;
        ASSERT_TRUE(m_view->UpdateCamera(true));
        ASSERT_TRUE(m_view->Render());
        CStyleSheet* sheet = kind == CMapView::kCamera3D ? m_view->GetSheet3D() : m_view->GetSheet2D();
        EXPECT_EQ(gFrameStyleSheet.load(), sheet);
        EXPECT_EQ(gFrameCamera.load(), &m_view->GetCamera());
        EXPECT_EQ(gFrameIconCache, m_view->GetCurrentIconCache());
        EXPECT_EQ(m_view->GetCamera().GetMode(), kind);
    }
}

TEST_F(MapViewTest, ClearSceneRequestEmptiesTheDrawnCellsAtTheNextFrame)
{
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    ASSERT_TRUE(m_view->UpdateCamera(true));
    CMapRenderer& renderer = m_view->GetRenderer();
    // One object goes into the drawn cells and another into the object cache, because the clear
    // has to empty both.
    renderer.m_cells[5] = MakeGeoObject(5, 0, CellGridHold());
    renderer.m_objectCache.Insert(6, MakeGeoObject(6, 0, CellGridHold()));
    const size_t before = Requests();
    // The request is a global flag that the next Render acts on and sets back to 0, so one request
    // clears one time.
    gClearSceneRequest = 1;
    ASSERT_TRUE(m_view->Render());
    EXPECT_EQ(gClearSceneRequest, 0);
    EXPECT_TRUE(renderer.m_cells.empty());
    EXPECT_FALSE(renderer.m_objectCache.Contains(6));
    EXPECT_EQ(Requests(), before + 1);   // a new scene asked for at once
}

TEST_F(MapViewTest, ShutdownFreesTheOutputAndTeardownWithdrawsTheRequests)
{
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    ASSERT_TRUE(m_view->UpdateCamera(true));
    ASSERT_TRUE(m_view->Render());
    // The frame must really have created a surface, otherwise finding none after the shutdown
    // would prove nothing.
    ASSERT_NE(SglDisplaySurface(), nullptr);
    ShutdownMapOutput(*m_view, nullptr);
    EXPECT_EQ(SglDisplaySurface(), nullptr);
    EXPECT_EQ(m_view->GetDeviceContext().pixels, nullptr);
    // The address is taken while the view exists. After the reset it is only compared with the
    // cancelled clients and must not be dereferenced.
    CGeoObjectGenerator* generator = &m_view->GetGenerator();
    m_view.reset();
    const std::vector<CShapeRequestClient*> cancelled = m_shapes.Cancelled();
    EXPECT_EQ(std::count(cancelled.begin(), cancelled.end(), generator), 1);
    // The camera is part of the view, so the published pointer has to be cleared with it or later
    // readers would follow a dangling one.
    EXPECT_EQ(gFrameCamera.load(), nullptr);
}

// ---- picking --------------------------------------------------------------------

// An icon record: a square of four corners half side r around a centre.
LabelRecord Icon(const CVector3& centre, CFixed r, u32 idWord, u32 vertices = 4)
{
    // The corners go round the square in order and share the centre's z. With a smaller vertex
    // count the record holds just the first of them, which the test of short records uses.
    const CVector3 corners[4] = {
        centre + CVector3(-r, -r, CFixed()), centre + CVector3(r, -r, CFixed()),
        centre + CVector3(r, r, CFixed()), centre + CVector3(-r, r, CFixed())};
    LabelRecord record;
    record.id = idWord;
    record.anchor = centre;
    record.items.emplace_back();
    record.items.back().SetVertices(corners, vertices);
    return record;
}

TEST_F(MapViewTest, PickObjectTakesTheNearestCentreAcrossTheIconLayers)
{
    CMapRenderer& renderer = m_view->GetRenderer();
    const CVector3 at = GeoPointToVector12(kBerlin);
    const CFixed r = Metres(20);
    const auto shifted = [&](double east) { return at + CVector3(CFixed(), CFixed(), Metres(-east)); };
    // The first part of the layer key is what PickObject returns as the id, while the record's own
    // id word comes back as the kind or the word. The numbers differ (40 and 400) so that a mix-up
    // shows.
    const auto put = [&](u32 layer, u32 key, const LabelRecord& record) {
        renderer.m_drawLists[layer][MakeLayerKey(key, 0, CFixed())] = record;
    };

    struct Expect
    {
        bool result;
        u32 kind;
        i32 id;
        bool flag;
        u32 word;
    };
    const auto pick = [&](const CVector3& point, const Expect& e) {
        // The outputs start with values that no case expects, so one that PickObject fails to
        // write is noticed. The word is compared only after a traffic hit.
        u32 kind = 99, word = 99;
        i32 id = 99;
        bool flag = true;
        EXPECT_EQ(m_view->PickObject(point, kind, id, flag, word), e.result);
        EXPECT_EQ(kind, e.kind);
        EXPECT_EQ(id, e.id);
        EXPECT_EQ(flag, e.flag);
        if (e.result)
        {
            EXPECT_EQ(word, e.word);
        }
    };

    pick(at, {false, 0, -1, false, 0});
    // A point-of-interest icon 10 m east gives its id only.
    put(kLayerPoiIcons, 70, Icon(shifted(10), r, 700));
    // An icon is found and its id returned, yet the result is false: only a traffic marker makes
    // PickObject return true.
    pick(at, {false, 0, 70, false, 0});
    // A favourite 5 m west is nearer: its key and its id word as the kind.
    put(kLayerFavourites, 40, Icon(shifted(-5), r, 400));
    pick(at, {false, 400, 40, false, 0});
    // A traffic marker 10 m west is farther: not taken, no traffic hit.
    put(kLayerTraffic, 130, Icon(shifted(-10), r, 1300));
    pick(at, {false, 400, 40, false, 0});
    // Nearer than all: the traffic marker wins and sets the flag.
    renderer.m_drawLists[kLayerTraffic].clear();
    put(kLayerTraffic, 131, Icon(shifted(2), r, 1310));
    // At 2 m the marker beats the favourite at 5 m and replaces the id, but the kind keeps the
    // favourite's 400. Callers have to look at the flag before they read the kind.
    pick(at, {true, 400, 131, true, 1310});
    // Outside every sphere.
    pick(shifted(200), {false, 0, -1, false, 0});
}

TEST_F(MapViewTest, PickObjectKeepsTheFirstOfEqualDistances)
{
    CMapRenderer& renderer = m_view->GetRenderer();
    const CVector3 at = GeoPointToVector12(kBerlin);
    const CFixed r = Metres(20);
    // 5 m is 5,242,880 raw steps with no rounding, so the two icons lie at exactly equal distances
    // on either side of the point and the tie is real.
    const CVector3 d(CFixed(), CFixed(), Metres(5));
    renderer.m_drawLists[kLayerPoiIcons][MakeLayerKey(1, 0, CFixed())] = Icon(at + d, r, 10);
    renderer.m_drawLists[kLayerPoiIcons][MakeLayerKey(2, 0, CFixed())] = Icon(at - d, r, 20);
    u32 kind = 0, word = 0;
    i32 id = 0;
    bool flag = false;
    EXPECT_FALSE(m_view->PickObject(at, kind, id, flag, word));
    EXPECT_EQ(id, 1);
}

TEST_F(MapViewTest, PickObjectSkipsRecordsWithFewerThanFourVertices)
{
    // A first item of fewer than four vertices used to be read past its end.
    CMapRenderer& renderer = m_view->GetRenderer();
    const CVector3 at = GeoPointToVector12(kBerlin);
    // Each record lies exactly on the picked point and would win if it were accepted. The keys 1,
    // 2 and 4 are distinct, so none of them overwrites another.
    for (u32 n : {0u, 1u, 3u})
        renderer.m_drawLists[kLayerTraffic][MakeLayerKey(n + 1, 0, CFixed())] = Icon(at, Metres(20), 5, n);
    // A default record has no items at all, so PickObject must check for a first item before it
    // counts that item's vertices.
    renderer.m_drawLists[kLayerTraffic][MakeLayerKey(9, 0, CFixed())] = LabelRecord();
    u32 kind = 0, word = 0;
    i32 id = 0;
    bool flag = false;
    EXPECT_FALSE(m_view->PickObject(at, kind, id, flag, word));
    EXPECT_EQ(id, -1);
}

TEST_F(MapViewTest, FindObjectPositionGivesTheFirstTrafficMarkerOfAnId)
{
    CMapRenderer& renderer = m_view->GetRenderer();
    const CVector3 a = GeoPointToVector12(kBerlin);
    const CVector3 b = GeoPointToVector12(CGeoPoint(kBerlin.lat + 100, kBerlin.lon));
    renderer.m_drawLists[kLayerTraffic][MakeLayerKey(7, 3, CFixed())] = Icon(a, Metres(5), 1);
    renderer.m_drawLists[kLayerTraffic][MakeLayerKey(7, 1, CFixed())] = Icon(b, Metres(5), 2);
    renderer.m_drawLists[kLayerPoiIcons][MakeLayerKey(8, 0, CFixed())] = Icon(b, Metres(5), 3);
    EXPECT_EQ(m_view->FindObjectPosition(7), a);   // class word 3 orders first
    // Id 8 exists only as a point-of-interest icon. That layer is not searched, and an id that is
    // not found gives the zero vector.
    EXPECT_EQ(m_view->FindObjectPosition(8), CVector3());
}

// ---- screen to world ------------------------------------------------------------

TEST_F(MapViewTest, ScreenToWorldMapsTheCornersOntoTheView)
{
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    const CViewCamera& camera = m_view->GetCamera();
    CVector3 out;

    // 2-D: the middle of the top edge and the height of the view corners;
    // pixels as wide as high.
    m_view->m_cameraKind = CMapView::kCamera2D;
    ASSERT_TRUE(m_view->UpdateCamera(true));
    const CVector3* c = camera.GetViewCorners();
    // The corners are copied because the camera recomputes its own on the next update; c itself is
    // read only before the switch to 3-D.
    const CVector3 p = c[0], r = c[1], q = c[3];
    m_view->ScreenToWorld(out, kWidth / 2, 0);
    // One raw step is 4096 m / 2^32, about a micrometre, so this limit leaves room for rounding in
    // the last bits and nothing more.
    EXPECT_LE(FxVec3Distance(out, FxVec3ShiftRight(p + r, 1)), CFixed::FromRaw(4));
    m_view->ScreenToWorld(out, kWidth / 2, kHeight);
    EXPECT_LE(FxVec3Distance(out, FxVec3ShiftRight(q + c[2], 1)), CFixed::FromRaw(8));
    CVector3 left;
    CVector3 right;
    m_view->ScreenToWorld(left, 0, kHeight / 2);
    m_view->ScreenToWorld(right, kWidth, kHeight / 2);
    const double across = FxVec3Distance(left, right).ToDouble();
    // The width covered follows from the height and the shape of the rectangle, 800 / 480 = 1.667
    // times the left edge, and not from the distance between the view's own corners.
    EXPECT_NEAR(across / FxVec3Distance(p, q).ToDouble(), static_cast<double>(kWidth) / kHeight, 1e-4);
    EXPECT_LT(FxVec3Distance(FxVec3ShiftRight(left + right, 1), FxVec3ShiftRight(p + c[2], 1)).ToDouble(),
              1e-6);

    // 3-D: B at the top left; the steps along the top edge and down the
    // middle are halved.
    m_view->m_cameraKind = CMapView::kCamera3D;
    ASSERT_TRUE(m_view->UpdateCamera(true));
    const CVector3* g = camera.GetGroundPoints();
    const CVector3 e = g[2] - g[1];
    // With e as the top edge and g[3] - g[0] as the bottom one, this works out to (g[0] + g[3]) /
    // 2 - (g[1] + g[2]) / 2, the step from the middle of the top edge to the middle of the bottom
    // edge.
    const CVector3 v = g[0] - g[1] - FxVec3ShiftRight(e - (g[3] - g[0]), 1);
    struct Case
    {
        i32 x, y;
        CVector3 expected;
    };
    // Because of the halving, x = 800 on the top row lands in the middle of the top edge and not
    // on g[2]. The four rows give the start point, each step alone and both together.
    const Case cases[] = {
        {0, 0, g[1]},
        {kWidth, 0, g[1] + FxVec3Scaled(e, CFixed(0.5))},
        {0, kHeight, g[1] + FxVec3Scaled(v, CFixed(0.5))},
        {kWidth, kHeight, g[1] + FxVec3Scaled(e, CFixed(0.5)) + FxVec3Scaled(v, CFixed(0.5))},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y);
        m_view->ScreenToWorld(out, k.x, k.y);
        EXPECT_LE(FxVec3Distance(out, k.expected), CFixed::FromRaw(4));
    }
}

TEST_F(MapViewTest, ScreenToWorldIsThePointDrawnUnderThePixelIn2D)
{
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    m_view->m_cameraKind = CMapView::kCamera2D;
    ASSERT_TRUE(m_view->UpdateCamera(true));
    // SglProject below reads the saved matrices and viewport, so the projection has to be set up
    // for this camera first and then saved.
    m_view->SetupProjection();
    m_view->GetRenderer().SaveProjection();
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{100, 400}, std::pair{400, 240}, std::pair{790, 20}})
    {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        CVector3 world;
        m_view->ScreenToWorld(world, x, y);
        CFixed wx;
        CFixed wy;
        CFixed wz;
        ASSERT_EQ(SglProject(world.x, world.y, world.z, g_savedModelview, g_savedProjection, g_savedViewport, &wx,
                             &wy, &wz),
                  1);
        EXPECT_NEAR(wx.ToDouble(), x, 1.0);
        // Window y counts up from the bottom edge and screen y down from the top, so the pixel
        // (100, 400) must come back as (100, 80), within one pixel.
        EXPECT_NEAR(wy.ToDouble(), kHeight - y, 1.0);
    }
}

TEST_F(MapViewTest, ScreenToWorldWithAnEmptyRectangleGivesTheTarget)
{
    // Dividing by a width or height of 0 used to give a point far away.
    ASSERT_EQ(LoadDayStyles(), kStyleFilesOk);
    ASSERT_TRUE(m_view->UpdateCamera(true));
    for (const auto& [width, height] : {std::pair{0, kHeight}, std::pair{kWidth, 0}, std::pair{0, 0}})
    {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        // The rectangle shrinks only after the camera update, so the camera still has a valid
        // target to fall back on. Width and height are each zero alone and then together, since
        // each is a divisor of its own.
        Attach(width, height);
        CVector3 out;
        m_view->ScreenToWorld(out, 10, 10);
        EXPECT_EQ(out, m_view->GetCamera().GetTarget());
    }
}
} // namespace
