/*
 * Drives panels without a real screen: a recording desktop at the root of the parent chain notes
 * the images, texts and invalidated rectangles that reach it, and the tests compare them with
 * rectangles worked out by hand. A call starts in the panel's own coordinates and climbs one
 * parent at a time, shifted by each position and, unless overflow is in force, cut to each
 * rectangle. Parents must therefore be set before anything is drawn. The skin side is covered too:
 * attribute strings parsed into control state, and the per-state tables of images, text styles and
 * frames that panels take their frames from.
 */
#include "gui/panel.h"

#include "gui/appearance.h"
#include "gui/image_entry.h"
#include "gui/sdf_format.h"
#include "tests/support/gui_test_doubles.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// An image entry of one fake piece of a size.
struct FakeEntry
{
    explicit FakeEntry(i32 w, i32 h) : drawable(w, h)
    {
        drawable.AddRef(); // the entry's reference
        entry.AddPiece(&drawable, 0, CRect{0, 0, w, h});
    }
    // Declared before the entry, so it is destroyed after it and the entry's pointer to it holds
    // for the entry's whole life.
    CFakeDrawable drawable;
    CImageEntry entry;
};
} // namespace

TEST(PanelAttributes, GenericIdsSetTheControl)
{
    struct Case
    {
        u8 id;
        const char16_t* value;
        CRect rect;
        bool enabled, focusable, clickThrough, mirror;
        i32 inset;
    };
    const CRect none{};
    // Numbers follow C notation: 0x10 is 16 and 010 is 8. Reading stops at the first character
    // that does not fit, so "1; 2, 3, 4" sets only the left side and the others stay 0, and a
    // number too large for 32 bits is held at 2147483647. Only "1" and lower-case "true" switch a
    // flag on in these rows; "yes" and "TRUE" switch it off. An id the control does not know, such
    // as 200, changes nothing.
    const Case cases[] = {
        {sdf::kAttrRect, u"10, 20, 110, 60", {10, 20, 110, 60}, true, false, false, true, 0},
        {sdf::kAttrRect, u"1,2", {1, 2, 0, 0}, true, false, false, true, 0},
        {sdf::kAttrRect, u" 0x10 ,010, -5,+7 tail", {16, 8, -5, 7}, true, false, false, true, 0},
        {sdf::kAttrRect, u"1; 2, 3, 4", {1, 0, 0, 0}, true, false, false, true, 0},
        {sdf::kAttrRect, u"99999999999, 1, 2, 3", {2147483647, 1, 2, 3}, true, false, false, true, 0},
        {sdf::kAttrEnabled, u"yes", none, false, false, false, true, 0},
        {sdf::kAttrEnabled, u"1", none, true, false, false, true, 0},
        {sdf::kAttrEnabled, u"TRUE", none, false, false, false, true, 0},
        {sdf::kAttrFocusable, u"true", none, true, true, false, true, 0},
        {sdf::kAttrClickThrough, u"1", none, true, false, true, true, 0},
        {sdf::kAttrMirror, u"0", none, true, false, false, false, 0},
        {sdf::kAttrInset, u"4", none, true, false, false, true, 4},
        {sdf::kAttrInset, u"0x10", none, true, false, false, true, 16},
        {sdf::kAttrInset, u"", none, true, false, false, true, 0},
        {sdf::kAttrInset, u"-4", none, true, false, false, true, -4},
        {sdf::kAttrInset, u"abc", none, true, false, false, true, 0},
        {sdf::kAttrText, u"ignored by a plain panel", none, true, false, false, true, 0},
        {200, u"1", none, true, false, false, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.id) << " " << CStr(c.value));
        // A new panel for each row, so the columns a row does not aim at show the defaults:
        // enabled, mirrorable, not focusable, not click-through, inset 0.
        CPanel panel;
        panel.ApplySkinAttribute(c.id, c.value);
        EXPECT_EQ(panel.GetRect(), c.rect);
        EXPECT_EQ(panel.IsEnabled(), c.enabled);
        EXPECT_EQ(panel.IsFocusable(), c.focusable);
        EXPECT_EQ(panel.IsClickThrough(), c.clickThrough);
        EXPECT_EQ((panel.GetFlags() & CControl::kFlagMirrorable) != 0, c.mirror);
        EXPECT_EQ(panel.GetInset(), c.inset);
    }
}

