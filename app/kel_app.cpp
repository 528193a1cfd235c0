/*
 * Builds the game at start-up and then redraws it once per idle call. OnStartUp parses the command
 * line before the steps that depend on it: the test run, the splash and the choice of game type.
 * It then hands a document and its view to the application, which owns them from there on. OnIdle
 * places the optional test helpers before and after the redraw, and skips both while the about box
 * is open.
 */
#include "app/kel_app.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "app/about_dialog.h"
#include "app/game_type_dialog.h"
#include "app/game_view.h"
#include "app/lobby_registration.h"
#include "app/splash.h"
#include "audio/sound_system.h"
#include "enemies/alien_manager.h"
#include "enemies/enemy_maker.h"
#include "engine/engine_data.h"
#include "engine/memory_pool.h"
#include "engine/random.h"
#include "game/game_document.h"
#include "multiplayer/session_manager.h"
#include "platform/music.h"
#include "platform/program_path.h"
#include "platform/text_compare.h"

CKelApp::CKelApp(std::vector<std::string> arguments, std::filesystem::path registryFile)
    : arguments_(std::move(arguments)), registry_(std::move(registryFile)) {}

CKelApp::~CKelApp() = default;

// An option that takes a value consumes the next argument as well. Given last, without its value,
// it matches nothing further down and is ignored, as unknown arguments are. A repeated option
// replaces the earlier one.
void CKelApp::ParseCommandLine() {
    for (size_t i = 0; i < arguments_.size(); ++i) {
        const std::string& argument = arguments_[i];
        if (argument == "--test-pattern" && i + 1 < arguments_.size()) {
            testPattern_.emplace(arguments_[++i]);
            continue;
        }
        if (argument == "--test-run" && i + 1 < arguments_.size()) {
            // Text that is no number gives 0 and is raised to 1: the test run counts its first
            // frame as 1 and would never meet a target of 0.
            testRun_.emplace(std::max(1, std::atoi(arguments_[++i].c_str())));
            continue;
        }
        if (argument == "--capture-radar" && i + 1 < arguments_.size()) {
            radarCapture_.emplace(arguments_[++i]);
            continue;
        }
        if (argument == "--multiplayer" || argument == "--single-player") {
            gameTypeArgument_ =
                argument == "--multiplayer" ? GameType::Multiplayer : GameType::SinglePlayer;
            continue;
        }
        if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) continue;
        // Just one leading character is dropped, so "-embedding" and "/Embedding" match, while
        // "--embedding" leaves "-embedding" and does not.
        const std::string_view flag = std::string_view(argument).substr(1);
        if (platform::EqualsIgnoringCase(flag, "Embedding") ||
            platform::EqualsIgnoringCase(flag, "Automation")) {
            splashAllowed_ = false;
        }
    }
}

bool CKelApp::OnStartUp() {
    SeedRandom(uint32_t(std::time(nullptr)));
    CheckLobbyRegistration(registry_, platform::ProgramFileName());
    ParseCommandLine();
    // Replaces the time-based seed set above, so it has to come after both the seeding and the
    // parsing.
    if (testRun_) testRun_->Start();
    SetAlienRosterFactory(&CreateAlienManager);
    SetAlienMaker(&MakeEnemy);
    TheSessionManager.SetCommandLine(arguments_);
    EnableSplash(splashAllowed_);
    // Up while the world loads.
    ShowSplash();
    auto document = std::make_unique<CKelDoc>();
    document->SetKeyboard(&keyboard());
    document->SetGameTypeChooser([this] { return ChooseGameType(); });
    SetMenuBar(MainMenu());
    AddMainAccelerators(Accelerators());
    if (!OpenWindow(CMainFrame::kTitle, CKelView::kFrameSize)) return false;
    auto view = CreateView(*document);
    view->ShowTestPattern(testPattern_.has_value());
    // Moving the pointer into OpenDocument leaves this reference naming the same object, which
    // PlaceCraft needs once the document is open.
    CKelDoc& game = *document;
    if (!OpenDocument(std::move(document), std::move(view))) return false;
    if (testRun_) TestRun::PlaceCraft(game);
    return true;
}

GameType CKelApp::ChooseGameType() {
    if (gameTypeArgument_) return *gameTypeArgument_;
    CGameTypeDlg dialog(CGameTypeDlg::kSinglePlayer, &OnGameTypeActivated);
    return dialog.Choose();
}

std::unique_ptr<CKelView> CKelApp::CreateView(CKelDoc& document) {
    return std::make_unique<CKelView>(document, *this);
}

bool CKelApp::OnIdle(int count) {
    Application::OnIdle(count);
    // Comes before the about-box test, so the splash can still time out while that box is open.
    UpdateSplash();
    if (aboutBoxOpen_) return false;
    // Advances the test clock first, so that the redraw below already sees the new time.
    if (testRun_) testRun_->BeforeFrame();
    CKelDoc* game = Game();
    // Once the radar capture is frozen, the redraw stops and the window keeps the picture that
    // went into the file.
    if (game && !(radarCapture_ && radarCapture_->Frozen())) game->RedrawAllViews();
    if (testPattern_) testPattern_->AfterFrame(*this);
    if (testRun_ && game) testRun_->AfterFrame(*this, *game);
    if (radarCapture_) radarCapture_->AfterFrame(*this, game && game->RadarShown());
    return true;
}

bool CKelApp::OnCommand(platform::CommandId command) {
    switch (command) {
        case kCommandAbout:
            OnAbout();
            return true;
        case kCommandExit:
            Quit();
            return true;
        default:
            return false;
    }
}

bool CKelApp::OnFrameSize(platform::Size client, bool minimised) {
    const auto* game = static_cast<CKelView*>(view());
    return frame_.OnSize(client, minimised, game && game->m_bCockpit);
}

void CKelApp::OnNotify(int code) {
    if (code == kSplashTimeUp) CloseSplash();
    if (code == platform::kMusicSuccessful && TheSoundSystem) TheSoundSystem->RestartMusic();
}

CKelDoc* CKelApp::Game() {
    return static_cast<CKelDoc*>(document());
}

void CKelApp::OnAbout() {
    CKelDoc* game = Game();
    if (game) game->TogglePaused();
    // Set just around the modal call: OnIdle returns early while it is set, so idle calls draw no
    // game frame behind the box.
    aboutBoxOpen_ = 1;
    RunAboutBox();
    aboutBoxOpen_ = 0;
    if (game) game->TogglePaused();
}

void CKelApp::RunAboutBox() {
    CAboutDlg dialog;
    dialog.DoModal();
}

bool CKelApp::PreTranslate(const platform::Event& event) {
    return SplashPreTranslate(event);
}

int CKelApp::OnExit() {
    // Done here because the splash lives in static storage, which is destroyed only after main has
    // returned and the application is gone.
    CloseSplash();
    FreeEngineData();
    PoolShutdown();
    return 0;
}
