/*
 * Keeps the control tree, its rectangles and its named resources, and draws the tree. Changes to
 * resources or to the parent only clear the resolved mark; the next Draw sees that, binds fonts
 * and appearances again through lookups that climb the ancestors, and then paints back to front.
 * Attaching, detaching and clearing all go through DetachFromParent, which keeps both child lists
 * and the focus path consistent. The maps own their images and text styles and hold one reference
 * per font, while lookups hand out borrowed pointers, so replacing a resource must make the
 * descendants resolve again.
 */
#include "gui/control.h"

#include "gui/desktop.h"
#include "gui/font_handle.h"
#include "gui/resource_provider.h"

#include <algorithm>

namespace
{
void EraseFrom(std::vector<CControl*>& list, CControl* control)
{
    list.erase(std::remove(list.begin(), list.end(), control), list.end());
}

// A rectangle moved by (-dx, -dy): into the coordinates of a child at (dx, dy).
CRect IntoChild(const CRect& rect, const CRect& child)
{
    return {ClampToI32(static_cast<i64>(rect.left) - child.left), ClampToI32(static_cast<i64>(rect.top) - child.top),
            ClampToI32(static_cast<i64>(rect.right) - child.left),
            ClampToI32(static_cast<i64>(rect.bottom) - child.top)};
}

} // namespace

CControl::CControl() = default;

// The derived part is already gone here, so virtual calls made by ClearSkin reach the base
// versions. The provider is cleared first so that ClearSkin does not announce resources for a
// control that is being destroyed.
CControl::~CControl()
{
    CDesktop::ForgetControl(this);
    m_provider = nullptr;
    CControl::ClearSkin();
}

// ---- Signals of the base behaviour ----

void CControl::OnResourcesApplied()
{
    m_flags |= kFlagResourcesApplied;
    CSignal::EmitNoArgs(m_onResourcesApplied);
}

void CControl::OnResized()
{
    CSignal::EmitNoArgs(m_onResized);
}

void CControl::OnFocusGained()
{
    Invalidate(false);
    CSignal::EmitNoArgs(m_onFocusGained);
}

void CControl::OnFocusLost()
{
    Invalidate(false);
    CSignal::EmitNoArgs(m_onFocusLost);
}

void CControl::OnPressOutside()
{
    CSignal::EmitNoArgs(m_onPressOutside);
}

void CControl::OnClick()
{
    CSignal::EmitNoArgs(m_onClicked);
    CControl* self = this;
    CSignal::EmitOneArg(self, m_onClickedSender);
}

bool CControl::OnChar(char16_t character, i32 modifiers)
{
    (void)character;
    (void)modifiers;
    // The base reports characters as handled, while OnKeyUp reports releases as not handled, so
    // that an ancestor may still be asked about them.
    return true;
}

bool CControl::OnKeyUp(i32 key, i32 modifiers)
{
    (void)key;
    (void)modifiers;
    return false;
}

void CControl::PreviewKeyDown(i32 key, i32 modifiers)
{
    (void)key;
    (void)modifiers;
}

void CControl::PreviewChar(char16_t character, i32 modifiers)
{
    (void)character;
    (void)modifiers;
}

void CControl::PreviewKeyUp(i32 key, i32 modifiers)
{
    (void)key;
    (void)modifiers;
}

void CControl::DrawImage(CRect& out, const CImageEntry* entry, const CRect& placement, const CRect& clip,
                         u8 alignment)
{
    (void)entry;
    (void)placement;
    (void)clip;
    (void)alignment;
    out = {};
}

void CControl::DrawText(const CStr& text, CTextStyle* style, const CRect& placement, const CRect& clip, u8 flags)
{
    (void)text;
    (void)style;
    (void)placement;
    (void)clip;
    (void)flags;
}

void CControl::InvalidateRect(i32 left, i32 top, i32 right, i32 bottom)
{
    (void)left;
    (void)top;
    (void)right;
    (void)bottom;
}

// ---- Tree ----

void CControl::DetachFromParent(CControl* newParent)
{
    CControl* old = m_parent;
    if (!old)
        return;
    EraseFrom(old->m_children, this);
    EraseFrom(old->m_zOrder, this);
    // Must come before OnFocusGained below, so that the old parent no longer has a focused child
    // when it is told that the focus is back.
    if (old->m_focusedChild == this)
        old->m_focusedChild = nullptr;
    const bool wasOnPath = IsOnFocusPath();
    if (!wasOnPath && !newParent)
    {
        // Detached for good: the control becomes its own active root.
        m_parent = nullptr;
        // The parent link is cleared first, so that focus handlers run by this call already see a
        // root. A control that was on the path needs no such call: it keeps its flag.
        SetActiveChain(this, true);
    }
    if (wasOnPath)
        old->OnFocusGained(); // the focus goes back to the old parent
    m_parent = nullptr;
}

