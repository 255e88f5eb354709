// Key navigation of the main menu, for devices driven by hardware keys
// (g_bSmartphone). The focus index f names what has the keyboard focus, with
// n the number of item buttons on the page:
//
//     0 .. n-1  the icon button "menuButton<f>"
//     n         "okButton"
//     n + 1     "navL"
//     n + 2     "navR"
//     < 0       nothing yet (-2 after the buttons were made and at the start
//               of a back step, -3 after an activation past the list)
//
// Right and Tab go forward and left and Shift+Tab backward in a ring over the
// item buttons, "navL", "navR" and "okButton"; up and down move through the
// rows of the grid (the keyboard rows). Item buttons whose text label is
// hidden or disabled are skipped; "navL" and "navR" only count while shown.
#include "dialogs/menus/main_menu_dialog.h"
#include "gui/screen_flags.h"

#include <algorithm>

namespace
{
constexpr int kKeyTab = 9;
constexpr int kKeyEnter = 13;
constexpr int kKeySpace = 32;
constexpr int kKeyLeft = 37;
constexpr int kKeyUp = 38;
constexpr int kKeyRight = 39;
constexpr int kKeyDown = 40;
// Enter and Space look for the focused touch area among the first positions only.
constexpr i32 kEnterPositions = 6;

enum class Step
{
    None,
    Forward,
    Backward,
    Up,
    Down,
};

Step StepForKey(int key, int flags)
{
    switch (key)
    {
    case kKeyRight:
        return Step::Forward;
    case kKeyTab:
        return (flags & 1) ? Step::Backward : Step::Forward;
    case kKeyLeft:
        return Step::Backward;
    case kKeyUp:
        return Step::Up;
    case kKeyDown:
        return Step::Down;
    default:
        return Step::None;
    }
}
} // namespace

i32 CMainMenuDialog::ItemButtonsOnPage() const
{
    return std::min(m_count - m_first, GetPositionCount());
}

bool CMainMenuDialog::IsPositionFocusable(i32 position)
{
    const CMenuButtonSet* set = GetButtonSet(position);
    if (!set)
        return false;
    const CLabel& text = set->m_text;
    return text.IsVisible() && text.IsEnabled() && text.GetParent() && text.GetParent()->IsShown();
}

size_t CMainMenuDialog::RowOf(i32 position, i32& rowStart) const
{
    rowStart = 0;
    size_t row = 0;
    while (row < m_keyboardRows.size() && position >= rowStart + m_keyboardRows[row])
        rowStart += m_keyboardRows[row++];
    return row;
}

void CMainMenuDialog::FocusIndexControl()
{
    const i32 n = ItemButtonsOnPage();
    CControl* target = nullptr;
    if (m_focusIndex == n)
        target = &m_okButton;
    else if (m_focusIndex == n + 1)
        target = &m_navL;
    else if (m_focusIndex == n + 2)
        target = &m_navR;
    else if (CMenuButtonSet* set = GetButtonSet(m_focusIndex))
        target = &set->m_icon;
    if (target)
        CControl::SetFocus(target, CControl::kFocusNone);
}

bool CMainMenuDialog::MoveFocus(int key, int flags)
{
    if (!g_bSmartphone)
        return false;
    const i32 n = ItemButtonsOnPage();
    const Step step = StepForKey(key, flags);
    if (n < 1 || step == Step::None)
        return false;
    i32& f = m_focusIndex;
    const i32 ok = n;
    const i32 navL = n + 1;
    const i32 navR = n + 2;
    auto navShown = [&](i32 index) {
        return (index == navL && m_navL.IsShown()) || (index == navR && m_navR.IsShown());
    };
    auto isNav = [&](i32 index) { return index == navL || index == navR; };

    // The forward and backward searches past item buttons that cannot take the focus.
    auto skipForward = [&] {
        while (f < n && !IsPositionFocusable(f))
            f = f + 1 == n ? navL : f + 1;
    };
    auto skipBackward = [&] {
        while (f < n && !IsPositionFocusable(f))
            f = f - 1 < 0 ? ok : f - 1;
    };

    if (f < 0)
        f = ok;
    else
    {
        switch (step)
        {
        case Step::Forward:
            if (f == ok || f > navR)
                f = 0;
            else
            {
                f++;
                if (f == ok) // from the last item button past "okButton"
                    f = navL;
                else if (f > navR)
                    f = ok;
            }
            skipForward();
            if (isNav(f) && !navShown(f))
                f = ok;
            break;
        case Step::Backward:
            if (f == ok)
                f = navR;
            else if (f > navR)
                f = 0;
            else
            {
                f--;
                if (f == ok) // from "navL" past "okButton"
                    f = n - 1;
                else if (f < 0)
                    f = ok;
            }
            skipBackward();
            if (isNav(f) && !navShown(f))
                f = n - 1;
            break;
        case Step::Up:
            if (f == ok)
                f = navR;
            else if (f > navR)
                f = 0;
            else if (isNav(f))
                f = n - 1;
            else
            {
                // The row that holds f, and the same column one row up.
                i32 rowStart = 0;
                const size_t row = RowOf(f, rowStart);
                if (row == 0 || row >= m_keyboardRows.size())
                    f = ok;
                else
                {
                    const i32 above = m_keyboardRows[row - 1];
                    f = rowStart - above + std::min(f - rowStart, above - 1);
                }
            }
            skipBackward();
            if (isNav(f) && !navShown(f))
                f = n - 1;
            break;
        case Step::Down:
            if (f == ok || f > navR)
                f = 0;
            else if (isNav(f))
                f = ok;
            else
            {
                i32 rowStart = 0;
                const size_t row = RowOf(f, rowStart);
                f = row < m_keyboardRows.size() ? f + m_keyboardRows[row] : n;
                if (f >= n)
                    f = navL;
            }
            skipForward();
            if (isNav(f) && !navShown(f))
                f = ok;
            break;
        case Step::None:
            break;
        }
    }
    FocusIndexControl();
    return true;
}

void CMainMenuDialog::SetFocusIndex(i32 target)
{
    if (!g_bSmartphone || target == m_focusIndex || target < 0 || target > m_count + 3)
        return;
    // From no focus (-2) the first step lands on "okButton" and the steps
    // then go backward from there.
    const bool forward = m_focusIndex <= target && m_focusIndex != kNoFocus;
    i32 steps = GetPositionCount() + 5;
    do
    {
        if (!MoveFocus(forward ? kKeyRight : kKeyLeft, 0))
            break;
    } while (--steps > 0 && (forward ? m_focusIndex < target : m_focusIndex > target));
}

bool CMainMenuDialog::OnKeyDown(i32 key, i32 modifiers)
{
    if (g_bSmartphone && (key == kKeyEnter || key == kKeySpace))
    {
        const i32 positions = std::min(GetPositionCount(), kEnterPositions);
        for (i32 p = 0; p < positions; p++)
        {
            const CButton& area = GetButtonSet(p)->m_touchArea;
            if (area.IsOnFocusPath() && !area.GetFocusedChild())
            {
                ActivateButton(p, /*force=*/false);
                return true;
            }
        }
    }
    return CDialog::OnKeyDown(key, modifiers);
}
