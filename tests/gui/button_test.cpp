// Buttons, check boxes, radio buttons and radio groups: which skin slots
// each look draws from, where mark and caption go, and how presses, moves,
// releases and the Enter and Space keys change the state.
#include "gui/button.h"
#include "gui/desktop.h"
#include "gui/label.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "tests/support/gui_test_doubles.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace
{
// Push buttons have no slots for the plain checked look: a checked push button shows it by its
// caption style alone, and only the disabled look has separate checked contents. Check boxes and
// radio buttons have a mark for each of the six looks.
const char16_t* const kImageSlots[] = {
    u"_btn_back",    u"_btn_back_p",   u"_btn_back_d",     u"btn_contents",  u"btn_contents_p", u"btn_contents_d",
    u"btn_contents_dc", u"_chb_mark",  u"_chb_mark_c",     u"_chb_mark_p",   u"_chb_mark_cp",   u"_chb_mark_d",
    u"_chb_mark_dc", u"_rdb_mark",     u"_rdb_mark_c",     u"_rdb_mark_p",   u"_rdb_mark_cp",   u"_rdb_mark_d",
    u"_rdb_mark_dc",
};
// One style for each look, in the order of the visual states 0 to 5.
const char16_t* const kCaptionSlots[] = {
    u"_btn_caption",   u"_btn_caption_c",  u"_btn_caption_p",
    u"_btn_caption_cp", u"_btn_caption_d", u"_btn_caption_dc",
};

// Keeps only the low byte of each character, which is enough for the ASCII slot names and kind
// words used here.
std::string Narrow(const CStr& s)
{
    std::string out;
    for (u32 i = 0; i < s.GetLength(); ++i)
        out += static_cast<char>(s[i]);
    return out;
}

// desktop > button at (10, 10), every skin slot bound to an image of its own
// (a 20 x 20 piece) and every caption slot to a style of a 10-pixel font
// whose lines are 20 high.
class ButtonFixture : public testing::Test
{
protected:
    ButtonFixture()
    {
        desktop.AddFont(u"F", &font);
        // The fixture owns the font and the drawable as plain members, so it adds a reference for
        // each holder it hands them to: one for the font here, and one for each image entry below.
        font.AddRef();
        for (const char16_t* name : kImageSlots)
        {
            auto entry = std::make_unique<CImageEntry>();
            drawable.AddRef();
            entry->AddPiece(&drawable, 0, {0, 0, 20, 20});
            // The address has to be noted before the move, which leaves entry null. The object
            // itself stays where it is, so the address still identifies it when a draw call is
            // recorded.
            m_imageNames[entry.get()] = Narrow(name);
            desktop.AddImage(name, std::move(entry));
        }
        for (const char16_t* name : kCaptionSlots)
        {
            auto style = std::make_unique<CTextStyle>();
            style->fontName = u"F";
            m_styleNames[style.get()] = Narrow(name);
            desktop.AddTextStyle(name, std::move(style));
        }
        button.SetParent(&desktop);
        button.SetRect({10, 10, 110, 90});
    }
    // Right-to-left is a global that the placement test switches on. Resetting it here also covers
    // a test that stops early at a failed assertion.
    ~ButtonFixture() override { g_bRightToLeft = 0; }

    // Paints the desktop and returns the names of the images drawn.
    std::vector<std::string> PaintImages()
    {
        // Without the reset, the calls of earlier paints would still be in the list.
        desktop.Reset();
        desktop.Draw({0, 0, 480, 272});
        std::vector<std::string> names;
        // An entry the fixture did not register would come out as an empty name and so make the
        // comparison fail.
        for (const auto& call : desktop.m_images)
            names.push_back(m_imageNames[call.entry]);
        return names;
    }
    // Looks at the last text drawn, so PaintImages has to run first. It returns an empty string if
    // nothing was drawn and "?" for a style that is not one of the caption slots.
    std::string CaptionStyle() const
    {
        if (desktop.m_texts.empty())
            return "";
        auto it = m_styleNames.find(desktop.m_texts.back().style);
        return it == m_styleNames.end() ? "?" : it->second;
    }

    // The drawable and the font come before the desktop and the button, so they are destroyed
    // after everything that refers to them. The button in turn goes before its parent desktop.
    CFakeDrawable drawable{20, 20};
    CFakeFont font{/*charWidth=*/10, /*lineHeight=*/20};
    CRecordingDesktop desktop;
    CButton button;
    std::map<const CImageEntry*, std::string> m_imageNames;
    std::map<const CTextStyle*, std::string> m_styleNames;
};

// Receiver for signals without arguments: m_count is the number of times the connected signal was
// sent.
class CCounter : public virtual CTrackable
{
public:
    void Count() { ++m_count; }
    int m_count = 0;
};
} // namespace

