/*
 * Implements a one-line text box: it edits m_text, keeps a caret and a selection, scrolls sideways
 * and paints itself from skin images. Geometry rests on m_offsets, the x position of each
 * character edge, so code that changes the text sets m_offsetsDirty before SetCursorPos or Paint
 * measures again. SetCursorPos is the centre: keys, pointer and deletions go through it to clamp
 * the caret, update the selection and choose the scroll. The selection runs from m_anchor over a
 * signed m_selectionLength. A timer from the resource provider counts m_caretPhase, and the caret
 * is drawn while that is not zero.
 */
#include "gui/edit.h"

#include "core/arabic.h"
#include "gui/font_handle.h"
#include "gui/geometry.h"
#include "gui/label.h"
#include "gui/resource_provider.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "gui/text_layout.h"
#include "gui/timer.h"
#include "platform/input_method.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr i32 kStateCount = 4;
constexpr i32 kStateDisabled = 2;
constexpr i32 kSelectedOffset = 1; // state B + 1 is B's focused or selected look

constexpr i32 kImageCaret = 0;
constexpr i32 kImageBack = 1;

struct EditSlots
{
    const char16_t* caret;
    const char16_t* back;
    const char16_t* text;
    const char16_t* border;
};
// One row per state, in state order. The caret image sits in row 0 alone, where both SetCursorPos
// and Paint look it up whatever the state.
constexpr EditSlots kSlots[kStateCount] = {
    {u"_caret", u"_edt_back", u"_edt_text", u"_edt_border"},
    {nullptr, u"_edt_back_s", u"_edt_text_s", u"_edt_border_f"},
    {nullptr, u"_edt_back_d", u"_edt_text_d", u"_edt_border_d"},
    {nullptr, u"_edt_back_ds", u"_edt_text_ds", u"_edt_border_d"},
};

constexpr char16_t kBackspace = 8;
constexpr char16_t kPasswordChar = u'*';
constexpr i32 kModifierShift = 1;
// Room kept free at the right edge of the text.
constexpr i32 kRightMargin = 4;
// A drag past either edge moves the caret this many characters per move.
constexpr i32 kDragStep = 10;
// A caret placed by the user shows for two ticks before it blinks.
constexpr u8 kCaretShown = 2;

// Letters typed leftwards in a right-to-left language: the Arabic letters
// and their presentation forms.
bool IsTypedLeftwards(char16_t c)
{
    return (c >= 0x0621 && c <= 0x06D2) || (c >= 0xFE70 && c <= 0xFEFC);
}

// The low limit is tested last and wins over a high limit below it: Clamp(5, 0, -1) gives 0. The
// i64 parameters let callers pass sums that would not fit in an i32.
i32 Clamp(i64 value, i64 low, i64 high)
{
    if (value > high)
        value = high;
    if (value < low)
        value = low;
    return ClampToI32(value);
}
} // namespace

CEdit::CEdit()
{
    SetFlag(kFlagFocusable, true);
    SetFrame(&m_appearance, /*state=*/0, /*index=*/0);
    MeasureOffsets();
}

CEdit::~CEdit()
{
    m_provider = nullptr;
    ReleaseTimer();
    CPanel::ClearSkin();
}

void CEdit::ClearAppearance()
{
    m_appearance.Clear();
}

void CEdit::UpdateAppearance()
{
    m_appearance.Init(kStateCount, /*images=*/2, /*textStyles=*/1, /*frames=*/1);
    for (i32 state = 0; state < kStateCount; ++state)
    {
        const EditSlots& slots = kSlots[state];
        m_appearance.SetImage(state, kImageCaret, slots.caret ? FindImage(slots.caret) : nullptr);
        m_appearance.SetImage(state, kImageBack, FindImage(slots.back));
        m_appearance.SetTextStyle(state, 0, FindTextStyle(slots.text));
        CImageEntry* border = FindImage(MapImageName(slots.border) + u"_l");
        m_appearance.SetFrame(state, 0, {border, border, border, border, border, border, border, border});
    }
}

void CEdit::ReleaseTimer()
{
    // Disconnected first, so no tick arrives through a timer this box has given up. The pointer is
    // cleared below, so a second call finds nothing to release.
    m_timerConnection.Disconnect();
    if (m_timer)
    {
        m_timer->Release();
        m_timer = nullptr;
    }
}

