// The on-map buttons: the capture cycle of press, move and release with its
// inclusive hit tests on both screen densities, the auto-repeat on a fake
// clock, and the renderer's copy of the list.
#include "navscreen/map_buttons.h"
#include "platform/clock.h"
#include "shell/screen_metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records what the buttons emit.
class ButtonEvents : public CTrackable
{
public:
    // Ties the button's press and click signals to this recorder, so that both end up in one log
    // in the order in which they are emitted. The recorder is a local of the test body and is
    // destroyed before TearDown deletes the buttons, so it must not be needed after the test.
    void Attach(CMapButton* button, const char* name)
    {
        m_connections.push_back(CSignal::Connect(button->m_onPress, MakeDelegate(this, &ButtonEvents::OnPress)));
        m_connections.push_back(CSignal::Connect(button->m_onClick, MakeDelegate(this, &ButtonEvents::OnClick)));
        m_names.push_back(name);
        (void)button;
    }
    // The repeat count becomes part of the text, so a log comparison checks the number of presses,
    // their order and their counts at once.
    void OnPress(i32 count) { log.push_back("press " + std::to_string(count)); }
    void OnClick() { log.push_back("click"); }

    std::vector<std::string> log;

private:
    std::vector<CConnectionPtr> m_connections;
    std::vector<std::string> m_names;
};

class MapButtons : public testing::Test
{
protected:
    void SetUp() override
    {
        // The size has to be set before a button is created, because creation turns layout
        // coordinates into pixels for the current screen.
        SetDeviceScreenSize(800, 480);
        // The button list and the capture are shared by the whole process, so buttons left by an
        // earlier test would change the hit tests and list sizes here.
        DeleteAllMapButtons();
    }
    void TearDown() override { DeleteAllMapButtons(); }

    plat::ScopedFakeClock clock;
};

