/*
 * Tests the network session by running several of them against each other over loopback, in one
 * process or with forked children that can be stopped and killed. A Peer wraps a session, drains
 * its queue into a log and checks that players are announced before they are heard from. Until
 * drains a group of peers while it waits for a condition on those logs. Raw peers speak the wire
 * protocol without a session, for messages that a real one would not send. Host, Join and
 * AddPlayer build the usual starting positions, and the order of joining decides who hosts next.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <thread>

#include "free_udp_port.h"
#include "platform/net_raw_peer.h"
#include "platform/net_session.h"
#include "platform/net_wire.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
// Short, so that tests waiting for a silent peer to be dropped finish quickly; the waits and lower
// bounds below are derived from it.
constexpr uint32_t kKeepAliveMs = 600;

// Every test process listens on enumeration ports of its own and uses an application GUID of
// its own, so that tests running side by side never find each other's sessions.
uint16_t TestPort(int offset) {
    // Eight ports per process: pid 12345 gives 20000 + 345 * 8 = 22760 for offset 0. The highest
    // possible is 31999.
    return static_cast<uint16_t>(20000 + (getpid() % 1500) * 8 + offset);
}

NetGuid RandomApplication() {
    std::random_device device;
    NetGuid g;
    for (auto& b : g.bytes)
        b = static_cast<uint8_t>(device());
    return g;
}

NetConfig TestConfig() {
    NetConfig config;
    config.timings.keepAliveMs = kKeepAliveMs;
    config.timings.enumerateMs = 300;
    config.timings.openMs = 3000;
    config.enumerationPort = TestPort(0);
    return config;
}

NetGuid Loopback() {
    std::vector<NetProvider> providers;
    EnumerateNetProviders(providers);
    // Relies on the order that ProvidersAreLanAndLoopback checks.
    return providers[1].guid;
}

// A player's data block that can be told from others by x: the float lies at bytes 56 to 59, and
// byte 0 repeats its whole part. State(3) therefore differs from State(1) in both places.
std::vector<uint8_t> State(float x) {
    std::vector<uint8_t> s(kNetPlayerDataSize, 0);
    const float radius = 15.0f;
    std::memcpy(s.data() + 96, &radius, 4);
    std::memcpy(s.data() + 56, &x, 4);
    s[0] = static_cast<uint8_t>(x);
    return s;
}

struct Received {
    uint32_t from = 0;
    uint32_t to = 0;
    std::vector<uint8_t> bytes;
    NetSystemMessage system;  // when from is 0
};

// One participant. The log in got keeps the order of arrival, and known holds the ids that are
// announced and not yet destroyed.
struct Peer {
    std::unique_ptr<NetSession> session;
    uint32_t player = 0;
    std::vector<Received> got;
    std::set<uint32_t> known;

    void Drain() {
        // The bound lets Drain return even while another peer keeps sending; what is left stays
        // queued for the next call.
        for (int i = 0; i < 1000; ++i) {
            uint8_t buffer[kNetMaxMessageSize + 512];
            uint32_t size = sizeof buffer;
            Received r;
            // No message and a failure look the same here; both end the round.
            if (session->Receive(r.from, r.to, buffer, size) != DP_OK) return;
            r.bytes.assign(buffer, buffer + size);
            // Every player is announced before any of its data or messages, and not after
            // its end.
            if (r.from == kNetSystemSender) {
                EXPECT_TRUE(ReadNetSystemMessage(buffer, size, r.system));
                if (r.system.kind == kNetSysCreatePlayer) known.insert(r.system.player);
                if (r.system.kind == kNetSysDestroyPlayer) known.erase(r.system.player);
                if (r.system.kind == kNetSysSetPlayerData) {
                    EXPECT_EQ(known.count(r.system.player), 1u) << "data of an unknown player";
                }
            } else {
                EXPECT_EQ(known.count(r.from), 1u) << "message of an unknown player";
            }
            got.push_back(std::move(r));
        }
    }
    // Player 0 stands for any player, which suits cases where the id is not known, such as a
    // player made in a child process.
    size_t Count(uint32_t kind, uint32_t player = 0) const {
        size_t n = 0;
        for (const Received& r : got) {
            n += r.from == 0 && r.system.kind == kind && (player == 0 || r.system.player == player);
        }
        return n;
    }
    // Counts game messages, since system messages carry sender 0 and no player has that id.
    size_t FromPlayer(uint32_t sender) const {
        size_t n = 0;
        for (const Received& r : got)
            n += r.from == sender;
        return n;
    }
};

// Drains every peer until the condition holds or two seconds (plus the keep-alive) pass.
bool Until(std::vector<Peer*> peers, const std::function<bool()>& done,
           uint32_t ms = 2000 + kKeepAliveMs * 3) {
    // The default is 2000 + 3 * 600 = 3800 ms, enough for a silent peer to be dropped within one
    // wait.
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        for (Peer* p : peers)
            p->Drain();
        // Tested after the draining, so the condition sees what has just arrived. Peers left out
        // of the list keep their messages queued, which some tests depend on.
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class NetSessionTest : public ::testing::Test {
  protected:
    // Made anew for each test, so a session left by an earlier test is not found.
    NetGuid application = RandomApplication();
    NetConfig config = TestConfig();

    std::unique_ptr<NetSession> NewSession() {
        std::unique_ptr<NetSession> s;
        // The config is handed over here. Tests that change it between two calls give the later
        // session other timings or ports, while the earlier one keeps its own.
        EXPECT_EQ(NetSession::Create(Loopback(), config, s), DP_OK);
        return s;
    }

    void Host(Peer& p, const std::string& name = "Arena") {
        p.session = NewSession();
        NetSessionDesc desc;
        desc.flags = kNetSessionMigrateHost | kNetSessionKeepAlive;
        desc.maxPlayers = kNetMaxPlayers;
        desc.application = application;
        desc.name = name;
        ASSERT_EQ(p.session->Open(desc, NetOpenMode::kCreate), DP_OK);
    }

    NetResult Join(Peer& p, const std::string& name = "Arena") {
        p.session = NewSession();
        std::vector<NetSessionDesc> sessions;
        EXPECT_EQ(p.session->EnumSessions(application, 0, sessions), DP_OK);
        for (const NetSessionDesc& d : sessions) {
            // The first session of that name decides; its result is returned even when it refuses.
            if (d.name == name) return p.session->Open(d, NetOpenMode::kJoin);
        }
        return DPERR_NOSESSIONS;
    }

    // Joins a session that another process hosts, trying again while it is still starting.
    NetResult JoinWhenUp(Peer& p) {
        NetResult joined = DPERR_NOSESSIONS;
        // A try enumerates for 300 ms with the usual config, so twenty tries give the other
        // process about six seconds.
        for (int i = 0; i < 20 && joined != DP_OK; ++i)
            joined = Join(p);
        return joined;
    }

    // A hosted session with a player, joined by a raw member whose player the host announced.
    std::unique_ptr<NetRawPeer> HostWithRawMember(Peer& host, uint32_t& player);

    // A hosted session and two guests that joined it in turn, each with a player.
    void HostWithTwoGuests(Peer& host, Peer& a, Peer& b) {
        // The order counts: a joins before b and is therefore next in line to host, and b becomes
        // member 3.
        Host(host);
        AddPlayer(host, "h", 1);
        ASSERT_EQ(Join(a), DP_OK);
        AddPlayer(a, "a", 2);
        ASSERT_EQ(Join(b), DP_OK);
        AddPlayer(b, "b", 3);
    }

    // A child process that hosts with one player and ends by itself after ten seconds.
    // Returns once the child is stopped: a signal alone may land after the next request.
    static void Stop(pid_t child) {
        kill(child, SIGSTOP);
        int status = 0;
        // WUNTRACED makes the wait return when the child stops; without it the call would block
        // until the child ended.
        waitpid(child, &status, WUNTRACED);
    }

    pid_t ForkHost() {
        // Called before the test has sessions of its own, so the child inherits none of their
        // sockets. The child's copy of config keeps the parent's application GUID and enumeration
        // port, which is how the two find each other; a new call of TestPort in the child would
        // use another pid.
        const pid_t child = fork();
        if (child != 0) return child;
        Peer host;
        Host(host);
        AddPlayer(host, "host", 1);
        for (int i = 0; i < 1000; ++i) {
            // The child has no use for the log, so it is emptied on each turn.
            host.got.clear();
            host.Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Leaves without returning into the test framework, which would otherwise carry on with
        // the tests in the child as well.
        _exit(0);
    }

    // A child process that joins with one player and ends with code 0 once its session is
    // lost and it holds no other player, 1 when that takes twenty seconds.
    pid_t ForkGuest() {
        const pid_t child = fork();
        if (child != 0) return child;
        Peer guest;
        // The child may be ready before the parent hosts, hence the repeated tries.
        const NetResult joined = JoinWhenUp(guest);
        std::vector<uint8_t> s = State(9);
        if (joined != DP_OK ||
            guest.session->CreatePlayer(guest.player, "stopped", "", s.data(), 100) != DP_OK) {
            // A code apart from 0 and 1 tells the parent that the setup failed, not the behaviour
            // under test.
            _exit(2);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            guest.Drain();
            // Losing the session must also end the players it brought, so both are required: one
            // loss message and nobody left in known.
            if (guest.Count(kNetSysSessionLost) == 1 && guest.known.empty()) _exit(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        _exit(1);
    }

    static void AddPlayer(Peer& p, const std::string& name, float x) {
        std::vector<uint8_t> s = State(x);
        // A failure here ends this helper; the test goes on with player 0, and its later checks
        // fail.
        ASSERT_EQ(
            p.session->CreatePlayer(p.player, name, name + " long", s.data(), uint32_t(s.size())),
            DP_OK);
        EXPECT_TRUE(ValidPlayerId(p.player));
    }
};

TEST_F(NetSessionTest, ProvidersAreLanAndLoopback) {
    std::vector<NetProvider> providers;
    ASSERT_EQ(EnumerateNetProviders(providers), DP_OK);
    // Two providers in this order; other tests take index 1 for loopback.
    ASSERT_EQ(providers.size(), 2u);
    EXPECT_EQ(providers[0].name, "LAN UDP/IP connection");
    EXPECT_EQ(providers[1].name, "Loopback (this computer)");
    std::unique_ptr<NetSession> s;
    EXPECT_NE(NetSession::Create(NetGuid{}, config, s), DP_OK);
}

TEST_F(NetSessionTest, TwoSessionsMeetCreateBeforeDataAndDeliverIntact) {
    Peer host, guest;
    Host(host);
    AddPlayer(host, "alpha", 1);
    ASSERT_EQ(Join(guest), DP_OK);
    AddPlayer(guest, "beta", 2);
    EXPECT_NE(host.player, guest.player);

    // The guest learns the host's player with its data; the host learns the guest's.
    ASSERT_TRUE(Until({&host, &guest}, [&] {
        return host.Count(kNetSysCreatePlayer, guest.player) == 1 &&
               guest.Count(kNetSysCreatePlayer, host.player) == 1;
    }));
    // The create message comes first and carries the current data, so a newcomer needs no separate
    // data message to place the player.
    EXPECT_EQ(guest.got[0].system.data, State(1));
    EXPECT_EQ(guest.got[0].system.shortName, "alpha");
    EXPECT_EQ(guest.got[0].system.longName, "alpha long");
    std::string shortName, longName;
    ASSERT_EQ(host.session->GetPlayerName(guest.player, shortName, longName), DP_OK);
    EXPECT_EQ(shortName, "beta");
    EXPECT_EQ(host.session->GetPlayerName(0x7777, shortName, longName), DPERR_INVALIDPLAYER);

    std::vector<uint8_t> s = State(3);
    ASSERT_EQ(guest.session->SetPlayerData(guest.player, s.data(), uint32_t(s.size())), DP_OK);
    std::vector<uint8_t> record(48);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(host.session->Send(host.player, kNetAllPlayers, kNetSendGuaranteed, record.data(),
                                 uint32_t(record.size())),
              DP_OK);
    ASSERT_TRUE(Until({&host, &guest}, [&] {
        // Data is counted with "at least one" and the guaranteed message with "exactly one": a
        // repeat of the second would be an error.
        return host.Count(kNetSysSetPlayerData, guest.player) >= 1 &&
               guest.FromPlayer(host.player) == 1;
    }));
    for (const Received& r : host.got) {
        if (r.system.kind == kNetSysSetPlayerData) {
            // The data sent at creation travelled in the create message, so each data message must
            // hold the later block.
            EXPECT_EQ(r.system.data, s);
        }
    }
    for (const Received& r : guest.got) {
        if (r.from == host.player) {
            EXPECT_EQ(r.bytes, record);
            // Sent to everyone, yet the receiver sees its own player as the addressee.
            EXPECT_EQ(r.to, guest.player);
        }
    }
    // Nothing a player sends or sets comes back to its own session.
    EXPECT_EQ(host.FromPlayer(host.player), 0u);
    EXPECT_EQ(host.Count(kNetSysSetPlayerData, host.player), 0u);
    EXPECT_EQ(host.session->Counters().dropped, 0u);

    ASSERT_EQ(guest.session->DestroyPlayer(guest.player), DP_OK);
    ASSERT_TRUE(Until({&host}, [&] { return host.Count(kNetSysDestroyPlayer, guest.player); }));
    EXPECT_EQ(host.session->GetPlayerName(guest.player, shortName, longName), DPERR_INVALIDPLAYER);
    // A session may send just for players it holds, and this one has given up its own.
    EXPECT_EQ(guest.session->Send(guest.player, 0, 0, record.data(), 4), DPERR_INVALIDPLAYER);
}

TEST_F(NetSessionTest, WithoutMigrationTheHostsGoingLosesTheSession) {
    Peer host, guest;
    host.session = NewSession();
    // The flags are left at their default, so migration is not asked for.
    NetSessionDesc desc;
    desc.application = application;
    desc.name = "Fixed";
    ASSERT_EQ(host.session->Open(desc, NetOpenMode::kCreate), DP_OK);
    AddPlayer(host, "h", 1);
    ASSERT_EQ(Join(guest, "Fixed"), DP_OK);
    AddPlayer(guest, "g", 2);
    host.session->Close();
    ASSERT_TRUE(Until({&guest}, [&] { return guest.Count(kNetSysSessionLost) == 1; }));
    // The guest hears of the lost session and of the end of the host's player, but of no new host.
    EXPECT_EQ(guest.Count(kNetSysDestroyPlayer, host.player), 1u);
    EXPECT_EQ(guest.Count(kNetSysHost), 0u);
}

TEST(NetStartup, HostListAndLobbySettingsComeFromArgumentsOrTheEnvironment) {
    // The empty entry between the two commas is skipped, so the list has two hosts, not three.
    setenv("QUELLMARK_NET_HOSTS", "127.0.0.1:5000,,127.0.0.2", 1);
    EXPECT_EQ(NetConfigFromArguments({"quellmark"}).hosts,
              (std::vector<std::string>{"127.0.0.1:5000", "127.0.0.2"}));
    // The argument replaces the list from the environment; the two are not joined together.
    EXPECT_EQ(NetConfigFromArguments({"--hosts", "127.0.0.3,"}).hosts,
              (std::vector<std::string>{"127.0.0.3"}));
    NetGuid app;
    app.bytes[3] = 9;
    // A player's name alone is no launch: there has to be a session to host or to join.
    EXPECT_FALSE(NetLobbySettings({"quellmark", "--player", "ego"}, app).has_value());
    setenv("QUELLMARK_JOIN", "127.0.0.1:5001", 1);
    setenv("QUELLMARK_PLAYER", "ego", 1);
    auto settings = NetLobbySettings({"quellmark"}, app);
    ASSERT_TRUE(settings.has_value());
    EXPECT_FALSE(settings->host);
    EXPECT_EQ(settings->address, "127.0.0.1:5001");
    EXPECT_EQ(settings->shortName, "ego");
    EXPECT_EQ(settings->maxPlayers, kNetMaxPlayers);
    EXPECT_TRUE(settings->application == app);
    // Arguments win over the environment.
    EXPECT_TRUE(NetLobbySettings({"--host", "Mine"}, app)->host);

    // The session port: a number from 1 to 65535, else any free port.
    setenv("QUELLMARK_NET_PORT", "47999", 1);
    EXPECT_EQ(NetConfigFromArguments({}).sessionPort, 47999);
    // The edges are 65535, which is taken, and 65536, which must not wrap round to a small number.
    // Text with a stray letter counts as no number, so "12a" does not become 12.
    const std::pair<const char*, uint16_t> ports[] = {
        {"5002", 5002}, {"65535", 65535}, {"65536", 0}, {"0", 0}, {"12a", 0}, {"", 0}, {"-1", 0}};
    for (const auto& [text, port] : ports) {
        // The environment still says 47999 here. A bad argument therefore gives 0 and does not
        // fall back to the environment.
        EXPECT_EQ(NetConfigFromArguments({"--port", text}).sessionPort, port) << text;
    }
    unsetenv("QUELLMARK_NET_PORT");
    EXPECT_EQ(NetConfigFromArguments({}).sessionPort, 0);
}

TEST_F(NetSessionTest, ThreeSessionsMessageEveryOtherOnceAndCloseDestroys) {
    Peer host, a, b;
    ASSERT_NO_FATAL_FAILURE(HostWithTwoGuests(host, a, b));
    // The message to everyone reaches those who are in the session when it is sent, so the players
    // must know of each other first.
    ASSERT_TRUE(Until({&host, &a, &b}, [&] {
        return a.Count(kNetSysCreatePlayer, b.player) == 1 &&
               b.Count(kNetSysCreatePlayer, a.player) == 1 &&
               b.Count(kNetSysCreatePlayer, host.player) == 1;
    }));
    const uint8_t record[28] = {0x01, 0x4D, 0x11, 0x32, 9};
    ASSERT_EQ(a.session->Send(a.player, kNetAllPlayers, kNetSendGuaranteed, record, 28), DP_OK);
    ASSERT_TRUE(Until({&host, &a, &b}, [&] {
        return host.FromPlayer(a.player) == 1 && b.FromPlayer(a.player) == 1;
    }));
    EXPECT_EQ(a.FromPlayer(a.player), 0u);

    // A message to one player reaches only that one.
    ASSERT_EQ(a.session->Send(a.player, b.player, kNetSendGuaranteed, record, 28), DP_OK);
    // Two for b, the one to everyone and the one to it; the host stays at one.
    ASSERT_TRUE(Until({&host, &a, &b}, [&] { return b.FromPlayer(a.player) == 2; }));
    EXPECT_EQ(host.FromPlayer(a.player), 1u);

    EXPECT_EQ(b.session->Close(), DP_OK);
    ASSERT_TRUE(Until({&host, &a}, [&] {
        // Close ends the session's players for the others without a separate call to destroy them.
        return host.Count(kNetSysDestroyPlayer, b.player) == 1 &&
               a.Count(kNetSysDestroyPlayer, b.player) == 1;
    }));
    // A guest's leaving must not set off a change of host.
    EXPECT_EQ(a.Count(kNetSysHost), 0u);
}

TEST_F(NetSessionTest, BadArgumentsFailByResult) {
    Peer host;
    Host(host);
    AddPlayer(host, "h", 1);
    std::vector<uint8_t> s = State(1);
    uint32_t id = 0;
    std::vector<uint8_t> bad = s;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The block has the right size, so the number itself must be what is refused.
    std::memcpy(bad.data() + 72, &nan, 4);
    EXPECT_EQ(host.session->CreatePlayer(id, "x", "y", s.data(), 99), DPERR_INVALIDPARAMS);
    EXPECT_EQ(host.session->CreatePlayer(id, "x", "y", nullptr, 100), DPERR_INVALIDPARAMS);
    EXPECT_EQ(host.session->SetPlayerData(host.player, bad.data(), 100), DPERR_INVALIDPARAMS);
    // The next id up has not been given out, as the host's player is the sole one in the session.
    EXPECT_EQ(host.session->SetPlayerData(host.player + 1, s.data(), 100), DPERR_INVALIDPLAYER);
    EXPECT_EQ(host.session->Send(host.player + 1, 0, 0, s.data(), 4), DPERR_INVALIDPLAYER);
    std::vector<uint8_t> big(kNetMaxMessageSize + 1);
    EXPECT_EQ(host.session->Send(host.player, 0, 0, big.data(), uint32_t(big.size())),
              DPERR_SENDTOOBIG);
    EXPECT_EQ(host.session->DestroyPlayer(0), DPERR_INVALIDPLAYER);
    NetSessionDesc desc;
    // The session is already open, and this is reported although the description is blank too.
    EXPECT_EQ(host.session->Open(desc, NetOpenMode::kCreate), DPERR_ALREADYINITIALIZED);
    uint32_t from = 0, to = 0, size = 0;
    // With an empty queue the answer comes before the buffer is looked at, so a null buffer of
    // size 0 is allowed.
    EXPECT_EQ(host.session->Receive(from, to, nullptr, size), DPERR_NOMESSAGES);
}

TEST_F(NetSessionTest, TooSmallABufferKeepsTheMessageAtTheHead) {
    Peer host, guest;
    Host(host);
    AddPlayer(host, "h", 1);
    ASSERT_EQ(Join(guest), DP_OK);
    AddPlayer(guest, "g", 2);
    std::vector<uint8_t> first(1500, 0x5A), second(40, 0x33);
    // Waiting for the create message first keeps it out of the way of the test.
    ASSERT_TRUE(Until({&host}, [&] { return host.Count(kNetSysCreatePlayer) == 1; }));
    ASSERT_EQ(guest.session->Send(guest.player, 0, kNetSendGuaranteed, first.data(), 1500), DP_OK);
    ASSERT_EQ(guest.session->Send(guest.player, 0, kNetSendGuaranteed, second.data(), 40), DP_OK);
    // The messages are left to arrive without Drain, which would take them off the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::vector<uint8_t> buffer(1024);
    uint32_t from = 0, to = 0, size = 1024;
    ASSERT_EQ(host.session->Receive(from, to, buffer.data(), size), DPERR_BUFFERTOOSMALL);
    // A refused call reports the length needed, 1500, in place of the 1024 that was offered.
    EXPECT_EQ(size, 1500u);
    // Set back to the real capacity; otherwise the second call would claim 1500 bytes for a buffer
    // of 1024.
    size = 1024;
    ASSERT_EQ(host.session->Receive(from, to, buffer.data(), size), DPERR_BUFFERTOOSMALL);
    buffer.resize(size);
    // The same message after two refusals: they neither removed it nor let the shorter one
    // overtake it.
    ASSERT_EQ(host.session->Receive(from, to, buffer.data(), size), DP_OK);
    EXPECT_EQ(from, guest.player);
    EXPECT_EQ(buffer, first);
    size = uint32_t(buffer.size());
    ASSERT_EQ(host.session->Receive(from, to, buffer.data(), size), DP_OK);
    // The buffer offers 1500 bytes, and size comes back as the length of the message, 40.
    EXPECT_EQ(size, 40u);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), buffer.begin()));
}

TEST_F(NetSessionTest, TheSeventeenthPlayerIsRefused) {
    Peer host, guest, late;
    Host(host);
    // Fifteen from the host and one from the guest fill the sixteen places, whichever session the
    // players belong to.
    for (int i = 0; i < 15; ++i)
        AddPlayer(host, "h" + std::to_string(i), float(i));
    ASSERT_EQ(Join(guest), DP_OK);
    AddPlayer(guest, "sixteenth", 16);
    std::vector<uint8_t> s = State(17);
    uint32_t id = 0;
    EXPECT_EQ(guest.session->CreatePlayer(id, "x", "", s.data(), 100), DPERR_CANTCREATEPLAYER);
    // A refusal leaves the caller's id untouched.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(host.session->CreatePlayer(id, "x", "", s.data(), 100), DPERR_CANTCREATEPLAYER);
    // A full session is not offered, and a direct join is refused.
    late.session = NewSession();
    std::vector<NetSessionDesc> sessions;
    ASSERT_EQ(late.session->EnumSessions(application, 0, sessions), DP_OK);
    EXPECT_TRUE(sessions.empty());
    // The raw peer goes straight to the port, since enumeration does not show it the session.
    auto raw = NetRawPeer::Connect(host.session->Port(), 2000);
    ASSERT_NE(raw, nullptr);
    WireMessage join;
    join.kind = WireKind::kJoin;
    raw->Send(join);
    WireMessage reply;
    ASSERT_TRUE(raw->Await(WireKind::kRefuse, 2000, reply));
    EXPECT_EQ(reply.other, DPERR_ACCESSDENIED);
    // A session asked directly learns why, though the host hangs up at once.
    auto full = NetLobbySettings({"--join", "127.0.0.1:" + std::to_string(host.session->Port())},
                                 application);
    full->provider = Loopback();
    NetLobby lobby(full, config);
    // Starts empty and must stay so, because the lobby hands out a session just when it has
    // connected.
    std::unique_ptr<NetSession> refused;
    EXPECT_EQ(lobby.Connect(refused), DPERR_ACCESSDENIED);
    EXPECT_EQ(refused, nullptr);
    // Four refusals were provoked: one player each from guest and host, the raw join and the
    // lobby's join.
    EXPECT_GE(host.session->Counters().refusedPlayers, 4u);
}

// A raw peer joins as a member with one player of its own.
std::unique_ptr<NetRawPeer> RawMember(uint16_t port, uint32_t& player) {
    auto raw = NetRawPeer::Connect(port, 2000);
    if (raw == nullptr) return nullptr;
    WireMessage m;
    m.kind = WireKind::kJoin;
    raw->Send(m);
    if (!raw->Await(WireKind::kWelcome, 2000, m)) return nullptr;
    uint32_t member = m.id;
    // A fresh message, so that fields received with the welcome are not sent back in the request.
    m = WireMessage{};
    m.kind = WireKind::kCreateRequest;
    // The number is the peer's own choice; the host repeats it in the answer.
    m.request = 5;
    m.shortName = "raw";
    m.data = State(9);
    raw->Send(m);
    // Creations of players already in the session arrive as the same kind of message. The right
    // one carries both this member's id and the request number 5, and others are passed over.
    for (int i = 0; i < 20; ++i) {
        if (!raw->Await(WireKind::kPlayerCreated, 2000, m)) return nullptr;
        if (m.other == member && m.request == 5) break;
    }
    player = m.id;
    return raw;
}

std::unique_ptr<NetRawPeer> NetSessionTest::HostWithRawMember(Peer& host, uint32_t& player) {
    Host(host);
    AddPlayer(host, "h", 1);
    auto raw = RawMember(host.session->Port(), player);
    // Waiting here puts the create message into the log before the test goes on, so the tests can
    // clear the log or count from a known state.
    if (raw && !Until({&host}, [&] { return host.Count(kNetSysCreatePlayer, player) == 1; })) {
        return nullptr;
    }
    return raw;
}

TEST_F(NetSessionTest, AVanishedPeerIsDestroyedAfterTheKeepAlive) {
    Peer host;
    uint32_t player = 0;
    auto raw = HostWithRawMember(host, player);
    ASSERT_NE(raw, nullptr);
    // The peer falls silent without a goodbye, so the host can find out by its keep-alive alone.
    raw->Vanish();
    auto start = Clock::now();
    ASSERT_TRUE(Until({&host}, [&] { return host.Count(kNetSysDestroyPlayer, player) == 1; }));
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // At least 300 ms: an orderly leave would be noticed at once, and this tells the two apart.
    EXPECT_GE(waited.count(), kKeepAliveMs / 2);
}

TEST_F(NetSessionTest, MalformedAndForgedMessagesAreDroppedAndCounted) {
    Peer host;
    uint32_t player = 0;
    auto raw = HostWithRawMember(host, player);
    ASSERT_NE(raw, nullptr);
    host.got.clear();
    // The count so far is subtracted, so drops from joining do not pass for drops of the messages
    // below.
    uint64_t before = host.session->Counters().dropped;

    auto encoded = [](WireKind kind, uint32_t id, std::vector<uint8_t> data) {
        WireMessage m;
        m.kind = kind;
        m.id = id;
        m.data = std::move(data);
        return EncodeWire(m);
    };
    std::vector<uint8_t> nan = State(2);
    const float bad = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(nan.data() + 20, &bad, 4);
    // A sound message of the member with its last byte cut off; the one with a byte added after it
    // is the opposite case.
    std::vector<uint8_t> truncated = encoded(WireKind::kGameMessage, player, {1, 2, 3, 4});
    truncated.pop_back();
    std::vector<uint8_t> trailing = encoded(WireKind::kPlayerData, player, State(3));
    trailing.push_back(0);
    // Well formed in itself, but a welcome comes from a host, and here a member sends one to the
    // host.
    WireMessage welcome;
    welcome.kind = WireKind::kWelcome;
    welcome.id = 9;
    welcome.other = 9;
    welcome.session.maxPlayers = 4;
    // Thirteen messages. The first ones fail by shape: empty, unknown kind, kind without content,
    // 99 or 101 bytes of data, a number that is not finite. The next ones are well formed but
    // speak for a player the sender does not own.
    const std::vector<std::vector<uint8_t>> table = {
        {},
        {0xEE, 1, 2, 3},
        {static_cast<uint8_t>(WireKind::kPlayerData)},
        encoded(WireKind::kPlayerData, player, std::vector<uint8_t>(99)),
        encoded(WireKind::kPlayerData, player, std::vector<uint8_t>(101)),
        encoded(WireKind::kPlayerData, player, nan),
        encoded(WireKind::kPlayerData, host.player, State(4)),       // another's data
        encoded(WireKind::kGameMessage, host.player, {1, 2, 3, 4}),  // another's message
        encoded(WireKind::kPlayerDestroyed, host.player, {}),        // another's player
        encoded(WireKind::kGameMessage, 0, {1, 2, 3, 4}),            // sender 0
        truncated,
        trailing,
        EncodeWire(welcome),  // host-only kind
    };
    for (const auto& bytes : table)
        raw->Send(bytes, 2, true);
    // ENet itself refuses a datagram over the session's limit.
    raw->Send(std::vector<uint8_t>(kWireMaxDatagram + 1, uint8_t(WireKind::kGameMessage)), 1,
              false);
    ASSERT_TRUE(Until({&host}, [&] {
        // Until serves sessions, not raw peers, so the raw peer is moved along here; otherwise its
        // messages might stay unsent.
        raw->Pump(1);
        // A lower bound, so the oversized datagram may be counted or not.
        return host.session->Counters().dropped >= before + table.size();
    })) << host.session->Counters().dropped - before;
    // The session goes on: a sound message of the member still arrives, and nothing else did.
    raw->Send(encoded(WireKind::kGameMessage, player, {7, 7, 7}), 2, true);
    ASSERT_TRUE(Until({&host}, [&] {
        raw->Pump(1);
        return host.FromPlayer(player) == 1;
    }));
    // The log was emptied above, so a size of one shows that none of the bad messages got through
    // as anything else.
    EXPECT_EQ(host.got.size(), 1u);
    EXPECT_EQ(host.got[0].bytes, (std::vector<uint8_t>{7, 7, 7}));
    std::string shortName, longName;
    // The forged destroy message left the host's player in place.
    EXPECT_EQ(host.session->GetPlayerName(host.player, shortName, longName), DP_OK);
}

TEST_F(NetSessionTest, RawDatagramsAtTheSessionPortsChangeNothing) {
    Peer host;
    Host(host);
    AddPlayer(host, "h", 1);
    // A plain socket, so the bytes reach the ports without a connection or any framing.
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    std::vector<uint8_t> query = [&] {
        WireMessage m;
        m.kind = WireKind::kEnumQuery;
        m.session.application = application;
        return EncodeWire(m);
    }();
    // A real query less one byte, which has to fail by its length, not by its kind.
    std::vector<uint8_t> shortQuery(query.begin(), query.end() - 1);
    const std::vector<std::vector<uint8_t>> table = {
        {},
        {0x00},
        {0xFF, 0xFF, 0xFF, 0xFF},
        {0x8F, 0xFF, 0, 0, 0, 0, 0, 0},
        shortQuery,
        std::vector<uint8_t>(1400, 0x0B),
    };
    // Six datagrams to each of two ports make twelve. Four counted drops are enough, and none may
    // turn into a message.
    for (uint16_t port : {host.session->Port(), config.enumerationPort}) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (const auto& bytes : table) {
            sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to);
        }
    }
    close(sock);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.Drain();
    EXPECT_TRUE(host.got.empty());
    EXPECT_GE(host.session->Counters().dropped, 4u);
    // Still found, through the broadcast port and through the host list alike.
    Peer seeker;
    seeker.session = NewSession();
    std::vector<NetSessionDesc> sessions;
    ASSERT_EQ(seeker.session->EnumSessions(application, 0, sessions), DP_OK);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].name, "Arena");
    EXPECT_EQ(sessions[0].currentPlayers, 1u);
    // The host still listens on the old enumeration port, so the new seeker cannot find it there
    // and has to go through the host list.
    config.enumerationPort = TestPort(1);
    config.hosts = {"127.0.0.1:" + std::to_string(host.session->Port())};
    seeker.session = NewSession();
    ASSERT_EQ(seeker.session->EnumSessions(application, 0, sessions), DP_OK);
    EXPECT_EQ(sessions.size(), 1u);
}

TEST_F(NetSessionTest, WhenTheHostGoesTheEarliestGuestHostsAndPlayGoesOn) {
    Peer host, a, b;
    ASSERT_NO_FATAL_FAILURE(HostWithTwoGuests(host, a, b));
    // Both guests must know each other before the host leaves, or a missing announcement could not
    // be told from a player lost in the migration.
    ASSERT_TRUE(Until({&host, &a, &b}, [&] {
        return a.Count(kNetSysCreatePlayer, b.player) == 1 &&
               b.Count(kNetSysCreatePlayer, a.player) == 1;
    }));
    host.session->Close();
    ASSERT_TRUE(Until({&a, &b}, [&] {
        // Each survivor hears of one new host and of the end of the old host's player.
        return a.Count(kNetSysHost) == 1 && b.Count(kNetSysHost) == 1 &&
               a.Count(kNetSysDestroyPlayer, host.player) == 1 &&
               b.Count(kNetSysDestroyPlayer, host.player) == 1;
    }));
    const uint8_t record[28] = {3};
    // From here on traffic is tested in both directions: a message from the guest to the new host,
    // and data from the new host to the guest.
    ASSERT_EQ(b.session->Send(b.player, 0, kNetSendGuaranteed, record, 28), DP_OK);
    std::vector<uint8_t> s = State(5);
    ASSERT_EQ(a.session->SetPlayerData(a.player, s.data(), 100), DP_OK);
    ASSERT_TRUE(Until({&a, &b}, [&] {
        return a.FromPlayer(b.player) == 1 && b.Count(kNetSysSetPlayerData, a.player) >= 1;
    }));
    // The new host takes newcomers, and nobody saw a second host change or lost a survivor.
    Peer c;
    // Finding the session again shows that a answers enumeration now, under the same name.
    ASSERT_EQ(Join(c), DP_OK);
    AddPlayer(c, "c", 4);
    ASSERT_TRUE(Until({&a, &b, &c}, [&] {
        return c.Count(kNetSysCreatePlayer, a.player) == 1 &&
               c.Count(kNetSysCreatePlayer, b.player) == 1 &&
               b.Count(kNetSysCreatePlayer, c.player) == 1;
    }));
    // The counts cover the whole test, so a late second migration would show here.
    EXPECT_EQ(a.Count(kNetSysHost), 1u);
    EXPECT_EQ(b.Count(kNetSysHost), 1u);
    EXPECT_EQ(a.Count(kNetSysDestroyPlayer, b.player), 0u);
    EXPECT_EQ(b.Count(kNetSysDestroyPlayer, a.player), 0u);
}

// The host runs in a child process that is killed outright: nothing tells the others.
TEST_F(NetSessionTest, AHostKilledWithoutAWordIsReplacedAfterTheKeepAlive) {
    const pid_t child = ForkHost();
    // A failed fork returns -1 through the same path as the parent's pid.
    ASSERT_GE(child, 0);
    Peer a, b;
    ASSERT_EQ(JoinWhenUp(a), DP_OK);
    AddPlayer(a, "a", 2);
    ASSERT_EQ(Join(b), DP_OK);
    AddPlayer(b, "b", 3);
    ASSERT_TRUE(Until({&a, &b}, [&] {
        // The host's player was made in the child and its id is unknown here, so a counts two
        // creations in total: that player and b's.
        return a.Count(kNetSysCreatePlayer, b.player) == 1 &&
               b.Count(kNetSysCreatePlayer, a.player) == 1 && a.Count(kNetSysCreatePlayer) == 2;
    }));
    // SIGKILL cannot be caught, so the child has no chance to close its session.
    kill(child, SIGKILL);
    // Waits until the process is really gone, and collects it so that it does not stay as a
    // zombie.
    waitpid(child, nullptr, 0);
    auto start = Clock::now();
    ASSERT_TRUE(Until({&a, &b}, [&] {
        return a.Count(kNetSysHost) == 1 && b.Count(kNetSysHost) == 1 &&
               a.Count(kNetSysDestroyPlayer) == 1 && b.Count(kNetSysDestroyPlayer) == 1;
    }));
    // The takeover must wait for the keep-alive; an earlier one would mean that the host was given
    // up too soon.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
              kKeepAliveMs / 2);
    const uint8_t record[28] = {4};
    ASSERT_EQ(a.session->Send(a.player, 0, kNetSendGuaranteed, record, 28), DP_OK);
    ASSERT_TRUE(Until({&a, &b}, [&] { return b.FromPlayer(a.player) == 1; }));
    EXPECT_EQ(a.Count(kNetSysDestroyPlayer, b.player), 0u);
}

TEST_F(NetSessionTest, TheHostsVanishedGuestIsDestroyedAfterMigration) {
    Peer host, a;
    Host(host);
    AddPlayer(host, "h", 1);
    // Joined before the raw member, so a is the one that takes over.
    ASSERT_EQ(Join(a), DP_OK);
    AddPlayer(a, "a", 2);
    uint32_t rawPlayer = 0;
    auto raw = RawMember(host.session->Port(), rawPlayer);
    ASSERT_NE(raw, nullptr);
    // The new host can just destroy a player it has heard of, so a must know the raw one first.
    ASSERT_TRUE(Until({&a}, [&] { return a.Count(kNetSysCreatePlayer, rawPlayer) == 1; }));
    // Silent before the host closes, so the member has no chance to follow the session to a.
    raw->Vanish();
    host.session->Close();
    // The raw member never comes back to the new host.
    ASSERT_TRUE(Until({&a}, [&] {
        return a.Count(kNetSysHost) == 1 && a.Count(kNetSysDestroyPlayer, rawPlayer) == 1;
    }));
}

TEST_F(NetSessionTest, LobbySettingsHostAndJoinWithoutDialogs) {
    NetConnectionSettings settings;
    // Without launch settings the lobby says so by its result and leaves the settings alone.
    NetLobby unlaunched(std::nullopt, config);
    EXPECT_EQ(unlaunched.GetConnectionSettings(settings), DPERR_NOTLOBBIED);

    // Chosen in advance, because the joining side's arguments need an address before the host
    // exists.
    uint16_t port = FreeUdpPort();
    auto hostSettings =
        NetLobbySettings({"quellmark", "--host", "Lobby game", "--player", "ego"}, application);
    ASSERT_TRUE(hostSettings.has_value());
    EXPECT_TRUE(hostSettings->host);
    EXPECT_EQ(hostSettings->sessionName, "Lobby game");
    auto joinSettings = NetLobbySettings(
        {"--join", "127.0.0.1:" + std::to_string(port), "--player", "two", "--info", "x"},
        application);
    ASSERT_TRUE(joinSettings.has_value());
    EXPECT_EQ(joinSettings->longName, "x");

    hostSettings->provider = joinSettings->provider = Loopback();
    NetConfig hostConfig = config;
    hostConfig.sessionPort = port;
    NetLobby hostLobby(hostSettings, hostConfig);
    ASSERT_EQ(hostLobby.GetConnectionSettings(settings), DP_OK);
    // Settings read from the lobby are changed and written back before Connect, which uses them
    // for the session it opens.
    settings.flags = kNetSessionMigrateHost | kNetSessionKeepAlive;
    settings.maxPlayers = 16;
    ASSERT_EQ(hostLobby.SetConnectionSettings(settings), DP_OK);
    Peer host, guest;
    ASSERT_EQ(hostLobby.Connect(host.session), DP_OK);
    EXPECT_EQ(host.session->Port(), port);
    // Connect opens the session without a player; the caller makes one from the names in the
    // settings.
    AddPlayer(host, settings.shortName, 1);
    NetLobby joinLobby(joinSettings, config);
    ASSERT_EQ(joinLobby.Connect(guest.session), DP_OK);
    AddPlayer(guest, joinSettings->shortName, 2);
    ASSERT_TRUE(Until({&host}, [&] { return host.Count(kNetSysCreatePlayer, guest.player); }));
    EXPECT_EQ(host.got[0].system.shortName, "two");

    // A free port where nobody hosts, so the attempt can end by time alone; it is cut to 300 ms
    // below to keep the test short.
    auto nowhere =
        NetLobbySettings({"--join", "127.0.0.1:" + std::to_string(FreeUdpPort())}, application);
    nowhere->provider = Loopback();
    config.timings.openMs = 300;
    NetLobby lost(nowhere, config);
    std::unique_ptr<NetSession> none;
    EXPECT_NE(lost.Connect(none), DP_OK);
    EXPECT_EQ(none, nullptr);
}

TEST_F(NetSessionTest, AFullQueueKeepsEverySystemMessageAndOneDataBlockPerPlayer) {
    Peer host, a, b;
    ASSERT_NO_FATAL_FAILURE(HostWithTwoGuests(host, a, b));
    ASSERT_TRUE(Until({&host, &a, &b}, [&] {
        return a.Count(kNetSysCreatePlayer, b.player) == 1 &&
               a.Count(kNetSysCreatePlayer, host.player) == 1;
    }));
    // a stops reading while b floods it.
    const uint8_t record[28] = {1};
    // More than the 4096 messages at which the queue counts as full.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(b.session->Send(b.player, 0, kNetSendGuaranteed, record, 28), DP_OK);
    ASSERT_TRUE(Until(
        {&host, &b}, [&] { return a.session->Queued() >= 4096; }, 20000));
    for (int i = 0; i < 10; ++i) {
        // Ten blocks from each of two players, all sent while a's queue is full. At most the
        // newest of each player may remain.
        std::vector<uint8_t> s = State(float(i));
        ASSERT_EQ(b.session->SetPlayerData(b.player, s.data(), 100), DP_OK);
        ASSERT_EQ(host.session->SetPlayerData(host.player, s.data(), 100), DP_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Peer c;
    // With the queue still full there follow a new player, the end of another and the change of
    // host. These cannot be sent again, so they must be kept where game messages are dropped.
    ASSERT_EQ(Join(c), DP_OK);
    AddPlayer(c, "c", 4);
    ASSERT_EQ(b.session->DestroyPlayer(b.player), DP_OK);
    ASSERT_TRUE(Until({&host, &b, &c}, [&] { return host.Count(kNetSysDestroyPlayer, b.player); }));
    host.session->Close();
    // Reading starts here. A round takes at most 1000 messages, so the full queue needs several.
    ASSERT_TRUE(Until({&a}, [&] {
        return a.Count(kNetSysHost) == 1 && a.Count(kNetSysCreatePlayer, c.player) == 1 &&
               a.Count(kNetSysDestroyPlayer, b.player) == 1 &&
               a.Count(kNetSysDestroyPlayer, host.player) == 1;
    }));
    // Data blocks travel unreliably, so a loaded machine may lose them all on the way; those
    // that arrive while the queue is full replace the older one of their player.
    EXPECT_LE(a.Count(kNetSysSetPlayerData, b.player), 1u);
    EXPECT_LE(a.Count(kNetSysSetPlayerData, host.player), 1u);
    // Of 5000 messages at most 4096 can be there; the rest shows up in the dropped counter.
    EXPECT_LE(a.FromPlayer(b.player), 4096u);
    EXPECT_GT(a.session->Counters().dropped, 0u);
}

// A member away (stopped) while the new host's roster changes learns the changes on its return.
TEST_F(NetSessionTest, AMemberRejoiningAfterMigrationSeesThePlayersMadeAndRemovedMeanwhile) {
    // Two pipes, one for each direction, keep parent and child in step where sleeping would be
    // guesswork.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    // Forked before the parent hosts, so the child shares the config but none of the sockets.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        uint32_t ids[2] = {};
        // Waits for the parent's byte, which makes a the earlier guest and so the next host. The
        // exit codes 3 to 7 tell which step of the child failed.
        if (read(toChild[0], ids, 1) != 1) _exit(3);  // a has joined
        Peer b;
        if (Join(b) != DP_OK) _exit(4);
        std::vector<uint8_t> s = State(3);
        if (b.session->CreatePlayer(b.player, "b", "", s.data(), 100) != DP_OK) _exit(5);
        if (write(toParent[1], &b.player, 4) != 4) _exit(6);
        // The child is stopped around here. The ids wait in the pipe until it runs again.
        if (read(toChild[0], ids, 8) != 8) _exit(7);
        const bool seen = Until(
            {&b},
            [&] {
                // The three changes it missed: a new host, the player made meanwhile and the
                // player removed meanwhile.
                return b.Count(kNetSysHost) == 1 && b.Count(kNetSysCreatePlayer, ids[0]) == 1 &&
                       b.Count(kNetSysDestroyPlayer, ids[1]) == 1;
            },
            8000);
        _exit(seen ? 0 : 1);
    }
    Peer host, a;
    Host(host);
    AddPlayer(host, "h", 1);
    ASSERT_EQ(Join(a), DP_OK);
    AddPlayer(a, "a", 2);
    ASSERT_EQ(write(toChild[1], "j", 1), 1);
    uint32_t bPlayer = 0;
    ASSERT_EQ(read(toParent[0], &bPlayer, 4), 4);
    // a needs b in its roster to keep the place for it after the takeover.
    ASSERT_TRUE(Until({&host, &a}, [&] { return a.Count(kNetSysCreatePlayer, bPlayer) == 1; }));
    // Stopped before the host closes, so b sees neither the closing nor what follows it.
    Stop(child);
    host.session->Close();
    ASSERT_TRUE(Until({&a}, [&] { return a.Count(kNetSysHost) == 1; }));
    uint32_t made = 0;
    std::vector<uint8_t> s = State(6);
    // Both changes are made while b is away, and b can learn of them just by comparing rosters on
    // its return.
    ASSERT_EQ(a.session->CreatePlayer(made, "new", "", s.data(), 100), DP_OK);
    ASSERT_EQ(a.session->DestroyPlayer(a.player), DP_OK);
    const uint32_t ids[2] = {made, a.player};
    // Written before the child is resumed, so it finds the ids at once. Eight bytes fit into the
    // pipe without a reader.
    ASSERT_EQ(write(toChild[1], ids, 8), 8);
    kill(child, SIGCONT);
    int status = 0;
    waitpid(child, &status, 0);
    // The child's verdict arrives as its exit code, since its own test failures do not reach this
    // process.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        close(fd);
}

// The host (a child process) is stopped while a member's creation waits, and answers late.
TEST_F(NetSessionTest, ACreationAnsweredAfterItTimedOutLeavesThePeersNoPlayer) {
    // Set before the fork so that the child has it too. The host is stopped for about half a
    // second, and with 600 ms it might be taken for dead.
    config.timings.keepAliveMs = 4000;
    const pid_t child = ForkHost();
    ASSERT_GE(child, 0);
    Peer a, b;
    ASSERT_EQ(JoinWhenUp(b), DP_OK);
    AddPlayer(b, "b", 2);
    // Affects a alone, as b's session already exists. It makes a give up on the creation after 300
    // ms.
    config.timings.openMs = 300;
    ASSERT_EQ(Join(a), DP_OK);
    Stop(child);
    uint32_t id = 0;
    std::vector<uint8_t> s = State(3);
    // The request has been sent, but the stopped host cannot answer it.
    EXPECT_EQ(a.session->CreatePlayer(id, "late", "", s.data(), 100), DPERR_TIMEOUT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child, SIGCONT);
    // b hears of the late player and of its end; nobody keeps it.
    const bool ended = Until(
        {&a, &b},
        [&] { return b.Count(kNetSysCreatePlayer) == 2 && b.Count(kNetSysDestroyPlayer) == 1; },
        5000);
    // The child is ended before the ASSERT, which would leave the test and the process behind it.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(ended);
    uint32_t late = 0;
    // a's failed call gave no id, so it is taken from the destroy message b received.
    for (const Received& r : b.got) {
        if (r.from == 0 && r.system.kind == kNetSysDestroyPlayer) late = r.system.player;
    }
    std::string shortName, longName;
    EXPECT_EQ(b.session->GetPlayerName(late, shortName, longName), DPERR_INVALIDPLAYER);
    EXPECT_EQ(a.session->GetPlayerName(late, shortName, longName), DPERR_INVALIDPLAYER);
    EXPECT_EQ(a.Count(kNetSysCreatePlayer, late), 0u);
}

TEST_F(NetSessionTest, APeerThatNeverJoinsLosesItsConnection) {
    config.timings.openMs = 300;
    Peer host;
    Host(host);
    auto idle = NetRawPeer::Connect(host.session->Port(), 2000);
    ASSERT_NE(idle, nullptr);
    const auto start = Clock::now();
    while (idle->Connected() && Clock::now() - start < std::chrono::seconds(3))
        idle->Pump(10);
    EXPECT_FALSE(idle->Connected());
    // A little under the 300 ms limit, to show that the peer was given its time and not turned
    // away at once.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    // A peer that joins keeps its connection past the same time.
    uint32_t player = 0;
    auto member = RawMember(host.session->Port(), player);
    ASSERT_NE(member, nullptr);
    // 500 ms is past the limit of 300 ms, so the limit must have ended with the join.
    member->Pump(500);
    EXPECT_TRUE(member->Connected());
}

// A guest stopped past the keep-alive is dropped by the others; resumed, it finds its session
// lost rather than taking the others' place or coming back.
TEST_F(NetSessionTest, AGuestStoppedPastTheKeepAliveLosesItsSession) {
    // Forked first; the child tries again until the parent hosts.
    const pid_t child = ForkGuest();
    ASSERT_GE(child, 0);
    Peer host, a;
    Host(host);
    AddPlayer(host, "h", 1);
    // The child joins first, so that it is next in line to host.
    uint32_t stopped = 0;
    ASSERT_TRUE(Until({&host}, [&] {
        for (const Received& r : host.got) {
            // The host's own player is not announced to it, so the creation it hears of is the
            // child's.
            if (r.from == 0 && r.system.kind == kNetSysCreatePlayer) stopped = r.system.player;
        }
        return stopped != 0;
    }, 20000));
    ASSERT_EQ(Join(a), DP_OK);
    AddPlayer(a, "a", 2);
    ASSERT_TRUE(Until({&a}, [&] { return a.Count(kNetSysCreatePlayer, stopped) == 1; }));
    Stop(child);
    const auto stoppedAt = Clock::now();
    ASSERT_TRUE(Until({&host, &a}, [&] {
        return host.Count(kNetSysDestroyPlayer, stopped) == 1 &&
               a.Count(kNetSysDestroyPlayer, stopped) == 1;
    }));
    // Past the keep-alive for certain, however soon the others noticed.
    Until({&host, &a}, [&] {
        // 600 * 5 / 4 = 750 ms since the stop, so the child has outlived its keep-alive by its own
        // clock too.
        return Clock::now() - stoppedAt > std::chrono::milliseconds(kKeepAliveMs * 5 / 4);
    });
    kill(child, SIGCONT);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Code 0 means the child heard once that its session was lost and saw the other players end.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The condition stays false on purpose: the peers are drained for 1200 ms, so that a late
    // return of the child would be seen.
    Until({&host, &a}, [] { return false; }, 2 * kKeepAliveMs);
    // A second creation would mean that the child had come back, and a new host at a that it had
    // taken over.
    EXPECT_EQ(host.Count(kNetSysCreatePlayer, stopped), 1u);
    EXPECT_EQ(a.Count(kNetSysCreatePlayer, stopped), 1u);
    EXPECT_EQ(a.Count(kNetSysHost), 0u);
    EXPECT_EQ(a.Count(kNetSysDestroyPlayer, host.player), 0u);
}

// A member coming back to the next host in line under an id the session no longer holds (it
// was dropped while away) learns that its session is lost, from a guest waiting in line as from
// the host that took over; one the session still holds is kept waiting for the takeover.
TEST_F(NetSessionTest, ARejoinUnderAnIdTheSessionDroppedLearnsItsSessionIsLost) {
    Peer host, a, b;
    ASSERT_NO_FATAL_FAILURE(HostWithTwoGuests(host, a, b));
    ASSERT_TRUE(
        Until({&host, &a, &b}, [&] { return a.Count(kNetSysCreatePlayer, b.player) == 1; }));
    const auto rejoin = [&](uint32_t member, uint32_t ms, WireMessage& reply) {
        // The connection goes to a, which is a guest at first and the host after the takeover; the
        // same call tests both roles.
        auto raw = NetRawPeer::Connect(a.session->Port(), 2000);
        if (!raw) return false;
        WireMessage join;
        join.kind = WireKind::kJoin;
        // A join with an id claims to be that member returning, unlike the join of a newcomer.
        join.id = member;
        raw->Send(join);
        // True for a refusal alone. Silence until the time is up gives false, which is what a
        // member kept waiting sees.
        return raw->Await(WireKind::kRefuse, ms, reply);
    };
    WireMessage reply;
    // Nobody has had the id 99 here; to a it looks like a member that was dropped.
    ASSERT_TRUE(rejoin(99, 2000, reply));
    EXPECT_EQ(reply.other, DPERR_SESSIONLOST);
    // Member 3 is b, still in the session.
    EXPECT_FALSE(rejoin(3, 300, reply));
    host.session->Close();
    ASSERT_TRUE(Until({&a, &b}, [&] { return a.Count(kNetSysHost) == 1; }));
    // The same answer once a hosts, so the returning member does not depend on the moment it asks.
    ASSERT_TRUE(rejoin(99, 2000, reply));
    EXPECT_EQ(reply.other, DPERR_SESSIONLOST);
}

}  // namespace
}  // namespace platform
