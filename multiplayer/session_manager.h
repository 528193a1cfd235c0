// The one session manager of the program: lists the providers and the sessions of this game,
// creates or joins a session through the multiplayer dialog or with the settings of a lobby,
// has the document make the local player, holds the session interface while a network game
// runs and reports every failed session call in words.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net_session.h"

class SessionDocument;

struct ServiceProviderInfo {
    std::string name;
    platform::NetGuid guid;
    uint32_t major = 0;
    uint32_t minor = 0;
};

struct SessionInfo {
    uint32_t flags = 0;
    platform::NetGuid instance;
    platform::NetGuid application;
    uint32_t maxPlayers = 0;
    uint32_t currentPlayers = 0;
    std::string name;
};

class CSessionManager {
  public:
    // Sessions are created migrating their host and keeping their peers alive, for 16 players.
    static constexpr uint32_t kSessionFlags =
        platform::kNetSessionMigrateHost | platform::kNetSessionKeepAlive;
    static constexpr uint32_t kSessionPlayers = 16;

    CSessionManager();
    ~CSessionManager();
    CSessionManager(const CSessionManager&) = delete;
    CSessionManager& operator=(const CSessionManager&) = delete;

    // The program's arguments: how sessions reach the network, and the settings a lobby
    // started the program with, if any.
    void SetCommandLine(const std::vector<std::string>& arguments);

    // The multiplayer dialog until a session is joined or created and the document's local
    // player exists (true), or the player cancels (false).
    bool ConnectWithDialog(SessionDocument* document);
    // Hosts or joins as the lobby's settings say and makes the local player. False without a
    // message when no lobby started the program. A failed connection ends the process.
    bool ConnectFromLobby(SessionDocument* document);
    // Closes and drops a held session, forgets the provider, the sessions and the document.
    void Disconnect();

    // True when the result is a failure, which has then been shown in a stop box as the
    // context, ":\n\n" and the result's text. Success shows nothing.
    bool CheckResult(std::string_view context, platform::NetResult result);

    // A session interface of the provider whose GUID this is (an address in m_providers); the
    // provider already selected keeps its interface and its sessions.
    bool SelectServiceProvider(const platform::NetGuid* provider);
    // The selected provider's sessions of this game into m_sessions.
    bool EnumerateSessions();
    void ClearSessions();
    // The instance of the first listed session of exactly this name, or null.
    const platform::NetGuid* FindSession(std::string_view name) const;
    bool CreateSession(std::string_view name);

    std::list<ServiceProviderInfo> m_providers;  // filled once per run, in the service's order
    std::vector<SessionInfo> m_sessions;         // of the selected provider, as listed
    platform::NetGuid m_applicationGuid;
    const platform::NetGuid* m_pProviderGuid = nullptr;
    // The session interface; null while no network game runs.
    std::unique_ptr<platform::NetSession> m_pDirectPlay;
    SessionDocument* m_pDocument = nullptr;
    platform::NetConfig m_config;
    std::optional<platform::NetConnectionSettings> m_launch;

  private:
    // Closes and releases a held interface, forgets the provider and the sessions.
    void DropInterface();
};

extern CSessionManager TheSessionManager;
