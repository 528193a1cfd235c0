// The cost of the enemies' tick on the demo world: every enemy of the world and the extra ships
// and men on the paths, every one alerted so that each runs its whole tick, beside a 640 x 480
// frame of the world from the craft's start; one rejoining of the demo's path graph; the dearest
// man, attacking a craft it cannot see, which rejoins the graph every tick; and one hunting
// drone's tick.
#include <benchmark/benchmark.h>

#include <chrono>

#include "demo_game.h"
#include "enemies/alien.h"
#include "enemies/alien_kinds.h"
#include "enemies/alien_manager.h"
#include "enemies/drone.h"
#include "enemies/enemy_maker.h"
#include "enemies/man.h"
#include "enemies/turret.h"
#include "engine/matrix.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/player_state.h"
#include "render/render_frame.h"
#include "render_world_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Game {
    Game() : game(&MakeAlertedEnemy) {
        if (game.Start()) document = &game.document();
    }
    DemoGame game;
    CKelDoc* document = nullptr;
};

Game& TheGame() {
    static Game game;
    return game;
}

int AlienCount() {
    int n = 0;
    for (const CAlien* alien = AlienManager()->head; alien; alien = alien->next)
        ++n;
    return n;
}

// One 640 x 480 frame from the craft's start, looking along +z.
double FrameNanoseconds(int frames) {
    RenderView view;
    FenceFrame frame(view, 640, 480);
    PlaceTestView(view, {0, -100, 0}, 0, 0);
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i)
        RenderFrame(TheGame().document->World(), view);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / frames;
}

// Ticks of the whole manager, each timed alone after `beforeTick`, with the counters per alien;
// the mean tick in nanoseconds.
template <typename BeforeTick>
double TimeTicks(benchmark::State& state, BeforeTick beforeTick) {
    double tickNs = 0;
    for (auto _ : state) {
        beforeTick();
        const auto start = Clock::now();
        AlienManager()->UpdateAliens(kTickMs);
        tickNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    const double perTick = tickNs / double(state.iterations());
    state.counters["aliens"] = AlienCount();
    state.counters["ns_per_alien"] = perTick / AlienCount();
    return perTick;
}

void BM_AlienTick(benchmark::State& state) {
    if (!TheGame().document || !AlienManager()) {
        state.SkipWithError("the demo world did not load");
        return;
    }
    const double frameNs = FrameNanoseconds(20);
    const double perTick = TimeTicks(state, [] {});
    state.counters["frame_us"] = frameNs / 1000;
    state.counters["tick_per_frame"] = perTick / frameNs;
}
BENCHMARK(BM_AlienTick)->Unit(benchmark::kMicrosecond);

// A turret rejoining the graph: the nearest node in sight among the demo's nodes.
void BM_Repath(benchmark::State& state) {
    CTurret* turret = nullptr;
    if (TheGame().document && AlienManager()) {
        for (CAlien* alien = AlienManager()->head; alien && !turret; alien = alien->next)
            turret = dynamic_cast<CTurret*>(alien);
    }
    if (!turret) {
        state.SkipWithError("the demo world has no turret");
        return;
    }
    for (auto _ : state) {
        turret->Repath();
        benchmark::DoNotOptimize(turret->edgeIndex);
    }
    state.counters["nodes"] = AlienManager()->graph.nodeCount;
}
BENCHMARK(BM_Repath);

// A man attacking a craft out of its sight: the state rejoins the graph in every tick.
void BM_BlindAttackingMan(benchmark::State& state) {
    CMan* man = nullptr;
    if (TheGame().document && AlienManager()) {
        for (CAlien* alien = AlienManager()->head; alien && !man; alien = alien->next)
            man = dynamic_cast<CMan*>(alien);
    }
    if (!man) {
        state.SkipWithError("the demo world has no man");
        return;
    }
    man->SetState(&CMan::AttackState, "attack");
    for (auto _ : state) {
        man->playerVisible = 0;
        man->sightCountdown = 24;
        man->alerted = 1;
        man->Tick();
        benchmark::DoNotOptimize(man->edgeIndex);
    }
    state.counters["nodes"] = AlienManager()->graph.nodeCount;
}
BENCHMARK(BM_BlindAttackingMan)->Unit(benchmark::kMicrosecond);

// The guard drone hunting the craft in front of it: its decisions, steering, flight and move.
void BM_HuntingDroneTick(benchmark::State& state) {
    CDrone* drone = nullptr;
    if (TheGame().document && AlienManager()) {
        for (CAlien* alien = AlienManager()->head; alien && !drone; alien = alien->next)
            drone = dynamic_cast<CDrone*>(alien);
    }
    CDirectPlayer* craft = TheGame().document ? TheGame().document->LocalPlayer() : nullptr;
    if (!drone || !craft) {
        state.SkipWithError("the demo world has no drone");
        return;
    }
    const Vector3 start = drone->position;
    for (auto _ : state) {
        state.PauseTiming();
        drone->position = start;
        drone->velocity = {0, 0, 0};
        drone->alerted = 1;
        drone->thinkCountdown = 0;
        drone->SetState(&CFlyer::HuntState, "hunt");
        PlayerPosition = start + Vector3{0, 0, 150};
        SetMatrixRow(craft->State().matrix, 3, PlayerPosition);
        TickPlayer = craft;
        state.ResumeTiming();
        drone->Tick();
        benchmark::DoNotOptimize(drone->goal);
    }
}
BENCHMARK(BM_HuntingDroneTick);

// The same tick with the craft in the fight at the arena's south end, where the ships, the drone
// and the turrets see it, shoot and launch; the craft kept there whole between the ticks. Last,
// as it changes the enemies for any benchmark after it.
void BM_AlienTickInFight(benchmark::State& state) {
    CDirectPlayer* craft = TheGame().document ? TheGame().document->LocalPlayer() : nullptr;
    if (!craft || !AlienManager()) {
        state.SkipWithError("the demo world did not load");
        return;
    }
    PlayerState place = InitialPlayerState();
    SetMatrixRow(place.matrix, 3, kArenaPlace);
    const auto shields = craft->Shields();
    const auto hull = craft->Hull();
    const double perTick = TimeTicks(state, [&] {
        craft->State() = place;
        craft->Shields() = shields;
        craft->Hull() = hull;
    });
    state.counters["tick_us"] = perTick / 1000;
}
BENCHMARK(BM_AlienTickInFight)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
