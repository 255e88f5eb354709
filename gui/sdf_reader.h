// Reading skin dialog files (".sdf", layout in gui/sdf_format.h) into control
// trees.
//
// LoadSkinDialog reads a dialog file into a window: its attributes, its named
// resources (fonts, colour fills, text styles, image slots, image entries)
// and, recursively, its bound controls. A bound control is the member the
// window names for the element (CWindow::GetControlByName) or, failing that,
// a new control from the factory by type name. LoadScreenSkin reads the
// resource section of the screen skin into the desktop, where every dialog's
// lookups by name end.
//
// Skin files are outside input. Every read stays inside the data and inside
// the record it belongs to; the first fault (a string longer than 256
// characters or running past the data, a record longer than what is left, a
// field running past its record, nesting deeper than kSdfMaxDepth) ends the
// reading with a result that says so. What was read before stays in the
// controls. A binding that neither the window nor the factory can bind is
// skipped whole, so its bytes are never taken for the next records.
//
// Main thread only.
//
// In: ".sdf" files and skin images through ResourceLocator (resource_locator.h:
// the fsys folders "/skins_common", "/skin", "/splash" + "dlg/" or "img/", the
// layout suffix set by the screen set-up); the skin host (ISkinHost: desktop
// root, skin files, graphics, image cache, control factory) that the desktop
// installs (CDesktopSkinHost); g_bRightToLeft. Out: LoadSkinDialog,
// LoadScreenSkin (SdfResult; IsUniversalKeyboardSkin), ParseAlignment,
// ParseSkinRect. The controls it fills: CPanel (panel.h: forwarding of
// DrawImage / DrawText / InvalidateRect, generic skin attributes 9-14 and 31,
// the client rectangle inside frame and inset, frames), CAppearance
// (appearance.h: per-state images, text styles, eight-image frames), CWindow
// (window.h: appearance "_dlg_back", owned controls, GetControlByName),
// CDialog and CInputDialog (dialog.h). The skins come from data/skins/*.skin
// through tools/skinc (sdf_format.h is shared with it).
//
// Safety: every read is bounded by the data and by its record's length; the
// first fault (a string over 256 characters or past the data, a record
// overrun, fields past their record, nesting over 64) ends the load with its
// SdfResult and keeps what was read; an element that cannot be bound is
// skipped whole; a member never becomes its own ancestor; "progressbar" falls
// back to the factory's "progress".
#pragma once

#include "core/str.h"
#include "core/types.h"

#include <cstddef>

class CControl;
class CGraphics;
class CDrawable;
class CPanel;
class CWindow;
class CDesktop;
class SkinFiles;

// What the reader uses of the desktop. The desktop serves it; tests serve
// their own.
class ISkinHost
{
public:
    virtual ~ISkinHost() = default;
    // The root of the control tree, to which dialogs attach.
    virtual CControl* GetDesktopControl() = 0;
    // The skin files (the resource locator).
    virtual SkinFiles* GetSkinFiles() = 0;
    // Fonts and colour brushes.
    virtual CGraphics* GetGraphics() = 0;
    // A shared skin image with one reference for the caller, or null.
    virtual CDrawable* GetImage(const CStr& name) = 0;
    // A new control of a factory type name, or null.
    virtual CControl* CreateControl(const CStr& type) = 0;
};

// The host of a desktop: its tree, skin files, graphics, image cache and
// control factory.
class CDesktopSkinHost : public ISkinHost
{
public:
    explicit CDesktopSkinHost(CDesktop& desktop) : m_desktop(desktop) {}
    CControl* GetDesktopControl() override;
    SkinFiles* GetSkinFiles() override;
    CGraphics* GetGraphics() override;
    CDrawable* GetImage(const CStr& name) override;
    CControl* CreateControl(const CStr& type) override;

private:
    CDesktop& m_desktop;
};

// The host dialogs load their skins through: the one installed (tests
// install their own), else the process-wide desktop's.
void SetSkinHost(ISkinHost* host);
ISkinHost* GetSkinHost();

enum class SdfResult
{
    Ok,
    NotFound,      // the locator has no such file
    BadHeader,     // shorter than 4 bytes, no "SDF", or the other kind of file
    Truncated,     // the data ended inside a field or before a count was met
    StringTooLong, // a string of more than 256 characters
    RecordOverrun, // a record longer than the data left, or fields past their record
    TooDeep,       // bound controls nested deeper than kSdfMaxDepth
};
const char* SdfResultText(SdfResult result);

// The deepest nesting of bound controls a file may have.
constexpr int kSdfMaxDepth = 64;

// Reads the dialog file of a skin name into a window.
SdfResult LoadSkinDialog(const CStr& name, CWindow& window, ISkinHost& host);
// Reads the resource section of the screen skin into a control (the desktop).
SdfResult LoadScreenSkin(const CStr& name, CControl& window, ISkinHost& host);
// The same through a desktop.
SdfResult LoadSkinDialog(const CStr& name, CWindow& window, CDesktop& desktop);
SdfResult LoadScreenSkin(const CStr& name, CControl& window, CDesktop& desktop);
// The same two from bytes already in memory.
SdfResult ReadSkinDialogBytes(const u8* data, size_t size, CWindow& window, ISkinHost& host);
SdfResult ReadScreenSkinBytes(const u8* data, size_t size, CControl& window, ISkinHost& host);

// Set by each LoadSkinDialog that finds its file: whether it is the
// universal keyboard ("keyb_uni"), whose controls are never mirrored.
bool IsUniversalKeyboardSkin();
