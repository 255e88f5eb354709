/*
 * Keeps a tree in which list nodes own items and each item embeds the node of its own sub-tree,
 * and reports changes up that tree. OnChanged calls upward before it emits, so the topmost node's
 * signal fires first and the changed item's last. Code that has already taken an item out of a
 * list clears its m_parent before deleting it, which keeps the destructor from unlinking it again.
 * Choice items use the same paths: they copy the texts of the option that matches the variable,
 * and SetTexts reports the change.
 */
#include "dialogs/menus/menu_item.h"

#include "core/cvar.h"
#include "gui/dialog_manager.h"

#include <algorithm>

// ---- CMenuNode ----

CMenuNode::~CMenuNode()
{
    Clear();
}

CMenuItem* CMenuNode::GetChild(u32 index) const
{
    return index < m_children.size() ? m_children[index] : nullptr;
}

void CMenuNode::AddChild(CMenuItem* item)
{
    if (!item)
        return;
    if (item->m_parent)
    {
        // Its destructor takes it out of its old node.
        delete item;
        return;
    }
    m_children.push_back(item);
    item->m_parent = this;
}

void CMenuNode::RemoveChild(CMenuItem* item)
{
    auto it = std::find(m_children.begin(), m_children.end(), item);
    if (it != m_children.end())
    {
        m_children.erase(it);
        // With the parent cleared, the destructor skips Unlink, so a removal notifies once, at the
        // end.
        item->m_parent = nullptr;
        delete item;
    }
    OnChanged();
}

void CMenuNode::Clear()
{
    // The list is emptied first, so nothing below can reach a child that is
    // being destroyed.
    std::vector<CMenuItem*> children;
    children.swap(m_children);
    for (CMenuItem* child : children)
    {
        child->m_parent = nullptr;
        delete child;
    }
    OnChanged();
}

void CMenuNode::Unlink(CMenuItem* item)
{
    auto it = std::find(m_children.begin(), m_children.end(), item);
    if (it != m_children.end())
        m_children.erase(it);
    OnChanged();
}

void CMenuNode::OnChanged()
{
    if (m_owner)
        m_owner->OnChanged();
    CSignal::EmitNoArgs(m_onChanged);
}

// ---- CMenuItem ----

CMenuItem::CMenuItem(const CStr& icon, const CStr& titleId, const CStr& textId)
    : m_icon(icon), m_titleId(titleId), m_textId(textId)
{
    m_children.m_owner = this;
    CSignal::Connect(m_onActivated, MakeDelegate(this, &CMenuItem::OnActivated));
}

CMenuItem::~CMenuItem()
{
    if (CMenuNode* parent = m_parent)
    {
        // Cleared so that the notification from m_children.Clear() below stops at this item; the
        // old parent hears of the removal once, from Unlink.
        m_parent = nullptr;
        parent->Unlink(this);
    }
    m_children.Clear();
    // The member node is destroyed after this body; it must not call back
    // into an item that is gone by then.
    m_children.m_owner = nullptr;
    m_varConnection.Disconnect();
}

void CMenuItem::OnChanged()
{
    if (m_parent)
        m_parent->OnChanged();
    CSignal::EmitNoArgs(m_onChanged);
}

void CMenuItem::SetParent(CMenuNode* node)
{
    if (node == m_parent)
        return;
    if (CMenuNode* old = m_parent)
    {
        // Out of the old list without being destroyed.
        m_parent = nullptr;
        // AddChild destroys an item that still has a parent, so m_parent must be null before the
        // call below. The old node notifies here; AddChild does not.
        old->Unlink(this);
    }
    if (node)
        node->AddChild(this);
}

void CMenuItem::SetVisible(bool on)
{
    if (on == m_visible)
        return;
    m_visible = on;
    OnChanged();
}

void CMenuItem::SetEnabled(bool on, int updateIcon)
{
    // This return also protects the icon name: disabling "ico_trackend_d" a second time would give
    // "ico_trackend_d_d".
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (updateIcon != 1)
        return;
    CStr icon = MenuIconForState(m_icon, on);
    if (icon != m_icon)
    {
        m_icon = icon;
        OnChanged();
    }
}

