// The application and its game view headless: start-up and exit, the frame order with the
// world clock and the object clock, pause and the about box, the game keys, the hit flash's
// palette, the frame sizes and the lobby registration check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_surface.h"
#include "app/game_view.h"
#include "app/kel_app.h"
#include "app/lobby_registration.h"
#include "audio/sound_system.h"
#include "engine/engine_data.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/object_definition.h"
#include "engine/palette.h"
#include "engine/world_model.h"
#include "event_script.h"
#include "game/direct_player.h"
#include "game/frame_steps.h"
#include "game/game_document.h"
#include "game/game_object.h"
#include "game/object_manager.h"
#include "game/sound_events.h"
#include "game_world_fixture.h"
#include "multiplayer/session_manager.h"
#include "platform/clock.h"
#include "platform/music.h"
#include "platform/net_session.h"
#include "platform/program_path.h"
#include "render/render_stats.h"
#include "tools/demo_tune.h"

namespace {

using platform::Event;
using platform::Key;

// Tests the application at two levels. RecordingApp runs the whole loop on scripted events, and
// its view logs the stages of a frame; the ViewTest fixtures build a document and a view by hand
// and call their handlers directly. Both rest on AppTest, which provides the scratch directory,
// the world file and a clock that moves only when told to. Much of the state is global, such as
// the time source, the sound events and the step probe, so whoever sets it must put it back. The
// drivers are chosen during static initialisation, before a test can start SDL.
const bool headless =
    setenv("SDL_VIDEODRIVER", "dummy", 1) == 0 && setenv("SDL_AUDIODRIVER", "dummy", 1) == 0;

// A view that writes down the frame's steps.
class RecordingView : public CKelView {
  public:
    RecordingView(CKelDoc& document, platform::Application& application,
                  std::vector<std::string>& log, std::function<void(int)> afterFrame)
        : CKelView(document, application), log_(log), afterFrame_(std::move(afterFrame)) {}
    void AdvanceFrame() override {
        // The base class finishes the frame before the callback runs, so whatever the callback
        // queues or adds to the clock takes effect in the next frame. The first frame is number 1.
        CKelView::AdvanceFrame();
        afterFrame_(++frames_);
    }

  protected:
    void AdvanceWorldClock(int32_t milliseconds) override {
        log_.push_back("world " + std::to_string(milliseconds));
        CKelView::AdvanceWorldClock(milliseconds);
    }
    void UpdateObjects() override {
        // Calls the document itself and not the base class, because the log needs the number of
        // milliseconds the update returns. The suffix would reveal a guard that is set, and the
        // expected log contains none.
        log_.push_back("objects " + std::to_string(document_.UpdateObjects()) +
                       (document_.GuardSet() ? " guard set" : ""));
    }
    void MovePlayers() override {
        log_.push_back("players");
        CKelView::MovePlayers();
    }
    void RenderWorld() override {
        log_.push_back("render");
        CKelView::RenderWorld();
    }

  private:
    // The log belongs to the application, so the view must not write to it after the application
    // is gone.
    std::vector<std::string>& log_;
    std::function<void(int)> afterFrame_;
    int frames_ = 0;
};

class RecordingApp : public CKelApp {
  public:
    RecordingApp(std::vector<std::string> arguments, std::filesystem::path registry)
        : CKelApp(std::move(arguments), std::move(registry)) {
        // Done in the constructor's body, when the script member already exists.
        SetEventSource(&script);
    }
    bool OnIdleForTest() { return OnIdle(0); }
    EventScript script;
    std::vector<std::string> log;
    // Empty functions stand in until a test assigns its own, since calling an unset std::function
    // throws.
    std::function<void(int)> afterFrame = [](int) {};
    std::function<void()> duringAbout = [] {};

  protected:
    std::unique_ptr<CKelView> CreateView(CKelDoc& document) override {
        return std::make_unique<RecordingView>(document, *this, log,
                                               [this](int frame) { afterFrame(frame); });
    }
    void RunAboutBox() override {
        // Takes the place of the modal box: the hook runs while the application regards the box as
        // open, and returning closes it.
        log.push_back("about");
        duringAbout();
    }
};

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(headless);
        // MakeWorld is called from here and not from a constructor, where an override in a derived
        // fixture would not be reached yet.
        WriteGameWorld("WORLD.VLT", MakeWorld());
        platform::SetTimeSource(&clock_);
    }
    // The source points at the fixture's own clock, so it is removed before that clock is
    // destroyed.
    void TearDown() override { platform::SetTimeSource(nullptr); }
    virtual GameWorld MakeWorld() const { return {}; }
    std::filesystem::path Registry() const { return directory_.path() / "config" / "lobby.ini"; }

    ScratchDirectory directory_;
    platform::ManualClock clock_{
        0x90000000ull};  // past 2^31 ms, where a signed step turns negative
};

