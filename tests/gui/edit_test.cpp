// Edit boxes: typing, deleting, caret and selection moves by keys and by the
// pointer, the maximum length, read-only and password boxes, scrolling of a
// text longer than the box, the blinking caret, the input method hook, and
// right-to-left typing and display.
#include "gui/edit.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "gui/timer.h"
#include "platform/clock.h"
#include "platform/input_method.h"
#include "platform/main_timers.h"
#include "tests/support/gui_test_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Any code unit of 128 or above becomes '?', so two different Arabic texts of equal length would
// compare equal here. That is enough for the ASCII tables and for slot names, but the
// right-to-left test compares the 16-bit strings themselves.
std::string Narrow(const CStr& s)
{
    std::string out;
    for (u32 i = 0; i < s.GetLength(); ++i)
        out += s[i] < 128 ? static_cast<char>(s[i]) : '?';
    return out;
}

// Receives the edit's text-changed signal. The count runs on until a test sets m_count back to 0
// by hand, so an expectation covers everything since the last reset.
class CCounter : public virtual CTrackable
{
public:
    void Count() { ++m_count; }
    int m_count = 0;
};

// One input: a character, or a key pressed and released (with Shift when
// asked).
struct Op
{
    // A kChar goes to OnChar alone, while the two key kinds go through both OnKeyDown and OnKeyUp.
    // Apply makes that choice.
    enum Kind
    {
        kChar,
        kKey,
        kShiftKey,
    } kind;
    i32 code;
};
Op Ch(char16_t c)
{
    return {Op::kChar, c};
}
Op Key(i32 key)
{
    return {Op::kKey, key};
}
Op ShiftKey(i32 key)
{
    return {Op::kShiftKey, key};
}
// Backspace arrives as character 8 through OnChar. It is a different input from kBack, which is a
// key, and the two give different answers: with no selection both delete one character, but OnChar
// reports it as handled and the key does not.
const Op kBackspace = Ch(8);

constexpr i32 kEnd = CEdit::kKeyEnd;
constexpr i32 kHome = CEdit::kKeyHome;
constexpr i32 kLeft = CEdit::kKeyLeft;
constexpr i32 kRight = CEdit::kKeyRight;
constexpr i32 kDelete = CEdit::kKeyDelete;
constexpr i32 kBack = CEdit::kKeyBack;

// The caret must stay first: the fixture gives slot 0 the narrow caret image and the other slots
// the square one.
const char16_t* const kImageSlots[] = {u"_caret", u"_edt_back", u"_edt_back_s", u"_edt_back_d", u"_edt_back_ds"};
const char16_t* const kTextSlots[] = {u"_edt_text", u"_edt_text_s", u"_edt_text_d", u"_edt_text_ds"};

// Writes both kinds of call into one list, so a test can check the order between closing, opening
// and setting the mode, not just that each happened.
class CInputMethodLog : public plat::InputMethodHandler
{
public:
    void SetOpen(bool open) override { m_calls.push_back(open ? "open" : "close"); }
    void SetInputMode(int32_t mode) override { m_calls.push_back("mode " + std::to_string(mode)); }
    std::vector<std::string> m_calls;
};

// desktop > edit at (10, 10), 100 x 30. Characters are 10 pixels wide and
// lines 20 high; the caret image is 2 x 20, the backgrounds 20 x 20. Without
// a frame the client area is the whole box.
class EditFixture : public testing::Test
{
protected:
    // Fonts, images and styles are registered first and resolved last, because resolving looks
    // them up by name for a box that is already attached. The change counter is connected at the
    // very end, so it starts from a finished box.
    EditFixture()
    {
        desktop.AddFont(u"F", &font);
        font.AddRef();
        for (const char16_t* name : kImageSlots)
        {
            // This compares pointers, not characters. It works because the loop variable is a copy
            // of the array's own element.
            CFakeDrawable* d = name == kImageSlots[0] ? &caretImage : &square;
            auto entry = std::make_unique<CImageEntry>();
            // The same square drawable sits behind several entries, so one reference is added per
            // entry. The drawables are fixture members, not heap objects, and their counts must
            // stay balanced.
            d->AddRef();
            entry->AddPiece(d, 0, {0, 0, d->GetWidth(), d->GetHeight()});
            // The name is filed under the entry's address before the move below; afterwards entry
            // is null and the address could no longer be read from it.
            names[entry.get()] = Narrow(name);
            desktop.AddImage(name, std::move(entry));
        }
        for (const char16_t* name : kTextSlots)
        {
            auto style = std::make_unique<CTextStyle>();
            style->fontName = u"F";
            styleNames[style.get()] = Narrow(name);
            desktop.AddTextStyle(name, std::move(style));
        }
        edit.SetParent(&desktop);
        edit.SetRect({10, 10, 110, 40});
        desktop.ResolveResources(); // binds the styles to their fonts too
        // The connection object is kept as a member so that the link lasts as long as the test
        // body.
        connection = CConnectionPtr(CSignal::Connect(edit.m_onTextChanged, MakeDelegate(&changes, &CCounter::Count)));
    }
    // The direction flag is a global. Resetting it here also covers a test that leaves early
    // through a failed ASSERT, which would otherwise leave later tests running right to left.
    ~EditFixture() override { g_bRightToLeft = 0; }

