// The whole frame of the game view at 640 x 480 without its presentation, split by the frame's
// steps and beside a memset of the frame timed in the same run: a single-player game on the demo
// world with every enemy alerted (and too tough to die, so that all of them stay in the frame),
// missiles, explosions and falling debris kept in flight, the cockpit, the HUD with its radar,
// the homing missile's target tracking and the gun's muzzle flashes; and a network game with the
// craft of 15 peers made and moved by their state blocks. Each frame moves the clock by 40 ms,
// the enemies' tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/game_view.h"
#include "demo_game.h"
#include "enemies/alien_manager.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/scene_node.h"
#include "free_udp_port.h"
#include "game/direct_player.h"
#include "game/frame_steps.h"
#include "game/game_document.h"
#include "game/missile_object.h"
#include "game/object_manager.h"
#include "game/player_state.h"
#include "platform/app.h"
#include "platform/net_session.h"
#include "platform/net_wire.h"
#include "render/render_stats.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kFrameMs = 40;
constexpr int kTopUpFrames = 8;  // frames between new missiles, explosions and debris
// Untimed frames first, so that the fight has its full share of objects (debris lives up to
// 10 s); then a fixed number of timed frames, the same in every run.
constexpr int kWarmUpFrames = 250;
constexpr int kTimedFrames = 500;
constexpr int kPeers = 15;

double Nanoseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
}

constexpr std::array<const char*, kFrameStepCount> kStepNames{
    "receive", "objects", "enemies", "players",       "flashes", "cockpit",
    "gun",     "render",  "targets", "cockpit_parts", "hud",     "muzzle_flashes",
};

// The time of each step of a frame from the end of the one marked before it, the first from
// Begin.
class StepTimes : public FrameStepProbe {
  public:
    StepTimes() { TheFrameStepProbe = this; }
    ~StepTimes() override { TheFrameStepProbe = nullptr; }
    void Begin() {
        ns = {};
        last_ = Clock::now();
    }
    void StepEnded(FrameStep step) override {
        const Clock::time_point now = Clock::now();
        ns[size_t(step)] += Nanoseconds(last_, now);
        last_ = now;
    }
    std::array<double, kFrameStepCount> ns{};

  private:
    Clock::time_point last_;
};

// The times of one frame.
struct FrameTimes {
    std::array<double, kFrameStepCount> steps{};
    double clock = 0, frame = 0, memset = 0;
};

// The median of one time over the frames, in microseconds: frames that another process
// interrupted do not move it far.
template <typename Time>
double MedianMicroseconds(const std::vector<FrameTimes>& frames, Time time) {
    if (frames.empty()) return 0;
    std::vector<double> values;
    values.reserve(frames.size());
    for (const FrameTimes& f : frames)
        values.push_back(time(f));
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle / 1000;
}

// The game and its view as the program has them, the view active so that the keys steer and
// fire, the radar on and the homing missile selected beside the missile, so that the targets
// are tracked in every frame.
struct ViewedGame {
    explicit ViewedGame(AlienMaker maker) : game(maker), view(game.document(), application) {}
    bool Start(const std::vector<std::string>& lobby = {}) {
        if (!view.OnCreate() || !game.Start(lobby)) return false;
        view.OnActivate(true);
        CKelDoc& document = game.document();
        document.SetKeyboard(&application.keyboard());
        document.SelectedPrimary() = kPrimaryMissile | kPrimaryHMissile;
        view.OnOptionsRadar();
        return document.LocalPlayer() != nullptr;
    }
    // The craft at rest at the point, looking along +z, the trigger held.
    void PlaceCraft(Vec3 at) {
        CDirectPlayer& craft = *game.document().LocalPlayer();
        PlayerState start = InitialPlayerState();
        SetMatrixRow(start.matrix, 3, at);
        craft.State() = start;
        place = start;
        shields = craft.Shields();
        hull = craft.Hull();
        application.keyboard().KeyDown(platform::Key::Ctrl, false);
    }
    DemoGame game;
    platform::Application application;
    CKelView view;
    PlayerState place{};
    std::array<float, 4> shields{};
    std::array<float, 4> hull{};
};

