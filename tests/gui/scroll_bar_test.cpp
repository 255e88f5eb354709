// Scroll bars: where the parts lie, what a press on each does to the value,
// the repeat while a part is held (on a hand-driven clock), dragging the
// thumb with its rounding, and the right-to-left mirror of horizontal bars.
#include "gui/scroll_bar.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "gui/timer.h"
#include "platform/clock.h"
#include "platform/main_timers.h"
#include "tests/support/gui_test_doubles.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace
{
std::string Narrow(const CStr& s)
{
    std::string out;
    for (u32 i = 0; i < s.GetLength(); ++i)
        out += static_cast<char>(s[i]);
    return out;
}

class CCounter : public virtual CTrackable
{
public:
    void Count() { ++m_count; }
    int m_count = 0;
};

// desktop > bar. Every image is a 20 x 20 square, so a vertical bar 20 wide
// and 140 high has buttons of 20, a track of 100 (20..120) and a thumb of 20:
// the thumb's free run is 80 pixels. A horizontal bar is the same on its side.
// The frame's edges are one pixel wide; the parts are laid out over the whole
// bar, inside or not.
class ScrollBarFixture : public testing::Test
{
protected:
    ScrollBarFixture()
    {
        desktop.AddFont(u"F", &font);
        font.AddRef();
        for (const char16_t* name : {u"_scb_back", u"_scb_btnl", u"_scb_btnl_p", u"_scb_btnr", u"_scb_btnr_p",
                                     u"_scb_btnt", u"_scb_btnt_p", u"_scb_btnb", u"_scb_btnb_p", u"_scb_btnc",
                                     u"_scb_btnc_p"})
        {
            auto entry = std::make_unique<CImageEntry>();
            square.AddRef();
            entry->AddPiece(&square, 0, {0, 0, 20, 20});
            names[entry.get()] = Narrow(name);
            desktop.AddImage(name, std::move(entry));
        }
        // A frame of one-pixel edges.
        auto border = std::make_unique<CImageEntry>();
        thin.AddRef();
        border->AddPiece(&thin, 0, {0, 0, 1, 1});
        names[border.get()] = "_scb_border_l";
        desktop.AddImage(u"_scb_border_l", std::move(border));
        auto style = std::make_unique<CTextStyle>();
        style->fontName = u"F";
        desktop.AddTextStyle(u"_btn_caption_d", std::move(style));
        connection = CConnectionPtr(CSignal::Connect(bar.m_onValueChanged, MakeDelegate(&changes, &CCounter::Count)));
    }
    ~ScrollBarFixture() override { g_bRightToLeft = 0; }

    // Attaches the bar, vertical (20 x 140) or horizontal (140 x 20), and
    // binds its skin.
    void Attach(bool horizontal)
    {
        bar.SetHorizontal(horizontal);
        bar.SetParent(&desktop);
        bar.SetRect(horizontal ? CRect{0, 0, 140, 20} : CRect{0, 0, 20, 140});
        desktop.ResolveResources();
        bar.Layout();
    }
    // Where along the bar the thumb starts.
    i32 ThumbStart() const { return bar.IsHorizontal() ? bar.GetThumbRect().left : bar.GetThumbRect().top; }
    // A point at distance d along the bar, in its middle across.
    CPoint At(i32 d) const { return bar.IsHorizontal() ? CPoint{d, 10} : CPoint{10, d}; }
    // Moves the fake clock one millisecond at a time, firing due timers.
    void Run(u32 ms)
    {
        for (u32 i = 0; i < ms; ++i)
        {
            clock.Advance(1);
            plat::MainTimers().FireDue();
        }
    }

    plat::ScopedFakeClock clock;
    CFakeDrawable square{20, 20};
    CFakeDrawable thin{1, 1};
    CFakeFont font{/*charWidth=*/10, /*lineHeight=*/20};
    CRecordingDesktop desktop;
    CScrollBar bar;
    CCounter changes;
    CConnectionPtr connection;
    std::map<const CImageEntry*, std::string> names;
};
} // namespace

