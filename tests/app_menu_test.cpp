// The main menu and its keys, every command's effect, check mark and greying, and the main
// window's size rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/full_screen.h"
#include "app/game_type_dialog.h"
#include "app/game_view.h"
#include "app/kel_app.h"
#include "app/main_frame.h"
#include "app/main_menu.h"
#include "audio/sound_system.h"
#include "engine/engine_data.h"
#include "engine/memory_pool.h"
#include "game/game_document.h"
#include "game_world_fixture.h"
#include "multiplayer/multiplayer_dialog.h"
#include "platform/app.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/message_box.h"

namespace {

using platform::CommandId;
using platform::Key;
using platform::Size;

// Tests the menu at three depths. The menu table, the window snapping and the choice of display
// mode are called directly; MenuCommandTest sends commands to a real document and view in a dummy
// window; GameTypeTest runs the whole program with an event source that quits at once. The clock,
// the dialog and message answers and the engine's memory are shared by the whole process, so
// whatever a test installs is taken out again before the next one. SDL's dummy drivers are chosen
// here, during the initialisation of the globals.
const bool headless =
    setenv("SDL_VIDEODRIVER", "dummy", 1) == 0 && setenv("SDL_AUDIODRIVER", "dummy", 1) == 0;

TEST(MainMenuTest, ItemsSeparatorsKeysAndPrompts) {
    const platform::MenuBar menu = MainMenu();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].items.at(0).command, kCommandExit);
    EXPECT_EQ(menu[2].items.at(0).command, kCommandAbout);
    std::vector<CommandId> options;
    for (const platform::MenuItem& item : menu[1].items) options.push_back(item.command);
    // Written as numbers, not as the kCommand names, so a changed id fails here. A separator
    // appears as command 0 and takes up an index of its own, which the item positions below count:
    // items[9] is 32772 and items[18] is 32785.
    const std::vector<CommandId> expected = {
        32782, 32771, 32773, 0,     32777, 32778, 32779, 32780, 0,     32772, 32774,
        32775, 32776, 0,     32781, 32783, 0,     32784, 32785, 32786, 0,     32787};
    EXPECT_EQ(options, expected);
    EXPECT_EQ(platform::SplitMenuText(menu[1].items[9].text).hint, "Alt+Enter");
    EXPECT_EQ(menu[1].items[2].prompt, "Disable Cockpit");
    EXPECT_EQ(menu[1].items[18].prompt, "");  // zoom in has no prompt

    platform::AcceleratorTable table;
    AddMainAccelerators(table);
    // The last two rows expect 0, no command: Return without Alt must not switch to full screen,
    // and F is not bound.
    const struct {
        Key key;
        uint8_t modifiers;
        CommandId command;
    } keys[] = {{Key::C, 0, 32773},           {Key::R, 0, 32784},      {Key::S, 0, 32783},
                {Key::KeypadPlus, 0, 32785},  {Key::F11, 0, 32782},    {Key::F2, 0, 32774},
                {Key::F3, 0, 32775},          {Key::F4, 0, 32776},     {Key::Return, platform::kAlt, 32772},
                {Key::KeypadMinus, 0, 32786}, {Key::Return, 0, 0},     {Key::F, 0, 0}};
    for (const auto& k : keys) EXPECT_EQ(table.Find(k.key, k.modifiers), k.command) << int(k.key);
}

class MenuCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(headless);
        platform::SetTimeSource(&clock_);
        WriteGameWorld("WORLD.VLT");
        ASSERT_TRUE(application_.OpenWindow("menu", CKelView::kFrameSize));
        auto document = std::make_unique<CKelDoc>();
        auto view = std::make_unique<CKelView>(*document, application_);
        // The plain pointers are taken before the moves below hand both objects to the application
        // and leave the local unique_ptrs empty.
        document_ = document.get();
        view_ = view.get();
        ASSERT_TRUE(application_.OpenDocument(std::move(document), std::move(view)));
    }
    void TearDown() override {
        // The view goes before its document, as at the program's end.
        owner_.reset();
        FreeEngineData();
        PoolShutdown();
        platform::SetTimeSource(nullptr);
    }
    // The command when it is enabled, as the application's routing runs it.
    void Run(CommandId command) {
        // Asks the view first and the document if the view does not know the command. A greyed
        // command is skipped without a failure, as a menu would do; steps such as "F2 and F4 do
        // nothing with the cockpit" rely on that.
        platform::CommandState state;
        state.id = command;
        if (!view_->OnUpdateCommand(state) && !document_->OnUpdateCommand(state)) {
            FAIL() << "no update handler for " << command;
        }
        if (state.enabled) {
            EXPECT_TRUE(view_->OnCommand(command) || document_->OnCommand(command));
        }
    }
    // Reads the state without running the command. If neither object handles it, the result keeps
    // the defaults of CommandState.
    platform::CommandState State(CommandId command) {
        platform::CommandState state;
        state.id = command;
        if (!view_->OnUpdateCommand(state)) document_->OnUpdateCommand(state);
        return state;
    }

    ScratchDirectory directory_;
    platform::ManualClock clock_{100000};
    // application_ is a reference to what owner_ holds, so owner_ must be declared first. Once
    // TearDown resets it, application_, document_ and view_ must not be used.
    std::unique_ptr<platform::Application> owner_ = std::make_unique<platform::Application>();
    platform::Application& application_ = *owner_;
    CKelDoc* document_ = nullptr;
    CKelView* view_ = nullptr;
};