TEST_F(AppTest, FramesRunInOrderWithTheWorldClockCappedAndPausedTimeDropped) {
    RecordingApp app({}, Registry());
    app.afterFrame = [&](int frame) {
        switch (frame) {
            case 1:
            case 2:
                clock_.Advance(20);
                break;
            case 3:
                app.script.Key(Key::Pause);
                // The pause key is handled before frame 4, which therefore moves no objects (0
                // ms), while the world clock takes 5000 of the 10000 ms, its cap.
                clock_.Advance(10000);
                break;
            case 4:
                app.script.Key(Key::Pause);
                // Frame 5 runs unpaused and gives the objects 9000 ms, not 19000: the ten seconds
                // spent paused are dropped. The world clock is capped at 5000 again.
                clock_.Advance(9000);
                break;
            case 5:
                app.script.Command(kCommandAbout);
                break;
            case 6:
                // The about box paused the document while it was open, and closing it must have
                // undone that by the next frame.
                EXPECT_FALSE(TheDocument->Paused());
                app.script.Quit();
                break;
        }
    };
    app.duringAbout = [&] {
        EXPECT_TRUE(app.AboutBoxOpen());
        EXPECT_TRUE(TheDocument->Paused());
        // Unlike the paused time, these seven seconds reach the objects in the next frame, as the
        // expected log shows.
        clock_.Advance(7000);
        // The loop's idle call draws nothing while the box is open.
        const size_t before = app.log.size();
        EXPECT_FALSE(app.OnIdleForTest());
        EXPECT_EQ(app.log.size(), before);
    };
    EXPECT_EQ(app.Run(), 0);
    // clang-format off
    const std::vector<std::string> expected = {
        "world 5000", "objects 1",    "players", "render",  // the first frame
        "world 20",   "objects 20",   "players", "render",
        "world 20",   "objects 20",   "players", "render",
        "world 5000", "objects 0",    "players", "render",  // paused for 10 s
        "world 5000", "objects 9000", "players", "render",  // a jump of 9 s
        "about",                                            // open for 7 s: no frame
        "world 5000", "objects 7000", "players", "render",
    };
    // clang-format on
    EXPECT_EQ(app.log, expected);
    EXPECT_FALSE(app.AboutBoxOpen());
}

TEST_F(AppTest, StartUpRegistersForTheLobbyOpensTheGameAndExitFreesTheEngine) {
    struct Case {
        std::vector<std::string> arguments;
        bool splash;
    };
    // The flag needs a prefix and must match as a whole word in either letter case: "-Automationx"
    // has a letter too many and "Embedding" lacks the prefix, so the last case keeps its splash.
    const Case cases[] = {{{}, true},
                          {{"-Embedding"}, false},
                          {{"/automation"}, false},
                          {{"-Automationx", "Embedding"}, true}};
    for (const Case& c : cases) {
        RecordingApp app(c.arguments, Registry());
        int frames = 0;
        app.afterFrame = [&](int frame) {
            // Keeps the number of the latest frame, so the check for 1 after the run also shows
            // that no frame followed the quit event.
            frames = frame;
            if (frame == 1) {
                EXPECT_NE(FindDefinition("ship.3ds"), nullptr);
                EXPECT_EQ(app.presenter().ShownCount(), 1u);
                app.script.Quit();
            }
        };
        EXPECT_EQ(app.Run(), 0);
        EXPECT_EQ(frames, 1);
        EXPECT_EQ(app.SplashAllowed(), c.splash);
        EXPECT_EQ(FindDefinition("ship.3ds"), nullptr);  // freed at exit
    }
    // Reads the file anew from disk, so the check covers what the runs really stored and not what
    // they held in memory.
    platform::Registry registry(Registry());
    ASSERT_TRUE(registry.Load());
    EXPECT_TRUE(IsLobbyRegistered(registry, SplitProgramPath(platform::ProgramFileName())));
}

class ViewTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // The view keeps a reference to the document, so the document is made first and, in
        // TearDown, released last.
        document_ = std::make_unique<CKelDoc>();
        view_ = std::make_unique<CKelView>(*document_, application_);
        ASSERT_TRUE(view_->OnCreate());
    }
    void TearDown() override {
        view_.reset();
        document_.reset();
        // Engine data and the pool are global and would otherwise carry over into the next test;
        // they go only after the view and the document that use them.
        FreeEngineData();
        PoolShutdown();
        AppTest::TearDown();
    }
    // Goes straight to the view's handler and leaves the application's key table alone. A test
    // that needs a key held down must set it in that table itself. The result tells whether the
    // view consumed the key.
    bool Press(Key key, uint8_t modifiers = 0) {
        platform::KeyMessage message;
        message.key = key;
        message.modifiers = modifiers;
        return view_->OnKeyDown(message);
    }

    platform::Application application_;
    std::unique_ptr<CKelDoc> document_;
    std::unique_ptr<CKelView> view_;
};

