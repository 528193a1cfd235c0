/*
 * Loading finds the models, builds the path graph, spawns the aliens onto a singly linked list and
 * only then sets them up. Each update turns elapsed time into whole ticks and carries the rest
 * over in TickRemainder. A death only marks an alien: it stays listed until RunTick has ticked it,
 * unlinked it, told the others and deleted it. Lookups and blasts between ticks can therefore meet
 * dead aliens and have to skip them.
 */
#include "enemies/alien_manager.h"

#include <algorithm>
#include <limits>
#include <new>

#include "enemies/alien_kinds.h"
#include "enemies/alien_math.h"
#include "enemies/alien_properties.h"
#include "engine/collision.h"
#include "engine/matrix.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "game/direct_player.h"
#include "game/door_pass.h"
#include "game/game_document.h"

int32_t DoorCountdown = kDoorPassMs;
int32_t TickRemainder = 0;
ObjectDefinition* TurretTemplate = nullptr;
ObjectDefinition* ManTemplate = nullptr;
ObjectDefinition* TruckTemplate = nullptr;
ObjectDefinition* DroneTemplate = nullptr;
ObjectDefinition* HMissileTemplate = nullptr;
ObjectDefinition* ShipTemplate = nullptr;
ObjectDefinition* ReadyTemplate = nullptr;
HmiFrameTable HmiFrames;

namespace {

WorldModel* World() {
    return TheDocument ? TheDocument->World() : nullptr;
}

// The kind a world object becomes: by its "type", else by its model; false for none.
bool KindOfInstance(const ObjectInstance& instance, AlienKind& kind, bool& parked) {
    parked = false;
    const char* typeText = LookupProperty(KEY_TYPE, instance.properties);
    // A missing type gives -1, and an unknown word gives a hash that matches no kind; both fall
    // through to the choice by model.
    const int32_t type = typeText ? KeywordId(typeText) : -1;
    if (type == KEY_MAN) {
        kind = AlienKind::Man;
    } else if (type == KEY_DRONE) {
        kind = AlienKind::Drone;
    } else if (type == KEY_TRUCK) {
        kind = AlienKind::Truck;
    } else if (type == KEY_SHIP) {
        kind = AlienKind::Ship;
    } else if (type == KEY_TURRET) {
        kind = AlienKind::Turret;
    } else if (type == KEY_NONE) {
        // The type "none" makes a truck that SpawnFromWorld then leaves without speed or
        // acceleration.
        kind = AlienKind::Truck;
        parked = true;
    } else {
        const ObjectDefinition* model = instance.definition;
        // Templates are null when their model was not found, so a null model would otherwise match
        // the first missing one.
        if (!model) return false;
        if (model == ManTemplate) {
            kind = AlienKind::Man;
        } else if (model == TruckTemplate) {
            kind = AlienKind::Truck;
        } else if (model == DroneTemplate) {
            kind = AlienKind::Drone;
        } else if (model == ShipTemplate || model == ReadyTemplate) {
            kind = AlienKind::Ship;
        } else if (model == TurretTemplate) {
            kind = AlienKind::Turret;
        } else {
            return false;
        }
    }
    return true;
}

CAlien* Make(AlienKind kind, ObjectInstance* instance) {
    const AlienMaker maker = InstalledAlienMaker();
    return maker ? maker(kind, instance) : nullptr;
}

}  // namespace

CAlienManager* AlienManager() {
    // The cast also gives null when there is no roster at all.
    return dynamic_cast<CAlienManager*>(TheAlienManager);
}

AlienRoster* CreateAlienManager() {
    return new (std::nothrow) CAlienManager;
}

