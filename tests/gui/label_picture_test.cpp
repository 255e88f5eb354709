// Labels and pictures: alignment (mirrored for right-to-left languages), the
// disabled look, translation, repainting on change, and hit testing.
#include "gui/label.h"
#include "gui/picture.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "tests/support/gui_test_doubles.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Drives labels and pictures through a recording desktop and checks the images, texts and
// invalidated rectangles it captured. The fixture registers back images and text styles under slot
// names, attaches one label, and keeps the registered pointers so that a test can tell which slot
// was drawn. A test then changes an attribute or a state, paints, and reads the records. The
// right-to-left switch is a global, so whoever turns it on has to put it back to 0.
std::unique_ptr<CImageEntry> EntryOf(CFakeDrawable& drawable)
{
    auto entry = std::make_unique<CImageEntry>();
    // The drawable is a plain member or local of the test, so each entry built on it takes one
    // more reference.
    drawable.AddRef();
    entry->AddPiece(&drawable, 0, {0, 0, 8, 8});
    return entry;
}

std::unique_ptr<CTextStyle> StyleOf(const char16_t* font)
{
    auto style = std::make_unique<CTextStyle>();
    style->fontName = font;
    return style;
}

// desktop > label at (20, 30, 220, 60) with inset 2, and the four label
// slots bound; the translation adds "T:" in front of every text.
class LabelFixture : public testing::Test
{
protected:
    LabelFixture()
    {
        desktop.AddFont(u"F", &font);
        font.AddRef();
        back = AddImage(u"_lbl_back");
        backDisabled = AddImage(u"_lbl_back_d");
        desktop.AddTextStyle(u"_lbl_caption", StyleOf(u"F"));
        desktop.AddTextStyle(u"_lbl_caption_d", StyleOf(u"F"));
        // Both styles name the same font, so only their addresses tell them apart; they are looked
        // up here because the desktop took over the objects.
        caption = desktop.FindTextStyle(u"_lbl_caption");
        captionDisabled = desktop.FindTextStyle(u"_lbl_caption_d");
        CSignal::Connect(desktop.m_provider.m_onTranslateText, MakeFunctionDelegate(&Translate));

        label.SetParent(&desktop);
        label.SetRect({20, 30, 220, 60});
        label.SetInset(2);
        label.SetText(u"Hello");
    }
    // Runs even when an ASSERT leaves a test early, so a mirrored case cannot affect the tests
    // after it.
    ~LabelFixture() override { g_bRightToLeft = 0; }

    static void Translate(CStr& text) { text = CStr(u"T:") + text; }

    const CImageEntry* AddImage(const char16_t* name)
    {
        // The address is read before the move, which leaves the local pointer empty.
        auto entry = EntryOf(drawable);
        const CImageEntry* p = entry.get();
        desktop.AddImage(name, std::move(entry));
        return p;
    }
    void Paint()
    {
        // Old records go first, so index 0 is the first draw of this frame.
        desktop.Reset();
        desktop.Draw({0, 0, 480, 272});
    }

    // Members are destroyed in reverse order: the label goes first, then the desktop, and the font
    // and drawable they use go last.
    CFakeDrawable drawable{8, 8};
    CFakeFont font;
    CRecordingDesktop desktop;
    CLabel label;
    const CImageEntry* back = nullptr;
    const CImageEntry* backDisabled = nullptr;
    CTextStyle* caption = nullptr;
    CTextStyle* captionDisabled = nullptr;
};
} // namespace

TEST_F(LabelFixture, AlignmentDefaultsToLeftAndMirrorsRightToLeft)
{
    struct Case
    {
        const char16_t* alignment;
        bool multiline;
        bool rightToLeft;
        // The low bits hold 1 left, 2 centre or 3 right; 8 adds middle, 12 bottom and 48
        // multi-line. Mirroring swaps 1 and 3 and leaves 2, so "right" in a right-to-left language
        // gives 1.
        u8 flags;
    };
    const Case cases[] = {
        {u"", false, false, 1},          {u"right", false, false, 3},         {u"right", false, true, 1},
        {u"left", false, true, 3},       {u"center", false, true, 2},         {u"middle", false, false, 1 | 8},
        {u"right bottom", false, false, 3 | 12}, {u"", true, false, 1 | 48}, {u"right", true, true, 1 | 48},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // One label serves all the cases, so each sets the alignment, the line mode and the
        // direction again, even to their defaults.
        label.ApplySkinAttribute(sdf::kAttrAlignment, c.alignment);
        label.ApplySkinAttribute(sdf::kAttrMultiLine, c.multiline ? u"true" : u"false");
        g_bRightToLeft = c.rightToLeft ? 1 : 0;
        Paint();
        ASSERT_EQ(desktop.m_texts.size(), 1u);
        EXPECT_EQ(desktop.m_texts[0].flags, c.flags);
    }
}