void CEdit::OnResourceProviderChanged()
{
    ReleaseTimer();
    if (!m_provider)
        return;
    m_timer = m_provider->CreateTimer();
    if (m_timer)
        m_timerConnection = CConnectionPtr(CSignal::Connect(m_timer->m_onTick, MakeDelegate(this, &CEdit::OnCaretTick)));
}

void CEdit::ClearSkin()
{
    ReleaseTimer();
    m_hasFrame = 0;
    CControl::ClearSkin();
}

void CEdit::OnResourcesApplied()
{
    m_offsetsDirty = 1;
    MeasureOffsets();
    m_scroll = 0;
}

void CEdit::ApplySkinAttribute(u8 id, const CStr& value)
{
    switch (id)
    {
    case sdf::kAttrText15:
        m_indentText = value;
        break;
    case sdf::kAttrText16:
        SetText(value);
        break;
    case sdf::kAttrReadOnly:
        SetReadOnly(ParseSkinBool(value));
        break;
    case sdf::kAttrAlignment:
    {
        const u8 alignment = ParseAlignment(value);
        if (alignment != m_alignment)
        {
            m_alignment = alignment;
            Invalidate(false);
        }
        break;
    }
    case sdf::kAttrBlinkPeriod:
        m_blinkPeriod = ParseSkinNumber(value);
        break;
    default:
        CPanel::ApplySkinAttribute(id, value);
        break;
    }
}

void CEdit::SetReadOnly(bool readOnly)
{
    if (readOnly)
        m_editFlags |= kFlagReadOnly;
    else
        m_editFlags &= static_cast<u8>(~kFlagReadOnly);
}

void CEdit::OnTextChanged()
{
    CSignal::EmitNoArgs(m_onTextChanged);
}

void CEdit::OnCaretTick()
{
    // From 2 the phase runs 1, 0, 1, 0: a freshly placed caret stays visible over the first tick,
    // then alternates.
    m_caretPhase = m_caretPhase == 0 ? 1 : static_cast<u8>(m_caretPhase - 1);
    Invalidate(false);
}

// ---- Measuring ----

CFontHandle* CEdit::MeasuringFont() const
{
    // State 0's font measures for the disabled and selected looks too, so one set of offsets
    // serves them all.
    CTextStyle* style = m_appearance.GetTextStyle(0, 0);
    return style ? style->font : nullptr;
}

CStr CEdit::ShownText() const
{
    if (!m_password)
        return m_text;
    // One star per character keeps the indexes of the shown text equal to those of m_text, so
    // caret and selection need no translation.
    CStr stars;
    for (u32 i = 0; i < m_text.GetLength(); ++i)
        stars.AppendChar(kPasswordChar);
    return stars;
}

void CEdit::MeasureOffsets()
{
    // Cleared at the start because the SetCursorPos below calls MeasureIfDirty, which would
    // otherwise come back here.
    m_offsetsDirty = 0;
    const u32 n = m_text.GetLength();
    // Entry i is the left edge of character i and entry n the end of the text: widths 5 and 7 give
    // 0, 5, 12. Without a font the edges stay 0.
    m_offsets.assign(static_cast<size_t>(n) + 1, 0);
    CFontHandle* font = MeasuringFont();
    if (n == 0 || !font)
        return;
    font->GetCharOffsets(ShownText(), m_offsets.data() + 1);
    // A font that measured fewer characters (a shaped ligature, a failed
    // glyph) leaves zeros behind; edges never go back.
    for (size_t i = 1; i < m_offsets.size(); ++i)
        m_offsets[i] = std::max(m_offsets[i], m_offsets[i - 1]);
    // Limits the caret to the text and scrolls it into view with the new widths. Extending keeps
    // the anchor, so a selection in an editable box survives.
    SetCursorPos(m_caret, /*extend=*/true);
}

const std::vector<i32>& CEdit::GetOffsets()
{
    MeasureIfDirty();
    return m_offsets;
}