TEST_F(ButtonFixture, EachLookDrawsFromItsSlots)
{
    struct Case
    {
        const char16_t* kind;
        bool checked, pressed, enabled;
        // While enabled, checked counts 1 and pressed counts 2, so both together give 3. While
        // disabled, the state is 4 plus 1 if checked, and pressed is not considered: checked,
        // pressed and disabled gives 5.
        i32 visualState;
        std::vector<std::string> images; // in drawing order
        const char* caption;
    };
    const Case cases[] = {
        {u"button", false, false, true, 0, {"_btn_back", "btn_contents"}, "_btn_caption"},
        {u"button", true, false, true, 1, {"_btn_back", "btn_contents"}, "_btn_caption_c"},
        {u"button", false, true, true, 2, {"_btn_back_p", "btn_contents_p"}, "_btn_caption_p"},
        {u"button", true, true, true, 3, {"_btn_back_p", "btn_contents_p"}, "_btn_caption_cp"},
        {u"button", false, true, false, 4, {"_btn_back_d", "btn_contents_d"}, "_btn_caption_d"},
        {u"button", true, true, false, 5, {"_btn_back_d", "btn_contents_dc"}, "_btn_caption_dc"},
        {u"checkbox", false, false, true, 0, {"_chb_mark"}, "_btn_caption"},
        {u"checkbox", true, false, true, 1, {"_chb_mark_c"}, "_btn_caption_c"},
        {u"checkbox", false, true, true, 2, {"_chb_mark_p"}, "_btn_caption_p"},
        {u"checkbox", true, true, true, 3, {"_chb_mark_cp"}, "_btn_caption_cp"},
        {u"checkbox", false, false, false, 4, {"_chb_mark_d"}, "_btn_caption_d"},
        {u"checkbox", true, false, false, 5, {"_chb_mark_dc"}, "_btn_caption_dc"},
        {u"radio", false, false, true, 0, {"_rdb_mark"}, "_btn_caption"},
        {u"radio", true, false, true, 1, {"_rdb_mark_c"}, "_btn_caption_c"},
        {u"radio", true, true, true, 3, {"_rdb_mark_cp"}, "_btn_caption_cp"},
        {u"radio", false, true, false, 4, {"_rdb_mark_d"}, "_btn_caption_d"},
        {u"radio", true, false, false, 5, {"_rdb_mark_dc"}, "_btn_caption_dc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << Narrow(c.kind) << " checked=" << c.checked << " pressed=" << c.pressed
                                        << " enabled=" << c.enabled);
        // A new button for each case, so that no kind, check or press carries over to the next
        // row.
        CButton b;
        b.SetParent(&desktop);
        b.SetRect({10, 10, 110, 90});
        b.ApplySkinAttribute(sdf::kAttrKind, c.kind);
        b.SetCaption(u"Go");
        b.SetChecked(c.checked);
        if (c.pressed)
        {
            // A press checks a radio button when it is released, so press
            // with click-on-press off and leave it held.
            b.OnKeyDown(13, 0);
            // The key press itself toggles a check box and checks a radio button, so the wanted
            // value is set again. An unchecked, pressed check box goes from false to true and back
            // to false, and stays pressed throughout.
            b.SetChecked(c.checked);
        }
        // Comes after the press, so the rows that are both pressed and disabled really hold a
        // press while the disabled look is drawn.
        b.Enable(c.enabled);
        // The fixture's own button has the same parent and would add its images to the list.
        button.SetVisible(false);
        EXPECT_EQ(b.GetVisualState(), c.visualState);
        EXPECT_EQ(PaintImages(), c.images);
        EXPECT_EQ(CaptionStyle(), c.caption);
    }
}

