/*
 * Keeps the on-map buttons and turns touches on the map into button clicks and repeated press
 * signals. A press picks the captured button; move, release and repeat then act on that button
 * alone, wherever the finger is, until the release or a new press ends the capture. Each change of
 * a button's look asks for a redraw through the installed function. The renderer does not read the
 * buttons themselves but a flat copy, which has to be refreshed after a change.
 */
#include "navscreen/map_buttons.h"

#include "platform/clock.h"
#include "shell/screen_metrics.h"

namespace
{
std::vector<std::unique_ptr<CMapButton>> g_buttons;
// Points into g_buttons without owning. The list holds the buttons by pointer, so adding a button
// does not move the captured one, but deleting buttons must clear this first.
CMapButton* g_captured = nullptr;
std::vector<ScreenButton> g_drawn;
MapButtonRedrawFunction g_redraw = nullptr;

void RequestRedraw()
{
    if (g_redraw)
        g_redraw();
}

i32 PositionScale()
{
    return IsHighResScreen() ? 2 : 1;
}
} // namespace

CMapButton::CMapButton(i32 x, i32 y, i32 width, i32 height, const CStr& image, const CStr& pressedImage)
{
    Place(x, y, width, height, image, pressedImage);
}

void CMapButton::Place(i32 x, i32 y, i32 width, i32 height, const CStr& image, const CStr& pressedImage)
{
    // Only the position is scaled here: on a high-resolution screen x 10 is stored as 20, while a
    // width of 64 stays 64.
    const i32 scale = PositionScale();
    m_x = x * scale;
    m_y = y * scale;
    m_width = width;
    m_height = height;
    m_image = image;
    m_pressedImage = pressedImage;
}

bool CMapButton::Contains(i32 px, i32 py) const
{
    // With a width of 64 and m_x at 100, a low-resolution screen accepts px from 100 to 132, a
    // high-resolution one from 100 to 164.
    const i32 d = IsHighResScreen() ? 1 : 2;
    return px >= m_x && px <= m_x + m_width / d && py >= m_y && py <= m_y + m_height / d;
}

const std::vector<std::unique_ptr<CMapButton>>& MapButtonList()
{
    return g_buttons;
}

CMapButton* CapturedMapButton()
{
    return g_captured;
}

CMapButton* CreateMapButton(i32 x, i32 y, i32 width, i32 height, const CStr& image, const CStr& pressedImage)
{
    g_buttons.push_back(std::make_unique<CMapButton>(x, y, width, height, image, pressedImage));
    return g_buttons.back().get();
}

void DeleteAllMapButtons()
{
    g_captured = nullptr;
    g_buttons.clear();
    g_drawn.clear();
}

bool MapButtonsPress(i32 x, i32 y)
{
    g_captured = nullptr;
    bool hit = false;
    // The whole list is scanned: the last button hit is the captured one.
    for (const auto& button : g_buttons)
    {
        button->m_pressed = 0;
        button->m_shownPressed = 0;
        if (!button->m_visible || !button->m_enabled || !button->Contains(x, y))
            continue;
        button->m_pressed = 1;
        button->m_shownPressed = 1;
        RequestRedraw();
        button->m_pressTick = plat::TickMs();
        i32 count = button->m_repeatCount;
        CSignal::EmitOneArg(count, button->m_onPress);
        g_captured = button.get();
        hit = true;
    }
    return hit;
}

bool MapButtonsMove(i32 x, i32 y)
{
    CMapButton* button = g_captured;
    if (!button || !button->m_pressed || !button->m_enabled || !button->m_visible)
        return false;
    // m_pressed stays set while the finger is outside; only the shown state and the repeat change,
    // so sliding back in resumes the press.
    if (button->Contains(x, y))
    {
        // Back inside: the repeat interval starts again from now.
        if (!button->m_repeatArmed)
            button->m_pressTick = plat::TickMs();
        button->m_repeatArmed = 1;
        if (!button->m_shownPressed)
        {
            button->m_shownPressed = 1;
            RequestRedraw();
        }
    }
    else
    {
        button->m_repeatArmed = 0;
        if (button->m_shownPressed)
        {
            button->m_shownPressed = 0;
            RequestRedraw();
        }
    }
    return true;
}

bool MapButtonsRelease(i32 x, i32 y)
{
    // The capture ends before any signal goes out, so a click handler already sees no captured
    // button.
    CMapButton* button = g_captured;
    g_captured = nullptr;
    if (!button || !button->m_pressed)
        return false;
    button->m_pressed = 0;
    button->m_shownPressed = 0;
    if (button->m_enabled && button->m_visible && button->Contains(x, y))
    {
        button->m_pressTick = 0;
        button->m_repeatCount = 0;
        CSignal::EmitNoArgs(button->m_onClick);
    }
    RequestRedraw();
    return true;
}

void MapButtonsRepeat(u32 now)
{
    CMapButton* button = g_captured;
    if (!button || !button->m_enabled || !button->m_visible || !button->m_pressed || !button->m_repeatArmed)
        return;
    // An interval of zero or less counts as 1 ms, as the loop below would never end with a step of
    // 0.
    const u32 interval = static_cast<u32>(button->m_repeatInterval > 0 ? button->m_repeatInterval : 1);
    u32 consumed = 0;
    // Catches up on all intervals that have passed. With a press tick of 1000, an interval of 50
    // and now at 1130, two repeats go out, the tick becomes 1100 and 30 ms carry over. The
    // unsigned difference also holds when the tick count wraps.
    while (now - button->m_pressTick - consumed >= interval)
    {
        consumed += interval;
        button->m_repeatCount++;
        i32 count = button->m_repeatCount;
        CSignal::EmitOneArg(count, button->m_onPress);
        // A handler may have ended the capture.
        if (g_captured != button)
            break;
    }
    button->m_pressTick += consumed;
}

const std::vector<ScreenButton>* DrawnMapButtons()
{
    g_drawn.resize(g_buttons.size());
    for (size_t i = 0; i < g_buttons.size(); i++)
    {
        const CMapButton& b = *g_buttons[i];
        ScreenButton& d = g_drawn[i];
        // The shown state is copied, not m_pressed, so a held button looks released while the
        // finger is off it.
        d.pressed = b.m_shownPressed;
        d.visible = b.m_visible;
        d.enabled = b.m_enabled;
        d.image = b.m_image;
        d.pressedImage = b.m_pressedImage;
        d.disabledImage = b.m_thirdImage;
        d.x = b.m_x;
        d.y = b.m_y;
        d.width = b.m_width;
        d.height = b.m_height;
        d.color = b.m_color;
        d.alpha = b.m_alpha;
    }
    return &g_drawn;
}

void SetMapButtonRedrawRequest(MapButtonRedrawFunction function)
{
    g_redraw = function;
}