    // Runs the inputs; returns the answer of the last one (a key's key-down
    // and key-up must agree).
    bool Apply(const std::vector<Op>& ops)
    {
        // An empty list of inputs returns false, and answers before the last one are dropped. A
        // case that cares about an earlier answer needs a list that ends there.
        bool handled = false;
        for (const Op& op : ops)
        {
            if (op.kind == Op::kChar)
            {
                handled = edit.OnChar(static_cast<char16_t>(op.code), 0);
                continue;
            }
            // Bit value 1 in the modifiers stands for Shift.
            const i32 modifiers = op.kind == Op::kShiftKey ? 1 : 0;
            handled = edit.OnKeyDown(op.code, modifiers);
            const bool up = edit.OnKeyUp(op.code, modifiers);
            // The back key is the one key here whose release may report true. With nothing
            // selected both halves report false, and the table expects a single deletion and a
            // single announcement for the pair, so the release must not delete a second time.
            if (op.code == kBack)
                EXPECT_EQ(up, handled) << "key 27 answers alike going down and up";
            else
                EXPECT_FALSE(up);
        }
        return handled;
    }
    // Steps one millisecond at a time and fires the timers after every step, so a timer comes due
    // at its exact time and one that repeats within the span gets each of its turns. One big jump
    // of the clock would not show that.
    void Run(u32 ms)
    {
        for (u32 i = 0; i < ms; ++i)
        {
            clock.Advance(1);
            plat::MainTimers().FireDue();
        }
    }
    void Paint()
    {
        // Clearing the recorded calls first means the lists describe this one painting, which is
        // why tests can index them from 0.
        desktop.Reset();
        desktop.Draw({0, 0, 480, 272});
    }
    std::vector<std::string> ImagesDrawn()
    {
        std::vector<std::string> out;
        // An entry that was not filed in names shows up as "?" instead of being skipped, so an
        // unexpected image still breaks the comparison.
        for (const auto& call : desktop.m_images)
            out.push_back(names.count(call.entry) ? names[call.entry] : "?");
        return out;
    }

    // Members are destroyed in reverse order, and this order relies on it: the connection goes
    // before the counter and the edit, the edit before its desktop, the desktop before the font
    // and images it points at, and the fake clock last of all.
    plat::ScopedFakeClock clock;
    CFakeDrawable square{20, 20};
    CFakeDrawable caretImage{2, 20};
    CFakeFont font{/*charWidth=*/10, /*lineHeight=*/20};
    CRecordingDesktop desktop;
    CEdit edit;
    CCounter changes;
    CConnectionPtr connection;
    std::map<const CImageEntry*, std::string> names;
    std::map<const CTextStyle*, std::string> styleNames;
};
} // namespace

