// The track colour legend, the recording, screen-lock and battery icons and
// the on-map buttons, drawn through the software renderer into a pixel
// buffer; the battery level from the platform's power status.
#include "core/cvar.h"
#include "platform/power.h"
#include "render/renderer_statics.h"
#include "render/status_icons.h"
#include "render_test_util.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_fonts.h"

namespace
{
class StatusIcons : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_TRUE(MountTestFonts());
        TellWindowSize();
        m_renderer.m_iconScale = CFixed::FromInt(1);
        m_background = ClearToGrey();
        // Solid pictures of their own colours.
        m_style.lockIcon = u"lock";
        m_style.battery.acon = u"battery";
        m_style.battery.full = u"battery";
        m_style.recording.runningIcon = u"running";
        m_style.recording.pausedIcon = u"paused";
        m_icons.AddIcon(u"lock", 0xFF00C000);    // green
        m_icons.AddIcon(u"battery", 0xFFC00000); // blue
        m_icons.AddIcon(u"running", 0xFF0000C0); // red
        m_icons.AddIcon(u"paused", 0xFF00C0C0);  // yellow
        m_icons.AddIcon(u"up", 0xFF0000C0);
        m_icons.AddIcon(u"down", 0xFF00C000);
        m_icons.AddIcon(u"off", 0xFF808080);
    }

    uint16_t m_background = 0;
    FakeStyleSheet m_style;
};

} // namespace

TEST(TrackLegend, LabelsBySpeedOrElevation)
{
    ScopedEnglishUnits units;
    struct Case
    {
        i32 mode;
        i16 maxSpeed, minElevation, maxElevation;
        const char16_t* labels[3];
    };
    const Case cases[] = {
        {2, 25, 0, 0, {u"90 km/h", u"45 km/h", u"0 km/h"}}, // 25 m/s
        {2, 0, 0, 0, {u"0 km/h", u"0 km/h", u"0 km/h"}},
        {4, 0, 100, 151, {u"151 m", u"125.5 m", u"100 m"}},
        {4, 0, -20, 3, {u"3 m", u"-8.5 m", u"-20 m"}},
        {1, 25, 100, 151, {u"", u"", u""}}, // by segment: no labels
        {3, 25, 100, 151, {u"", u"", u""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        CStr labels[3];
        TrackLegendLabels(c.mode, c.maxSpeed, c.minElevation, c.maxElevation, labels);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(labels[i], CStr(c.labels[i])) << i;
    }
}

TEST(BatteryIcon, PictureByLevel)
{
    BatteryStyle style;
    style.acon = u"acon";
    style.full = u"full";
    style.high = u"high";
    style.medium = u"medium";
    style.low = u"low";
    style.empty = u"empty";
    struct Case
    {
        i32 level;
        const char16_t* image;
    };
    const Case cases[] = {{111, u"acon"}, {101, u"acon"},  {100, u"full"},  {81, u"full"}, {80, u"high"},
                          {56, u"high"},  {55, u"medium"}, {36, u"medium"}, {35, u"low"},  {16, u"low"},
                          {15, u"empty"}, {0, u"empty"},   {-1, nullptr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        const CStr* image = BatteryImage(style, c.level);
        if (!c.image)
            EXPECT_EQ(image, nullptr);
        else
            EXPECT_EQ(image ? *image : CStr(u"(none)"), CStr(c.image));
    }
}

TEST(BatteryIcon, LevelFromThePowerStatus)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::map<std::string, std::string>> supplies;
        i32 level;
    };
    const Case cases[] = {
        {"desktop", {}, 111},
        {"on battery",
         {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "64"}}}},
         64},
        {"charge unknown", {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", {{"type", "Battery"}}}}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(dir.WriteFile("ps/.keep", ""));
        for (const auto& [supply, attributes] : c.supplies)
            for (const auto& [file, contents] : attributes)
                ASSERT_TRUE(dir.WriteFile("ps/" + supply + "/" + file, contents + "\n"));
        plat::SetPowerSupplyFolder(dir.Path("ps"));
        i32 level = 7;
        EXPECT_TRUE(ReadBatteryLevel(level));
        EXPECT_EQ(level, c.level);
    }
    // Nothing to read: the level stays.
    TempDir dir;
    plat::SetPowerSupplyFolder(dir.Path("missing"));
    i32 level = 7;
    EXPECT_FALSE(ReadBatteryLevel(level));
    EXPECT_EQ(level, 7);
    plat::SetPowerSupplyFolder(std::string());
}

