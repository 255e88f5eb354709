// CControl: the base of every element of the user interface, from the
// desktop (the root) through the dialogs to the buttons and lists.
//
// Tree: a control has one parent and a list of children, plus the same
// children in z-order (back to front, the last on top). Its rectangle is in
// its parent's coordinates; points and rectangles passed to its own
// operations are in its own coordinates (origin at its top-left corner).
//
// Resources: four maps by name (image entries, fonts, text styles, and slot
// names such as "_btn_back" mapped to resource names). A lookup that misses
// continues in the ancestors, so a dialog's skin serves all its controls.
//
// Layout: four edge anchors (gui/layout.h) place the control inside its
// parent; they are re-applied when the parent is resized.
//
// Drawing: Draw walks the tree back to front and calls Paint. A control never
// draws directly: Paint issues DrawImage and DrawText, which travel up the
// parents, translated and clipped on the way, to the desktop, which draws
// into the back buffer. InvalidateRect travels the same way and grows the
// desktop's dirty rectangle.
//
// Main thread only.
//
// In: anchor texts and named resources (image entries, fonts, text styles,
// slot names) from the skin reader; the ResourceProvider's dpi
// (resource_provider.h: timers, translation, dpi); g_bRightToLeft;
// CControl::SetScreenWidth from the screen set-up (the width mirroring uses for
// a control without a sized parent). Out: the tree and z-order (SetParent,
// BringToFront), flags (visible, enabled, overflow, mirrorable, focusable), the
// four resource maps with lookup through the ancestors (FindImage, FindFont,
// FindTextStyle; slot names "_...", "b...", "c..."), anchored layout
// (layout.h: ParseAnchors, ApplyLayout, MirrorAnchors; px, pt = dpi/72,
// v = dpi/96; mirroring reads and writes each anchor in its own unit, through
// pixels), Draw (back to front, within the clip), Invalidate / InvalidateRect
// (up to the root), ten signals, CollectDescendants, Save/RestoreChildLayout.
// Derived classes forward DrawImage / DrawText / InvalidateRect to their
// parent; the root (the desktop) draws with DrawImageEntry (image_entry.h:
// SelectImagePiece, FitImageSize) and DrawTextInRect (text_layout.h).
// control_focus.cpp holds the focus path and the key and press dispatch (see
// desktop.h). geometry.h: CPoint, CSize, PointInRect, OffsetRect, the align::
// bits; rect.h: CRect, IntersectRect, UnionRect.
//
// Safety: layout arithmetic is 64-bit and saturates at the 32-bit edges; a
// proportion with a denominator of 0 leaves its edge alone; mirroring uses
// signed arithmetic; SetParent refuses cycles; replacing a resource makes the
// descendants bind again instead of keeping pointers to it.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"
#include "gui/geometry.h"
#include "gui/image_entry.h"
#include "gui/layout.h"
#include "gui/rect.h"
#include "gui/text_layout.h"

#include <map>
#include <memory>
#include <vector>

class CFontHandle;
class ResourceProvider;

class CControl
{
public:
    // Flag bits.
    static constexpr u8 kFlagOnFocusPath = 0x01; // on the active focus path; a detached control is its own root
    static constexpr u8 kFlagResourcesApplied = 0x02;
    static constexpr u8 kFlagVisible = 0x04;
    static constexpr u8 kFlagEnabled = 0x08;
    static constexpr u8 kFlagOverflow = 0x10;   // drawing not clipped to the control; presses that miss reach it
    static constexpr u8 kFlagMirrorable = 0x20; // mirrored for right-to-left languages
    static constexpr u8 kFlagFocusable = 0x40;

    // The dpi used until a resource provider says otherwise.
    static constexpr i32 kDefaultDpi = 96;

