// The main window's own rules: its title and the snapping of its client area to a frame size.
#pragma once

#include "platform/geometry.h"
#include "platform/window.h"

// The client size a proposed one settles on: 640 x 480 while the cockpit is shown, else
// 320 x 240, 640 x 480 or 800 x 600 by the proposal's width and height.
platform::Size SnapClientSize(platform::Size proposed, bool cockpit);

class CMainFrame {
  public:
    static constexpr const char* kTitle = "QUELLMARK";

    explicit CMainFrame(platform::Window& window) : window_(window) {}

    // A client size the window reports, or a minimise. True when the view may take it; else
    // the window was asked for the snapped size, whose own report follows, or it is in full
    // screen, where the frame keeps its size.
    bool OnSize(platform::Size client, bool minimised, bool cockpit);
    bool RestoredFromMinimised() const { return restoredFromMinimised_; }

  private:
    platform::Window& window_;
    bool restoredFromMinimised_ = true;
    // The last size answered with a request: reported again, the window refused the request,
    // and asking once more would only loop.
    platform::Size refused_{};
};
