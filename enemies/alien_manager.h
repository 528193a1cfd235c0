// The owner of every enemy of a single-player game and of the path graph they move on: it spawns
// them from the world, runs them in fixed 40 ms ticks, lets the living open doors and answers
// the lookups, the gun's hits and the blasts.
#pragma once

#include <array>
#include <cstdint>

#include "enemies/alien.h"
#include "enemies/path_graph.h"
#include "game/alien_roster.h"

struct ObjectDefinition;
struct Texture;

inline constexpr int32_t kTickMs = 40;
inline constexpr int32_t kMaxTickTime = 400;  // ms of one update; the rest is dropped
inline constexpr int32_t kDoorPassMs = 2000;
inline constexpr int32_t kExtraShips = 3;
inline constexpr int32_t kExtraMen = 7;
// Every index the frame-sequence loader accepts for "!hmi_": 0 to 30.
inline constexpr int32_t kHmiFrameSlots = 31;

class CAlienManager : public AlienRoster {
  public:
    CAlienManager() = default;
    // The aliens must have gone with DeleteAllAliens.
    ~CAlienManager() override = default;
    CAlienManager(const CAlienManager&) = delete;
    CAlienManager& operator=(const CAlienManager&) = delete;

    void LoadAliens() override;
    void UpdateAliens(int32_t elapsed) override;
    void DrawAliens() override {}
    void DeleteAllAliens() override;

    CAlien* FindAlienByTargetKey(uint32_t low, uint32_t high) override;
    CAlien* FirstLiveAlien() override;
    AlienBody* NextLiveAlien(AlienBody*& cursor) override;
    int32_t DamageAlienByInstance(ObjectInstance* instance, float amount) override;
    void ApplyBlastToAliens(float x, float y, float z, float radius) override;
    void ApplyHitToAliens(float, float, float, float, int32_t) override {}

    void PointOnEdge(Vector3* out, int32_t edge, float t) const { graph.PointOnEdge(out, edge, t); }
    // One enemy for each world object of a known type or model, in the world's order; then the
    // extra ships and men on the path graph. Each new alien goes in front of the list.
    void SpawnFromWorld();
    void SpawnExtraAliens();

    CAlien* head = nullptr;
    PathGraph graph;

  private:
    // Lists a made alien, or deletes one that could not be placed.
    void Enlist(CAlien* alien);
    // Tells every alien still listed, dead or not, that the alien is about to be deleted.
    void TellRemoved(CAlien* removed);
    void RunTick();
};

// The running game's manager, or null; the program installs no other roster.
CAlienManager* AlienManager();
// The roster factory the program installs: a new manager, null when memory runs out.
AlienRoster* CreateAlienManager();

// Kept from one game to the next within a run.
extern int32_t DoorCountdown;  // ms to the next door pass
extern int32_t TickRemainder;  // ms not yet used by a whole tick

// The enemy models, found by file name; null when the archive lacks one.
extern ObjectDefinition* TurretTemplate;
extern ObjectDefinition* ManTemplate;
extern ObjectDefinition* TruckTemplate;
extern ObjectDefinition* DroneTemplate;
extern ObjectDefinition* HMissileTemplate;
extern ObjectDefinition* ShipTemplate;
extern ObjectDefinition* ReadyTemplate;

struct HmiFrameTable {
    std::array<Texture*, kHmiFrameSlots> frames{};
    int32_t count = 0;
};
extern HmiFrameTable HmiFrames;
