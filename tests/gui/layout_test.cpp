// Anchored layout: anchor texts of every kind and unit, their placement
// inside the parent at several dpi, and the mirrored placement for
// right-to-left languages.
#include "tests/support/gui_test_doubles.h"

#include "gui/layout.h"
#include "gui/screen_flags.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
struct RightToLeft
{
    explicit RightToLeft(bool on) { g_bRightToLeft = on ? 1 : 0; }
    ~RightToLeft() { g_bRightToLeft = 0; }
};

// Places a control by an anchor text inside a parent of the given size.
CRect Place(const char16_t* anchors, i32 parentWidth, i32 parentHeight, i32 dpi, CRect start = {})
{
    CRecordingDesktop desktop(parentWidth, parentHeight);
    desktop.m_provider.SetDpi(dpi);
    CTestPanel control;
    control.SetParent(&desktop);
    control.SetRectNoRepaint(start);
    control.ParseAnchors(anchors);
    return control.GetRect();
}
} // namespace

TEST(AnchorText, TokensOfEveryKindAndUnit)
{
    using A = EdgeAnchor;
    struct Case
    {
        const char16_t* token;
        EdgeAnchor anchor;
    };
    const Case cases[] = {
        {u"10", {A::kParentEdge, 10, 0, A::kPixels}},
        {u"10v", {A::kParentEdge, 10, 0, A::kDpi96}},
        {u"-10p", {A::kParentEdge, -10, 0, A::kPoints}},
        {u"+7x", {A::kParentEdge, 7, 0, A::kPixels}},
        {u"0x1Fv", {A::kParentEdge, 31, 0, A::kDpi96}},
        {u"010", {A::kParentEdge, 8, 0, A::kPixels}},
        {u"08", {A::kParentEdge, 0, 0, A::kPixels}},     // octal stops at the 8
        {u"0x", {A::kParentEdge, 0, 0, A::kPixels}},     // "0", then an "x"
        {u"@-40", {A::kOppositeEdge, -40, 0, A::kPixels}},
        {u"@40v", {A::kOppositeEdge, 40, 0, A::kDpi96}},
        {u"@", {A::kOppositeEdge, 0, 0, A::kPixels}},
        {u"@p", {A::kOppositeEdge, 0, 0, A::kPoints}},
        {u"1:2", {A::kProportion, 1, 2, A::kPixels}},
        {u"3/4", {A::kProportion, 3, 4, A::kPixels}},
        {u"5:", {A::kProportion, 5, 0, A::kPixels}},
        {u"99999999999", {A::kParentEdge, INT_MAX, 0, A::kPixels}},
        {u"-99999999999", {A::kParentEdge, INT_MIN, 0, A::kPixels}},
        {u"v10", {}},
        {u"", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CStr(c.token));
        EXPECT_EQ(ParseAnchorToken(c.token), c.anchor);
    }
}

TEST(AnchorLayout, PlacesInsideTheParent)
{
    struct Case
    {
        const char16_t* anchors;
        i32 dpi;
        CRect start;
        CRect placed;
    };
    const Case cases[] = {
        {u"10v,10v,-10v,-10v", 96, {}, {10, 10, 470, 262}},
        {u"10v,10v,-10v,-10v", 192, {}, {20, 20, 460, 252}},
        {u"10v;10v -10v,,-10v", 192, {}, {20, 20, 460, 252}}, // any separators, none empty
        {u"0,0,1:2,0", 96, {}, {0, 0, 240, 272}},             // right edge at W - W/2
        {u"5,6", 96, {0, 0, 100, 50}, {5, 6, 100, 50}},       // right and bottom kept
        {u"@-40,0,-10,20", 96, {0, 0, 100, 50}, {60, 0, 470, 292}}, // left from the old right
        {u"10,10,@100,@30", 96, {}, {10, 10, 110, 40}},
        {u"10p,0,@72p,0", 96, {}, {13, 0, 109, 272}},
        {u"10p,0,@72p,0", 144, {}, {20, 0, 164, 272}},
        {u"1:0,2:0,1:0,2:0", 96, {7, 8, 90, 60}, {7, 8, 90, 60}}, // a denominator of 0 keeps the edge
        {u"-7/2,0,@1,0", 96, {}, {-1680, 0, -1679, 272}},
        {u"x,y,z,w", 96, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {u"2147483647,0,@2147483647v,0", 192, {}, {INT_MAX, 0, INT_MAX, 272}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << CStr(c.anchors) << " at " << c.dpi);
        EXPECT_EQ(Place(c.anchors, 480, 272, c.dpi, c.start), c.placed);
    }
}

TEST(AnchorLayout, NeedsParentAndProvider)
{
    CTestPanel lone;
    lone.SetRectNoRepaint({1, 2, 3, 4});
    lone.ParseAnchors(u"10,10,-10,-10");
    EXPECT_EQ(lone.GetRect(), (CRect{1, 2, 3, 4}));

    // Attached later, the stored anchors take effect.
    CRecordingDesktop desktop(100, 50);
    lone.SetParent(&desktop);
    EXPECT_EQ(lone.GetRect(), (CRect{10, 10, 90, 40}));
}

TEST(AnchorLayout, FollowsTheParentsSize)
{
    CRecordingDesktop desktop(480, 272);
    CTestPanel dialog, button;
    dialog.SetParent(&desktop);
    dialog.ParseAnchors(u"0,0,0,0");
    button.SetParent(&dialog);
    button.ParseAnchors(u"10,10,-5,-5");
    EXPECT_EQ(button.GetRect(), (CRect{10, 10, 475, 267}));
    desktop.SetRect({0, 0, 800, 480});
    EXPECT_EQ(dialog.GetRect(), (CRect{0, 0, 800, 480}));
    EXPECT_EQ(button.GetRect(), (CRect{10, 10, 795, 475}));

    // A near edge measured from the far one uses the far edge as it was, so
    // it settles on the next pass.
    button.ParseAnchors(u"@-50,@-20,-5,-5");
    EXPECT_EQ(button.GetRect(), (CRect{745, 455, 795, 475}));
}

TEST(AnchorLayout, MirroredForRightToLeft)
{
    RightToLeft rtl(true);
    struct Case
    {
        const char16_t* anchors;
        i32 parentWidth;
        i32 dpi;
        CRect placed;
    };
    const Case cases[] = {
        {u"10,10,@100,@30", 480, 96, {370, 10, 470, 40}},     // offset from the other side
        {u"10v,10v,@100v,@30v", 960, 192, {740, 20, 940, 80}}, // unmirrored (20, 20, 220, 80)
        {u"10p,0,@72p,0", 480, 96, {370, 0, 466, 272}},        // unmirrored (13, 0, 109, 272)
        {u"10,0,0,0", 480, 96, {0, 0, 470, 272}},              // right edge on the parent's edge
        {u"x,0,@100,0", 480, 96, {380, 0, 480, 272}},          // no left anchor
        {u"10,0,x,0", 480, 96, {15, 0, 470, 272}},             // no right anchor
        {u"10,0,@600,0", 480, 96, {-130, 0, 470, 272}},        // wider than its parent
        {u"10,@5,@100,0", 480, 96, {10, 5, 110, 272}},         // a relative top keeps the left
        {u"0,0,-10,0", 480, 96, {0, 0, 470, 272}},             // nothing to mirror
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << CStr(c.anchors) << " in " << c.parentWidth);
        EXPECT_EQ(Place(c.anchors, c.parentWidth, 272, c.dpi), c.placed);
    }
}

