/*
 * Draws and drives push buttons, check boxes and radio buttons, and keeps radio buttons exclusive
 * within a group. Mouse, keyboard and code all change m_state through ChangeState, which emits the
 * check signal when the checked bit flips and then asks for a repaint. Paint turns m_state into a
 * row of the appearance table, which UpdateAppearance fills from the skin names, and lays out
 * image and caption side by side or one above the other. CRadioGroup listens to the check signal
 * of its buttons and unchecks the others through the same path.
 */
#include "gui/button.h"

#include "gui/font_handle.h"
#include "gui/geometry.h"
#include "gui/label.h"
#include "gui/resource_provider.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "gui/text_layout.h"

namespace
{
constexpr i32 kStateCount = 6;
// Added to the checked bit only, so the disabled looks are rows 4 and 5 and the highest row is 5.
constexpr i32 kStateDisabled = 4;

// Image slots of a state.
constexpr i32 kImageBack = 0;
constexpr i32 kImageContents = 1;
constexpr i32 kImageCheckMark = 2;
constexpr i32 kImageRadioMark = 3;

constexpr i32 kKeyEnter = 13;
constexpr i32 kKeySpace = 32;

// A caption of at least this many characters leaves a margin of
// kCaptionMargin pixels after it.
constexpr u32 kCaptionMarginMinLength = 2;
constexpr i32 kCaptionMargin = 8;

struct ButtonSlots
{
    const char16_t* back;
    const char16_t* contents;
    const char16_t* checkMark;
    const char16_t* radioMark;
    const char16_t* caption;
};
// The row number is the value GetVisualState returns, so the order must not change: odd rows are
// the checked looks, rows 2 and 3 the pressed ones, rows 4 and 5 the disabled ones.
constexpr ButtonSlots kSlots[kStateCount] = {
    {u"_btn_back", u"btn_contents", u"_chb_mark", u"_rdb_mark", u"_btn_caption"},
    {u"_btn_back", u"btn_contents", u"_chb_mark_c", u"_rdb_mark_c", u"_btn_caption_c"},
    {u"_btn_back_p", u"btn_contents_p", u"_chb_mark_p", u"_rdb_mark_p", u"_btn_caption_p"},
    {u"_btn_back_p", u"btn_contents_p", u"_chb_mark_cp", u"_rdb_mark_cp", u"_btn_caption_cp"},
    {u"_btn_back_d", u"btn_contents_d", u"_chb_mark_d", u"_rdb_mark_d", u"_btn_caption_d"},
    {u"_btn_back_d", u"btn_contents_dc", u"_chb_mark_dc", u"_rdb_mark_dc", u"_btn_caption_dc"},
};

// Image flags for measuring and drawing the mark or contents.
constexpr u8 kMeasureAboveKeepAspect = align::kKeepAspect | align::kBottom; // 44
constexpr u8 kMeasureAbove = align::kTop | align::kCentre;                  // 6
constexpr u8 kMeasureBesideKeepAspect = align::kKeepAspect | align::kRight; // 35
constexpr u8 kMeasureBeside = align::kMiddle | align::kLeft;                // 9
constexpr u8 kDrawAbove = align::kBottom | align::kCentre;                  // 14
constexpr u8 kDrawBeside = align::kMiddle | align::kRight;                  // 11
// Caption flags.
constexpr u8 kCaptionAbove = align::kOverflow | align::kTop | align::kCentre; // 22
constexpr u8 kCaptionBeside = align::kMiddle | align::kLeft;                  // 9
constexpr u8 kLayoutMultiLineBits = 0xF8;

// The value turns negative when image and caption need more room than the control has; -5 gives
// -2.
i32 Half(i64 value)
{
    return ClampToI32(value / 2); // truncates toward zero
}
} // namespace

CButton::CButton()
{
    SetFlag(kFlagFocusable, true);
    // Hands over the address of the table, not a copy. The table has no rows yet and yields empty
    // frames until UpdateAppearance has run Init.
    SetFrame(&m_appearance, /*state=*/0, /*index=*/0);
}

CButton::~CButton()
{
    // Cleared first, so that the change call below already finds m_provider null.
    m_provider = nullptr;
    OnResourceProviderChanged();
    CPanel::ClearSkin();
}

void CButton::ClearAppearance()
{
    m_appearance.Clear();
}