TEST_F(ButtonFixture, MarkAndCaptionPlacement)
{
    struct Case
    {
        const char* name;
        const char16_t* kind;
        const char16_t* caption;
        const char16_t* spacer;
        bool rightToLeft;
        CRect image; // in desktop coordinates; the button is at (10, 10), 100 x 80
        u8 imageFlags;
        CRect text;
        u8 textFlags;
    };
    // The rows share one button, and their order matters. Becoming a check box turns centring off
    // and the beside layout on, and going back to a push button does not undo that, so the push
    // button rows have to come first. In the spacer row the two spaces take 20 pixels: (80 - 60) /
    // 2 = 10 is left above the image, which ends at 10 + 10 + 20 = 40, and the caption starts at
    // 60.
    const Case cases[] = {
        // Centred above: image extent 20, caption line 20, no spacer:
        // the image ends at 20 + (80 - 40) / 2 = 40, the caption below it,
        // 8 pixels short of the bottom for a caption of two characters.
        {"push above", u"button", u"Go", u"", false, {10, 10, 110, 50}, 14, {10, 50, 110, 82}, 22},
        {"one character", u"button", u"X", u"", false, {10, 10, 110, 50}, 14, {10, 50, 110, 90}, 22},
        {"spacer", u"button", u"Go", u"  ", false, {10, 10, 110, 40}, 14, {10, 60, 110, 82}, 22},
        // A check box: the mark at the left edge, the caption after the
        // spacer, 8 pixels short of the right.
        {"check box", u"checkbox", u"Go", u"  ", false, {10, 10, 30, 90}, 11, {50, 10, 102, 90}, 9},
        {"check box rtl", u"checkbox", u"Go", u"  ", true, {90, 10, 110, 90}, 11, {10, 10, 62, 90}, 11},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_bRightToLeft = c.rightToLeft ? 1 : 0;
        button.ApplySkinAttribute(sdf::kAttrKind, c.kind);
        button.SetCaption(c.caption);
        button.SetSpacerText(c.spacer);
        // Called for the recording it leaves in the desktop; the names are not needed here.
        const auto images = PaintImages();
        ASSERT_FALSE(desktop.m_images.empty());
        // The last image is the one to measure: a push button draws its background first and its
        // contents after it, a check box only its mark.
        const auto& mark = desktop.m_images.back();
        EXPECT_EQ(mark.placement, c.image);
        EXPECT_EQ(mark.alignment, c.imageFlags);
        ASSERT_EQ(desktop.m_texts.size(), 1u);
        EXPECT_EQ(desktop.m_texts[0].placement, c.text);
        EXPECT_EQ(desktop.m_texts[0].flags, c.textFlags);
    }
}

TEST_F(ButtonFixture, KindAttribute)
{
    EXPECT_TRUE(button.HasFrame());
    EXPECT_EQ(button.GetLayoutFlags() & CButton::kLayoutCentre, CButton::kLayoutCentre);

    button.ApplySkinAttribute(sdf::kAttrKind, u"checkbox");
    EXPECT_EQ(button.GetKind(), CButton::kCheckBox);
    EXPECT_FALSE(button.HasFrame());
    EXPECT_EQ(button.GetLayoutFlags() & CButton::kLayoutCentre, 0);
    EXPECT_TRUE(button.IsBeside());

    // The same kind again changes nothing.
    button.SetBeside(false);
    button.ApplySkinAttribute(sdf::kAttrKind, u"checkbox");
    EXPECT_FALSE(button.IsBeside());

    button.ApplySkinAttribute(sdf::kAttrKind, u"Radio"); // not a kind word
    EXPECT_EQ(button.GetKind(), CButton::kCheckBox);
    button.ApplySkinAttribute(sdf::kAttrKind, u"radio");
    EXPECT_EQ(button.GetKind(), CButton::kRadio);
    EXPECT_TRUE(button.IsBeside());

    // Back to a push button: the frame returns, the layout stays.
    button.ApplySkinAttribute(sdf::kAttrKind, u"button");
    EXPECT_EQ(button.GetKind(), CButton::kPush);
    EXPECT_TRUE(button.HasFrame());
    EXPECT_TRUE(button.IsBeside());
    EXPECT_EQ(button.GetLayoutFlags() & CButton::kLayoutCentre, 0);
}

