/*
 * Gives the frame's shared globals their values before any frame exists.
 */
#include "shell/frame_state.h"

FrameState g_frameState;
std::atomic<i32> g_busyCount{0};
CAppFrame* g_pApp = nullptr;
