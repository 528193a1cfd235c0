// Full screen through the program's own events: the display mode each frame size asks for, a
// refused entry, the ways back to the window, and keys that act on their release.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "engine/engine_data.h"
#include "engine/memory_pool.h"
#include "game/sound_events.h"
#include "game_world_fixture.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "stepped_app.h"

namespace {

using platform::CommandId;
using platform::FullScreenResult;
using platform::Key;
using platform::Size;

// Runs the whole program on scripted input: a test fills app.steps with lambdas, one step queues
// commands, keys or window events, and a later step checks what they caused. The fixture stands in
// for the clock, the display's answer to a full-screen request and the message boxes, and records
// the requested modes and shown texts in asked and shown. The two setenv calls run while the
// globals are initialised, so SDL finds its dummy drivers when it starts; headless is true when
// both succeeded.
const bool headless =
    setenv("SDL_VIDEODRIVER", "dummy", 1) == 0 && setenv("SDL_AUDIODRIVER", "dummy", 1) == 0;

// What the desktop full screen reports as the new client size.
constexpr Size kScreen{1024, 768};

class FullScreenEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(headless);
        GameWorld world;
        // Adds eight names, !sht_0 to !sht_3 and !exp_0 to !exp_3. This has to come before
        // WriteGameWorld, which takes the finished world.
        for (const char* prefix : {"!sht_", "!exp_"}) {
            for (int i = 0; i < 4; ++i)
                world.extraTextures.push_back(prefix + std::to_string(i));
        }
        WriteGameWorld("WORLD.VLT", world);
        platform::SetTimeSource(&clock_);
        // The hook reads answer at the moment of the request, so a test can change the member
        // between two programs without installing the hook again.
        platform::SetHeadlessFullScreenAnswer([this](Size mode) {
            asked.push_back(mode);
            return answer;
        });
        // The text arrives as a string_view, so shown keeps a copy that outlives the call.
        platform::SetHeadlessMessageAnswer([this](std::string_view text, platform::MessageButtons) {
            shown.emplace_back(text);
            return platform::MessageAnswer::Ok;
        });
    }
    // The hooks capture this fixture and the time source is its member, so all of them are
    // detached here, before the fixture is destroyed.
    void TearDown() override {
        SetSoundEvents(nullptr);
        platform::SetHeadlessMessageAnswer({});
        platform::SetHeadlessFullScreenAnswer({});
        platform::SetTimeSource(nullptr);
        FreeEngineData();
        PoolShutdown();
    }
    // The program without its splash, choosing single player.
    SteppedApp MakeApp() {
        return SteppedApp({"--single-player", "-Embedding"}, directory_.path() / "lobby.ini");
    }
    static void AltEnter(SteppedApp& app) { app.script.Stroke(Key::Return, Key::LeftAlt); }
    // The order matters, because commands such as kCommandNoCockpit and kCommandFullScreen are
    // switches whose effect depends on the state before them.
    static void Commands(SteppedApp& app, const std::vector<CommandId>& commands) {
        for (CommandId command : commands)
            app.script.Command(command);
    }
    // The size of the drawn picture, which in full screen differs from the client size: 320 x 240
    // can be shown on a 1024 x 768 screen.
    static Size FrameSize(SteppedApp& app) {
        return {app.GameView().surface().width, app.GameView().surface().height};
    }

    ScratchDirectory directory_;
    platform::ManualClock clock_{100000};
    FullScreenResult answer = FullScreenResult::Done;
    std::vector<Size> asked;
    std::vector<std::string> shown;
};