void CAlienManager::LoadAliens() {
    TurretTemplate = FindDefinition("turret.3ds");
    ManTemplate = FindDefinition("drugie.3ds");
    TruckTemplate = FindDefinition("truck.3ds");
    DroneTemplate = FindDefinition("drone.3ds");
    HMissileTemplate = FindDefinition("hmissile.3ds");
    HmiFrames = {};
    if (TheDocument) TheDocument->LoadFrameSequence("!hmi_", HmiFrames.frames, HmiFrames.count);
    ShipTemplate = FindDefinition("ship.3ds");
    ReadyTemplate = FindDefinition("ready.3ds");
    // The list is dropped, not deleted, so the aliens of an earlier game must be gone by now. The
    // templates above and the graph below have to exist before the spawns, which compare models
    // and need edges.
    head = nullptr;
    graph.BuildPathGraph(World());
    MatrixPush();
    SpawnFromWorld();
    SpawnExtraAliens();
    // A separate pass after all spawning, so that a Setup can find any other alien, whichever was
    // made first.
    for (CAlien* alien = head; alien; alien = alien->next)
        alien->Setup();
    MatrixPop();
}

void CAlienManager::Enlist(CAlien* alien) {
    if (!alien) return;
    // One that has no instance could not be placed: nothing may meet it in the list.
    if (!alien->instance) {
        delete alien;
        return;
    }
    // Adding at the front makes the list run from the newest alien to the oldest, which is also
    // the order of the ticks.
    alien->next = head;
    head = alien;
}

void CAlienManager::SpawnFromWorld() {
    WorldModel* world = World();
    if (!world) return;
    for (ObjectInstance* instance = FirstInstance(world); instance;) {
        // Taken before the maker gets the instance, so the walk does not depend on what happens to
        // it there.
        ObjectInstance* following = instance->next;
        AlienKind kind;
        bool parked;
        if (KindOfInstance(*instance, kind, parked)) {
            CAlien* alien = Make(kind, instance);
            if (alien && parked) {
                // Zeroed after the maker has returned, because spawning reads the tuning from the
                // properties and would overwrite earlier values.
                alien->latAccel = 0;
                alien->latSpeed = 0;
                alien->rotAccel = 0;
                alien->rotSpeed = 0;
            }
            Enlist(alien);
        }
        instance = following;
    }
}

void CAlienManager::SpawnExtraAliens() {
    // Without edges they would stand at the no-position marker.
    if (graph.edgeCount == 0) return;
    if (ShipTemplate || ReadyTemplate) {
        for (int32_t i = 0; i < kExtraShips; ++i)
            Enlist(Make(AlienKind::Ship, nullptr));
    }
    if (ManTemplate) {
        for (int32_t i = 0; i < kExtraMen; ++i)
            Enlist(Make(AlienKind::Man, nullptr));
    }
}

void CAlienManager::TellRemoved(CAlien* removed) {
    // Dead ones too: a dead follower still ticks once and must not reach a deleted leader.
    for (CAlien* alien = head; alien; alien = alien->next)
        alien->OnAlienRemoved(removed);
}

void CAlienManager::RunTick() {
    CAlien* previous = nullptr;
    for (CAlien* alien = head; alien;) {
        // Read before the tick, as the alien may be deleted below.
        CAlien* following = alien->next;
        // A dead alien is ticked too. One killed by an alien ahead of it in the list goes in this
        // same pass; one killed by an alien behind it stays until the next tick.
        alien->Tick();
        if (alien->dead) {
            (previous ? previous->next : head) = following;
            // Already unlinked, so the alien is not told of its own removal, and still allocated,
            // so the others can compare the pointer.
            TellRemoved(alien);
            delete alien;
        } else {
            previous = alien;
        }
        alien = following;
    }
}