TEST_F(ScrollBarFixture, LaysOutButtonsTrackAndThumb)
{
    Attach(/*horizontal=*/false);
    EXPECT_EQ(bar.GetFirstButtonRect(), (CRect{0, 0, 20, 20}));
    EXPECT_EQ(bar.GetSecondButtonRect(), (CRect{0, 120, 20, 140}));
    EXPECT_EQ(bar.GetTrackRect(), (CRect{0, 20, 20, 120}));
    // Value 50 of 100 puts the thumb 40 of its 80 free pixels down the track.
    EXPECT_EQ(bar.GetThumbRect(), (CRect{0, 60, 20, 80}));

    bar.SetRect({0, 0, 140, 20});
    bar.SetHorizontal(true);
    bar.Layout();
    EXPECT_EQ(bar.GetFirstButtonRect(), (CRect{0, 0, 20, 20}));
    EXPECT_EQ(bar.GetSecondButtonRect(), (CRect{120, 0, 140, 20}));
    EXPECT_EQ(bar.GetTrackRect(), (CRect{20, 0, 120, 20}));
    EXPECT_EQ(bar.GetThumbRect(), (CRect{60, 0, 80, 20}));
}

TEST_F(ScrollBarFixture, ThumbFollowsTheValueMirroredOnlyWhenHorizontal)
{
    struct Case
    {
        bool horizontal, rtl;
        i32 maximum, value;
        i32 thumbStart;
    };
    const Case cases[] = {
        {false, false, 100, 0, 20},   {false, false, 100, 100, 100}, {false, false, 100, 25, 40},
        {false, false, 7, 3, 54},     // 80 * 3 / 7 = 34.3, truncated
        {false, true, 100, 25, 40},   // vertical bars are not mirrored
        {true, false, 100, 25, 40},   {true, true, 100, 25, 80},     {true, true, 100, 0, 100},
        {true, true, 100, 100, 20},   {true, true, 7, 3, 65},        // 80 * 4 / 7 = 45.7
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "horizontal " << c.horizontal << " rtl " << c.rtl << " value " << c.value
                                        << "/" << c.maximum);
        g_bRightToLeft = c.rtl ? 1 : 0;
        Attach(c.horizontal);
        bar.m_maximum = c.maximum;
        bar.m_value = c.value;
        bar.SetPos();
        EXPECT_EQ(ThumbStart(), c.thumbStart);
    }
}

TEST_F(ScrollBarFixture, SetValueClampsAndAnnouncesOnlyChanges)
{
    Attach(/*horizontal=*/false);
    struct Case
    {
        i32 set;
        i32 value;
        int announced;
    };
    const Case cases[] = {{150, 100, 1}, {-5, 0, 1}, {0, 0, 0}, {30, 30, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.set);
        changes.m_count = 0;
        desktop.Reset();
        bar.SetValue(c.set);
        EXPECT_EQ(bar.GetValue(), c.value);
        EXPECT_EQ(changes.m_count, c.announced);
        EXPECT_EQ(desktop.m_invalidated.empty(), c.announced == 0);
    }
    // A maximum of 0 leaves the thumb where it is.
    const CRect thumb = bar.GetThumbRect();
    bar.m_maximum = 0;
    bar.SetValue(10);
    EXPECT_EQ(bar.GetValue(), 0);
    EXPECT_EQ(bar.GetThumbRect(), thumb);
}