// An index outside the text gives the nearest edge: with edges 0, 5, 12, index 9 gives 12.
i32 CEdit::OffsetAt(i32 i) const
{
    if (m_offsets.empty())
        return 0;
    const i32 last = static_cast<i32>(m_offsets.size()) - 1;
    return m_offsets[static_cast<size_t>(std::clamp(i, 0, last))];
}

// ---- Text and caret ----

void CEdit::SetText(const CStr& text)
{
    if (text.GetLength() == m_text.GetLength() && text.Compare(m_text) == 0)
        return;
    m_text = text;
    m_offsetsDirty = 1;
    MeasureOffsets();
    m_scroll = 0;
    SetCursorPos(g_bRightToLeft ? 0 : TextLength(), /*extend=*/false);
    OnTextChanged();
    Invalidate(/*onlyIfShown=*/true);
}

void CEdit::SetCursorPos(i32 position, bool extend)
{
    m_caret = std::clamp(position, 0, TextLength());
    // A read-only box keeps no selection, even when asked to extend.
    if (!extend || IsReadOnly())
    {
        m_anchor = m_caret;
        m_selectionLength = 0;
    }
    else
    {
        // Signed: anchor 5 and caret 2 give -3, so readers of the selection must order its ends.
        m_selectionLength = m_caret - m_anchor;
    }
    MeasureIfDirty();

    CFontHandle* font = MeasuringFont();
    if (!font)
        return;
    const CRect client = GetClientRect();
    const i64 w = client.Width();
    const i64 indent = font->GetTextWidth(m_indentText, kScaleNatural);
    CSize caretSize;
    GetNaturalPieceSize(caretSize, m_appearance.GetImage(0, kImageCaret));
    const i64 x = OffsetAt(m_caret);
    i64 scroll = m_scroll;
    // Keep the caret inside the box, the indent counting as a right margin.
    if (x - scroll < 0)
        scroll = x;
    // With w 100, indent 2, caret width 1 and x 120, the limit is 95, so the scroll becomes 25 and
    // the caret lands at 95.
    if (x - scroll > w - 2 * indent - caretSize.width)
        scroll = x + 2 * indent - w + caretSize.width;
    // With half the box or more empty after the text, scroll back to the
    // last character that still leaves less than half of it empty.
    const i32 n = TextLength();
    const i64 total = OffsetAt(n);
    const i64 half = w / 2;
    if (half <= scroll - total + w)
    {
        // Ten characters 12 wide, w 100 and scroll 80 leave 60 empty. Character 5, at 60, is the
        // first from the end that lies below 70, so the scroll becomes 60 and 40 stay empty. A
        // text no wider than half the box finds no such character and keeps its scroll.
        for (i32 i = n - 1; i >= 0; --i)
        {
            if (OffsetAt(i) + w - total < half)
            {
                scroll = OffsetAt(i);
                break;
            }
        }
    }
    m_scroll = Clamp(scroll, 0, INT32_MAX);
    Invalidate(false);
}

void CEdit::SelectAll()
{
    // The anchor goes to the end and the caret to 0, so the view shows the start of the text. In a
    // read-only box the second call drops the selection again.
    SetCursorPos(TextLength(), false);
    SetCursorPos(0, true);
}

void CEdit::MoveCaret(i32 position, bool extend)
{
    SetCursorPos(position, extend);
    m_caretPhase = kCaretShown;
    Invalidate(false);
}

void CEdit::DeleteSelection()
{
    const i32 n = TextLength();
    const i32 a = std::clamp(m_anchor, 0, n);
    // Either end may be the lower one: anchor 5 with length -3 gives 5 and 2, so 3 characters go
    // from index 2.
    const i32 b = Clamp(static_cast<i64>(m_anchor) + m_selectionLength, 0, n);
    const i32 from = std::min(a, b);
    m_text.Delete(static_cast<u32>(from), static_cast<u32>(std::max(a, b) - from));
    m_offsetsDirty = 1;
    SetCursorPos(from, /*extend=*/false);
    OnTextChanged();
    Invalidate(false);
}

void CEdit::DeleteCharacter(i32 index, i32 caretAfter)
{
    if (index < 0 || index >= TextLength())
        return;
    m_text.Delete(static_cast<u32>(index), 1);
    m_offsetsDirty = 1;
    SetCursorPos(caretAfter, /*extend=*/false);
    m_caretPhase = kCaretShown;
    OnTextChanged();
    Invalidate(false);
}