TEST(PanelAttributes, AnchorsLayTheControlOutInItsParent)
{
    CRecordingDesktop desktop(480, 272);
    CPanel panel;
    // The parent has to be set first, since the anchors are measured against its size. Negative
    // values count back from the far edge: 480 - 10 = 470 and 272 - 10 = 262.
    panel.SetParent(&desktop);
    panel.ApplySkinAttribute(sdf::kAttrAnchors, u"10v,10v,-10v,-10v");
    EXPECT_EQ(panel.GetRect(), (CRect{10, 10, 470, 262}));
}

TEST(Panel, ClientRectInsideInsetAndFrame)
{
    CPanel plain;
    plain.SetRectNoRepaint({0, 0, 100, 40});
    plain.SetInset(4);
    EXPECT_EQ(plain.GetClientRect(), (CRect{4, 4, 96, 36}));

    // Frame edges of 3 (left), 5 (right), 2 (top) and 6 (bottom) pixels.
    FakeEntry left(3, 1), right(5, 1), top(1, 2), bottom(1, 6);
    CAppearance appearance;
    // One state with one frame and no images or text styles, so frame index 0 is the only one that
    // can be found.
    appearance.Init(1, 0, 0, 1);
    CFrameRecord frame;
    frame.left = &left.entry;
    frame.right = &right.entry;
    frame.top = &top.entry;
    frame.bottom = &bottom.entry;
    appearance.SetFrame(0, 0, frame);
    CPanel framed;
    framed.SetRectNoRepaint({50, 50, 150, 90});
    framed.SetInset(1);
    framed.SetFrame(&appearance, 0, 0);
    // The result is in the panel's own coordinates, so its position of 50, 50 plays no part. Each
    // side gives up inset plus edge: left 1 + 3 = 4, top 1 + 2 = 3, right 100 - 1 - 5 = 94, bottom
    // 40 - 1 - 6 = 33.
    EXPECT_EQ(framed.GetClientRect(), (CRect{4, 3, 94, 33}));
    // A frame index the appearance does not hold: inset only.
    framed.SetFrame(&appearance, 0, 1);
    EXPECT_EQ(framed.GetClientRect(), (CRect{1, 1, 99, 39}));
    // A huge inset never wraps.
    plain.SetInset(0x7FFFFFFF);
    // 100 - 0x7FFFFFFF is -2147483547, which still fits 32 bits. The right side then lies left of
    // the left side, so a caller can't count on a client rectangle having a positive size.
    EXPECT_EQ(plain.GetClientRect(), (CRect{0x7FFFFFFF, 0x7FFFFFFF, 100 - 0x7FFFFFFF, 40 - 0x7FFFFFFF}));
}

TEST(Panel, DrawingIsTranslatedAndClippedOnTheWayUp)
{
    CRecordingDesktop desktop(800, 480);
    CPanel outer, inner;
    outer.SetParent(&desktop);
    outer.SetRectNoRepaint({100, 100, 300, 200});
    inner.SetParent(&outer);
    inner.SetRectNoRepaint({10, 20, 60, 70});
    FakeEntry image(8, 8);
    CRect out;

    // Placement moves by both positions; the clip is cut to each rectangle.
    inner.DrawImage(out, &image.entry, {0, 0, 100, 100}, {-5, -5, 100, 100}, 1);
    // The shift is 100 + 10 across and 100 + 20 down. The clip is first cut to the inner panel's
    // 50 x 50 area, giving 0, 0, 50, 50, and then moved to 110, 120, 160, 170. The placement keeps
    // its full size, so the image is cut off and not squeezed.
    ASSERT_EQ(desktop.m_images.size(), 1u);
    EXPECT_EQ(desktop.m_images[0].placement, (CRect{110, 120, 210, 220}));
    EXPECT_EQ(desktop.m_images[0].clip, (CRect{110, 120, 160, 170}));
    EXPECT_EQ(desktop.m_images[0].alignment, 1);

    // An overflowing control is clipped by neither itself nor the levels above.
    inner.SetFlag(CControl::kFlagOverflow, true);
    inner.DrawImage(out, &image.entry, {0, 0, 100, 100}, {-5, -5, 100, 100}, 1);
    // The clip is only moved: -5 + 110 = 105 and 100 + 120 = 220, although the outer panel ends at
    // 200. The added 0x10 is what tells the levels above not to cut.
    EXPECT_EQ(desktop.m_images[1].clip, (CRect{105, 115, 210, 220}));
    EXPECT_EQ(desktop.m_images[1].alignment, 1 | 0x10);

    // Nothing for a null entry, an empty clip or a detached control.
    desktop.Reset();
    inner.DrawImage(out, nullptr, {0, 0, 1, 1}, {0, 0, 1, 1}, 0);
    inner.DrawImage(out, &image.entry, {0, 0, 1, 1}, {5, 5, 5, 9}, 0);
    CPanel detached;
    detached.DrawImage(out, &image.entry, {0, 0, 1, 1}, {0, 0, 1, 1}, 0);
    EXPECT_EQ(out, CRect{});
    EXPECT_TRUE(desktop.m_images.empty());
}

