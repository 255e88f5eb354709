/*
 * Passes each call straight to one borrowed, process-wide handler pointer, read without a lock, so
 * replacing it affects later calls.
 */
#include "platform/input_method.h"

namespace plat
{
namespace
{
InputMethodHandler* g_handler = nullptr;
}

void SetInputMethodHandler(InputMethodHandler* handler)
{
    g_handler = handler;
}

void OpenInputMethod(int32_t inputMode)
{
    if (!g_handler)
        return;
    g_handler->SetOpen(true);
    g_handler->SetInputMode(inputMode);
}

void CloseInputMethod()
{
    if (g_handler)
        g_handler->SetOpen(false);
}
}
