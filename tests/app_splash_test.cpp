// The splash while the program starts: its 12 s, the first press that closes it and goes
// nowhere else, and the switches that keep it away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "app/splash.h"
#include "engine/engine_data.h"
#include "engine/memory_pool.h"
#include "game_world_fixture.h"
#include "platform/clock.h"
#include "platform/splash_window.h"
#include "stepped_app.h"

namespace {

using platform::Event;
using platform::Key;

// Drives the application through scripted steps on a clock moved by hand and checks when the
// splash disappears and what becomes of the press that closed it. The fixture supplies the world
// file, the clock and the permission to show a splash without a display. A test fills the list of
// steps, and the application handles the queued events and the new time between one step and the
// next, so an effect is checked one step after its cause. The drivers are set while statics are
// initialised, before a test can start SDL.
const bool headless =
    setenv("SDL_VIDEODRIVER", "dummy", 1) == 0 && setenv("SDL_AUDIODRIVER", "dummy", 1) == 0;

// Each test is a process of its own, as the splash is shown at most once per run.
class SplashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(headless);
        WriteGameWorld("WORLD.VLT");
        platform::SetTimeSource(&clock_);
        platform::SplashWindow::AllowHeadless(true);
    }
    void TearDown() override {
        // The permission and the time source are global, and the latter points at a member of this
        // fixture, so both are withdrawn before the fixture is destroyed.
        platform::SplashWindow::AllowHeadless(false);
        platform::SetTimeSource(nullptr);
        FreeEngineData();
        PoolShutdown();
    }
    std::filesystem::path Registry() const { return directory_.path() / "lobby.ini"; }

    ScratchDirectory directory_;
    platform::ManualClock clock_{100000};
};

TEST_F(SplashTest, ClosesWhenItsTwelveSecondsAreUpAndNotBefore) {
    SteppedApp app({"--single-player"}, Registry());
    app.steps = {
        [&] {
            EXPECT_TRUE(IsSplashShown());
            // One millisecond short of the limit the splash must still be up; the single
            // millisecond added in the next step reaches the limit exactly and closes it.
            clock_.Advance(kSplashTime - 1);
        },
        [&] {
            EXPECT_TRUE(IsSplashShown());
            clock_.Advance(1);
        },
        [&] { EXPECT_FALSE(IsSplashShown()); },
    };
    app.RunSteps();
}

TEST_F(SplashTest, ItsTimersNoticeClosesIt) {
    SteppedApp app({"--single-player"}, Registry());
    app.steps = {
        [&] {
            EXPECT_TRUE(IsSplashShown());
            // The clock stands still here, so only the notice can be what closes the splash.
            app.script.Push(Event::Kind::Notify).code = kSplashTimeUp;
        },
        [&] { EXPECT_FALSE(IsSplashShown()); },
    };
    app.RunSteps();
}

struct Press {
    const char* name;
    Event::Kind kind;
    Key key;
    bool paused, radar;  // after the same press once more, with the splash gone
};

// GoogleTest finds this function by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const Press& press, std::ostream* out) {
    *out << press.name;
}

class SplashPressTest : public SplashTest, public ::testing::WithParamInterface<Press> {};

TEST_P(SplashPressTest, TheFirstPressClosesItAndGoesNowhereElse) {
    const Press& press = GetParam();
    SteppedApp app({"--single-player"}, Registry());
    const auto push = [&] {
        app.script.Push(press.kind).key = press.key;
        // The key is released as well, so that the second push counts as a fresh press and not as
        // a key still held.
        if (press.kind == Event::Kind::KeyDown) app.script.KeyUp(press.key);
    };
    const auto state = [&] {
        return std::vector<bool>{app.Game().Paused(), app.Game().RadarShown()};
    };
    app.steps = {
        [&] {
            ASSERT_TRUE(IsSplashShown());
            push();
        },
        [&] {
            EXPECT_FALSE(IsSplashShown());
            EXPECT_EQ(state(), (std::vector<bool>{false, false}));
            // Nor is it in the key table that the steering polls.
            EXPECT_FALSE(app.keyboard().Poll(press.key).pressedSinceAsked);
            // The same press again, now with no splash in its way, shows that it does work when it
            // reaches the game.
            push();
        },
        [&] {
            EXPECT_EQ(state(), (std::vector<bool>{press.paused, press.radar}));
        },
    };
    app.RunSteps();
}

// Pause changes only the paused state and R only the radar, so each flag identifies its key. The
// mouse button changes neither, even with the splash gone.
INSTANTIATE_TEST_SUITE_P(
    Presses, SplashPressTest,
    ::testing::Values(Press{"GameKey", Event::Kind::KeyDown, Key::Pause, true, false},
                      Press{"MenuKey", Event::Kind::KeyDown, Key::R, false, true},
                      Press{"MouseButton", Event::Kind::MouseDown, Key::None, false, false}),
    [](const ::testing::TestParamInfo<Press>& info) { return std::string(info.param.name); });

TEST_F(SplashTest, NoneWithEmbeddingOrAutomation) {
    // Both prefixes and both letter cases are covered. None of these runs shows the splash, so the
    // limit of one per process does not hinder the loop.
    for (const char* flag : {"-Embedding", "/automation", "-EMBEDDING"}) {
        SCOPED_TRACE(flag);
        SteppedApp app({"--single-player", flag}, Registry());
        app.steps = {[&] {
            EXPECT_FALSE(IsSplashShown());
            // The dialog's activations then raise nothing either.
            OnGameTypeActivated();
            EXPECT_FALSE(IsSplashShown());
        }};
        app.RunSteps();
    }
}

}  // namespace
