// One headless game started as if by a lobby (the program's --host/--join/--player/--port), its
// frames run without a view: receive, objects, players. It flies a scripted control for a second
// at the start and again on SIGUSR2 (for --flight MS then), firing the gun as the view does with
// --fire; on SIGUSR1 it fires a homing missile at the craft of the player named by --blast-at;
// SIGTERM ends it as the program ends. --frame MS paces its frames (10 ms), --keep-alive MS is
// the session's (1000 ms). Every 100 ms it rewrites the --report file with what it knows:
//   self ID X Y Z FX FY FZ
//   player ID NAME X Y Z FX FY FZ LOWEST-SHIELDS SHIP   (every peer; LOWEST since it appeared)
//   hurt ID LOWEST-SHIELDS                               (every player ever held, itself included)
//   seen OWNER TYPE                                      (every game object ever held)
//   hosts N                                              (host changes heard)
//   ships N                                              (object instances in the world)
//   now MS                                               (the system clock at the writing)
//   publish COUNT MEAN-INTERVAL                          (own state blocks since a flight began)
//   age ID COUNT P50 P90 MAX LAST                        (a peer's held state's age in ms after
//                                                         each receive since then)
//   hosting 0|1 SINCE                                    (SINCE: the clock when it took over)
//   net PORT DROPPED SENT RECEIVED                       (the session's counters; bytes)
//   refused N                                            (messages the receive loop refused)
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "game/direct_player.h"
#include "game/document_view.h"
#include "game/game_document.h"
#include "game/game_object.h"
#include "game/object_manager.h"
#include "game/sprite_object.h"
#include "game/target_key.h"
#include "multiplayer/session_manager.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "render/render_view.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t blastRequested = 0;
volatile std::sig_atomic_t flightRequested = 0;

float ShieldSum(CDirectPlayer& p) {
    float sum = 0;
    for (float s : p.Shields())
        sum += s;
    return sum;
}

std::vector<platform::Key> FlightKeys(const std::string& name) {
    if (name == "thrust") return {platform::Key::A};
    if (name == "back") return {platform::Key::Z};
    if (name == "circle") return {platform::Key::A, platform::Key::Left};
    return {platform::Key::Left};
}

constexpr uint32_t kGunInterval = 200;  // ms, as the view fires
constexpr size_t kAgeBuckets = 2000;    // 1 ms each, the last for every older age

// How old a peer's held state is, in 1 ms buckets.
struct AgeHistogram {
    std::array<uint32_t, kAgeBuckets> counts{};
    uint32_t total = 0;
    uint32_t oldest = 0;
    uint32_t latest = 0;

    void Add(uint32_t age) {
        ++counts[std::min<size_t>(age, kAgeBuckets - 1)];
        ++total;
        oldest = std::max(oldest, age);
        latest = age;
    }
    uint32_t Percentile(uint32_t percent) const {
        const uint64_t wanted = (uint64_t(total) * percent + 99) / 100;
        uint64_t seen = 0;
        for (size_t i = 0; i < kAgeBuckets; ++i) {
            seen += counts[i];
            if (seen >= wanted && seen > 0) return uint32_t(i);
        }
        return 0;
    }
};

struct Options {
    std::string report = "report.txt";
    std::string blastAt;
    std::vector<platform::Key> keys;
    bool fire = false;
    int frameMs = 10;
    int flightMs = 1000;
    uint32_t keepAliveMs = 1000;
};

void WriteState(std::ofstream& out, const PlayerState& s) {
    out << ' ' << s.matrix[12] << ' ' << s.matrix[13] << ' ' << s.matrix[14] << ' ' << s.matrix[8]
        << ' ' << s.matrix[9] << ' ' << s.matrix[10];
}

// The game has the focus: the keys steer the craft.
class FocusedView : public DocumentView {
  public:
    void AdvanceFrame() override {}
    bool EnemiesActive() const override { return false; }
    bool IsViewActive() const override { return true; }
    void ForceFullRepaint() override {}
};

