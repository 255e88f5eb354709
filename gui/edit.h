// CEdit (skin type "edit"): the one-line text entry field. It shows its text
// in a skinned box with a blinking caret and a selection; the caret moves by
// touch, by dragging and by the arrow, Home and End keys, and characters
// arrive through OnChar from the on-screen keyboard or the device. The box can
// mask its text for passwords, limit its length, be read-only, and hand an
// input mode to the system's input method (platform/input_method.h) while it
// holds the focus. In a right-to-left language, Arabic text is shown in
// display order and typed leftwards.
//
// Positions are character indices 0 .. length. The offsets array holds, for
// each position, the x of its left edge in the measured text (offsets[0] = 0,
// offsets[i] = right edge of character i - 1); it is measured lazily with
// the font of the normal state and always describes what the box shows (the
// "*" of a password box, not the hidden characters).
//
// Visual states: 0 normal, 1 focused or selected, 2 disabled, 3 disabled and
// focused or selected. Skin slots per state:
//   caret       "_caret" (state 0 only)
//   background  "_edt_back", "_edt_back_s", "_edt_back_d", "_edt_back_ds"
//   text        "_edt_text", "_edt_text_s", "_edt_text_d", "_edt_text_ds"
//   frame       "_edt_border", "_edt_border_f", "_edt_border_d" (states 2, 3),
//               each mapped and followed by "_l", on all eight sides.
//
// Main thread only.
//
// Skin slots "_edt_..." and "_caret" with their text styles; attributes 15-17,
// 22, 28. Text, caret, selection (anchor + signed length), scroll;
// m_onTextChanged; password, maximum length and input mode are public fields;
// ReorderForRtlDisplay for display, Arabic typed leftwards;
// plat::OpenInputMethod / CloseInputMethod (platform/input_method.h; nothing
// happens on Linux) while it holds the focus. Sound forms: it takes presses
// (ContainsPoint); U+0000 is never inserted; Delete and the back deletion
// re-measure and announce like every deletion; key 27 deletes on key-down only
// (its key-up answers the same); offsets measure what is shown (the "*" of a
// password box), are read clamped and are measured before use; the text is
// drawn middle-aligned on one line whatever the vertical alignment bits.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/trackable.h"
#include "core/types.h"
#include "gui/appearance.h"
#include "gui/panel.h"

#include <vector>

class CFontHandle;
class CTimer;

class CEdit : public CPanel, public virtual CTrackable
{
public:
    // Flag bits.
    static constexpr u8 kFlagInputMethodOpen = 1; // this box opened the input method
    static constexpr u8 kFlagReadOnly = 2;

    // Key codes the box answers.
    static constexpr i32 kKeyBack = 27; // the smartphone's Back key
    static constexpr i32 kKeyEnd = 35;
    static constexpr i32 kKeyHome = 36;
    static constexpr i32 kKeyLeft = 37;
    static constexpr i32 kKeyRight = 39;
    static constexpr i32 kKeyDelete = 46;

    CEdit();
    ~CEdit() override;

    void ClearAppearance() override;
    void UpdateAppearance() override;
    // Releases the caret timer and makes a new one when there is a provider.
    void OnResourceProviderChanged() override;
    void Paint() override;
    // Measures the offsets again and scrolls back to the start; the base's
    // flag and signal are left alone.
    void OnResourcesApplied() override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    // Releases the timer and forgets the frame, then the CControl behaviour.
    void ClearSkin() override;
    // The rectangle with its height fitted to one line of the font.
    CRect GetRect() const override;
    bool HitTest(const CPoint& point) override { return ContainsPoint(point); }
    void OnMouseDown(const CPoint& point) override;
    void OnMouseMove(const CPoint& point) override;
    bool OnKeyDown(i32 key, i32 modifiers) override;
    bool OnChar(char16_t character, i32 modifiers) override;
    bool OnKeyUp(i32 key, i32 modifiers) override;
    CAppearance* GetAppearance() override { return &m_appearance; }
    // 15 indent text, 16 text, 17 read-only, 22 alignment, 28 blink period;
    // the rest goes to CPanel.
    void ApplySkinAttribute(u8 id, const CStr& value) override;