TEST_F(ScrollBarFixture, PressOnEachPartStepsTheValue)
{
    struct Case
    {
        bool horizontal, rtl;
        i32 at; // distance along the bar
        i32 part;
        i32 value;
    };
    // Value 50 of 100: the thumb covers 60..80 along the bar.
    const Case cases[] = {
        {false, false, 10, CScrollBar::kPartFirstButton, 49},
        {false, false, 130, CScrollBar::kPartSecondButton, 51},
        {false, false, 30, CScrollBar::kPartTrackBefore, 40},
        {false, false, 100, CScrollBar::kPartTrackAfter, 60},
        {false, false, 60, CScrollBar::kPartThumb, 50},
        {false, false, 80, CScrollBar::kPartTrackAfter, 60}, // the thumb's far edge is outside it
        {true, false, 10, CScrollBar::kPartFirstButton, 49},
        {true, false, 130, CScrollBar::kPartSecondButton, 51},
        {true, false, 30, CScrollBar::kPartTrackBefore, 40},
        {true, false, 100, CScrollBar::kPartTrackAfter, 60},
        {true, false, 79, CScrollBar::kPartThumb, 50},
        // Mirrored: the track left of the thumb is the high end.
        {true, true, 10, CScrollBar::kPartFirstButton, 49},
        {true, true, 30, CScrollBar::kPartTrackBefore, 60},
        {true, true, 100, CScrollBar::kPartTrackAfter, 40},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "horizontal " << c.horizontal << " rtl " << c.rtl << " at " << c.at);
        g_bRightToLeft = c.rtl ? 1 : 0;
        Attach(c.horizontal);
        bar.m_value = 50;
        bar.SetPos();
        changes.m_count = 0;
        bar.OnMouseDown(At(c.at));
        EXPECT_EQ(bar.GetPressedPart(), c.part);
        EXPECT_EQ(bar.GetHotPart(), c.part);
        EXPECT_EQ(bar.GetValue(), c.value);
        EXPECT_EQ(changes.m_count, c.part == CScrollBar::kPartThumb ? 0 : 1);
        bar.OnMouseUp(At(c.at));
        EXPECT_EQ(bar.GetPressedPart(), CScrollBar::kPartNone);
        EXPECT_FALSE(bar.GetTimer()->IsRunning());
    }
}

TEST_F(ScrollBarFixture, PressFromTheDesktopReachesTheBar)
{
    Attach(/*horizontal=*/false);
    EXPECT_EQ(CControl::PressAt(&desktop, {10, 130}, /*deliver=*/true), &bar);
    EXPECT_EQ(bar.GetValue(), 51);
}

TEST_F(ScrollBarFixture, HeldButtonRepeatsAfterTheDelayThenAtTheInterval)
{
    Attach(/*horizontal=*/false);
    bar.m_value = 95;
    bar.SetPos();
    bar.OnMouseDown(At(130)); // second button
    struct Step
    {
        u32 advance;
        i32 value;
        int announced;
    };
    const Step steps[] = {
        {0, 96, 1},   // at once
        {499, 96, 1}, // nothing before the delay
        {1, 97, 2},   // the first repeat, 500 ms after the press
        {99, 97, 2},  {1, 98, 3}, // then every 100 ms
        {100, 99, 4}, {100, 100, 5},
        {100, 100, 6}, // at the maximum it still announces
    };
    u32 elapsed = 0;
    for (const Step& s : steps)
    {
        Run(s.advance);
        elapsed += s.advance;
        SCOPED_TRACE(testing::Message() << "t=" << elapsed);
        EXPECT_EQ(bar.GetValue(), s.value);
        EXPECT_EQ(changes.m_count, s.announced);
    }
    bar.OnMouseUp(At(130));
    Run(1000);
    EXPECT_EQ(changes.m_count, 6);
}

TEST_F(ScrollBarFixture, RepeatDelayAndIntervalComeFromTheSkin)
{
    bar.ApplySkinAttribute(sdf::kAttrRepeatDelay, u"0x32"); // 50
    bar.ApplySkinAttribute(sdf::kAttrRepeatInterval, u"010"); // octal 8
    bar.ApplySkinAttribute(sdf::kAttrPageStep, u"5");
    Attach(/*horizontal=*/false);
    bar.OnMouseDown(At(10)); // first button: 49
    Run(50);
    EXPECT_EQ(bar.GetValue(), 48);
    Run(8);
    EXPECT_EQ(bar.GetValue(), 47);
    bar.OnMouseUp(At(10));
    bar.OnMouseDown(At(30)); // track before the thumb: one page of 5
    EXPECT_EQ(bar.GetValue(), 42);
}

TEST_F(ScrollBarFixture, StepsPauseWhileThePointerIsOffTheHeldButton)
{
    Attach(/*horizontal=*/false);
    bar.OnMouseDown(At(10)); // first button: 49
    bar.OnMouseMove(At(40)); // off the button
    EXPECT_EQ(bar.GetHotPart(), CScrollBar::kPartNone);
    Run(800);
    EXPECT_EQ(bar.GetValue(), 49);
    bar.OnMouseMove(At(5)); // back on it
    EXPECT_EQ(bar.GetHotPart(), CScrollBar::kPartFirstButton);
    Run(100);
    EXPECT_EQ(bar.GetValue(), 48);
}

