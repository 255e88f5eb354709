// The desktop of an 800 x 480 high-resolution screen (192 dpi) with the
// shipped screen skin: what the dialog tests stand their screens on. The
// packs (texts, skins) are mounted by the caller first.
#pragma once

#include "core/signal.h"
#include "gui/control_types.h"
#include "gui/desktop.h"
#include "gui/localize.h"
#include "gui/resource_locator.h"
#include "gui/resource_provider.h"
#include "gui/sdf_reader.h"
#include "tests/gui/surface_test_util.h"

#include <gtest/gtest.h>

#include <memory>

inline void AttachShippedDesktop(CDesktop& desktop, ResourceProvider& provider, ResourceLocator& locator,
                                 CDesktopSkinHost& host, std::unique_ptr<CGraphics>& graphics,
                                 CConnectionPtr& translate)
{
    graphics = MakeSurface(800, 480);
    graphics->m_highRes = 1;
    provider.SetDpi(192);
    translate = CSignal::Connect(provider.m_onTranslateText, MakeFunctionDelegate(&TranslateText));
    desktop.SetRectNoRepaint({0, 0, 800, 480});
    desktop.SetResourceProvider(&provider);
    desktop.SetGraphics(graphics.get());
    desktop.SetSkinFiles(&locator);
    RegisterControlTypes(desktop);
    SetSkinHost(&host);
    ASSERT_EQ(LoadScreenSkin(u"screen", desktop, host), SdfResult::Ok);
}
