/*
 * Writes the expected content of the client area to a file after a fixed number of frames and
 * reports on stdout that it is ready. TestPattern counts all its frames, RadarCapture just those
 * with the radar shown.
 */
#include "app/test_pattern.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

void TestPattern::Draw(FrameSurface& surface) {
    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            // The cast keeps the low eight bits: x = 100, y = 10 gives 370, stored as 114.
            surface.pixels[size_t(y) * size_t(surface.width) + size_t(x)] = uint8_t(x * 3 + y * 7);
        }
    }
}

namespace {

// The client area into the file, then "ready <pid>" for the check that waits on it.
void WriteAndReport(platform::Application& application, const std::string& path) {
    if (!WriteClientArea(application, path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return;
    }
    std::printf("ready %d\n", int(getpid()));
    // Stdout is buffered when it goes to a pipe, and the waiting check would not see the line yet.
    std::fflush(stdout);
}

}  // namespace

void TestPattern::AfterFrame(platform::Application& application) {
    // Equality, not "at least", makes the file be written once.
    if (++frames_ == kSettleFrames) WriteAndReport(application, path_);
}

void RadarCapture::AfterFrame(platform::Application& application, bool radarShown) {
    if (frozen_ || !radarShown || ++frames_ != TestPattern::kSettleFrames) return;
    // Set before writing, so drawing stops even when the file cannot be written.
    frozen_ = true;
    WriteAndReport(application, path_);
}

bool WriteClientArea(platform::Application& application, const std::string& path) {
    platform::Window& window = application.window();
    const platform::Presenter& presenter = application.presenter();
    const platform::Size client = window.ClientSize();
    const platform::Size frame{presenter.FrameWidth(), presenter.FrameHeight()};
    if (client.width <= 0 || client.height <= 0 || frame.width <= 0) return false;
    const auto [at, shown] = platform::Presenter::Place(client, frame, window.LogicalSize());
    const platform::Point origin = window.Position();
    std::ofstream out(path, std::ios::binary);
    out << "P6\n# " << origin.x << ' ' << origin.y + window.MenuBarHeight() << '\n'
        << client.width << ' ' << client.height << "\n255\n";
    for (int y = 0; y < client.height; ++y) {
        for (int x = 0; x < client.width; ++x) {
            platform::Colour colour{};
            // Pixels outside the placed frame keep the zero-initialised colour, a black border.
            // Inside, a 320-wide frame shown 640 wide maps columns 0 and 1 to frame column 0, and
            // column 2 to 5 * 320 / 1280 = 1.
            if (x >= at.x && y >= at.y && x < at.x + shown.width && y < at.y + shown.height) {
                // The frame pixel nearest this pixel's centre.
                colour =
                    presenter.ColourAt((2 * (x - at.x) + 1) * frame.width / (2 * shown.width),
                                       (2 * (y - at.y) + 1) * frame.height / (2 * shown.height));
            }
            out.put(char(colour.red)).put(char(colour.green)).put(char(colour.blue));
        }
    }
    // Also false when the file could not be opened, as the stream's failure state persists.
    return bool(out.flush());
}