TEST_F(ScrollBarFixture, HeldTrackPagesUntilTheThumbReachesThePointer)
{
    struct Case
    {
        bool horizontal, rtl;
        i32 at;
        i32 finalValue;
    };
    const Case cases[] = {
        // Below the thumb at 110: 60 (thumb 68..88), 70 (76..96), 80 (84..104),
        // 90 (92..112), whose far edge has passed the pointer.
        {false, false, 110, 90},
        {true, false, 110, 90},
        // Above the thumb at 25: 40 (thumb 52..72), 30 (44), 20 (36), 10 (28), 0 (20).
        {false, false, 25, 0},
        // Mirrored, left of the thumb pages the value up: 60 (thumb 52..72),
        // 70 (44), 80 (36), 90 (28), 100 (20); then the maximum holds.
        {true, true, 25, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "horizontal " << c.horizontal << " rtl " << c.rtl << " at " << c.at);
        g_bRightToLeft = c.rtl ? 1 : 0;
        Attach(c.horizontal);
        bar.m_value = 50;
        bar.SetPos();
        bar.OnMouseDown(At(c.at));
        Run(2000);
        EXPECT_EQ(bar.GetValue(), c.finalValue);
        EXPECT_EQ(bar.GetHotPart(), CScrollBar::kPartNone); // stopped, still held
        bar.OnMouseUp(At(c.at));
    }
}

TEST_F(ScrollBarFixture, DraggingTheThumbRoundsHorizontalAndTruncatesVertical)
{
    struct Case
    {
        bool horizontal, rtl;
        i32 run; // thumb start minus track start after the move
        i32 value;
    };
    // Maximum 7 over a free run of 80 pixels.
    const Case cases[] = {
        {false, false, 40, 3},  {true, false, 40, 4},  // 3.5
        {false, false, 30, 2},  {true, false, 30, 3},  // 2.625
        {false, false, 79, 6},  {true, false, 79, 7},  // 6.91
        {false, false, 5, 0},   {true, false, 5, 0},   // 0.44
        {false, false, 80, 7},  {true, false, 200, 7}, // at or past the end: the maximum
        {false, false, -1, 0},  {true, false, -30, 0}, // before the start: 0
        {true, true, 40, 3},    {true, true, 30, 4},   // mirrored: 7 - rounded
        {true, true, 80, 0},    {true, true, -1, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "horizontal " << c.horizontal << " rtl " << c.rtl << " run " << c.run);
        g_bRightToLeft = c.rtl ? 1 : 0;
        Attach(c.horizontal);
        bar.m_maximum = 7;
        bar.m_value = 0;
        bar.SetPos();
        const i32 grab = ThumbStart() + 5;
        bar.OnMouseDown(At(grab));
        ASSERT_EQ(bar.GetPressedPart(), CScrollBar::kPartThumb);
        bar.OnMouseMove(At(20 + c.run + 5));
        EXPECT_EQ(bar.GetValue(), c.value);
        EXPECT_EQ(bar.GetHotPart(), CScrollBar::kPartThumb);
        bar.OnMouseUp(At(0));
    }
}

TEST_F(ScrollBarFixture, DraggedThumbStaysUnderThePointerInsideTheTrack)
{
    Attach(/*horizontal=*/false);
    bar.OnMouseDown(At(70)); // grabs the thumb (60..80) 10 below its top
    changes.m_count = 0;
    bar.OnMouseMove(At(71));
    EXPECT_EQ(bar.GetThumbRect(), (CRect{0, 61, 20, 81}));
    EXPECT_EQ(bar.GetValue(), 51); // 100 * 41 / 80
    bar.OnMouseMove(At(71));
    EXPECT_EQ(changes.m_count, 1); // no change, no announcement
    bar.OnMouseMove(At(500));
    EXPECT_EQ(bar.GetValue(), 100);
    EXPECT_EQ(bar.GetThumbRect(), (CRect{0, 100, 20, 120})); // placed for the value
}