void CButton::UpdateAppearance()
{
    // Sizes the table on the first call only. Later calls overwrite all image and text style slots
    // in place, so no pointer from earlier resources stays in them.
    m_appearance.Init(kStateCount, /*images=*/4, /*textStyles=*/1, /*frames=*/1);
    for (i32 state = 0; state < kStateCount; ++state)
    {
        const ButtonSlots& slots = kSlots[state];
        m_appearance.SetImage(state, kImageBack, FindImage(slots.back));
        m_appearance.SetImage(state, kImageContents, FindImage(slots.contents));
        m_appearance.SetImage(state, kImageCheckMark, FindImage(slots.checkMark));
        m_appearance.SetImage(state, kImageRadioMark, FindImage(slots.radioMark));
        m_appearance.SetTextStyle(state, 0, FindTextStyle(slots.caption));
    }
}

// The pressed bit is dropped for a disabled button, because there is no row for it: checked,
// pressed and disabled gives 1 | 4 = 5.
i32 CButton::GetVisualState() const
{
    i32 s = m_state & (kChecked | kPressed);
    if (!IsVisibleAndEnabled())
        return (s & kChecked) | kStateDisabled;
    // On a smartphone the focused button looks pressed.
    if (g_bSmartphone && (GetFlags() & kFlagFocusable) && HoldsFocus())
        s |= kPressed;
    return s;
}

void CButton::Paint()
{
    const i32 s = GetVisualState();
    const CRect client = GetClientRect();
    CRect covered;
    if (m_kind == kPush)
    {
        if (CImageEntry* back = m_appearance.GetImage(s, kImageBack))
            DrawImage(covered, back, client, client, 0);
    }

    // Subtracted in 64 bits, so extreme client edges cannot overflow; results are clamped when
    // they go back into a rectangle.
    const i64 width = static_cast<i64>(client.right) - client.left;
    const i64 height = static_cast<i64>(client.bottom) - client.top;
    CRect imageRect = client;
    CRect textRect = client;

    const i32 markSlot = m_kind == kRadio ? kImageRadioMark : m_kind == kCheckBox ? kImageCheckMark : kImageContents;
    CImageEntry* mark = m_appearance.GetImage(s, markSlot);
    CTextStyle* style = m_appearance.GetTextStyle(s, 0);
    CFontHandle* font = style ? style->font : nullptr;
    const bool beside = m_beside != 0;
    const bool keepAspect = (m_layout & kLayoutKeepAspect) != 0;

    // Extent of the image along the layout axis.
    i64 e = 0;
    if (mark && !mark->IsEmpty())
    {
        const u8 flags = beside ? (keepAspect ? kMeasureBesideKeepAspect : kMeasureBeside)
                                : (keepAspect ? kMeasureAboveKeepAspect : kMeasureAbove);
        CSize fitted;
        GetPieceSize(fitted, mark, CSize{ClampToI32(width), ClampToI32(height)}, flags);
        e = beside ? fitted.width : fitted.height;
    }

    ResourceProvider* provider = GetResourceProvider();
    // The translated text serves for measuring, for the margin and for drawing, while m_caption
    // keeps the text as it was set.
    const CStr caption = provider ? provider->TranslateText(m_caption) : m_caption;

    // Gap between image and caption, and the caption's extent.
    i64 g = 0;
    i64 x = 0;
    if (font)
    {
        // The gap is the width of the m_spacer text in the caption's font, used as a height when
        // the image sits above. Without an image there is no gap.
        if (mark)
            g = font->GetTextWidth(m_spacer, kScaleNatural);
        x = beside ? font->GetTextWidth(caption, kScaleNatural) : font->GetHeight();
    }

    // Positions count from the control's own edge (0), not the client area's.
    if (m_layout & kLayoutCentre)
    {
        if (beside)
        {
            // The image is drawn against the right edge of its rectangle, so moving that edge
            // places it. With width 100, image 20, gap 4 and caption 40, the spare 36 is halved to
            // 18: the image spans 18 to 38 and the caption starts at 42, leaving 18 after it.
            imageRect.right = ClampToI32(e + Half(width - (g + x + e)));
            textRect.left = ClampToI32(imageRect.right + g);
        }
        else
        {
            imageRect.bottom = ClampToI32(e + Half(height - (g + x + e)));
            textRect.top = ClampToI32(imageRect.bottom + g);
        }
    }
    else if (beside)
    {
        if (g_bRightToLeft)
        {
            // Image and caption swap sides: with the client's right edge at 100, image 20 and gap
            // 4, the image spans 80 to 100 and the caption ends at 76.
            textRect.right = ClampToI32(client.right - g - e);
            imageRect.left = ClampToI32(client.right - e);
        }
        else
        {
            imageRect.right = ClampToI32(e);
            textRect.left = ClampToI32(g + e);
        }
    }
    else
    {
        imageRect.bottom = ClampToI32(e);
        textRect.top = ClampToI32(g + e);
    }

    if (caption.GetLength() >= kCaptionMarginMinLength)
    {
        if (beside)
            textRect.right = ClampToI32(static_cast<i64>(textRect.right) - kCaptionMargin);
        else
            textRect.bottom = ClampToI32(static_cast<i64>(textRect.bottom) - kCaptionMargin);
    }

    if (mark)
    {
        // Without the aspect flag, drawing anchors the image at the edge next to the caption,
        // whereas measuring uses the opposite edge.
        const u8 flags = keepAspect ? (beside ? kMeasureBesideKeepAspect : kMeasureAboveKeepAspect)
                                    : (beside ? kDrawBeside : kDrawAbove);
        DrawImage(covered, mark, imageRect, client, flags);
    }
    if (font)
    {
        u8 flags = beside ? kCaptionBeside : kCaptionAbove;
        // Bits 3 to 7 of m_layout all turn on multi-line text, so a layout flag placed among them
        // does so too.
        if (m_layout & kLayoutMultiLineBits)
            flags |= align::kMultiLine;
        // A centred caption keeps its alignment, since its rectangle already starts right behind
        // the image in either reading direction.
        if (!(m_layout & kLayoutCentre) && g_bRightToLeft && (GetFlags() & kFlagMirrorable))
            flags = MirrorHorizontalAlignment(flags);
        DrawText(caption, style, textRect, client, flags);
    }

    if (m_kind == kPush)
    {
        // Focus borrows the pressed frame (0 becomes 2, 1 becomes 3) while the other parts keep
        // row s. Disabled buttons are left out, as 4 | 2 = 6 is no row and would give an empty
        // frame.
        i32 frameState = s;
        if (HoldsFocus() && IsVisibleAndEnabled())
            frameState |= kPressed;
        DrawFrame(m_appearance.GetFrame(frameState));
    }
}