TEST(Panel, TextClippingFollowsTheCallersFlags)
{
    CRecordingDesktop desktop(800, 480);
    CPanel outer, inner;
    outer.SetParent(&desktop);
    outer.SetRectNoRepaint({100, 100, 300, 200});
    inner.SetParent(&outer);
    inner.SetRectNoRepaint({10, 20, 60, 70});
    CTextStyle style;

    inner.DrawText(u"a", &style, {0, 0, 500, 10}, {0, 0, 500, 500}, 1);
    ASSERT_EQ(desktop.m_texts.size(), 1u);
    // Unlike an image, a text has its placement cut as well: the width of 500 shrinks to the
    // panel's 50 before the shift, giving 110 to 160.
    EXPECT_EQ(desktop.m_texts[0].placement, (CRect{110, 120, 160, 130}));
    EXPECT_EQ(desktop.m_texts[0].clip, (CRect{110, 120, 160, 170}));

    // With 0x10 from the caller, only translation at every level.
    inner.DrawText(u"b", &style, {0, 0, 500, 10}, {0, 0, 500, 500}, 0x10);
    EXPECT_EQ(desktop.m_texts[1].placement, (CRect{110, 120, 610, 130}));
    EXPECT_EQ(desktop.m_texts[1].clip, (CRect{110, 120, 610, 620}));

    // The control's own overflow bit frees only the levels above it.
    inner.SetFlag(CControl::kFlagOverflow, true);
    inner.DrawText(u"c", &style, {0, 0, 500, 10}, {0, 0, 500, 500}, 1);
    // The inner panel still cuts to its own 50 pixels here, while DrawImage with the same flag
    // cuts nothing.
    EXPECT_EQ(desktop.m_texts[2].placement, (CRect{110, 120, 160, 130}));
    EXPECT_EQ(desktop.m_texts[2].flags, 1 | 0x10);
}

TEST(Panel, InvalidationReachesTheRootTranslated)
{
    CRecordingDesktop desktop(800, 480);
    CPanel outer, inner;
    outer.SetParent(&desktop);
    outer.SetRectNoRepaint({100, 100, 300, 200});
    inner.SetParent(&outer);
    inner.SetRectNoRepaint({10, 20, 60, 70});
    // Setting parents may already have invalidated something, so the record is emptied to leave
    // only the calls below.
    desktop.Reset();
    inner.InvalidateRect(1, 2, 3, 4);
    inner.InvalidateRect(5, 5, 5, 9); // empty: not passed on
    ASSERT_EQ(desktop.m_invalidated.size(), 1u);
    // Both positions are added: 1 + 10 + 100 = 111 and 2 + 20 + 100 = 122.
    EXPECT_EQ(desktop.m_invalidated[0], (CRect{111, 122, 113, 124}));
}

TEST(Panel, IsNeverHitItself)
{
    CPanel panel;
    panel.SetRectNoRepaint({0, 0, 50, 50});
    EXPECT_FALSE(panel.HitTest({10, 10}));
    EXPECT_TRUE(panel.ContainsPoint({10, 10}));
}

