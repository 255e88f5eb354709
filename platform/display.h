// The program's one full-screen window. The program draws everything into an
// RGB565 back buffer and presents it, whole or a rectangle at a time. Two
// backends: a real SDL2 window, and a headless one (no display, or tests)
// that keeps the last presented frame in memory and can write it as PNG.
// Window-system input becomes messages on the main MessageQueue; a window
// whose client area changes size reports it with kMsgResize (x, y: the new
// size), and the program then calls Resize to draw at that size.
//
// Here: Display: the one window (SDL2, loaded when the window is made;
// unturned and unscaled the presented rectangle goes into the
// window's surface, else SDL's software renderer: no OpenGL driver is
// loaded) or headless; presents RGB565 frames (a
// present hook sees each one), writes PNG shots; a resized window reports
// kMsgResize, Resize follows it, RequestSize asks for one; rotation
// (GetRotation/SetRotation 0, 90, 270; DisplayOptions.rotation at start): the
// program draws at the turned size, SDL turns the picture when presenting and
// turns pointer positions back, headless keeps the picture as drawn; a turn
// that changes the size comes as kMsgResize and applies at the following
// Resize; DisplayCanRotate (true: both backends turn).
#pragma once

#include "platform/message_queue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat
{
struct Rect
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return left >= right || top >= bottom; }
};

struct DisplayOptions
{
    int width = 800;
    int height = 480;
    int dpi = 96;
    bool headless = false;    // force the headless backend
    bool fullscreen = false;
    bool startHidden = false; // "-minimize"
    std::string title = "Velquor";
    // The turn the screen starts with (see Display::SetRotation); width and
    // height are the size the program draws at, already turned.
    int rotation = 0;
};

// Whether the screen can be turned between landscape and portrait, which the
// menus and the orientation settings ask before they offer a turn. Both
// backends turn the program's picture (Display::SetRotation), so the answer
// is true unless set otherwise (SetDisplayCanRotate; tests use it too).
bool DisplayCanRotate();
void SetDisplayCanRotate(bool canRotate);

class Display
{
public:
    // The SDL window unless options.headless is set or no display can be
    // opened, in which case the headless backend (reason in FallbackReason).
    static std::unique_ptr<Display> Create(const DisplayOptions& options);
    // An SDL window that cannot be made leaves that display headless, and
    // FallbackReason says why.
    static std::unique_ptr<Display> CreateHeadless(const DisplayOptions& options);
    static const std::string& FallbackReason();

    virtual ~Display() = default;
    virtual bool IsHeadless() const = 0;
    // Whether a window was asked for (an SDL display, also one whose window
    // could not be made).
    virtual bool WindowAsked() const { return !IsHeadless(); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Dpi() const { return m_dpi; }
    // Orientation: 0 landscape or square, 1 portrait.
    int Orientation() const { return m_height > m_width ? 1 : 0; }

    // Copies the area (the whole buffer when null or empty) of a Width() x
    // Height() RGB565 buffer with the given stride (in pixels) to the screen.
    void Present(const uint16_t* pixels, int stride, const Rect* area = nullptr);
    // The last presented frame (every presented area merged), Width() x Height().
    const std::vector<uint16_t>& Frame() const { return m_frame; }
    uint32_t PresentCount() const { return m_presents; }
    // Called after every Present with the display (its Frame() then holds
    // what the screen shows): how a run's frames can be watched one by one.
    void SetPresentHook(std::function<void(const Display&)> hook) { m_presentHook = std::move(hook); }
    bool WritePng(const std::string& path) const;

    // The screen is width x height pixels from now on (at least 1 x 1); the
    // last frame is cleared. The window keeps its size: this follows it.
    void Resize(int width, int height);
    // Asks the window system for a client area of that size. The change comes
    // back as a kMsgResize message: from the window system, or (this default,
    // without one) at once into the queue.
    virtual void RequestSize(MessageQueue& queue, int width, int height);

    virtual void Show(bool visible) = 0;
    virtual bool Visible() const = 0;
    virtual void Raise() = 0;
    virtual void SetFullscreen(bool on) = 0;
    // Screen rotation, turned from the window's natural orientation: the
    // program draws at the turned size (Width() x Height(), Frame() and the
    // pointer positions are all in that picture) and the backend turns the
    // picture a quarter clockwise (90) or anticlockwise (270) when it shows
    // it; only the program's window turns, never the desktop. SetRotation
    // takes 0, 90 or 270 (false for any other angle). A turn that changes the
    // drawing size comes back as kMsgResize with the new size and takes
    // effect when the program follows it with Resize; one that does not
    // (90 <-> 270) takes effect at once and posts kMsgPaint.
    int GetRotation() const { return m_pendingRotation >= 0 ? m_pendingRotation : m_rotation; }
    bool SetRotation(int degrees, MessageQueue& queue);

    // Asks the system not to blank the screen while on.
    virtual void KeepScreenOn(bool on) = 0;

    // Moves pending window-system input to the queue without waiting.
    virtual void PollInput(MessageQueue& queue) = 0;
    // Waits up to timeoutMs for input or a posted message; true when the
    // queue then holds something.
    virtual bool WaitInput(MessageQueue& queue, uint32_t timeoutMs) = 0;

protected:
    Display(int width, int height, int dpi, int rotation = 0);
    static void SetFallbackReason(const std::string& reason);
    virtual void Flush(const Rect& area) = 0;
    // The backend's part of Resize, after the size, the frame or the turn
    // changed.
    virtual void OnResize() {}
    static bool IsQuarterTurn(int degrees) { return degrees == 90 || degrees == 270; }
    // The window's size: the drawing size turned back.
    int NaturalWidth() const { return IsQuarterTurn(m_rotation) ? m_height : m_width; }
    int NaturalHeight() const { return IsQuarterTurn(m_rotation) ? m_width : m_height; }

    int m_width;
    int m_height;
    int m_dpi;
    std::vector<uint16_t> m_frame;
    uint32_t m_presents = 0;
    int m_rotation = 0;         // the turn the frame is shown with
    int m_pendingRotation = -1; // a turn waiting for its Resize
    std::function<void(const Display&)> m_presentHook;
};
}
