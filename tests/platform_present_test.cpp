/*
 * Checks where a frame is placed in the window and what the presenter keeps of it. A shown frame
 * is stored as palette indices without row padding, and colours are looked up in the current
 * palette when asked for, so a palette change recolours the stored frame. The fixture opens its
 * window on SDL's dummy driver, which needs no display.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "platform/present.h"

namespace {

using platform::Colour;
using platform::Point;
using platform::Presenter;
using platform::Size;

TEST(Presenter, CentresTruncatingTowardZero) {
    struct Case {
        Size client, frame;
        Point offset;
    };
    // Each offset is (client - frame) / 2 in integer division: 637 - 640 is -3, which gives -1,
    // where rounding down would give -2.
    const Case cases[] = {
        {{640, 480}, {640, 480}, {0, 0}},
        {{800, 600}, {640, 480}, {80, 60}},
        {{641, 481}, {640, 480}, {0, 0}},
        {{600, 400}, {640, 480}, {-20, -40}},  // a smaller client shows the frame's centre
        {{639, 479}, {640, 480}, {0, 0}},
        {{637, 477}, {640, 480}, {-1, -1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Presenter::CentreOffset(c.client, c.frame), c.offset)
            << c.client.width << "x" << c.client.height;
    }
}

class HeadlessPresenter : public testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(window.Open("frame", {8, 4}));
        ASSERT_TRUE(window.IsHeadless());
    }
    platform::Window window;
};

TEST_F(HeadlessPresenter, KeepsTheFrameAndPaletteInMemory) {
    Presenter presenter(window);
    std::array<Colour, 256> grey{};
    for (int i = 0; i < 256; ++i)
        grey[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    presenter.SetPalette(grey);

    // Rows of 5 bytes, of which 3 are the frame.
    const uint8_t rows[] = {1, 2, 3, 99, 99, 4, 5, 6, 99, 99};
    ASSERT_TRUE(presenter.Show(rows, 3, 2, 5));
    EXPECT_EQ(presenter.Frame(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // Column 2 of row 1 is index 1 * 3 + 2 = 5 in the packed frame, which holds 6.
    EXPECT_EQ(presenter.ColourAt(2, 1), (Colour{6, 6, 6}));
    EXPECT_EQ(presenter.ColourAt(3, 0), Colour{}) << "outside the frame";
    EXPECT_EQ(presenter.ColourAt(0, -1), Colour{});

    // Palette animation: one range replaced, the rest kept; entries past 255 are dropped.
    const Colour red[] = {{255, 0, 0}, {254, 0, 0}, {253, 0, 0}};
    // Replaces entries 5, 6 and 7, so the pixel holding 5 turns red and the one holding 4 stays
    // grey.
    presenter.SetPalette(red, 5);
    EXPECT_EQ(presenter.ColourAt(1, 1), (Colour{255, 0, 0}));
    EXPECT_EQ(presenter.ColourAt(0, 1), (Colour{4, 4, 4}));
    presenter.SetPalette(red, 254);
    EXPECT_EQ(presenter.Palette()[254], (Colour{255, 0, 0}));
    EXPECT_EQ(presenter.Palette()[255], (Colour{254, 0, 0}));
    // A start outside the palette drops the whole range. If -1 were clipped instead, red[1] would
    // land on entry 0, which is checked to be still black.
    presenter.SetPalette(red, 256);
    presenter.SetPalette(red, -1);
    EXPECT_EQ(presenter.Palette()[0], (Colour{0, 0, 0}));
    presenter.ShowAgain();
    EXPECT_EQ(presenter.ShownCount(), 2u);
}

TEST_F(HeadlessPresenter, RefusesFramesItCannotRead) {
    Presenter presenter(window);
    const uint8_t pixels[4] = {7, 7, 7, 7};
    ASSERT_TRUE(presenter.Show(pixels, 2, 2, 2));
    struct Case {
        const uint8_t* pixels;
        int width, height, stride;
    };
    // The last row claims far more rows than the 4 bytes of pixels can fill, so it must be refused
    // before any pixel is read.
    const Case bad[] = {{nullptr, 2, 2, 2},
                        {pixels, 0, 2, 2},
                        {pixels, 2, -1, 2},
                        {pixels, 2, 2, 1},
                        {pixels, 1, Presenter::kMaxFrameSide + 1, 1}};
    for (const Case& c : bad)
        EXPECT_FALSE(presenter.Show(c.pixels, c.width, c.height, c.stride));
    EXPECT_EQ(presenter.Frame().size(), 4u) << "the last good frame stays";
}

}  // namespace
