// The walking soldier: patrols the path graph, waits, escorts, attacks the local craft with bursts
// of gunfire, flees when badly hurt, plays a walk cycle and dies screaming into debris and a blood
// mark.
#pragma once

#include <cstdint>

#include "enemies/walker.h"

class CMan : public CWalker {
  public:
    static constexpr float kHealth = 15.0f;
    static constexpr float kLatSpeed = 2.25f;
    static constexpr float kLatAccel = 0.39374998f;  // one float step below 0.39375
    static constexpr float kRotSpeed = 0.35f;
    static constexpr float kMass = 7.0f;
    static constexpr float kBounce = 0.2f;
    static constexpr int32_t kBurstGapMs = 110;

    // Without instance: on an edge of the path "man", dropped to the floor.
    explicit CMan(ObjectInstance* instance);

    void Setup() override;
    // The walker tick with the walk cycle before the frame goes to the instance.
    void Tick() override;
    void Die() override;
    void DieByBlast() override;

    void PatrolState();
    void WaitState();
    void EscortState();
    void AttackState();
    void FleeState();

    // The weapon timing: the cooldown, the rest of a burst, or a new burst at a craft in sight
    // within about 44 degrees of the body's forward axis.
    void FireControl();
    void FireAtPlayer();
    // The cycle of 19 units in [1, 20), 3.5 a tick at the forward speed latSpeed.
    void AdvanceWalkCycle();

    int32_t burstShots = 0;    // shots still to fire in the burst
    int32_t shotCooldown = 0;  // ms
    int32_t provoked = -1;     // 0 once damaged

  protected:
    void TakeDamage(float amount, int32_t blast) override;

  private:
    bool Fleeing() const;
    // Undoes the flight's speed boost.
    void EndFlight();
};
