#include "shell/frame_state.h"

FrameState g_frameState;
std::atomic<i32> g_busyCount{0};
CAppFrame* g_pApp = nullptr;

FrameRect UnionFrameRect(const FrameRect& a, const FrameRect& b)
{
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    FrameRect r;
    r.left = a.left < b.left ? a.left : b.left;
    r.top = a.top < b.top ? a.top : b.top;
    r.right = a.right > b.right ? a.right : b.right;
    r.bottom = a.bottom > b.bottom ? a.bottom : b.bottom;
    return r;
}