class Peer {
  public:
    explicit Peer(Options options) : options_(std::move(options)) {}

    int Run(CKelDoc& document) {
        document.SetKeyboard(&keyboard_);
        document.AddView(&view_);
        document.SetActiveView(&view_, &renderView_);
        using Clock = std::chrono::steady_clock;
        Clock::time_point flightEnd = Clock::now() + std::chrono::milliseconds(1500);
        Clock::time_point flightStart = Clock::now() + std::chrono::milliseconds(500);
        Clock::time_point nextReport = Clock::now();
        while (!stopRequested) {
            const auto now = Clock::now();
            if (flightRequested) {
                flightRequested = 0;
                flightStart = now;
                flightEnd = now + std::chrono::milliseconds(options_.flightMs);
                ages_.clear();
                published_ = 0;
            }
            const bool flying = now >= flightStart && now < flightEnd;
            for (platform::Key key : options_.keys) {
                if (flying) {
                    keyboard_.KeyDown(key, false);
                } else {
                    keyboard_.KeyUp(key);
                }
            }
            if (options_.fire && flying) {
                keyboard_.KeyDown(platform::Key::Ctrl, false);
            } else {
                keyboard_.KeyUp(platform::Key::Ctrl);
            }
            document.ReceiveMessages();
            Age(document);
            document.UpdateObjects();
            document.MovePlayers();
            FireGun(document);
            Count(document);
            if (blastRequested) {
                blastRequested = 0;
                Blast(document);
            }
            Observe(document);
            if (now >= nextReport) {
                Report(document);
                nextReport = now + std::chrono::milliseconds(100);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.frameMs));
        }
        return 0;
    }

  private:
    void FireGun(CKelDoc& document) {
        const uint32_t now = platform::SystemTime();
        if (document.TriggerHeld() && now - lastGunShot_ > kGunInterval) {
            lastGunShot_ = now;
            document.FireGun();
        }
    }

    // Right after the receive step: how far behind its owner each peer's state is.
    void Age(CKelDoc& document) {
        const uint32_t now = platform::SystemTime();
        for (const auto& [id, player] : document.Players()) {
            if (player == document.LocalPlayer() || player->LastAcceptedStamp() == 0) continue;
            ages_[id].Add(now - player->LastAcceptedStamp());
        }
    }

    // The own state blocks, and since when this program hosts.
    void Count(CKelDoc& document) {
        if (const CDirectPlayer* self = document.LocalPlayer()) {
            const uint32_t stamp = self->State().stamp;
            if (stamp != lastStamp_) {
                if (published_ == 0) firstStamp_ = stamp;
                ++published_;
                lastStamp_ = stamp;
            }
        }
        const platform::NetSession* session = TheSessionManager.m_pDirectPlay.get();
        const bool hosting = session && session->Hosting();
        if (hosting && !hosting_) hostingSince_ = platform::SystemTime();
        hosting_ = hosting;
    }

    // A homing missile at the named player, launched 150 units from it on the way toward this
    // craft, where the space is open.
    void Blast(CKelDoc& document) {
        const CDirectPlayer* self = document.LocalPlayer();
        if (!self) return;
        const Vec3 from = MatrixRow(self->State().matrix, 3);
        for (const auto& [id, player] : document.Players()) {
            if (player->ShortName() != options_.blastAt) continue;
            const Vec3 at = MatrixRow(player->State().matrix, 3);
            Vec3 back = from - at;
            const float length = std::sqrt(Dot(back, back));
            back = length > 1 ? back * (1.0f / length) : Vec3{1, 0, 0};
            document.CreateHMissile(0, PlayerTargetKey(id), at + back * 150.0f, back * -350.0f);
        }
    }

    void Observe(CKelDoc& document) {
        for (const auto& [id, player] : document.Players()) {
            const float s = ShieldSum(*player);
            auto [it, fresh] = lowest_.try_emplace(id, s);
            if (!fresh) it->second = std::min(it->second, s);
        }
        for (const CGameObject* object : TheObjectManager->Objects())
            seen_.insert({object->Owner(), object->TypeId()});
    }

    void Report(CKelDoc& document) {
        const std::string temporary = options_.report + ".new";
        {
            std::ofstream out(temporary);
            if (CDirectPlayer* self = document.LocalPlayer()) {
                out << "self " << self->Id();
                WriteState(out, self->State());
                out << '\n';
            }
            for (const auto& [id, player] : document.Players()) {
                if (player == document.LocalPlayer()) continue;
                out << "player " << id << ' ' << player->ShortName();
                WriteState(out, player->State());
                out << ' ' << lowest_[id] << ' ' << (player->ShipInstance() ? 1 : 0) << '\n';
            }
            for (const auto& [id, shields] : lowest_)
                out << "hurt " << id << ' ' << shields << '\n';
            for (const auto& [owner, type] : seen_)
                out << "seen " << owner << ' ' << type << '\n';
            out << "hosts " << document.Received().hostChanges << '\n';
            int ships = 0;
            for (const ObjectInstance* i = FirstInstance(document.World()); i; i = i->next)
                ++ships;
            out << "ships " << ships << '\n';
            out << "now " << platform::SystemTime() << '\n';
            const double interval =
                published_ > 1 ? double(lastStamp_ - firstStamp_) / double(published_ - 1) : 0.0;
            out << "publish " << published_ << ' ' << interval << '\n';
            for (const auto& [id, ages] : ages_) {
                out << "age " << id << ' ' << ages.total << ' ' << ages.Percentile(50) << ' '
                    << ages.Percentile(90) << ' ' << ages.oldest << ' ' << ages.latest << '\n';
            }
            out << "hosting " << (hosting_ ? 1 : 0) << ' ' << hostingSince_ << '\n';
            if (const platform::NetSession* session = TheSessionManager.m_pDirectPlay.get()) {
                const platform::NetCounters c = session->Counters();
                out << "net " << session->Port() << ' ' << c.dropped << ' ' << c.bytesSent << ' '
                    << c.bytesReceived << '\n';
            }
            const ReceiveCounters& r = document.Received();
            out << "refused "
                << r.shortRecords + r.badNumbers + r.wrongKind + r.ownId + r.repeatedCreates +
                       r.badSystemMessages + r.unknownMessages
                << '\n';
        }
        std::filesystem::rename(temporary, options_.report);
    }

    Options options_;
    platform::Keyboard keyboard_;
    FocusedView view_;
    RenderView renderView_{};
    std::map<uint32_t, float> lowest_;
    std::set<std::pair<uint32_t, uint16_t>> seen_;
    std::map<uint32_t, AgeHistogram> ages_;
    uint32_t lastGunShot_ = 0;
    uint32_t published_ = 0;
    uint32_t firstStamp_ = 0;
    uint32_t lastStamp_ = 0;
    bool hosting_ = false;
    uint32_t hostingSince_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    std::string fly = "yaw";
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--fire") options.fire = true;
        if (i + 1 == arguments.size()) continue;
        const std::string& value = arguments[i + 1];
        if (a == "--report") options.report = value;
        if (a == "--blast-at") options.blastAt = value;
        if (a == "--fly") fly = value;
        if (a == "--frame") options.frameMs = std::stoi(value);
        if (a == "--flight") options.flightMs = std::stoi(value);
        if (a == "--keep-alive") options.keepAliveMs = uint32_t(std::stoul(value));
    }
    options.keys = FlightKeys(fly);
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGUSR1, [](int) { blastRequested = 1; });
    std::signal(SIGUSR2, [](int) { flightRequested = 1; });
    TheSessionManager.SetCommandLine(arguments);
    // A peer that vanishes is noticed within the keep-alive.
    TheSessionManager.m_config.timings.keepAliveMs = options.keepAliveMs;
    // Made first, so that its view outlives the document.
    Peer peer(std::move(options));
    CKelDoc document;
    if (!document.OnNewDocument()) return 1;
    return peer.Run(document);
}