TEST_F(LabelFixture, DrawsBackAndTranslatedTextInTheClientArea)
{
    Paint();
    ASSERT_EQ(desktop.m_images.size(), 1u);
    EXPECT_EQ(desktop.m_images[0].entry, back);
    // The inset of 2 comes off each side: 20 + 2, 30 + 2, 220 - 2, 60 - 2.
    EXPECT_EQ(desktop.m_images[0].placement, (CRect{22, 32, 218, 58}));
    ASSERT_EQ(desktop.m_texts.size(), 1u);
    EXPECT_EQ(desktop.m_texts[0].text, u"T:Hello");
    EXPECT_EQ(desktop.m_texts[0].style, caption);
    EXPECT_EQ(desktop.m_texts[0].placement, (CRect{22, 32, 218, 58}));
    EXPECT_EQ(label.GetText(), u"Hello"); // stored untranslated
}

TEST_F(LabelFixture, DisabledLabelUsesTheDisabledSlots)
{
    label.Enable(false);
    Paint();
    ASSERT_EQ(desktop.m_images.size(), 1u);
    EXPECT_EQ(desktop.m_images[0].entry, backDisabled);
    ASSERT_EQ(desktop.m_texts.size(), 1u);
    EXPECT_EQ(desktop.m_texts[0].style, captionDisabled);
}

TEST_F(LabelFixture, MissingSlotsDrawNothing)
{
    desktop.AddImage(u"_lbl_back", nullptr);
    desktop.AddTextStyle(u"_lbl_caption", nullptr);
    Paint();
    EXPECT_TRUE(desktop.m_images.empty());
    ASSERT_EQ(desktop.m_texts.size(), 1u); // the text goes out without a style
    EXPECT_EQ(desktop.m_texts[0].style, nullptr);
}

TEST_F(LabelFixture, SetTextRepaintsOnlyAChangeOfAShownLabel)
{
    desktop.Reset();
    label.SetText(u"Hello");
    EXPECT_TRUE(desktop.m_invalidated.empty());
    label.SetText(u"Hellp");
    // One changed letter repaints the whole control, not just the area inside the inset.
    EXPECT_EQ(desktop.m_invalidated, (std::vector<CRect>{{20, 30, 220, 60}}));

    // Hiding the parent is enough to make the label count as not shown; its new text is stored all
    // the same.
    desktop.SetVisible(false);
    desktop.Reset();
    label.ApplySkinAttribute(sdf::kAttrText, u"Bye");
    EXPECT_EQ(label.GetText(), u"Bye");
    EXPECT_TRUE(desktop.m_invalidated.empty());
}

TEST_F(LabelFixture, PressesPassThrough)
{
    EXPECT_FALSE(label.HitTest({5, 5}));
    CPicture picture;
    picture.SetRect({0, 0, 10, 10});
    EXPECT_TRUE(picture.HitTest({5, 5}));
    // The right edge is exclusive: a width of 10 covers x from 0 to 9.
    EXPECT_FALSE(picture.HitTest({10, 5}));
}

TEST(Picture, DrawsBackgroundThenContentsByItsAlignment)
{
    CFakeDrawable drawable{8, 8};
    CRecordingDesktop desktop;
    auto backEntry = EntryOf(drawable);
    auto contentsEntry = EntryOf(drawable);
    const CImageEntry* back = backEntry.get();
    const CImageEntry* contents = contentsEntry.get();
    desktop.AddImage(u"_pct_back", std::move(backEntry));
    desktop.AddImage(u"photo", std::move(contentsEntry));
    {
        CPicture picture;
        // The slot is named before the picture has a desktop, and the later draw still finds the
        // image.
        picture.SetImage(u"contents", u"photo");
        picture.SetParent(&desktop);
        picture.ApplySkinAttribute(sdf::kAttrRect, u"10, 10, 60, 40");
        picture.ApplySkinAttribute(sdf::kAttrAlignment, u"right bottom");
        g_bRightToLeft = 1; // pictures are not mirrored
        desktop.Draw({0, 0, 480, 272});
        // Put back before the first ASSERT, because this test has no fixture to do it on an early
        // return.
        g_bRightToLeft = 0;
        ASSERT_EQ(desktop.m_images.size(), 2u);
        EXPECT_EQ(desktop.m_images[0].entry, back);
        EXPECT_EQ(desktop.m_images[0].alignment, 0);
        EXPECT_EQ(desktop.m_images[1].entry, contents);
        EXPECT_EQ(desktop.m_images[1].alignment, 3 | 12);
        EXPECT_EQ(desktop.m_images[1].placement, (CRect{10, 10, 60, 40}));
        EXPECT_EQ(picture.GetAlignment(), 3 | 12);
    }
}