TEST_F(ViewTest, GameKeysChangeTheDocument) {
    EXPECT_TRUE(Press(Key::Pause));
    EXPECT_TRUE(document_->Paused());
    EXPECT_TRUE(Press(Key::Pause));
    EXPECT_FALSE(document_->Paused());
    EXPECT_TRUE(Press(Key::F));
    EXPECT_TRUE(document_->FramerateShown());

    struct Case {
        Key key;
        uint8_t modifiers;
        uint8_t primary, secondary;  // after the key
    };
    // Starting from missile and gun; 7 primary and 2 secondary available.
    const Case cases[] = {
        {Key::Digit2, platform::kShift, 3, 2},  // Shift adds the homing missile
        {Key::Digit2, 0, 2, 2},                 // alone it is the only one
        {Key::Digit3, 0, 4, 2},
        {Key::Digit4, 0, 0, 2},  // not available: nothing selected
        {Key::Digit1, platform::kShift, 1, 2},
        {Key::Digit1, platform::kShift, 0, 2},  // Shift toggles it off again
        {Key::Digit5, 0, 0, 0},
        {Key::Digit6, 0, 0, 2},
        {Key::Digit6, platform::kShift, 0, 0},
        {Key::Alt, 0, 0, 0},
        {Key::Escape, 0, 0, 0},
    };
    // The rows build on each other, so their order matters. Selections are bit masks: with primary
    // 1, Shift and key 2 give 1 | 2 = 3, and key 2 alone then gives 2. Key 4 stands for a bit
    // outside the available 7 and leaves 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        EXPECT_TRUE(Press(c.key, c.modifiers));
        EXPECT_EQ(document_->SelectedPrimary(), c.primary);
        EXPECT_EQ(document_->SelectedSecondary(), c.secondary);
    }
    // Keys the game does not use must be reported as not consumed, and the checks below show that
    // they change nothing.
    for (Key other : {Key::A, Key::Digit9, Key::Digit0, Key::F1, Key::Return}) {
        EXPECT_FALSE(Press(other));
    }
    EXPECT_FALSE(document_->Paused());
    EXPECT_TRUE(document_->FramerateShown());
}

// A world with the frames of the missiles' smoke and the bullet marks, and the sounds heard.
class WeaponViewTest : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        // Must follow the base set-up, because creating the view installs its own sound module as
        // the receiver and would replace this one.
        SetSoundEvents(&sounds_);
        // Creates the local craft; without a new document there is no local player to fire.
        ASSERT_TRUE(document_->OnNewDocument());
        // The document polls this table for held keys, such as the trigger.
        document_->SetKeyboard(&application_.keyboard());
        view_->OnActivate(true);
    }
    void TearDown() override {
        // Removes the pointer to the member before the fixture is destroyed.
        SetSoundEvents(nullptr);
        ViewTest::TearDown();
    }
    GameWorld MakeWorld() const override {
        GameWorld world;
        // Adds four numbered frames for each prefix, "!sht_0" to "!sht_3" and "!exp_0" to
        // "!exp_3".
        for (const char* prefix : {"!sht_", "!exp_"}) {
            for (int i = 0; i < 4; ++i)
                world.extraTextures.push_back(prefix + std::to_string(i));
        }
        return world;
    }
    size_t Objects(uint16_t typeId) const {
        size_t n = 0;
        for (const CGameObject* object : TheObjectManager->Objects())
            n += object->TypeId() == typeId;
        return n;
    }

    // Counts calls instead of playing them, so the tests can tell a weapon change, a gun shot and
    // a launch apart.
    class Heard : public SoundEvents {
      public:
        void PlayChangeWeapon() override { ++changes; }
        void PlayGuns() override { ++guns; }
        void PlayLaunch() override { ++launches; }
        int changes = 0, guns = 0, launches = 0;
    } sounds_;
};

TEST_F(WeaponViewTest, SpaceFiresTheWeaponsAndTheNumberKeysSoundTheChange) {
    EXPECT_TRUE(Press(Key::Space));
    EXPECT_EQ(sounds_.launches, 1);
    EXPECT_EQ(Objects(ID_HMISSILE), 1u);
    // The change sounds for each consumed number key, even for key 4, which selects nothing
    // because its weapon is not available.
    for (const Key key : {Key::Digit1, Key::Digit4, Key::Digit5, Key::Digit8})
        EXPECT_TRUE(Press(key));
    EXPECT_EQ(sounds_.changes, 4);
    EXPECT_FALSE(Press(Key::Digit9));
    EXPECT_EQ(sounds_.changes, 4);
    // The key handler never fires the gun.
    EXPECT_EQ(sounds_.guns, 0);
}

