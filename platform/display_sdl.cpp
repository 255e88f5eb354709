// SDL2 backend of the display. The program only copies a 16-bit picture to
// the screen, into the window's own surface, never through OpenGL (an OpenGL
// renderer would load a driver, a software one on most desktops without a
// GPU, costing a second of start-up and tens of MB):
//   - a picture the size of the window, unturned, is converted into the
//     window's surface and shown a presented rectangle at a time;
//   - a turned picture, or one scaled to a window of another size (a
//     resized or full-screen window), goes whole through a streaming RGB565
//     texture and SDL's software renderer, which turns and scales it.
// SDL input is translated into the program's messages (virtual-key numbers,
// UTF-16 characters). SDL itself is loaded here, when the window is made
// (sdl_library.h).
#include "platform/display.h"
#include "platform/sdl_library.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace plat
{
namespace
{
uint32_t g_wakeEvent = 0;
const SdlApi* g_sdl = nullptr; // set before the first window is made

int64_t Modifiers(uint16_t mod)
{
    int64_t m = 0;
    if (mod & KMOD_SHIFT)
        m |= kModShift;
    if (mod & KMOD_ALT)
        m |= kModAlt;
    if (mod & KMOD_CTRL)
        m |= kModCtrl;
    return m;
}

// SDL key → Windows virtual-key number; 0 for keys the program does not use.
uint32_t VirtualKey(SDL_Keycode k)
{
    if (k >= SDLK_a && k <= SDLK_z)
        return static_cast<uint32_t>('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9)
        return static_cast<uint32_t>('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return kVkF1 + static_cast<uint32_t>(k - SDLK_F1);
    switch (k)
    {
    case SDLK_BACKSPACE: return kVkBack;
    case SDLK_TAB: return kVkTab;
    case SDLK_RETURN: case SDLK_KP_ENTER: return kVkReturn;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return kVkShift;
    case SDLK_LCTRL: case SDLK_RCTRL: return kVkControl;
    case SDLK_LALT: case SDLK_RALT: return kVkMenu;
    case SDLK_ESCAPE: return kVkEscape;
    case SDLK_SPACE: return kVkSpace;
    case SDLK_PAGEUP: return kVkPrior;
    case SDLK_PAGEDOWN: return kVkNext;
    case SDLK_END: return kVkEnd;
    case SDLK_HOME: return kVkHome;
    case SDLK_LEFT: return kVkLeft;
    case SDLK_UP: return kVkUp;
    case SDLK_RIGHT: return kVkRight;
    case SDLK_DOWN: return kVkDown;
    case SDLK_INSERT: return kVkInsert;
    case SDLK_DELETE: return kVkDelete;
    default: return 0;
    }
}

// Posts each UTF-16 unit of a UTF-8 text as a character message.
void PostUtf8Chars(MessageQueue& queue, const char* text, int64_t mods)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s)
    {
        uint32_t cp = 0;
        int extra = 0;
        if (*s < 0x80) { cp = *s; extra = 0; }
        else if ((*s & 0xE0) == 0xC0) { cp = *s & 0x1F; extra = 1; }
        else if ((*s & 0xF0) == 0xE0) { cp = *s & 0x0F; extra = 2; }
        else if ((*s & 0xF8) == 0xF0) { cp = *s & 0x07; extra = 3; }
        else { s++; continue; }
        s++;
        for (int i = 0; i < extra && (*s & 0xC0) == 0x80; i++, s++)
            cp = (cp << 6) | (*s & 0x3F);
        if (cp >= 0x10000)
        {
            cp -= 0x10000;
            queue.Post(kMsgChar, 0xD800 + (cp >> 10), mods);
            queue.Post(kMsgChar, 0xDC00 + (cp & 0x3FF), mods);
        }
        else
            queue.Post(kMsgChar, cp, mods);
    }
}

// What OpenWindow made: the window, its renderer and texture, or why
// not.
struct OpenedWindow
{
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::string error;
};

// Loads SDL and makes the window.
OpenedWindow OpenWindow(const DisplayOptions& options)
{
    OpenedWindow opened;
    g_sdl = Sdl();
    if (!g_sdl)
    {
        opened.error = SdlLoadError();
        return opened;
    }
    // The termination signals are the program's own (plat::CatchQuitSignals),
    // and the window's surface is kept in memory, never in a GL texture.
    g_sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    g_sdl->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    g_sdl->SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (g_sdl->InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        opened.error = g_sdl->GetError();
        return opened;
    }
    if (g_wakeEvent == 0)
        g_wakeEvent = g_sdl->RegisterEvents(1);
    uint32_t flags = SDL_WINDOW_RESIZABLE | (options.startHidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    if (options.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // The window has the natural orientation; the program draws turned.
    const bool turned = options.rotation == 90 || options.rotation == 270;
    SDL_Window* w = g_sdl->CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        turned ? options.height : options.width,
                                        turned ? options.width : options.height, flags);
    SDL_Renderer* r = w ? g_sdl->CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* t = r ? g_sdl->CreateTexture(r, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                              options.width, options.height)
                       : nullptr;
    if (!t)
    {
        opened.error = g_sdl->GetError();
        if (r)
            g_sdl->DestroyRenderer(r);
        if (w)
            g_sdl->DestroyWindow(w);
        g_sdl->QuitSubSystem(SDL_INIT_VIDEO);
        return opened;
    }
    g_sdl->StartTextInput();
    opened.window = w;
    opened.renderer = r;
    opened.texture = t;
    return opened;
}

class SdlDisplay : public Display
{
public:
    // The window is made here, on the main thread. (Making it on a thread of
    // its own beside the start-up was tried: SDL's D-Bus set-up may fork to
    // start a session bus, and a fork from that thread while the main thread
    // holds a lock can leave the child stuck before its exec.) The first call
    // that uses it takes it over (Opened).
    explicit SdlDisplay(const DisplayOptions& o)
        : Display(o.width, o.height, o.dpi, o.rotation), m_visible(!o.startHidden), m_startVisible(!o.startHidden)
    {
        m_opened = OpenWindow(o);
    }

    ~SdlDisplay() override
    {
        if (!Opened())
            return;
        SetSdlWindowOpen(false);
        if (m_source)
            g_sdl->FreeSurface(m_source);
        g_sdl->DestroyTexture(m_texture);
        g_sdl->DestroyRenderer(m_renderer);
        g_sdl->DestroyWindow(m_window);
        g_sdl->QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool IsHeadless() const override { return !const_cast<SdlDisplay*>(this)->Opened(); }
    bool WindowAsked() const override { return true; }

    void RequestSize(MessageQueue& queue, int width, int height) override
    {
        if (!Opened())
            return Display::RequestSize(queue, width, height);
        // SDL reports the new size as a window event, which PollInput posts.
        // The window has the natural orientation: a turned size goes back.
        if (IsQuarterTurn(GetRotation()))
            g_sdl->SetWindowSize(m_window, height, width);
        else
            g_sdl->SetWindowSize(m_window, width, height);
    }

    // Wishes before the window is taken over are applied when it is.
    void Show(bool visible) override
    {
        m_visible = visible;
        if (!OpenedNow())
            return;
        if (visible)
            g_sdl->ShowWindow(m_window);
        else
            g_sdl->HideWindow(m_window);
    }
    bool Visible() const override { return m_visible; }
    void Raise() override
    {
        Show(true);
        if (OpenedNow())
            g_sdl->RaiseWindow(m_window);
        else
            m_raise = true;
    }
    void SetFullscreen(bool on) override
    {
        if (OpenedNow())
            g_sdl->SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        else
            m_fullscreen = on;
    }
    void KeepScreenOn(bool on) override
    {
        if (!OpenedNow())
        {
            m_screenOn = on;
            return;
        }
        if (on)
            g_sdl->DisableScreenSaver();
        else
            g_sdl->EnableScreenSaver();
    }

    void PollInput(MessageQueue& queue) override
    {
        if (!OpenedNow())
            return;
        SDL_Event e;
        while (g_sdl->PollEvent(&e))
            Translate(e, queue);
    }

    bool WaitInput(MessageQueue& queue, uint32_t timeoutMs) override
    {
        if (!OpenedNow())
            return queue.Wait(timeoutMs);
        if (!m_hooked)
        {
            queue.SetWakeHook([] {
                SDL_Event wake{};
                wake.type = g_wakeEvent;
                g_sdl->PushEvent(&wake);
            });
            m_hooked = true;
        }
        PollInput(queue);
        if (!queue.Empty())
            return true;
        SDL_Event e;
        if (g_sdl->WaitEventTimeout(&e, static_cast<int>(timeoutMs)))
        {
            Translate(e, queue);
            PollInput(queue);
        }
        return !queue.Empty();
    }

protected:
    void Flush(const Rect& area) override
    {
        if (!OpenedNow() || !m_texture)
            return;
        if (m_rotation == 0 && FlushToSurface(area))
            return;
        // The renderer draws into the same surface: the next direct copy
        // starts whole.
        m_surfaceWhole = false;
        g_sdl->UpdateTexture(m_texture, nullptr, m_frame.data(), m_width * 2);
        g_sdl->RenderClear(m_renderer);
        if (m_rotation == 0)
            g_sdl->RenderCopy(m_renderer, m_texture, nullptr, nullptr);
        else
        {
            // The picture turned about its centre fills the natural window.
            const SDL_Rect to{(NaturalWidth() - m_width) / 2, (NaturalHeight() - m_height) / 2, m_width, m_height};
            g_sdl->RenderCopyEx(m_renderer, m_texture, nullptr, &to, m_rotation, nullptr, SDL_FLIP_NONE);
        }
        g_sdl->RenderPresent(m_renderer);
    }

    void OnResize() override
    {
        if (!Opened())
            return;
        m_surfaceWhole = false;
        if (m_source)
            g_sdl->FreeSurface(m_source);
        m_source = nullptr;
        // The texture is the size of the back buffer; a failure leaves the
        // window blank rather than copying a frame of the wrong size.
        g_sdl->DestroyTexture(m_texture);
        m_texture =
            g_sdl->CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, m_width, m_height);
        g_sdl->RenderSetLogicalSize(m_renderer, NaturalWidth(), NaturalHeight());
    }

private:
    // Takes the window OpenWindow made, once; false when none could be made:
    // the display then stays as the headless one would.
    bool Opened()
    {
        if (!m_adopted)
        {
            m_adopted = true;
            m_window = m_opened.window;
            m_renderer = m_opened.renderer;
            m_texture = m_opened.texture;
            if (!m_window)
            {
                SetFallbackReason(m_opened.error);
                return false;
            }
            g_sdl->RenderSetLogicalSize(m_renderer, NaturalWidth(), NaturalHeight());
            SetSdlWindowOpen(true);
            ApplyCursorToWindow();
            if (m_visible != m_startVisible)
                Show(m_visible);
            if (m_raise)
                g_sdl->RaiseWindow(m_window);
            if (m_fullscreen)
                SetFullscreen(*m_fullscreen);
            if (m_screenOn)
                KeepScreenOn(*m_screenOn);
            // What was presented before the window was there.
            if (m_presents > 0)
                Flush(Rect{0, 0, m_width, m_height});
        }
        return m_window != nullptr;
    }

    bool OpenedNow()
    {
        return Opened();
    }

    // Copies the area of the frame into the window's surface and shows it,
    // when the window is the frame's size (a resized or full-screen window
    // is not until the program follows it); false leaves it to the renderer.
    // The conversion is SDL's blit from RGB565, as the renderer's own copy.
    bool FlushToSurface(const Rect& area)
    {
        SDL_Surface* screen = g_sdl->GetWindowSurface(m_window);
        if (!screen || screen->w != m_width || screen->h != m_height)
            return false;
        if (m_source && m_source->pixels != m_frame.data())
        {
            g_sdl->FreeSurface(m_source);
            m_source = nullptr;
        }
        if (!m_source)
            m_source = g_sdl->CreateRGBSurfaceWithFormatFrom(m_frame.data(), m_width, m_height, 16, m_width * 2,
                                                            SDL_PIXELFORMAT_RGB565);
        if (!m_source)
            return false;
        // A surface made anew (after a resize) or last drawn by the renderer
        // gets the whole frame first.
        if (screen != m_lastSurface)
            m_surfaceWhole = false;
        SDL_Rect part{0, 0, m_width, m_height};
        if (m_surfaceWhole)
            part = SDL_Rect{area.left, area.top, area.right - area.left, area.bottom - area.top};
        SDL_Rect to = part;
        if (g_sdl->UpperBlit(m_source, &part, screen, &to) != 0)
            return false;
        g_sdl->UpdateWindowSurfaceRects(m_window, &part, 1);
        m_lastSurface = screen;
        m_surfaceWhole = true;
        return true;
    }

    // A window position (in the natural orientation) as a point of the
    // turned picture.
    void ToPicture(int x, int y, Message& m) const
    {
        if (m_rotation == 90)
        {
            m.x = y;
            m.y = m_height - 1 - x;
        }
        else if (m_rotation == 270)
        {
            m.x = m_width - 1 - y;
            m.y = x;
        }
        else
        {
            m.x = x;
            m.y = y;
        }
    }

    void Translate(const SDL_Event& e, MessageQueue& queue)
    {
        Message m;
        switch (e.type)
        {
        case SDL_QUIT:
            queue.Post(kMsgQuit);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT)
                break;
            m.id = e.type == SDL_MOUSEBUTTONDOWN ? kMsgPointerDown : kMsgPointerUp;
            ToPicture(e.button.x, e.button.y, m);
            queue.Post(m);
            break;
        case SDL_MOUSEMOTION:
            m.id = kMsgPointerMove;
            ToPicture(e.motion.x, e.motion.y, m);
            m.wParam = (e.motion.state & SDL_BUTTON_LMASK) ? 1 : 0;
            queue.Post(m);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        {
            uint32_t vk = VirtualKey(e.key.keysym.sym);
            int64_t mods = Modifiers(e.key.keysym.mod);
            if (vk == 0)
                break;
            queue.Post(e.type == SDL_KEYDOWN ? kMsgKeyDown : kMsgKeyUp, vk, mods);
            // These keys type a control character as well; text input does not report them.
            if (e.type == SDL_KEYDOWN &&
                (vk == kVkBack || vk == kVkTab || vk == kVkReturn || vk == kVkEscape))
                queue.Post(kMsgChar, vk, mods);
            break;
        }
        case SDL_TEXTINPUT:
            PostUtf8Chars(queue, e.text.text, Modifiers(g_sdl->GetModState()));
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                queue.Post(kMsgActivate, 1);
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                queue.Post(kMsgActivate, 0);
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
            {
                Flush(Rect{0, 0, m_width, m_height});
                queue.Post(kMsgPaint);
            }
            else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            {
                m_surfaceWhole = false;
                m.id = kMsgResize;
                const bool turned = IsQuarterTurn(GetRotation());
                m.x = turned ? e.window.data2 : e.window.data1;
                m.y = turned ? e.window.data1 : e.window.data2;
                queue.Post(m);
            }
            break;
        default:
            break;
        }
    }

    bool m_adopted = false;
    OpenedWindow m_opened; // what OpenWindow made, taken by Opened()
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    SDL_Surface* m_source = nullptr;      // m_frame as SDL sees it, for direct copies
    SDL_Surface* m_lastSurface = nullptr; // the window surface last copied into
    bool m_surfaceWhole = false;          // the window surface holds the whole frame
    bool m_visible;
    const bool m_startVisible;           // as the window is made
    bool m_raise = false;                 // asked while the window was being made
    std::optional<bool> m_fullscreen;     // the same
    std::optional<bool> m_screenOn;       // the same
    bool m_hooked = false;
};
}

std::string NoWindowSystem()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !(driver && *driver))
        return "no display (DISPLAY and WAYLAND_DISPLAY are unset)";
    if (driver && std::string(driver) == "dummy")
        return "SDL video driver is dummy";
    return {};
}

std::unique_ptr<Display> CreateSdlDisplay(const DisplayOptions& options, std::string& error)
{
    error = NoWindowSystem();
    if (!error.empty())
        return nullptr;
    return std::make_unique<SdlDisplay>(options);
}
}