    CControl();
    virtual ~CControl();
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    // ---- Overridable behaviour ----
    // Forgets the control's appearance (bound skin resources).
    virtual void ClearAppearance() {}
    // Rebinds the appearance to the named resources.
    virtual void UpdateAppearance() {}
    virtual void OnResourceProviderChanged() {}
    // Draws the control's own content through DrawImage and DrawText.
    virtual void Paint() = 0;
    // Marks the resources applied and emits m_onResourcesApplied.
    virtual void OnResourcesApplied();
    virtual void OnResized();
    // Invalidate(false), then the signal.
    virtual void OnFocusGained();
    virtual void OnFocusLost();
    virtual void OnPressOutside();
    // Emits clicked, then clicked with sender.
    virtual void OnClick();
    // Moves the keyboard focus among the children (mode: 1 forward,
    // 2 backward, +4 only visible and enabled controls).
    virtual bool MoveFocus(i32 mode);
    virtual bool IsFocusable() { return (m_flags & kFlagFocusable) != 0; }
    // Runs on skin reloads and in the destructor: forgets the appearance,
    // clears every child (deleting those the control factory made), detaches
    // the control and destroys its resources.
    virtual void ClearSkin();
    // The drawing contract: each level translates to its parent and clips,
    // until the desktop draws. out receives the rectangle covered. The base
    // draws nothing (out is empty): it is what a control reaches while it is
    // being destroyed, when its own class is already gone.
    virtual void DrawImage(CRect& out, const CImageEntry* entry, const CRect& placement, const CRect& clip,
                           u8 alignment);
    virtual void DrawText(const CStr& text, CTextStyle* style, const CRect& placement, const CRect& clip,
                          u8 flags);
    virtual void InvalidateRect(i32 left, i32 top, i32 right, i32 bottom);
    virtual CRect GetRect() const { return m_rect; }
    // Paints the control and its children back to front, within clip (in the
    // control's coordinates).
    virtual void Draw(const CRect& clip);
    virtual bool HitTest(const CPoint& point) { return ContainsPoint(point); }
    virtual void OnMouseDown(const CPoint& point) { (void)point; }
    virtual void OnMouseUp(const CPoint& point) { (void)point; }
    virtual void OnMouseMove(const CPoint& point) { (void)point; }
    // Keys: key codes are the Windows virtual-key numbers; modifiers bit 0
    // Shift, bit 1 Alt, bit 2 Ctrl. The result tells whether it was handled.
    virtual bool OnKeyDown(i32 key, i32 modifiers);
    virtual bool OnChar(char16_t character, i32 modifiers);
    virtual bool OnKeyUp(i32 key, i32 modifiers);
    virtual void PreviewKeyDown(i32 key, i32 modifiers);
    virtual void PreviewChar(char16_t character, i32 modifiers);
    virtual void PreviewKeyUp(i32 key, i32 modifiers);

    // ---- Tree and geometry ----
    // Moves the control under a new parent (null detaches it), on top of its
    // new siblings. A parent that is the control itself or one of its
    // descendants is refused.
    void SetParent(CControl* parent);
    CControl* GetParent() const { return m_parent; }
    // Points the parent link without attaching the control: no list of the
    // parent changes. The skin reader uses it while it reads a control's own
    // sections, so that lookups by name reach the parent, the dialog and the
    // desktop before the control is attached; it sets the link back to null
    // before attaching with SetParent.
    void SetParentLink(CControl* parent) { m_parent = parent; }
    const std::vector<CControl*>& GetChildren() const { return m_children; }
    const std::vector<CControl*>& GetZOrder() const { return m_zOrder; }
    CControl* GetFocusedChild() const { return m_focusedChild; }

    // Stores the rectangle, re-lays out the children and repaints the old and
    // the new area. Nothing happens for the current rectangle.
    void SetRect(const CRect& rect);
    // The same without repainting.
    void SetRectNoRepaint(const CRect& rect);
    i32 GetWidth() const { return ClampToI32(m_rect.Width()); }
    i32 GetHeight() const { return ClampToI32(m_rect.Height()); }
    // The top-left corner in desktop coordinates.
    CPoint GetScreenPos() const;
    // Shown, and 0 <= x < width, 0 <= y < height.
    bool ContainsPoint(const CPoint& point) const;
    // Brings this control to the front of its parent (up to the root), then
    // the child to the front of this control.
    void BringToFront(CControl* child);

