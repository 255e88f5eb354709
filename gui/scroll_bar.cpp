/*
 * Turns presses, drags and timer ticks into a value, and shows that value as the position of a
 * thumb between two buttons. Layout measures the images and sets the rectangles; SetPos then
 * derives the thumb's place from the value, while Drag derives the value from the thumb. A press
 * steps once through StepHotPart and starts the timer, whose ticks run the same method until the
 * release. The pressed part stays fixed during a press, whereas the hot part follows the pointer
 * and decides what steps and what is painted as pressed.
 */
#include "gui/scroll_bar.h"

#include "gui/geometry.h"
#include "gui/resource_provider.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "gui/text_layout.h"
#include "gui/timer.h"

#include <cmath>

namespace
{
constexpr i32 kStateCount = 2;
constexpr i32 kStatePressed = 1;

// Image slots of a state.
constexpr i32 kImageBack = 0;
// These numbers are also the columns of kImageSlots, and Layout measures the run from here up to
// kImageCount, so keep the background in front and the rest contiguous.
constexpr i32 kImageLeft = 1;
constexpr i32 kImageRight = 2;
constexpr i32 kImageTop = 3;
constexpr i32 kImageBottom = 4;
constexpr i32 kImageThumb = 5;
constexpr i32 kImageCount = 6;

constexpr const char16_t* kImageSlots[kStateCount][kImageCount] = {
    {u"_scb_back", u"_scb_btnl", u"_scb_btnr", u"_scb_btnt", u"_scb_btnb", u"_scb_btnc"},
    {nullptr, u"_scb_btnl_p", u"_scb_btnr_p", u"_scb_btnt_p", u"_scb_btnb_p", u"_scb_btnc_p"},
};
constexpr const char16_t* kValueTextSlot = u"_btn_caption_d";
constexpr const char16_t* kBorderSlot = u"_scb_border";

// Images are measured keeping their aspect ratio: a vertical bar scales them
// to its width, a horizontal one to its height.
constexpr u8 kMeasureVertical = align::kKeepAspect | align::kTop;   // 36
constexpr u8 kMeasureHorizontal = align::kKeepAspect | align::kLeft; // 33
constexpr u8 kValueTextFlags = align::kMiddle | align::kCentre;      // 10

// Takes 64-bit arguments so that a step added near the i32 limits stops at the bound instead of
// wrapping.
i32 Clamp(i64 value, i64 low, i64 high)
{
    // Low wins when the bounds cross (a negative maximum).
    if (value > high)
        value = high;
    if (value < low)
        value = low;
    return ClampToI32(value);
}

CRect SizedAt(i64 left, i64 top, const CSize& size)
{
    return {ClampToI32(left), ClampToI32(top), ClampToI32(left + size.width), ClampToI32(top + size.height)};
}
} // namespace

CScrollBar::CScrollBar()
{
    SetFrame(&m_appearance, /*state=*/0, /*index=*/0);
}

CScrollBar::~CScrollBar()
{
    m_provider = nullptr;
    ReleaseTimer();
    CPanel::ClearSkin();
}

void CScrollBar::ClearAppearance()
{
    m_appearance.Clear();
}

void CScrollBar::UpdateAppearance()
{
    m_appearance.Init(kStateCount, kImageCount, /*textStyles=*/1, /*frames=*/1);
    for (i32 state = 0; state < kStateCount; ++state)
    {
        for (i32 slot = 0; slot < kImageCount; ++slot)
        {
            const char16_t* name = kImageSlots[state][slot];
            m_appearance.SetImage(state, slot, name ? FindImage(name) : nullptr);
        }
        m_appearance.SetTextStyle(state, 0, FindTextStyle(kValueTextSlot));
    }
    CImageEntry* border = FindImage(MapImageName(kBorderSlot) + u"_l");
    m_appearance.SetFrame(0, 0, {border, border, border, border, border, border, border, border});
}

void CScrollBar::ReleaseTimer()
{
    // Disconnected first, so a timer that others still hold can no longer tick into this bar.
    m_timerConnection.Disconnect();
    if (m_timer)
    {
        m_timer->Release();
        m_timer = nullptr;
    }
}

