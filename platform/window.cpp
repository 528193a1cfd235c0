/*
 * Owns the game's SDL window, its OpenGL context and its share of SDL's video, and does the size
 * arithmetic between the whole window and the client area below the menu bar. Open picks a hidden
 * plain window on a headless driver and an OpenGL one elsewhere; having no context is what later
 * marks a window as headless. Full screen keeps the windowed size and position aside so that
 * LeaveFullScreen can put them back. Most methods do nothing or answer with empty values while no
 * window is open.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/sdl_window.h"

namespace platform {

// Once video is set up the driver in use decides; before that, the SDL_VIDEODRIVER variable does.
// With neither, the answer is headless only if both DISPLAY and WAYLAND_DISPLAY are unset.
bool VideoIsHeadless() {
    const char* driver =
        SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : std::getenv("SDL_VIDEODRIVER");
    if (!driver)
        return !SDL_WasInit(SDL_INIT_VIDEO) && !std::getenv("DISPLAY") &&
               !std::getenv("WAYLAND_DISPLAY");
    return std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

namespace {

HeadlessFullScreenAnswer& TheHeadlessAnswer() {
    static HeadlessFullScreenAnswer answer;
    return answer;
}

}  // namespace

void SetHeadlessFullScreenAnswer(HeadlessFullScreenAnswer answer) {
    TheHeadlessAnswer() = std::move(answer);
}

void ReleaseVideo() {
    // SDL counts references for each subsystem, so the flags must match those given to
    // SDL_InitSubSystem. Video really stops only with the last reference.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    // The last user of SDL also releases what SDL keeps for the process (its bus link).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

Window::Window() : native_(std::make_unique<Native>()) {}

Window::~Window() {
    Close();
}

bool Window::Open(std::string_view title, Size client) {
    Close();
    // A reference of its own: another window (the splash) may close before it.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    native_->ownsVideo = true;
    const std::string name(title);
    const int width = client.width > 0 ? client.width : 1;
    // The menu bar is added on top of the client area: a client of 640 x 480 with a bar of 19
    // makes a window of 640 x 499. Sizes of zero or less become 1.
    const int height = (client.height > 0 ? client.height : 1) + native_->menuBarHeight;
    if (VideoIsHeadless()) {
        native_->window =
            SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, SDL_WINDOW_HIDDEN);
    } else {
        // SDL reads these attributes when the window and context are created, so they must be set
        // beforehand.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        native_->window =
            SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
        if (native_->window) {
            native_->context = SDL_GL_CreateContext(native_->window);
            if (!native_->context) {
                SDL_DestroyWindow(native_->window);
                // Without a context the window is no use here; clearing it leads to the common
                // failure path below, which gives the video reference back.
                native_->window = nullptr;
            } else {
                // No frame cap: the idle loop draws as fast as it is called.
                SDL_GL_SetSwapInterval(0);
            }
        }
    }
    if (!native_->window) {
        Close();
        return false;
    }
    return true;
}

// Releases in order of dependence: context, window, then video. The menu bar height is kept, so
// the next Open still makes room for it.
void Window::Close() {
    if (native_->context) SDL_GL_DeleteContext(native_->context);
    if (native_->window) SDL_DestroyWindow(native_->window);
    native_->context = nullptr;
    native_->window = nullptr;
    native_->fullScreen = false;
    native_->logical = {};
    if (native_->ownsVideo) ReleaseVideo();
    native_->ownsVideo = false;
}

bool Window::IsOpen() const {
    return native_->window != nullptr;
}

bool Window::IsHeadless() const {
    // Also true while no window is open.
    return native_->context == nullptr;
}

void Window::SetTitle(std::string_view title) {
    if (native_->window) SDL_SetWindowTitle(native_->window, std::string(title).c_str());
}

void Window::Show(bool visible) {
    if (!native_->window) return;
    if (visible) {
        SDL_ShowWindow(native_->window);
    } else {
        SDL_HideWindow(native_->window);
    }
}

bool Window::IsMinimised() const {
    return native_->window && (SDL_GetWindowFlags(native_->window) & SDL_WINDOW_MINIMIZED);
}

void Window::ShowCursor(bool visible) {
    // SDL keeps this setting for the whole process, not for one window.
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

Size Window::DrawableSize() const {
    Size size;
    if (!native_->window) return size;
    if (native_->context) {
        SDL_GL_GetDrawableSize(native_->window, &size.width, &size.height);
    } else {
        SDL_GetWindowSize(native_->window, &size.width, &size.height);
    }
    return size;
}

Size Window::ClientSize() const {
    Size size = DrawableSize();
    // Never negative: a window no taller than its menu bar has a client height of 0.
    size.height = size.height > MenuBarHeight() ? size.height - MenuBarHeight() : 0;
    return size;
}

void Window::SetClientSize(Size client) {
    // In full screen the display decides the size; LeaveFullScreen clears the flag before calling
    // this for that reason.
    if (!native_->window || native_->fullScreen) return;
    const int width = client.width > 0 ? client.width : 1;
    const int height = (client.height > 0 ? client.height : 1) + native_->menuBarHeight;
    // A maximised window keeps its size until it is restored.
    if (SDL_GetWindowFlags(native_->window) & SDL_WINDOW_MAXIMIZED) {
        SDL_RestoreWindow(native_->window);
    }
    SDL_SetWindowSize(native_->window, width, height);
}

Point Window::Position() const {
    Point at;
    if (native_->window) SDL_GetWindowPosition(native_->window, &at.x, &at.y);
    return at;
}

void Window::SetPosition(Point topLeft) {
    if (native_->window) SDL_SetWindowPosition(native_->window, topLeft.x, topLeft.y);
}

Size Window::ScreenSize() const {
    SDL_DisplayMode mode{};
    // A window whose display cannot be told gives a negative index, and the first display is used
    // instead.
    const int display = native_->window ? SDL_GetWindowDisplayIndex(native_->window) : 0;
    if (!SDL_WasInit(SDL_INIT_VIDEO) ||
        SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) != 0) {
        return {};
    }
    return {mode.w, mode.h};
}

int Window::MenuBarHeight() const {
    // Full screen has no menu bar, so the client area is then the whole window.
    return native_->fullScreen ? 0 : native_->menuBarHeight;
}

void Window::SetMenuBarHeight(int height) {
    // The client size is taken before the height changes, so the window grows or shrinks and the
    // game's area stays the same. Going from no bar to 19 turns a window 480 high into one of 499.
    // In full screen only the number is stored, and it counts again on leaving.
    const Size client = ClientSize();
    native_->menuBarHeight = height > 0 ? height : 0;
    if (IsOpen() && !native_->fullScreen) SetClientSize(client);
}

FullScreenResult Window::EnterFullScreen(Size mode) {
    if (!native_->window) return FullScreenResult::NoWindow;
    // Saved only when coming from windowed mode; a change from one full-screen mode to another
    // must not overwrite the windowed place with full-screen values.
    if (!native_->fullScreen) {
        native_->savedClient = ClientSize();
        native_->savedPosition = Position();
    }
    if (IsHeadless()) {
        const HeadlessFullScreenAnswer& answer = TheHeadlessAnswer();
        const FullScreenResult result = answer ? answer(mode) : FullScreenResult::NoDisplay;
        if (result == FullScreenResult::Done) {
            native_->fullScreen = true;
            native_->logical = mode;
        }
        return result;
    }
    const int display = SDL_GetWindowDisplayIndex(native_->window);
    const int count = display < 0 ? 0 : SDL_GetNumDisplayModes(display);
    // Looks for a display mode of exactly the asked size. Only the first match is tried; if SDL
    // refuses it, the search ends and the desktop-sized way below is taken.
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode offered{};
        if (SDL_GetDisplayMode(display, i, &offered) != 0) continue;
        if (offered.w != mode.width || offered.h != mode.height) continue;
        if (SDL_SetWindowDisplayMode(native_->window, &offered) == 0 &&
            SDL_SetWindowFullscreen(native_->window, SDL_WINDOW_FULLSCREEN) == 0) {
            native_->fullScreen = true;
            // An empty logical size means the display really runs in the asked mode.
            native_->logical = {};
            return FullScreenResult::Done;
        }
        break;
    }
    if (SDL_SetWindowFullscreen(native_->window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
        native_->fullScreen = true;
        // Here the window covers the desktop at its own resolution, so the asked size is
        // remembered for LogicalSize. Asking for 640 x 480 where it is not offered gives a
        // desktop-sized window with a logical size of 640 x 480.
        native_->logical = mode;
        return FullScreenResult::Done;
    }
    SDL_SetWindowFullscreen(native_->window, 0);
    return FullScreenResult::ModeRefused;
}

void Window::LeaveFullScreen() {
    if (!native_->window || !native_->fullScreen) return;
    SDL_SetWindowFullscreen(native_->window, 0);
    // Must come before SetClientSize, which ignores calls in full screen. The size is restored
    // before the position.
    native_->fullScreen = false;
    native_->logical = {};
    SetClientSize(native_->savedClient);
    SetPosition(native_->savedPosition);
}

bool Window::IsFullScreen() const {
    return native_->fullScreen;
}

Size Window::LogicalSize() const {
    return native_->logical;
}

}  // namespace platform
