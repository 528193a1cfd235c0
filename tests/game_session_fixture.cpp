/*
 * Turns a peer's text report into a Report and gives tests a way to wait for what they expect in
 * it. Each line starts with a word that selects the fields to fill, and unknown words are skipped.
 * Tests call Read again inside Until, so every poll sees the file afresh, and use Describe when a
 * wait fails.
 */
#include "game_session_fixture.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

Report Read(const std::string& file) {
    Report r;
    std::ifstream in(file);
    std::string line;
    // A missing or empty file skips the loop and leaves the defaults, such as self = 0, which
    // callers take as not ready.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        const auto state = [&](Craft& c) {
            words >> c.p[0] >> c.p[1] >> c.p[2] >> c.f[0] >> c.f[1] >> c.f[2];
        };
        if (kind == "self") {
            words >> r.self;
            state(r.own);
        } else if (kind == "player") {
            uint32_t id = 0;
            // Read only to step past its column and reach the ship field.
            float lowest = 0;
            words >> id;
            Craft& c = r.peers[id];
            words >> c.name;
            state(c);
            words >> lowest >> c.ship;
        } else if (kind == "hurt") {
            uint32_t id = 0;
            words >> id;
            words >> r.hurt[id];
        } else if (kind == "seen") {
            uint32_t owner = 0, type = 0;
            words >> owner >> type;
            r.seen.insert({owner, uint16_t(type)});
        } else if (kind == "hosts") {
            words >> r.hosts;
        } else if (kind == "ships") {
            words >> r.ships;
        } else if (kind == "now") {
            words >> r.now;
        } else if (kind == "publish") {
            words >> r.published >> r.interval;
        } else if (kind == "age") {
            uint32_t id = 0;
            words >> id;
            Ages& a = r.ages[id];
            words >> a.count >> a.p50 >> a.p90 >> a.oldest >> a.last;
        } else if (kind == "hosting") {
            int hosting = 0;
            words >> hosting >> r.hostingSince;
            r.hosting = hosting != 0;
        } else if (kind == "net") {
            words >> r.port >> r.dropped >> r.bytesSent >> r.bytesReceived;
        } else if (kind == "refused") {
            words >> r.refused;
        }
    }
    return r;
}

bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is not tried again after the last sleep, so a result arriving then counts as a
    // timeout.
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string Describe(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& f : files) {
        std::ifstream in(f);
        // An unreadable file adds just its name.
        text += "-- " + f + "\n" + std::string(std::istreambuf_iterator<char>(in), {});
    }
    return text;
}
