#include "shell/frame_state.h"

FrameState g_frameState;
std::atomic<i32> g_busyCount{0};
CAppFrame* g_pApp = nullptr;

CRect UnionFrameRect(const CRect& a, const CRect& b)
{
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    CRect r;
    r.left = a.left < b.left ? a.left : b.left;
    r.top = a.top < b.top ? a.top : b.top;
    r.right = a.right > b.right ? a.right : b.right;
    r.bottom = a.bottom > b.bottom ? a.bottom : b.bottom;
    return r;
}
