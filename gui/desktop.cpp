/*
 * Routes touches to the control that was pressed, gathers changed areas into one dirty rectangle
 * for repainting, and shares skin images by name. A press picks the captured control and its
 * origin; moves and the release then go to it in its own coordinates until the release clears the
 * capture. Live desktops and watches sit in two global lists, through which a dying control is
 * struck from captures and reported to code still using it. Graphics and skin files must both be
 * set before new images can be made.
 */
#include "gui/desktop.h"

#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/image_entry.h"
#include "gui/skin_files.h"
#include "gui/text_layout.h"

namespace
{
// Every live desktop, so that a dying control can be dropped from the one
// that holds a press on it.
CDesktop* g_desktops = nullptr;
// The watches in scope, innermost first.
CControlWatch* g_watches = nullptr;
} // namespace

// Pushes itself on the front of the list, so nested watches, even on the same control, each get
// their own mark.
CControlWatch::CControlWatch(CControl* control) : m_control(control), m_outer(g_watches)
{
    g_watches = this;
}

CControlWatch::~CControlWatch()
{
    // Watches end in the reverse order they began (they live on the stack).
    g_watches = m_outer;
}

CDesktop::CDesktop()
{
    m_nextDesktop = g_desktops;
    g_desktops = this;
}

CDesktop::~CDesktop()
{
    // Walking the links rather than the nodes lets the head and a middle entry be unlinked the
    // same way.
    for (CDesktop** p = &g_desktops; *p; p = &(*p)->m_nextDesktop)
    {
        if (*p == this)
        {
            *p = m_nextDesktop;
            break;
        }
    }
    // The installed reader captures this desktop, so it must not stay in a context that may
    // outlive it.
    if (m_graphics)
        m_graphics->SetImageFileReader(nullptr);
    ReleaseImages();
    m_factory.clear();
    m_captured = nullptr;
}

CDesktop& CDesktop::Instance()
{
    static CDesktop desktop;
    return desktop;
}

// Runs while the control is being destroyed, so the pointer is only compared, never followed. The
// search does not stop at a match, since several watches may name the same control.
void CDesktop::ForgetControl(CControl* control)
{
    for (CDesktop* d = g_desktops; d; d = d->m_nextDesktop)
    {
        if (d->m_captured == control)
            d->m_captured = nullptr;
    }
    for (CControlWatch* w = g_watches; w; w = w->m_outer)
    {
        if (w->m_control == control)
            w->m_died = true;
    }
}

void CDesktop::SetGraphics(CGraphics* graphics)
{
    if (m_graphics && m_graphics != graphics)
        m_graphics->SetImageFileReader(nullptr);
    m_graphics = graphics;
    if (m_graphics)
    {
        // The skin files are looked up at each read, so SetSkinFiles may be called after this or
        // change them later.
        m_graphics->SetImageFileReader([this](const CStr& name, CStrA& bytes)
                                       { return m_skinFiles && m_skinFiles->LoadImageFile(name, bytes); });
    }
}

void CDesktop::ReleaseImages()
{
    for (auto& [name, image] : m_imageCache)
        image->Release();
    m_imageCache.clear();
}

void CDesktop::ClearSkin()
{
    ReleaseImages();
    CControl::ClearSkin();
}

// ---- Drawing ----

void CDesktop::DrawImage(CRect& out, const CImageEntry* entry, const CRect& placement, const CRect& clip,
                         u8 alignment)
{
    out = DrawImageEntry(entry, placement, IntersectRect(clip, m_dirty), alignment, GetDpi());
}

void CDesktop::DrawText(const CStr& text, CTextStyle* style, const CRect& placement, const CRect& clip, u8 flags)
{
    DrawTextInRect(style, text, flags, placement, IntersectRect(clip, m_dirty));
}

void CDesktop::InvalidateRect(i32 left, i32 top, i32 right, i32 bottom)
{
    const CRect rect{left, top, right, bottom};
    // The union is cut to the desktop's bounds: with a right edge of 800, a change spanning 780 to
    // 900 adds only 780 to 800. The graphics context is still told the uncut rectangle.
    m_dirty = UnionRect(m_dirty, rect);
    m_dirty.left = std::max(m_dirty.left, m_rect.left);
    m_dirty.top = std::max(m_dirty.top, m_rect.top);
    m_dirty.right = std::min(m_dirty.right, m_rect.right);
    m_dirty.bottom = std::min(m_dirty.bottom, m_rect.bottom);
    if (m_graphics)
        m_graphics->NotifyRectChanged(rect);
}

