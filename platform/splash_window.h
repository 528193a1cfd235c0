#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/geometry.h"
#include "platform/present.h"

namespace platform {

// A borderless window of its own, centred on the screen, showing one 8-bit picture through
// the picture's palette.
class SplashWindow {
  public:
    SplashWindow();
    ~SplashWindow();
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;

    // False when no window could be made; the pixels must fill width x height.
    bool Open(std::span<const uint8_t> pixels, Size size, const std::array<Colour, 256>& palette);
    void Close();
    bool IsOpen() const;
    // Puts it above the other windows.
    void Raise();
    // Posts the application's Notify with `code` once `milliseconds` have passed, unless the
    // splash is closed first: it arrives in any loop, a dialog's too.
    void NotifyAfter(uint32_t milliseconds, int code);

    // Without a display no splash opens, unless a test allows it: it then opens on the
    // display-less video driver and is shown nowhere.
    static void AllowHeadless(bool allowed);

  private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace platform