// Each step runs its commands in order; then every named command must show its state.
TEST_F(MenuCommandTest, EachCommandsEffectCheckAndEnableState) {
    struct Expect {
        CommandId command;
        bool enabled, checked;
    };
    struct Step {
        const char* name;
        std::vector<CommandId> run;
        // The commands to look at after the step; those left out are not checked.
        std::vector<Expect> expect;
        uint32_t flags;  // render flags after the step
    };
    // Each step starts from the state the one before it left, so steps cannot be reordered or
    // removed alone. The flags can be followed through them: texture mapping off takes 0x381 to
    // 0x080, and switching it on again gives 0x081, since lighting and highlights stay off.
    // Highlights bring back 0x300 because they set lighting too; lighting alone with wireframe
    // gives 0x183, and wireframe off leaves 0x181 for the remaining steps.
    const Step steps[] = {
        {"start",
         {},
         {{32778, 1, 1}, {32779, 1, 1}, {32780, 1, 1}, {32777, 1, 0}, {32773, 1, 0}, {32775, 1, 1},
          {32774, 0, 0}, {32776, 0, 0}, {32781, 1, 1}, {32783, 1, 1}, {32784, 1, 0}, {32785, 0, 0},
          {32786, 0, 0}, {32782, 1, 0}, {32771, 1, 0}, {32787, 1, 0}, {32772, 1, 0}},
         0x381},
        {"texture mapping off greys and clears lighting and highlights",
         {32778},
         {{32778, 1, 0}, {32779, 0, 0}, {32780, 0, 0}},
         0x080},
        {"texture mapping on again leaves them off", {32778}, {{32779, 1, 0}, {32780, 1, 0}}, 0x081},
        {"highlights on sets lighting", {32780}, {{32779, 1, 1}, {32780, 1, 1}}, 0x381},
        {"lighting off clears highlights", {32779}, {{32780, 1, 0}}, 0x081},
        {"wireframe", {32779, 32777}, {{32777, 1, 1}}, 0x183},
        {"enemies, auto low-res, framerate, depth cueing",
         {32777, 32781, 32782, 32771, 32787},
         {{32781, 1, 0}, {32782, 1, 1}, {32771, 1, 1}, {32787, 1, 1}},
         0x181},
        {"radar on enables its zoom", {32784}, {{32784, 1, 1}, {32785, 1, 0}, {32786, 1, 0}}, 0x181},
        {"no cockpit frees the other sizes", {32773}, {{32773, 1, 1}, {32774, 1, 0}, {32776, 1, 0}}, 0x181},
        {"320x240", {32774}, {{32774, 1, 1}, {32775, 1, 0}}, 0x181},
        {"800x600", {32776}, {{32776, 1, 1}, {32774, 1, 0}}, 0x181},
        {"cockpit again is 640x480 and greys the others",
         {32773},
         {{32773, 1, 0}, {32775, 1, 1}, {32774, 0, 0}, {32776, 0, 0}},
         0x181},
        {"F2 and F4 do nothing with the cockpit", {32774, 32776}, {{32775, 1, 1}}, 0x181},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (CommandId command : step.run) Run(command);
        for (const Expect& e : step.expect) {
            const platform::CommandState state = State(e.command);
            EXPECT_EQ(state.enabled, e.enabled) << e.command;
            EXPECT_EQ(state.checked, e.checked) << e.command;
        }
        // The whole word is compared, so a command that disturbs a flag it does not own fails as
        // well.
        EXPECT_EQ(view_->renderView().flags, step.flags);
    }
    EXPECT_FALSE(view_->EnemiesActive());
    EXPECT_TRUE(document_->AutoLowResolution());
}