bool CEdit::BackDelete()
{
    if (IsReadOnly())
        return false;
    if (HasSelection())
    {
        DeleteSelection();
        return true;
    }
    if (m_caret != 0)
        DeleteCharacter(m_caret - 1, m_caret - 1);
    return false;
}

// ---- Focus and the input method ----

void CEdit::OpenInputMethod()
{
    if (m_editFlags & kFlagInputMethodOpen)
    {
        plat::CloseInputMethod();
        m_editFlags &= static_cast<u8>(~kFlagInputMethodOpen);
    }
    plat::OpenInputMethod(m_inputMode);
    m_editFlags |= kFlagInputMethodOpen;
}

void CEdit::OnFocusGained()
{
    // A negative period from the skin becomes 0; cast to u32, -1 would turn into 4294967295.
    if (m_timer)
        m_timer->Start(static_cast<u32>(std::max(m_blinkPeriod, 0)));
    m_caretPhase = kCaretShown;
    Invalidate(false);
    CSignal::EmitNoArgs(m_onFocusGained);
    OpenInputMethod();
}

void CEdit::OnFocusLost()
{
    if (m_timer)
        m_timer->Stop();
    // With the timer stopped, phase 0 keeps the caret hidden until something sets the phase again.
    m_caretPhase = 0;
    Invalidate(false);
    CSignal::EmitNoArgs(m_onFocusLost);
    m_editFlags &= static_cast<u8>(~kFlagInputMethodOpen);
    plat::CloseInputMethod();
}

// ---- Pointer ----