TEST_F(ButtonFixture, LayoutAttributes)
{
    struct Case
    {
        u8 id;
        const char16_t* value;
        u8 layout; // from the default 1 (centred)
        bool beside;
    };
    const Case cases[] = {
        {sdf::kAttrCentre, u"false", 0, false},       {sdf::kAttrClickOnPress, u"1", 3, false},
        {sdf::kAttrKeepAspect, u"true", 5, false},    {sdf::kAttrMultiLine, u"true", 9, false},
        {sdf::kAttrMultiLine, u"yes", 1, false},      {sdf::kAttrBeside, u"1", 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.id));
        // Starts from the defaults each time; on a shared button the bits would add up from row to
        // row.
        CButton b;
        b.ApplySkinAttribute(c.id, c.value);
        EXPECT_EQ(b.GetLayoutFlags(), c.layout);
        EXPECT_EQ(b.IsBeside(), c.beside);
    }
    button.ApplySkinAttribute(sdf::kAttrText, u"OK");
    button.ApplySkinAttribute(sdf::kAttrSpacer, u" ");
    button.ApplySkinAttribute(sdf::kAttrRect, u"0, 0, 30, 20");
    EXPECT_EQ(button.GetCaption(), u"OK");
    EXPECT_EQ(button.GetSpacerText(), u" ");
    EXPECT_EQ(button.GetRect(), (CRect{0, 0, 30, 20}));
}

TEST_F(ButtonFixture, MultiLineCaptionFlag)
{
    button.ApplySkinAttribute(sdf::kAttrMultiLine, u"1");
    button.SetCaption(u"Two\nlines");
    PaintImages();
    ASSERT_EQ(desktop.m_texts.size(), 1u);
    // The two values share the bit 16, so the result is 54 and not their sum.
    EXPECT_EQ(desktop.m_texts[0].flags, 22 | 48);
}

TEST_F(ButtonFixture, PressAndReleaseInsideAndOutside)
{
    CCounter changes;
    CConnectionPtr link(CSignal::Connect(button.m_onCheckChanged, MakeDelegate(&changes, &CCounter::Count)));
    button.ApplySkinAttribute(sdf::kAttrKind, u"checkbox");

    // Inside: toggles on every release.
    for (bool expected : {true, false, true})
    {
        button.OnMouseDown({5, 5});
        EXPECT_TRUE(button.IsPressed());
        EXPECT_EQ(button.IsChecked(), !expected); // not yet
        button.OnMouseUp({5, 5});
        EXPECT_FALSE(button.IsPressed());
        EXPECT_EQ(button.IsChecked(), expected);
    }
    EXPECT_EQ(changes.m_count, 3);

    // Moving out drops the pressed look; a release there changes nothing.
    button.OnMouseDown({5, 5});
    struct Move
    {
        CPoint at;
        bool pressed;
    };
    // Points are relative to the button, which is 100 x 80: (99, 79) is the last pixel inside,
    // while x = 100 or y = 80 is already outside. Each row starts from the state the previous one
    // left, so the third and fourth find the button already released-looking and must not repaint.
    // Coming back to (0, 0) restores the pressed look.
    const Move moves[] = {{{99, 79}, true}, {{100, 5}, false}, {{5, 80}, false}, {{-1, 5}, false}, {{0, 0}, true},
                          {{5, -1}, false}};
    for (const Move& m : moves)
    {
        SCOPED_TRACE(testing::Message() << m.at.x << ", " << m.at.y);
        // Clears the repaints of the previous step, so that only those of this move are counted.
        desktop.Reset();
        const bool wasPressed = button.IsPressed();
        button.OnMouseMove(m.at);
        EXPECT_EQ(button.IsPressed(), m.pressed);
        EXPECT_EQ(!desktop.m_invalidated.empty(), wasPressed != m.pressed); // repaints on change only
    }
    // The last move left the button outside. It keeps the check from the third click above, and
    // the count stays at 3.
    button.OnMouseUp({5, -1});
    EXPECT_TRUE(button.IsChecked());
    EXPECT_EQ(changes.m_count, 3);
}