TEST(StatusIconSize, SideAndMarginByIconScale)
{
    struct Case
    {
        CFixed scale;
        i32 side, margin;
    };
    const Case cases[] = {
        {CFixed::FromInt(1), 64, 4},                 // high resolution: f = 2
        {CFixed(0.5), 45, 2},                        // f = 1.428...
        {CFixed(static_cast<double>(0.35f)), 31, 1}, // the single-precision 0.35: f just below 1
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scale.ToDouble());
        i32 side = 0, margin = 0;
        StatusIconSize(c.scale, side, margin);
        EXPECT_EQ(side, c.side);
        EXPECT_EQ(margin, c.margin);
    }
}

TEST_F(StatusIcons, BatteryIconLiesInsideTheViewportMended)
{
    // The icon's upper edge once lay 9 f pixels above the view, so only its
    // lower part showed; it now lies 9 f pixels below the top (2 more
    // without the info bar) and shows whole.
    for (i32 level : {111, 90})
    {
        SCOPED_TRACE(level);
        SglClearSurface(Surface(), SGL_CLEAR_COLOR);
        m_renderer.m_batteryLevel = level;
        m_renderer.DrawBatteryIcon(m_style, &m_icons);
        const Extent icon = InkExtent(m_background);
        EXPECT_EQ(icon.top, 2 + 18);
        EXPECT_EQ(icon.Height(), 64);
        EXPECT_EQ(icon.Width(), 64);
        EXPECT_EQ(icon.right, m_width - 4 - 1);
    }
    // A level the system cannot tell draws nothing.
    SglClearSurface(Surface(), SGL_CLEAR_COLOR);
    m_renderer.m_batteryLevel = -1;
    m_renderer.DrawBatteryIcon(m_style, &m_icons);
    EXPECT_EQ(Count(m_background), m_width * m_height);
}

TEST_F(StatusIcons, ScreenLockIconInTheLowerRightCorner)
{
    struct Case
    {
        CFixed scale;
        i32 side, margin;
    };
    const Case cases[] = {{CFixed::FromInt(1), 64, 4}, {CFixed(static_cast<double>(0.35f)), 31, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.side);
        SglClearSurface(Surface(), SGL_CLEAR_COLOR);
        m_renderer.m_iconScale = c.scale;
        m_renderer.DrawScreenLockIcon(m_style, &m_icons);
        const Extent icon = InkExtent(m_background);
        EXPECT_EQ(icon.Width(), c.side);
        EXPECT_EQ(icon.Height(), c.side);
        EXPECT_EQ(icon.right, m_width - c.margin - 1);
        EXPECT_EQ(icon.bottom, m_height - 2);
        EXPECT_TRUE(LooksLike(At(icon.left + c.side / 2, icon.top + c.side / 2), 0, 0xC0, 0));
    }
}

