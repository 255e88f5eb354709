/*
 * Writes the message to stderr first, then adds an SDL warning box if the caller allows it and a
 * window is open.
 */
#include "platform/message_box.h"

#include "platform/sdl_library.h"

#include <cstdio>

namespace plat
{
void ShowMessageBox(const std::string& title, const std::string& text, bool withWindow)
{
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    // A box only beside an open window.
    if (withWindow && SdlWindowOpen())
        Sdl()->ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title.c_str(), text.c_str(), nullptr);
}
}
