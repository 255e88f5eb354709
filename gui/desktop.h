// The desktop: the root of the control tree, parent of every shown dialog.
// It receives the touches and keys the application frame translates from the
// platform's input, keeps the control that took a press until the finger is
// lifted, collects the dirty rectangle and repaints it into the back buffer,
// and holds the shared cache of skin images and the control factory.
//
// There is one process-wide desktop (Instance()); tests make their own.
// Main thread only.
//
// In: touches (OnMouseDown/Move/Up in desktop coordinates) and keys
// (CControl::DispatchKeyDown / DispatchChar / DispatchKeyUp on the desktop;
// Windows virtual-key numbers; modifiers bit 0 Shift, 1 Alt, 2 Ctrl) from the
// application frame; the graphics context and the skin files (SkinFiles,
// skin_files.h, which the skin resource locator implements). Out: the focus
// path (control_focus.cpp: SetActiveChain, SetFocusedChild, SetFocus,
// MoveFocus in reading order, Tab and arrows at the root), previews to every
// control, then handlers from the focused leaf up; PressAt and the capture
// (moves and the release go to the pressed control, a click only when lifted
// over it, or wherever with SetClicksOnAnyRelease); the dirty rectangle
// (clamped, NotifyRectChanged), PaintDirtyRect (draw, ApplyGamma, empty),
// drawing clipped to the dirty rectangle; GetImage / DropImage (a cache of
// CImage made from 12-byte heads, pixels read later through the skin files'
// whole-file read that SetGraphics installs); the control factory
// (RegisterControlType, CreateControl).
//
// Safety: the busy guard drops touches that arrive inside a touch handler
// (a modal loop run from one lifts it for its own frames: SuspendTouchGuard); a
// control destroyed between press and release (or inside its own press
// handler) is forgotten, never called (~CControl tells ForgetControl;
// CControlWatch guards calls into a control).
#pragma once

#include "gui/control.h"

#include <map>

class CGraphics;
class CImage;
class SkinFiles;

// Tells whether a control was destroyed while the watch was in scope: code
// that calls into a control and then uses it again checks first.
class CControlWatch
{
public:
    explicit CControlWatch(CControl* control);
    ~CControlWatch();
    CControlWatch(const CControlWatch&) = delete;
    CControlWatch& operator=(const CControlWatch&) = delete;

    bool Died() const { return m_died; }

private:
    friend class CDesktop;
    CControl* m_control;
    bool m_died = false;
    CControlWatch* m_outer;
};

class CDesktop : public CControl
{
public:
    using ControlCreator = CControl* (*)();
    // The head length asked of the skin files for an image lookup.
    static constexpr u32 kImageHeadSize = 12;

    CDesktop();
    ~CDesktop() override;

    static CDesktop& Instance();

    // The screen graphics context. Images made by GetImage read their pixels
    // later through the skin files' whole-file read, which this installs in
    // the context.
    void SetGraphics(CGraphics* graphics);
    CGraphics* GetGraphics() const { return m_graphics; }
    void SetSkinFiles(SkinFiles* files) { m_skinFiles = files; }
    SkinFiles* GetSkinFiles() const { return m_skinFiles; }

    // ---- Slots ----
    // The desktop has no content of its own.
    void Paint() override {}
    // Empties the image cache, then clears the tree as any control does.
    void ClearSkin() override;
    // Draw into the back buffer, clipped to the dirty rectangle.
    void DrawImage(CRect& out, const CImageEntry* entry, const CRect& placement, const CRect& clip,
                   u8 alignment) override;
    void DrawText(const CStr& text, CTextStyle* style, const CRect& placement, const CRect& clip,
                  u8 flags) override;
    // Grows the dirty rectangle (clamped to the desktop) and tells the
    // graphics context, which asks the frame for a repaint.
    void InvalidateRect(i32 left, i32 top, i32 right, i32 bottom) override;
    // Touch input in desktop coordinates. A touch that arrives while another
    // touch handler runs (through a nested message loop) is dropped.
    void OnMouseDown(const CPoint& point) override;
    void OnMouseUp(const CPoint& point) override;
    void OnMouseMove(const CPoint& point) override;

    // ---- Services ----
    // The skin image of that name with one reference for the caller, from
    // the cache or made from the file's head; null when it cannot be read
    // (not cached, so the next request tries again).
    CImage* GetImage(const CStr& name);
    // Releases the cache's reference and forgets the name.
    void DropImage(const CStr& name);
    size_t ImageCacheSize() const { return m_imageCache.size(); }

    // The control factory: a creator per type name.
    void RegisterControlType(const CStr& type, ControlCreator creator);
    // A new control of the type, or null for a type without a creator.
    CControl* CreateControl(const CStr& type);

    // Draws everything that overlaps the dirty rectangle, back to front,
    // applies the display gamma to it and empties it.
    void PaintDirtyRect();
    const CRect& GetDirtyRect() const { return m_dirty; }

    CControl* GetCaptured() const { return m_captured; }
    // A modal loop sets the pressed control aside (null) and puts it back.
    void SetCaptured(CControl* control) { m_captured = control; }

    // Told by the control destructor, so that no desktop keeps a press on a
    // control that is gone and every watch of it knows.
    static void ForgetControl(CControl* control);

    // A modal dialog run from inside a touch handler takes touches of its
    // own: the guard is lifted for its frames and put back afterwards.
    i32 SuspendTouchGuard()
    {
        const i32 busy = m_busy;
        m_busy = 0;
        return busy;
    }
    void RestoreTouchGuard(i32 busy) { m_busy = busy; }

private:
    void BeginBusy() { m_busy = 1; }
    void EndBusy();
    void ReleaseImages();

    i32 m_busy = 0;
    CControl* m_captured = nullptr;
    CPoint m_capturedOrigin;
    CRect m_dirty;
    CGraphics* m_graphics = nullptr;
    SkinFiles* m_skinFiles = nullptr;
    std::map<CStr, CImage*> m_imageCache; // one reference each
    std::map<CStr, ControlCreator> m_factory;
    CDesktop* m_nextDesktop = nullptr; // the list of live desktops
};

// The graphics of the desktop a control belongs to; null when it is on none
// or the desktop has none. Images a control makes at run time draw there.
CGraphics* GraphicsOf(const CControl& control);

