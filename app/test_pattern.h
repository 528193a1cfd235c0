// Test-only (the `--test-pattern FILE` switch): every frame the view draws a known pattern over
// the game's frame before it is shown, and once the window has settled the program writes what
// the window's client area must show and prints "ready <pid>", so that a check can compare a
// screenshot of the real window with it.
#pragma once

#include <string>

#include "app/frame_surface.h"
#include "platform/app.h"

class TestPattern {
  public:
    explicit TestPattern(std::string path) : path_(std::move(path)) {}
    static void Draw(FrameSurface& surface);
    void AfterFrame(platform::Application& application);

    static constexpr int kSettleFrames = 5;

  private:
    // A binary PPM of the client area, its screen position in a comment line.
    bool Write(platform::Application& application) const;

    std::string path_;
    int frames_ = 0;
};
