// The focus path of the control tree: the controls from the root down the
// focused-child pointers, the deepest of which has the keyboard focus.
#include "gui/control.h"

void CControl::SetActiveChain(CControl* c, bool on)
{
    if (!c)
        return;
    CControl* last = c;
    c->SetFlag(kFlagOnFocusPath, on);
    while (last->m_focusedChild)
    {
        last = last->m_focusedChild;
        last->SetFlag(kFlagOnFocusPath, on);
    }
    if (on)
        last->OnFocusGained();
    else
        last->OnFocusLost();
}

bool CControl::MoveFocus(i32 mode)
{
    // A plain control has nothing to move the focus to.
    (void)mode;
    return false;
}

bool CControl::OnKeyDown(i32 key, i32 modifiers)
{
    // Only the root moves the focus with Tab and the arrow keys; any other
    // control leaves the key to its ancestors.
    if (m_parent)
        return false;
    constexpr i32 kForward = 5;  // forward, visible and enabled controls only
    constexpr i32 kBackward = 6; // backward, visible and enabled controls only
    switch (key)
    {
    case 9: // Tab, Shift+Tab
        MoveFocus((modifiers & 1) ? kBackward : kForward);
        return true;
    case 37: // left
    case 38: // up
        MoveFocus(kBackward);
        return true;
    case 39: // right
    case 40: // down
        MoveFocus(kForward);
        return true;
    default:
        return false;
    }
}