TEST_F(ButtonFixture, ClickOnPressActsOnThePress)
{
    button.ApplySkinAttribute(sdf::kAttrKind, u"checkbox");
    button.ApplySkinAttribute(sdf::kAttrClickOnPress, u"1");
    button.OnMouseDown({5, 5});
    EXPECT_TRUE(button.IsChecked());
    EXPECT_FALSE(button.IsPressed());
    // Nothing is held after such a press, so a move inside must not bring up the pressed look, and
    // the release must not toggle a second time.
    button.OnMouseMove({5, 5}); // ignored
    EXPECT_FALSE(button.IsPressed());
    button.OnMouseUp({5, 5});
    EXPECT_TRUE(button.IsChecked());
}

TEST_F(ButtonFixture, RadioButtonStaysCheckedAndAnnouncesOnce)
{
    CCounter changes;
    CConnectionPtr link(CSignal::Connect(button.m_onCheckChanged, MakeDelegate(&changes, &CCounter::Count)));
    button.ApplySkinAttribute(sdf::kAttrKind, u"radio");
    for (int i = 0; i < 2; ++i)
    {
        button.OnMouseDown({1, 1});
        button.OnMouseUp({1, 1});
        EXPECT_TRUE(button.IsChecked());
    }
    // The second click finds the button already checked, which is no change and sends no signal.
    EXPECT_EQ(changes.m_count, 1);
}

// Keys differ from the mouse: the check changes on the key down, while the click is sent on the
// key up and only if the press was held. Keys other than Enter (13) and Space (32) are returned as
// not handled.
TEST_F(ButtonFixture, EnterAndSpacePressAndClick)
{
    struct Case
    {
        const char16_t* kind;
        i32 key;
        bool handled;
        bool checkedAfter;
        int clicks;
    };
    const Case cases[] = {
        {u"button", 13, true, false, 1},   {u"button", 32, true, false, 1},   {u"button", 27, false, false, 0},
        {u"checkbox", 13, true, true, 1},  {u"checkbox", 32, true, true, 1},  {u"checkbox", 9, false, false, 0},
        {u"radio", 32, true, true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << Narrow(c.kind) << " key " << c.key);
        CButton b;
        b.ApplySkinAttribute(sdf::kAttrKind, c.kind);
        CCounter clicks;
        CConnectionPtr link(CSignal::Connect(b.m_onClicked, MakeDelegate(&clicks, &CCounter::Count)));
        EXPECT_EQ(b.OnKeyDown(c.key, 0), c.handled);
        // A key that is not handled must not leave the button pressed either.
        EXPECT_EQ(b.IsPressed(), c.handled);
        EXPECT_EQ(b.IsChecked(), c.checkedAfter); // checks or toggles on the key down
        EXPECT_EQ(b.OnKeyUp(c.key, 0), c.handled);
        EXPECT_FALSE(b.IsPressed());
        EXPECT_EQ(clicks.m_count, c.clicks);
        // A key up without the press still answers, but clicks nothing.
        EXPECT_EQ(b.OnKeyUp(c.key, 0), c.handled);
        EXPECT_EQ(clicks.m_count, c.clicks);
    }
}

TEST_F(ButtonFixture, DisabledButtonLooksDisabledAndDropsThePressedLook)
{
    button.OnMouseDown({1, 1});
    button.Enable(false);
    EXPECT_EQ(button.GetVisualState(), 4);
    button.SetChecked(true);
    EXPECT_EQ(button.GetVisualState(), 5);
    button.Enable(true);
    // State 3 is checked plus pressed: disabling only hides the press, which shows again as soon
    // as the button is enabled.
    EXPECT_EQ(button.GetVisualState(), 3);
}

TEST_F(ButtonFixture, SmartphoneFocusedButtonLooksPressed)
{
    // A detached control is its own focus root, so it holds the focus.
    CButton b;
    EXPECT_EQ(b.GetVisualState(), 0);
    // The flag is global, so it has to be cleared again before the test ends. With it set, focus
    // alone gives look 2 without a press, and a button that can't take the focus falls back to 0.
    g_bSmartphone = 1;
    EXPECT_EQ(b.GetVisualState(), 2);
    b.SetFlag(CControl::kFlagFocusable, false);
    EXPECT_EQ(b.GetVisualState(), 0);
    g_bSmartphone = 0;
}