TEST_F(StatusIcons, RecordingIconRunningOrPaused)
{
    struct Case
    {
        u32 state;
        u8 r, g, b;
    };
    const Case cases[] = {{2, 0xC0, 0, 0}, {6, 0xC0, 0xC0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        SglClearSurface(Surface(), SGL_CLEAR_COLOR);
        m_renderer.m_recordingState = c.state;
        m_renderer.DrawRecordingIcon(m_style, &m_icons);
        // "size" 0.1 of the view's height, square; one hundredth of the view
        // from the right and bottom edges.
        const Extent icon = InkExtent(m_background);
        EXPECT_NEAR(icon.Height(), 0.1 * m_height, 1);
        EXPECT_NEAR(icon.Width(), 0.1 * m_height, 1);
        EXPECT_NEAR(icon.right + 1, 0.99 * m_width, 1);
        EXPECT_NEAR(icon.bottom + 1, 0.99 * m_height, 1);
        EXPECT_TRUE(LooksLike(At(icon.left + icon.Width() / 2, icon.top + icon.Height() / 2), c.r, c.g, c.b));
    }
}

TEST_F(StatusIcons, ScreenButtonsByStateAndResolution)
{
    std::vector<ScreenButton> buttons(4);
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        ScreenButton& b = buttons[i];
        b.image = u"up";
        b.pressedImage = u"down";
        b.disabledImage = u"off";
        b.visible = 1;
        b.enabled = 1;
        b.x = 10 + 70 * static_cast<i32>(i);
        b.y = 20;
        b.width = b.height = 60;
    }
    buttons[1].pressed = 1; // pressed: its pressed image
    buttons[2].pressed = 1;
    buttons[2].enabled = 0; // pressed but disabled: disabled
    buttons[3].visible = 0; // hidden
    m_renderer.m_pScreenButtons = &buttons;
    m_renderer.DrawScreenButtons(&m_icons);
    SaveShot("screen_buttons");
    const int row = 20 + 30;
    EXPECT_TRUE(LooksLike(At(40, row), 0xC0, 0, 0));
    EXPECT_TRUE(LooksLike(At(110, row), 0, 0xC0, 0));
    EXPECT_TRUE(LooksLike(At(180, row), 0x80, 0x80, 0x80));
    EXPECT_EQ(At(250, row), m_background);
    const Extent first = InkExtent(m_background, 0, 0, 70, -1);
    EXPECT_EQ(first.left, 10);
    EXPECT_EQ(first.top, 20);
    EXPECT_EQ(first.Width(), 60);
    EXPECT_EQ(first.Height(), 60);

    // On a low-resolution screen: half the size at the same place.
    SglClearSurface(Surface(), SGL_CLEAR_COLOR);
    m_renderer.m_lowResScreen = 1;
    buttons[0].width = buttons[0].height = 80;
    m_renderer.DrawScreenButtons(&m_icons);
    const Extent small = InkExtent(m_background, 0, 0, 70, -1);
    EXPECT_EQ(small.left, 10);
    EXPECT_EQ(small.top, 20);
    EXPECT_EQ(small.Width(), 40);
    EXPECT_EQ(small.Height(), 40);

    // No buttons: nothing.
    SglClearSurface(Surface(), SGL_CLEAR_COLOR);
    buttons.clear();
    m_renderer.DrawScreenButtons(&m_icons);
    EXPECT_EQ(Count(m_background), m_width * m_height);
}

TEST_F(StatusIcons, TrackLegendGradientFromHighToLow)
{
    ScopedEnglishUnits units;
    CIntCVar type(u"trackcolordlg.trackColorType", 2);
    m_renderer.m_trackMaxSpeed = 25;
    m_renderer.DrawTrackColorLegend(m_style);
    SaveShot("track_legend");
    // The bar from y = 0 (the middle row) down to y = -0.8: red at the top,
    // blue at the bottom (the default colours).
    const int x = static_cast<int>((1 - 0.94 + 0.018 / (double(m_width) / m_height)) / 2 * m_width);
    EXPECT_TRUE(LooksLike(At(x, m_height / 2 + 2), 255, 0, 0, 20));
    EXPECT_TRUE(LooksLike(At(x, static_cast<int>(0.9 * m_height) - 2), 0, 0, 255, 20));
    // The black frame round it.
    const Extent frame = InkExtent(m_background, 0, 0, x + 8, -1);
    EXPECT_NEAR(frame.bottom, 0.9 * m_height + 0.004 * m_height * m_height / m_width, 2);
}

TEST_F(StatusIcons, TrackLegendBoxesDrawStyleColourNotSwappedMended)
{
    // The label boxes once showed "text-border-color" with red and blue
    // exchanged; a red style colour now gives reddened boxes.
    ScopedEnglishUnits units;
    CIntCVar type(u"trackcolordlg.trackColorType", 4);
    m_renderer.m_trackMinElevation = 100;
    m_renderer.m_trackMaxElevation = 151;
    m_style.ruler.textBorderColor = 0x000000FF;
    m_renderer.DrawTrackColorLegend(m_style);
    // The bottom label's box, right of the bar, just above y = -0.8.
    const int x = static_cast<int>((1 - 0.94 + 0.1) / 2 * m_width);
    const int y = static_cast<int>(0.9 * m_height) - 3;
    u8 r = 0, g = 0, b = 0;
    plat::Rgb565ToRgb(At(x, y), r, g, b);
    EXPECT_GT(r, b + 60);
}
