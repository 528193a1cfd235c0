#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/window.h"

namespace platform {

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Colour&) const = default;
};

// A line of text over the frame, in client-area pixels from its top-left corner: white on a
// black ground, cut to the rows clipTop up to (not including) clipBottom.
struct TextLine {
    Point at;
    int clipTop = 0;
    int clipBottom = 0;
    std::string text;
    bool operator==(const TextLine&) const = default;
};

// Shows 8-bit frames through a 256-entry palette, centred in the window's client area (or
// scaled to fit in desktop full screen). The last frame and the palette are always kept in
// memory, which is all that happens without a display.
class Presenter {
  public:
    explicit Presenter(Window& window);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Replaces entries first .. first + size - 1 (clipped to the 256 entries) in one upload;
    // the frame on screen changes with the next Show or ShowAgain.
    void SetPalette(std::span<const Colour> colours, int first = 0);

    static constexpr int kMaxFrameSide = 4096;

    // Copies the frame (rows of `stride` bytes, top row first) and shows it. A frame with no
    // pixels, a side of 0 or over kMaxFrameSide, or a stride shorter than its width is refused.
    bool Show(const uint8_t* pixels, int width, int height, int stride);
    // Shows the last frame again with the current palette and overlay.
    void ShowAgain();

    // Drawn over the frame before each buffer swap: the menu bar and the dialogs.
    void SetOverlay(std::function<void()> draw);

    // The text shown over every frame from now on; kept in memory without a display.
    void SetTextLines(std::vector<TextLine> lines) { textLines_ = std::move(lines); }
    const std::vector<TextLine>& TextLines() const { return textLines_; }

    int FrameWidth() const { return width_; }
    int FrameHeight() const { return height_; }
    const std::vector<uint8_t>& Frame() const { return frame_; }
    const std::array<Colour, 256>& Palette() const { return palette_; }
    // The colour the frame shows at (x, y); black outside it.
    Colour ColourAt(int x, int y) const;
    // Frames shown so far (Show and ShowAgain both count).
    uint64_t ShownCount() const { return shown_; }

    // Where the frame's top-left pixel lies in a client area: half the difference, truncated
    // toward zero, so a smaller client area shows the centre of the frame.
    static Point CentreOffset(Size client, Size frame);

    // Where and how large the frame is drawn: 1:1 and centred, or with a logical size (desktop
    // full screen) scaled by the largest factor that fits the client area, keeping its shape,
    // and centred. Each pixel shows the frame pixel nearest its centre.
    struct Placement {
        Point at;
        Size shown;
    };
    static Placement Place(Size client, Size frame, Size logical);

  private:
    struct Gpu;
    void Draw();
    bool GpuIsCurrent() const;

    Window& window_;
    std::unique_ptr<Gpu> gpu_;
    std::array<Colour, 256> palette_{};
    std::vector<uint8_t> frame_;
    int width_ = 0;
    int height_ = 0;
    uint64_t shown_ = 0;
    bool frameChanged_ = false;
    std::function<void()> overlay_;
    std::vector<TextLine> textLines_;
};

}  // namespace platform
