/*
 * Shows one paletted picture in a borderless SDL window and can post a single delayed notification
 * while it is up. Open takes its own reference to SDL's video, which Close gives back, so the
 * splash and the main window can come and go in either order. NotifyAfter works only between Open
 * and Close, since it needs the window and Close removes the timer.
 */
#include "platform/splash_window.h"

#include <cstdint>
#include <cstdio>

#include "platform/app.h"
#include "platform/sdl_window.h"

namespace platform {
namespace {

// The program goes on without it; the words say why it is missing.
void ReportFailure() {
    // SDL keeps only its latest error, so this must run before any cleanup that calls SDL again.
    std::fprintf(stderr, "No splash: %s\n", SDL_GetError());
}

bool headlessAllowed = false;

// On SDL's timer thread.
uint32_t PostTimeUp(uint32_t, void* code) {
    // The code travels inside the pointer value itself, so no memory has to outlive the timer.
    Application::PostNotify(int(reinterpret_cast<intptr_t>(code)));
    // Zero tells SDL not to repeat the timer.
    return 0;
}

}  // namespace

struct SplashWindow::Native {
    SDL_Window* window = nullptr;
    bool ownsVideo = false;
    SDL_TimerID timer = 0;
};

SplashWindow::SplashWindow() : native_(std::make_unique<Native>()) {}

SplashWindow::~SplashWindow() {
    Close();
}

bool SplashWindow::Open(std::span<const uint8_t> pixels, Size size,
                        const std::array<Colour, 256>& palette) {
    Close();
    // Nothing would show it.
    if (VideoIsHeadless() && !headlessAllowed) return false;
    if (size.width <= 0 || size.height <= 0 ||
        pixels.size() < size_t(size.width) * size_t(size.height)) {
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        ReportFailure();
        return false;
    }
    // Set before the window is made, so that Close gives the reference back even when creation
    // fails.
    native_->ownsVideo = true;
    native_->window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       size.width, size.height,
                                       SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    if (!native_->window) {
        ReportFailure();
        Close();
        return false;
    }
    SDL_Surface* target = SDL_GetWindowSurface(native_->window);
    // The surface borrows the caller's pixels without copying them, one byte each and `width`
    // bytes a row. It is freed before returning, so the caller need not keep them.
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(pixels.data()), size.width, size.height, 8, size.width,
        SDL_PIXELFORMAT_INDEX8);
    if (target && picture) {
        SDL_Color colours[256];
        for (size_t i = 0; i < 256; ++i)
            colours[i] = {palette[i].red, palette[i].green, palette[i].blue, 255};
        SDL_SetPaletteColors(picture->format->palette, colours, 0, 256);
        SDL_BlitSurface(picture, nullptr, target, nullptr);
        SDL_UpdateWindowSurface(native_->window);
    }
    if (picture) SDL_FreeSurface(picture);
    return true;
}

// May be called at any time and repeatedly, as each handle is cleared once released. The window
// goes before the video it depends on.
void SplashWindow::Close() {
    if (native_->timer) {
        SDL_RemoveTimer(native_->timer);
        SDL_QuitSubSystem(SDL_INIT_TIMER);
        native_->timer = 0;
    }
    if (native_->window) SDL_DestroyWindow(native_->window);
    native_->window = nullptr;
    if (native_->ownsVideo) ReleaseVideo();
    native_->ownsVideo = false;
}

bool SplashWindow::IsOpen() const {
    return native_->window != nullptr;
}

void SplashWindow::AllowHeadless(bool allowed) {
    headlessAllowed = allowed;
}

void SplashWindow::NotifyAfter(uint32_t milliseconds, int code) {
    // A timer that has fired still counts as set, so one opening of the splash gives at most one
    // notification.
    if (!native_->window || native_->timer || SDL_InitSubSystem(SDL_INIT_TIMER) != 0) return;
    native_->timer =
        SDL_AddTimer(milliseconds, &PostTimeUp, reinterpret_cast<void*>(intptr_t(code)));
    if (!native_->timer) SDL_QuitSubSystem(SDL_INIT_TIMER);
}

void SplashWindow::Raise() {
    if (native_->window) SDL_RaiseWindow(native_->window);
}

}  // namespace platform