TEST_F(WeaponViewTest, TheHeldTriggerFiresTheGunOncePer200MsFromFramesOnly) {
    application_.keyboard().KeyDown(Key::Ctrl, false);
    // Escape changes nothing itself, but a consumed key makes the document poll the table, and so
    // it notices the held trigger. The gun must stay silent until a frame is run.
    EXPECT_TRUE(Press(Key::Escape));
    ASSERT_TRUE(document_->TriggerHeld());
    EXPECT_EQ(sounds_.guns, 0);
    std::vector<bool> fired;
    // The frames fall at 0, 100, up to 600 ms. After the shot at 0 the gun is still blocked at
    // exactly 200 ms, so the next shots come at 300 and 600: more than 200 ms have to pass.
    for (int frame = 0; frame < 7; ++frame) {
        view_->AdvanceFrame();
        fired.push_back(view_->GunFired());
        clock_.Advance(100);
    }
    EXPECT_EQ(fired, (std::vector<bool>{true, false, false, true, false, false, true}));
    EXPECT_EQ(sounds_.guns, 3);
    // Released, the trigger fires nothing.
    application_.keyboard().KeyUp(Key::Ctrl);
    // A full second rules out the gun's own interval as the reason for its silence.
    clock_.Advance(1000);
    view_->AdvanceFrame();
    EXPECT_FALSE(view_->GunFired());
    EXPECT_EQ(sounds_.guns, 3);
}

TEST_F(ViewTest, EveryGameKeyAndEveryFrameMoveTheLocalCraft) {
    ASSERT_TRUE(document_->OnNewDocument());
    document_->SetKeyboard(&application_.keyboard());
    view_->OnActivate(true);
    const CDirectPlayer* craft = document_->LocalPlayer();
    ASSERT_NE(craft, nullptr);
    EXPECT_EQ(craft->State().stamp, 0u);

    // A is no game key for the handler, but the steering reads it from the table, so holding it
    // there moves the craft at the next update.
    application_.keyboard().KeyDown(Key::A, false);
    EXPECT_TRUE(Press(Key::Escape));  // consumed, and still an update
    EXPECT_EQ(craft->State().stamp, platform::SystemTime());
    // Row 3 of the craft's matrix holds its position.
    const float afterKey = MatrixRow(craft->State().matrix, 3).z;
    EXPECT_GT(afterKey, 0.0f);
    // The camera rides with the craft.
    EXPECT_EQ(view_->renderView().CameraMatrix[14], -afterKey);

    // A key that is not consumed triggers no update, so the craft stays where it was although A is
    // still held.
    EXPECT_FALSE(Press(Key::Return));
    EXPECT_EQ(MatrixRow(craft->State().matrix, 3).z, afterKey);

    clock_.Advance(20);
    view_->AdvanceFrame();
    EXPECT_GT(MatrixRow(craft->State().matrix, 3).z, afterKey);
}

TEST_F(ViewTest, RenderViewAndFrameSetUp) {
    const RenderView& rv = view_->renderView();
    EXPECT_EQ(rv.flags, 0x381u);
    EXPECT_EQ(rv.zoom, 1.0f);
    EXPECT_EQ(rv.width, 640);
    EXPECT_EQ(rv.height, 480);
    // At a width of 640 the scale is 384; it follows the width and becomes 388.8 at 648 further
    // down.
    EXPECT_FLOAT_EQ(rv.projectionScale, 0.6f * 640);
    EXPECT_EQ(rv.seeThroughColour, MatchColour(128, 128, 128));
    EXPECT_EQ(rv.gridColour, MatchColour(255, 255, 255));
    EXPECT_EQ(rv.gridSpacing, 20.0f);
    // In a 4 x 4 matrix stored as 16 numbers the indices 0, 5, 10 and 15 form the diagonal, so
    // this expects the identity.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rv.CameraMatrix[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(document_->ActiveRenderView(), &rv);

    // With the cockpit the frame keeps its size; without it follows the client area.
    view_->OnSize({642, 481}, false);
    EXPECT_EQ(view_->surface().width, 640);
    view_->m_bCockpit = 0;
    // With the second argument true the new size is ignored, even though the cockpit no longer
    // holds the frame at its size.
    view_->OnSize({300, 200}, true);
    EXPECT_EQ(view_->surface().width, 640);
    view_->OnSize({642, 481}, false);
    EXPECT_EQ(rv.width, 648);
    EXPECT_EQ(rv.height, 482);
    EXPECT_EQ(view_->surface().pixels.size(), size_t(648 * 482));
    EXPECT_FLOAT_EQ(rv.projectionScale, 0.6f * 648);

    // Widths go up to a multiple of 8 and stay within 16 to 4096; heights go up to an even number
    // and stay within 10 to 1024. So 642 x 481 becomes 648 x 482, and 1025 would round to 1026 but
    // stops at 1024.
    const std::pair<platform::Size, platform::Size> sizes[] = {{{642, 481}, {648, 482}},
                                                               {{5, 5}, {16, 10}},
                                                               {{640, 480}, {640, 480}},
                                                               {{-3, 0}, {16, 10}},
                                                               {{800, 1025}, {800, 1024}},
                                                               {{5000, 3000}, {4096, 1024}}};
    for (const auto& [requested, made] : sizes)
        EXPECT_EQ(FrameSizeFor(requested), made);
}

