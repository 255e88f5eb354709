// The control factory's table, and the progress bar, custom button and edit
// button it makes: what they draw, the texts they show, and their layout.
#include "gui/button.h"
#include "gui/control_types.h"
#include "gui/custom_button.h"
#include "gui/desktop.h"
#include "gui/edit.h"
#include "gui/edit_button.h"
#include "gui/label.h"
#include "gui/list_box.h"
#include "gui/picture.h"
#include "gui/progress_bar.h"
#include "gui/scroll_bar.h"
#include "gui/sdf_format.h"
#include "tests/support/gui_test_doubles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
// Cuts each 16-bit unit to its low byte, so ASCII text compares directly with plain literals. A
// character such as ü becomes the single byte 0xFC, not UTF-8, which is good enough for trace
// labels.
std::string Narrow(const CStr& s)
{
    std::string out;
    for (u32 i = 0; i < s.GetLength(); ++i)
        out += static_cast<char>(s[i]);
    return out;
}

// Receiver for signals without arguments. The count is never reset, so the kind test below expects
// running totals: 1 after the first change, 2 after the second.
class CCounter : public virtual CTrackable
{
public:
    void Count() { ++m_count; }
    int m_count = 0;
};

// The dynamic_cast also accepts classes derived from T and gives false for null. Where the exact
// class matters, the factory table compares typeid instead.
template <class T>
bool Is(CControl* c)
{
    return dynamic_cast<T*>(c) != nullptr;
}

// A desktop holding a 10-pixel font "F" (lines 20 high) and whatever images
// and styles a test adds by name.
class SkinnedFixture : public testing::Test
{
protected:
    // The font is a member of the fixture, not a heap object, so its lifetime does not follow its
    // reference count. The extra reference is taken on top of handing it to the desktop.
    SkinnedFixture()
    {
        desktop.AddFont(u"F", &font);
        font.AddRef();
    }
    // Every image shares the one fake drawable and takes a reference to it, so tests tell images
    // apart by the entry pointer. That pointer is read before the move, because the unique_ptr is
    // empty afterwards.
    CImageEntry* AddImage(const char16_t* name, i32 w = 20, i32 h = 20)
    {
        auto entry = std::make_unique<CImageEntry>();
        drawable.AddRef();
        entry->AddPiece(&drawable, 0, {0, 0, w, h});
        CImageEntry* raw = entry.get();
        desktop.AddImage(name, std::move(entry));
        return raw;
    }
    // Uses the font name the constructor registered. The returned pointer lets a test compare it
    // with the style recorded for each text call, or read its colour after a paint.
    CTextStyle* AddStyle(const char16_t* name, u32 colour = 0xFF000000)
    {
        auto style = std::make_unique<CTextStyle>();
        style->fontName = u"F";
        style->colour = colour;
        CTextStyle* raw = style.get();
        desktop.AddTextStyle(name, std::move(style));
        return raw;
    }
    void Paint()
    {
        // The records are emptied first, so m_images and m_texts hold the calls of this one draw
        // and tests can check exact counts and order.
        desktop.Reset();
        desktop.Draw({0, 0, 480, 272});
    }

    CFakeDrawable drawable{20, 20};
    CFakeFont font{/*charWidth=*/10, /*lineHeight=*/20};
    // Declared last, so it is destroyed first, while the font and drawable it was given still
    // exist. Controls in derived fixtures go earlier still, before their parent desktop.
    CRecordingDesktop desktop;
};
} // namespace

TEST(ControlFactory, MakesEveryRegisteredType)
{
    CDesktop desktop;
    RegisterControlTypes(desktop);
    struct Case
    {
        const char16_t* type;
        std::function<bool(CControl*)> check;
    };
    // Panel, button, checkbox and radio compare typeid, since a cast to CPanel or CButton would
    // also let a subclass through. The other rows need only the cast.
    const Case cases[] = {
        {u"panel", [](CControl* c) { return typeid(*c) == typeid(CPanel); }},
        {u"label", Is<CLabel>},
        {u"button", [](CControl* c) { return typeid(*c) == typeid(CButton); }},
        {u"custombutton", Is<CCustomButton>},
        {u"checkbox", [](CControl* c) { return typeid(*c) == typeid(CButton); }},
        {u"radio", [](CControl* c) { return typeid(*c) == typeid(CButton); }},
        {u"progress", Is<CProgressBar>},
        {u"edit", Is<CEdit>},
        {u"editbutton", Is<CEditButton>},
        {u"scrollbar", Is<CScrollBar>},
        {u"listbox", Is<CListBox>},
        {u"combobox", Is<CComboBox>},
        {u"picture", Is<CPicture>},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(c.type));
        std::unique_ptr<CControl> made(desktop.CreateControl(c.type));
        // Has to stop the test on null: the typeid checks dereference the pointer.
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(c.check(made.get()));
    }
    // The skin's own name "progressbar" is not a factory name; checkbox and
    // radio start as push buttons.
    EXPECT_EQ(desktop.CreateControl(u"progressbar"), nullptr);
    std::unique_ptr<CControl> box(desktop.CreateControl(u"checkbox"));
    // The static_cast relies on the table above, which has shown that "checkbox" makes exactly a
    // CButton.
    EXPECT_EQ(static_cast<CButton*>(box.get())->GetKind(), CButton::kPush);
}

