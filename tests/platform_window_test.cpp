/*
 * Checks the window and the splash window under SDL's dummy video driver, so that no display is
 * needed. The window tests open a window, change its menu bar and client size and ask for full
 * screen, first with the headless window's own answer and then with one supplied through a
 * callback. The splash test runs an application's event loop, which the first notification ends.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "platform/app.h"
#include "platform/splash_window.h"
#include "platform/window.h"

namespace {

using platform::FullScreenResult;
using platform::Size;

TEST(Window, HeadlessOpensWithoutOpenGLAndRefusesFullScreen) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::Window window;
    // Before Open there is no window to switch, which gives a different answer from the NoDisplay
    // of an open headless window below.
    EXPECT_EQ(window.EnterFullScreen({640, 480}), FullScreenResult::NoWindow);
    ASSERT_TRUE(window.Open("QUELLMARK", {640, 480}));
    EXPECT_TRUE(window.IsHeadless());
    EXPECT_EQ(window.ClientSize(), (Size{640, 480}));

    // The menu bar comes off the drawable; the client area keeps its size.
    window.SetMenuBarHeight(19);
    EXPECT_EQ(window.ClientSize(), (Size{640, 480}));
    // The menu bar adds to the height: 480 client rows + 19 = 499.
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
    // The callback refers to the two locals, so a later assignment to `answer` changes the next
    // reply. It is set through a free function, not on this window, and so has to be taken out
    // again before the locals go.
    platform::SetHeadlessFullScreenAnswer([&](Size mode) {
        asked = mode;
        return answer;
    });
    EXPECT_EQ(window.EnterFullScreen({320, 240}), FullScreenResult::ModeRefused);
    EXPECT_EQ(asked, (Size{320, 240}));
    EXPECT_FALSE(window.IsFullScreen());
    // A refused switch must leave the menu bar as it was; only a successful one takes it to 0.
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
    // With the callback gone, the headless window refuses by itself again.
    EXPECT_EQ(window.EnterFullScreen({320, 240}), FullScreenResult::NoDisplay);
}

// Waits for the window system's events and ends at the first notification.
class NotifiedApp : public platform::Application {
  public:
    std::vector<int> codes;

  protected:
    void OnNotify(int code) override {
        codes.push_back(code);
        Quit();
    }
};

TEST(SplashWindow, ItsTimePostsTheApplicationsNotificationUnlessClosedFirst) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::SplashWindow::AllowHeadless(true);
    const std::vector<uint8_t> picture(8 * 6, 3);
    const std::array<platform::Colour, 256> palette{};
    NotifiedApp app;
    ASSERT_TRUE(app.OpenWindow("frame", {64, 48}));
    platform::SplashWindow closed;
    ASSERT_TRUE(closed.Open(picture, {8, 6}, palette));
    // This notification is due at 20 ms, well before the other splash's at 200 ms. If Close did
    // not cancel it, the application would quit on it and `codes` would hold 41 instead of 42.
    closed.NotifyAfter(20, 41);
    closed.Close();
    platform::SplashWindow splash;
    ASSERT_TRUE(splash.Open(picture, {8, 6}, palette));
    splash.NotifyAfter(200, 42);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.codes, std::vector<int>{42});
    splash.Close();
    // The permission is static, shared by the splash windows of the whole process, so it is
    // withdrawn for the tests that follow.
    platform::SplashWindow::AllowHeadless(false);
}

}  // namespace
