// A game on the demo world for the benchmarks, headless: the world the build writes copied into a
// scratch directory, a fixed seed and a clock that moves only when the benchmark moves it. The
// game is single player with the enemies the maker makes, or the network game a lobby's command
// line asks for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "enemies/enemy_maker.h"
#include "game_world_fixture.h"
#include "platform/clock.h"

#include "engine/vector.h"

class CKelDoc;

// The arena's south end, looking north (+z) at the ships, the guard drone and the turrets.
inline constexpr Vec3 kArenaPlace{0, -100, 730};

// The game's own enemies, alerted so that each runs its whole tick.
CAlien* MakeAlertedEnemy(AlienKind kind, ObjectInstance* instance);

class DemoGame {
  public:
    static constexpr uint32_t kSeed = 19;

    // The world loaded; the game starts with Start.
    explicit DemoGame(AlienMaker maker = &MakeEnemy);
    ~DemoGame();
    DemoGame(const DemoGame&) = delete;
    DemoGame& operator=(const DemoGame&) = delete;

    // The new game: single player, or the lobby's network game (e.g. "--host", NAME, "--player",
    // NAME, "--port", PORT). False when it did not start.
    bool Start(const std::vector<std::string>& lobby = {});

    CKelDoc& document() { return *document_; }
    platform::ManualClock clock{100000};

  private:
    ScratchDirectory directory_;
    std::unique_ptr<CKelDoc> document_;
};
