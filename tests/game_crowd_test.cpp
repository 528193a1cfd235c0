// Sixteen headless games started as if by a lobby, one hosting and fifteen joining over loopback,
// each in a process of its own, flying and firing while a raw sender throws malformed messages at
// whoever hosts: each sees the fifteen others, close behind; the host is killed twice and a
// member takes over each time; a member stopped past the keep-alive is dropped, and resumed it
// says that its connection is lost; memory stays flat and every game ends cleanly on SIGTERM.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "free_udp_port.h"
#include "game/game_object.h"
#include "game_session_fixture.h"
#include "game_world_fixture.h"
#include "platform/clock.h"
#include "platform/net_raw_peer.h"
#include "platform/net_wire.h"
#include "program_runner.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int kGames = 16;
// Paced frames let sixteen games share a loaded machine; the keep-alive is long enough that
// none of them is taken for gone while it waits for a processor.
constexpr uint32_t kKeepAliveMs = kSanitized ? 3000 : 2000;
constexpr int kFrameMs = kSanitized ? 60 : 40;
constexpr auto kIdleWindow = kSanitized ? 2s : 3s;
constexpr auto kCalmFlight = kSanitized ? 4s : 8s;
constexpr auto kPlayOn = kSanitized ? 2s : 4s;
constexpr std::chrono::milliseconds kKeepAlive(kKeepAliveMs);
// Beyond the keep-alive, the time the survivors may take to notice, reconnect and resync.
constexpr auto kMigration = 4 * kKeepAlive + 10s;

long ResidentKilobytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The processor time the process has used, user and system, in ms.
long ProcessorMilliseconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The fields after the command's closing parenthesis; user and system time are the 12th
    // and 13th of them.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i == 12) user = std::stol(field);
        if (i == 13) system = std::stol(field);
    }
    return (user + system) * 1000 / sysconf(_SC_CLK_TCK);
}