TEST_F(ScrollBarFixture, PaintsButtonsValueAndPressedThumb)
{
    bar.ApplySkinAttribute(sdf::kAttrShowValue, u"true");
    Attach(/*horizontal=*/true);
    bar.SetValue(7);
    desktop.Reset();
    desktop.Draw({0, 0, 480, 272});
    std::vector<std::string> drawn;
    for (const auto& call : desktop.m_images)
        drawn.push_back(names[call.entry]);
    const std::vector<std::string> expected = {"_scb_back", "_scb_btnl", "_scb_btnr", "_scb_btnc",
                                               "_scb_border_l", "_scb_border_l", "_scb_border_l", "_scb_border_l",
                                               "_scb_border_l", "_scb_border_l", "_scb_border_l", "_scb_border_l"};
    EXPECT_EQ(drawn, expected);
    ASSERT_EQ(desktop.m_texts.size(), 1u);
    EXPECT_EQ(desktop.m_texts[0].text, u"7");
    EXPECT_EQ(desktop.m_texts[0].flags & 0x0F, 10); // middle, centre

    // Holding the left button and the thumb gives their pressed looks; a
    // disabled bar draws no thumb.
    bar.OnMouseDown(At(10));
    desktop.Reset();
    desktop.Draw({0, 0, 480, 272});
    EXPECT_EQ(names[desktop.m_images[1].entry], "_scb_btnl_p");
    bar.OnMouseUp(At(10));
    bar.OnMouseDown(At(ThumbStart() + 1));
    desktop.Reset();
    desktop.Draw({0, 0, 480, 272});
    EXPECT_EQ(names[desktop.m_images[3].entry], "_scb_btnc_p");
    bar.OnMouseUp(At(0));
    // A smartphone shows a focused bar with its thumb pressed.
    g_bSmartphone = 1;
    bar.SetFlag(CControl::kFlagFocusable, true);
    CControl::SetActiveChain(&bar, true);
    desktop.Reset();
    desktop.Draw({0, 0, 480, 272});
    g_bSmartphone = 0;
    EXPECT_EQ(names[desktop.m_images[3].entry], "_scb_btnc_p");
    bar.Enable(false);
    desktop.Reset();
    desktop.Draw({0, 0, 480, 272});
    for (const auto& call : desktop.m_images)
        EXPECT_EQ(names[call.entry].rfind("_scb_btnc", 0), std::string::npos);
}

TEST_F(ScrollBarFixture, OccupiesTheStripOfItsThumb)
{
    struct Case
    {
        bool horizontal, rtl;
        CRect rect, strip;
    };
    const Case cases[] = {
        {false, false, {100, 10, 160, 210}, {140, 10, 160, 210}},
        {false, true, {100, 10, 160, 210}, {100, 10, 120, 210}},
        {true, false, {10, 100, 210, 160}, {10, 140, 210, 160}},
        {true, true, {10, 100, 210, 160}, {10, 140, 210, 160}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "horizontal " << c.horizontal << " rtl " << c.rtl);
        g_bRightToLeft = c.rtl ? 1 : 0;
        Attach(c.horizontal);
        bar.SetRect(c.rect);
        EXPECT_EQ(bar.GetRect(), c.strip);
    }
}

TEST_F(ScrollBarFixture, WithoutImagesTheLayoutIsEmpty)
{
    CRecordingDesktop root;
    CScrollBar bare;
    bare.SetParent(&root);
    bare.SetRect({0, 0, 20, 140});
    bare.ResolveResources();
    EXPECT_EQ(bare.GetFirstButtonRect(), (CRect{0, 0, 0, 0}));
    EXPECT_EQ(bare.GetSecondButtonRect(), (CRect{0, 140, 0, 140}));
    EXPECT_TRUE(bare.GetThumbRect().IsEmpty());
    bare.OnMouseDown({10, 70}); // no part but the track: pages down
    EXPECT_EQ(bare.GetValue(), 60);
    bare.OnMouseUp({10, 70});
    root.Reset();
    root.Draw({0, 0, 480, 272});
    EXPECT_TRUE(root.m_images.empty());
}
