// "Configure multiplayer game": the player picks a provider, lists the sessions in progress,
// enters a session name, a player name and an additional info, and chooses Join session,
// Create Session or Cancel. Joining and creating happen in the session manager after the
// dialog closed; the same dialog is shown again after a failure, with its texts kept.
#pragma once

#include <list>
#include <string>

#include "platform/dialog.h"

class CSessionManager;
struct ServiceProviderInfo;

class CMultiplayerDlg : public platform::Dialog {
  public:
    static constexpr int IDC_PROVIDERS = 1001;
    static constexpr int IDC_SESSION = 1008;
    static constexpr int IDC_LIST_GAMES = 1009;
    static constexpr int IDC_PLAYER_NAME = 1010;
    static constexpr int IDC_INFO = 1011;
    static constexpr int IDC_CREATE_SESSION = 1012;
    static constexpr const char* kSessionPlaceholder = "Select your game session";
    static constexpr const char* kPlayerPlaceholder = "Enter your name here";

    CMultiplayerDlg(const std::list<ServiceProviderInfo>* providers, CSessionManager* manager);

    // Selects the provider named in the dialog and lists its sessions; with the dialog on
    // screen they fill the session box and the first of them becomes the session name.
    void ListSessions();

    std::string GetEnteredSessionName() const { return m_strSession; }
    std::string GetEnteredPlayerName() const { return m_strPlayerName; }
    std::string GetEnteredInfo() const { return m_strInfo; }
    void SetEnteredSessionName(std::string name) { m_strSession = std::move(name); }
    // Set by Create Session, and never cleared: every later pass creates.
    bool CreateChosen() const { return m_bCreate != 0; }

  protected:
    void OnInitDialog() override;
    void ExchangeData(platform::DataExchange& exchange) override;
    void OnControl(int id, platform::ControlEvent event) override;

  private:
    void UpdateButtons();
    void OnListGames();
    void OnSelChangeProvider();
    void OnCreateSession();

    const std::list<ServiceProviderInfo>* m_pProviders;
    CSessionManager* m_pSessionManager;
    int m_bCreate = 0;
    std::string m_strSession = kSessionPlaceholder;
    std::string m_strInfo;
    std::string m_strPlayerName = kPlayerPlaceholder;
    std::string m_strProvider;
};
