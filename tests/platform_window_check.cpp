// Opens the real window, shows a known 8-bit pattern through a palette, takes a screenshot of
// the X screen (xwd) and checks that every pixel is the palette colour of its frame pixel, then
// does the same after one palette-animation upload. Prints "ready <pid>" and waits; a SIGTERM must
// end it cleanly, with exit code 0 when both pictures were right.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/dialog.h"
#include "platform/present.h"

namespace {

using platform::Colour;
using platform::Size;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Client rows that the dialog may cover (it is centred and about 100 pixels high).
constexpr int kDialogTop = 50;
constexpr int kDialogBottom = 190;

// A screenshot of the whole X screen in xwd's format: a header of big-endian 32-bit fields,
// the colour map, then rows of 24- or 32-bit true-colour pixels.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;
    Colour At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {255, 0, 255};
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    }
};

uint32_t Field(const std::vector<uint8_t>& bytes, size_t index) {
    const size_t at = index * 4;
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
           uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

int Shift(uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Mesa's driver is unloaded before the leak checker runs, which then finds the blocks it kept
// in its globals; kept loaded, they stay reachable.
void PinGraphicsDriver() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_dri.so") == 0) {
                dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

std::optional<Screenshot> TakeScreenshot() {
    FILE* pipe = popen("xwd -root -silent", "r");
    if (!pipe) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (pclose(pipe) != 0 || bytes.size() < 100) return std::nullopt;
    const uint32_t headerSize = Field(bytes, 0);
    const uint32_t width = Field(bytes, 4), height = Field(bytes, 5);
    const uint32_t byteOrder = Field(bytes, 7), bitsPerPixel = Field(bytes, 11);
    const uint32_t bytesPerLine = Field(bytes, 12);
    const uint32_t masks[3] = {Field(bytes, 14), Field(bytes, 15), Field(bytes, 16)};
    const uint32_t colours = Field(bytes, 19);
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    const uint32_t pixelBytes = bitsPerPixel / 8;
    if (Field(bytes, 1) != 7 || Field(bytes, 2) != 2 || (pixelBytes != 3 && pixelBytes != 4) ||
        bytesPerLine < width * pixelBytes || start + size_t(bytesPerLine) * height > bytes.size()) {
        return std::nullopt;
    }
    Screenshot shot;
    shot.width = int(width);
    shot.height = int(height);
    shot.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &bytes[start + size_t(y) * bytesPerLine + size_t(x) * pixelBytes];
            uint32_t value = 0;
            for (uint32_t b = 0; b < pixelBytes; ++b) {
                const uint32_t byte = byteOrder == 0 ? p[b] : p[pixelBytes - 1 - b];
                value |= byte << (8 * b);
            }
            uint8_t channel[3];
            for (int c = 0; c < 3; ++c)
                channel[c] = uint8_t((value & masks[c]) >> Shift(masks[c]));
            shot.pixels[size_t(y) * width + x] = {channel[0], channel[1], channel[2]};
        }
    }
    return shot;
}

// A dialog over the frame that keeps the modal loop turning with notifications and, once its
// fourth frame is on screen, hands the screen to `check` and closes with OK.
class PictureDialog : public platform::Dialog {
  public:
    explicit PictureDialog(std::function<void()> check)
        : Dialog("About", 100, 40), check_(std::move(check)) {
        std::array<Colour, 256> palette{};
        palette[1] = {255, 255, 0};
        std::vector<uint8_t> pixels(64);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t((i + i / 8) & 1);
        AddPicture(1022, {4, 4, 16, 16}, pixels, 8, 8, palette);
        AddLabel("Korvex Engine Demo v1.3", {24, 4, 70, 8});
        AddButton(platform::kDialogOk, "OK", {30, 22, 40, 14}, true);
    }
    void OnFrameShown() override {
        Dialog::OnFrameShown();
        if (++draws_ == 4) {
            check_();
            EndDialog(platform::kDialogOk);
        } else {
            platform::Application::PostNotify(1);
        }
    }

  private:
    std::function<void()> check_;
    int draws_ = 0;
};

class WindowCheck : public platform::Application {
  public:
    bool passed = true;

