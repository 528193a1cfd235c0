// Test aliens and the game fixture of the enemies: a document whose single-player game has the
// alien manager, the test aliens made for every kind, a door pass that writes down its calls, a
// view whose enemies switch the test turns, and the enemies' run-long state reset.
#pragma once

#include <string>
#include <vector>

#include "enemies/alien.h"
#include "enemies/alien_kinds.h"
#include "enemies/alien_manager.h"
#include "enemies/enemy_maker.h"
#include "game/door_pass.h"
#include "game/sound_events.h"
#include "game_player_fixture.h"

// An alien that moves with its velocity through the world, writes down what happens to it and
// dies when its health runs out. Made by MakeTestAlien for every kind.
class TestAlien : public CAlien {
  public:
    TestAlien(AlienKind kind, ObjectInstance* instance);
    ~TestAlien() override;

    void Setup() override;
    // The prologue; the state; with `falling`, gravity and fall damage; with `moving`, the move;
    // the frame. A follower counts itself to its leader first.
    void Tick() override;
    void OnAlienRemoved(CAlien* removed) override;
    void OnBlocked() override;
    void Die() override;
    void DieByBlast() override;

    // A state that kills the alien in its own tick.
    void Perish() { Damage(health, 0); }

    AlienKind kind;
    TestAlien* leader = nullptr;
    int followerTally = 0;
    int followerCount = 0;
    bool moving = false;
    bool falling = false;
    int ticks = 0;
    int blocked = 0;
    int deaths = 0;
    std::vector<CAlien*> removedHeard;

  protected:
    void TakeDamage(float amount, int32_t blast) override;
};

// Every set-up, tick and deletion of the test aliens, in order: "setup <id>", "tick <id>" ("tick
// <id> following" while it has a leader) and "delete <id>".
extern std::vector<std::string> AlienEvents;

// The maker of the test aliens; extra aliens stand at the middle of the first edge.
CAlien* MakeTestAlien(AlienKind kind, ObjectInstance* instance);

class RecordingDoors : public DoorPass {
  public:
    void ResetDoors() override { calls.push_back("reset"); }
    void OpenDoorsNear(float x, float y, float z, float radius) override;
    void ApplyDoors() override { calls.push_back("apply"); }
    std::vector<std::string> calls;
};

class SwitchedView : public ActiveView {
  public:
    bool EnemiesActive() const override { return enemies; }
    bool enemies = true;
};

// Resets what the enemies keep for the whole run.
void ResetEnemyRunState();

class EnemyGameTest : public GamePlayerTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The closed room with one sample model of each enemy kind's name.
    GameWorld MakeWorld() const override;

    CAlienManager& Manager() { return *AlienManager(); }
    // The listed aliens, front to back.
    std::vector<TestAlien*> Aliens();
    // Ticks of the manager without the document's clock.
    void RunTicks(int n);

    AlienMaker maker_ = &MakeTestAlien;
    RecordingDoors doors_;
    SwitchedView switched_;
};

// The same on the demo world, with the game's maker unless the test sets another, and the
// sound listener the test gives installed for its run.
class DemoEnemyTest : public EnemyGameTest {
  protected:
    DemoEnemyTest() { maker_ = &MakeEnemy; }
    void SetUp() override;
    void TearDown() override;
    void WriteWorld() override;

    SoundEvents* listener_ = nullptr;
};

// A wall across the closed room in the plane x = 0 that blocks the sight from either side.
void AddSightWall(GameWorld& world);

// A sample-model instance for the world spec.
InstanceSpec EnemyAt(const std::string& model, Vec3 at, std::vector<NamedProperty> properties = {});
