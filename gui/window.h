// CWindow: a skinned panel with its own appearance (the "_dlg_back" image)
// and a list of controls it owns, which can name its member controls for the
// skin reader: each element of a skin file whose name the window knows is
// bound to that member instead of a control made by the factory.
#pragma once

#include "gui/panel.h"

#include <memory>
#include <vector>

class CWindow : public CPanel
{
public:
    CWindow() = default;
    ~CWindow() override;

    // Empties the appearance (nothing is freed).
    void ClearAppearance() override;
    // One state with one image: "_dlg_back".
    void UpdateAppearance() override;
    // The CPanel behaviour, then deletes the owned controls.
    void ClearSkin() override;
    // Moves the focus among the children and wraps around at either end.
    bool MoveFocus(i32 mode) override;
    // Unlike a plain panel, a window is hit where it is shown.
    bool HitTest(const CPoint& point) override { return ContainsPoint(point); }
    CAppearance* GetAppearance() override { return &m_appearance; }

    // The member control bound to a skin element name, or null.
    virtual CControl* GetControlByName(const CStr& name) = 0;

    // Takes a control into the owned list; it becomes a member (its parent
    // never deletes it) and is deleted when the window clears its skin.
    void AddOwnedControl(std::unique_ptr<CControl> control);
    size_t OwnedControlCount() const { return m_owned.size(); }

protected:
    CAppearance m_appearance;
    std::vector<std::unique_ptr<CControl>> m_owned;
};
