// The enemies as the rest of the game sees them. They live in a library above the game's, so the
// document reaches their manager only through this interface, which the program installs.
#pragma once

#include <cstdint>

#include "engine/vector.h"

struct ObjectInstance;

// The part of an enemy that targeting, missiles, the radar and the effect factories read.
struct AlienBody {
    ObjectInstance* instance = nullptr;  // owned by the enemy; null until it is placed
    Vec3 position{0, 0, 0};
    Vec3 velocity{0, 0, 0};  // units per 40 ms tick
    int32_t objectId = 0;    // the low half of its target key; 0: not listed
    int32_t dead = 1;        // until it is placed

    bool IsLive() const { return objectId != 0 && dead == 0; }
};

class AlienRoster {
  public:
    virtual ~AlienRoster() = default;

    // Templates, path graph and spawning, once the world is loaded and before its lines go.
    virtual void LoadAliens() = 0;
    // The door pass and the fixed ticks for the milliseconds of one object update.
    virtual void UpdateAliens(int32_t elapsed) = 0;
    virtual void DrawAliens() = 0;
    // Deletes every enemy; it must run before the roster is deleted.
    virtual void DeleteAllAliens() = 0;

    // The live enemy of an enemy's key (low half its id, high half 0), else null.
    virtual AlienBody* FindAlienByTargetKey(uint32_t low, uint32_t high) = 0;
    // Iteration over the live enemies: cursor = FirstLiveAlien(); while the cursor is not null,
    // NextLiveAlien(cursor) gives the next one (null at the end) and moves the cursor on.
    virtual AlienBody* FirstLiveAlien() = 0;
    virtual AlienBody* NextLiveAlien(AlienBody*& cursor) = 0;

    // A gun's round that hit the instance: 1 when it damaged the enemy shown by it, else 0.
    virtual int32_t DamageAlienByInstance(ObjectInstance* instance, float amount) = 0;
    // Blast damage and push at a point; a hit over time does nothing to enemies.
    virtual void ApplyBlastToAliens(float x, float y, float z, float radius) = 0;
    virtual void ApplyHitToAliens(float x, float y, float z, float radius, int32_t elapsed) = 0;
};

// The roster of the running single-player game; null before one starts and in a network game.
extern AlienRoster* TheAlienManager;

// Makes the roster of a new single-player game; null when memory runs out.
using AlienRosterFactory = AlienRoster* (*)();
// The program installs the enemies' factory; without one a single-player game has no enemies.
void SetAlienRosterFactory(AlienRosterFactory factory);
AlienRosterFactory InstalledAlienRosterFactory();