TEST(RadioGroup, CheckingOneUnchecksTheOthers)
{
    // Buttons and counters are declared before the links and the group, and so outlive both.
    CButton buttons[3];
    CCounter changes[3];
    CConnectionPtr links[3];
    CRadioGroup group;
    for (int i = 0; i < 3; ++i)
    {
        buttons[i].ApplySkinAttribute(sdf::kAttrKind, u"radio");
        group.AddButton(&buttons[i]);
        links[i].Reset(CSignal::Connect(buttons[i].m_onCheckChanged, MakeDelegate(&changes[i], &CCounter::Count)));
    }
    buttons[0].SetChecked(true);
    EXPECT_EQ(changes[0].m_count, 1);

    buttons[1].OnMouseDown({0, 0});
    buttons[1].OnMouseUp({0, 0});
    EXPECT_FALSE(buttons[0].IsChecked());
    EXPECT_TRUE(buttons[1].IsChecked());
    EXPECT_FALSE(buttons[2].IsChecked());
    // One change for its own check and one for being unchecked by the group: a button hears of
    // both.
    EXPECT_EQ(changes[0].m_count, 2);
    EXPECT_EQ(changes[1].m_count, 1);
    EXPECT_EQ(changes[2].m_count, 0); // already unchecked: left alone

    // Unchecking touches nobody else.
    buttons[1].SetChecked(false);
    EXPECT_FALSE(buttons[0].IsChecked());
    EXPECT_FALSE(buttons[2].IsChecked());
}

TEST(RadioGroup, DestroyedButtonIsPassedOver)
{
    CRadioGroup group;
    CButton first;
    group.AddButton(&first);
    {
        auto gone = std::make_unique<CButton>();
        group.AddButton(gone.get());
        // Checked on purpose: a living button in this state would have to be unchecked by the
        // group below.
        gone->SetChecked(true);
    }
    first.SetChecked(true); // reaches the destroyed one only by its list entry
    EXPECT_TRUE(first.IsChecked());
    // The entry of a destroyed button still counts, so this is not the number of living buttons.
    EXPECT_EQ(group.ButtonCount(), 2u);
}

TEST(RadioGroup, DyingGroupLeavesTheButtonsWorking)
{
    CButton a, b;
    {
        CRadioGroup group;
        group.AddButton(&a);
        group.AddButton(&b);
        // Checked while the group still exists. Once the group is gone, checking the other button
        // no longer unchecks this one.
        a.SetChecked(true);
    }
    b.SetChecked(true);
    EXPECT_TRUE(a.IsChecked());
    EXPECT_TRUE(b.IsChecked());
}

namespace
{
// A real desktop > plain panel at (100, 50) > push button, check box and a
// disabled push button, with a label lying over the push button's right half.
struct DesktopTree
{
    // Parents are declared before their children, and the links last, so teardown runs from the
    // links through the counters and controls to the desktop.
    CDesktop desktop;
    CPanel dialog;
    CButton push, check, disabled;
    CLabel label;
    CCounter pushClicks, checkClicks, disabledClicks;
    std::vector<CConnectionPtr> links;

    DesktopTree()
    {
        desktop.SetRectNoRepaint({0, 0, 480, 272});
        dialog.SetParent(&desktop);
        dialog.SetRect({100, 50, 400, 250});
        // The rectangles are relative to the panel: adding its corner (100, 50) puts the label at
        // (160, 60)-(210, 100) on the desktop. The label is attached last and covers the right
        // half of the push button.
        const struct
        {
            CControl* control;
            CRect rect;
        } layout[] = {
            {&push, {10, 10, 110, 50}},
            {&check, {10, 60, 110, 100}},
            {&disabled, {10, 110, 110, 150}},
            {&label, {60, 10, 110, 50}},
        };
        for (const auto& item : layout)
        {
            item.control->SetParent(&dialog);
            item.control->SetRect(item.rect);
        }
        check.ApplySkinAttribute(sdf::kAttrKind, u"checkbox");
        disabled.Enable(false);
        links.emplace_back(CSignal::Connect(push.m_onClicked, MakeDelegate(&pushClicks, &CCounter::Count)));
        links.emplace_back(CSignal::Connect(check.m_onClicked, MakeDelegate(&checkClicks, &CCounter::Count)));
        links.emplace_back(CSignal::Connect(disabled.m_onClicked, MakeDelegate(&disabledClicks, &CCounter::Count)));
    }
};
} // namespace

