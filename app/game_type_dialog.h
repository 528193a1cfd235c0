// "Select type of game": single player, multiplayer or cancel, asked after the world loads.
#pragma once

#include <cstdint>
#include <functional>

#include "game/game_type.h"
#include "platform/dialog.h"

class CGameTypeDlg : public platform::Dialog {
  public:
    static constexpr int IDC_SINGLE_PLAYER = 1016;
    static constexpr int IDC_MULTIPLAYER = 1017;
    // 0 none, 1 multiplayer, 2 single player.
    static constexpr int32_t kNone = 0;
    static constexpr int32_t kMultiplayer = 1;
    static constexpr int32_t kSinglePlayer = 2;

    // `headlessChoice` answers where there is no display to ask on; `activated` runs on each
    // of the dialog's activations.
    CGameTypeDlg(int32_t headlessChoice, std::function<void()> activated);

    // The choice of a run: OK with the choice, or cancelled.
    GameType Choose();
    int32_t Choice() const { return choice_; }

  protected:
    void OnInitDialog() override;
    void OnControl(int id, platform::ControlEvent event) override;
    void OnCancel() override;
    void OnModalEvent(const platform::Event& event) override;
    int HeadlessAnswer() const override { return platform::kDialogOk; }

  private:
    void OnSinglePlayer();
    void OnMultiplayer();

    int32_t choice_;
    std::function<void()> activated_;
};
