// The application: start-up, the idle-driven game loop, the about box and the exit.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/main_menu.h"
#include "app/test_pattern.h"
#include "game/game_type.h"
#include "app/test_run.h"
#include "platform/app.h"
#include "platform/registry.h"

class CKelDoc;
class CKelView;

class CKelApp : public platform::Application {
  public:
    // The command line without the program's name; the lobby registration file.
    explicit CKelApp(std::vector<std::string> arguments,
                     std::filesystem::path registryFile = platform::Registry::DefaultPath());
    ~CKelApp() override;

    // False when the command line carried the "Embedding" or "Automation" switch.
    bool SplashAllowed() const { return splashAllowed_; }
    bool AboutBoxOpen() const { return aboutBoxOpen_ != 0; }
    // The about box, with the game paused while it is open.
    void OnAbout();

  protected:
    bool OnStartUp() override;
    int OnExit() override;
    bool OnIdle(int count) override;
    bool OnCommand(platform::CommandId command) override;
    // The tune's end: played again when it played to its end.
    void OnNotify(int code) override;
    bool OnFrameSize(platform::Size client, bool minimised) override;
    // A key or mouse press that closes the splash goes nowhere else.
    bool PreTranslate(const platform::Event& event) override;

    virtual std::unique_ptr<CKelView> CreateView(CKelDoc& document);
    virtual void RunAboutBox();

  private:
    void ParseCommandLine();
    // The command line's choice, else "Select type of game", which a run without a display
    // answers with single player.
    GameType ChooseGameType();
    // The document once it is open; only ever a CKelDoc.
    CKelDoc* Game();

    CMainFrame frame_{window()};
    std::vector<std::string> arguments_;
    platform::Registry registry_;
    int32_t aboutBoxOpen_ = 0;
    bool splashAllowed_ = true;
    // "--multiplayer" or "--single-player": the game without asking (scripted runs).
    std::optional<GameType> gameTypeArgument_;
    std::optional<TestPattern> testPattern_;
    std::optional<TestRun> testRun_;
    std::optional<RadarCapture> radarCapture_;
};
