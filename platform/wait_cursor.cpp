/*
 * Swaps SDL's cursor for the system wait cursor during the object's life, and restores the default
 * before freeing it, as it is in use until then.
 */
#include "platform/wait_cursor.h"

#include <SDL2/SDL.h>

namespace platform {

WaitCursor::WaitCursor() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_Cursor* wait = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    if (!wait) return;
    SDL_SetCursor(wait);
    cursor_ = wait;
}

WaitCursor::~WaitCursor() {
    if (!cursor_) return;
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor_));
}

}  // namespace platform
