// The navigation screen as the program shows it, without its frame: the
// shipped skins and English texts (data/), the kit's engine pack (style files
// and map icons), a desktop of the program's 800 x 480 screen at 192 dpi
// painting into a real back buffer, and a test frame that records the
// commands the screen posts and runs. The dialog is made and wired as the
// application's start-up does (map view without map data unless a test gives
// one, info boxes, "nav_plain", then the navigation mode announced).
// "mapsetdlg.center" is registered as the map settings will register it.
#pragma once

#include "core/fsys.h"
#include "gui/control_types.h"
#include "gui/desktop.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/localize.h"
#include "gui/resource_locator.h"
#include "gui/resource_provider.h"
#include "gui/sdf_reader.h"
#include "navscreen/map_buttons.h"
#include "navscreen/nav_dialog.h"
#include "scene/geo_object_generator.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "sgl/context.h"
#include "sgl/display_output.h"
#include "sgl/texture.h"
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"
#include "tests/gui/desktop_test_util.h"
#include "tests/gui/loc_test_util.h"
#include "tests/gui/surface_test_util.h"
#include "tests/scene/scene_test_data.h"
#include "tests/support/app_test_doubles.h"
#include "tests/support/shipped_data.h"
#include "tests/support/test_fonts.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class NavScreenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MountTestFonts());
        ASSERT_TRUE(MountEngineData());
        static std::vector<u8> skins;
        static std::vector<u8> texts;
        std::string error;
        if (skins.empty())
        {
            ASSERT_TRUE(BuildShippedSkinPack(VQ_SOURCE_DIR, skins, error)) << error;
            ASSERT_TRUE(BuildShippedTextPack(VQ_SOURCE_DIR, texts, error)) << error;
        }
        ResetLocalization();
        fsys::CFileSystem::Instance().Remove(u"/loc");
        ASSERT_EQ(fsys::CFileSystem::Instance().MountPack(u"/", new fsys::CMemoryStream(texts.data(), texts.size())),
                  fsys::PackResult::Ok);
        SetLanguage(9);
        ASSERT_EQ(m_fs.MountPack(u"/skins_common", new fsys::CMemoryStream(skins.data(), skins.size())),
                  fsys::PackResult::Ok);
        m_locator.SetLayoutSuffix(u"_n");

        SetDeviceScreenSize(800, 480);
        g_frameState = FrameState{};
        g_frameState.screenWidth = 800;
        g_frameState.screenHeight = 480;
        g_frameState.starting = false;
        g_frameState.smartphone = Smartphone();

        ASSERT_NO_FATAL_FAILURE(
            AttachShippedDesktop(m_desktop, m_provider, m_locator, m_host, m_graphics, m_translate));

        // Every variable of the screen as on a fresh device.
        CVar::SetNotificationsEnabled(false);
        g_navZoomPos.Set(0);
        g_navDayNightMode.Set(0);
        g_navDayNightModeMenu.Set(0);
        g_navMode.Set(0);
        g_navLazyReload.Set(true);
        g_navCamPos.Set(CStr());
        g_navAppType.Set(0);
        g_navIsVectorMaps.Set(0);
        CVar::SetNotificationsEnabled(true);

        SglDestroyDisplaySurface();
        SglFreeTextureStorage();
        g_sglContext = SglContext{};
        SglResetState();
        dialog = std::make_unique<CNavDialog>();
        dialog->InitMapView(Network(), nullptr, &queue);
        dialog->CreateInfoBoxes();
        dialog->SetSkinName(u"nav_plain");
        // Start-up announces every value: the navigation mode loads the layout.
        g_navMode.NotifyChanged();
        ASSERT_TRUE(ShowDialog(dialog.get()));
        m_frame.m_posted.clear();
        m_frame.m_executed.clear();
    }

    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        dialog.reset();
        SetSkinHost(nullptr);
        m_desktop.ClearSkin();
        m_desktop.SetResourceProvider(nullptr);
        m_translate.Disconnect();
        ResetLocalization();
        SglFreeTextureStorage();
        g_sglContext = SglContext{};
        g_frameState = FrameState{};
    }

    virtual bool Smartphone() const { return false; }
    // The map under the screen (none: the frames show the background).
    virtual CRoadNetworkService* Network() const { return nullptr; }

    // The image a control shows in a slot.
    static CStr SlotImage(const CControl& control, const char16_t* slot)
    {
        return control.MapImageName(CStr(slot));
    }

    void Paint()
    {
        m_desktop.InvalidateRect(0, 0, 800, 480);
        m_desktop.PaintDirtyRect();
    }

    // What a frame of the program does for the map: the tick (camera) and
    // the idle operation (the frame).
    void Frame(u32 elapsedMs = 50)
    {
        dialog->OnTick(elapsedMs);
        dialog->OnIdle();
    }

    // Frames until the map has taken over and drawn every delivery of its
    // own scene: a delivery taken over later rebuilds the icon and label
    // layers, which would drop what a test planted there.
    void SettleMap()
    {
        CGeoObjectGenerator& generator = dialog->GetMapView().GetGenerator();
        for (int i = 0; i < 60; i++)
        {
            dialog->RequestMapRedraw(false);
            Frame(50);
            if (!dialog->IsMapSettling())
                break;
            WaitUntil(
                [&] {
                    CGeoObjectThread* thread = generator.GetThread();
                    return !generator.IsRequestOutstanding() && (!thread || (thread->IsIdle() && !thread->IsWakePending()));
                },
                5);
        }
    }

    CTestAppFrame m_frame;
    fsys::CFileSystem m_fs;
    ResourceLocator m_locator{&m_fs};
    std::unique_ptr<CGraphics> m_graphics;
    CDesktop m_desktop;
    ResourceProvider m_provider;
    CConnectionPtr m_translate;
    CDesktopSkinHost m_host{m_desktop};
    plat::MessageQueue queue;
    // Registered as the map settings dialog registers it.
    CIntCVar center{u"mapsetdlg.center", 0};
    std::unique_ptr<CNavDialog> dialog;
};