void CScrollBar::OnResourceProviderChanged()
{
    // The old timer goes even when the provider was removed. Without a timer the bar still works,
    // but a held part steps only once per press.
    ReleaseTimer();
    if (!m_provider)
        return;
    m_timer = m_provider->CreateTimer();
    if (m_timer)
        m_timerConnection =
            CConnectionPtr(CSignal::Connect(m_timer->m_onTick, MakeDelegate(this, &CScrollBar::StepHotPart)));
}

void CScrollBar::OnResourcesApplied()
{
    Layout();
    CPanel::OnResourcesApplied();
}

void CScrollBar::OnResized()
{
    Layout();
    CPanel::OnResized();
}

void CScrollBar::SetHorizontal(bool horizontal)
{
    if (horizontal)
        m_barFlags |= kFlagHorizontal;
    else
        m_barFlags &= static_cast<u8>(~kFlagHorizontal);
}

void CScrollBar::ApplySkinAttribute(u8 id, const CStr& value)
{
    switch (id)
    {
    case sdf::kAttrBeside:
        SetHorizontal(ParseSkinBool(value));
        break;
    case sdf::kAttrRepeatDelay:
        m_repeatDelay = ParseSkinNumber(value);
        break;
    case sdf::kAttrRepeatInterval:
        m_repeatInterval = ParseSkinNumber(value);
        break;
    case sdf::kAttrPageStep:
        m_pageStep = ParseSkinNumber(value);
        break;
    case sdf::kAttrShowValue:
        if (ParseSkinBool(value))
            m_barFlags |= kFlagShowValue;
        else
            m_barFlags &= static_cast<u8>(~kFlagShowValue);
        break;
    default:
        CPanel::ApplySkinAttribute(id, value);
        break;
    }
}

void CScrollBar::OnValueChanged()
{
    CSignal::EmitNoArgs(m_onValueChanged);
}

// Puts the buttons at the ends, the track between them and the thumb at the track's start, from
// where SetPos moves it. For example, a vertical bar of 20 x 200 with buttons 20 high and a thumb
// 30 high gets the track 20..180; value 50 of 100 then puts the thumb's top at 20 + (160 - 30) *
// 50 / 100 = 85.
void CScrollBar::Layout()
{
    const i32 w = GetWidth();
    const i32 h = GetHeight();
    const CSize area{w, h};
    CSize sizes[kImageCount];
    const u8 flags = IsHorizontal() ? kMeasureHorizontal : kMeasureVertical;
    for (i32 slot = kImageLeft; slot < kImageCount; ++slot)
        GetPieceSize(sizes[slot], m_appearance.GetImage(0, slot), area, flags);

    if (IsHorizontal())
    {
        m_firstButton = SizedAt(0, 0, sizes[kImageLeft]);
        m_secondButton = SizedAt(static_cast<i64>(w) - sizes[kImageRight].width, 0, sizes[kImageRight]);
        m_thumb = SizedAt(m_firstButton.right, 0, sizes[kImageThumb]);
        m_track = {m_firstButton.right, 0, m_secondButton.left, h};
    }
    else
    {
        m_firstButton = SizedAt(0, 0, sizes[kImageTop]);
        m_secondButton = SizedAt(0, static_cast<i64>(h) - sizes[kImageBottom].height, sizes[kImageBottom]);
        m_thumb = SizedAt(0, m_firstButton.bottom, sizes[kImageThumb]);
        m_track = {0, m_firstButton.bottom, w, m_secondButton.top};
    }
    SetPos();
}

