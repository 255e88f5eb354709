// The category switches on the map: the shown codes of the kit's categories
// handed to a headless map view of the kit's West Oakland map take the
// murals ("Sight") off the frame and bring them back, checked in the frame's
// pixels around a mural.
#include "mapdata/shape_format.h"
#include "poi/poi_categories.h"
#include "tests/gui/loc_test_util.h"
#include "tests/poi/category_lists.h"
#include "tests/scene/kit_maps.h"
#include "tests/support/map_view_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
constexpr u32 kSight = 7376;
// The sight badge's brown tile (tools/skinimg draws it #B5651D; the map
// draws the icon a little lighter): red well above green, green well above
// blue. No other category's badge, road or area of the style has that hue.
bool IsSightInk(u16 p)
{
    const int r = ((p >> 11) & 31) * 255 / 31;
    const int g = ((p >> 5) & 63) * 255 / 63;
    const int b = (p & 31) * 255 / 31;
    return r >= 165 && r <= 235 && g >= 90 && g <= 165 && b <= 110 && r - g >= 40 && g - b >= 30;
}

class CategoryMap : public testing::Test
{
protected:
    void SetUp() override
    {
        if (SceneKitMaps().folder.empty())
            GTEST_SKIP() << "the kit's map sources are not installed";
        ASSERT_TRUE(scene.Open(SceneKitMaps().folder));
        ResetLocalization();
        MountShippedTexts();
        SetLanguage(FindLanguageByCode(CStr(u"eng")));
        ClearPoiCategoryLists();
        categories.InitCategories(0);
    }
    void TearDown() override
    {
        ClearPoiCategoryLists();
        ResetLocalization();
    }
    // Every category of the mode shown or hidden, "Sight" as asked.
    void SetSwitches(bool sight)
    {
        for (u32 i = 0; i < g_poiFlags.GetSize(); ++i)
        {
            const u32 word = static_cast<u32>(g_poiFlags.GetAt(i));
            const bool shown = (word & kPoiFlagCodeMask) == kSight ? sight : true;
            g_poiFlags.SetAt(i, static_cast<i32>((word & ~kPoiFlagShown) | (shown ? kPoiFlagShown : 0)));
        }
        std::vector<u32> codes;
        categories.GetVisibleCategories(codes);
        scene.view->SetShownPoiCategories(std::set<u32>(codes.begin(), codes.end()));
    }
    bool Draw() { return scene.LoadPeriod(false) && scene.DrawScene(); }
    // Pixels of the sight colour within a box around a window point.
    int SightPixels(i32 x, i32 y, i32 half) const
    {
        int n = 0;
        for (i32 py = std::max(0, y - half); py < std::min(MapViewScene::kHeight, y + half); ++py)
            for (i32 px = std::max(0, x - half); px < std::min(MapViewScene::kWidth, x + half); ++px)
                n += IsSightInk(scene.pixels[static_cast<size_t>(py) * MapViewScene::kWidth + px]) ? 1 : 0;
        return n;
    }

    MapViewScene scene;
    CPoiCategories categories;
};
} // namespace

TEST_F(CategoryMap, SightSwitchTakesTheMuralsOffTheFrameAndBack)
{
    const MapCompileReport& report = SceneKitMaps().oakland;
    scene.PlaceOnRoute(scene.RouteNear(report, scene.MapMiddle(report), 1500), 1500);
    scene.view->GetRenderer().m_drawVehicle = 0;
    SetSwitches(true);
    ASSERT_TRUE(Draw());

    // A mural of the cells in view.
    MapPoint mural{0, 0};
    bool found = false;
    for (const ShapeElementRef& e : scene.view->GetGenerator().GetCurrentCells().elements)
    {
        const ShapeElementInfo info = e.cell->GetElement(e.element);
        if (info.elementClass == kShapePoiClass && info.attributes == kSight &&
            e.cell->GetPartPointCount(e.element, 0) >= 1)
        {
            mural = e.cell->GetPartPoints(e.element, 0)[0];
            found = true;
            break;
        }
    }
    ASSERT_TRUE(found) << "no sight in the cells of the middle of West Oakland";

    // Close up, centred on it.
    const CVector3 at = MapViewScene::Scene(mural);
    scene.view->SetCenter(FxVec3Scaled(at, CFixed::FromInt(4096)), /*markDirty=*/false);
    scene.view->m_zoomDistance = CFixed(250.0 / 4096);
    ASSERT_TRUE(Draw());
    i32 x = 0, y = 0;
    ASSERT_TRUE(scene.OnScreen(mural, x, y));
    const int shown = SightPixels(x, y, 40);
    EXPECT_GT(shown, 40);

    SetSwitches(false);
    ASSERT_TRUE(Draw());
    EXPECT_EQ(SightPixels(x, y, 40), 0);

    SetSwitches(true);
    ASSERT_TRUE(Draw());
    EXPECT_GT(SightPixels(x, y, 40), 40);
}
