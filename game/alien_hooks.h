// What the weapons ask of the enemies. Until the enemies exist nothing answers: there is no
// alien manager, no alien can be found and damage reaches no alien. The enemies install their
// own answers here.
#pragma once

#include <cstdint>

#include "engine/vector.h"

struct ObjectInstance;

// One live alien as the seeking missiles see it.
struct LiveAlien {
    uint32_t objectId = 0;
    Vec3 position{};
};

class AlienHooks {
  public:
    virtual ~AlienHooks() = default;

    // An alien manager exists (single player only).
    virtual bool Exists() const { return false; }
    // The live aliens in the manager's order: false when there is none (more).
    virtual bool FirstLiveAlien(LiveAlien& /*alien*/) { return false; }
    virtual bool NextLiveAlien(LiveAlien& /*alien*/) { return false; }
    // The live alien with the object id: false when there is none.
    virtual bool FindLiveAlien(uint32_t /*objectId*/, LiveAlien& /*alien*/) { return false; }
    // The aim point of the live alien with the object id: its position led by one tick of its
    // velocity. False when no live alien has it.
    virtual bool TargetPosition(uint32_t /*objectId*/, Vec3& /*point*/) { return false; }
    // Area damage at a point to every alien.
    virtual void ApplyBlast(float /*x*/, float /*y*/, float /*z*/, float /*radius*/) {}
    virtual void ApplyHit(float /*x*/, float /*y*/, float /*z*/, float /*radius*/,
                          int32_t /*elapsed*/) {}
    // A gun round hit the instance: the alien it belongs to, if any, takes the amount.
    virtual void DamageByInstance(ObjectInstance* /*instance*/, float /*amount*/) {}
};

// The hooks every call goes to; the empty answers while none are installed.
AlienHooks& Aliens();
// Installs hooks that outlive their installation; nullptr restores the empty answers.
void SetAlienHooks(AlienHooks* hooks);