TEST_F(FullScreenEventsTest, EachFrameSizePicksItsModeAndEscapeOrAltEnterLeaves) {
    // In the window, switching the cockpit on would bring back 640 x 480. The last two cases
    // therefore enter full screen, switch it on there and leave again, which gives a window with
    // both the cockpit and a 320 x 240 or 800 x 600 frame.
    const struct {
        const char* name;
        std::vector<CommandId> before;  // commands that set the frame up
        Size frame;
        bool cockpit;
        bool leaveByEscape;
    } cases[] = {
        {"640x480 with the cockpit", {}, {640, 480}, true, false},
        {"640x480", {kCommandNoCockpit}, {640, 480}, false, true},
        {"320x240", {kCommandNoCockpit, kCommand320x240}, {320, 240}, false, false},
        {"800x600", {kCommandNoCockpit, kCommand800x600}, {800, 600}, false, true},
        // The cockpit switched on in full screen keeps the smaller frame.
        {"the cockpit over 320x240",
         {kCommandNoCockpit, kCommand320x240, kCommandFullScreen, kCommandNoCockpit,
          kCommandFullScreen},
         {320, 240},
         true,
         true},
        {"the cockpit over 800x600",
         {kCommandNoCockpit, kCommand800x600, kCommandFullScreen, kCommandNoCockpit,
          kCommandFullScreen},
         {800, 600},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        shown.clear();
        SteppedApp app = MakeApp();
        platform::Window& window = app.window();
        app.steps = {
            [&] { Commands(app, c.before); },
            [&] {
                EXPECT_EQ(FrameSize(app), c.frame);
                EXPECT_EQ(window.ClientSize(), c.frame);
                EXPECT_EQ(app.GameView().m_bCockpit != 0, c.cockpit);
                // The last two cases have already been in full screen during their set-up, so that
                // request is dropped before the one under test.
                asked.clear();
                AltEnter(app);
            },
            [&] {
                EXPECT_EQ(asked, std::vector<Size>{c.frame});
                EXPECT_TRUE(window.IsFullScreen());
                EXPECT_EQ(window.LogicalSize(), c.frame);
                EXPECT_TRUE(app.QueryCommand(kCommandFullScreen).checked);
                EXPECT_FALSE(app.QueryCommand(kCommand640x480).enabled);
                // Plays the resize that follows a real switch to full screen. The next step checks
                // that the frame did not follow it to 1024 x 768.
                app.script.Resized(kScreen);
            },
            [&] {
                // The frame keeps the size the mode was chosen for.
                EXPECT_EQ(FrameSize(app), c.frame);
                EXPECT_TRUE(window.IsFullScreen());
                if (c.leaveByEscape) {
                    app.script.Stroke(Key::Escape);
                } else {
                    AltEnter(app);
                }
            },
            [&] {
                EXPECT_FALSE(window.IsFullScreen());
                EXPECT_EQ(window.LogicalSize(), Size{});
                EXPECT_FALSE(app.QueryCommand(kCommandFullScreen).checked);
                EXPECT_EQ(app.GameView().m_bFullScreen, 0);
                EXPECT_EQ(window.ClientSize(), c.frame);
                EXPECT_EQ(FrameSize(app), c.frame);
                // Still the single request made on entry: going back to the window asks for no
                // mode.
                EXPECT_EQ(asked.size(), 1u);
            },
        };
        app.RunSteps();
        EXPECT_TRUE(shown.empty());
    }
}

TEST_F(FullScreenEventsTest, ARefusedEntryShowsItsTextAndLeavesTheWindowAsItWasUnchecked) {
    const struct {
        FullScreenResult result;
        const char* text;
    } cases[] = {{FullScreenResult::ModeRefused, "Error setting new video mode"},
                 {FullScreenResult::NoDisplay, "Error initializing DirectDraw"},
                 {FullScreenResult::NoWindow, "DirectDraw window handle is null"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Set before the program is made, so each request in this round gets the same refusal.
        answer = c.result;
        asked.clear();
        shown.clear();
        SteppedApp app = MakeApp();
        platform::Window& window = app.window();
        app.steps = {
            [&] {
                // A size other than the initial 640 x 480, so a refusal that reset the window
                // would show in the checks below.
                Commands(app, {kCommandNoCockpit, kCommand320x240});
            },
            [&] { AltEnter(app); },
            [&] {
                EXPECT_EQ(shown, std::vector<std::string>{c.text});
                EXPECT_FALSE(window.IsFullScreen());
                EXPECT_EQ(window.ClientSize(), (Size{320, 240}));
                EXPECT_EQ(FrameSize(app), (Size{320, 240}));
                EXPECT_FALSE(app.QueryCommand(kCommandFullScreen).checked);
                EXPECT_TRUE(app.QueryCommand(kCommand800x600).enabled);
                // Still in the window, so the key tries again rather than leaving.
                AltEnter(app);
            },
            [&] {
                // Two requests prove that the second Alt+Enter tried to enter. Had the refused
                // entry left the full-screen state set, the key would have left instead and asked
                // would hold one size.
                EXPECT_EQ(asked, (std::vector<Size>{{320, 240}, {320, 240}}));
                EXPECT_EQ(shown.size(), 2u);
                EXPECT_FALSE(window.IsFullScreen());
            },
        };
        app.RunSteps();
    }
}

// Heard: the missile's launch, and the refusal a second shot within its cool-down would get.
class Shots : public SoundEvents {
  public:
    void PlayLaunch() override { ++launches; }
    void PlayNotify() override { ++refused; }
    int launches = 0, refused = 0;
};

TEST_F(FullScreenEventsTest, KeysActOnReleaseSoSpaceFiresOncePerRelease) {
    // Declared before shots and so destroyed after it, which is why the last step detaches shots
    // while the program still exists.
    SteppedApp app = MakeApp();
    Shots shots;
    app.steps = {
        [&] { AltEnter(app); },
        [&] {
            ASSERT_TRUE(app.window().IsFullScreen());
            // The sound module set itself up anew for full screen; these ears come after it.
            SetSoundEvents(&shots);
            // One press and three more with no release between them, as from a key held down. If
            // presses fired, launches or refused would be above zero in the steps that follow.
            app.script.Key(Key::Space);
            for (int i = 0; i < 3; ++i)
                app.script.Key(Key::Space, true);
            app.script.Key(Key::Pause);
        },
        [&] {
            EXPECT_EQ(shots.launches, 0);
            EXPECT_FALSE(app.Game().Paused());
            app.script.KeyUp(Key::Space);
            app.script.KeyUp(Key::Pause);
        },
        [&] {
            EXPECT_EQ(shots.launches, 1);
            // Zero refusals shows that the repeats did not fire and get turned down by the
            // cool-down, which the launch count alone would not reveal.
            EXPECT_EQ(shots.refused, 0);
            EXPECT_TRUE(app.Game().Paused());
            // The test's clock moves by Advance, so without this the second shot would fall within
            // the first one's cool-down and count as refused.
            clock_.Advance(5000);
            app.script.Stroke(Key::Space);
        },
        [&] {
            EXPECT_EQ(shots.launches, 2);
            EXPECT_EQ(shots.refused, 0);
            SetSoundEvents(nullptr);
        },
    };
    app.RunSteps();
}

}  // namespace