TEST_F(EditFixture, EditsTextByCharactersAndKeys)
{
    struct Case
    {
        const char* name;
        const char16_t* text;
        // A caret of 0 or more goes through SetCursorPos without a selection.
        i32 caret; // -1: SelectAll
        i32 maximumLength;
        bool readOnly;
        std::vector<Op> ops;
        const char16_t* result;
        // The selection length is signed, caret minus anchor. Three Shift-Left presses from 5
        // leave the caret at 2 and the anchor at 5, so the length is 2 - 5 = -3; a forward
        // selection is positive.
        i32 caretAfter, anchor, selection;
        // Counts signals, not inputs. Typing over a selection gives two, one for the removal and
        // one for the insertion, whereas deleting a selection gives one.
        int announced;
        bool lastHandled;
    };
    // A maximum of 0 means no limit. At exactly the maximum a typed character is swallowed and
    // reported as handled; above it, as with four characters against 3, it is reported as not
    // handled. With a selection the removal comes first, so a full box still accepts the
    // replacement. In the caret keys case the caret runs 5, 0, 1, 5, 4, 5 and then stays at 5. A
    // read-only box answers true to the caret keys but leaves the caret where it was.
    const Case cases[] = {
        {"type two letters", u"", 0, 0, false, {Ch('a'), Ch('b')}, u"ab", 2, 2, 0, 2, true},
        {"backspace after typing", u"", 0, 0, false, {Ch('a'), Ch('b'), kBackspace}, u"a", 1, 1, 0, 3, true},
        {"insert in the middle", u"hello", 2, 0, false, {Ch('X')}, u"heXllo", 3, 3, 0, 1, true},
        {"backspace at the start", u"hello", 0, 0, false, {kBackspace}, u"hello", 0, 0, 0, 0, true},
        {"full box swallows", u"abc", 3, 3, false, {Ch('d')}, u"abc", 3, 3, 0, 0, true},
        {"full box still deletes", u"abc", 3, 3, false, {kBackspace, Ch('d')}, u"abd", 3, 3, 0, 2, true},
        {"full box, whole text selected", u"abc", -1, 3, false, {Ch('x')}, u"x", 1, 1, 0, 2, true},
        {"over-long text refuses", u"abcd", 4, 3, false, {Ch('x')}, u"abcd", 4, 4, 0, 0, false},
        {"select all, then type", u"hello", -1, 0, false, {Ch('z')}, u"z", 1, 1, 0, 2, true},
        {"shift-left three times", u"hello", 5, 0, false, {ShiftKey(kLeft), ShiftKey(kLeft), ShiftKey(kLeft)},
         u"hello", 2, 5, -3, 0, true},
        {"delete a backward selection", u"hello", 5, 0, false,
         {ShiftKey(kLeft), ShiftKey(kLeft), ShiftKey(kLeft), Key(kDelete)}, u"he", 2, 2, 0, 1, true},
        {"delete a forward selection", u"hello", 1, 0, false, {ShiftKey(kRight), ShiftKey(kRight), Key(kDelete)},
         u"hlo", 1, 1, 0, 1, true},
        {"backspace a selection", u"hello", 1, 0, false, {ShiftKey(kRight), ShiftKey(kRight), kBackspace}, u"hlo",
         1, 1, 0, 1, true},
        {"delete at the caret announces", u"hello", 1, 0, false, {Key(kDelete)}, u"hllo", 1, 1, 0, 1, true},
        {"delete at the end", u"hello", 5, 0, false, {Key(kDelete)}, u"hello", 5, 5, 0, 0, true},
        {"back key deletes once", u"hello", 5, 0, false, {Key(kBack)}, u"hell", 4, 4, 0, 1, false},
        {"back key deletes a selection", u"hello", 5, 0, false, {ShiftKey(kHome), Key(kBack)}, u"", 0, 0, 0, 1,
         true},
        {"NUL is ignored", u"hello", 5, 0, false, {Ch(0)}, u"hello", 5, 5, 0, 0, false},
        {"control characters are not taken", u"hello", 5, 0, false, {Ch(13)}, u"hello", 5, 5, 0, 0, false},
        {"caret keys", u"hello", 5, 0, false, {Key(kHome), Key(kRight), Key(kEnd), Key(kLeft), Key(kRight), Key(kRight)},
         u"hello", 5, 5, 0, 0, true},
        {"left stops at 0", u"hi", 0, 0, false, {Key(kLeft)}, u"hi", 0, 0, 0, 0, true},
        {"a plain move drops the selection", u"hello", 3, 0, false, {ShiftKey(kHome), Key(kRight)}, u"hello", 1, 1,
         0, 0, true},
        {"up is not taken", u"hello", 3, 0, false, {Key(38)}, u"hello", 3, 3, 0, 0, false},
        {"read-only ignores edits", u"hello", 5, 0, true,
         {Ch('a'), kBackspace, Key(kDelete), Key(kBack), Key(kLeft), Key(kHome), ShiftKey(kHome)}, u"hello", 5, 5,
         0, 0, true},
        {"read-only refuses characters", u"hello", 5, 0, true, {Ch('a')}, u"hello", 5, 5, 0, 0, false},
        {"read-only takes backspace", u"hello", 5, 0, true, {kBackspace}, u"hello", 5, 5, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One edit serves all cases, so the previous case's limits are lifted before the new text
        // goes in. The case's own limits follow only after text and caret are set: the over-long
        // case needs "abcd" in place before its maximum of 3 applies.
        edit.SetReadOnly(false);
        edit.m_maximumLength = 0;
        edit.SetText(c.text);
        if (c.caret < 0)
            edit.SelectAll();
        else
            edit.SetCursorPos(c.caret, false);
        edit.m_maximumLength = c.maximumLength;
        edit.SetReadOnly(c.readOnly);
        // Setting up the text has already announced a change, so the count starts again here and
        // covers the inputs alone.
        changes.m_count = 0;
        EXPECT_EQ(Apply(c.ops), c.lastHandled);
        EXPECT_EQ(Narrow(edit.GetText()), Narrow(c.result));
        EXPECT_EQ(edit.GetCaret(), c.caretAfter);
        EXPECT_EQ(edit.GetSelectionAnchor(), c.anchor);
        EXPECT_EQ(edit.GetSelectionLength(), c.selection);
        EXPECT_EQ(changes.m_count, c.announced);
        // The offsets always describe the text as it is now.
        const std::vector<i32>& offsets = edit.GetOffsets();
        // There is one offset per caret position, including the one after the last character: "ab"
        // gives 0, 10, 20. An ASSERT is used since the loop below depends on the size.
        ASSERT_EQ(offsets.size(), edit.GetText().GetLength() + 1);
        for (size_t i = 0; i < offsets.size(); ++i)
            EXPECT_EQ(offsets[i], static_cast<i32>(i) * 10);
    }
}

TEST_F(EditFixture, SelectAllPutsTheAnchorAtTheEnd)
{
    // Selecting all leaves the caret at the front, so the length is 0 - 5 = -5. A Shift move
    // afterwards therefore moves the front end of the selection.
    edit.SetText(u"hello");
    edit.SelectAll();
    EXPECT_EQ(edit.GetSelectionAnchor(), 5);
    EXPECT_EQ(edit.GetCaret(), 0);
    EXPECT_EQ(edit.GetSelectionLength(), -5);
    edit.SetCursorPos(99, false); // clamped to the text
    EXPECT_EQ(edit.GetCaret(), 5);
    // Passing true keeps the anchor, which the call before had moved to 5. The caret is clamped
    // from -3 to 0, and the whole text is selected again.
    edit.SetCursorPos(-3, true);
    EXPECT_EQ(edit.GetCaret(), 0);
    EXPECT_EQ(edit.GetSelectionLength(), -5);
}

TEST_F(EditFixture, SetTextAnnouncesOnlyADifferentText)
{
    edit.SetText(u"abc");
    EXPECT_EQ(changes.m_count, 1);
    // The caret is moved off the end on purpose. A repeated text must leave it at 1, while a
    // different text puts it at the end, so the two outcomes can be told apart.
    edit.SetCursorPos(1, false);
    edit.SetText(u"abc");
    EXPECT_EQ(changes.m_count, 1);
    EXPECT_EQ(edit.GetCaret(), 1);
    edit.SetText(u"abd");
    EXPECT_EQ(changes.m_count, 2);
    EXPECT_EQ(edit.GetCaret(), 3);
}

TEST_F(EditFixture, LongTextScrollsToKeepTheCaretInView)
{
    struct Case
    {
        const char* name;
        const char16_t* indent;
        std::vector<Op> ops;
        i32 scroll;
    };
    // 20 characters, 200 pixels, in a box 100 wide with a 2-pixel caret.
    const Case cases[] = {
        {"caret at the end", u"", {}, 102},        // 200 - 100 + 2
        {"home", u"", {Key(kHome)}, 0},
        {"home and back to the end", u"", {Key(kHome), Key(kEnd)}, 102},
        {"one left stays in view", u"", {Key(kLeft)}, 102},
        {"four backspaces", u"", {kBackspace, kBackspace, kBackspace, kBackspace}, 102},
        // Half the box would stand empty after the text: pull back.
        {"five backspaces", u"", {kBackspace, kBackspace, kBackspace, kBackspace, kBackspace}, 90},
        {"six backspaces", u"", {kBackspace, kBackspace, kBackspace, kBackspace, kBackspace, kBackspace}, 80},
        // The indent (20 pixels) counts at the left and as a right margin.
        {"indent, caret at the end", u"ab", {}, 142}, // 200 + 40 - 100 + 2
        {"indent, home", u"ab", {Key(kHome)}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        edit.ApplySkinAttribute(sdf::kAttrText15, c.indent);
        // Setting the same text twice is no change and would keep the caret and scroll of the
        // previous case. Clearing it first makes the next call a real change that puts the caret
        // at the end.
        edit.SetText(u"");
        edit.SetText(u"abcdefghijklmnopqrst");
        Apply(c.ops);
        EXPECT_EQ(edit.GetScroll(), c.scroll);
    }
}

TEST_F(EditFixture, PaintsTextSelectionAndCaret)
{
    edit.SetText(u"hello");
    edit.SetCursorPos(1, false);
    Apply({ShiftKey(kRight), ShiftKey(kRight)}); // selects "el", caret 3, shown
    Paint();
    // Background, the selected background clipped to the selection, the caret.
    EXPECT_EQ(ImagesDrawn(), (std::vector<std::string>{"_edt_back", "_edt_back_s", "_caret"}));
    const CRect box{10, 10, 110, 40};
    const CRect clip{10, 10, 106, 40}; // 4 pixels kept free at the right
    ASSERT_EQ(desktop.m_images.size(), 3u);
    EXPECT_EQ(desktop.m_images[0].placement, box);
    EXPECT_EQ(desktop.m_images[1].placement, clip);
    // Horizontally the box starts at 10 and the selected characters span offsets 10 to 30, which
    // gives 20 to 40 on the desktop.
    EXPECT_EQ(desktop.m_images[1].clip, (CRect{20, 15, 40, 35})); // characters 1..3, one line high
    // The caret's left edge is the box's 10 plus offset 30 of position 3. The rectangle runs on to
    // the clip edge, and left alignment keeps the image at its start.
    EXPECT_EQ(desktop.m_images[2].placement, (CRect{40, 15, 106, 35}));
    EXPECT_EQ(desktop.m_images[2].alignment, 1); // left

    ASSERT_EQ(desktop.m_texts.size(), 2u);
    // While the box can be edited, the drawn string carries an extra character 1 at its end. It
    // belongs to the display alone: GetText and the offsets do not include it.
    EXPECT_EQ(desktop.m_texts[0].text, u"hello\u0001");
    EXPECT_EQ(styleNames[desktop.m_texts[0].style], "_edt_text");
    EXPECT_EQ(desktop.m_texts[0].placement, (CRect{10, 10, 106, 40}));
    EXPECT_EQ(desktop.m_texts[0].flags, 1 | 8 | 16); // left, middle, unclipped
    // The text is drawn twice: first whole in the plain style, then again in the selected style
    // but clipped to the selection, so just those characters change their look.
    EXPECT_EQ(styleNames[desktop.m_texts[1].style], "_edt_text_s");
    EXPECT_EQ(desktop.m_texts[1].clip, (CRect{20, 15, 40, 35}));

    // Read-only: no marker and no caret; disabled: the disabled looks.
    edit.SetReadOnly(true);
    Paint();
    EXPECT_EQ(desktop.m_texts[0].text, u"hello");
    EXPECT_EQ(ImagesDrawn(), (std::vector<std::string>{"_edt_back", "_edt_back_s"}));
    // The box is still read-only at this point, which is why no caret is expected among the
    // disabled images.
    edit.Enable(false);
    Paint();
    EXPECT_EQ(ImagesDrawn(), (std::vector<std::string>{"_edt_back_d", "_edt_back_ds"}));
    EXPECT_EQ(styleNames[desktop.m_texts[0].style], "_edt_text_d");
}

TEST_F(EditFixture, PasswordBoxShowsStarsAndKeepsItsText)
{
    edit.m_password = 1;
    for (char16_t c : std::u16string(u"abc"))
        edit.OnChar(c, 0);
    Paint();
    EXPECT_EQ(edit.GetText(), CStr(u"abc"));
    ASSERT_FALSE(desktop.m_texts.empty());
    EXPECT_EQ(desktop.m_texts[0].text, u"***\u0001");
    // Three characters of 10 pixels end at 30, so the marker behind the stars adds no width to the
    // offsets.
    EXPECT_EQ(edit.GetOffsets().back(), 30);
}

TEST_F(EditFixture, PointerPlacesTheCaretAndDragSelects)
{
    edit.SetText(u"hello"); // positions at x = 0, 10, .., 50
    struct Case
    {
        i32 x;
        i32 caret;
    };
    // A press picks the nearest position, and a tie goes to the left one: 5 lies midway between 0
    // and 10 and gives 0, while 6 gives 1. Points outside the text give its first or last
    // position.
    const Case presses[] = {{-5, 0}, {4, 0}, {5, 0}, {6, 1}, {14, 1}, {15, 1}, {16, 2}, {49, 5}, {300, 5}};
    for (const Case& c : presses)
    {
        SCOPED_TRACE(c.x);
        // The coordinates are relative to the box, so x = 0 is its left edge although the box
        // stands at 10 on the desktop.
        edit.OnMouseDown({c.x, 15});
        EXPECT_EQ(edit.GetCaret(), c.caret);
        EXPECT_EQ(edit.GetSelectionLength(), 0);
        EXPECT_EQ(edit.GetCaretPhase(), 2);
    }
    edit.OnMouseDown({14, 15});
    // The press at 14 set the anchor at position 1. The drag to 36 is nearest to 40, position 4,
    // so the length is 4 - 1 = 3.
    edit.OnMouseMove({36, 15});
    EXPECT_EQ(edit.GetCaret(), 4);
    EXPECT_EQ(edit.GetSelectionAnchor(), 1);
    EXPECT_EQ(edit.GetSelectionLength(), 3);

    // Past either edge the drag jumps ten characters.
    edit.SetText(u"abcdefghijklmnopqrstuvwxy"); // 25 characters, scrolled to the end
    // The 250 pixels of text are scrolled by 250 - 100 + 2 = 152, so a press at 60 means 212 in
    // the text. The nearest position is 21, at 210.
    edit.OnMouseDown({60, 15});
    const i32 start = edit.GetCaret();
    edit.OnMouseMove({-1, 15});
    EXPECT_EQ(edit.GetCaret(), start - 10 - 6); // the nearest position to -1 lies 6 before
    // Starting from 20, ten further would be 30, which is cut to the 25 characters there are.
    edit.SetCursorPos(20, false);
    edit.OnMouseMove({101, 15});
    EXPECT_EQ(edit.GetCaret(), 25);
}

TEST_F(EditFixture, PressFromTheDesktopReachesTheBoxAndFocusesIt)
{
    edit.SetText(u"hello");
    // The point is in desktop coordinates this time: 31 minus the box's left edge of 10 is 21,
    // nearest to position 2.
    EXPECT_EQ(CControl::PressAt(&desktop, {10 + 21, 20}, /*deliver=*/true), &edit);
    EXPECT_EQ(edit.GetCaret(), 2);
    EXPECT_TRUE(edit.IsOnFocusPath());
    EXPECT_EQ(desktop.GetFocusedChild(), &edit);
}

TEST(EditWithoutFont, PointerDoesNothingButKeysStillWork)
{
    // A bare desktop with no fonts, styles or images registered, so resolving finds nothing for
    // the box to measure with.
    CRecordingDesktop desktop;
    CEdit edit;
    edit.SetParent(&desktop);
    edit.SetRect({0, 0, 100, 30});
    edit.ResolveResources();
    edit.SetText(u"hello");
    edit.SetCursorPos(2, false);
    edit.OnMouseDown({45, 10});
    EXPECT_EQ(edit.GetCaret(), 2);
    EXPECT_TRUE(edit.OnChar(u'x', 0));
    EXPECT_EQ(edit.GetText(), CStr(u"hexllo"));
    // Six characters still need seven entries. Without a font they are all 0, which leaves a
    // pointer position nothing to be matched against.
    EXPECT_EQ(edit.GetOffsets(), std::vector<i32>(7, 0));
    EXPECT_EQ(edit.GetRect(), (CRect{0, 0, 100, 30}));
}

TEST_F(EditFixture, HeightFollowsTheFont)
{
    EXPECT_EQ(edit.GetRect(), (CRect{10, 10, 110, 32})); // one 20-pixel line + 2
}

TEST_F(EditFixture, CaretShowsTwoPeriodsThenBlinks)
{
    edit.ApplySkinAttribute(sdf::kAttrBlinkPeriod, u"0x100"); // 256 ms
    edit.SetText(u"hi");
    edit.OnFocusGained();
    // The phase counts down 2, 1, 0 and then alternates between 1 and 0. The caret is painted for
    // anything but 0, so it stays up for two periods at first and one period per blink later.
    const u8 phases[] = {2, 1, 0, 1, 0, 1};
    for (u8 phase : phases)
    {
        SCOPED_TRACE(phase);
        EXPECT_EQ(edit.GetCaretPhase(), phase);
        Paint();
        const std::vector<std::string> drawn = ImagesDrawn();
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "_caret"), phase != 0 ? 1 : 0);
        // The phase is checked before the time moves on, so the period after the last check has
        // also passed when the loop ends. By the same alternation the caret is then hidden, and
        // the typed character has to bring it back.
        Run(256);
    }
    // A typed character shows the caret again for two periods.
    edit.OnChar(u'x', 0);
    EXPECT_EQ(edit.GetCaretPhase(), 2);
    Run(256);
    EXPECT_EQ(edit.GetCaretPhase(), 1);
    edit.OnFocusLost();
    EXPECT_EQ(edit.GetCaretPhase(), 0);
    EXPECT_FALSE(edit.GetTimer()->IsRunning());
    // Nearly four blink periods pass, so a timer left running would have changed the phase by now.
    Run(1000);
    EXPECT_EQ(edit.GetCaretPhase(), 0);
}

