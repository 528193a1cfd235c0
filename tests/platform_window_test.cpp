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

TEST(Window, HeadlessFullScreenAsTheStandInAnswersAndBackToTheWindow) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::Window window;
    ASSERT_TRUE(window.Open("QUELLMARK", {320, 240}));
    window.SetMenuBarHeight(19);
    Size asked{};
    FullScreenResult answer = FullScreenResult::ModeRefused;
    platform::SetHeadlessFullScreenAnswer([&](Size mode) {
        asked = mode;
        return answer;
    });
    EXPECT_EQ(window.EnterFullScreen({320, 240}), FullScreenResult::ModeRefused);
    EXPECT_EQ(asked, (Size{320, 240}));
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(window.MenuBarHeight(), 19);

    answer = FullScreenResult::Done;
    EXPECT_EQ(window.EnterFullScreen({320, 240}), FullScreenResult::Done);
    EXPECT_TRUE(window.IsFullScreen());
    EXPECT_EQ(window.LogicalSize(), (Size{320, 240}));
    EXPECT_EQ(window.MenuBarHeight(), 0);
    window.SetClientSize({800, 600});  // the window keeps its size in full screen
    window.LeaveFullScreen();
    platform::SetHeadlessFullScreenAnswer({});
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(window.LogicalSize(), Size{});
    EXPECT_EQ(window.ClientSize(), (Size{320, 240}));
    EXPECT_EQ(window.MenuBarHeight(), 19);
    EXPECT_EQ(window.EnterFullScreen({320, 240}), FullScreenResult::NoDisplay);
}

}  // namespace
