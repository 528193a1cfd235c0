// The session manager over loopback in one process: the document's side goes through
// TheSessionManager and a scripted multiplayer dialog, the other side is a raw session of the
// test, on an enumeration port of this test process.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "free_udp_port.h"
#include "game_player_fixture.h"
#include "multiplayer/multiplayer_dialog.h"
#include "platform/net_session.h"

inline constexpr const char* kLoopbackName = "Loopback (this computer)";

// The dialog worked as a player would on screen.
void SelectProvider(CMultiplayerDlg& dialog, const std::string& name);
void Type(CMultiplayerDlg& dialog, int id, const std::string& text);
void Press(CMultiplayerDlg& dialog, int id);

class MultiplayerTest : public GamePlayerTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Each showing of the dialog runs the next pass; a showing without one cancels.
    using Pass = std::function<void(CMultiplayerDlg&)>;
    void Script(std::vector<Pass> passes);
    int Showings() const { return showings_; }

    // A raw session of this game that hosts the named session with this many players of its
    // own; null on failure.
    std::unique_ptr<platform::NetSession> RawHost(const std::string& name, int players);
    // A raw session that joined the named session, described as it was listed; null when it is
    // not found.
    std::unique_ptr<platform::NetSession> RawJoin(const std::string& name,
                                                  platform::NetSessionDesc* listed = nullptr);
    // Receives on the raw session until a player of that short name is announced; its id, or
    // 0 after five seconds.
    static uint32_t AwaitPlayer(platform::NetSession& session, const std::string& shortName,
                                platform::NetSystemMessage* message = nullptr);

    platform::NetConfig config_;

  private:
    std::vector<Pass> passes_;
    int showings_ = 0;
};