  protected:
    bool OnStartUp() override {
        // A menu bar above the client area, which the frame must not cover.
        SetMenuBar({{"&File", {{"E&xit", 57665}}}});
        if (!OpenWindow("window check", {kWidth, kHeight}) || window().IsHeadless() ||
            window().MenuBarHeight() <= 0) {
            std::fprintf(stderr, "no window with OpenGL\n");
            return false;
        }
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x)
                frame_[size_t(y * kWidth + x)] = uint8_t(x * 3 + y * 7);
        }
        for (int i = 0; i < 256; ++i) {
            palette_[size_t(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t((i * 37) & 255)};
        }
        presenter().SetPalette(palette_);
        return true;
    }

    bool OnIdle(int) override {
        ++idleCalls_;
        presenter().Show(frame_.data(), kWidth, kHeight, kWidth);
        if (frames_ == 0) PinGraphicsDriver();
        ++frames_;
        if (frames_ < 3) return true;  // let the window settle on screen first
        if (stage_ == Stage::FullScreen) {
            // Without a window manager the X server does not move the window, so the picture
            // is not checked here; the way back is.
            window().LeaveFullScreen();
            Next(Stage::BackInWindow);
            return true;
        }
        const int mismatches = Mismatches();
        if (mismatches != 0 && frames_ < 20) return true;
        switch (stage_) {
            case Stage::FirstPalette: {
                Report("first palette", mismatches == 0);
                // The hit flash: entries 10 to 245 redder, in one upload.
                std::array<Colour, 236> red{};
                for (int i = 10; i <= 245; ++i) {
                    Colour& c = palette_[size_t(i)];
                    c.red = uint8_t(c.red + 128 > 255 ? 255 : c.red + 128);
                    red[size_t(i - 10)] = c;
                }
                presenter().SetPalette(red, 10);
                Next(Stage::AnimatedPalette);
                return true;
            }
            case Stage::AnimatedPalette: {
                Report("animated palette", mismatches == 0);
                savedPosition_ = window().Position();
                const bool entered =
                    window().EnterFullScreen({kWidth, kHeight}) == platform::FullScreenResult::Done;
                Report("full screen entered", entered && window().IsFullScreen() &&
                                                  window().ClientSize() == window().ScreenSize() &&
                                                  window().MenuBarHeight() == 0);
                Next(Stage::FullScreen);
                return true;
            }
            case Stage::BackInWindow: {
                Report("back in the window", mismatches == 0 && !window().IsFullScreen() &&
                                                 window().ClientSize() == Size{kWidth, kHeight} &&
                                                 window().Position() == savedPosition_);
                // The dialog lies in the middle rows; above and below it the frame is shown
                // again as it was, and no idle call comes while it is open.
                const int idleBefore = idleCalls_;
                PictureDialog dialog([&] {
                    Report("frame beneath the dialog", Mismatches(0, kDialogTop) == 0 &&
                                                           Mismatches(kDialogBottom, kHeight) == 0);
                    Report("dialog shown", Mismatches(kDialogTop, kDialogBottom) > 0);
                });
                const int answer = dialog.DoModal();
                Report("dialog answered OK", answer == platform::kDialogOk);
                Report("no idle inside the dialog", idleCalls_ == idleBefore);
                Next(Stage::DialogClosed);
                return true;
            }
            case Stage::DialogClosed:
                Report("dialog taken down", mismatches == 0);
                std::printf("ready %d\n", int(getpid()));
                std::fflush(stdout);
                Next(Stage::Done);
                return false;  // wait for the signal
            default:
                return false;
        }
    }

    int OnExit() override {
        std::printf("clean exit\n");
        return passed && stage_ == Stage::Done ? 0 : 1;
    }

  private:
    // Pixels of the client area that differ from the palette colour of their frame pixel
    // (black around the frame); -1 when no screenshot could be taken.
    int Mismatches(int fromRow = 0, int toRow = kHeight) {
        const std::optional<Screenshot> shot = TakeScreenshot();
        if (!shot) return -1;
        const Size client = window().ClientSize();
        const platform::Point origin = window().Position();
        const auto [at, shown] =
            platform::Presenter::Place(client, {kWidth, kHeight}, window().LogicalSize());
        const int top = origin.y + window().MenuBarHeight();
        int wrong = 0;
        for (int y = fromRow; y < toRow && y < client.height; ++y) {
            for (int x = 0; x < client.width; ++x) {
                // The frame pixel nearest this pixel's centre.
                const int fx = (2 * (x - at.x) + 1) * kWidth / (2 * shown.width);
                const int fy = (2 * (y - at.y) + 1) * kHeight / (2 * shown.height);
                const bool inside =
                    x >= at.x && y >= at.y && x < at.x + shown.width && y < at.y + shown.height;
                const Colour expected =
                    inside ? palette_[frame_[size_t(fy * kWidth + fx)]] : Colour{};
                if (!(shot->At(origin.x + x, top + y) == expected)) ++wrong;
            }
        }
        return client.width > 0 && client.height > 0 ? wrong : -1;
    }

    std::vector<uint8_t> frame_ = std::vector<uint8_t>(size_t(kWidth * kHeight));
    std::array<Colour, 256> palette_{};
    enum class Stage {
        FirstPalette,
        AnimatedPalette,
        FullScreen,
        BackInWindow,
        DialogClosed,
        Done
    };
    void Next(Stage stage) {
        stage_ = stage;
        frames_ = 0;
    }
    void Report(const char* what, bool good) {
        std::printf("%s: %s\n", what, good ? "right" : "WRONG");
        passed = passed && good;
    }

    int frames_ = 0;
    int idleCalls_ = 0;
    Stage stage_ = Stage::FirstPalette;
    platform::Point savedPosition_;
};

}  // namespace

int main() {
    WindowCheck check;
    return check.Run();
}
