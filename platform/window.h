#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/geometry.h"

namespace platform {

// Why full screen could not be entered; the window is as it was in every case.
enum class FullScreenResult {
    Done,
    NoDisplay,    // no display to take over (headless run, video system missing)
    NoWindow,     // the window is not open
    ModeRefused,  // the display refused the mode and the desktop full screen alike
};

// The main window: an SDL window with an OpenGL 3.3 core context. Without a display (SDL's
// dummy driver) it still opens, without OpenGL, and the presenter keeps frames in memory.
class Window {
  public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens a resizable window whose client area (below the menu bar) has `client` size,
    // centred on the screen and hidden until Show(true), so that it appears only at its final
    // size. False when no window could be made.
    bool Open(std::string_view title, Size client);
    void Close();
    bool IsOpen() const;
    // True when frames go nowhere but memory.
    bool IsHeadless() const;

    void SetTitle(std::string_view title);
    void Show(bool visible);
    bool IsMinimised() const;
    void ShowCursor(bool visible);

    // The client area: the drawable less the menu bar.
    Size ClientSize() const;
    void SetClientSize(Size client);
    // The whole drawable area (menu bar included).
    Size DrawableSize() const;
    Point Position() const;
    void SetPosition(Point topLeft);
    Size ScreenSize() const;

    // Height the menu bar takes from the top of the drawable; 0 in full screen.
    int MenuBarHeight() const;
    void SetMenuBarHeight(int height);

    // Full screen of `mode` (320x240, 640x480, 800x600): a real mode change when the display
    // offers that mode, else the desktop full screen showing the frame scaled from a logical
    // size of `mode`. LeaveFullScreen restores the window's size and place.
    FullScreenResult EnterFullScreen(Size mode);
    void LeaveFullScreen();
    bool IsFullScreen() const;
    // In desktop full screen the size the frame is scaled from; {0, 0} otherwise.
    Size LogicalSize() const;

    struct Native;
    Native& native() const { return *native_; }

  private:
    std::unique_ptr<Native> native_;
};

// Stands in for the display where there is none (tests): the answer to a request for full
// screen of `mode`. Done puts the window in full screen with the frame scaled from `mode`, as
// the desktop full screen does. An empty function restores the refusal (NoDisplay).
using HeadlessFullScreenAnswer = std::function<FullScreenResult(Size mode)>;
void SetHeadlessFullScreenAnswer(HeadlessFullScreenAnswer answer);

}  // namespace platform
