// The focus path of the control tree (the controls from the root down the
// focused-child pointers, the deepest of which has the keyboard focus), focus
// moves in reading order, and the dispatch of keys and presses.
#include "gui/control.h"
#include "gui/desktop.h"

#include <algorithm>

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

void CControl::SetFocusedChild(CControl* c, CControl* child)
{
    bool changed = false;
    while (c)
    {
        if (c->IsOnFocusPath() && c->m_focusedChild == child)
            return;
        // Only a change at the level where the climb ends is activated.
        changed = false;
        if (c->m_focusedChild != child)
        {
            if (c->m_focusedChild)
                SetActiveChain(c->m_focusedChild, false);
            c->m_focusedChild = child;
            changed = true;
        }
        if (c->IsOnFocusPath())
            break;
        child = c;
        c = c->m_parent;
    }
    // A tree whose root is off the path (never the case for the desktop or a
    // detached control) ends the climb without activating anything.
    if (c && changed && c->m_focusedChild)
        SetActiveChain(c->m_focusedChild, true);
}

bool CControl::HasFocusableDescendant()
{
    for (size_t i = 0; i < m_children.size(); ++i)
    {
        CControl* child = m_children[i];
        if (child->IsFocusable() || child->HasFocusableDescendant())
            return true;
    }
    return false;
}

bool CControl::SetFocus(CControl* c, i32 mode)
{
    if (!c)
        return false;
    if (!c->HasFocusableDescendant())
    {
        if ((mode & kFocusShownOnly) && !c->IsVisibleAndEnabled())
            return false;
        if (!c->IsFocusable())
            return false;
        SetFocusedChild(c, nullptr);
        return true;
    }
    const i32 m = mode & 3;
    if (m == kFocusNone && c->m_focusedChild)
    {
        // Re-asserts the focus that was there.
        SetFocus(c->m_focusedChild, mode);
        return true;
    }
    if (m == kFocusStay)
        return true;
    // The search starts afresh; with kFocusNone it finds nothing.
    c->m_focusedChild = nullptr;
    c->MoveFocus(mode);
    return true;
}

bool CControl::ReadingOrderLess(const CControl* a, const CControl* b)
{
    if (a->m_rect.top != b->m_rect.top)
        return a->m_rect.top < b->m_rect.top;
    return a->m_rect.left < b->m_rect.left;
}

bool CControl::MoveFocus(i32 mode)
{
    if (!IsOnFocusPath() && !HasFocusableDescendant())
    {
        // A leaf outside the path takes the focus when it can.
        const bool focusable = IsFocusable();
        if (focusable)
            SetFocus(this, mode);
        return focusable;
    }
    const i32 m = mode & 3;
    if (m == kFocusNone)
        return true;
    if (m == kFocusStay)
        return false;

    std::vector<CControl*> sorted = m_children;
    std::stable_sort(sorted.begin(), sorted.end(), ReadingOrderLess);
    CControl* focused = IsOnFocusPath() ? m_focusedChild : nullptr;
    // Nested containers move inside themselves first.
    if (focused && focused->MoveFocus(mode))
        return true;

    auto candidate = [mode](CControl* child)
    { return !((mode & kFocusShownOnly) && !child->IsVisibleAndEnabled()) && child->MoveFocus(mode); };
    if (m == kFocusForward)
    {
        auto it = sorted.begin();
        if (focused)
        {
            it = std::find(sorted.begin(), sorted.end(), focused);
            if (it != sorted.end())
                ++it;
        }
        for (; it != sorted.end(); ++it)
        {
            if (candidate(*it))
                return true;
        }
        return false;
    }
    auto it = sorted.rbegin();
    if (focused)
    {
        it = std::find(sorted.rbegin(), sorted.rend(), focused);
        if (it != sorted.rend())
            ++it;
    }
    for (; it != sorted.rend(); ++it)
    {
        if (candidate(*it))
            return true;
    }
    return false;
}

bool CControl::OnKeyDown(i32 key, i32 modifiers)
{
    // Only the root moves the focus with Tab and the arrow keys; any other
    // control leaves the key to its ancestors.
    if (m_parent)
        return false;
    constexpr i32 kForward = kFocusForward | kFocusShownOnly;
    constexpr i32 kBackward = kFocusBackward | kFocusShownOnly;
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

// ---- Key dispatch ----

void CControl::BroadcastPreviewKeyDown(i32 key, i32 modifiers)
{
    PreviewKeyDown(key, modifiers);
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->BroadcastPreviewKeyDown(key, modifiers);
}

void CControl::BroadcastPreviewChar(char16_t character, i32 modifiers)
{
    PreviewChar(character, modifiers);
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->BroadcastPreviewChar(character, modifiers);
}

void CControl::BroadcastPreviewKeyUp(i32 key, i32 modifiers)
{
    PreviewKeyUp(key, modifiers);
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->BroadcastPreviewKeyUp(key, modifiers);
}

namespace
{
// The walk shared by the three key events: previews from every parentless
// control on the way down, then the handlers from the deepest control up.
template <class Preview, class Handle>
void DispatchKey(CControl* c, Preview preview, Handle handle)
{
    CControl* deepest = nullptr;
    for (CControl* x = c; x; x = x->GetFocusedChild())
    {
        if (!x->GetParent())
            preview(x);
        deepest = x;
    }
    for (CControl* x = deepest; x; x = x->GetParent())
    {
        if (x->IsVisibleAndEnabled() && handle(x))
            return;
    }
}
} // namespace

void CControl::DispatchKeyDown(CControl* c, i32 key, i32 modifiers)
{
    DispatchKey(
        c, [&](CControl* x) { x->BroadcastPreviewKeyDown(key, modifiers); },
        [&](CControl* x) { return x->OnKeyDown(key, modifiers); });
}

void CControl::DispatchChar(CControl* c, char16_t character, i32 modifiers)
{
    DispatchKey(
        c, [&](CControl* x) { x->BroadcastPreviewChar(character, modifiers); },
        [&](CControl* x) { return x->OnChar(character, modifiers); });
}

void CControl::DispatchKeyUp(CControl* c, i32 key, i32 modifiers)
{
    DispatchKey(
        c, [&](CControl* x) { x->BroadcastPreviewKeyUp(key, modifiers); },
        [&](CControl* x) { return x->OnKeyUp(key, modifiers); });
}

// ---- Presses ----

CControl* CControl::PressAt(CControl* c, const CPoint& point, bool deliver)
{
    if (!c)
        return nullptr;
    const bool inside = c->ContainsPoint(point);
    // Over a copy: a handler may reorder or detach the children.
    const std::vector<CControl*> zOrder = c->m_zOrder;
    for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it)
    {
        CControl* child = *it;
        if (!child->IsVisibleAndEnabled())
            continue;
        const CPoint local{ClampToI32(static_cast<i64>(point.x) - child->m_rect.left),
                           ClampToI32(static_cast<i64>(point.y) - child->m_rect.top)};
        if (CControl* taken = PressAt(child, local, deliver))
            return taken;
    }
    const bool overflow = (c->m_flags & kFlagOverflow) != 0;
    const bool hit = !c->IsClickThrough() && c->HitTest(point);
    if (!hit)
    {
        if (overflow)
            c->OnPressOutside();
        return nullptr;
    }
    if (overflow || (inside && deliver))
    {
        // A control destroyed by its own handlers is not reported as taken.
        CControlWatch watch(c);
        c->OnMouseDown(point);
        if (watch.Died())
            return nullptr;
        CSignal::EmitOneArg(point, c->m_onPressed);
        return watch.Died() ? nullptr : c;
    }
    return nullptr;
}
