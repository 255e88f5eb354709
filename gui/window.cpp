#include "gui/window.h"

namespace
{
const char16_t kDialogBackSlot[] = u"_dlg_back";
}

CWindow::~CWindow()
{
    m_provider = nullptr;
    CWindow::ClearSkin();
}

void CWindow::ClearAppearance()
{
    m_appearance.Clear();
}

void CWindow::UpdateAppearance()
{
    m_appearance.Init(/*states=*/1, /*images=*/1, /*textStyles=*/0, /*frames=*/0);
    m_appearance.SetImage(0, 0, FindImage(kDialogBackSlot));
}

void CWindow::ClearSkin()
{
    CPanel::ClearSkin();
    // Deleting an owned control detaches it from wherever it still hangs.
    std::vector<std::unique_ptr<CControl>> owned;
    owned.swap(m_owned);
    owned.clear();
}

bool CWindow::MoveFocus(i32 mode)
{
    if (CPanel::MoveFocus(mode))
        return true;
    if (m_children.empty())
        return false;
    // Past the last (or before the first) control: start again at the other end.
    CControl::SetFocusedChild(this, nullptr);
    return CPanel::MoveFocus(mode);
}

void CWindow::AddOwnedControl(std::unique_ptr<CControl> control)
{
    if (!control)
        return;
    control->SetMember(true);
    m_owned.push_back(std::move(control));
}