// Every few frames a salvo of seeking missiles, an unguided missile, an explosion and debris
// ahead of the craft; the craft kept at its place, where no blast may push it, and its shields
// and hull whole, so that it never dies.
void KeepTheFightGoing(ViewedGame& viewed, int frame) {
    CKelDoc& document = viewed.game.document();
    CDirectPlayer& craft = *document.LocalPlayer();
    craft.State().matrix[12] = viewed.place.matrix[12];
    craft.State().matrix[13] = viewed.place.matrix[13];
    craft.State().matrix[14] = viewed.place.matrix[14];
    std::copy(std::begin(viewed.place.velocity), std::end(viewed.place.velocity),
              craft.State().velocity);
    craft.Shields() = viewed.shields;
    craft.Hull() = viewed.hull;
    if (frame % kTopUpFrames != 0) return;
    const float* m = craft.State().matrix;
    const Vec3 at = MatrixRow(m, 3), forward = MatrixRow(m, 2), right = MatrixRow(m, 0);
    const float side = float((frame / kTopUpFrames) % 5 - 2);
    document.FireSeekMissiles(0, m, false);
    document.CreateMissile(0, at + forward * 30.0f + right * (20.0f * side),
                           (forward + right * (0.1f * side)) * 350.0f);
    const Vec3 blast = at + forward * 250.0f + right * (60.0f * side);
    document.CreateSmallExplosion(0, blast.x, blast.y, blast.z);
    const Vec3 debris = at + forward * 150.0f - right * (40.0f * side);
    for (int i = 0; i < 3; ++i)
        document.CreateFallingPart(0, debris.x, debris.y, debris.z, document.DebrisModel(0),
                                   i == 0);
}

int LiveAliens() {
    int n = 0;
    if (TheAlienManager) {
        AlienBody* cursor = TheAlienManager->FirstLiveAlien();
        while (TheAlienManager->NextLiveAlien(cursor))
            ++n;
    }
    return n;
}

// The world's object instances: every slide collision meets each of them.
int Instances(const WorldModel* world) {
    int n = 0;
    for (const ObjectInstance* instance = FirstInstance(world); instance; instance = instance->next)
        ++n;
    return n;
}

int Missiles() {
    int n = 0;
    for (const CGameObject* object : TheObjectManager->Objects())
        n += dynamic_cast<const CMissileObject*>(object) != nullptr;
    return n;
}

// Frames of the view: before each, outside the timing, the scene's upkeep and the clock's step;
// `beforeFrame` runs inside it, as part of the receive step.
template <typename Upkeep, typename BeforeFrame>
void RunFrames(benchmark::State& state, ViewedGame& viewed, Upkeep upkeep,
               BeforeFrame beforeFrame) {
    CKelDoc& document = viewed.game.document();
    const size_t bytes = size_t(CKelView::kFrameSize.width) * size_t(CKelView::kFrameSize.height);
    std::vector<uint8_t> memsetFrame(bytes);
    StepTimes steps;
    std::vector<FrameTimes> times;
    times.reserve(size_t(state.max_iterations));
    double objects = 0, missiles = 0, instances = 0, aliens = 0, fired = 0, rendered = 0;
    int frame = 0;
    for (; frame < kWarmUpFrames; ++frame) {
        upkeep(frame);
        viewed.game.clock.Advance(kFrameMs);
        AdvanceWorld(document.World(), kFrameMs);
        beforeFrame(frame);
        viewed.view.RenderGameFrame();
    }
    for (auto _ : state) {
        upkeep(frame);
        viewed.game.clock.Advance(kFrameMs);
        const Clock::time_point start = Clock::now();
        AdvanceWorld(document.World(), kFrameMs);
        const Clock::time_point clockEnd = Clock::now();
        steps.Begin();
        beforeFrame(frame);
        viewed.view.RenderGameFrame();
        const Clock::time_point end = Clock::now();
        std::memset(memsetFrame.data(), frame & 0xFF, bytes);
        benchmark::ClobberMemory();
        const Clock::time_point memsetEnd = Clock::now();
        FrameTimes& t = times.emplace_back();
        t.steps = steps.ns;
        t.clock = Nanoseconds(start, clockEnd);
        t.frame = Nanoseconds(start, end);
        t.memset = Nanoseconds(end, memsetEnd);
        state.SetIterationTime(t.frame * 1e-9);
        objects += double(TheObjectManager->Objects().size());
        missiles += Missiles();
        instances += Instances(document.World());
        aliens += LiveAliens();
        fired += viewed.view.GunFired();
        rendered += TheRenderStats.PolygonsRendered;
        ++frame;
    }
    const double n = double(state.iterations());
    const auto average = [&](double sum) { return sum / n; };
    const double frameUs = MedianMicroseconds(times, [](const FrameTimes& t) { return t.frame; });
    const double memsetUs = MedianMicroseconds(times, [](const FrameTimes& t) { return t.memset; });
    state.counters["frame_median_us"] = frameUs;
    state.counters["memset_us"] = memsetUs;
    state.counters["frame_per_memset"] = memsetUs > 0 ? frameUs / memsetUs : 0.0;
    state.counters["world_clock_us"] =
        MedianMicroseconds(times, [](const FrameTimes& t) { return t.clock; });
    for (size_t i = 0; i < size_t(kFrameStepCount); ++i) {
        state.counters[std::string(kStepNames[i]) + "_us"] =
            MedianMicroseconds(times, [i](const FrameTimes& t) { return t.steps[i]; });
    }
    state.counters["objects"] = average(objects);
    state.counters["missiles"] = average(missiles);
    state.counters["instances"] = average(instances);
    state.counters["aliens"] = average(aliens);
    state.counters["flash_frames"] = average(fired);
    state.counters["polygons_rendered"] = average(rendered);
}