TEST_F(EditFixture, HandsItsInputModeToTheInputMethod)
{
    CInputMethodLog log;
    // The handler is a global pointer to an object local to this test. It has to be cleared before
    // the test returns, and nothing in between uses an ASSERT that could leave early.
    plat::SetInputMethodHandler(&log);
    edit.m_inputMode = 3;
    CControl::SetFocus(&edit, CControl::kFocusNone);
    EXPECT_EQ(log.m_calls, (std::vector<std::string>{"open", "mode 3"}));
    log.m_calls.clear();
    edit.OnMouseDown({5, 5}); // already focused: closes and reopens
    EXPECT_EQ(log.m_calls, (std::vector<std::string>{"close", "open", "mode 3"}));
    log.m_calls.clear();
    // Leaving the focus path comes before the handler is removed, since the closing call must
    // still reach the log.
    CControl::SetActiveChain(&edit, false);
    plat::SetInputMethodHandler(nullptr);
    EXPECT_EQ(log.m_calls, (std::vector<std::string>{"close"}));
    EXPECT_EQ(edit.GetEditFlags() & CEdit::kFlagInputMethodOpen, 0);
}

TEST_F(EditFixture, FrameShowsWhetherTheBoxHoldsTheFocus)
{
    CFakeDrawable thin{1, 1};
    for (const char16_t* name : {u"_edt_border_l", u"_edt_border_f_l", u"_edt_border_d_l"})
    {
        auto entry = std::make_unique<CImageEntry>();
        thin.AddRef();
        entry->AddPiece(&thin, 0, {0, 0, 1, 1});
        names[entry.get()] = Narrow(name);
        desktop.AddImage(name, std::move(entry));
    }
    edit.SetParent(nullptr); // binds the new images when attached again
    edit.SetParent(&desktop);
    Paint();
    // The frame is painted after the background and the caret, so the last image drawn tells which
    // state's frame was chosen.
    EXPECT_EQ(ImagesDrawn().back(), "_edt_border_l");
    CControl::SetActiveChain(&edit, true);
    Paint();
    EXPECT_EQ(ImagesDrawn().back(), "_edt_border_f_l");
    // The box leaves the focus path before it is disabled, so the disabled frame is checked
    // without the focus.
    CControl::SetActiveChain(&edit, false);
    edit.Enable(false);
    Paint();
    EXPECT_EQ(ImagesDrawn().back(), "_edt_border_d_l");
    // The local drawable is destroyed before the fixture's desktop. Its entries are taken out
    // first, so that the desktop does not keep pointers to it.
    desktop.AddImage(u"_edt_border_l", nullptr);
    desktop.AddImage(u"_edt_border_f_l", nullptr);
    desktop.AddImage(u"_edt_border_d_l", nullptr);
}