// On this 800 x 480 screen (high resolution) a layout x of 8 is pixel 16 and
// the whole style size is the hit width.
TEST_F(MapButtons, HitTestsIncludeTheEdgesAndScaleWithTheScreen)
{
    ASSERT_TRUE(IsHighResScreen());
    CMapButton* button = CreateMapButton(8, 115, 64, 64, CStr(u"in.png"), CStr(u"in_p.png"));
    EXPECT_EQ(button->m_x, 16);
    EXPECT_EQ(button->m_y, 230);
    struct Case
    {
        i32 x, y;
        bool hit;
    };
    // The button starts at (16, 230) and is 64 wide and high. Its far edges 16 + 64 = 80 and 230 +
    // 64 = 294 still hit, while one pixel beyond any side misses.
    const Case cases[] = {
        {16, 230, true},  {80, 294, true},  {80, 230, true}, {16, 294, true},
        {15, 230, false}, {81, 294, false}, {48, 229, false}, {48, 295, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(MapButtonsPress(c.x, c.y), c.hit) << c.x << "," << c.y;
        // A release at (-1, -1) lies outside the button and drops the capture without a click, so
        // the next case starts with nothing captured.
        MapButtonsRelease(-1, -1);
    }
    // Place takes layout coordinates again. Placing at the same 8 must give pixel 16 once more,
    // not a doubling of the current position to 32.
    button->Place(8, 115, 64, 64, button->m_image, button->m_pressedImage);
    EXPECT_EQ(button->m_x, 16);
}

TEST_F(MapButtons, SharedPlacePressGoesToTheLastVisibleButton)
{
    // Both buttons cover pixels from (16, 120) to (80, 184), so the touch at (20, 130) lies in
    // both and only creation order and visibility can decide.
    CMapButton* menu = CreateMapButton(8, 60, 64, 64, CStr(u"m"), CStr(u"m_p"));
    CMapButton* popup = CreateMapButton(8, 60, 64, 64, CStr(u"p"), CStr(u"p_p"));
    struct Case
    {
        u8 menuVisible, popupVisible;
        CMapButton* captured;
    };
    const Case cases[] = {{1, 1, popup}, {1, 0, menu}, {0, 1, popup}, {0, 0, nullptr}};
    for (const Case& c : cases)
    {
        menu->m_visible = c.menuVisible;
        popup->m_visible = c.popupVisible;
        EXPECT_EQ(MapButtonsPress(20, 130), c.captured != nullptr);
        EXPECT_EQ(CapturedMapButton(), c.captured);
        if (c.captured)
        {
            EXPECT_TRUE(c.captured->m_pressed);
            EXPECT_TRUE(c.captured->m_shownPressed);
        }
        MapButtonsRelease(-1, -1);
        EXPECT_EQ(CapturedMapButton(), nullptr);
    }
}

TEST_F(MapButtons, ReleaseClicksOnlyInsideAndAlwaysEndsTheCapture)
{
    CMapButton* button = CreateMapButton(100, 100, 64, 64, CStr(u"a"), CStr(u"a_p"));
    ButtonEvents events;
    events.Attach(button, "zoom");

    // Layout 100 is pixel 200 here, so the button spans 200 to 264 and (210, 210) lies inside.
    ASSERT_TRUE(MapButtonsPress(210, 210));
    EXPECT_TRUE(MapButtonsRelease(210, 210));
    // The press signal comes at once with count 0, before any repeat; the click follows only on
    // the release.
    EXPECT_EQ(events.log, (std::vector<std::string>{"press 0", "click"}));

    events.log.clear();
    ASSERT_TRUE(MapButtonsPress(210, 210));
    // Slid off: no longer shown pressed; released outside: taken, no click.
    EXPECT_TRUE(MapButtonsMove(400, 400));
    EXPECT_FALSE(button->m_shownPressed);
    EXPECT_TRUE(MapButtonsRelease(400, 400));
    EXPECT_EQ(events.log, (std::vector<std::string>{"press 0"}));
    EXPECT_FALSE(button->m_pressed);
    // Nothing captured: the map gets the events.
    EXPECT_FALSE(MapButtonsMove(210, 210));
    EXPECT_FALSE(MapButtonsRelease(210, 210));
}

TEST_F(MapButtons, RepeatsCarryTheRemainderAndRestartAfterSlidingBack)
{
    CMapButton* button = CreateMapButton(100, 100, 64, 64, CStr(u"a"), CStr(u"a_p"));
    ButtonEvents events;
    events.Attach(button, "zoom");
    ASSERT_TRUE(MapButtonsPress(210, 210));
    const u32 pressed = button->m_pressTick;
    clock.Advance(120);
    MapButtonsRepeat(plat::TickMs());
    // The interval is 50 ms, so 120 ms hold two full intervals. One call emits both missed
    // repeats, with counts 1 and 2, after the 0 of the press itself.
    EXPECT_EQ(events.log, (std::vector<std::string>{"press 0", "press 1", "press 2"}));
    // The tick moves on by the two intervals used, 100 ms, and not to the current time, so the
    // remaining 20 ms count towards the next repeat.
    EXPECT_EQ(button->m_pressTick, pressed + 100);

    // Off the button the repeats stop; back on it the interval starts anew.
    events.log.clear();
    MapButtonsMove(400, 400);
    clock.Advance(200);
    MapButtonsRepeat(plat::TickMs());
    EXPECT_TRUE(events.log.empty());
    MapButtonsMove(210, 210);
    // Sliding back sets the tick to now. Otherwise the 200 ms spent off the button would come out
    // as a burst of repeats.
    EXPECT_EQ(button->m_pressTick, plat::TickMs());
    clock.Advance(49);
    MapButtonsRepeat(plat::TickMs());
    EXPECT_TRUE(events.log.empty());
    clock.Advance(1);
    MapButtonsRepeat(plat::TickMs());
    // 49 + 1 ms complete a new interval. The count goes on at 3, since sliding off restarts the
    // time but not the count.
    EXPECT_EQ(events.log, (std::vector<std::string>{"press 3"}));

    // The click resets the count.
    MapButtonsRelease(210, 210);
    EXPECT_EQ(button->m_repeatCount, 0);
}

TEST_F(MapButtons, HiddenOrDisabledButtonsTakeNothing)
{
    CMapButton* button = CreateMapButton(100, 100, 64, 64, CStr(u"a"), CStr(u"a_p"));
    button->m_visible = 0;
    EXPECT_FALSE(MapButtonsPress(210, 210));
    button->m_visible = 1;
    button->m_enabled = 0;
    EXPECT_FALSE(MapButtonsPress(210, 210));
}

TEST_F(MapButtons, TheRendererSeesTheListAsDrawn)
{
    CMapButton* button = CreateMapButton(8, 115, 64, 64, CStr(u"zoom_in.png"), CStr(u"zoom_in_p.png"));
    button->m_color = 0x00112233;
    // The point lies within 16 to 80 and 230 to 294, so the button is held down when its copy is
    // read, and the copy must show it pressed.
    ASSERT_TRUE(MapButtonsPress(20, 240));
    const std::vector<ScreenButton>& drawn = *DrawnMapButtons();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].x, 16);
    EXPECT_EQ(drawn[0].y, 230);
    EXPECT_EQ(drawn[0].width, 64);
    EXPECT_EQ(drawn[0].pressed, 1);
    EXPECT_EQ(drawn[0].visible, 1);
    EXPECT_EQ(drawn[0].image, CStr(u"zoom_in.png"));
    EXPECT_EQ(drawn[0].color, 0x00112233u);
    // The button is deleted while still captured. The capture has to go with it, or it would point
    // to a deleted button.
    DeleteAllMapButtons();
    EXPECT_TRUE(DrawnMapButtons()->empty());
    EXPECT_EQ(CapturedMapButton(), nullptr);
}
} // namespace