    // ---- State ----
    void SetVisible(bool visible);
    void Enable(bool enable);
    bool IsVisible() const { return (m_flags & kFlagVisible) != 0; }
    bool IsEnabled() const { return (m_flags & kFlagEnabled) != 0; }
    // Visible, and so is every ancestor.
    bool IsShown() const;
    bool IsVisibleAndEnabled() const { return IsVisible() && IsEnabled(); }
    bool IsOnFocusPath() const { return (m_flags & kFlagOnFocusPath) != 0; }
    u8 GetFlags() const { return m_flags; }
    void SetFlag(u8 bits, bool on);
    bool IsClickThrough() const { return m_clickThrough != 0; }
    void SetClickThrough(bool on) { m_clickThrough = on ? 1 : 0; }
    // A press that began on the control reports its click on release wherever
    // the pen is lifted (the desktop skips the hit test).
    bool ClicksOnAnyRelease() const { return m_clickOnAnyRelease != 0; }
    void SetClicksOnAnyRelease(bool on) { m_clickOnAnyRelease = on ? 1 : 0; }
    bool IsResolved() const { return m_resolved != 0; }
    bool GetAutoLayout() const { return m_autoLayout != 0; }
    void SetAutoLayout(bool on) { m_autoLayout = on ? 1 : 0; }
    // A member control belongs to its owner; a non-member (made by the control
    // factory) is deleted by its parent when the parent's skin is cleared.
    bool IsMember() const { return m_member != 0; }
    void SetMember(bool member) { m_member = member ? 1 : 0; }

    // Repaints the whole control; with onlyIfShown, only when it is shown.
    void Invalidate(bool onlyIfShown);

    // ---- Resources ----
    // Each replaces (and destroys) what was stored under the name; a null
    // value only removes. AddFont takes over one reference of the handle.
    void AddImage(const CStr& name, std::unique_ptr<CImageEntry> entry);
    void AddFont(const CStr& name, CFontHandle* font);
    void AddTextStyle(const CStr& name, std::unique_ptr<CTextStyle> style);
    // Maps a slot name to a resource name; an empty name removes the slot.
    void SetImage(const CStr& slot, const CStr& imageName);
    // Names starting with "_", "b" or "c" are looked up in the slot map.
    CStr MapImageName(const CStr& name) const;
    // Lookups through the ancestors; null when the root misses too.
    CImageEntry* FindImage(const CStr& name) const;
    CFontHandle* FindFont(const CStr& name) const;
    CTextStyle* FindTextStyle(const CStr& name) const;

    // Installs the provider in the control and all its descendants, then
    // applies the resources.
    void SetResourceProvider(ResourceProvider* provider);
    ResourceProvider* GetResourceProvider() const { return m_provider; }
    // The provider's dpi, or kDefaultDpi without a provider.
    i32 GetDpi() const;
    // Binds text styles to their fonts and appearances to their resources,
    // once after each change.
    void ResolveResources();
    // Re-applies the layout (when automatic) and announces the resources, for
    // the control and its descendants.
    void ApplyResources();
    // The size at which the entry's best piece is drawn into an area.
    void GetPieceSize(CSize& out, const CImageEntry* entry, const CSize& area, u8 flags) const;
    // The same for an empty area, left and top aligned: the piece by dpi alone.
    void GetNaturalPieceSize(CSize& out, const CImageEntry* entry) const;

    // ---- Layout ----
    // Reads four anchors from a skin text (gui/layout.h), mirrors them for a
    // right-to-left language and applies them.
    void ParseAnchors(const CStr& text);
    // Places the control by its anchors; needs a parent and a provider.
    void ApplyLayout();
    // Rewrites the horizontal anchors for the mirrored position.
    void MirrorAnchors();
    enum AnchorEdge
    {
        kAnchorLeft = 0,
        kAnchorTop = 1,
        kAnchorRight = 2,
        kAnchorBottom = 3,
    };
    const EdgeAnchor& GetAnchor(AnchorEdge edge) const { return m_anchors[edge]; }
    void SetAnchor(AnchorEdge edge, const EdgeAnchor& anchor) { m_anchors[edge] = anchor; }
    // The screen width that mirroring uses for a control without a sized
    // parent; the application sets it with the screen. 0 until then.
    static void SetScreenWidth(i32 width);
    static i32 GetScreenWidth();

    // ---- Focus path ----
    // Focus modes of MoveFocus and SetFocus: the low two bits say where the
    // focus goes (0 nowhere new, 1 forward, 2 backward, 3 stay), bit 2 limits
    // the search to visible and enabled controls. Tab and the arrow keys use
    // kFocusForward | kFocusShownOnly and kFocusBackward | kFocusShownOnly.
    static constexpr i32 kFocusNone = 0;
    static constexpr i32 kFocusForward = 1;
    static constexpr i32 kFocusBackward = 2;
    static constexpr i32 kFocusStay = 3;
    static constexpr i32 kFocusShownOnly = 4;