void CControl::SetParent(CControl* parent)
{
    if (parent == m_parent)
        return;
    // The walk starts at the new parent itself, so making a control its own parent is refused as
    // well. It has to run before anything is detached, so a refusal leaves the tree as it was.
    for (const CControl* p = parent; p; p = p->m_parent)
    {
        if (p == this)
            return; // the tree would become a cycle
    }
    // Lookups will climb through other ancestors from now on, so earlier bindings no longer count.
    m_resolved = 0;
    DetachFromParent(parent);
    m_parent = parent;
    if (parent)
    {
        parent->m_children.push_back(this);
        parent->m_zOrder.push_back(this);
        // Attaching does not bring the focus along; the control joins the new tree off the path.
        m_flags &= static_cast<u8>(~kFlagOnFocusPath);
        SetResourceProvider(parent->m_provider);
    }
    // Also reached on a detach, where the control keeps the provider it had.
    if (m_provider)
        ApplyResources();
    ApplyLayout();
}

void CControl::ClearSkin()
{
    ClearAppearance();
    // The child's ClearSkin detaches it and so shortens this list, which is why the loop takes the
    // front child each time instead of iterating.
    while (!m_children.empty())
    {
        CControl* child = m_children.front();
        const bool member = child->IsMember();
        child->ClearSkin();
        if (!m_children.empty() && m_children.front() == child)
            child->SetParent(nullptr); // an override that kept it attached
        // By now the child has no parent and no children, so the ClearSkin in its destructor has
        // no tree work left.
        if (!member)
            delete child;
    }
    if (m_parent)
    {
        DetachFromParent(nullptr);
        if (m_provider)
            ApplyResources();
        ApplyLayout();
    }
    // Comes after the children are cleared, because their styles and appearances may point into
    // these maps.
    ClearResources();
    m_resolved = 0;
    m_provider = nullptr;
}

void CControl::ClearResources()
{
    for (auto& [name, font] : m_fonts)
    {
        if (font)
            font->Release();
    }
    m_fonts.clear();
    m_images.clear();
    m_textStyles.clear();
    m_imageNames.clear();
}

// ---- Geometry ----

void CControl::SetRect(const CRect& rect)
{
    StoreRect(rect, /*repaint=*/true);
}

void CControl::SetRectNoRepaint(const CRect& rect)
{
    StoreRect(rect, /*repaint=*/false);
}

