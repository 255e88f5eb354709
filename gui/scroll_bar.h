// CScrollBar (skin type "scrollbar"): a vertical or horizontal bar with two
// arrow buttons, a track and a draggable thumb, holding a value from 0 to a
// maximum. List controls scroll their rows with it; settings dialogs use it as
// a slider and read the value when m_onValueChanged fires.
//
// Holding an arrow button or the track repeats the step on a timer from the
// resource provider: once at once, once more after the repeat delay, then at
// the repeat interval. Steps pause while the pointer is off the part it went
// down on, and paging stops when the thumb reaches the pointer.
//
// Skin slots, state 0 (normal) and state 1 (pressed):
//   background "_scb_back"; left/right buttons "_scb_btnl", "_scb_btnr";
//   top/bottom buttons "_scb_btnt", "_scb_btnb"; thumb "_scb_btnc" (each
//   with "_p" for the pressed look); value text "_btn_caption_d"; the frame
//   is the mapped "_scb_border" + "_l" on all eight sides (state 0 only).
//
// Main thread only.
//
// Skin slots "_scb_..." through the ancestors; attributes 4, 23-25, 32.
// m_value runs 0..m_maximum; m_onValueChanged on every step (also at the
// ends); the arrows step m_lineStep, the track pages by m_pageStep until the
// thumb reaches the pointer; held parts repeat after the delay (500 ms) at the
// interval (100 ms), timed by the provider's CTimer; the thumb drags
// (horizontal rounds, vertical truncates); horizontal bars mirror for right to
// left; GetRect is the thumb's strip.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/trackable.h"
#include "core/types.h"
#include "gui/appearance.h"
#include "gui/panel.h"
#include "gui/rect.h"

class CTimer;

class CScrollBar : public CPanel, public virtual CTrackable
{
public:
    // The parts of the bar a press can land on.
    enum Part : i32
    {
        kPartNone = 0,
        kPartFirstButton = 1,  // up, or left
        kPartSecondButton = 2, // down, or right
        kPartTrackBefore = 3,  // the track before the thumb
        kPartTrackAfter = 4,   // the track after the thumb
        kPartThumb = 5,
    };
    // Flag bits.
    static constexpr u8 kFlagHorizontal = 1;
    static constexpr u8 kFlagShowValue = 2;
    static constexpr u8 kFlagFirstRepeatPending = 4;

    CScrollBar();
    ~CScrollBar() override;

    void ClearAppearance() override;
    void UpdateAppearance() override;
    // Releases the repeat timer and makes a new one when there is a provider.
    void OnResourceProviderChanged() override;
    void Paint() override;
    // Both lay out the buttons, track and thumb, then do the base behaviour.
    void OnResourcesApplied() override;
    void OnResized() override;
    // The strip the bar occupies within its rectangle: as wide (vertical) or
    // as high (horizontal) as the thumb image.
    CRect GetRect() const override;
    bool HitTest(const CPoint& point) override { return ContainsPoint(point); }
    void OnMouseDown(const CPoint& point) override;
    void OnMouseUp(const CPoint& point) override;
    void OnMouseMove(const CPoint& point) override;
    CAppearance* GetAppearance() override { return &m_appearance; }
    // 4 horizontal, 23 repeat delay, 24 repeat interval, 25 page step,
    // 32 show value; the rest goes to CPanel.
    void ApplySkinAttribute(u8 id, const CStr& value) override;

    // Emits m_onValueChanged.
    virtual void OnValueChanged();

    // Clamps to 0 .. maximum; a different value is stored, the thumb placed
    // and the change announced.
    void SetValue(i32 value);
    i32 GetValue() const { return m_value; }
    // Places the thumb for the value and repaints; nothing with a maximum of 0.
    void SetPos();
    // The value moved by the page step, clamped; announced even when it did
    // not move.
    void PageUp();
    void PageDown();

    bool IsHorizontal() const { return (m_barFlags & kFlagHorizontal) != 0; }
    void SetHorizontal(bool horizontal);
    bool GetShowValue() const { return (m_barFlags & kFlagShowValue) != 0; }
    i32 GetPressedPart() const { return m_pressedPart; }
    i32 GetHotPart() const { return m_hotPart; }
    i32 GetRepeatDelay() const { return m_repeatDelay; }
    i32 GetRepeatInterval() const { return m_repeatInterval; }
    const CRect& GetFirstButtonRect() const { return m_firstButton; }
    const CRect& GetSecondButtonRect() const { return m_secondButton; }
    const CRect& GetTrackRect() const { return m_track; }
    const CRect& GetThumbRect() const { return m_thumb; }
    CTimer* GetTimer() const { return m_timer; }

    // Places the buttons, track and thumb by the image sizes.
    void Layout();

    // Public like the Part's fields: dialogs set them directly and repaint.
    i32 m_value = 50;
    i32 m_maximum = 100;
    i32 m_pageStep = 10;
    i32 m_lineStep = 1;

    CSignalPtr<void()> m_onValueChanged;

private:
    // One step of the part under the pointer; every timer tick runs it. The
    // first tick after a press switches the timer to the repeat interval.
    void StepHotPart();
    void Drag(const CPoint& point);
    void SetHotPart(i32 part);
    void ReleaseTimer();
    bool HoldsFocus() const { return IsOnFocusPath() && !GetFocusedChild(); }

    CAppearance m_appearance;
    u8 m_barFlags = 0;
    i32 m_pressedPart = kPartNone;
    i32 m_hotPart = kPartNone;
    i32 m_dragOffset = 0;
    CPoint m_lastPointer;
    i32 m_repeatDelay = 500;
    i32 m_repeatInterval = 100;
    CTimer* m_timer = nullptr; // one reference
    CConnectionPtr m_timerConnection;
    CRect m_firstButton;
    CRect m_secondButton;
    CRect m_track;
    CRect m_thumb;
};