void CDesktop::PaintDirtyRect()
{
    if (m_dirty.IsEmpty())
        return;
    const CRect area = m_dirty;
    Draw(area);
    if (m_graphics)
        m_graphics->ApplyGamma(area);
    // Emptied only now because DrawImage and DrawText clip against it during Draw.
    m_dirty.right = m_dirty.left;
    m_dirty.bottom = m_dirty.top;
}

// ---- Touch ----

void CDesktop::EndBusy()
{
    // A handler may have lifted the guard to 0 already; left at -1, the count would make the touch
    // handlers drop later input.
    if (--m_busy < 0)
        m_busy = 0;
}

void CDesktop::OnMouseDown(const CPoint& point)
{
    if (m_busy != 0)
        return;
    BeginBusy();
    // A second press replaces the first.
    m_captured = nullptr;
    m_captured = PressAt(this, point, /*deliver=*/true);
    // Taken once at the press, so later points stay relative to this origin even if the control
    // moves meanwhile.
    if (m_captured)
        m_capturedOrigin = m_captured->GetScreenPos();
    EndBusy();
}

void CDesktop::OnMouseMove(const CPoint& point)
{
    if (m_busy != 0)
        return;
    BeginBusy();
    if (CControl* c = m_captured)
    {
        // With the origin at (100, 40), a touch at (130, 55) becomes (30, 15). The subtraction is
        // done in 64 bits so that extreme coordinates clamp instead of overflowing.
        const CPoint local{ClampToI32(static_cast<i64>(point.x) - m_capturedOrigin.x),
                           ClampToI32(static_cast<i64>(point.y) - m_capturedOrigin.y)};
        c->OnMouseMove(local);
        // If the handler destroyed the control, ForgetControl has cleared the capture, and c must
        // not be touched.
        if (m_captured == c)
            CSignal::EmitOneArg(local, c->m_onDragged);
    }
    EndBusy();
}

void CDesktop::OnMouseUp(const CPoint& point)
{
    if (m_busy != 0)
        return;
    BeginBusy();
    if (CControl* c = m_captured)
    {
        const CPoint local{ClampToI32(static_cast<i64>(point.x) - m_capturedOrigin.x),
                           ClampToI32(static_cast<i64>(point.y) - m_capturedOrigin.y)};
        // Each step checks that the control still exists: a handler may
        // close the dialog it belongs to.
        c->OnMouseUp(local);
        if (m_captured == c)
            CSignal::EmitOneArg(local, c->m_onReleased);
        if (m_captured == c && !c->IsClickThrough() && (c->ClicksOnAnyRelease() || c->HitTest(local)))
            c->OnClick();
        m_captured = nullptr;
    }
    EndBusy();
}

// ---- Image cache ----

CImage* CDesktop::GetImage(const CStr& name)
{
    auto it = m_imageCache.find(name);
    if (it != m_imageCache.end())
    {
        it->second->AddRef();
        return it->second;
    }
    if (!m_skinFiles || !m_graphics)
        return nullptr;
    CStrA head;
    if (!m_skinFiles->LoadImageHead(name, head, kImageHeadSize))
        return nullptr;
    CImage* image = m_graphics->CreateImage(name, head);
    if (!image)
        return nullptr;
    // The cache keeps the reference the new image came with; the AddRef below is the caller's own.
    m_imageCache[name] = image;
    image->AddRef();
    return image;
}

void CDesktop::DropImage(const CStr& name)
{
    auto it = m_imageCache.find(name);
    if (it == m_imageCache.end())
        return;
    it->second->Release();
    m_imageCache.erase(it);
}

// ---- Factory ----

void CDesktop::RegisterControlType(const CStr& type, ControlCreator creator)
{
    // A null creator removes the type, so CreateControl never calls through a null pointer.
    if (creator)
        m_factory[type] = creator;
    else
        m_factory.erase(type);
}

CControl* CDesktop::CreateControl(const CStr& type)
{
    auto it = m_factory.find(type);
    return it != m_factory.end() ? it->second() : nullptr;
}

CGraphics* GraphicsOf(const CControl& control)
{
    const CControl* root = &control;
    while (root->GetParent())
        root = root->GetParent();
    // The topmost parent need not be a desktop: a detached dialog is its own root and gives null.
    if (const auto* desktop = dynamic_cast<const CDesktop*>(root))
        return desktop->GetGraphics();
    return nullptr;
}
