// One headless game started as if by a lobby (the program's --host/--join/--player/--port), its
// frames run without a view: receive, objects, players. It flies a scripted control for a second
// at the start and again on SIGUSR2; on SIGUSR1 it fires a homing missile at the craft of the
// player named by --blast-at; SIGTERM ends it as the program ends. Every 100 ms it rewrites
// the --report file with what it knows:
//   self ID X Y Z FX FY FZ
//   player ID NAME X Y Z FX FY FZ LOWEST-SHIELDS SHIP   (every peer; LOWEST since it appeared)
//   hurt ID LOWEST-SHIELDS                               (every player ever held, itself included)
//   seen OWNER TYPE                                      (every game object ever held)
//   hosts N                                              (host changes heard)
//   ships N                                              (object instances in the world)
#include <signal.h>

#include <algorithm>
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

platform::Key FlightKey(const std::string& name) {
    if (name == "thrust") return platform::Key::A;
    if (name == "back") return platform::Key::Z;
    return platform::Key::Left;
}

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
    Peer(std::string report, std::string blastAt, platform::Key key)
        : report_(std::move(report)), blastAt_(std::move(blastAt)), key_(key) {}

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
                flightEnd = now + std::chrono::milliseconds(1000);
            }
            if (now >= flightStart && now < flightEnd) {
                keyboard_.KeyDown(key_, false);
            } else {
                keyboard_.KeyUp(key_);
            }
            document.ReceiveMessages();
            document.UpdateObjects();
            document.MovePlayers();
            if (blastRequested) {
                blastRequested = 0;
                Blast(document);
            }
            Observe(document);
            if (now >= nextReport) {
                Report(document);
                nextReport = now + std::chrono::milliseconds(100);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

  private:
    // A homing missile at the named player, launched 150 units from it on the way toward this
    // craft, where the space is open.
    void Blast(CKelDoc& document) {
        const CDirectPlayer* self = document.LocalPlayer();
        if (!self) return;
        const Vec3 from = MatrixRow(self->State().matrix, 3);
        for (const auto& [id, player] : document.Players()) {
            if (player->ShortName() != blastAt_) continue;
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
        const std::string temporary = report_ + ".new";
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
        }
        std::filesystem::rename(temporary, report_);
    }

    std::string report_;
    std::string blastAt_;
    platform::Key key_;
    platform::Keyboard keyboard_;
    FocusedView view_;
    RenderView renderView_{};
    std::map<uint32_t, float> lowest_;
    std::set<std::pair<uint32_t, uint16_t>> seen_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string report = "report.txt", blastAt, fly = "yaw";
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--report") report = arguments[i + 1];
        if (arguments[i] == "--blast-at") blastAt = arguments[i + 1];
        if (arguments[i] == "--fly") fly = arguments[i + 1];
    }
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGUSR1, [](int) { blastRequested = 1; });
    std::signal(SIGUSR2, [](int) { flightRequested = 1; });
    TheSessionManager.SetCommandLine(arguments);
    // A peer that vanishes is noticed within a second.
    TheSessionManager.m_config.timings.keepAliveMs = 1000;
    // Made first, so that its view outlives the document.
    Peer peer(report, blastAt, FlightKey(fly));
    CKelDoc document;
    if (!document.OnNewDocument()) return 1;
    return peer.Run(document);
}
