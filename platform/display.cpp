/*
 * Keeps the last presented picture in m_frame and leaves showing it to the backend through Flush
 * and OnResize. Present merges pixels into the frame, and Resize replaces the frame when the
 * drawing size changes. SetRotation and RequestSize do not touch the frame's size: they post
 * kMsgResize, and the program answers with Resize, which is where a waiting turn takes effect.
 * Create picks the SDL window or falls back to HeadlessDisplay, where the kept frame is all the
 * output there is.
 */
#include "platform/display.h"

#include "platform/png_io.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace plat
{
// The frame is sized from the members, not the arguments, so it gets the clamped size; this relies
// on m_width and m_height being declared before m_frame. An angle other than 90 or 270 becomes 0.
Display::Display(int width, int height, int dpi, int rotation)
    : m_width(std::max(1, width)), m_height(std::max(1, height)), m_dpi(dpi > 0 ? dpi : 96),
      m_frame(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0),
      m_rotation(IsQuarterTurn(rotation) ? rotation : 0)
{
}

bool Display::SetRotation(int degrees, MessageQueue& queue)
{
    if (degrees != 0 && !IsQuarterTurn(degrees))
        return false;
    // The drawing size of the new turn, from the window's natural size.
    const bool quarter = IsQuarterTurn(degrees);
    // The target is worked out from the natural size, so turns do not add up. From 800 x 480
    // unturned, 90 gives 480 x 800; going on to 270 gives 480 x 800 again, which takes the branch
    // for an equal size.
    const int width = quarter ? NaturalHeight() : NaturalWidth();
    const int height = quarter ? NaturalWidth() : NaturalHeight();
    if (width == m_width && height == m_height)
    {
        // Same size: the program's buffer fits as it is, so the turn is safe now.
        m_pendingRotation = -1;
        // When the angle is already the one shown, the call has only withdrawn a waiting turn, and
        // no repaint is posted.
        if (degrees != m_rotation)
        {
            m_rotation = degrees;
            OnResize();
            queue.Post(kMsgPaint);
        }
        return true;
    }
    // The frame keeps its size until the program draws at the new one: the
    // turn waits for that Resize, so a frame is never shown at the wrong size.
    m_pendingRotation = degrees;
    Message m;
    m.id = kMsgResize;
    m.x = width;
    m.y = height;
    queue.Post(m);
    return true;
}

// Pixels are copied before Flush and the hook run, so both find the new picture in m_frame. A null
// buffer or a stride shorter than a row is ignored.
void Display::Present(const uint16_t* pixels, int stride, const Rect* area)
{
    if (!pixels || stride < m_width)
        return;
    Rect r{0, 0, m_width, m_height};
    if (area && !area->Empty())
    {
        // The area is clipped to the frame, which keeps the row copies in bounds. One that lies
        // wholly outside ends the call: it is not counted and the hook does not run.
        r.left = std::max(0, area->left);
        r.top = std::max(0, area->top);
        r.right = std::min(m_width, area->right);
        r.bottom = std::min(m_height, area->bottom);
        if (r.Empty())
            return;
    }
    for (int y = r.top; y < r.bottom; y++)
    {
        // Copied row by row because the source may have a longer stride, while the frame's rows
        // follow each other without gaps.
        std::memcpy(&m_frame[static_cast<size_t>(y) * m_width + r.left],
                    pixels + static_cast<size_t>(y) * static_cast<size_t>(stride) + r.left,
                    static_cast<size_t>(r.right - r.left) * sizeof(uint16_t));
    }
    m_presents++;
    Flush(r);
    if (m_presentHook)
        m_presentHook(*this);
}

void Display::Resize(int width, int height)
{
    width = std::max(1, width);
    height = std::max(1, height);
    bool turned = false;
    // Taken before the sizes are compared, so that a waiting turn is applied even when the size
    // turns out unchanged. The first Resize after SetRotation uses it up, whatever size it brings.
    if (m_pendingRotation >= 0)
    {
        turned = m_pendingRotation != m_rotation;
        m_rotation = m_pendingRotation;
        m_pendingRotation = -1;
    }
    if (width == m_width && height == m_height)
    {
        if (turned)
            OnResize();
        // With an unchanged size the frame keeps its picture; it is cleared only when the size
        // changes.
        return;
    }
    m_width = width;
    m_height = height;
    m_frame.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0);
    OnResize();
}

void Display::RequestSize(MessageQueue& queue, int width, int height)
{
    // No window system: the size is granted as asked.
    Message m;
    // The size is passed on unclamped; Resize raises values below 1.
    m.id = kMsgResize;
    m.x = width;
    m.y = height;
    queue.Post(m);
}

bool Display::WritePng(const std::string& path) const
{
    return WriteRgb565Png(path, m_frame.data(), m_width, m_height, m_width);
}

namespace
{
std::string g_fallbackReason;

class HeadlessDisplay : public Display
{
public:
    // The kept frame is the picture as drawn, turned or not: what a turned
    // screen would show, read the right way up.
    explicit HeadlessDisplay(const DisplayOptions& o)
        : Display(o.width, o.height, o.dpi, o.rotation), m_visible(!o.startHidden)
    {
    }
    bool IsHeadless() const override { return true; }
    void Show(bool visible) override { m_visible = visible; }
    bool Visible() const override { return m_visible; }
    void Raise() override { m_visible = true; }
    void SetFullscreen(bool) override {}
    void KeepScreenOn(bool) override {}
    void PollInput(MessageQueue&) override {}
    // No window system can bring input here, so only a message posted to the queue ends the wait
    // early.
    bool WaitInput(MessageQueue& queue, uint32_t timeoutMs) override { return queue.Wait(timeoutMs); }

protected:
    // Nothing to do: Present has already merged the area into the frame.
    void Flush(const Rect&) override {}

private:
    bool m_visible;
};
}

std::unique_ptr<Display> CreateSdlDisplay(const DisplayOptions& options, std::string& error);

std::unique_ptr<Display> Display::CreateHeadless(const DisplayOptions& options)
{
    return std::make_unique<HeadlessDisplay>(options);
}

std::unique_ptr<Display> Display::Create(const DisplayOptions& options)
{
    if (options.headless)
    {
        g_fallbackReason = "headless requested";
        return CreateHeadless(options);
    }
    std::string error;
    if (auto sdl = CreateSdlDisplay(options, error))
    {
        g_fallbackReason.clear();
        return sdl;
    }
    // The text from the failed window attempt is kept as the reason, and the caller still gets a
    // working display. A successful window clears it, so an earlier failure does not linger.
    g_fallbackReason = error;
    return CreateHeadless(options);
}

namespace
{
// Atomic, so it can be read and set from different threads without a lock.
std::atomic<bool> g_canRotate{true};
}

bool DisplayCanRotate()
{
    return g_canRotate.load();
}

void SetDisplayCanRotate(bool canRotate)
{
    g_canRotate.store(canRotate);
}

const std::string& Display::FallbackReason()
{
    return g_fallbackReason;
}

void Display::SetFallbackReason(const std::string& reason)
{
    g_fallbackReason = reason;
}
}