TEST_F(ViewTest, FrameRateIsSmoothedOverWindowsOfMoreThan200Milliseconds) {
    view_->AdvanceFrame();  // the first window: no frames over a long time
    // A new rate is a tenth of the measured rate plus 9.1 times the old one. From a start of 15
    // and a first measurement of 0 this gives 13.65.
    EXPECT_FLOAT_EQ(view_->FramesPerSecond(), 9.1f * 15.0f * 0.1f);
    for (int i = 0; i < 20; ++i) {
        clock_.Advance(10);
        view_->AdvanceFrame();
    }
    EXPECT_FLOAT_EQ(view_->FramesPerSecond(), 9.1f * 15.0f * 0.1f);  // 200 ms: not yet
    clock_.Advance(10);
    view_->AdvanceFrame();
    // The window closes at 210 ms with 21 frames, which is 100 per second: (100 + 9.1 * 13.65) *
    // 0.1 is about 22.42.
    EXPECT_FLOAT_EQ(view_->FramesPerSecond(), (100.0f + 9.1f * (9.1f * 15.0f * 0.1f)) * 0.1f);
}

TEST_F(ViewTest, StatisticsTextFollowsTheFramerateSwitch) {
    view_->AdvanceFrame();
    EXPECT_TRUE(application_.presenter().TextLines().empty());
    document_->ToggleFramerate();
    view_->AdvanceFrame();
    const auto& lines = application_.presenter().TextLines();
    ASSERT_EQ(lines.size(), 1u);
    char expected[160];
    // Built after the frame from the same counters the view has just used, so the two texts can be
    // compared whole.
    std::snprintf(expected, sizeof expected, "%.1f fps, %i polygons total, %i rendered, %i visible",
                  double(view_->FramesPerSecond()), document_->World()->vertices.fragmentCount,
                  TheRenderStats.PolygonsRendered, TheRenderStats.PolygonsVisible);
    EXPECT_EQ(lines[0].text, expected);
    // Keeps the comparison meaningful: with an empty world the text would match on zeros.
    EXPECT_GT(document_->World()->vertices.fragmentCount, 0);
    const int bottom = application_.window().ClientSize().height;
    EXPECT_EQ(lines[0].at, (platform::Point{10, bottom - 25}));
    EXPECT_EQ(lines[0].clipTop, bottom - 25);
    EXPECT_EQ(lines[0].clipBottom, bottom);
    document_->ToggleFramerate();
    view_->AdvanceFrame();
    EXPECT_TRUE(application_.presenter().TextLines().empty());
}

TEST_F(ViewTest, ANetworkGameAlsoShowsTheLatencyOfItsPeers) {
    std::vector<platform::NetProvider> providers;
    platform::EnumerateNetProviders(providers);
    // An open session in the global manager is what makes the view treat this as a network game.
    // No session has to be hosted or joined for that.
    ASSERT_EQ(
        platform::NetSession::Create(providers.at(1).guid, {}, TheSessionManager.m_pDirectPlay),
        platform::DP_OK);
    // The two intervals of 40 and 60 give the average of 50.0 in the expected line.
    document_->RecordUpdateInterval(40);
    document_->RecordUpdateInterval(60);
    document_->ToggleFramerate();
    view_->AdvanceFrame();
    // Released right after the frame and before the assertions, so that a failing one cannot leave
    // the session to later code.
    TheSessionManager.m_pDirectPlay.reset();
    const auto& lines = application_.presenter().TextLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "network latency:  avr= 50.0,  x2= 33.3%,  x4= 33.3%,  x10= 33.3%");
    EXPECT_EQ(lines[1].at, (platform::Point{10, 10}));
    EXPECT_EQ(lines[1].clipTop, 0);
    EXPECT_EQ(lines[1].clipBottom, 35);
}

