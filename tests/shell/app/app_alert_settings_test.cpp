// The application's alert settings: the categories built at start-up from
// the kit's texts, their "$" + code icons, and the commands that open the
// alert lists and forms with their modes and want-destination flag.
#include "core/fsys.h"
#include "core/text_convert.h"
#include "gui/dialog_result.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/resource_locator.h"
#include "poi/alert_sounds.h"
#include "shell/command.h"
#include "shell/want_destination.h"
#include "tests/shell/app/app_test_env.h"

namespace
{
class AppAlertSettings : public AppTest
{
protected:
    void TearDown() override
    {
        AppTest::TearDown();
        SetFavoritesTourism(false);
    }
};

std::string Narrow(const CStr& text)
{
    return WideToUtf8String(text);
}

TEST_F(AppAlertSettings, StartUpBuildsTheKitsCategoriesWithTheirIcons)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        ASSERT_EQ(g_poiNames.GetSize(), 20u);
        ASSERT_EQ(g_poiFlags.GetSize(), 20u);
        EXPECT_EQ(Narrow(g_poiNames.GetAt(0)), "Bank");
        EXPECT_EQ(g_poiVoicesNames.GetSize(), kAlertSoundCount);
        EXPECT_EQ(g_poiAudibleRanges.Get(), std::vector<i32>(20, 200));
        // None of the kit's codes is a default: all hidden, all silent.
        std::vector<u32> shown;
        app->GetPoiAlertList().GetVisibleCategories(shown);
        EXPECT_TRUE(shown.empty());

        CStrA icon;
        EXPECT_TRUE(ResourceLocator::Instance().LoadImageFile(u"$7376", icon));
        CStrA sight;
        const fsys::CFileRef file = fsys::CFileSystem::Instance().Open(CStr(u"/poi_sight.png"));
        ASSERT_FALSE(file.IsEmpty());
        file.ReadAll(sight);
        EXPECT_EQ(icon.GetLength(), sight.GetLength());
        EXPECT_FALSE(ResourceLocator::Instance().LoadImageFile(u"$9999", icon));
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppAlertSettings, CommandsOpenTheListsWithTheirModeAndDestinationFlag)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CFavoritesDb* set = app->GetFavorites().GetDb(u"Alert trip");
        ASSERT_NE(set, nullptr);
        // Shown in the normal mode, hidden in the tourism mode.
        ASSERT_TRUE(set->Exec("update opt set visibleTourism=0 where id=1"));
        app->GetFavorites().ReloadOptions();

        const struct
        {
            const char16_t* command;
            CDialog* dialog;
            bool wanted;
            i32 mode;        // category mode after, -1: not checked
            i32 favTourism;  // favourites tourism flag after, -1: not checked
        } cases[] = {
            {u"PointsOfInterestSet", &app->GetPoiAlertList(), false, 0, -1},
            {u"PointsOfInterestTourism x", &app->GetPoiAlertList(), true, 1, -1},
            {u"POISETSettings", &app->GetPoiAlertList(), true, 1, -1},
            {u"PointsOfInterestSet y", &app->GetPoiAlertList(), true, 0, -1},
            {u"PointsOfInterestTourism", &app->GetPoiAlertList(), false, 1, -1},
            {u"POIAdvanceSettings", &app->GetPoiAlertDetail(), false, -1, -1},
            {u"FavoritesSettingsTourism 1", &app->GetFavAlertList(), true, -1, 1},
            {u"FavoritesSettings", &app->GetFavAlertList(), false, -1, 0},
            {u"FAVAdvanceSettings", &app->GetFavAlertDetail(), false, -1, -1},
        };
        for (const auto& c : cases)
        {
            const std::string name = Narrow(CStr(c.command));
            ExecuteCommand(c.command);
            EXPECT_EQ(GetTopDialog(), c.dialog) << name;
            EXPECT_EQ(IsDestinationWanted(), c.wanted) << name;
            if (c.mode >= 0)
            {
                EXPECT_EQ(app->GetPoiAlertList().GetMode(), static_cast<u32>(c.mode)) << name;
                EXPECT_EQ(GetPoiCategoryMode(), static_cast<u32>(c.mode)) << name;
            }
            if (c.favTourism >= 0)
            {
                EXPECT_EQ(GetFavoritesTourism(), c.favTourism == 1) << name;
                // The set's switches are those of the new mode at once.
                EXPECT_EQ(set->IsShown(), c.favTourism == 0) << name;
            }
            CloseTopDialog();
        }
        // The tourism application type switches the categories and the
        // favourites; back again.
        ExecuteCommand(u"TourismMenu");
        EXPECT_EQ(GetPoiCategoryMode(), 1u);
        EXPECT_TRUE(GetFavoritesTourism());
        EXPECT_FALSE(set->IsShown());
        ExecuteCommand(u"DefaultMenu");
        EXPECT_EQ(GetPoiCategoryMode(), 0u);
        EXPECT_FALSE(GetFavoritesTourism());
        EXPECT_TRUE(set->IsShown());
        SetDestinationWanted(false);
        EXPECT_TRUE(app->GetFavorites().DeleteDb(u"Alert trip"));
    };
    EXPECT_EQ(app->RunApp(), 0);
}
} // namespace