void CButton::SetPressed(bool pressed)
{
    ChangeState(pressed ? (m_state | kPressed) : (m_state & ~kPressed));
}

// The new state is stored before the signal goes out, so handlers reading IsChecked see it, and
// the early return for an equal state stops signals from repeating. A handler must not destroy the
// button, because Invalidate still runs on it afterwards.
void CButton::ChangeState(i32 state)
{
    const i32 old = m_state;
    if (state == old)
        return;
    m_state = state;
    if ((state ^ old) & kChecked)
        OnCheckChanged(state, old);
    Invalidate(/*onlyIfShown=*/true);
}

// A radio button can only be switched on here, so choosing it again changes nothing and emits
// nothing; a check box flips each time, and a push button has no check state to change.
void CButton::ApplyRelease()
{
    if (m_kind == kRadio)
        ChangeState(m_state | kChecked);
    else if (m_kind == kCheckBox)
        ChangeState(m_state ^ kChecked);
}

void CButton::OnMouseDown(const CPoint& point)
{
    CControl::SetFocus(this, kFocusNone);
    SetPressed(true);
    // Needs the pressed bit set above, since a release counts only then. The real release later
    // finds the bit cleared and does not toggle a second time.
    if (m_layout & kLayoutClickOnPress)
        CButton::OnMouseUp(point);
}

void CButton::OnMouseMove(const CPoint& point)
{
    if (m_layout & kLayoutClickOnPress)
        return;
    // The point is relative to the control, so a width of 50 accepts x from 0 to 49. Dragging out
    // clears the pressed bit and so cancels the release; dragging back in arms it again.
    const bool inside = point.x >= 0 && point.y >= 0 && point.x < GetWidth() && point.y < GetHeight();
    SetPressed(inside);
}

void CButton::OnMouseUp(const CPoint& point)
{
    (void)point;
    // Must be tested before the bit is cleared below.
    if (m_state & kPressed)
        ApplyRelease();
    SetPressed(false);
}

bool CButton::OnKeyDown(i32 key, i32 modifiers)
{
    (void)modifiers;
    if (key != kKeyEnter && key != kKeySpace)
        return false;
    // Keys switch the check state on the way down, unlike the mouse, which waits for the release;
    // OnKeyUp then only clears the pressed bit and raises the click.
    SetPressed(true);
    ApplyRelease();
    return true;
}