TEST_F(EditFixture, SkinAttributes)
{
    edit.ApplySkinAttribute(sdf::kAttrText16, u"abc");
    EXPECT_EQ(edit.GetText(), CStr(u"abc"));
    EXPECT_EQ(changes.m_count, 1);
    edit.ApplySkinAttribute(sdf::kAttrReadOnly, u"1");
    EXPECT_TRUE(edit.IsReadOnly());
    // A value such as "yes" does not count as true; it switches read-only off again after "1" had
    // set it.
    edit.ApplySkinAttribute(sdf::kAttrReadOnly, u"yes");
    EXPECT_FALSE(edit.IsReadOnly());
    desktop.Reset();
    edit.ApplySkinAttribute(sdf::kAttrAlignment, u"right");
    EXPECT_EQ(edit.GetAlignment(), 3);
    EXPECT_FALSE(desktop.m_invalidated.empty());
    desktop.Reset();
    // Setting the value it already has must not ask for a repaint, so the list cleared just before
    // stays empty.
    edit.ApplySkinAttribute(sdf::kAttrAlignment, u"right");
    EXPECT_TRUE(desktop.m_invalidated.empty());
    edit.ApplySkinAttribute(sdf::kAttrBlinkPeriod, u"");
    EXPECT_EQ(edit.GetBlinkPeriod(), 0);
    edit.ApplySkinAttribute(sdf::kAttrRect, u"0, 0, 50, 30"); // a CPanel attribute
    EXPECT_EQ(edit.GetWidth(), 50);
}