void BM_GameFrame(benchmark::State& state) {
    ViewedGame viewed(&MakeAlertedEnemy);
    if (!viewed.Start() || !AlienManager()) {
        state.SkipWithError("the single-player game did not start");
        return;
    }
    // Too tough to die: every enemy stays in the frame for the whole run.
    for (CAlien* alien = AlienManager()->head; alien; alien = alien->next)
        alien->health = 1e9f;
    viewed.PlaceCraft(kArenaPlace);
    RunFrames(
        state, viewed, [&](int frame) { KeepTheFightGoing(viewed, frame); }, [](int) {});
}
BENCHMARK(BM_GameFrame)->UseManualTime()->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);

// The peers' craft in three rows of five across the hangar ahead of the craft, each circling
// its own point at 60 units a second, its state block stamped with the frame's time.
PlayerState PeerState(int peer, int frame) {
    PlayerState s = InitialPlayerState();
    const float angle = 0.05f * float(frame) + float(peer);
    const Vec3 centre{-120.0f + 60.0f * float(peer % 5), -150.0f + 50.0f * float(peer / 5), 100.0f};
    const Vec3 at = centre + Vec3{std::cos(angle), 0, std::sin(angle)} * 48.0f;
    SetMatrixRow(s.matrix, 3, at);
    s.velocity[0] = -std::sin(angle) * 2.4f;
    s.velocity[2] = std::cos(angle) * 2.4f;
    s.stamp = platform::SystemTime();
    return s;
}

// Ids the session has not given: above the local player's.
uint32_t PeerId(const CKelDoc& document, int peer) {
    return document.LocalPlayer()->Id() + 1 + uint32_t(peer);
}

void BM_NetworkGameFrame(benchmark::State& state) {
    ViewedGame viewed(&MakeEnemy);
    const std::string port = std::to_string(FreeUdpPort());
    if (!viewed.Start({"--host", "Bench", "--player", "pilot", "--port", port}) ||
        !viewed.game.document().IsNetworkGame()) {
        state.SkipWithError("the network game did not start");
        return;
    }
    CKelDoc& document = viewed.game.document();
    for (int peer = 0; peer < kPeers; ++peer) {
        platform::NetSystemMessage created;
        created.kind = platform::kNetSysCreatePlayer;
        created.playerType = platform::kNetPlayerTypePlayer;
        created.player = PeerId(document, peer);
        const PlayerStateBytes block = EncodePlayerState(PeerState(peer, 0));
        created.data.assign(block.begin(), block.end());
        created.shortName = "peer" + std::to_string(peer);
        const std::vector<uint8_t> bytes = platform::EncodeSystemMessage(created);
        document.OnSystemMessage(bytes.data(), uint32_t(bytes.size()));
    }
    if (document.Players().size() != size_t(kPeers + 1)) {
        state.SkipWithError("the peers were not made");
        return;
    }
    viewed.PlaceCraft({0, -100, -200});
    RunFrames(
        state, viewed, [&](int frame) { KeepTheFightGoing(viewed, frame); },
        [&](int frame) {
            for (int peer = 0; peer < kPeers; ++peer) {
                const PlayerStateBytes block = EncodePlayerState(PeerState(peer, frame + 1));
                document.OnPlayerDataChanged(PeerId(document, peer), block.data(),
                                             kPlayerStateSize);
            }
        });
    state.counters["peers"] = double(document.Players().size() - 1);
}
BENCHMARK(BM_NetworkGameFrame)
    ->UseManualTime()
    ->Iterations(kTimedFrames)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