i32 CEdit::HitPosition(i32 x)
{
    MeasureIfDirty();
    CFontHandle* font = MeasuringFont();
    const CRect client = GetClientRect();
    const i64 indent = font ? font->GetTextWidth(m_indentText, kScaleNatural) : 0;
    const i32 n = TextLength();
    const i64 x0 = client.left + indent - m_scroll;
    i64 px = x;
    if (g_bRightToLeft)
    {
        // The text sits at the right: take away the free room before it.
        const i64 room = static_cast<i64>(client.right) - client.left - indent - OffsetAt(n) + 2 * static_cast<i64>(m_scroll);
        if (room > 0)
            px -= room;
    }
    i32 best = 0;
    i64 bestDistance = -1;
    for (i32 i = 0; i <= n; ++i)
    {
        const i64 d = std::llabs(x0 + OffsetAt(i) - px);
        // The nearest edge wins, and a tie keeps the lower index. With edges at 0, 5 and 12, px 9
        // has distances 9, 4 and 3, giving 2.
        if (bestDistance < 0 || d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void CEdit::OnMouseDown(const CPoint& point)
{
    if (!MeasuringFont())
        return;
    const i32 position = HitPosition(point.x);
    if (position != m_caret)
        Invalidate(false);
    SetCursorPos(position, /*extend=*/false);
    m_caretPhase = kCaretShown;
    Invalidate(false);
    CControl::SetFocus(this, kFocusNone);
    OpenInputMethod();
}

void CEdit::OnMouseMove(const CPoint& point)
{
    if (!MeasuringFont())
        return;
    i64 position = HitPosition(point.x);
    const CRect client = GetClientRect();
    if (point.x < client.left)
        position -= kDragStep;
    else if (point.x > client.right)
        position += kDragStep;
    // Past the left edge a hit at 12 becomes 2 and one at 4 becomes -6, limited to 0. SetCursorPos
    // then scrolls the caret into view, so a drag held outside the box moves through a long text.
    SetCursorPos(Clamp(position, 0, TextLength()), /*extend=*/true);
    m_caretPhase = kCaretShown;
    Invalidate(false);
}

// ---- Keys and characters ----

bool CEdit::OnKeyDown(i32 key, i32 modifiers)
{
    const bool extend = (modifiers & kModifierShift) != 0;
    const bool readOnly = IsReadOnly();
    const i32 n = TextLength();
    switch (key)
    {
    case kKeyBack:
        // The platform reports the Back key going down and coming up; it
        // deletes once, here, and the key-up answers the same.
        m_backKeyHandled = BackDelete() ? 1 : 0;
        return m_backKeyHandled != 0;
    case kKeyEnd:
        // Right-to-left text swaps the ends: End goes to index 0 and Home to n. A read-only box
        // still claims these keys, but its caret stays.
        if (!readOnly)
            MoveCaret(g_bRightToLeft ? 0 : n, extend);
        return true;
    case kKeyHome:
        if (!readOnly)
            MoveCaret(g_bRightToLeft ? n : 0, extend);
        return true;
    case kKeyLeft:
        if (!readOnly && m_caret != 0)
            MoveCaret(m_caret - 1, extend);
        return true;
    case kKeyRight:
        if (!readOnly && m_caret < n)
            MoveCaret(m_caret + 1, extend);
        return true;
    case kKeyDelete:
        if (!readOnly)
        {
            if (HasSelection())
                DeleteSelection();
            else if (m_caret < n)
                DeleteCharacter(m_caret, m_caret);
        }
        return true;
    default:
        return false;
    }
}

bool CEdit::OnKeyUp(i32 key, i32 modifiers)
{
    (void)modifiers;
    if (key != kKeyBack)
        return false;
    // Cleared on reading, so a key-up without a key-down of its own answers false.
    const bool handled = m_backKeyHandled != 0;
    m_backKeyHandled = 0;
    return handled;
}

bool CEdit::OnChar(char16_t character, i32 modifiers)
{
    (void)modifiers;
    // A U+0000 would end the text for everything that reads it as a string.
    if (character == 0)
        return false;
    const i32 n = TextLength();
    // A limit of 0 or less means none. Backspace and typing over a selection get past a full text,
    // since both take characters away before any is added.
    if (m_maximumLength > 0 && character != kBackspace && !HasSelection())
    {
        if (n > m_maximumLength)
            return false;
        if (n == m_maximumLength)
            return true; // full: the character is swallowed
    }
    const bool readOnly = IsReadOnly();
    if (character == kBackspace)
    {
        if (readOnly)
            return true;
        // In right-to-left mode the last letter typed leftwards stands at the caret, not before
        // it: typing Arabic letters A then B at caret 0 stores B, A, and backspace removes index
        // 0, the B.
        if (HasSelection())
            DeleteSelection();
        else if (!g_bRightToLeft && m_caret != 0)
            DeleteCharacter(m_caret - 1, m_caret - 1);
        else if (g_bRightToLeft && m_caret < n)
            DeleteCharacter(m_caret, m_caret);
        return true;
    }
    if (character < 32 || readOnly)
        return false;

    // DeleteSelection moves the caret to the gap and emits the change signal itself, so replacing
    // a selection emits twice.
    if (HasSelection())
        DeleteSelection();
    m_text.Insert(character, static_cast<u32>(std::clamp(m_caret, 0, TextLength())));
    m_offsetsDirty = 1;
    // Arabic is typed leftwards: the caret stays before what was typed.
    const bool leftwards = g_bRightToLeft && (IsTypedLeftwards(character) || IsTypedLeftwards(m_text[0]));
    // When the caret stays, SetCursorPos is not called and the new offsets wait for the next
    // MeasureIfDirty, for instance in Paint.
    if (!leftwards)
        SetCursorPos(m_caret + 1, /*extend=*/false);
    m_caretPhase = kCaretShown;
    OnTextChanged();
    Invalidate(false);
    return true;
}

// ---- Geometry and drawing ----

CRect CEdit::GetRect() const
{
    CRect r = m_rect;
    CFontHandle* font = MeasuringFont();
    if (!m_appearance.IsInitialised() || !font)
        return r;
    const CRect client = GetClientRect();
    // The height follows the font instead of the skin: a box 40 high with a client area of 32 and
    // a font of 18 becomes 8 + 18 + 2 = 28. m_rect itself keeps its height.
    r.bottom = ClampToI32(static_cast<i64>(r.top) + (r.Height() - client.Height()) + font->GetHeight() + 2);
    return r;
}

// Draws back to front: background, text, the selection over the text, the caret, then the frame.
// Later layers cover earlier ones, so the order matters.
void CEdit::Paint()
{
    CRect clip = GetClientRect();
    const i64 l = clip.left;
    const i64 t = clip.top;
    const i64 r = clip.right;
    const i64 b = clip.bottom;

    u8 alignment = m_alignment;
    if ((alignment & align::kHorzMask) == 0)
        alignment |= align::kLeft;
    if (g_bRightToLeft)
        alignment = MirrorHorizontalAlignment(alignment); // as labels do
    const i32 base = IsVisibleAndEnabled() ? 0 : kStateDisabled;
    const i32 selected = base + kSelectedOffset;
    CRect covered;
    if (m_appearance.IsInitialised())
    {
        if (CImageEntry* back = m_appearance.GetImage(base, kImageBack))
            DrawImage(covered, back, clip, clip, 0);
    }

    CTextStyle* style = m_appearance.GetTextStyle(base, 0);
    CFontHandle* font = style ? style->font : nullptr;
    if (style && font)
    {
        MeasureIfDirty();
        const bool readOnly = IsReadOnly();
        const i32 n = TextLength();
        const i64 indent = font->GetTextWidth(m_indentText, kScaleNatural);
        const i64 shift = indent - m_scroll;
        const CRect textRect{ClampToI32(l + shift), ClampToI32(t), ClampToI32(r - kRightMargin), ClampToI32(b)};
        clip.right = ClampToI32(r - kRightMargin);
        // The free room at the right, where right-to-left text ends.
        i64 room = 0;
        if (g_bRightToLeft)
            room = (r - kRightMargin) - indent - OffsetAt(n) + 2 * static_cast<i64>(m_scroll);

        CStr shown = ShownText();
        if (g_bRightToLeft)
            ReorderForRtlDisplay(shown);
        if (!readOnly)
            shown.AppendChar(kNoEllipsisMarker); // never shortened or shrunk
        // One line, vertically centred; the caller's clip decides.
        const u8 textFlags = static_cast<u8>((alignment & align::kHorzMask) | align::kOverflow | align::kMiddle);
        DrawText(shown, style, textRect, clip, textFlags);

        // The caret: one line high, centred vertically.
        const i64 pad = (b - t - font->GetHeight()) / 2;
        CRect caret{ClampToI32(OffsetAt(m_caret) + l + shift), ClampToI32(t + pad), clip.right, ClampToI32(b - pad)};
        if (g_bRightToLeft)
        {
            caret.right = caret.left;
            if (room > 0)
            {
                caret.left = ClampToI32(caret.left + room - 1);
                caret.right = caret.left;
            }
        }

        // The selection shows the selected look's background and text.
        i64 x1 = OffsetAt(m_anchor) + l + shift;
        i64 x2 = OffsetAt(static_cast<i32>(std::clamp<i64>(static_cast<i64>(m_anchor) + m_selectionLength, 0, n))) + l + shift;
        if (g_bRightToLeft && room > 0)
        {
            x1 += room;
            x2 += room;
        }
        // Anchor and caret may be in either order; without a selection both are equal and the
        // rectangle has no width.
        if (x1 > x2)
            std::swap(x1, x2);
        const CRect selection =
            IntersectRect(CRect{ClampToI32(x1), caret.top, ClampToI32(x2), caret.bottom}, clip);
        if (CImageEntry* back = m_appearance.GetImage(selected, kImageBack))
            DrawImage(covered, back, clip, selection, 0);
        // The whole text is drawn again in the same textRect and clipped to the selection, so with
        // the same font its letters fall on those below.
        if (CTextStyle* selectedStyle = m_appearance.GetTextStyle(selected, 0))
            DrawText(shown, selectedStyle, textRect, selection, textFlags);

        if (m_caretPhase != 0 && !readOnly)
        {
            if (CImageEntry* caretImage = m_appearance.GetImage(0, kImageCaret))
                DrawImage(covered, caretImage, caret, clip, alignment);
        }
    }

    CFrameRecord frame;
    // Focus picks the second row of the pair. Rows 2 and 3 name the same border, so a disabled box
    // shows no difference.
    const i32 frameState = HoldsFocus() ? selected : base;
    if (m_appearance.GetFrameAt(frameState, 0, frame))
        DrawFrame(frame);
}