TEST_F(EditFixture, RightToLeftTypingAndDisplay)
{
    g_bRightToLeft = 1;
    const char16_t alef = 0x0627;
    const char16_t beh = 0x0628;
    struct Case
    {
        const char* name;
        std::u16string text; // set first; the caret then stands at 0
        std::vector<Op> ops;
        std::u16string result;
        i32 caret;
    };
    // Positions count characters in stored order, and the Home and End keys swap their ends: End
    // goes to 0 and Home to the length. So "ab", End and 'c' give "cab" with the caret at 1. An
    // Arabic letter, or a digit inside Arabic text, goes in at the caret without moving it.
    // Backspace removes the character after the caret: at 1 in "abc" it takes the 'b', and at 3
    // there is nothing to take.
    const Case cases[] = {
        {"an Arabic letter is typed leftwards", u"", {Ch(beh)}, {beh}, 0},
        {"a digit into an empty box moves on", u"", {Ch('7')}, u"7", 1},
        {"a digit inside Arabic text stays", {alef, beh}, {Key(kRight), Ch('5')}, {alef, u'5', beh}, 1},
        {"Latin text moves on", u"ab", {Key(kEnd), Ch('c')}, u"cab", 1},
        {"home goes to the end", u"ab", {Key(kHome)}, u"ab", 2},
        {"backspace deletes at the caret", u"abc", {Key(kRight), kBackspace}, u"ac", 1},
        {"backspace at the end does nothing", u"abc", {Key(kHome), kBackspace}, u"abc", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        edit.SetText(u"");
        edit.SetText(CStr(c.text.c_str(), static_cast<u32>(c.text.size())));
        EXPECT_EQ(edit.GetCaret(), 0);
        Apply(c.ops);
        EXPECT_EQ(std::u16string(edit.GetText().GetString(), edit.GetText().GetLength()), c.result);
        EXPECT_EQ(edit.GetCaret(), c.caret);
    }

    // Shown in display order, aligned right; the caret sits in the free room.
    edit.SetText(CStr(std::u16string{alef, beh}.c_str()));
    Paint();
    ASSERT_FALSE(desktop.m_texts.empty());
    EXPECT_EQ(desktop.m_texts[0].text, (std::u16string{beh, alef, 0x0001}));
    // The low two bits hold the alignment, and 3 is right, the same value the alignment attribute
    // gives.
    EXPECT_EQ(desktop.m_texts[0].flags & 3, 3);
}