TEST(Panel, FrameDrawsEightImagesInOrder)
{
    CRecordingDesktop desktop(800, 480);
    CPanel panel;
    panel.SetParent(&desktop);
    panel.SetRectNoRepaint({10, 10, 110, 60});
    // Each element is built in place from its initializer. A copied FakeEntry would hold an entry
    // that still points at the drawable of the object it was copied from.
    FakeEntry images[8] = {FakeEntry(1, 1), FakeEntry(1, 1), FakeEntry(1, 1), FakeEntry(1, 1),
                           FakeEntry(1, 1), FakeEntry(1, 1), FakeEntry(1, 1), FakeEntry(1, 1)};
    CFrameRecord frame{&images[0].entry, &images[1].entry, &images[2].entry, &images[3].entry,
                       &images[4].entry, &images[5].entry, &images[6].entry, nullptr};
    panel.DrawFrame(frame);
    // left, right, top, bottom, then the corners; a null image draws nothing.
    const CImageEntry* expectEntries[] = {&images[0].entry, &images[1].entry, &images[3].entry, &images[2].entry,
                                          &images[4].entry, &images[5].entry, &images[6].entry};
    // Each corner's value is the sum of two edge values: 5 = 1 + 4, 7 = 3 + 4 and 13 = 1 + 12. All
    // pieces get the whole panel rectangle as placement, so this number alone tells them apart in
    // position.
    const u8 expectAlign[] = {1, 3, 4, 12, 5, 7, 13};
    ASSERT_EQ(desktop.m_images.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(desktop.m_images[i].entry, expectEntries[i]) << i;
        EXPECT_EQ(desktop.m_images[i].alignment, expectAlign[i]) << i;
        EXPECT_EQ(desktop.m_images[i].placement, (CRect{10, 10, 110, 60}));
    }

    // DrawCurrentFrame only with a frame set.
    desktop.Reset();
    CAppearance appearance;
    appearance.Init(2, 0, 0, 1);
    appearance.SetFrame(1, 0, frame);
    panel.DrawCurrentFrame();
    EXPECT_TRUE(desktop.m_images.empty());
    panel.SetFrame(&appearance, 1, 0);
    panel.DrawCurrentFrame();
    EXPECT_EQ(desktop.m_images.size(), 7u);
    panel.ClearSkin();
    EXPECT_FALSE(panel.HasFrame());
}

TEST(Appearance, SizedOnceAndClearedInPlace)
{
    CAppearance a;
    FakeEntry image(1, 1);
    CTextStyle style;
    // Before Init there are no states, and lookups answer with null, false or an empty record.
    EXPECT_EQ(a.GetImage(0, 0), nullptr);
    EXPECT_EQ(a.GetTextStyle(0, 0), nullptr);
    CFrameRecord frame;
    EXPECT_FALSE(a.GetFrameAt(0, 0, frame));
    EXPECT_EQ(a.GetFrame(0), CFrameRecord{});

    a.Init(2, 3, 1, 1);
    a.Init(9, 9, 9, 9); // once only
    ASSERT_EQ(a.States().size(), 2u);
    a.SetImage(1, 2, &image.entry);
    a.SetTextStyle(1, 0, &style);
    a.SetFrame(0, 0, CFrameRecord{&image.entry});
    // With two states of three images the last valid pair is 1, 2. State 2 and image 3 are each
    // one past the end.
    a.SetImage(2, 0, &image.entry); // outside: ignored
    a.SetImage(0, 3, &image.entry);
    EXPECT_EQ(a.GetImage(1, 2), &image.entry);
    EXPECT_EQ(a.GetTextStyle(1, 0), &style);
    EXPECT_EQ(a.GetFrame(0).left, &image.entry);
    EXPECT_EQ(a.GetImage(1, 3), nullptr);
    EXPECT_EQ(a.GetImage(-1, 0), nullptr);

    a.Clear();
    EXPECT_EQ(a.GetImage(1, 2), nullptr);
    EXPECT_EQ(a.GetTextStyle(1, 0), nullptr);
    EXPECT_EQ(a.GetFrame(0), CFrameRecord{});
    // Clear empties the slots but keeps the sizes given to Init, here two states with three images
    // each.
    EXPECT_EQ(a.States().size(), 2u);
    EXPECT_EQ(a.States()[1].images.size(), 3u);
}