void CControl::StoreRect(const CRect& rect, bool repaint)
{
    if (rect == m_rect)
        return;
    // The old area is given in the parent's coordinates and has to be reported before m_rect
    // changes. The new area is reported further down in the control's own coordinates.
    if (repaint && m_parent)
        m_parent->InvalidateRect(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
    m_rect = rect;
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->ApplyLayout();
    if (repaint)
        InvalidateRect(0, 0, GetWidth(), GetHeight());
    // Without a provider the size changes silently; OnResized is not called.
    if (m_provider)
        OnResized();
}

CPoint CControl::GetScreenPos() const
{
    // Summed in 64 bits and clamped once at the end, so large offsets that cancel out do no harm.
    // The root's own offset counts too: a button at (10, 20) in a root dialog at (100, 50) gives
    // (110, 70).
    i64 x = 0;
    i64 y = 0;
    for (const CControl* c = this; c; c = c->m_parent)
    {
        x += c->m_rect.left;
        y += c->m_rect.top;
    }
    return {ClampToI32(x), ClampToI32(y)};
}

bool CControl::ContainsPoint(const CPoint& point) const
{
    return IsShown() && point.x >= 0 && point.x < GetWidth() && point.y >= 0 && point.y < GetHeight();
}

void CControl::BringToFront(CControl* child)
{
    // Ancestors are raised first, each within its own parent. Only the z-order changes, m_children
    // keeps the order of attachment, and no repaint is requested. A child that is not in the list,
    // null included, just raises this control.
    if (m_parent)
        m_parent->BringToFront(this);
    auto it = std::find(m_zOrder.begin(), m_zOrder.end(), child);
    if (it != m_zOrder.end())
    {
        m_zOrder.erase(it);
        m_zOrder.push_back(child);
    }
}

// ---- State ----

void CControl::SetFlag(u8 bits, bool on)
{
    if (on)
        m_flags |= bits;
    else
        m_flags &= static_cast<u8>(~bits);
}

bool CControl::IsShown() const
{
    for (const CControl* c = this; c; c = c->m_parent)
    {
        if (!c->IsVisible())
            return false;
    }
    return true;
}

void CControl::SetVisible(bool visible)
{
    if (visible == IsVisible())
        return;
    SetFlag(kFlagVisible, visible);
    // Asks for the repaint without testing IsShown, since after hiding that test would fail and
    // the area would stay as it was.
    Invalidate(false);
}

void CControl::Enable(bool enable)
{
    if (enable == IsEnabled())
        return;
    SetFlag(kFlagEnabled, enable);
    // The deepest control on the focus path stays on it while disabled. It is only told that it
    // lost the focus, and gains it again when enabled.
    if (IsOnFocusPath() && !m_focusedChild)
    {
        if (enable)
            OnFocusGained();
        else
            OnFocusLost();
    }
    Invalidate(false);
}

void CControl::Invalidate(bool onlyIfShown)
{
    if (onlyIfShown && !IsShown())
        return;
    InvalidateRect(0, 0, GetWidth(), GetHeight());
}

// ---- Resources ----

void CControl::MarkChildrenUnresolved()
{
    // Descendants may hold pointers into this control's resource maps (a text
    // style's font, an appearance's image entries); once one of those
    // resources is destroyed they resolve again before they next draw.
    for (size_t i = 0; i < m_children.size(); ++i)
    {
        m_children[i]->m_resolved = 0;
        m_children[i]->MarkChildrenUnresolved();
    }
}

void CControl::AddImage(const CStr& name, std::unique_ptr<CImageEntry> entry)
{
    // Only a destroyed entry can have left pointers in descendants, so they are marked only when
    // the name was in use.
    const bool replaced = m_images.erase(name) > 0;
    if (entry)
        m_images[name] = std::move(entry);
    m_resolved = 0;
    if (replaced)
        MarkChildrenUnresolved();
}

void CControl::AddFont(const CStr& name, CFontHandle* font)
{
    bool replaced = false;
    auto it = m_fonts.find(name);
    if (it != m_fonts.end())
    {
        if (it->second)
            it->second->Release();
        m_fonts.erase(it);
        replaced = true;
    }
    if (font)
        m_fonts[name] = font;
    m_resolved = 0;
    if (replaced)
    {
        // The control's own styles may point to the released handle too.
        for (auto& [styleName, style] : m_textStyles)
            style->font = nullptr;
        MarkChildrenUnresolved();
    }
}

void CControl::AddTextStyle(const CStr& name, std::unique_ptr<CTextStyle> style)
{
    const bool replaced = m_textStyles.erase(name) > 0;
    if (style)
        m_textStyles[name] = std::move(style);
    m_resolved = 0;
    if (replaced)
        MarkChildrenUnresolved();
}

void CControl::SetImage(const CStr& slot, const CStr& imageName)
{
    if (imageName.IsNotEmpty())
    {
        auto it = m_imageNames.find(slot);
        // Setting the same name again keeps the resolved mark and so avoids a needless rebind.
        if (it == m_imageNames.end() || it->second != imageName)
        {
            m_imageNames[slot] = imageName;
            m_resolved = 0;
        }
    }
    else if (m_imageNames.erase(slot) > 0)
    {
        m_resolved = 0;
    }
}

CStr CControl::MapImageName(const CStr& name) const
{
    if (name.IsEmpty())
        return name;
    // Other first letters skip the map, so a slot stored under such a name would not be found. The
    // mapping is a single step: the result is not mapped again at this level.
    const char16_t first = name[0];
    if (first != u'_' && first != u'b' && first != u'c')
        return name;
    auto it = m_imageNames.find(name);
    return it != m_imageNames.end() ? it->second : name;
}

// The translated name is carried upwards. If a button maps "_btn_back" to "ok_back", its ancestors
// are searched for "ok_back"; a result that again starts with "_", "b" or "c" can be mapped once
// more by an ancestor. The entry still belongs to the map it was found in.
CImageEntry* CControl::FindImage(const CStr& name) const
{
    CStr current = name;
    for (const CControl* c = this; c; c = c->m_parent)
    {
        current = c->MapImageName(current);
        auto it = c->m_images.find(current);
        if (it != c->m_images.end())
            return it->second.get();
    }
    return nullptr;
}

// Climbs like FindImage and adds no reference, so the caller must not release the handle.
CFontHandle* CControl::FindFont(const CStr& name) const
{
    CStr current = name;
    for (const CControl* c = this; c; c = c->m_parent)
    {
        current = c->MapImageName(current);
        auto it = c->m_fonts.find(current);
        if (it != c->m_fonts.end())
            return it->second;
    }
    return nullptr;
}

CTextStyle* CControl::FindTextStyle(const CStr& name) const
{
    CStr current = name;
    for (const CControl* c = this; c; c = c->m_parent)
    {
        current = c->MapImageName(current);
        auto it = c->m_textStyles.find(current);
        if (it != c->m_textStyles.end())
            return it->second.get();
    }
    return nullptr;
}

void CControl::SetResourceProvider(ResourceProvider* provider)
{
    m_provider = provider;
    // Children are served first, and each level's ApplyResources then descends its whole subtree
    // again. OnResourcesApplied can therefore run several times per control, three times for a
    // grandchild, and overrides must tolerate that. A null provider is passed down without
    // applying anything.
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->SetResourceProvider(provider);
    OnResourceProviderChanged();
    if (provider)
        ApplyResources();
}

i32 CControl::GetDpi() const
{
    return m_provider ? m_provider->GetDpi() : kDefaultDpi;
}

void CControl::ApplyResources()
{
    // The control is placed before its children, whose anchors are measured against its rectangle.
    if (m_autoLayout)
        ApplyLayout();
    OnResourcesApplied();
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->ApplyResources();
}

void CControl::ResolveResources()
{
    // Returns without looking at the children; a child that was marked alone is resolved by its
    // own Draw.
    if (m_resolved)
        return;
    // Fonts are bound before UpdateAppearance. A font name that no ancestor knows leaves null in
    // the style.
    for (auto& [name, style] : m_textStyles)
        style->font = FindFont(style->fontName);
    UpdateAppearance();
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->ResolveResources();
    if (m_provider)
        ApplyResources();
    m_resolved = 1;
}

void CControl::GetPieceSize(CSize& out, const CImageEntry* entry, const CSize& area, u8 flags) const
{
    out = {};
    const ImagePiece* piece = SelectImagePiece(entry, area, flags, GetDpi());
    if (piece)
        out = FitImageSize(*piece, area, flags);
}

void CControl::GetNaturalPieceSize(CSize& out, const CImageEntry* entry) const
{
    GetPieceSize(out, entry, CSize{}, align::kLeft | align::kTop);
}

// ---- Drawing ----

void CControl::Draw(const CRect& clip)
{
    // Has to precede the clipping below, because resolving can apply the layout and change the
    // size.
    if (!m_resolved)
        ResolveResources();
    const CRect area = IntersectRect(clip, CRect{0, 0, GetWidth(), GetHeight()});
    if (area.IsEmpty() || !IsVisible())
        return;
    Paint();
    for (size_t i = 0; i < m_zOrder.size(); ++i)
    {
        CControl* child = m_zOrder[i];
        // Visibility is asked again for each child, so drawing stops if this control or an
        // ancestor is hidden along the way. The clip is moved into the child's coordinates: for a
        // child at left 30, an area from 0 to 100 becomes -30 to 70.
        if (child->IsVisible() && IsShown())
            child->Draw(IntoChild(area, child->m_rect));
    }
}

// ---- Tree helpers ----

void CollectDescendants(const CControl* control, std::vector<CControl*>& out)
{
    if (!control)
        return;
    for (CControl* child : control->GetChildren())
    {
        out.push_back(child);
        CollectDescendants(child, out);
    }
}

void SaveChildLayout(const CControl* control, std::vector<ChildLayoutRecord>& out)
{
    std::vector<CControl*> descendants;
    CollectDescendants(control, descendants);
    for (const CControl* d : descendants)
    {
        ChildLayoutRecord record;
        record.rect = d->GetRect();
        record.shown = d->IsShown() ? 1 : 0;
        record.visibleAndEnabled = d->IsVisibleAndEnabled() ? 1 : 0;
        out.push_back(record);
    }
}

void RestoreChildLayout(CControl* control, const std::vector<ChildLayoutRecord>& records)
{
    std::vector<CControl*> descendants;
    CollectDescendants(control, descendants);
    // Records are matched by position alone, so the tree must have the same shape as when it was
    // saved. With unequal counts the surplus is ignored.
    const size_t count = std::min(descendants.size(), records.size());
    for (size_t i = 0; i < count; ++i)
    {
        // Storing a rectangle lays out that control's children again. As parents come before their
        // descendants, each child's recorded rectangle is written afterwards and wins.
        descendants[i]->SetRectNoRepaint(records[i].rect);
        // Keeps a later ApplyResources from replacing the restored rectangle with the anchored
        // one.
        descendants[i]->SetAutoLayout(false);
    }
}