void CScrollBar::SetPos()
{
    // Avoids a division by zero below; the thumb stays where Layout or a drag left it.
    if (m_maximum == 0)
        return;
    if (IsHorizontal())
    {
        const i64 run = m_track.Width() - m_thumb.Width();
        // Right to left, the value counts from the right end: 20 of 100 lies 80 steps from the
        // left.
        const i64 steps = g_bRightToLeft ? static_cast<i64>(m_maximum) - m_value : m_value;
        const i64 left = m_track.left + run * steps / m_maximum;
        m_thumb = {ClampToI32(left), m_thumb.top, ClampToI32(left + m_thumb.Width()), m_thumb.bottom};
    }
    else
    {
        const i64 run = m_track.Height() - m_thumb.Height();
        const i64 top = m_track.top + run * m_value / m_maximum;
        m_thumb = {m_thumb.left, ClampToI32(top), m_thumb.right, ClampToI32(top + m_thumb.Height())};
    }
    Invalidate(false);
}

void CScrollBar::SetValue(i32 value)
{
    i32 v = value;
    if (v < 0)
        v = 0;
    else if (v > m_maximum)
        v = m_maximum;
    // An unchanged value is not announced, so a listener may set the same value again without
    // looping. After writing m_value directly, call SetPos: SetValue with that same number returns
    // here and leaves the thumb behind.
    if (v == m_value)
        return;
    m_value = v;
    SetPos();
    OnValueChanged();
    // Still needed for a maximum of 0, where SetPos returns before it repaints.
    Invalidate(false);
}

void CScrollBar::PageUp()
{
    m_value = Clamp(static_cast<i64>(m_value) - m_pageStep, 0, m_maximum);
    SetPos();
    OnValueChanged();
}

void CScrollBar::PageDown()
{
    m_value = Clamp(static_cast<i64>(m_value) + m_pageStep, 0, m_maximum);
    SetPos();
    OnValueChanged();
}

void CScrollBar::SetHotPart(i32 part)
{
    if (part == m_hotPart)
        return;
    m_hotPart = part;
    Invalidate(false);
}

// Runs once from OnMouseDown and then on each tick. Paging compares the thumb with the last
// pointer position before every step. With the thumb at 85..115 (value 50 of 100, run 130, track
// from 20) and the pointer held at 150, pages of 10 give tops of 98, 111 and 124; the thumb then
// ends at 154, past the pointer, and the next tick clears the hot part.
void CScrollBar::StepHotPart()
{
    const bool horizontal = IsHorizontal();
    switch (m_hotPart)
    {
    case kPartFirstButton:
        m_value = Clamp(static_cast<i64>(m_value) - m_lineStep, 0, m_maximum);
        SetPos();
        OnValueChanged();
        break;
    case kPartSecondButton:
        m_value = Clamp(static_cast<i64>(m_value) + m_lineStep, 0, m_maximum);
        SetPos();
        OnValueChanged();
        break;
    case kPartTrackBefore:
        if (horizontal ? m_lastPointer.x < m_thumb.left : m_lastPointer.y < m_thumb.top)
        {
            // Right to left, larger values lie to the left, so moving the thumb left means raising
            // the value.
            if (horizontal && g_bRightToLeft)
                PageDown();
            else
                PageUp();
        }
        else
        {
            SetHotPart(kPartNone); // the thumb has reached the pointer
        }
        break;
    case kPartTrackAfter:
        if (horizontal ? m_thumb.right <= m_lastPointer.x : m_thumb.bottom <= m_lastPointer.y)
        {
            if (horizontal && g_bRightToLeft)
                PageUp();
            else
                PageDown();
        }
        else
        {
            SetHotPart(kPartNone);
        }
        break;
    default:
        break;
    }
    // OnMouseDown sets this flag after its immediate step, so the first tick finds it set. With
    // the default times, steps come at 0, 500, 600 and 700 ms.
    if ((m_barFlags & kFlagFirstRepeatPending) && m_timer)
    {
        m_barFlags &= static_cast<u8>(~kFlagFirstRepeatPending);
        m_timer->Stop();
        // A negative interval from the skin would become a huge unsigned one, so it counts as 0.
        m_timer->Start(static_cast<u32>(m_repeatInterval > 0 ? m_repeatInterval : 0));
    }
}

