#include "gui/present_frame.h"

#include <algorithm>

bool PresentFrame(plat::Display* display, const FrameBuffer16& frame, const plat::Rect& area)
{
    if (!display || !frame.pixels)
        return false;
    // The display reads a whole screen's worth of rows from the frame.
    if (frame.width < display->Width() || frame.height < display->Height() || frame.stridePixels < frame.width)
        return false;
    plat::Rect cut;
    cut.left = std::max(area.left, 0);
    cut.top = std::max(area.top, 0);
    cut.right = std::min(area.right, display->Width());
    cut.bottom = std::min(area.bottom, display->Height());
    // An empty area would mean the whole frame to the display.
    if (cut.Empty())
        return false;
    display->Present(frame.pixels, frame.stridePixels, &cut);
    return true;
}