TEST(ProgressText, SubstitutesOnlyIntegerConversions)
{
    struct Case
    {
        const char16_t* format;
        i32 position, maximum;
        const char* shown;
    };
    // The first integer conversion takes the position, the second the maximum and further ones 0,
    // so "%d %d %d" with 1 and 2 gives "1 2 0". Width and zero padding are honoured, "%%" becomes
    // one percent sign, and other conversions or a lone "%" stay as written.
    const Case cases[] = {
        {u"%d / %d", 42, 100, "42 / 100"},
        {u"%i%%", 7, 100, "7%"},
        {u"%u of %u", 3, 9, "3 of 9"},
        {u"%3d|%03d", 5, 6, "  5|006"},
        {u"%s %n %x", 1, 2, "%s %n %x"},
        {u"%d %d %d", 1, 2, "1 2 0"},
        {u"100%", 1, 2, "100%"},
        {u"", 1, 2, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(c.format));
        EXPECT_EQ(Narrow(FormatProgressText(c.format, c.position, c.maximum)), c.shown);
    }
    std::u16string longText(3000, u'x');
    // The result is cut at 1023 characters, however long the format is: 3000 go in here.
    EXPECT_EQ(FormatProgressText(longText.c_str(), 0, 0).GetLength(), 1023u);
}

class ProgressFixture : public SkinnedFixture
{
protected:
    // The bar is 200 pixels wide, so each percent of the maximum is 2 pixels. The text format is
    // set once and stays in force while the cases change only the maximum and the position.
    ProgressFixture()
    {
        back = AddImage(u"_pgb_back");
        bar = AddImage(u"_pgb_bar");
        left = AddStyle(u"_pgb_text_left");
        right = AddStyle(u"_pgb_text_right");
        progress.SetParent(&desktop);
        progress.SetRect({0, 0, 200, 20});
        progress.ApplySkinAttribute(sdf::kAttrText16, u"%d / %d");
    }
    CImageEntry* back;
    CImageEntry* bar;
    CTextStyle* left;
    CTextStyle* right;
    CProgressBar progress;
};

TEST_F(ProgressFixture, BarAndTextSplitAtThePosition)
{
    struct Case
    {
        const char16_t* maximum;
        const char16_t* position;
        i32 barEnd; // -1: no bar drawn
        const char* text;
    };
    // The bar ends at width * position / maximum: 200 * 42 / 100 = 84. With "0x64" = 100 and
    // "0100" = 64 it ends at 128. Position 250 would give 500 and is held at 200, yet the text
    // still shows the 250.
    const Case cases[] = {
        {u"100", u"0", -1, "0 / 100"},
        {u"100", u"42", 84, "42 / 100"},
        {u"0x64", u"0100", 128, "64 / 100"}, // hexadecimal and octal
        {u"100", u"100", 200, "100 / 100"},
        {u"100", u"250", 200, "250 / 100"}, // past the end: the bar stops at the edge
        {u"0", u"5", -1, "5 / 0"},          // no division by zero: an empty bar
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(c.position));
        // One progress bar serves all cases, so the old position meets the new maximum for a
        // moment. Painting waits until both are set.
        progress.ApplySkinAttribute(sdf::kAttrMaximum, c.maximum);
        progress.ApplySkinAttribute(sdf::kAttrPosition, c.position);
        Paint();
        std::vector<CRect> barClips;
        for (const auto& call : desktop.m_images)
        {
            if (call.entry == bar)
                barClips.push_back(call.clip);
        }
        ASSERT_FALSE(desktop.m_images.empty());
        // The background must be drawn first, or it would cover the bar.
        EXPECT_EQ(desktop.m_images.front().entry, back);
        if (c.barEnd < 0)
        {
            EXPECT_TRUE(barClips.empty());
        }
        else
        {
            ASSERT_EQ(barClips.size(), 1u);
            // The split is made by the clip rectangle: the bar image is drawn once and cut at
            // barEnd.
            EXPECT_EQ(barClips[0], (CRect{0, 0, c.barEnd, 20}));
        }
        // Text over the bar in the left style, over the rest in the right
        // style clipped from the bar's end; an empty side draws nothing.
        const i32 end = c.barEnd < 0 ? 0 : c.barEnd;
        std::vector<const CTextStyle*> styles;
        for (const auto& call : desktop.m_texts)
        {
            styles.push_back(call.style);
            EXPECT_EQ(std::string(call.text.begin(), call.text.end()), c.text);
            EXPECT_EQ(call.flags, 10);
            // Both calls carry the whole text and differ only in style and clip. At position 42
            // the left style is clipped from 0 and the right one from 84, so a character on the
            // boundary shows both styles.
            EXPECT_EQ(call.clip.left, call.style == right ? end : 0);
        }
        // Expected styles in drawing order: only the right one at 0, both at 84 or 128, only the
        // left one at 200.
        std::vector<const CTextStyle*> expected;
        if (end > 0)
            expected.push_back(left);
        if (end < 200)
            expected.push_back(right);
        EXPECT_EQ(styles, expected);
    }
}