    // Sets the on-path flag of c and of every control down its focused-child
    // chain; the deepest one gains (on) or loses the focus.
    static void SetActiveChain(CControl* c, bool on);
    // Records child as c's focused child (null: c itself is to be the
    // deepest), climbing towards the root until a control on the active path
    // is reached. The old path below that meeting point loses the focus, the
    // new one gains it.
    static void SetFocusedChild(CControl* c, CControl* child);
    // Gives the focus to c or, when c has focusable descendants, moves it
    // among them by the mode. False when c cannot take it.
    static bool SetFocus(CControl* c, i32 mode);
    // True when any descendant, searched depth first, is focusable.
    bool HasFocusableDescendant();
    // The order focus moves in: ascending top, then ascending left.
    static bool ReadingOrderLess(const CControl* a, const CControl* b);

    // ---- Input dispatch ----
    // Keys enter at the root (the desktop): the root and every descendant see
    // the preview first, then the deepest control of the focus path and its
    // ancestors are asked in turn, skipping hidden or disabled ones, until one
    // handles the key.
    static void DispatchKeyDown(CControl* c, i32 key, i32 modifiers);
    static void DispatchChar(CControl* c, char16_t character, i32 modifiers);
    static void DispatchKeyUp(CControl* c, i32 key, i32 modifiers);
    // The preview on this control and every descendant, in pre-order,
    // hidden ones included.
    void BroadcastPreviewKeyDown(i32 key, i32 modifiers);
    void BroadcastPreviewChar(char16_t character, i32 modifiers);
    void BroadcastPreviewKeyUp(i32 key, i32 modifiers);
    // Finds the control a press at point (in c's coordinates) lands on, from
    // the topmost visible and enabled child down, delivers OnMouseDown and
    // the pressed signal to it and returns it; null when nothing takes it.
    // Controls with the overflow flag hear of presses that miss them.
    static CControl* PressAt(CControl* c, const CPoint& point, bool deliver);

    // ---- Signals ----
    CSignalPtr<void()> m_onResourcesApplied;
    CSignalPtr<void()> m_onFocusGained;
    CSignalPtr<void()> m_onFocusLost;
    CSignalPtr<void()> m_onPressOutside;
    CSignalPtr<void()> m_onResized;
    CSignalPtr<void()> m_onClicked;
    CSignalPtr<void(CControl*)> m_onClickedSender;
    CSignalPtr<void(const CPoint&)> m_onPressed;
    CSignalPtr<void(const CPoint&)> m_onDragged;
    CSignalPtr<void(const CPoint&)> m_onReleased;

protected:
    // Takes the control out of its parent's lists and hands the focus back
    // to the parent; the parent pointer becomes null.
    void DetachFromParent(CControl* newParent);

    CControl* m_parent = nullptr;
    CRect m_rect;
    std::vector<CControl*> m_children; // in the order of attachment
    std::vector<CControl*> m_zOrder;   // back to front
    CControl* m_focusedChild = nullptr;
    std::map<CStr, std::unique_ptr<CImageEntry>> m_images;
    std::map<CStr, CFontHandle*> m_fonts; // one reference each
    std::map<CStr, std::unique_ptr<CTextStyle>> m_textStyles;
    std::map<CStr, CStr> m_imageNames;
    u8 m_flags = kFlagOnFocusPath | kFlagVisible | kFlagEnabled | kFlagMirrorable;
    u8 m_clickThrough = 0;
    u8 m_clickOnAnyRelease = 0;
    u8 m_resolved = 0;
    u8 m_autoLayout = 1;
    ResourceProvider* m_provider = nullptr;
    u8 m_member = 1;
    EdgeAnchor m_anchors[4];

private:
    void StoreRect(const CRect& rect, bool repaint);
    void ClearResources();
    void MarkChildrenUnresolved();
};

// Every descendant in pre-order: each child followed by its own descendants.
void CollectDescendants(const CControl* control, std::vector<CControl*>& out);

// The layout of one descendant as SaveChildLayout records it.
struct ChildLayoutRecord
{
    CRect rect;
    u8 shown = 0;
    u8 visibleAndEnabled = 0;
};

void SaveChildLayout(const CControl* control, std::vector<ChildLayoutRecord>& out);
// Gives the descendants their recorded rectangles (without repainting) and
// switches their automatic layout off; visibility is not restored.
void RestoreChildLayout(CControl* control, const std::vector<ChildLayoutRecord>& records);
