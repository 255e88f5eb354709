/*
 * Derives scale, DPI, screen class and layout suffix from the device size, keeps them in one
 * static record and passes them on to the graphics, skin and desktop singletons.
 * SetDeviceScreenSize only stores the size; UpdateScreenLayout must run after it for the layout to
 * follow. The scale is fixed by the first UpdateScreenScale and stays through later size changes
 * until ResetScreenMetrics.
 */
#include "shell/screen_metrics.h"

#include "gui/desktop.h"
#include "gui/graphics.h"
#include "gui/resource_locator.h"
#include "gui/resource_provider.h"
#include "shell/app_frame.h"
#include "shell/frame_state.h"

#include <cstdlib>
#include <limits>

namespace
{
struct ClassEntry
{
    i32 ratio;
    i32 screenClass;
    const char16_t* suffix;
    i32 frameBufferMode;
};

// Searched in this order; the earlier entry wins a tie, so the small square
// class is reached only through the 320-pixel rule.
constexpr ClassEntry kClassTable[] = {
    {1333, kScreenClass4x3, u"_l", 1},
    {750, kScreenClass3x4, u"_n", 0},
    {1000, kScreenClassSquare, u"_s", 0},
    {1764, kScreenClassWide, u"_w", 1},
    {2051, kScreenClassTall, u"_t", 1},
    {600, kScreenClassTallNarrow, u"_tn", 0},
    {1667, kScreenClass5x3, u"_tl", 1},
    {1000, kScreenClassSquareSmall, u"_ps", 0},
    {1707, kScreenClassWideBig, u"_wb", 0},
};

struct MetricsState
{
    i32 deviceWidth = 480;
    i32 deviceHeight = 272;
    i32 scale = 1;
    bool scalePending = true;
    bool highResPending = true;
    i32 cachedWidth = -1;
    i32 cachedHeight = -1;
    // -1 means nothing is cached yet; it equals kScreenClassNone, which GetScreenClass does not
    // store.
    i32 cachedClass = -1;
    CStr layoutSuffix;
    i32 frameBufferMode = 0;
    i32 skinDpi = 96;
};

MetricsState& State()
{
    static MetricsState state;
    return state;
}
}

void SetDeviceScreenSize(i32 width, i32 height)
{
    State().deviceWidth = width;
    State().deviceHeight = height;
}

void GetScreenSize(i32& width, i32& height)
{
    width = State().deviceWidth;
    height = State().deviceHeight;
}

void UpdateScreenScale()
{
    MetricsState& s = State();
    if (!s.scalePending)
        return;
    s.scalePending = false;
    // 800 x 480 gives 2, while 800 x 400 stays at 1 because each side must be above 400.
    s.scale = (s.deviceWidth > 400 && s.deviceHeight > 400) ? 2 : 1;
}

i32 GetScreenScale()
{
    return State().scale;
}

bool IsHighResScreen()
{
    MetricsState& s = State();
    if (s.highResPending)
    {
        s.highResPending = false;
        UpdateScreenScale();
        const i32 k = s.scale;
        // The frame's initial hot zone is replaced at scale 1 too: it becomes (60, 2, 102, 34), or
        // (120, 4, 204, 68) at scale 2.
        g_frameState.screenshotHotZone = CRect{k * 60, k * 2, k * 102, k * 34};
    }
    return s.scale > 1;
}

void GetScreenDpi(i32& x, i32& y)
{
    UpdateScreenScale();
    x = y = State().scale > 1 ? 192 : 96;
}

i32 GetDpiScale()
{
    i32 x = 0;
    i32 y = 0;
    GetScreenDpi(x, y);
    const i32 scale = (x + y) / 2 / 96;
    return scale < 1 ? 1 : scale;
}

i32 ScreenClassForSize(i32 width, i32 height, i32 scale)
{
    if (width <= 0 || height <= 0)
        return kScreenClassNone;
    // Widened to 64 bits so that the product cannot overflow. The division rounds down: 480 x 272
    // gives 1764, exactly the wide class, and 800 x 480 gives 1666, one away from the 5x3 class.
    const i64 ratio = static_cast<i64>(width) * 1000 / height;
    i64 best = std::numeric_limits<i64>::max();
    i32 result = kScreenClassNone;
    for (const ClassEntry& e : kClassTable)
    {
        const i64 distance = std::llabs(ratio - e.ratio);
        if (distance < best)
        {
            best = distance;
            result = e.screenClass;
        }
    }
    // At scale 1 a 320 x 320 screen measures 1000, lands in the square class and is then changed
    // to the small one; at scale 2 the width must be 640 for that.
    if (result == kScreenClassSquare && static_cast<i64>(width) == 320LL * scale)
        result = kScreenClassSquareSmall;
    return result;
}

