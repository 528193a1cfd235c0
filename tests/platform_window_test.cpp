#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window.h"

namespace {

using platform::FullScreenResult;
using platform::Size;

TEST(Window, HeadlessOpensWithoutOpenGLAndRefusesFullScreen) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::Window window;
    EXPECT_EQ(window.EnterFullScreen({640, 480}), FullScreenResult::NoWindow);
    ASSERT_TRUE(window.Open("QUELLMARK", {640, 480}));
    EXPECT_TRUE(window.IsHeadless());
    EXPECT_EQ(window.ClientSize(), (Size{640, 480}));

    // The menu bar comes off the drawable; the client area keeps its size.
    window.SetMenuBarHeight(19);
    EXPECT_EQ(window.ClientSize(), (Size{640, 480}));
    EXPECT_EQ(window.DrawableSize(), (Size{640, 499}));
    window.SetClientSize({320, 240});
    EXPECT_EQ(window.ClientSize(), (Size{320, 240}));

    EXPECT_EQ(window.EnterFullScreen({320, 240}), FullScreenResult::NoDisplay);
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(window.ClientSize(), (Size{320, 240}));
    EXPECT_EQ(window.LogicalSize(), Size{});
    window.Close();
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(window.ClientSize(), Size{});
}

}  // namespace