class CustomButtonFixture : public SkinnedFixture
{
protected:
    // Registers four styles for the caption and four for the second text. Only the two without a
    // suffix are kept, as the tests draw an enabled, unpressed button and compare against those.
    CustomButtonFixture()
    {
        caption = AddStyle(u"_btn_caption", 0xFF000000);
        AddStyle(u"_btn_caption_d");
        AddStyle(u"_btn_caption_c");
        AddStyle(u"_btn_caption_p");
        second = AddStyle(u"_btn_customtext");
        AddStyle(u"_btn_customtext_d");
        AddStyle(u"_btn_customtext_c");
        AddStyle(u"_btn_customtext_p");
        button.SetParent(&desktop);
        button.SetRect({0, 0, 300, 60});
    }
    // Returns the texts of the last paint in drawing order, as copies that stay valid after the
    // desktop's records are reset.
    std::vector<std::u16string> Texts() const
    {
        std::vector<std::u16string> out;
        for (const auto& call : desktop.m_texts)
            out.emplace_back(call.text.begin(), call.text.end());
        return out;
    }
    CTextStyle* caption;
    CTextStyle* second;
    CCustomButton button;
};

TEST(CaptionHighlight, FindsWordStartsThroughTransliteration)
{
    struct Case
    {
        const char16_t* caption;
        const char16_t* highlight;
        i32 position;
    };
    // Positions count characters of the original caption, not of its transliterated form: "Nord"
    // in "Straße Nord" is at 7, although ß takes two letters in 8-bit. Case is ignored, a match
    // must begin a word, and an empty text or a highlight longer than the caption gives -1.
    const Case cases[] = {
        {u"Berlin Mitte", u"mit", 7},
        {u"Berlin Mitte", u"ber", 0},
        {u"Berlin Mitte", u"lin", -1}, // inside a word only
        {u"Bad München", u"munchen", 4},
        {u"Straße Nord", u"nord", 7}, // the 8-bit form is longer: found by the blanks
        {u"Berlin", u"", -1},
        {u"", u"a", -1},
        {u"ab", u"abc", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(c.caption) + "/" + Narrow(c.highlight));
        EXPECT_EQ(FindCaptionHighlight(c.caption, c.highlight, false), c.position);
    }
}

TEST(CaptionHighlight, ColourContrastsWithTheStyle)
{
    // Only the colour part changes and the top byte is carried over, as the 0x80 row shows. Blue
    // and red turn white, white turns yellow, black and grey turn red.
    const std::pair<u32, u32> cases[] = {
        {0xFF0000FF, 0xFFFFFFFF}, // blue
        {0x80FF0000, 0x80FFFFFF}, // red, alpha kept
        {0xFFFFFFFF, 0xFFFFFF00}, // white
        {0xFF000000, 0xFFFF0000}, // black
        {0xFF808080, 0xFFFF0000}, // grey
    };
    for (const auto& [colour, expected] : cases)
        EXPECT_EQ(HighlightColour(colour), expected) << std::hex << colour;
}

TEST_F(CustomButtonFixture, DrawsCaptionHighlightAndSecondText)
{
    struct Case
    {
        const char16_t* highlight;
        std::vector<std::u16string> texts;
    };
    // The same button runs through all rows, so the last one also shows that the highlight of the
    // row before is gone. The highlighted run is cut from the caption, hence "Münch" for the
    // search word "munch".
    const Case cases[] = {
        {nullptr, {u"Bad München", u"Bavaria"}},
        {u"munch", {u"Bad München", u"Münch", u"Bavaria"}},
        {u"ünch", {u"Bad München", u"Bavaria"}}, // inside a word
    };
    for (const Case& c : cases)
    {
        button.SetTexts(u"Bad München", c.highlight);
        button.SetSecondText(u"Bavaria");
        Paint();
        EXPECT_EQ(Texts(), c.texts);
        if (c.texts.size() == 3)
        {
            const auto& hl = desktop.m_texts[1];
            // The highlight borrows the caption's own style object with another colour, so the
            // recorded pointer is the same and the colour has to be put back after the draw.
            EXPECT_EQ(hl.style, caption);
            EXPECT_EQ(hl.flags, 9);
            // Starts after "Bad " (4 characters of 10 pixels).
            EXPECT_EQ(hl.placement.left - desktop.m_texts[0].placement.left, 40);
            EXPECT_EQ(caption->colour, 0xFF000000u); // restored after drawing
        }
        EXPECT_EQ(desktop.m_texts.back().style, second);
    }
}