std::string Contents(const std::string& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Game {
    std::string name, report, errors;
    std::unique_ptr<Program> program;
    Clock::time_point started;
    uint32_t id = 0;
    bool alive = true;     // not killed
    long rssAtTen = 0;     // resident memory once ten seconds old
    long rssLatest = 0;
};

// Malformed messages at the current host's port, over an ENet link and as bare datagrams,
// until stopped; a link the host ends is made again.
class RawSender {
  public:
    explicit RawSender(uint16_t port) : port_(port), thread_([this] { Run(); }) {}
    ~RawSender() {
        stop_ = true;
        thread_.join();
    }
    void Aim(uint16_t port) { port_ = port; }
    uint64_t Sent() const { return sent_; }

  private:
    void Run() {
        std::mt19937 random(7);
        std::vector<std::vector<uint8_t>> junk;
        for (const platform::WireMessage& m : platform::SampleWireMessages()) {
            std::vector<uint8_t> bytes = platform::EncodeWire(m);
            junk.emplace_back(bytes.begin(), bytes.end() - 1);
            bytes.push_back(0);
            junk.push_back(bytes);
        }
        junk.push_back({0xEE, 1, 2, 3});
        junk.push_back(std::vector<uint8_t>(300, 0x0B));
        const int sock = socket(AF_INET, SOCK_DGRAM, 0);
        std::unique_ptr<platform::NetRawPeer> link;
        uint16_t linked = 0;
        while (!stop_) {
            const uint16_t port = port_;
            if (!link || !link->Connected() || linked != port) {
                link = platform::NetRawPeer::Connect(port, 500);
                linked = port;
            }
            for (const auto& bytes : junk) {
                if (!link) break;
                link->Send(bytes, uint8_t(random() % 3), random() % 2 == 0);
                ++sent_;
            }
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            std::vector<uint8_t> noise(1 + random() % 64);
            for (uint8_t& b : noise)
                b = uint8_t(random());
            if (sendto(sock, noise.data(), noise.size(), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to) > 0) {
                ++sent_;
            }
            if (link) {
                link->Pump(100);
            } else {
                std::this_thread::sleep_for(100ms);
            }
        }
        close(sock);
    }

    std::atomic<uint16_t> port_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::thread thread_;
};

class GameCrowdTest : public ::testing::Test {
  protected:
    ScratchDirectory directory;
    std::vector<Game> games;
    int hostChanges = 0;

    // The demo world: its hangar gives the guns walls to hit.
    void SetUp() override { std::filesystem::copy_file(QUELLMARK_DEMO_WORLD, "WORLD.VLT"); }

    void Start(const std::vector<std::string>& connection) {
        Game g;
        g.name = "p" + std::to_string(games.size());
        g.report = g.name + ".txt";
        g.errors = g.name + ".err";
        std::vector<std::string> arguments = connection;
        arguments.insert(arguments.end(),
                         {"--player", g.name, "--report", g.report, "--fly", "circle", "--fire",
                          "--frame", std::to_string(kFrameMs), "--flight", "600000",
                          "--keep-alive", std::to_string(kKeepAliveMs)});
        g.program = std::make_unique<Program>(GAME_PEER_PROGRAM, arguments, g.errors);
        g.started = Clock::now();
        games.push_back(std::move(g));
    }

    std::vector<Game*> Alive() {
        std::vector<Game*> alive;
        for (Game& g : games) {
            if (g.alive) alive.push_back(&g);
        }
        return alive;
    }

    // Notes the resident memory of every running game.
    void Watch() {
        for (Game& g : games) {
            if (!g.alive) continue;
            const long rss = ResidentKilobytes(g.program->Pid());
            if (rss <= 0) continue;
            if (g.rssAtTen == 0 && Clock::now() - g.started >= 10s) g.rssAtTen = rss;
            if (g.rssAtTen != 0) g.rssLatest = rss;
        }
    }

    // Until the condition holds, noting the memory on the way.
    bool Watching(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return Until([&] {
            Watch();
            return done();
        }, limit);
    }

    std::string Describe(const std::vector<Game*>& which) {
        std::vector<std::string> files;
        for (const Game* g : which) {
            files.push_back(g->report);
            files.push_back(g->errors);
        }
        return ::Describe(files);
    }

    // Every game of the group holds exactly the others of the group, each with its ship and no
    // other ship in its world, refused no message, and (when fresh) has heard from each within
    // half the keep-alive.
    static bool SeeEachOther(const std::vector<Game*>& group, bool fresh) {
        for (const Game* viewer : group) {
            const Report r = Read(viewer->report);
            if (r.self == 0 || r.peers.size() != group.size() - 1 ||
                r.ships != int(group.size()) - 1 || r.refused != 0) {
                return false;
            }
            for (const Game* other : group) {
                if (other == viewer) continue;
                const auto it = r.peers.find(other->id);
                if (it == r.peers.end() || it->second.ship != 1) return false;
                const auto age = r.ages.find(other->id);
                if (fresh && (age == r.ages.end() || age->second.last > kKeepAliveMs / 2)) {
                    return false;
                }
            }
        }
        return true;
    }

    // The one game of the group that hosts; null for none, or for two.
    Game* HostOf(const std::vector<Game*>& group) {
        Game* host = nullptr;
        for (Game* g : group) {
            if (!Read(g->report).hosting) continue;
            if (host) return nullptr;
            host = g;
        }
        return host;
    }

    // Kills the host outright; another game of the rest takes over within the keep-alive and
    // play goes on. Returns the new host.
    Game* KillHost(Game& host, RawSender& raw, const char* when) {
        const uint32_t killed = platform::SystemTime();
        host.program->Signal(SIGKILL);
        EXPECT_EQ(host.program->Wait(5s).code, 128 + SIGKILL) << when;
        host.alive = false;
        const std::vector<Game*> rest = Alive();
        Game* next = nullptr;
        EXPECT_TRUE(Watching([&] {
            next = HostOf(rest);
            return next && SeeEachOther(rest, true);
        }, kMigration)) << when << "\n" << Describe(rest);
        if (!next) return nullptr;
        const Report r = Read(next->report);
        const uint32_t takeover = r.hostingSince - killed;
        std::printf("%s: %s took over %u ms after the kill (keep-alive %u ms)\n", when,
                    next->name.c_str(), takeover, kKeepAliveMs);
        // The keep-alive from the last word of the host, and a frame or two of the game.
        EXPECT_LE(takeover, kKeepAliveMs + kKeepAliveMs / 4) << when;
        raw.Aim(r.port);
        // Every game heard of each host change once.
        ++hostChanges;
        for (const Game* g : rest)
            EXPECT_EQ(Read(g->report).hosts, hostChanges) << when << ": " << g->name;
        // Play goes on: the new host holds every player's state, fresh.
        EXPECT_TRUE(Watching([&] { return SeeEachOther(rest, true); }, kPlayOn + kMigration))
            << when << "\n" << Describe(rest);
        return next;
    }
};

struct Rates {
    double sentMin = 1e18, sentMax = 0, sentSum = 0, receivedMin = 1e18, receivedMax = 0,
           receivedSum = 0;
    int count = 0;
};

// The bytes per second each game sent and received between two readings of all the reports.
Rates Between(const std::vector<Report>& before, const std::vector<Report>& after) {
    Rates r;
    for (size_t i = 0; i < before.size(); ++i) {
        const double seconds = double(after[i].now - before[i].now) / 1000.0;
        if (seconds <= 0) continue;
        const double sent = double(after[i].bytesSent - before[i].bytesSent) / seconds;
        const double received = double(after[i].bytesReceived - before[i].bytesReceived) / seconds;
        r.sentMin = std::min(r.sentMin, sent);
        r.sentMax = std::max(r.sentMax, sent);
        r.sentSum += sent;
        r.receivedMin = std::min(r.receivedMin, received);
        r.receivedMax = std::max(r.receivedMax, received);
        r.receivedSum += received;
        ++r.count;
    }
    return r;
}

void Print(const char* what, const Rates& r, const Report& host, const Report& hostAfter) {
    const double seconds = double(hostAfter.now - host.now) / 1000.0;
    std::printf(
        "%s, bytes a second: members send %.0f..%.0f (mean %.0f) and receive %.0f..%.0f "
        "(mean %.0f); the host sends %.0f and receives %.0f\n",
        what, r.sentMin, r.sentMax, r.sentSum / r.count, r.receivedMin, r.receivedMax,
        r.receivedSum / r.count, double(hostAfter.bytesSent - host.bytesSent) / seconds,
        double(hostAfter.bytesReceived - host.bytesReceived) / seconds);
}

std::vector<Report> ReadAll(const std::vector<Game*>& group) {
    std::vector<Report> reports;
    for (const Game* g : group)
        reports.push_back(Read(g->report));
    return reports;
}

TEST_F(GameCrowdTest, SixteenGamesPlayThroughHostKillsAStoppedMemberAndJunk) {
    const std::string port = std::to_string(FreeUdpPort());
    Start({"--host", "Crowd", "--port", port});
    ASSERT_TRUE(Until([&] { return Read(games[0].report).self != 0; }, 30s))
        << Describe({&games[0]});
    RawSender raw(uint16_t(std::stoi(port)));
    for (int i = 1; i < kGames; ++i)
        Start({"--join", "127.0.0.1:" + port});
    std::vector<Game*> all = Alive();
    const auto joining = Clock::now();
    ASSERT_TRUE(Until([&] {
        for (Game* g : all)
            g->id = Read(g->report).self;
        return SeeEachOther(all, false);
    }, 90s)) << Describe(all);
    std::printf("Fifteen games joined in %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           Clock::now() - joining)
                                           .count()));

    // At rest, then flying and firing: what each game sends and receives.
    std::vector<Game*> guests;
    for (Game* g : all) {
        if (!Read(g->report).hosting) guests.push_back(g);
    }
    ASSERT_EQ(guests.size(), size_t(kGames - 1));
    const auto pause = [&](std::chrono::milliseconds d) { Watching([] { return false; }, d); };
    pause(1s);
    const Report idleHost = Read(games[0].report);
    const std::vector<Report> idleStart = ReadAll(guests);
    pause(kIdleWindow);
    Print("At rest", Between(idleStart, ReadAll(guests)), idleHost, Read(games[0].report));

    for (Game* g : all)
        g->program->Signal(SIGUSR2);
    pause(1s);
    const Report flyingHost = Read(games[0].report);
    const std::vector<Report> flyingStart = ReadAll(guests);
    const long hostBusy = ProcessorMilliseconds(games[0].program->Pid());
    const long guestBusy = ProcessorMilliseconds(guests[0]->program->Pid());
    pause(kCalmFlight);
    const double window = double(std::chrono::milliseconds(kCalmFlight).count());
    std::printf("Flying and firing, processor time: the host %.0f %%, a member %.0f %%\n",
                100.0 * double(ProcessorMilliseconds(games[0].program->Pid()) - hostBusy) / window,
                100.0 * double(ProcessorMilliseconds(guests[0]->program->Pid()) - guestBusy) /
                    window);
    const std::vector<Report> flying = ReadAll(all);
    Print("Flying and firing", Between(flyingStart, ReadAll(guests)), flyingHost,
          Read(games[0].report));

    // Each holds every other's state at most about one of that peer's update intervals
    // behind it: the newest block, or the one before while the newest is on its way.
    ASSERT_TRUE(Watching([&] { return SeeEachOther(all, true); }, 2 * kKeepAlive))
        << Describe(all);
    uint32_t worstP50 = 0, worstP90 = 0, oldest = 0;
    double slowest = 0;
    for (size_t v = 0; v < all.size(); ++v) {
        for (size_t p = 0; p < all.size(); ++p) {
            if (p == v) continue;
            const double interval = flying[p].interval;
            slowest = std::max(slowest, interval);
            ASSERT_GT(flying[p].published, 10u) << all[p]->name;
            EXPECT_EQ(flying[v].seen.count({all[p]->id, ID_BULLETMARK}), 1u)
                << all[v]->name << " saw no shot of " << all[p]->name;
            const Ages& a = flying[v].ages.at(all[p]->id);
            EXPECT_GT(a.count, 10u);
            EXPECT_LE(a.p50, interval + 15) << all[v]->name << " of " << all[p]->name;
            // A game that waits for a processor now and then falls behind for a while.
            EXPECT_LE(a.p90, 3 * interval + 100) << all[v]->name << " of " << all[p]->name;
            worstP50 = std::max(worstP50, a.p50);
            worstP90 = std::max(worstP90, a.p90);
            oldest = std::max(oldest, a.oldest);
        }
    }
    std::printf(
        "Held states' age: median at most %u ms, 90th percentile at most %u ms, oldest %u ms; "
        "update intervals at most %.1f ms\n",
        worstP50, worstP90, oldest, slowest);

    // The host killed twice.
    Game* host = KillHost(games[0], raw, "First kill");
    ASSERT_NE(host, nullptr);
    host = KillHost(*host, raw, "Second kill");
    ASSERT_NE(host, nullptr);

    // A member stopped past the keep-alive: the others drop it.
    std::vector<Game*> alive = Alive();
    Game& stopped = *(alive.back() != host ? alive.back() : alive.front());
    ASSERT_TRUE(stopped.program->Pause());
    std::vector<Game*> others;
    for (Game* g : alive) {
        if (g != &stopped) others.push_back(g);
    }
    const auto stoppedAt = Clock::now();
    ASSERT_TRUE(Watching([&] { return SeeEachOther(others, true); }, kMigration))
        << Describe(others);
    EXPECT_GE(Clock::now() - stoppedAt, kKeepAlive / 2);
    // Past the keep-alive for certain, whenever the others noticed.
    pause(std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAlive + kKeepAlive / 4 -
                                                                (Clock::now() - stoppedAt)));
    // Resumed, it says that its session is lost and holds nobody; the others stay as they are.
    stopped.program->Signal(SIGCONT);
    ASSERT_TRUE(Watching([&] {
        const Report r = Read(stopped.report);
        return Contents(stopped.errors).find("Connection lost") != std::string::npos &&
               r.peers.empty() && r.ships == 0 && !r.hosting;
    }, kMigration)) << Describe({&stopped});
    pause(kKeepAlive);
    EXPECT_TRUE(Watching([&] { return SeeEachOther(others, true); }, 2 * kKeepAlive))
        << Describe(others);
    EXPECT_EQ(Read(host->report).peers.count(stopped.id), 0u);

    // The junk changed only the hosts' counters.
    EXPECT_GT(raw.Sent(), 100u);
    EXPECT_GT(Read(host->report).dropped, 0u);
    std::printf("Junk sent: %llu messages; the last host dropped %llu\n",
                static_cast<unsigned long long>(raw.Sent()),
                static_cast<unsigned long long>(Read(host->report).dropped));

    // Memory after the first ten seconds stays within a tenth; the sanitizer's quarantine of
    // freed blocks grows by design.
    for (const Game* g : Alive()) {
        ASSERT_GT(g->rssAtTen, 0) << g->name;
        if (!kSanitized) EXPECT_LT(g->rssLatest, g->rssAtTen + g->rssAtTen / 10) << g->name;
    }
    long lowest = 1L << 40, highest = 0;
    for (const Game* g : Alive()) {
        lowest = std::min(lowest, g->rssLatest - g->rssAtTen);
        highest = std::max(highest, g->rssLatest - g->rssAtTen);
    }
    std::printf("Resident memory after ten seconds grew by %ld..%ld kB\n", lowest, highest);

    for (Game* g : Alive()) {
        const Outcome ended = g->program->Stop();
        EXPECT_EQ(ended.code, 0) << g->name << "\n" << ended.errors;
        EXPECT_EQ(ended.errors.find("runtime error"), std::string::npos) << ended.errors;
        EXPECT_EQ(ended.errors.find("Sanitizer"), std::string::npos) << ended.errors;
    }
}

}  // namespace
