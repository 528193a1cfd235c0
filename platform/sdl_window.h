#pragma once

// Inside the platform layer only: the SDL handles behind a Window.

#include <SDL2/SDL.h>

#include "platform/window.h"

namespace platform {

struct Window::Native {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool ownsVideo = false;
    int menuBarHeight = 0;
    bool fullScreen = false;
    Size logical{};
    Size savedClient{};
    Point savedPosition{};
};

// True when SDL's video driver shows nothing (dummy or offscreen), or none is set up.
bool VideoIsHeadless();

// Gives back one reference to SDL's video taken with SDL_InitSubSystem.
void ReleaseVideo();

}  // namespace platform