i32 GetScreenClass()
{
    MetricsState& s = State();
    const i32 w = s.deviceWidth;
    const i32 h = s.deviceHeight;
    if (w == s.cachedWidth && h == s.cachedHeight && s.cachedClass != -1)
        return s.cachedClass;
    const i32 screenClass = ScreenClassForSize(w, h, s.scale);
    // A size without a class is not remembered, so the next valid size is measured.
    if (screenClass == kScreenClassNone)
        return screenClass;
    s.cachedWidth = w;
    s.cachedHeight = h;
    s.cachedClass = screenClass;
    return screenClass;
}

CStr LayoutSuffixForClass(i32 screenClass, bool smartphone)
{
    // Only the 3x4 class has a suffix of its own for smartphones, so this test must come before
    // the table, which would answer "_n".
    if (screenClass == kScreenClass3x4 && smartphone)
        return CStr(u"_sn");
    for (const ClassEntry& e : kClassTable)
    {
        if (e.screenClass == screenClass)
            return CStr(e.suffix);
    }
    return CStr(u"_s");
}

i32 FrameBufferModeForClass(i32 screenClass)
{
    for (const ClassEntry& e : kClassTable)
    {
        if (e.screenClass == screenClass)
            return e.frameBufferMode;
    }
    return 0;
}

const CStr& GetLayoutSuffix()
{
    return State().layoutSuffix;
}

i32 GetFrameBufferOrientationMode()
{
    return State().frameBufferMode;
}

void SetScreenLayoutChoice(const CStr& suffix, i32 frameBufferMode)
{
    State().layoutSuffix = suffix;
    State().frameBufferMode = frameBufferMode;
}

void ResetScreenMetrics()
{
    const i32 w = State().deviceWidth;
    const i32 h = State().deviceHeight;
    // The pending flags are set again as well, so the next UpdateScreenScale measures anew; only
    // the device size is carried over.
    State() = MetricsState{};
    State().deviceWidth = w;
    State().deviceHeight = h;
}

i32 GetSkinDpi()
{
    return State().skinDpi;
}

void UpdateScreenLayout()
{
    MetricsState& s = State();
    // Skin files are searched again for the new layout.
    ResourceLocator& locator = ResourceLocator::Instance();
    locator.ClearCache();
    g_frameState.screenWidth = s.deviceWidth;
    g_frameState.screenHeight = s.deviceHeight;
    // Mirroring for right-to-left languages measures a control without a
    // sized parent against the screen.
    CControl::SetScreenWidth(s.deviceWidth);

    // Mode 4: everything draws into the back buffer, which the frame copies out.
    CGraphics& graphics = CGraphics::Instance();
    graphics.SetMode(4);
    graphics.CreateSurfaces(g_frameState.screenWidth, g_frameState.screenHeight);

    // A negative font DPI means that none was set, and the screen's own value is taken instead.
    if (graphics.m_dpi >= 0)
    {
        s.skinDpi = graphics.m_dpi;
    }
    else
    {
        i32 x = 0;
        // Both axes get the same DPI, so storing y alone loses nothing.
        GetScreenDpi(x, s.skinDpi);
    }

    ResourceProvider& provider = GetSkinResourceProvider();
    provider.SetDpi(s.skinDpi);

    const i32 screenClass = GetScreenClass();
    // Must come before SetLayoutSuffix, which reads the chosen suffix back from the state.
    SetScreenLayoutChoice(LayoutSuffixForClass(screenClass, g_frameState.smartphone),
                          FrameBufferModeForClass(screenClass));
    locator.SetLayoutSuffix(s.layoutSuffix);

    // The desktop gets the provider (its controls reload their images) and
    // is tied to the graphics context both ways.
    CDesktop& desktop = CDesktop::Instance();
    // The DPI and the suffix are set above first, because the controls reload their images here
    // and would otherwise do so with the values of the old layout.
    desktop.SetResourceProvider(&provider);
    desktop.SetSkinFiles(&locator);
    desktop.SetGraphics(&graphics);
    graphics.SetDesktop(&desktop);
    desktop.SetRect(CRect{0, 0, g_frameState.screenWidth, g_frameState.screenHeight});
}

ResourceProvider& GetSkinResourceProvider()
{
    return ResourceProvider::Instance();
}