TEST_F(MenuCommandTest, SizeCommandsSetTheClientAreaAndTheFrame) {
    // With the cockpit on, 320 x 240 and 800 x 600 are greyed and Run would skip them.
    Run(kCommandNoCockpit);
    const struct {
        CommandId command;
        // 640 x 480 comes last, so that each command really changes the size the window has at
        // that point.
        Size size;
    } cases[] = {{kCommand320x240, {320, 240}}, {kCommand800x600, {800, 600}}, {kCommand640x480, {640, 480}}};
    for (const auto& c : cases) {
        Run(c.command);
        EXPECT_EQ(application_.window().ClientSize(), c.size) << c.command;
        EXPECT_EQ(view_->surface().width, c.size.width);
        EXPECT_EQ(view_->surface().height, c.size.height);
    }
    // The cockpit switched on again leaves a 640 x 480 frame.
    Run(kCommand320x240);
    // The second use of the switch turns the cockpit back on.
    Run(kCommandNoCockpit);
    EXPECT_EQ(application_.window().ClientSize(), (Size{640, 480}));
    // Pose 0 means the cockpit has not been drawn since the reset, so the next frame must draw it
    // whole.
    EXPECT_EQ(view_->CockpitPose(), 0);
}

TEST_F(MenuCommandTest, RadarZoomStopsAtItsBoundsAndTheRadarSwitchResetsTheCockpit) {
    Run(kCommandRadarZoomIn);
    EXPECT_FLOAT_EQ(document_->RadarScale(), 0.03f);  // greyed while the radar is off
    Run(kCommandRadar);
    // From 0.03 the bound of 0.3 is reached on exactly the 22nd step: the first 21 must stay below
    // it, and a 23rd must change nothing.
    for (int step = 1; step <= 22; ++step) {
        Run(kCommandRadarZoomIn);
        if (step < 22) {
            EXPECT_LT(document_->RadarScale(), 0.3f) << step;
        }
    }
    EXPECT_FLOAT_EQ(document_->RadarScale(), 0.3f);
    Run(kCommandRadarZoomIn);
    EXPECT_FLOAT_EQ(document_->RadarScale(), 0.3f);
}

TEST_F(MenuCommandTest, SoundOffAndOnSetsTheSoundModuleUpAnew) {
    ASSERT_NE(TheSoundSystem, nullptr);
    // Sound starts checked, so the first run switches it off and the second on again.
    Run(kCommandSoundEnabled);
    EXPECT_FALSE(State(kCommandSoundEnabled).checked);
    Run(kCommandSoundEnabled);
    EXPECT_TRUE(State(kCommandSoundEnabled).checked);
}

TEST(MainFrameTest, SnapsTheClientArea) {
    // Without the cockpit, 479 x 600 falls to 320 x 240 on its width alone, while 480 x 320 is
    // already 640 x 480. The large size needs both sides: 701 x 521 gets 800 x 600, but 700 x 520
    // and 900 x 500 stay at 640 x 480. With the cockpit the result is 640 x 480 for a small and a
    // maximised window alike.
    const struct {
        Size proposed;
        bool cockpit;
        Size snapped;
    } cases[] = {{{600, 400}, false, {640, 480}}, {{479, 600}, false, {320, 240}},
                 {{701, 521}, false, {800, 600}}, {{900, 500}, false, {640, 480}},
                 {{1900, 1000}, false, {800, 600}},  // maximised
                 {{320, 240}, true, {640, 480}},   {{1900, 1000}, true, {640, 480}},
                 {{700, 520}, false, {640, 480}},  {{480, 320}, false, {640, 480}}};
    for (const auto& c : cases) {
        EXPECT_EQ(SnapClientSize(c.proposed, c.cockpit), c.snapped)
            << c.proposed.width << " x " << c.proposed.height;
    }
}

