// Test doubles for reading skins: a skin host with a recording desktop, skin
// files held in memory, a graphics context that records font requests, fake
// images by name and a factory of simple control types; and a dialog whose
// members are named in the test.
#pragma once

#include "gui/dialog.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/panel.h"
#include "gui/resource_locator.h"
#include "gui/sdf_reader.h"
#include "tests/support/gui_test_doubles.h"
#include "tools/skinc/skin_compiler.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Font requests are recorded; each gets a fake font of its own.
class CRecordingGraphics : public CGraphics
{
public:
    struct FontCall
    {
        std::u16string face;
        i32 size;
        u8 bold, italic, flag3, flag4;
    };

    CFontHandle* GetFont(const CStr& face, i32 size, u8 bold, u8 italic, u8 flag3, u8 flag4) override
    {
        m_fontCalls.push_back({std::u16string(face.GetString(), face.GetLength()), size, bold, italic, flag3, flag4});
        if (m_refuseFonts)
            return nullptr;
        m_fonts.push_back(std::make_unique<CFakeFont>());
        return m_fonts.back().get();
    }

    std::vector<FontCall> m_fontCalls;
    std::vector<std::unique_ptr<CFakeFont>> m_fonts;
    bool m_refuseFonts = false;
};

// Skin files by name, without layout suffixes.
class CMemorySkinFiles : public SkinFiles
{
public:
    bool LoadImageFile(const CStr& name, CStrA& bytes) override
    {
        (void)name;
        bytes.Clear();
        return false;
    }
    bool LoadImageHead(const CStr& name, CStrA& bytes, u32 count) override
    {
        (void)count;
        return LoadImageFile(name, bytes);
    }
    bool LoadDialogFile(const CStr& name, CStrA& bytes) override
    {
        auto it = m_files.find(name);
        if (it == m_files.end())
            return false;
        bytes.Assign(it->second.data(), static_cast<u32>(it->second.size()));
        return true;
    }

    std::map<CStr, std::vector<u8>> m_files;
};

// A panel type for the factory that remembers the attributes it was given.
class CAttributePanel : public CPanel
{
public:
    explicit CAttributePanel(std::string type = "panel") : m_type(std::move(type)) {}
    void ApplySkinAttribute(u8 id, const CStr& value) override
    {
        m_attributes.push_back({id, std::u16string(value.GetString(), value.GetLength())});
        CPanel::ApplySkinAttribute(id, value);
    }

    std::string m_type;
    std::vector<std::pair<u8, std::u16string>> m_attributes;
};

class CTestSkinHost : public ISkinHost
{
public:
    CTestSkinHost()
    {
        for (const char16_t* type : {u"label", u"picture", u"panel", u"button", u"scrollbar", u"progress"})
        {
            const CStr name(type);
            std::string narrow;
            for (u32 i = 0; i < name.GetLength(); ++i)
                narrow.push_back(static_cast<char>(name[i]));
            m_factory[name] = [narrow]() -> CControl* { return new CAttributePanel(narrow); };
        }
        SetSkinHost(this);
    }
    ~CTestSkinHost() override
    {
        SetSkinHost(nullptr);
        m_desktop.ClearSkin(); // drops the screen skin's image references
        for (auto& [name, image] : m_images)
            EXPECT_EQ(image->m_references, 1) << "image " << name << " still referenced";
    }

    CControl* GetDesktopControl() override { return &m_desktop; }
    SkinFiles* GetSkinFiles() override { return &m_files; }
    CGraphics* GetGraphics() override { return &m_graphics; }
    CDrawable* GetImage(const CStr& name) override
    {
        m_imageRequests.emplace_back(name.GetString(), name.GetLength());
        auto it = m_images.find(name);
        if (it == m_images.end())
            return nullptr;
        it->second->AddRef();
        return it->second.get();
    }
    CControl* CreateControl(const CStr& type) override
    {
        m_createRequests.emplace_back(type.GetString(), type.GetLength());
        auto it = m_factory.find(type);
        return it == m_factory.end() ? nullptr : it->second();
    }

    // A fake image of a size under a name.
    void AddImage(const char16_t* name, i32 width, i32 height)
    {
        m_images[name] = std::make_unique<CFakeDrawable>(width, height);
    }
    // Compiles a description and stores it as a skin file.
    void AddSkin(const char16_t* name, const std::string& text)
    {
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(skinc::CompileSkin(text, bytes, error)) << error;
        m_files.m_files[name] = bytes;
    }

    CRecordingDesktop m_desktop{800, 480};
    CMemorySkinFiles m_files;
    CRecordingGraphics m_graphics;
    std::map<CStr, std::unique_ptr<CFakeDrawable>> m_images;
    std::map<CStr, std::function<CControl*()>> m_factory;
    std::vector<std::u16string> m_imageRequests;
    std::vector<std::u16string> m_createRequests;
};

// A dialog whose member controls are named by the test.
class CTestDialog : public CDialog
{
public:
    CControl* GetControlByName(const CStr& name) override
    {
        auto it = m_members.find(name);
        return it == m_members.end() ? nullptr : it->second;
    }
    void OnSkinLoaded() override { ++m_skinLoads; }
    bool WantsKeyboard() override { return m_wantsKeyboard; }
    const std::map<CStr, CStr>& ImageNames() const { return m_imageNames; }

    std::map<CStr, CControl*> m_members;
    int m_skinLoads = 0;
    bool m_wantsKeyboard = false;
};

// The first child of a control named name (through the test's panel types or
// the dialog's members), searched depth first; null when none.
inline CControl* FindChild(CControl* root, const std::function<bool(CControl*)>& match)
{
    for (CControl* child : root->GetChildren())
    {
        if (match(child))
            return child;
        if (CControl* found = FindChild(child, match))
            return found;
    }
    return nullptr;
}

inline std::vector<u8> CompileOrFail(const std::string& text)
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(skinc::CompileSkin(text, bytes, error)) << error;
    return bytes;
}