void CScrollBar::OnMouseDown(const CPoint& point)
{
    m_lastPointer = point;
    const bool horizontal = IsHorizontal();
    i32 part;
    // Buttons are tested before the thumb and win where they overlap. Whatever is left counts as
    // track, judged along the bar only: a point level with the thumb but outside it becomes the
    // track after, and StepHotPart then clears the hot part without paging.
    if (PointInRect(m_firstButton, point))
        part = kPartFirstButton;
    else if (PointInRect(m_secondButton, point))
        part = kPartSecondButton;
    else if (PointInRect(m_thumb, point))
        part = kPartThumb;
    else if (horizontal)
        part = point.x >= m_thumb.left ? kPartTrackAfter : kPartTrackBefore;
    else
        part = point.y < m_thumb.top ? kPartTrackBefore : kPartTrackAfter;

    m_pressedPart = part;
    m_hotPart = part;
    if (part == kPartThumb)
    {
        // Remembers where the thumb was gripped, so that it does not jump: gripped at 95 with its
        // top at 85, the offset is 10, and a move to 120 puts the top at 110. No timer is started
        // for a drag.
        m_dragOffset = ClampToI32(horizontal ? static_cast<i64>(point.x) - m_thumb.left
                                             : static_cast<i64>(point.y) - m_thumb.top);
        Invalidate(false);
        return;
    }
    StepHotPart();
    if (m_timer)
    {
        m_timer->Start(static_cast<u32>(m_repeatDelay > 0 ? m_repeatDelay : 0));
        m_barFlags |= kFlagFirstRepeatPending;
    }
    Invalidate(false);
}

void CScrollBar::OnMouseMove(const CPoint& point)
{
    m_lastPointer = point;
    const bool horizontal = IsHorizontal();
    // Leaving the pressed part only clears the hot part. The timer keeps running, so steps resume
    // when the pointer returns.
    i32 hot = m_hotPart;
    switch (m_pressedPart)
    {
    case kPartFirstButton:
        hot = PointInRect(m_firstButton, point) ? kPartFirstButton : kPartNone;
        break;
    case kPartSecondButton:
        hot = PointInRect(m_secondButton, point) ? kPartSecondButton : kPartNone;
        break;
    case kPartTrackBefore:
    {
        const bool before = horizontal ? point.x < m_thumb.left : point.y < m_thumb.top;
        hot = PointInRect(m_track, point) && before ? kPartTrackBefore : kPartNone;
        break;
    }
    case kPartTrackAfter:
    {
        const bool after = horizontal ? m_thumb.right <= point.x : m_thumb.bottom <= point.y;
        hot = PointInRect(m_track, point) && after ? kPartTrackAfter : kPartNone;
        break;
    }
    case kPartThumb:
        Drag(point);
        break;
    default:
        break;
    }
    SetHotPart(hot);
}

void CScrollBar::Drag(const CPoint& point)
{
    const bool horizontal = IsHorizontal();
    const bool mirrored = horizontal && g_bRightToLeft;
    // The thumb follows the pointer, keeping its size.
    const i64 nearEdge = static_cast<i64>(horizontal ? point.x : point.y) - m_dragOffset;
    i64 trackStart, trackLength, thumbLength;
    if (horizontal)
    {
        // Read before the edges move, because the width is computed from them.
        thumbLength = m_thumb.Width();
        m_thumb.left = ClampToI32(nearEdge);
        m_thumb.right = ClampToI32(nearEdge + thumbLength);
        trackStart = m_track.left;
        trackLength = m_track.Width();
    }
    else
    {
        thumbLength = m_thumb.Height();
        m_thumb.top = ClampToI32(nearEdge);
        m_thumb.bottom = ClampToI32(nearEdge + thumbLength);
        trackStart = m_track.top;
        trackLength = m_track.Height();
    }

    if (nearEdge < trackStart)
    {
        // SetPos pulls the thumb back into the track. The change is announced on every move beyond
        // the end, even if the value was already there.
        m_value = mirrored ? m_maximum : 0;
        SetPos();
        OnValueChanged();
        return;
    }
    const i64 run = trackLength - thumbLength;
    // When the thumb is as long as the track or longer, run is 0 or less and every position not
    // caught above ends here, which keeps the divisions below from a zero run.
    if (nearEdge >= trackStart + run)
    {
        m_value = mirrored ? 0 : m_maximum;
        SetPos();
        OnValueChanged();
        return;
    }
    // Here 0 <= p < run, so run > 0.
    const i64 p = nearEdge - trackStart;
    i64 v;
    if (horizontal)
    {
        // Adding 0.5 before floor rounds to the nearest value: with a maximum of 10 and a run of
        // 130, p = 46 gives 3.54 and so 4, where the vertical branch truncates to 3. Mirrored, the
        // 4 becomes 6.
        v = static_cast<i64>(std::floor(static_cast<double>(m_maximum) * static_cast<double>(p) /
                                            static_cast<double>(run) +
                                        0.5));
        if (mirrored)
            v = static_cast<i64>(m_maximum) - v;
    }
    else
    {
        v = static_cast<i64>(m_maximum) * p / run;
    }
    // SetPos is not called here: the thumb stays under the pointer, even between two values, and
    // only a real change is announced.
    if (v != m_value)
    {
        m_value = ClampToI32(v);
        OnValueChanged();
    }
    Invalidate(false);
}

