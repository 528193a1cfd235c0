// Test-only (the `--test-pattern FILE` switch): every frame the view draws a known pattern over
// the game's frame before it is shown, and once the window has settled the program writes what
// the window's client area must show and prints "ready <pid>", so that a check can compare a
// screenshot of the real window with it.
#pragma once

#include <string>

#include "app/frame_surface.h"
#include "platform/app.h"

// A binary PPM of what the window's client area shows, its screen position in a comment line.
bool WriteClientArea(platform::Application& application, const std::string& path);

class TestPattern {
  public:
    explicit TestPattern(std::string path) : path_(std::move(path)) {}
    static void Draw(FrameSurface& surface);
    void AfterFrame(platform::Application& application);

    static constexpr int kSettleFrames = 5;

  private:
    std::string path_;
    int frames_ = 0;
};

// Test-only (the `--capture-radar FILE` switch): once the radar has been switched on and the
// window has settled, the program writes what the client area must show, prints
// "ready <pid>" and draws no more frames, so that a screenshot can be compared with it.
class RadarCapture {
  public:
    explicit RadarCapture(std::string path) : path_(std::move(path)) {}
    void AfterFrame(platform::Application& application, bool radarShown);
    bool Frozen() const { return frozen_; }

  private:
    std::string path_;
    int frames_ = 0;
    bool frozen_ = false;
};
