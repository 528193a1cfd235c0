/*
 * Asks for the game type: a click stores the choice and ends the dialog, and Choose turns the end
 * code and the stored choice into a GameType.
 */
#include "app/game_type_dialog.h"

#include <utility>

// choice_ starts as the headless answer. With no display no button changes it, and
// HeadlessAnswer's OK lets Choose read it as given.
CGameTypeDlg::CGameTypeDlg(int32_t headlessChoice, std::function<void()> activated)
    : Dialog("Select type of game", 186, 62),
      choice_(headlessChoice),
      activated_(std::move(activated)) {
    AddButton(IDC_SINGLE_PLAYER, "&Single player", {7, 7, 80, 20}, true);
    AddButton(IDC_MULTIPLAYER, "&Multiplayer...", {99, 7, 80, 20});
    AddButton(platform::kDialogCancel, "Cancel", {53, 35, 80, 20});
}

GameType CGameTypeDlg::Choose() {
    // The end code is tested first, so a starting choice cannot pass for an answer when the dialog
    // ends otherwise.
    if (DoModal() != platform::kDialogOk) return GameType::Cancelled;
    switch (choice_) {
        case kMultiplayer:
            return GameType::Multiplayer;
        case kSinglePlayer:
            return GameType::SinglePlayer;
        // kNone and out-of-range headless values count as cancelled.
        default:
            return GameType::Cancelled;
    }
}

void CGameTypeDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // Shown is the first activation.
    if (activated_) activated_();
}

void CGameTypeDlg::OnModalEvent(const platform::Event& event) {
    if (event.kind == platform::Event::Kind::FocusGained && activated_) activated_();
}

void CGameTypeDlg::OnControl(int id, platform::ControlEvent event) {
    if (event != platform::ControlEvent::Clicked) return;
    switch (id) {
        case IDC_SINGLE_PLAYER:
            OnSinglePlayer();
            break;
        case IDC_MULTIPLAYER:
            OnMultiplayer();
            break;
        default:
            Dialog::OnControl(id, event);
    }
}

void CGameTypeDlg::OnSinglePlayer() {
    choice_ = kSinglePlayer;
    // Ends with kDialogOk, not the button's id, since Choose accepts no other code.
    EndDialog(platform::kDialogOk);
}

void CGameTypeDlg::OnMultiplayer() {
    choice_ = kMultiplayer;
    EndDialog(platform::kDialogOk);
}

void CGameTypeDlg::OnCancel() {
    choice_ = kNone;
    Dialog::OnCancel();
}