bool CButton::OnKeyUp(i32 key, i32 modifiers)
{
    (void)modifiers;
    if (key != kKeyEnter && key != kKeySpace)
        return false;
    // A key released here without having been pressed here raises no click.
    if (m_state & kPressed)
    {
        SetPressed(false);
        OnClick();
    }
    return true;
}

void CButton::OnCheckChanged(i32 newState, i32 oldState)
{
    (void)newState;
    (void)oldState;
    CSignal::EmitNoArgs(m_onCheckChanged);
}

// Emits the check signal just as a user's choice does, and can also switch a radio button off,
// which CRadioGroup relies on.
void CButton::SetChecked(bool checked)
{
    ChangeState(checked ? (m_state | kChecked) : (m_state & ~kChecked));
}

void CButton::SetCaption(const CStr& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    Invalidate(/*onlyIfShown=*/true);
}

// Only stores the bit; a caller that needs a repaint must ask for it.
void CButton::SetLayoutFlag(u8 bit, bool on)
{
    m_layout = static_cast<u8>(on ? (m_layout | bit) : (m_layout & ~bit));
}

void CButton::SetKindName(const CStr& kind)
{
    if (kind == u"checkbox" || kind == u"radio")
    {
        const i32 wanted = kind == u"checkbox" ? kCheckBox : kRadio;
        // An unchanged kind returns early, so centring and placement set since then survive. A
        // real change to a check box or radio button resets both: centring set before the kind is
        // lost, centring set after it stays.
        if (m_kind == wanted)
            return;
        m_kind = wanted;
        SetLayoutFlag(kLayoutCentre, false);
        ClearFrame();
        m_beside = 1;
        Invalidate(/*onlyIfShown=*/true);
    }
    else if (kind == u"button")
    {
        if (m_kind == kPush)
            return;
        m_kind = kPush;
        // Brings back the frame that the other kinds clear; centring and the beside placement stay
        // as they are.
        SetFrame(&m_appearance, /*state=*/0, /*index=*/0);
        Invalidate(/*onlyIfShown=*/true);
    }
}

void CButton::ApplySkinAttribute(u8 id, const CStr& value)
{
    switch (id)
    {
    case sdf::kAttrText:
        m_caption = value;
        break;
    case sdf::kAttrSpacer:
        m_spacer = value;
        break;
    case sdf::kAttrCentre:
        SetLayoutFlag(kLayoutCentre, ParseSkinBool(value));
        break;
    case sdf::kAttrBeside:
        SetBeside(ParseSkinBool(value));
        break;
    case sdf::kAttrKind:
        SetKindName(value);
        break;
    case sdf::kAttrKeepAspect:
        SetLayoutFlag(kLayoutKeepAspect, ParseSkinBool(value));
        break;
    case sdf::kAttrClickOnPress:
        SetLayoutFlag(kLayoutClickOnPress, ParseSkinBool(value));
        break;
    case sdf::kAttrMultiLine:
        SetLayoutFlag(kLayoutMultiLine, ParseSkinBool(value));
        break;
    default:
        CPanel::ApplySkinAttribute(id, value);
        break;
    }
}

// ---- CRadioGroup ----

void CRadioGroup::AddButton(CButton* button)
{
    if (!button)
        return;
    // The button is bound into the delegate because the signal carries no arguments. Adding a
    // button that is already checked does not uncheck the others; that waits for the next check
    // signal.
    CConnectionPtr connection(CSignal::Connect(
        button->m_onCheckChanged, MakeBoundDelegate(MakeDelegate(this, &CRadioGroup::OnButtonCheckChanged), button)));
    m_buttons.push_back({button, std::move(connection)});
}

bool CRadioGroup::IsAlive(const Member& member) const
{
    // A destroyed button took its signal, and so the group's link, with it.
    const CConnection* connection = member.connection.Get();
    return connection && connection->Signal();
}

void CRadioGroup::OnButtonCheckChanged(CButton* button)
{
    // Unchecking the others below emits their signals and re-enters this method, and each nested
    // call ends here. If A is checked and B gets chosen, B's call unchecks A and A's call returns
    // at once.
    if (!button->IsChecked())
        return;
    // By index: a handler further down may add buttons to the group.
    for (size_t i = 0; i < m_buttons.size(); ++i)
    {
        // IsAlive must pass before the stored pointer is used, as the button may be gone; the
        // comparison before it looks only at the address.
        if (m_buttons[i].button != button && IsAlive(m_buttons[i]))
            m_buttons[i].button->SetChecked(false);
    }
}