void CMenuItem::SetTexts(const CStr& icon, const CStr& titleId, const CStr& textId)
{
    bool changed = false;
    // Pointer pairs let one loop compare and assign all three fields, so several differences still
    // cause a single notification.
    for (auto [field, value] : {std::pair<CStr*, const CStr*>{&m_icon, &icon}, {&m_titleId, &titleId},
                                {&m_textId, &textId}})
    {
        if (*field != *value)
        {
            *field = *value;
            changed = true;
        }
    }
    if (changed)
        OnChanged();
}

void CMenuItem::BindCVar(CVar* var)
{
    // The item keeps a bare pointer and never resets it, so the variable must outlive the item.
    if (m_var || !var || var->TypeId() != kCVarTypeInt)
        return;
    m_varConnection.Disconnect();
    m_var = var;
    m_varConnection.Reset(CSignal::Connect(var->m_onChanged, MakeDelegate(this, &CMenuItem::OnVarChanged)));
    OnChanged();
}

void CMenuItem::OnVarChanged(CVar&)
{
    OnChanged();
}

bool CMenuItem::IsCurrentOption() const
{
    // The cast relies on BindCVar, which accepts only variables of type kCVarTypeInt.
    return m_var && static_cast<const CIntCVar*>(m_var)->Get() == m_optionValue;
}

void CMenuItem::UpdateChoiceDisplay()
{
    if (!m_choice)
        return;
    for (u32 i = 0; i < m_children.GetChildCount(); i++)
    {
        const CMenuItem* option = m_children.GetChild(i);
        if (option->IsCurrentOption())
        {
            // Silent when the texts already match, so repeated calls cause no further
            // notifications.
            SetTexts(option->m_icon, option->m_titleId, option->m_textId);
            return;
        }
    }
}

void CMenuItem::CycleChoice()
{
    const u32 count = m_children.GetChildCount();
    if (!m_choice || count == 0)
        return;
    u32 current = count;
    for (u32 i = 0; i < count; i++)
    {
        if (m_children.GetChild(i)->IsCurrentOption())
        {
            current = i;
            break;
        }
    }
    if (current == count)
        return;
    // The modulo wraps the step: with 3 options, current 2 leads to (2 + 1) % 3 = 0.
    const CMenuItem* next = m_children.GetChild((current + 1) % count);
    CMenuItem* owner = m_children.GetOwner();
    if (!next->m_var || !owner)
        return;
    owner->SetTexts(next->m_icon, next->m_titleId, next->m_textId);
    // Set notifies only when the value changes.
    static_cast<CIntCVar*>(next->m_var)->Set(next->m_optionValue);
    // In use this is the main menu, which has just activated the item.
    CloseTopDialog();
}

// ---- the "_d" rule ----

CStr MenuIconForState(const CStr& icon, bool enabled)
{
    CStr out = icon;
    const u32 n = icon.GetLength();
    if (n == 0)
        return out;
    if (enabled)
    {
        // The last "_" followed by "d".
        for (u32 p = n - 1; p-- > 0;)
        {
            if (icon[p] == u'_' && icon[p + 1] == u'd')
            {
                // In "ico_d_x" (n = 7) the match is at p = 3, p + 4 equals n and a "_" follows, so
                // the result is "ico_x". Only the last "_d" is considered; when it does not
                // qualify, the name stays.
                if (p + 2 == n || (p + 4 == n && icon[p + 2] == u'_'))
                    out.Delete(p, 2);
                break;
            }
        }
        return out;
    }
    // The tests below read the third-last character, so n - 3 must not wrap below zero.
    if (n <= 2)
        return out;
    if (icon[n - 3] != u'_' && icon[n - 2] != u'd')
        out.Append(u"_d");
    else if (icon[n - 3] != u'_' && icon[n - 2] != u'p')
        out.Insert(CStr(u"_d"), n - 3);
    return out;
}
