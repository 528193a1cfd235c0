// The one session manager of the program: holds the session interface while a network game
// runs and reports every failed session call in words.
#pragma once

#include <memory>
#include <string_view>

#include "platform/net_session.h"

class CSessionManager {
  public:
    CSessionManager() = default;
    CSessionManager(const CSessionManager&) = delete;
    CSessionManager& operator=(const CSessionManager&) = delete;

    // True when the result is a failure, which has then been shown in a stop box as the
    // context, ":\n\n" and the result's text. Success shows nothing.
    bool CheckResult(std::string_view context, platform::NetResult result);
    // Closes and drops a held session.
    void Disconnect();

    // The session interface; null while no network game runs.
    std::unique_ptr<platform::NetSession> m_pDirectPlay;
};

extern CSessionManager TheSessionManager;
