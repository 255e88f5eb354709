// CButton (skin types "button", "checkbox", "radio"): a push button, a check
// box or a radio button, drawn from a background, a mark or contents image
// and a caption. CRadioGroup makes a set of buttons mutually exclusive.
//
// The button keeps its own look (pressed while held, checked) and its
// checked state; its action is the click signal of CControl, which the
// desktop emits after a release inside the button, or Enter/Space released
// on a focused button.
//
// Visual states: 0 normal, 1 checked, 2 pressed, 3 checked and pressed,
// 4 disabled, 5 disabled and checked. Skin slots per state (0..5):
//   background  "_btn_back"  (…_p pressed, …_d disabled)       push buttons
//   contents    "btn_contents" (…_p, …_d, …_dc)                 push buttons
//   check mark  "_chb_mark" (…_c, …_p, …_cp, …_d, …_dc)          check boxes
//   radio mark  "_rdb_mark" (same suffixes)                      radio buttons
//   caption     "_btn_caption" (same suffixes)                   every kind
// A missing slot draws nothing.
//
// Skin attributes: 1 text / caption, 2 spacer, 3 centre, 4 beside, 5 kind,
// 6 keep aspect, 7 click on press, 8 multi-line, 22 alignment. Looks: six,
// from "_btn_back", "btn_contents", "_chb_mark", "_rdb_mark", "_btn_caption"
// and their "_c", "_p", "_cp", "_d", "_dc" forms; Enter and Space press and
// click; m_onCheckChanged. CRadioGroup keeps one checked at a time; a button
// destroyed before its group is passed over, not touched. Labels
// ("_lbl_back", "_lbl_caption", "_d" when disabled; never hit) are in
// label.h, pictures ("_pct_back", "contents") in picture.h.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/trackable.h"
#include "core/types.h"
#include "gui/appearance.h"
#include "gui/panel.h"

#include <vector>

class CButton : public CPanel
{
public:
    enum Kind : i32
    {
        kPush = 0,
        kRadio = 1,
        kCheckBox = 2,
    };
    // State bits.
    static constexpr i32 kChecked = 1;
    static constexpr i32 kPressed = 2;
    // Layout flag bits.
    static constexpr u8 kLayoutCentre = 1;       // centre image and caption together
    static constexpr u8 kLayoutClickOnPress = 2; // a press acts at once
    static constexpr u8 kLayoutKeepAspect = 4;   // the image keeps its aspect ratio
    static constexpr u8 kLayoutMultiLine = 8;    // multi-line caption

    CButton();
    ~CButton() override;

    void ClearAppearance() override;
    void UpdateAppearance() override;
    void Paint() override;
    bool HitTest(const CPoint& point) override { return ContainsPoint(point); }
    void OnMouseDown(const CPoint& point) override;
    void OnMouseUp(const CPoint& point) override;
    void OnMouseMove(const CPoint& point) override;
    // Enter (13) and Space (32) press the button; their release clicks it.
    bool OnKeyDown(i32 key, i32 modifiers) override;
    bool OnKeyUp(i32 key, i32 modifiers) override;
    CAppearance* GetAppearance() override { return &m_appearance; }
    // 1 caption, 2 spacer text, 3 centre, 4 beside, 5 kind, 6 keep aspect
    // ratio, 7 click on press, 8 multi-line; the rest goes to CPanel.
    void ApplySkinAttribute(u8 id, const CStr& value) override;

    // After the checked bit changed, with the new and the old state bits;
    // emits m_onCheckChanged.
    virtual void OnCheckChanged(i32 newState, i32 oldState);

    // Sets or clears the checked bit; a change is announced and repainted.
    void SetChecked(bool checked);
    bool IsChecked() const { return (m_state & kChecked) != 0; }
    bool IsPressed() const { return (m_state & kPressed) != 0; }
    i32 GetState() const { return m_state; }
    i32 GetKind() const { return m_kind; }
    // The kind as skin attribute 5 sets it: "button", "checkbox" or "radio".
    void SetKindName(const CStr& kind);

    void SetCaption(const CStr& caption);
    const CStr& GetCaption() const { return m_caption; }
    void SetSpacerText(const CStr& spacer) { m_spacer = spacer; }
    const CStr& GetSpacerText() const { return m_spacer; }
    bool IsBeside() const { return m_beside != 0; }
    void SetBeside(bool beside) { m_beside = beside ? 1 : 0; }
    u8 GetLayoutFlags() const { return m_layout; }
    void SetLayoutFlag(u8 bit, bool on);

    // The visual state Paint uses now (0..5).
    i32 GetVisualState() const;

    CSignalPtr<void()> m_onCheckChanged;

protected:
    // Sets or clears the pressed bit, repainting on a change.
    void SetPressed(bool pressed);
    // What a release after a press does to the checked bit: a radio button
    // becomes checked, a check box toggles.
    void ApplyRelease();
    // Sets the state bits; a change of the checked bit is announced, and any
    // change repainted.
    void ChangeState(i32 state);
    // On the focus path with no focused child.
    bool HoldsFocus() const { return IsOnFocusPath() && !GetFocusedChild(); }

    CAppearance m_appearance;
    i32 m_kind = kPush;
    i32 m_state = 0;
    CStr m_spacer;
    CStr m_caption;
    u8 m_beside = 0;
    u8 m_layout = kLayoutCentre;
};

// A set of buttons of which at most one is checked: checking one unchecks
// the others. The group neither owns nor deletes its buttons; a button that
// is destroyed before the group is passed over.
class CRadioGroup : public virtual CTrackable
{
public:
    CRadioGroup() = default;
    ~CRadioGroup() override = default;
    CRadioGroup(const CRadioGroup&) = delete;
    CRadioGroup& operator=(const CRadioGroup&) = delete;

    void AddButton(CButton* button);
    size_t ButtonCount() const { return m_buttons.size(); }

private:
    struct Member
    {
        CButton* button;
        CConnectionPtr connection; // the group's link into the button's signal
    };
    // The exclusion handler, bound to the button that announced a change.
    void OnButtonCheckChanged(CButton* button);
    bool IsAlive(const Member& member) const;

    std::vector<Member> m_buttons;
};