TEST_F(CustomButtonFixture, KindAttributeAndPressStates)
{
    CCounter counter;
    CCustomButton b;
    b.SetParent(&desktop);
    b.SetRect({0, 0, 100, 40});
    // Declared after the counter and the button, so the connection is destroyed before either end
    // of it.
    CConnectionPtr link(CSignal::Connect(b.m_onCheckChanged, MakeDelegate(&counter, &CCounter::Count)));

    EXPECT_TRUE(b.HasFrame());
    b.ApplySkinAttribute(sdf::kAttrKind, u"radio");
    EXPECT_EQ(b.GetKind(), CButton::kRadio);
    EXPECT_FALSE(b.HasFrame());
    EXPECT_TRUE(b.IsBeside());
    // Clears what the switch to radio invalidated, so the check below sees only the effect of
    // setting the same kind again.
    desktop.Reset();
    b.ApplySkinAttribute(sdf::kAttrKind, u"radio"); // already radio: nothing
    EXPECT_TRUE(desktop.m_invalidated.empty());

    b.OnMouseDown({5, 5});
    EXPECT_TRUE(b.IsPressed());
    // x = 500 is beyond the 100-pixel width: dragging off lifts the pressed look, and coming back
    // before the release still lets the press count.
    b.OnMouseMove({500, 5});
    EXPECT_FALSE(b.IsPressed());
    b.OnMouseMove({5, 5});
    b.OnMouseUp({5, 5});
    EXPECT_TRUE(b.IsChecked());
    EXPECT_EQ(counter.m_count, 1);

    // The checked state survives the change of kind, so this press turns the box off, which is the
    // second change counted.
    b.ApplySkinAttribute(sdf::kAttrKind, u"checkbox");
    b.OnMouseDown({5, 5});
    b.OnMouseUp({5, 5});
    EXPECT_FALSE(b.IsChecked());
    EXPECT_EQ(counter.m_count, 2);

    b.ApplySkinAttribute(sdf::kAttrKind, u"button");
    EXPECT_TRUE(b.HasFrame());
    b.ApplySkinAttribute(sdf::kAttrText16, u"second");
    EXPECT_EQ(Narrow(b.GetSecondText()), "second");
}

TEST_F(SkinnedFixture, EditButtonGivesTheButtonTheScaledImageWidth)
{
    // The run without an image must come first, because an image stays in the fixture's desktop
    // once it has been added.
    for (const bool withImage : {false, true})
    {
        SCOPED_TRACE(withImage);
        if (withImage)
            AddImage(u"_cmb_btn", 10, 20); // half as wide as high
        AddStyle(u"_edt_text");
        CEditButton eb;
        eb.SetParent(&desktop);
        eb.SetRect({0, 0, 200, 100});
        // Resources are resolved on the desktop, then on the control, and then applied. The
        // rectangles read below depend on the font and image found in these steps.
        desktop.ResolveResources();
        eb.ResolveResources();
        eb.ApplyResources();
        const CRect edit = eb.GetEdit().GetRect();
        const CRect button = eb.GetButton().GetRect();
        const i32 eh = edit.bottom - edit.top;
        EXPECT_LT(eh, 100); // fitted to the font
        // The button keeps the image's proportions at the edit's height: a 10x20 image on an edit
        // 30 high would give a button 15 wide. Without an image the width is 0 and the edit takes
        // all 200 pixels.
        const i32 bw = withImage ? eh / 2 : 0;
        EXPECT_EQ(edit.right, 200 - bw);
        EXPECT_EQ(button, (CRect{200 - bw, 0, 200, eh}));
        EXPECT_EQ(eb.GetEdit().GetParent(), &eb);
        EXPECT_FALSE(eb.GetButton().IsFocusable());
        // The point lies over the inner edit, but the outer control does not claim it, which
        // leaves the press to its children.
        EXPECT_FALSE(eb.HitTest({5, 5}));

        // Text set on the outer control is passed on to its edit.
        eb.ApplySkinAttribute(sdf::kAttrText16, u"host");
        EXPECT_EQ(Narrow(eb.GetEdit().GetText()), "host");
    }
}