// At the program's own 800 x 480 and 192 dpi a right anchor of 0 px used to
// become W units of 1/96 inch, 2W pixels: whole dialogs twice the screen wide.
TEST(AnchorLayout, MirroredPlacementIsTheMirrorImageAtEveryDpi)
{
    struct Screen
    {
        i32 width, height, dpi;
    };
    const Screen screens[] = {{400, 240, 96}, {800, 480, 192}, {1024, 600, 192}};
    const char16_t* anchors[] = {
        u"0,0,0,0",            // a whole dialog
        u"10v,0,0,@28v",       // a title bar from an offset to the right edge
        u"15,5,0,40",          // in pixels, an odd width at 192 dpi
        u"10v,5v,@100v,@40v",  // an offset and a width
        u"7p,5v,@50p,@40v",    // points
        u"x,0,@100v,@20v",     // no left anchor: from the left edge
    };
    for (const Screen& screen : screens)
    {
        for (const char16_t* text : anchors)
        {
            SCOPED_TRACE(testing::Message() << CStr(text) << " at " << screen.width << " dpi " << screen.dpi);
            const CRect plain = Place(text, screen.width, screen.height, screen.dpi);
            RightToLeft rtl(true);
            const CRect mirrored = Place(text, screen.width, screen.height, screen.dpi);
            EXPECT_EQ(mirrored.top, plain.top);
            EXPECT_EQ(mirrored.bottom, plain.bottom);
            // Converting an offset into 1/96 inch and back may cost a pixel.
            EXPECT_NEAR(mirrored.left, screen.width - plain.right, 1);
            EXPECT_NEAR(mirrored.right, screen.width - plain.left, 1);
            EXPECT_LE(mirrored.right, screen.width);
        }
    }
}

TEST(AnchorLayout, MirroringHonoursTheControlsFlag)
{
    RightToLeft rtl(true);
    CRecordingDesktop desktop(480, 272);
    CTestPanel control;
    control.SetFlag(CControl::kFlagMirrorable, false);
    control.SetParent(&desktop);
    control.ParseAnchors(u"10,10,@100,@30");
    EXPECT_EQ(control.GetRect(), (CRect{10, 10, 110, 40}));
}

TEST(AnchorLayout, MirroringWithoutParentUsesTheScreenWidth)
{
    ResourceProvider provider;
    CTestPanel lone;
    lone.SetResourceProvider(&provider);
    CControl::SetScreenWidth(800);
    lone.ParseAnchors(u"10,0,@100,0");
    lone.MirrorAnchors();
    CControl::SetScreenWidth(0);
    EXPECT_EQ(lone.GetAnchor(CControl::kAnchorLeft).value, 690);
    EXPECT_EQ(lone.GetAnchor(CControl::kAnchorRight), (EdgeAnchor{EdgeAnchor::kOppositeEdge, 100, 0, 0}));
    lone.SetResourceProvider(nullptr);
}