void CScrollBar::OnMouseUp(const CPoint& point)
{
    (void)point;
    m_pressedPart = kPartNone;
    m_hotPart = kPartNone;
    if (m_timer)
        m_timer->Stop();
    Invalidate(false);
}

// Keeps one edge of the control's rectangle and cuts the rest to the thumb image's natural size. A
// vertical bar 200 wide with a thumb image 20 wide takes 180..200, or 0..20 right to left; a
// horizontal one keeps the bottom.
CRect CScrollBar::GetRect() const
{
    CRect r = m_rect;
    CSize natural;
    GetNaturalPieceSize(natural, m_appearance.GetImage(0, kImageThumb));
    if (IsHorizontal())
    {
        r.top = ClampToI32(static_cast<i64>(r.bottom) - natural.height);
    }
    else if (g_bRightToLeft)
    {
        r.right = ClampToI32(static_cast<i64>(r.left) + natural.width);
    }
    else
    {
        r.left = ClampToI32(static_cast<i64>(r.right) - natural.width);
    }
    return r;
}

// Draws from back to front: the thumb comes after the value text and may cover it, and the frame
// goes on last.
void CScrollBar::Paint()
{
    const CRect client = GetClientRect();
    CRect covered;
    if (m_appearance.IsInitialised())
    {
        if (CImageEntry* back = m_appearance.GetImage(0, kImageBack))
            DrawImage(covered, back, client, client, 0);
    }

    const bool horizontal = IsHorizontal();
    const i32 firstState = m_hotPart == kPartFirstButton ? kStatePressed : 0;
    const i32 secondState = m_hotPart == kPartSecondButton ? kStatePressed : 0;
    if (CImageEntry* first = m_appearance.GetImage(firstState, horizontal ? kImageLeft : kImageTop))
        DrawImage(covered, first, m_firstButton, client, 0);
    if (CImageEntry* second = m_appearance.GetImage(secondState, horizontal ? kImageRight : kImageBottom))
        DrawImage(covered, second, m_secondButton, client, 0);

    if (horizontal && GetShowValue())
    {
        if (CTextStyle* style = m_appearance.GetTextStyle(0, 0))
        {
            CStr text;
            text.Format(u"%i", m_value);
            DrawText(text, style, client, client, kValueTextFlags);
        }
    }

    // A hidden or disabled bar keeps its buttons but is drawn without a thumb.
    if (IsVisibleAndEnabled())
    {
        i32 thumbState = m_hotPart == kPartThumb ? kStatePressed : 0;
        // A smartphone shows the focused bar with its thumb pressed.
        if (g_bSmartphone && IsFocusable() && HoldsFocus())
            thumbState = kStatePressed;
        if (CImageEntry* thumb = m_appearance.GetImage(thumbState, kImageThumb))
            DrawImage(covered, thumb, m_thumb, client, 0);
    }
    DrawCurrentFrame();
}