TEST_F(ViewTest, TheWorldIsDrawnAboveTheCockpitOrIntoTheWholeFrame) {
    // The sample level seen from the origin, drawn into a cleared frame.
    view_->AdvanceFrame();
    // Refers to the view's own buffer, so it shows each new frame and stays valid when OnSize
    // changes the buffer's length.
    const auto& pixels = view_->surface().pixels;
    // Counts the pixels that are not 0 from one row up to, but not including, another. The fixed
    // 640 holds because each size used in this test is that wide.
    const auto drawn = [&](int fromRow, int toRow) {
        int count = 0;
        for (size_t i = size_t(fromRow) * 640; i < size_t(toRow) * 640; ++i)
            count += pixels[i] != 0;
        return count;
    };
    EXPECT_GT(drawn(0, 312), 0);
    EXPECT_EQ(drawn(312, 480), 0);
    // Drawing only the upper 312 rows must not leave the view's height reduced.
    EXPECT_EQ(view_->renderView().height, 480);
    view_->m_bCockpit = 0;
    view_->AdvanceFrame();
    EXPECT_GT(drawn(312, 480), 0);

    // A window taller than the renderer's rows gets the tallest frame it draws, world and all.
    view_->OnSize({640, 1300}, false);
    EXPECT_EQ(view_->renderView().height, kMaxViewHeight);
    view_->AdvanceFrame();
    // The count equals the area of the frame, so the world fills it down to the last row.
    EXPECT_EQ(TheRenderStats.PixelsDrawn, 640 * kMaxViewHeight);
    EXPECT_GT(drawn(kMaxViewHeight - 100, kMaxViewHeight), 0);
    EXPECT_EQ(application_.presenter().FrameHeight(), kMaxViewHeight);
}

// The probe of the frame benchmark: every step ends once a frame, in the frame's order; while
// paused the object update returns before its two steps, whose time goes to the players' step.
TEST_F(ViewTest, EveryFrameStepEndsOnceInTheFramesOrder) {
    struct Recorder : FrameStepProbe {
        void StepEnded(FrameStep step) override { steps.push_back(step); }
        std::vector<FrameStep> steps;
    } recorder;
    // The probe is global and points at a local object, so it must be cleared before the test
    // returns.
    TheFrameStepProbe = &recorder;
    std::vector<FrameStep> every;
    // Relies on the step values running from 0 without gaps in the order in which a frame performs
    // them.
    for (int i = 0; i < kFrameStepCount; ++i)
        every.push_back(FrameStep(i));
    view_->AdvanceFrame();
    EXPECT_EQ(recorder.steps, every);
    // Clears the first frame's steps, so that the paused frame is compared on its own.
    recorder.steps.clear();
    document_->TogglePaused();
    view_->AdvanceFrame();
    std::erase_if(every,
                  [](FrameStep s) { return s == FrameStep::Objects || s == FrameStep::Enemies; });
    EXPECT_EQ(recorder.steps, every);
    TheFrameStepProbe = nullptr;
}

TEST_F(ViewTest, HitFlashShowsTheRedPaletteForHalfASecond) {
    const auto& presenter = application_.presenter();
    const auto& surface = view_->surface();
    // Without a difference at this entry the palette checks below would pass whichever palette was
    // shown.
    ASSERT_NE(surface.red[100], surface.normal[100]);
    document_->StartHitFlash(platform::SystemTime());
    clock_.Advance(300);
    view_->AdvanceFrame();
    EXPECT_TRUE(document_->HitFlash());
    EXPECT_EQ(presenter.Palette()[100], surface.red[100]);
    EXPECT_EQ(presenter.Palette()[5], surface.normal[5]);  // outside the animated entries
    // Brings the total to 501 ms, just past the half second; at 300 ms the flash was still on.
    clock_.Advance(201);
    view_->AdvanceFrame();
    EXPECT_FALSE(document_->HitFlash());
    EXPECT_EQ(presenter.Palette()[100], surface.normal[100]);
    EXPECT_EQ(presenter.FrameWidth(), 640);
    EXPECT_TRUE(document_->GuardSet());
}

TEST_F(ViewTest, AutoLowResolutionFollowsTheLocalCraftsSpeedFromTheNextFrame) {
    const auto lowResolution = [&] { return (view_->renderView().flags & 0x40) != 0; };
    view_->AdvanceFrame();  // no local player yet
    EXPECT_FALSE(lowResolution());
    ASSERT_TRUE(document_->OnNewDocument());
    CDirectPlayer* craft = document_->LocalPlayer();
    craft->State().spin[1] = 10.0f;  // turning fast: still above 2 after the frame's drag
    clock_.Advance(20);
    view_->AdvanceFrame();
    EXPECT_FALSE(lowResolution());  // the switch is off
    document_->ToggleAutoLowResolution();
    // The frame before has slowed the spin by its drag, so it is set again to be clearly above the
    // limit.
    craft->State().spin[1] = 10.0f;
    clock_.Advance(20);
    view_->AdvanceFrame();
    EXPECT_TRUE(lowResolution());
    // This frame switched the low resolution on but was itself drawn at full size, so its count
    // serves as the measure for the frames below.
    const uint32_t drawn = TheRenderStats.PixelsDrawn;
    craft->State().spin[1] = 0.0f;
    clock_.Advance(20);
    view_->AdvanceFrame();
    // That frame was drawn at half size; the one after it will not be.
    EXPECT_LT(TheRenderStats.PixelsDrawn, drawn / 2);
    EXPECT_FALSE(lowResolution());
    clock_.Advance(20);
    view_->AdvanceFrame();
    EXPECT_GT(TheRenderStats.PixelsDrawn, drawn / 2);
}

