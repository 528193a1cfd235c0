// The game fixture in a network game: the document's session hosts on loopback and the test's
// own session joins it, to see what the game sends.
#pragma once

#include <functional>
#include <memory>

#include "game_player_fixture.h"
#include "platform/net_session.h"

platform::NetConfig LoopbackConfig();
platform::NetGuid Loopback();

class NetworkGameTest : public GamePlayerTest {
  protected:
    void TearDown() override;

    void HostAndJoin();
    // HostAndJoin, then a player of the guest's own (messages go to players) and the document's
    // local player "pilot".
    void MeetAsPilot();
    // Receives on the guest's side until a message satisfies the test or 5 s have passed.
    bool AwaitMessage(
        const std::function<bool(uint32_t from, const uint8_t* data, uint32_t size)>& wanted);
    // The same for the system messages.
    bool Await(const std::function<bool(const platform::NetSystemMessage&)>& wanted);
    // Fails for every message but the system's that the guest receives within 300 ms.
    void ExpectNothingMore();

    platform::NetConfig config_ = LoopbackConfig();
    platform::NetGuid application_;
    std::unique_ptr<platform::NetSession> guest_;
    uint32_t guestPlayer_ = 0;
    uint32_t pilot_ = 0;
};
