// CEditButton (skin type "editbutton"): an edit box with a small button at
// its right edge, for a field whose button opens a further editor. The text
// and its signals are those of the edit part; the button part's click signal
// is the control's action, which the owning dialog connects.
//
// Skin slot: "_cmb_btn" sizes the button (scaled to the edit box's height);
// the button part draws "_edb_btn" as its contents.
#pragma once

#include "core/trackable.h"
#include "gui/appearance.h"
#include "gui/button.h"
#include "gui/edit.h"
#include "gui/panel.h"

class CEditButton : public CPanel, public virtual CTrackable
{
public:
    CEditButton();
    ~CEditButton() override;

    void ClearAppearance() override;
    void UpdateAppearance() override;
    // Maps the button's contents to "_edb_btn", adopts both parts and lays
    // them out.
    void OnResourcesApplied() override;
    // Lays out, then emits the resized signal.
    void OnResized() override;
    // Presses go to the parts.
    bool HitTest(const CPoint& point) override
    {
        (void)point;
        return false;
    }
    CAppearance* GetAppearance() override { return &m_appearance; }
    // 15, 16 and 17 go to the edit part first; every id then goes to CPanel.
    void ApplySkinAttribute(u8 id, const CStr& value) override;

    // Edit part (0, 0, w, h) fitted to its font, minus the button's width at
    // the right; the button takes that width at the edit's height.
    void Layout();

    CEdit& GetEdit() { return m_edit; }
    CButton& GetButton() { return m_button; }

private:
    CAppearance m_appearance;
    CButton m_button;
    CEdit m_edit;
};
