// The program started as if by a lobby, headless: two programs meet in one session, a join
// without its session or into a full one ends the program with the connection error, and the
// multiplayer choice without a display ends it quietly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "free_udp_port.h"
#include "game_world_fixture.h"
#include "multiplayer/session_manager.h"
#include "platform/net_session.h"
#include "program_runner.h"

namespace {

using namespace std::chrono_literals;

// Checks the network start-up by running real programs against sessions that the test opens itself
// through the platform layer. The helpers build a raw loopback session, keep asking until the
// wanted host answers, and collect the players it announces, so that a test watches the programs
// from inside their own session. Searching and hosting both use the application identifier of a
// freshly made session manager, the same one the game carries. The world file has to be in the
// scratch directory before a program starts.
platform::NetGuid GameApplication() {
    return CSessionManager().m_applicationGuid;
}

// A raw loopback session that asks the host at this port directly.
std::unique_ptr<platform::NetSession> RawSession(uint16_t port) {
    std::vector<platform::NetProvider> providers;
    platform::EnumerateNetProviders(providers);
    platform::NetConfig config;
    config.timings.enumerateMs = 200;
    // Derives an even port between 50000 and 55998 from the process number, so that tests running
    // side by side seldom share one: process 4321 gives 50000 + 1321 * 2 = 52642.
    config.enumerationPort = uint16_t(50000 + (getpid() % 3000) * 2);
    config.hosts = {"127.0.0.1:" + std::to_string(port)};
    std::unique_ptr<platform::NetSession> session;
    // This expectation does not stop the function, so a failure can hand a null session to the
    // caller; JoinProgram checks for that.
    EXPECT_EQ(platform::NetSession::Create(providers.at(1).guid, config, session), platform::DP_OK);
    return session;
}

// Joins the session the program at this port hosts, asking for up to ten seconds.
std::unique_ptr<platform::NetSession> JoinProgram(uint16_t port, const std::string& name,
                                                  platform::NetSessionDesc& listed) {
    auto session = RawSession(port);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // A host that has just been started may not answer yet, hence the repeated search. A null
    // session skips the loop and gives null at once.
    while (session && std::chrono::steady_clock::now() < deadline) {
        std::vector<platform::NetSessionDesc> sessions;
        session->EnumSessions(GameApplication(), 0, sessions);
        for (const platform::NetSessionDesc& d : sessions) {
            if (d.name != name) continue;
            listed = d;
            // Only the search is repeated. If opening the listed session fails, the function gives
            // up, and the raw session is destroyed on return.
            return session->Open(d, platform::NetOpenMode::kJoin) == platform::DP_OK ? std::move(session)
                                                                                      : nullptr;
        }
    }
    return nullptr;
}

// The short names of the players the session announces within ten seconds, until `count`.
std::vector<std::string> AwaitPlayers(platform::NetSession& session, size_t count) {
    std::vector<std::string> names;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // When the deadline passes first, the shorter list is returned and the caller's comparison
    // fails on it.
    while (names.size() < count && std::chrono::steady_clock::now() < deadline) {
        uint8_t buffer[platform::kNetMaxMessageSize + 512];
        // The size goes in as the buffer's capacity and comes back as the message's length, so it
        // must be set anew for each message.
        uint32_t size = sizeof buffer, from = 0, to = 0;
        if (session.Receive(from, to, buffer, size) != platform::DP_OK) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        platform::NetSystemMessage m;
        // Messages of other kinds are taken from the queue and dropped, so a later call cannot see
        // them.
        if (from == platform::kNetSystemSender && platform::ReadNetSystemMessage(buffer, size, m) &&
            m.kind == platform::kNetSysCreatePlayer) {
            names.push_back(m.shortName + "/" + m.longName);
        }
    }
    return names;
}

TEST(ProgramSessionTest, TwoProgramsStartedByALobbyMeetInOneSession) {
    ScratchDirectory directory;
    WriteGameWorld("WORLD.VLT");
    const std::string port = std::to_string(FreeUdpPort());
    Program host(QUELLMARK_PROGRAM, {"--host", "Lobby arena", "--player", "one", "--info", "first", "--port", port},
                 "host.txt");
    ASSERT_TRUE(host.Started());
    platform::NetSessionDesc listed;
    // The probe joins before the guest starts, so that it is present to hear the guest's player
    // announced.
    auto probe = JoinProgram(uint16_t(std::stoi(port)), "Lobby arena", listed);
    ASSERT_NE(probe, nullptr) << host.Stop().errors;
    EXPECT_EQ(listed.flags, 0x44u);
    EXPECT_EQ(listed.maxPlayers, 16u);
    EXPECT_EQ(AwaitPlayers(*probe, 1), (std::vector<std::string>{"one/first"}));

    Program guest(QUELLMARK_PROGRAM, {"--join", "127.0.0.1:" + port, "--player", "two", "--info", "second"},
                  "guest.txt");
    // The first call has already consumed the announcement of player one, so only the guest's
    // player is left to wait for.
    EXPECT_EQ(AwaitPlayers(*probe, 1), (std::vector<std::string>{"two/second"}));
    probe.reset();
    // The guest is stopped before the host; in the other order it could lose its session while
    // still running, and report that.
    const Outcome guestEnd = guest.Stop();
    const Outcome hostEnd = host.Stop();
    EXPECT_EQ(guestEnd.code, 0);
    EXPECT_EQ(guestEnd.errors, "");
    EXPECT_EQ(hostEnd.code, 0);
    EXPECT_EQ(hostEnd.errors, "");
}

TEST(ProgramSessionTest, ALobbyJoinThatFindsNoSessionEndsWithTheConnectionError) {
    ScratchDirectory directory;
    WriteGameWorld("WORLD.VLT");
    const Outcome lost = RunProgram(QUELLMARK_PROGRAM, {"--join", "127.0.0.1:" + std::to_string(FreeUdpPort())});
    EXPECT_EQ(lost.code, 1);
    EXPECT_TRUE(lost.errors.starts_with("Kel (stop): Connection error:\n\n(DPERR_")) << lost.errors;
    // The button list after a message opens with a bracket, so a single bracket means that a
    // single box was raised.
    EXPECT_EQ(std::count(lost.errors.begin(), lost.errors.end(), '['), 1) << lost.errors;
}

TEST(ProgramSessionTest, ALobbyJoinIntoAFullSessionEndsWithTheConnectionError) {
    ScratchDirectory directory;
    WriteGameWorld("WORLD.VLT");
    const uint16_t port = FreeUdpPort();
    std::vector<platform::NetProvider> providers;
    platform::EnumerateNetProviders(providers);
    platform::NetConfig config;
    config.enumerationPort = uint16_t(50000 + (getpid() % 3000) * 2);
    // A fixed session port lets the program below reach this session by address, without a search
    // across the network.
    config.sessionPort = port;
    std::unique_ptr<platform::NetSession> full;
    ASSERT_EQ(platform::NetSession::Create(providers.at(1).guid, config, full), platform::DP_OK);
    platform::NetSessionDesc desc;
    desc.flags = CSessionManager::kSessionFlags;
    desc.maxPlayers = CSessionManager::kSessionPlayers;
    desc.application = GameApplication();
    desc.name = "Full house";
    ASSERT_EQ(full->Open(desc, platform::NetOpenMode::kCreate), platform::DP_OK);
    std::vector<uint8_t> data(platform::kNetPlayerDataSize, 0);
    // The count has to equal the session's player limit: with fewer players a seat would stay free
    // and the join would succeed.
    for (int i = 0; i < 16; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(full->CreatePlayer(id, "p" + std::to_string(i), "", data.data(), 100),
                  platform::DP_OK);
    }
    // The full session stays open in this process while the program tries to join it.
    const Outcome refused = RunProgram(QUELLMARK_PROGRAM, {"--join", "127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.errors,
              "Kel (stop): Connection error:\n\n(DPERR_ACCESSDENIED)\nThe session is full or an "
              "incorrect password was supplied [OK]\n");
}

TEST(ProgramSessionTest, TheMultiplayerChoiceWithoutADisplayEndsTheProgramQuietly) {
    ScratchDirectory directory;
    WriteGameWorld("WORLD.VLT");
    const Outcome cancelled = RunProgram(QUELLMARK_PROGRAM, {"--multiplayer"});
    // Without a display the choice counts as cancelled, which is a normal end with code 0 and no
    // message.
    EXPECT_EQ(cancelled.code, 0);
    EXPECT_EQ(cancelled.errors, "");
}

}  // namespace
