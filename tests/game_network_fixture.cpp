/*
 * Runs both ends of a network game in one process over loopback: the session in the global
 * TheSessionManager hosts, and guest_ finds it by application id and joins. MeetAsPilot builds on
 * that by giving each end a player. Await and AwaitMessage then read the guest's queue and drop
 * whatever does not match, so a test has to wait for messages in the order they arrive.
 */
#include "game_network_fixture.h"

#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "game/direct_player.h"
#include "game/player_state.h"
#include "multiplayer/session_manager.h"

namespace {

// A fresh id for each call keeps the enumeration in HostAndJoin, which expects exactly one
// session, apart from other games.
platform::NetGuid RandomApplication() {
    std::random_device device;
    platform::NetGuid g;
    for (auto& b : g.bytes)
        b = uint8_t(device());
    return g;
}

}  // namespace

platform::NetConfig LoopbackConfig() {
    platform::NetConfig config;
    config.timings.keepAliveMs = 1000;
    config.timings.enumerateMs = 300;
    // Spreads test processes over ports 30000 to 33996 in steps of 4: pid 12345 gives 30000 + 345
    // * 4 = 31380. Pids a multiple of 1000 apart share a port.
    config.enumerationPort = uint16_t(30000 + (getpid() % 1000) * 4);
    return config;
}

platform::NetGuid Loopback() {
    std::vector<platform::NetProvider> providers;
    platform::EnumerateNetProviders(providers);
    // Takes the second provider listed; at() throws if there are fewer than two.
    return providers.at(1).guid;
}

void NetworkGameTest::TearDown() {
    // The guest leaves first, and the host's session stays in place until the base teardown is
    // done.
    guest_.reset();
    GamePlayerTest::TearDown();
    TheSessionManager.m_pDirectPlay.reset();
}

void NetworkGameTest::HostAndJoin() {
    using platform::NetSession;
    application_ = RandomApplication();
    ASSERT_EQ(NetSession::Create(Loopback(), config_, TheSessionManager.m_pDirectPlay),
              platform::DP_OK);
    platform::NetSessionDesc desc;
    desc.flags = platform::kNetSessionMigrateHost | platform::kNetSessionKeepAlive;
    desc.maxPlayers = platform::kNetMaxPlayers;
    desc.application = application_;
    desc.name = "Hangar";
    ASSERT_EQ(TheSessionManager.m_pDirectPlay->Open(desc, platform::NetOpenMode::kCreate),
              platform::DP_OK);
    ASSERT_EQ(NetSession::Create(Loopback(), config_, guest_), platform::DP_OK);
    std::vector<platform::NetSessionDesc> sessions;
    ASSERT_EQ(guest_->EnumSessions(application_, 0, sessions), platform::DP_OK);
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_EQ(guest_->Open(sessions[0], platform::NetOpenMode::kJoin), platform::DP_OK);
}

void NetworkGameTest::MeetAsPilot() {
    // A failed ASSERT returns only from the function it stands in, so this wrapper is what stops
    // MeetAsPilot too.
    ASSERT_NO_FATAL_FAILURE(HostAndJoin());
    const PlayerStateBytes state = EncodePlayerState(InitialPlayerState());
    ASSERT_EQ(guest_->CreatePlayer(guestPlayer_, "guest", "", state.data(), kPlayerStateSize),
              platform::DP_OK);
    ASSERT_TRUE(document_->CreateLocalPlayer("pilot", ""));
    pilot_ = document_->LocalPlayer()->Id();
}

bool NetworkGameTest::AwaitMessage(
    const std::function<bool(uint32_t from, const uint8_t* data, uint32_t size)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        uint8_t buffer[platform::kNetMaxMessageSize + 512];
        // Receive takes size as the buffer's room and leaves the message's length in it, so it is
        // set anew each turn.
        uint32_t size = sizeof buffer, from = 0, to = 0;
        if (guest_->Receive(from, to, buffer, size) != platform::DP_OK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (wanted(from, buffer, size)) return true;
    }
    return false;
}

void NetworkGameTest::ExpectNothingMore() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        uint8_t buffer[platform::kNetMaxMessageSize];
        uint32_t size = sizeof buffer, from = 0, to = 0;
        if (guest_->Receive(from, to, buffer, size) == platform::DP_OK) {
            EXPECT_EQ(from, platform::kNetSystemSender) << size << " bytes from " << from;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

bool NetworkGameTest::Await(const std::function<bool(const platform::NetSystemMessage&)>& wanted) {
    return AwaitMessage([&](uint32_t from, const uint8_t* data, uint32_t size) {
        // Only the system sender's bytes are parsed, and wanted sees a message only if parsing
        // succeeded.
        platform::NetSystemMessage message;
        return from == platform::kNetSystemSender &&
               platform::ReadNetSystemMessage(data, size, message) && wanted(message);
    });
}