TEST_F(ViewTest, FocusAndMenuDecideWhetherInputIsTheGames) {
    EXPECT_FALSE(document_->IsGameViewActive());
    view_->OnActivate(true);
    EXPECT_TRUE(document_->IsGameViewActive());
    // The menu takes the input away although the view keeps its focus; only focus without an open
    // menu makes the input the game's.
    view_->OnEnterMenuLoop();
    EXPECT_FALSE(document_->IsGameViewActive());
    view_->OnExitMenuLoop();
    view_->OnActivate(false);
    EXPECT_FALSE(document_->IsGameViewActive());
}

TEST(LobbyRegistrationTest, ProgramPathSplitsAtTheLaterSeparator) {
    // The split falls after whichever separator comes last, of either kind, and the directory
    // keeps it. A bare name gives an empty directory.
    const std::pair<const char*, ProgramPlace> cases[] = {
        {"/usr/games/quellmark", {"/usr/games/", "quellmark"}},
        {"C:\\Games\\KEL.EXE", {"C:\\Games\\", "KEL.EXE"}},
        {"a\\b/c", {"a\\b/", "c"}},
        {"a/b\\c", {"a/b\\", "c"}},
        {"quellmark", {"", "quellmark"}},
    };
    for (const auto& [full, place] : cases) {
        const ProgramPlace split = SplitProgramPath(full);
        EXPECT_EQ(split.directory, place.directory) << full;
        EXPECT_EQ(split.file, place.file) << full;
    }
}