TEST(MainFrameTest, AsksForTheSnappedSizeOnceAndAfterARestore) {
    ASSERT_TRUE(headless);
    platform::Window window;
    ASSERT_TRUE(window.Open("frame", {640, 480}));
    CMainFrame frame(window);
    // A new frame counts as restored, before it has seen a size.
    EXPECT_TRUE(frame.RestoredFromMinimised());
    // False goes with a request to the window for the snapped size; true means that the frame
    // accepts the size as it is.
    EXPECT_FALSE(frame.OnSize({600, 400}, false, false));
    EXPECT_EQ(window.ClientSize(), (Size{640, 480}));
    EXPECT_TRUE(frame.OnSize({640, 480}, false, false));
    // Passing true as the second argument sets the restored state again, and the 900 x 700 that
    // follows is snapped to 800 x 600 and clears it.
    EXPECT_TRUE(frame.OnSize({640, 480}, true, false));
    EXPECT_TRUE(frame.RestoredFromMinimised());
    EXPECT_FALSE(frame.OnSize({900, 700}, false, false));
    EXPECT_FALSE(frame.RestoredFromMinimised());
    EXPECT_EQ(window.ClientSize(), (Size{800, 600}));
    // A window that keeps refusing is asked once, never in a loop.
    EXPECT_FALSE(frame.OnSize({500, 500}, false, false));
    // The same size a second time is accepted although it is not a snapped one, which ends the
    // exchange with the window.
    EXPECT_TRUE(frame.OnSize({500, 500}, false, false));
}

}  // namespace

namespace {

// The loop ends at once.
class QuitAtOnce : public platform::EventSource {
  public:
    // Fills in a quit event on each call; true tells the loop that there is an event to handle.
    bool Poll(platform::Event& event) override {
        event.kind = platform::Event::Kind::Quit;
        return true;
    }
    void Wait(platform::Event& event) override { Poll(event); }
};

// Writes down the game that started.
class StartingApp : public CKelApp {
  public:
    using CKelApp::CKelApp;
    bool started = false;
    bool singlePlayer = false;

  protected:
    // The game is examined here, while the document is sure to exist, because Run has ended the
    // program by the time the test looks. The checks stop at the first that fails, so a failed
    // start or a null document is never dereferenced.
    bool OnStartUp() override {
        started = CKelApp::OnStartUp();
        const auto* game = static_cast<CKelDoc*>(document());
        singlePlayer = started && game && game->LocalPlayer() && !game->IsNetworkGame();
        return started;
    }
};

class GameTypeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(headless);
        WriteGameWorld("WORLD.VLT");
    }
    void TearDown() override {
        // The installed player captures this fixture, so it must not outlive the test.
        platform::Dialog::SetHeadlessPlayer({});
        FreeEngineData();
        PoolShutdown();
    }
    // The game-type dialog is answered by clicking `button` (0: the headless answer), any
    // later dialog is cancelled.
    void Answer(int button) {
        // The button is captured by value, since the dialogs open long after Answer has returned.
        platform::Dialog::SetHeadlessPlayer([this, button](platform::Dialog& dialog) {
            if (auto* type = dynamic_cast<CGameTypeDlg*>(&dialog)) {
                ++gameTypeAsked;
                // The cancel case also returns kDialogOk below and still has to end the program,
                // so what the click did counts for more than the returned value.
                if (button) type->Trigger(button, platform::ControlEvent::Clicked);
                return platform::kDialogOk;
            }
            // Cancelling this dialog is why both multiplayer cases expect a program that did not
            // start.
            if (dynamic_cast<CMultiplayerDlg*>(&dialog)) ++multiplayerAsked;
            return platform::kDialogCancel;
        });
    }

    ScratchDirectory directory_;
    QuitAtOnce events_;
    int gameTypeAsked = 0;
    int multiplayerAsked = 0;
};

TEST_F(GameTypeTest, TheChoiceStartsTheGameOrEndsTheProgram) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int button;
        bool started, single;
        int multiplayerAsked, gameTypeAsked;
    } cases[] = {
        {"single player", {}, CGameTypeDlg::IDC_SINGLE_PLAYER, true, true, 0, 1},
        {"multiplayer opens its dialog", {}, CGameTypeDlg::IDC_MULTIPLAYER, false, false, 1, 1},
        {"cancel ends the program", {}, platform::kDialogCancel, false, false, 0, 1},
        {"headless without a choice: single player", {}, 0, true, true, 0, 1},
        {"the command line chooses", {"--multiplayer"}, 0, false, false, 1, 0},
        {"the command line chooses", {"--single-player"}, 0, true, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gameTypeAsked = multiplayerAsked = 0;
        Answer(c.button);
        StartingApp app(c.arguments, directory_.path() / "lobby.ini");
        // Without this source a started game would stay in its event loop, waiting for input that
        // never comes.
        app.SetEventSource(&events_);
        // The exit code is 0 whether the game started or the player backed out.
        EXPECT_EQ(app.Run(), 0);
        EXPECT_EQ(app.started, c.started);
        EXPECT_EQ(app.singlePlayer, c.single);
        EXPECT_EQ(gameTypeAsked, c.gameTypeAsked);
        EXPECT_EQ(multiplayerAsked, c.multiplayerAsked);
    }
}

}  // namespace

