// Three headless games started as if by a lobby, one hosting and two joining over loopback, each
// in a process of its own: they follow each other's craft, see one's explosion hurt the craft it
// went off at on every machine, play on when the host is killed, and forget a player that leaves.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "free_udp_port.h"
#include "game/game_object.h"
#include "game_session_fixture.h"
#include "game_world_fixture.h"
#include "program_runner.h"

namespace {

using namespace std::chrono_literals;

bool Same(const Craft& a, const Craft& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(a.p[i] - b.p[i]) > 0.01f || std::fabs(a.f[i] - b.f[i]) > 0.001f) return false;
    }
    return true;
}

// Every game holds every other one's craft as that game last published it, at rest.
bool Following(const std::vector<Report>& games) {
    for (const Report& viewer : games) {
        if (viewer.self == 0 || viewer.peers.size() != games.size() - 1) return false;
        for (const Report& flyer : games) {
            if (&flyer == &viewer) continue;
            const auto it = viewer.peers.find(flyer.self);
            if (it == viewer.peers.end() || it->second.ship != 1 || !Same(it->second, flyer.own)) {
                return false;
            }
        }
    }
    return true;
}

bool Moved(const Craft& c) {
    return std::fabs(c.p[0]) + std::fabs(c.p[1] + 100) + std::fabs(c.p[2]) > 1 ||
           std::fabs(c.f[2] - 1) > 0.01f;
}

TEST(GameSessionTest, ThreeGamesFollowEachOtherThroughBlastHostLossAndLeaving) {
    ScratchDirectory directory;
    GameWorld world;
    world.extraTextures = FrameTextures();
    WriteGameWorld("WORLD.VLT", world);
    const std::string port = std::to_string(FreeUdpPort());
    const std::vector<std::string> files = {"one.txt", "two.txt", "three.txt"};
    Program one(GAME_PEER_PROGRAM, {"--host", "Trio", "--player", "one", "--port", port, "--report", "one.txt",
                 "--fly", "thrust", "--blast-at", "three"},
                "one.err");
    ASSERT_TRUE(Until([] { return Read("one.txt").self != 0; }, 10s)) << one.Stop().errors;
    const std::string address = "127.0.0.1:" + port;
    Program two(GAME_PEER_PROGRAM, {"--join", address, "--player", "two", "--report", "two.txt", "--fly", "yaw"},
                "two.err");
    ASSERT_TRUE(Until([] { return Read("two.txt").self != 0; }, 10s)) << two.Stop().errors;
    Program three(GAME_PEER_PROGRAM,
        {"--join", address, "--player", "three", "--report", "three.txt", "--fly", "back"},
        "three.err");
    const auto all = [&] {
        return std::vector<Report>{Read(files[0]), Read(files[1]), Read(files[2])};
    };

    // Each flies for a second, comes to rest and is seen there by the other two.
    ASSERT_TRUE(Until([&] {
        const auto games = all();
        return Following(games) && Moved(games[0].own) && Moved(games[1].own) &&
               Moved(games[2].own);
    })) << Describe(files);
    const uint32_t oneId = Read(files[0]).self, threeId = Read(files[2]).self;

    // One's homing missile at three's craft: copies of it and of its explosion in the others'
    // objects, and three hurt on every machine.
    one.Signal(SIGUSR1);
    ASSERT_TRUE(Until([&] {
        for (const Report& r : all()) {
            if (!r.seen.count({oneId, ID_HMISSILE}) || !r.seen.count({oneId, ID_HMEXPLOSION}))
                return false;
            const auto hurt = r.hurt.find(threeId);
            if (hurt == r.hurt.end() || !(hurt->second < 400)) return false;
        }
        return true;
    })) << Describe(files);

    // The host is killed: the two others stay, one of them hosts, and play goes on.
    one.Signal(SIGKILL);
    EXPECT_EQ(one.Wait(5s).code, 128 + SIGKILL);
    const std::vector<std::string> rest = {files[1], files[2]};
    const auto survivors = [&] { return std::vector<Report>{Read(rest[0]), Read(rest[1])}; };
    ASSERT_TRUE(Until([&] {
        const auto games = survivors();
        return games[0].hosts + games[1].hosts >= 1 && Following(games);
    })) << Describe(rest);
    const Craft before = Read(rest[0]).own;
    two.Signal(SIGUSR2);
    ASSERT_TRUE(Until([&] {
        const auto games = survivors();
        return !Same(games[0].own, before) && Following(games);
    })) << Describe(rest);

    // Three leaves: two forgets it and its ship.
    const Outcome left = three.Stop();
    EXPECT_EQ(left.code, 0) << left.errors;
    ASSERT_TRUE(Until([&] {
        const Report r = Read(rest[0]);
        return r.self != 0 && r.peers.empty() && r.ships == 0;
    })) << Describe(rest);
    const Outcome ended = two.Stop();
    EXPECT_EQ(ended.code, 0) << ended.errors;
}

}  // namespace
