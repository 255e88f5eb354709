// The information screens as the program shows them, without its frame: the
// shipped skins and English texts (data/), a desktop of the program's 800 x
// 480 screen at 192 dpi that paints into a real back buffer, and a test
// frame that records the commands the dialogs post. Touches go through the
// desktop as the window's would.
#pragma once

#include "core/fsys.h"
#include "dialogs/menus/choice_dialog.h"
#include "dialogs/menus/confirm_dialog.h"
#include "dialogs/menus/message_box_dialog.h"
#include "dialogs/menus/splash_dialog.h"
#include "dialogs/menus/wait_dialog.h"
#include "gui/control_types.h"
#include "gui/desktop.h"
#include "gui/dialog.h"
#include "gui/dialog_manager.h"
#include "gui/localize.h"
#include "gui/resource_locator.h"
#include "gui/resource_provider.h"
#include "gui/sdf_reader.h"
#include "tests/gui/desktop_test_util.h"
#include "tests/gui/loc_test_util.h"
#include "tests/gui/surface_test_util.h"
#include "tests/support/app_test_doubles.h"
#include "tests/support/shipped_data.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class MenuScreenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MountTestFonts());
        std::string error;
        static std::vector<u8> skins;
        static std::vector<u8> texts;
        static std::vector<u8> splash;
        if (skins.empty())
        {
            ASSERT_TRUE(BuildShippedSkinPack(VQ_SOURCE_DIR, skins, error)) << error;
            ASSERT_TRUE(BuildShippedTextPack(VQ_SOURCE_DIR, texts, error)) << error;
            ASSERT_TRUE(BuildShippedSplashPack(VQ_SOURCE_DIR, splash, error)) << error;
        }

        ResetLocalization();
        fsys::CFileSystem::Instance().Remove(u"/loc");
        ASSERT_EQ(fsys::CFileSystem::Instance().MountPack(u"/", new fsys::CMemoryStream(texts.data(), texts.size())),
                  fsys::PackResult::Ok);
        SetLanguage(9);
        ASSERT_EQ(m_fs.MountPack(u"/skins_common", new fsys::CMemoryStream(skins.data(), skins.size())),
                  fsys::PackResult::Ok);
        ASSERT_EQ(m_fs.MountPack(u"/splash", new fsys::CMemoryStream(splash.data(), splash.size())),
                  fsys::PackResult::Ok);
        m_locator.SetLayoutSuffix(u"_n");

        ASSERT_NO_FATAL_FAILURE(
            AttachShippedDesktop(m_desktop, m_provider, m_locator, m_host, m_graphics, m_translate));
    }

    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        for (CDialog* dialog : std::initializer_list<CDialog*>{&m_confirm, &m_messageBox, &m_wait, &m_choice, &m_splash})
            dialog->ClearSkin();
        SetSkinHost(nullptr);
        m_desktop.ClearSkin();
        m_desktop.SetResourceProvider(nullptr);
        m_translate.Disconnect();
        ResetLocalization();
    }

    // Shows one of the dialogs below with its skin.
    void Show(CDialog& dialog, const char16_t* skin)
    {
        dialog.SetSkinName(skin);
        ASSERT_TRUE(ShowDialog(&dialog));
    }

    // A bound element, by its skin name.
    template <class T = CControl>
    static T& Element(CDialog& dialog, const char16_t* name)
    {
        CControl* control = dialog.GetControlByName(CStr(name));
        EXPECT_NE(control, nullptr) << "no element";
        return *static_cast<T*>(control);
    }

    // A press and release at the middle of a control.
    void Tap(CControl& control)
    {
        const CPoint at = control.GetScreenPos();
        const CPoint centre{at.x + control.GetWidth() / 2, at.y + control.GetHeight() / 2};
        m_desktop.OnMouseDown(centre);
        m_desktop.OnMouseUp(centre);
    }

    // The dialog manager's part of "CloseDialog", as the application's
    // handler runs it, for each posted "CloseDialog"; the posts are taken.
    std::vector<std::string> RunPostedCommands()
    {
        std::vector<std::string> posted;
        posted.swap(m_frame.m_posted);
        for (const std::string& command : posted)
        {
            if (command == "CloseDialog")
                CloseTopDialog();
        }
        return posted;
    }

    void Paint()
    {
        m_desktop.InvalidateRect(0, 0, 800, 480);
        m_desktop.PaintDirtyRect();
    }

    CTestAppFrame m_frame;
    fsys::CFileSystem m_fs;
    ResourceLocator m_locator{&m_fs};
    std::unique_ptr<CGraphics> m_graphics;
    CDesktop m_desktop;
    ResourceProvider m_provider;
    CConnectionPtr m_translate;
    CDesktopSkinHost m_host{m_desktop};
    // The screens, as the application holds them.
    CConfirmDialog m_confirm;
    CMessageBoxDialog m_messageBox;
    CWaitDialog m_wait;
    CChoiceDialog m_choice;
    CSplashDialog m_splash;
};