void CAlienManager::UpdateAliens(int32_t elapsed) {
    // The subtraction is done in 64 bits and held at this floor, so a huge elapsed time cannot
    // wrap the countdown round to a positive value.
    constexpr int64_t kLowest = std::numeric_limits<int32_t>::min() + int64_t(kDoorPassMs);
    DoorCountdown = int32_t(std::max(int64_t(DoorCountdown) - elapsed, kLowest));
    if (DoorCountdown <= 0) {
        // Adding the period, rather than setting it, keeps the overshoot: 10 ms left and 16 ms
        // elapsed give -6, then 1994. At most one pass runs per update; after a long gap the
        // countdown can stay at or below 0, and the next update makes another.
        DoorCountdown += kDoorPassMs;
        DoorPass& doors = Doors();
        doors.ResetDoors();
        for (CAlien* alien = head; alien; alien = alien->next) {
            if (alien->IsLive()) {
                doors.OpenDoorsNear(alien->position.x, alien->position.y, alien->position.z,
                                    alien->radius);
            }
        }
        doors.ApplyDoors();
    }
    // With 30 ms carried over and 100 ms elapsed, t is 130: three ticks run and 10 ms remain. The
    // remainder is below 40, so t is at most 439 and an update runs no more than ten ticks.
    const int32_t t = std::clamp(elapsed, 0, kMaxTickTime) + TickRemainder;
    MatrixPush();
    TickPlayer = TheDocument ? TheDocument->LocalPlayer() : nullptr;
    // Without a local player the last known position stays in place.
    if (TickPlayer) PlayerPosition = MatrixRow(TickPlayer->State().matrix, 3);
    if (t < kTickMs) {
        TickRemainder = t;
    } else {
        for (int32_t i = 0; i < t / kTickMs; ++i)
            RunTick();
        TickRemainder = t - kTickMs * (t / kTickMs);
    }
    MatrixPop();
}

void CAlienManager::DeleteAllAliens() {
    while (CAlien* alien = head) {
        // The head moves on first, so only the aliens that remain are told.
        head = alien->next;
        TellRemoved(alien);
        delete alien;
    }
}

CAlien* CAlienManager::FindAlienByTargetKey(uint32_t low, uint32_t high) {
    // Only a key with a zero high half and a nonzero low half can name an alien.
    if ((low == 0 && high == 0) || high != 0) return nullptr;
    for (CAlien* alien = head; alien; alien = alien->next) {
        // A dead match ends the search with null.
        if (uint32_t(alien->objectId) == low) return alien->dead ? nullptr : alien;
    }
    return nullptr;
}

CAlien* CAlienManager::FirstLiveAlien() {
    CAlien* alien = head;
    while (alien && !alien->IsLive())
        alien = alien->next;
    return alien;
}

AlienBody* CAlienManager::NextLiveAlien(AlienBody*& cursor) {
    // Every body on the list is one of this manager's aliens.
    CAlien* alien = static_cast<CAlien*>(cursor);
    while (alien && !alien->IsLive())
        alien = alien->next;
    // The cursor already points past the alien returned, so the caller may go on after that one is
    // gone, but not after the one the cursor holds has been deleted.
    cursor = alien ? alien->next : nullptr;
    return alien;
}

int32_t CAlienManager::DamageAlienByInstance(ObjectInstance* instance, float amount) {
    if (!instance) return 0;
    for (CAlien* alien = head; alien; alien = alien->next) {
        if (alien->instance != instance) continue;
        // The instance is found but its alien is no longer living, so the hit counts as not taken.
        if (!alien->IsLive()) return 0;
        alien->Damage(amount, 0);
        return 1;
    }
    return 0;
}

void CAlienManager::ApplyBlastToAliens(float x, float y, float z, float blastRadius) {
    const Vector3 blast{x, y, z};
    for (CAlien* alien = head; alien;) {
        CAlien* following = alien->next;
        if (!alien->dead) {
            const Vector3 d = blast - alien->position;
            const float reach = blastRadius + alien->radius;
            // The difference of the squares, not of the distances: positive while the centres are
            // closer than the two radii together.
            float q = reach * reach - LengthSquared(d);
            if (q > 0 && !LineOfSight(World(), alien->position.x, alien->position.y,
                                      alien->position.z, x, y, z)) {
                // Blast radius 10, alien radius 2 and distance 8 give 144 - 64 = 80, capped to 10:
                // a push of 30 and damage of 5. At distance 11.9 q is about 2.4, so the effect
                // falls off only close to the edge.
                q = std::min(q, blastRadius);
                // A blast exactly at the alien's position has no direction, and Normalize then
                // pushes along UNIT_Z.
                const Vector3 direction = Normalize(alien->position - blast);
                alien->Push(&direction, 3 * q);
                alien->Damage(0.5f * q, 1);
            }
        }
        alien = following;
    }
}
