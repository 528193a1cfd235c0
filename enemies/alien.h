// The root of every enemy: its engine instance and frame, position, velocity and steering goal,
// the tuning read from its world object, the sight test, the wander of the goal, turning toward
// the travel, movement through the world, contacts, pushes and the state handler that runs its
// behaviour. Velocities are units per 40 ms tick; y grows downward.
#pragma once

#include <cstdint>

#include "enemies/alien_keywords.h"
#include "game/alien_roster.h"

struct ObjectDefinition;
class CDirectPlayer;

class CAlien : public AlienBody {
  public:
    using StateHandler = void (CAlien::*)();

    // Reads the name of the instance's world object; the alien stays dead until Spawn.
    explicit CAlien(ObjectInstance* instance);
    // Deletes the instance.
    virtual ~CAlien();
    CAlien(const CAlien&) = delete;
    CAlien& operator=(const CAlien&) = delete;

    // Once, after every alien of the game exists.
    virtual void Setup() {}
    // One 40 ms step; concrete ticks begin with TickPrologue.
    virtual void Tick();
    virtual void UpdateEscortOffset() {}
    // The manager tells every alien still listed which alien is about to be deleted.
    virtual void OnAlienRemoved(CAlien* /*removed*/) {}
    // The contact response at the position the world pushed the alien to.
    virtual void OnCollision(const Vector3* resolvedPosition);
    // The alien made no headway.
    virtual void OnBlocked();
    // Nothing once the alien is dead, so that a death is never repeated.
    void Damage(float amount, int32_t blast);
    virtual void Die() = 0;
    virtual void DieByBlast() = 0;

    // Places the alien at its instance, or makes the instance from the template at `position`,
    // then sizes it and reads its tuning. 1 when it has an instance afterwards, else 0.
    int32_t Spawn(ObjectDefinition* templ);
    // Steps 1 to 9 of every tick: the sight test, the early end for an unseen, unalerted, far
    // alien (false), the distance to the player and the wander of the goal.
    bool TickPrologue();
    void Orient();
    void MoveWithCollision();
    void Push(const Vector3* direction, float force);
    void LocalToWorld(Vector3* out, const Vector3* local) const;
    // The frame at the position, handed to the instance.
    void ShowFrame();
    void NoState() {}

    // A state change: the handler of the alien's own class runs once per tick from the next
    // tick on; its name identifies the state in hashes and logs.
    template <class Alien>
    void SetState(void (Alien::*handler)(), const char* name) {
        stateHandler = static_cast<StateHandler>(handler);
        stateName = name;
    }

    CAlien* next = nullptr;
    const char* name = nullptr;  // the world object's "name", owned by the instance
    float frame[16];
    StateHandler stateHandler = &CAlien::NoState;
    const char* stateName = "none";
    Vector3 heading{0, 0, 0};
    Vector3 goal{0, 0, 0};
    Vector3 wanderOffset{0, 0, 0};
    Vector3 constraintCentre{0, 0, 0};
    float constraintRadius = -1.0f;  // negative: free
    int32_t blockedCountdown = 1000;
    float animTime = 0;
    float radius = 0;
    float heightRatio = 1;
    float latAccel = kDefaultLatAccel;
    float latSpeed = kDefaultLatSpeed;
    float rotAccel = kDefaultRotAccel;
    float rotSpeed = kDefaultRotSpeed;
    float mass = kDefaultMass;
    float bounce = kDefaultBounce;
    float gravity = kDefaultGravity;
    float damage = kDefaultDamage;
    float reload = kDefaultReload;
    float brave = kDefaultBrave;
    float health = kDefaultHealth;
    int32_t iq = kDefaultIq;
    int32_t sightCountdown;
    int32_t alerted = 0;
    int32_t playerVisible = 0;

  protected:
    // The concrete damage of a living alien.
    virtual void TakeDamage(float amount, int32_t blast) = 0;
    // Health less the amount, and alerted; below 0 the alien dies and true is returned.
    bool LoseHealth(float amount, int32_t blast);
    // The death of a blast, or of a hit.
    void DieOf(int32_t blast);

  private:
    void SetCollisionRadius(float r);
};

// Set by the manager before the ticks of an update and by the alien that ticks; read by every
// state handler.
extern Vector3 PlayerPosition;
extern CDirectPlayer* TickPlayer;
extern int32_t PlayerVisible;
extern float PlayerDistance;  // at least 0.5
// 0.01 x the radius of the first alien of the run whose tick wandered; set once.
extern float WanderStep;
extern bool WanderStepSet;
