// Test-only (the `--test-pattern FILE` switch): after every frame the presenter shows a known
// pattern in place of the game's frame, and once the window has settled the program writes what
// the window's client area must show and prints "ready <pid>", so that a check can compare a
// screenshot of the real window with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/app.h"

class TestPattern {
  public:
    explicit TestPattern(std::string path);
    void AfterFrame(platform::Application& application);

    static constexpr int kSettleFrames = 5;

  private:
    // A binary PPM of the client area, its screen position in a comment line.
    bool Write(platform::Application& application) const;

    std::string path_;
    std::vector<uint8_t> pixels_;
    int frames_ = 0;
};
