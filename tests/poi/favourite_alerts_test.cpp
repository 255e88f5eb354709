// The tick's favourites alert step on real sets: once per approach, again
// only after leaving twice the radius, one sound once in 20 passes.
#include "poi/favourite_alerts.h"

#include "poi/alert_sounds.h"
#include "tests/poi/favorites_fixture.h"

#include <gtest/gtest.h>

namespace
{
constexpr i32 kLat = 37 * 3600000 + 1800000;
constexpr i32 kLon = -122 * 3600000;

class FavouriteAlertsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_poiVoicesNames.Clear();
        FillAlertSoundNames();
        m_store.SetFolder(Utf8ToWide(CStrA(m_dir.Path("favorites").c_str())));
    }
    void TearDown() override { g_poiVoicesNames.Clear(); }
    CFavoritesDb* Set(const char16_t* name, i32 voice, bool alerts)
    {
        CFavoritesDb* db = m_store.GetDb(name);
        db->SetAudible(alerts);
        db->SetVoice(voice);
        db->SetRange(50);
        return db;
    }
    void Run(i32 dLat) { m_step.Run(kLat + dLat, kLon, 0, 0); }

    TempDir m_dir;
    CFavoritesStore m_store;
    std::vector<std::string> m_posted;
    FavouriteAlertStep m_step{m_store, [this](const CStr& command) { m_posted.push_back(Utf8(command)); }};
};

TEST_F(FavouriteAlertsTest, SoundNamesAreTheThirtySevenInOrder)
{
    ASSERT_EQ(g_poiVoicesNames.GetSize(), 37u);
    EXPECT_EQ(g_poiVoicesNames.GetAt(0), CStr(u"beep"));
    EXPECT_EQ(g_poiVoicesNames.GetAt(19), CStr(u"clnding"));
    EXPECT_EQ(g_poiVoicesNames.GetAt(30), CStr(u"pc_beep"));
    EXPECT_EQ(g_poiVoicesNames.GetAt(36), CStr(u"whackbee"));
}

TEST_F(FavouriteAlertsTest, AnnouncedOnceUntilTwiceTheRadiusIsLeft)
{
    Set(u"home", 5, true)->AddFavorite(Favourite(u"door", kLat, kLon));
    // 50 m = 1,600 units north and south at full reach, 800 at half reach
    // (heading 0: south is half); twice the radius = 3,200.
    const struct
    {
        i32 dLat;
        size_t posted;
        size_t alerted;
    } steps[] = {
        {-2000, 0, 0}, // outside the near box
        {-700, 1, 1},  // inside: announced
        {0, 1, 1},     {700, 1, 1},
        {3000, 1, 1},  // still within twice the radius
        {3300, 1, 0},  // left: forgotten
        {-1000, 1, 1}, // near again: listed, but its sound played in this round
    };
    for (int pass = 0; pass < 20; pass++)
    {
        // The marks are cleared every 20 passes: after these passes the
        // sound may play again.
        if (pass < static_cast<int>(std::size(steps)))
        {
            SCOPED_TRACE(pass);
            Run(steps[pass].dLat);
            if (pass < 6)
            {
                EXPECT_EQ(m_posted.size(), steps[pass].posted);
                EXPECT_EQ(m_step.GetAlerted().Count(), steps[pass].alerted);
            }
        }
        else
            Run(10000);
    }
    // Pass 7 found the favourite again but its sound was played in this
    // round of 20 passes: listed, not posted.
    EXPECT_EQ(m_posted, std::vector<std::string>{"VoiceCommand bell"});
    Run(0);
    Run(10000);
    Run(0);
    EXPECT_EQ(m_posted, (std::vector<std::string>{"VoiceCommand bell", "VoiceCommand bell"}));
}

TEST_F(FavouriteAlertsTest, SharedSoundPlaysOnceAndSilentSetsNever)
{
    Set(u"a", 20, true)->AddFavorite(Favourite(u"a1", kLat, kLon));
    Set(u"b", 20, true)->AddFavorite(Favourite(u"b1", kLat + 10, kLon));
    Set(u"c", 3, false)->AddFavorite(Favourite(u"c1", kLat, kLon));
    Set(u"d", 99, true)->AddFavorite(Favourite(u"d1", kLat, kLon)); // no such sound
    Run(0);
    EXPECT_EQ(m_posted, std::vector<std::string>{"VoiceCommand ding"});
    EXPECT_EQ(m_step.GetAlerted().Count(), 3u);
    Run(0);
    EXPECT_EQ(m_posted.size(), 1u);
}
}
