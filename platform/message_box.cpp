#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>

namespace plat
{
void ShowMessageBox(const std::string& title, const std::string& text, bool withWindow)
{
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    if (withWindow)
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title.c_str(), text.c_str(), nullptr);
}
}