TEST(ButtonOnTheDesktop, PressMoveAndRelease)
{
    struct Case
    {
        const char* name;
        std::vector<CPoint> path; // press at the first point, move through the others, release at the last
        int pushClicks, checkClicks, disabledClicks;
        bool checked;
    };
    // Desktop coordinates: push (110, 60)-(210, 100), check box (110, 110)-(210, 150),
    // disabled (110, 160)-(210, 200).
    const Case cases[] = {
        {"push inside", {{120, 70}, {125, 75}}, 1, 0, 0, false},
        {"through the label", {{190, 80}, {190, 80}}, 1, 0, 0, false},
        {"push out and release outside", {{120, 70}, {300, 70}, {300, 70}}, 0, 0, 0, false},
        {"push out and back in", {{120, 70}, {300, 70}, {150, 80}}, 1, 0, 0, false},
        {"check box inside", {{120, 120}, {121, 121}}, 0, 1, 0, true},
        {"check box out", {{120, 120}, {120, 200}, {120, 240}}, 0, 0, 0, false},
        {"disabled", {{120, 170}, {120, 170}}, 0, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new tree for each path, so that counts, checks and focus start from nothing.
        DesktopTree t;
        t.desktop.OnMouseDown(c.path.front());
        for (size_t i = 1; i < c.path.size(); ++i)
            t.desktop.OnMouseMove(c.path[i]);
        // The last point has already been moved to, so the release finds the pressed state that
        // belongs to it.
        t.desktop.OnMouseUp(c.path.back());
        EXPECT_EQ(t.pushClicks.m_count, c.pushClicks);
        EXPECT_EQ(t.checkClicks.m_count, c.checkClicks);
        EXPECT_EQ(t.disabledClicks.m_count, c.disabledClicks);
        EXPECT_EQ(t.check.IsChecked(), c.checked);
        EXPECT_FALSE(t.push.IsPressed());
        EXPECT_FALSE(t.check.IsPressed());
    }
}

TEST(ButtonOnTheDesktop, PressFocusesAndKeysActOnTheFocusedButton)
{
    DesktopTree t;
    // The click both checks the box and gives it the focus, which the key presses below depend on.
    t.desktop.OnMouseDown({120, 120});
    t.desktop.OnMouseUp({120, 120});
    EXPECT_TRUE(t.check.IsChecked());
    EXPECT_TRUE(t.check.IsOnFocusPath());
    EXPECT_EQ(t.dialog.GetFocusedChild(), &t.check);

    for (i32 key : {32, 13})
    {
        SCOPED_TRACE(key);
        const bool before = t.check.IsChecked();
        // The keys enter at the desktop and travel down the focus path to the check box.
        CControl::DispatchKeyDown(&t.desktop, key, 0);
        EXPECT_EQ(t.check.IsChecked(), !before);
        EXPECT_TRUE(t.check.IsPressed());
        CControl::DispatchKeyUp(&t.desktop, key, 0);
        EXPECT_FALSE(t.check.IsPressed());
    }
    // One click by mouse and one for each of the two keys.
    EXPECT_EQ(t.checkClicks.m_count, 3);

    // A disabled focused button leaves the keys to its ancestors.
    CControl::SetFocus(&t.disabled, CControl::kFocusNone);
    EXPECT_EQ(t.dialog.GetFocusedChild(), &t.disabled);
    CControl::DispatchKeyDown(&t.desktop, 13, 0);
    CControl::DispatchKeyUp(&t.desktop, 13, 0);
    EXPECT_FALSE(t.disabled.IsPressed());
    EXPECT_EQ(t.disabledClicks.m_count, 0);
}
