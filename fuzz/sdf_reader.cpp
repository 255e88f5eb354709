// Feeds arbitrary bytes to the skin dialog file reader, as a dialog (into a
// dialog that declares one member, with a factory for every type name) and
// as a screen skin, then draws the tree so the pieces and rectangles it made
// are used. The reader must end with a result, never read outside the data,
// and leave a tree that can be cleared.
#include "gui/sdf_reader.h"
#include "gui/dialog.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/panel.h"
#include "gui/sdf_format.h"

#include <cstdint>
#include <cstdlib>

namespace
{
class CFuzzDrawable : public CDrawable
{
public:
    i32 GetHeight() override { return 16; }
    i32 GetWidth() override { return 24; }
    void Draw(const CRect&, const CRect&, const CRect&) override {}
    void AddRef() override { ++m_references; }
    void Release() override
    {
        if (--m_references < 1)
            std::abort(); // the host keeps one reference for good
    }
    long m_references = 1;
};

class CNoFonts : public CGraphics
{
public:
    CFontHandle* GetFont(const CStr&, i32, u8, u8, u8, u8) override { return nullptr; }
};

class CRoot : public CPanel
{
public:
    CRoot() { SetRectNoRepaint({0, 0, 800, 480}); }
};

class CFuzzHost : public ISkinHost
{
public:
    CControl* GetDesktopControl() override { return &m_root; }
    SkinFiles* GetSkinFiles() override { return nullptr; }
    CGraphics* GetGraphics() override { return &m_graphics; }
    CDrawable* GetImage(const CStr& name) override
    {
        if (name.GetLength() % 3 == 0) // some names have no image
            return nullptr;
        m_image.AddRef();
        return &m_image;
    }
    CControl* CreateControl(const CStr& type) override
    {
        for (const char16_t* known : sdf::kTypeNames)
            if (type == known)
                return new CPanel;
        return nullptr;
    }

    CRoot m_root;
    CNoFonts m_graphics;
    CFuzzDrawable m_image;
};

class CFuzzDialog : public CDialog
{
public:
    CControl* GetControlByName(const CStr& name) override { return name == u"member" ? &m_member : nullptr; }
    CPanel m_member;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CFuzzHost host;
    {
        CFuzzDialog dialog;
        ReadSkinDialogBytes(data, size, dialog, host);
        if (size >= 4)
        {
            // The same body as the other kind of file.
            std::basic_string<uint8_t> copy(data, size);
            copy[3] ^= 1;
            ReadScreenSkinBytes(copy.data(), copy.size(), host.m_root, host);
        }
        dialog.Draw({0, 0, 800, 480});
        dialog.ClearSkin();
    }
    host.m_root.ClearSkin();
    if (host.m_image.m_references != 1)
        std::abort();
    return 0;
}
