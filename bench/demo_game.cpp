/*
 * Builds and takes down the global state around one game. The constructor sets the clock, seed and
 * enemy factories before it makes the document; the destructor drops the document first, then
 * clears them.
 */
#include "demo_game.h"

#include <cstdlib>
#include <filesystem>

#include "enemies/alien.h"
#include "enemies/alien_manager.h"
#include "engine/engine_data.h"
#include "engine/memory_pool.h"
#include "engine/random.h"
#include "game/alien_roster.h"
#include "game/game_document.h"
#include "multiplayer/session_manager.h"

CAlien* MakeAlertedEnemy(AlienKind kind, ObjectInstance* instance) {
    CAlien* alien = MakeEnemy(kind, instance);
    if (alien) alien->alerted = 1;
    return alien;
}

DemoGame::DemoGame(AlienMaker maker) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::SetTimeSource(&clock);
    SeedRandom(kSeed);
    SetAlienRosterFactory(&CreateAlienManager);
    SetAlienMaker(maker);
    // The copy throws if the target already exists.
    std::filesystem::copy_file(QUELLMARK_DEMO_WORLD, "WORLD.VLT");
    document_ = std::make_unique<CKelDoc>();
}

DemoGame::~DemoGame() {
    document_.reset();
    TheSessionManager.SetCommandLine({});
    SetAlienRosterFactory(nullptr);
    SetAlienMaker(nullptr);
    FreeEngineData();
    PoolShutdown();
    // The clock is a member and dies after this body, so the platform must let go of it here.
    platform::SetTimeSource(nullptr);
}

bool DemoGame::Start(const std::vector<std::string>& lobby) {
    // Set before the new game starts, so that it is in place for OnNewDocument.
    TheSessionManager.SetCommandLine(lobby);
    return document_->OnNewDocument();
}