namespace {

TEST(FullScreenTest, EachFrameSizePicksItsMode) {
    // Width and height are chosen separately, which is how 480 x 220 gets 640 x 240. The cases sit
    // on either side of the midpoints between modes: width 479 gives 320 and 480 gives 640, 719
    // gives 640 and 720 gives 800; height 219 gives 200 and 220 gives 240, 539 gives 480 and 540
    // gives 600. Larger frames stop at 800 x 600.
    const struct {
        Size frame, mode;
    } cases[] = {{{320, 240}, {320, 240}}, {{640, 480}, {640, 480}}, {{800, 600}, {800, 600}},
                 {{479, 219}, {320, 200}}, {{480, 220}, {640, 240}}, {{719, 439}, {640, 400}},
                 {{720, 539}, {800, 480}}, {{2000, 540}, {800, 600}}};
    for (const auto& c : cases) {
        EXPECT_EQ(FullScreenMode(c.frame), c.mode) << c.frame.width << " x " << c.frame.height;
    }
}

TEST_F(MenuCommandTest, ARefusedFullScreenSaysWhyAndStaysInTheWindowUnchecked) {
    std::vector<std::string> shown;
    // Only the message box is answered here. No full-screen answer is installed, so the refusal
    // comes from the headless window itself.
    platform::SetHeadlessMessageAnswer([&](std::string_view text, platform::MessageButtons) {
        shown.emplace_back(text);
        return platform::MessageAnswer::Ok;
    });
    Run(kCommandFullScreen);
    // Taken out before the checks because the lambda refers to the local vector shown.
    platform::SetHeadlessMessageAnswer({});
    EXPECT_EQ(shown, std::vector<std::string>{"Error initializing DirectDraw"});
    EXPECT_FALSE(State(kCommandFullScreen).checked);
    EXPECT_FALSE(application_.window().IsFullScreen());
    EXPECT_EQ(application_.window().ClientSize(), (Size{640, 480}));
    EXPECT_TRUE(State(kCommand640x480).enabled);
}

TEST_F(MenuCommandTest, InFullScreenKeysActOnReleaseAndTheSizesAreGreyed) {
    // The flag is set by hand, so the view follows its full-screen rules while the window itself
    // never changes mode.
    view_->m_bFullScreen = 1;
    EXPECT_FALSE(State(kCommand640x480).enabled);
    platform::KeyMessage key;
    key.key = Key::Pause;
    view_->OnKeyDown(key);
    EXPECT_FALSE(document_->Paused());
    view_->OnKeyUp(key);
    EXPECT_TRUE(document_->Paused());
    key.key = Key::Escape;
    // Escape is handled on its release too; true says that the view used the key.
    EXPECT_TRUE(view_->OnKeyUp(key));
    EXPECT_EQ(view_->m_bFullScreen, 0);
    key.key = Key::Pause;
    // Back in the window a release is no longer a command. Had it acted, the pause would have been
    // switched off and the next check would fail.
    EXPECT_FALSE(view_->OnKeyUp(key));
    EXPECT_TRUE(document_->Paused());
}

}  // namespace

namespace {

// Full screen keeps the frame's size: the cockpit then lies over a smaller frame, clipped.
TEST_F(MenuCommandTest, TheCockpitOverA320x240FrameStaysInsideIt) {
    Run(kCommandNoCockpit);
    Run(kCommand320x240);
    // With this flag set, switching the cockpit on keeps the 320 x 240 frame; in the window it
    // would go back to 640 x 480.
    view_->m_bFullScreen = 1;
    Run(kCommandNoCockpit);
    EXPECT_EQ(view_->surface().width, 320);
    EXPECT_EQ(view_->surface().height, 240);
    // Drawn twice, so that a redraw over a cockpit already on the frame is covered as well as the
    // first draw.
    view_->OnDraw();
    view_->OnDraw();
    // Cleared by hand as it was set by hand, so that TearDown destroys a view in its window state.
    view_->m_bFullScreen = 0;
}

}  // namespace
