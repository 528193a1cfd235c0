// What a headless game peer (tests/game_peer.cpp) writes in its report, read back, and the
// tests' polling wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct Craft {
    std::string name;
    float p[3] = {};
    float f[3] = {};
    int ship = 0;
};

// How old the held state of one peer was after each receive: count, median, 90th percentile,
// oldest and latest, in ms.
struct Ages {
    uint32_t count = 0, p50 = 0, p90 = 0, oldest = 0, last = 0;
};

struct Report {
    uint32_t self = 0;
    Craft own;
    std::map<uint32_t, Craft> peers;
    std::map<uint32_t, float> hurt;
    std::set<std::pair<uint32_t, uint16_t>> seen;
    int hosts = 0;
    int ships = -1;
    uint32_t now = 0;
    uint32_t published = 0;
    double interval = 0;  // mean ms between the own state blocks
    std::map<uint32_t, Ages> ages;
    bool hosting = false;
    uint32_t hostingSince = 0;
    uint16_t port = 0;
    uint64_t dropped = 0, bytesSent = 0, bytesReceived = 0;
    uint64_t refused = 0;
};

Report Read(const std::string& file);

bool Until(const std::function<bool()>& done,
           std::chrono::milliseconds limit = std::chrono::seconds(20));

// The files' contents under their names, for a failure's message.
std::string Describe(const std::vector<std::string>& files);