TEST(LobbyRegistrationTest, RegistersOnlyWhenTheStoredPlaceDiffers) {
    ScratchDirectory directory;
    const std::filesystem::path file = directory.path() / "lobby.ini";
    const std::string program = "/opt/Quellmark/bin/quellmark";
    // Opens the file with a registry of its own for each question, so the answer comes from disk
    // and not from the object under test.
    const auto stored = [&](const char* key) {
        platform::Registry registry(file);
        registry.Load();
        return registry.Get(kLobbySection, key).value_or("<none>");
    };
    const auto write = [&](const std::string& path, const std::string& name) {
        // The stream is a temporary and closes at the end of the statement, so the text is on disk
        // before the check reads it.
        std::ofstream(file) << "[Quellmark]\nPath=" << path << "\nFile=" << name << "\n";
    };
    struct Case {
        const char* what;
        std::function<void()> before;
        const char* path;  // stored afterwards
        const char* name;
    };
    // Places are compared without regard to case, so the second entry keeps its stored spelling.
    // In the others a missing, unreadable or different place is replaced by the program's own.
    const Case cases[] = {
        {"missing", [&] { std::filesystem::remove(file); }, "/opt/Quellmark/bin/", "quellmark"},
        {"different case", [&] { write("/OPT/quellmark/BIN/", "QuellMark"); },
         "/OPT/quellmark/BIN/", "QuellMark"},
        {"other place", [&] { write("/usr/bin/", "quellmark"); }, "/opt/Quellmark/bin/",
         "quellmark"},
        {"other file", [&] { write("/opt/Quellmark/bin/", "kel"); }, "/opt/Quellmark/bin/",
         "quellmark"},
        {"not a registry", [&] { std::ofstream(file) << "\x01\x02garbage\n[\n=\n"; },
         "/opt/Quellmark/bin/", "quellmark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        platform::Registry registry(file);
        CheckLobbyRegistration(registry, program);
        EXPECT_EQ(stored("Path"), c.path);
        EXPECT_EQ(stored("File"), c.name);
    }
    // The last case had to register anew, so the remaining values must have been written along
    // with the place.
    EXPECT_EQ(stored("Guid"), std::string(kApplicationGuid));
    EXPECT_EQ(stored("CurrentDirectory"), "/opt/Quellmark/bin/");

    // A stored value too long for the check's buffer never matches.
    const ProgramPlace deep{"/" + std::string(2100, 'd') + "/", "quellmark"};
    platform::Registry registry(file);
    ASSERT_TRUE(RegisterForLobby(registry, deep));
    // Storing the long directory succeeds, yet the comparison still says no, so a program in such
    // a place registers again at each start.
    EXPECT_FALSE(IsLobbyRegistered(registry, deep));

    // A place that cannot be written is not fatal and leaves nothing behind.
    std::ofstream(directory.path() / "plain") << "x";
    // Its parent is an ordinary file, so the directory for the registry cannot be made.
    platform::Registry unwritable(directory.path() / "plain" / "lobby.ini");
    CheckLobbyRegistration(unwritable, program);
    EXPECT_FALSE(std::filesystem::is_directory(directory.path() / "plain"));
}

TEST_F(ViewTest, TheViewOwnsTheSoundModuleAndTheNumberKeysSoundIt) {
    ASSERT_NE(TheSoundSystem, nullptr);
    EXPECT_TRUE(TheSoundSystem->SoundOn());
    // Creating the view also makes its sound module the receiver of the game's sound events.
    EXPECT_EQ(&Sounds(), TheSoundSystem);
    const platform::SoundDevice* device = TheSoundSystem->Device();
    const int channel = CSoundSystem::EffectChannel(SFX_CHANGWPN);
    // The channel must be silent beforehand, or the check after the key would prove nothing.
    EXPECT_FALSE(device->Playing(channel));
    EXPECT_TRUE(Press(Key::Digit3));
    EXPECT_TRUE(device->Playing(channel));
    view_.reset();
    EXPECT_EQ(TheSoundSystem, nullptr);
    // With the view gone, asking for the receiver still works, but it is no longer a sound system.
    EXPECT_EQ(dynamic_cast<CSoundSystem*>(&Sounds()), nullptr);
}

TEST_F(ViewTest, SoundSwitchedOnAgainWithoutTheArchiveEndsTheProgram) {
    // In this style GoogleTest runs the test binary anew for the exit check instead of only
    // forking, which matters where audio threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(view_->OnCommand(kCommandSoundEnabled));
    EXPECT_EQ(view_->m_bSoundEnabled, 0);
    // Taken away while the sound is off, so switching it on has to open the archive again and
    // fails.
    std::filesystem::remove("WORLD.VLT");
    // The exit happens in a child process, so this process and its view carry on. The parentheses
    // are escaped because the text is a regular expression.
    EXPECT_EXIT(view_->OnCommand(kCommandSoundEnabled), testing::ExitedWithCode(1),
                "Kel \\(exclamation\\): Error reading data file \\(can not open stream\\)");
}

TEST_F(AppTest, TheSKeySwitchesTheSoundAndTheTuneRepeatsOnlyAfterItsEnd) {
    const std::string tune = DemoTuneMidiBytes();
    // The tune must be in the current directory before the application starts, since the first
    // frame already expects music.
    std::ofstream("v.mid", std::ios::binary).write(tune.data(), std::streamsize(tune.size()));
    // The disk driver, many times faster than real time, so that the tune soon ends.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "mixed.raw", 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    RecordingApp app({}, Registry());
    // Puts a notice into the script by hand, so the test decides which result the application
    // hears and when.
    const auto notify = [&](int code) {
        Event event;
        event.kind = Event::Kind::Notify;
        event.code = code;
        app.script.events.push_back(event);
    };
    app.afterFrame = [&](int frame) {
        auto* view = static_cast<CKelView*>(app.view());
        ASSERT_NE(TheSoundSystem, nullptr);
        switch (frame) {
            case 1:
                EXPECT_TRUE(TheSoundSystem->SoundOn());
                EXPECT_TRUE(platform::MusicPlaying());
                EXPECT_TRUE(app.QueryCommand(kCommandSoundEnabled).checked);
                app.script.Key(Key::S);
                break;
            case 2:
                EXPECT_EQ(view->m_bSoundEnabled, 0);
                EXPECT_FALSE(TheSoundSystem->SoundOn());
                EXPECT_FALSE(platform::MusicPlaying());
                EXPECT_FALSE(app.QueryCommand(kCommandSoundEnabled).checked);
                notify(platform::kMusicSuccessful);  // late: the tune is gone
                break;
            case 3:
                EXPECT_FALSE(platform::MusicPlaying());
                app.script.Key(Key::S);
                break;
            case 4:
                EXPECT_EQ(view->m_bSoundEnabled, 1);
                EXPECT_TRUE(TheSoundSystem->SoundOn());
                EXPECT_TRUE(platform::MusicPlaying());
                // Waits in real time, for up to 400 * 50 ms = 20 s, because the audio does not
                // follow the manual clock.
                for (int i = 0; i < 400 && platform::MusicPlaying(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_FALSE(platform::MusicPlaying());
                // An aborted tune must not start again: frame 5 finds silence, and only the
                // success notice sent there brings the music back in frame 6.
                notify(platform::kMusicAborted);
                break;
            case 5:
                EXPECT_FALSE(platform::MusicPlaying());
                notify(platform::kMusicSuccessful);
                break;
            case 6:
                EXPECT_TRUE(platform::MusicPlaying());
                app.script.Quit();
                break;
            default:
                break;
        }
    };
    EXPECT_EQ(app.Run(), 0);
    // The environment belongs to the whole process, so the silent driver is restored for the tests
    // that follow.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
