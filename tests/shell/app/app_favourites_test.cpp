// The application's favourites: the store scanned at start-up, the "$/"
// image names, the alert sound names and the tick's alert step.
#include "core/fsys.h"
#include "gui/resource_locator.h"
#include "poi/alert_sounds.h"
#include "tests/shell/app/app_test_env.h"

namespace
{
// Checks in one frame that the application wires its favourites store to image loading, sound
// names and position alerts. A set made in the store gets an icon, which the resource locator must
// find by the set's name, and then a favourite, which a matching position must alert on the next
// tick. The set is deleted at the end so that it does not stay in the store.
class AppFavourites : public AppTest
{
};

TEST_F(AppFavourites, SetIconsAlertSoundsAndTheTickAlert)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CFavoritesStore& store = app->GetFavorites();
        EXPECT_FALSE(store.GetFolder().IsEmpty());
        EXPECT_EQ(g_poiVoicesNames.GetSize(), kAlertSoundCount);
        CFavoritesDb* set = store.GetDb(u"App trip");
        ASSERT_NE(set, nullptr);
        set->SetIcon(CStrA("ICONBYTES"));
        set->SaveIcon();

        CStrA bytes;
        EXPECT_TRUE(ResourceLocator::Instance().LoadImageFile(u"$/App trip", bytes));
        EXPECT_EQ(std::string(bytes.GetData(), bytes.GetLength()), "ICONBYTES");
        CStrA common;
        const fsys::CFileRef file = fsys::CFileSystem::Instance().Open(CStr(u"/fav.png"));
        // If the common image is missing, common stays empty and the expected length is 0.
        if (!file.IsEmpty())
            file.ReadAll(common);
        ResourceLocator::Instance().LoadImageFile(u"$/no such set", bytes);
        EXPECT_EQ(bytes.GetLength(), common.GetLength());

        // A fix at a favourite: a second of ticks runs the step.
        const float lat = 52.52f, lon = 13.405f;
        FavoriteRecord record;
        record.name = u"door";
        // Uses the same float as the fix, widened before scaling, so the two positions agree to
        // within rounding.
        record.lat = static_cast<i32>(static_cast<double>(lat) * 3600000.0);
        record.lon = static_cast<i32>(static_cast<double>(lon) * 3600000.0);
        set->AddFavorite(record);
        set->SetAudible(true);
        CGpsFix fix;
        fix.mask = FIX_POSITION | FIX_TYPE;
        fix.fixType = 2;
        fix.latitude = lat;
        fix.longitude = lon;
        fix.course = 90.7f;
        app->TakeGpsFix(fix);
        const size_t before = app->GetFavouriteAlerts().GetAlerted().Count();
        // The qualified name calls the CMyApp step directly, past any override in the scripted
        // class.
        app->CMyApp::OnTick(1000);
        EXPECT_EQ(app->GetFavouriteAlerts().GetAlerted().Count(), before + 1);
        EXPECT_TRUE(store.DeleteDb(u"App trip"));
    };
    EXPECT_EQ(app->RunApp(), 0);
}
}