    // Emits m_onTextChanged.
    virtual void OnTextChanged();
    // Counts the caret phase down (0 becomes 1) and repaints: after a change
    // the caret shows for two ticks, then blinks.
    virtual void OnCaretTick();

    // Stores a different text, measures it, and puts the caret at its end
    // (at 0 in a right-to-left language); announces the change.
    void SetText(const CStr& text);
    const CStr& GetText() const { return m_text; }
    // Moves the caret (clamped to the text); with extend, the selection runs
    // from the anchor to the new caret. Scrolls the caret into view.
    void SetCursorPos(i32 position, bool extend);
    // Anchor at the end, caret at 0.
    void SelectAll();

    i32 GetCaret() const { return m_caret; }
    i32 GetSelectionAnchor() const { return m_anchor; }
    i32 GetSelectionLength() const { return m_selectionLength; }
    i32 GetScroll() const { return m_scroll; }
    u8 GetCaretPhase() const { return m_caretPhase; }
    i32 GetBlinkPeriod() const { return m_blinkPeriod; }
    u8 GetAlignment() const { return m_alignment; }
    const CStr& GetIndentText() const { return m_indentText; }
    bool IsReadOnly() const { return (m_editFlags & kFlagReadOnly) != 0; }
    void SetReadOnly(bool readOnly);
    u8 GetEditFlags() const { return m_editFlags; }
    // The measured left edges of the positions (length + 1 entries).
    const std::vector<i32>& GetOffsets();
    CTimer* GetTimer() const { return m_timer; }

    // Set by the owner; no skin attribute.
    u8 m_password = 0;        // show one "*" per character
    i32 m_inputMode = 0;      // handed to the input method on focus
    i32 m_maximumLength = 0;  // 0: no limit

    CSignalPtr<void()> m_onTextChanged;

private:
    // The font of the normal state's text style, which measures the text.
    CFontHandle* MeasuringFont() const;
    // What the box shows before reordering: the text, or one "*" per character.
    CStr ShownText() const;
    void MeasureOffsets();
    void MeasureIfDirty()
    {
        if (m_offsetsDirty)
            MeasureOffsets();
    }
    // offsets[i], with i clamped to the array.
    i32 OffsetAt(i32 i) const;
    i32 TextLength() const { return static_cast<i32>(m_text.GetLength()); }
    // The position nearest to a pointer's x (own coordinates).
    i32 HitPosition(i32 x);
    // A move by the user: caret placed, caret shown, box repainted.
    void MoveCaret(i32 position, bool extend);
    bool HasSelection() const { return m_selectionLength != 0; }
    void DeleteSelection();
    // Removes one character at index, leaves the caret at caretAfter, and
    // announces the change.
    void DeleteCharacter(i32 index, i32 caretAfter);
    // The back deletion of key 27; true when it deleted a selection.
    bool BackDelete();
    void OpenInputMethod();
    void ReleaseTimer();
    bool HoldsFocus() const { return IsOnFocusPath() && !GetFocusedChild(); }

    CAppearance m_appearance;
    u8 m_editFlags = 0;
    u8 m_caretPhase = 0; // 0 hidden, 1 or 2 shown
    u8 m_alignment = 0;
    CStr m_text;
    CStr m_indentText; // only its width is used: the left indent and the caret's right margin
    CTimer* m_timer = nullptr; // one reference
    CConnectionPtr m_timerConnection;
    i32 m_caret = 0;
    i32 m_blinkPeriod = 500;
    i32 m_scroll = 0;
    i32 m_anchor = 0;
    i32 m_selectionLength = 0; // caret - anchor
    std::vector<i32> m_offsets = std::vector<i32>(1, 0);
    u8 m_offsetsDirty = 1;
    // Whether the last key-down of key 27 deleted a selection; its key-up
    // answers the same and deletes nothing.
    u8 m_backKeyHandled = 0;
};
