// The ground vehicle: drives the path graph like a car, turning faster the faster it moves,
// waits until the craft comes near, escorts a leader, never attacks, and breaks into debris
// without a sound. A parked truck has all its speeds at 0.
#pragma once

#include "enemies/walker.h"

class CTruck : public CWalker {
  public:
    static constexpr float kHealth = 50.0f;
    static constexpr float kLatSpeed = 4.3f;
    static constexpr float kLatAccel = 0.43000004f;  // one float step above 0.43
    static constexpr float kRotSpeed = 0.3f;
    static constexpr float kMass = 35.0f;
    static constexpr float kBounce = 0.05f;

    // Without instance: on an edge of the path "truck", dropped to the floor. Patrols.
    explicit CTruck(ObjectInstance* instance);

    // "escort" without a live leader keeps the patrol, without rejoining the graph.
    void Setup() override;
    void Tick() override;
    void Die() override;
    void DieByBlast() override;

    void PatrolState();
    void WaitState();
    void EscortState();

    void SteerTruck();
    // Yaw at a rate of (forward speed + 0.15) x rotSpeed toward the travel and heading.
    void OrientTruck();

  protected:
    void TakeDamage(float amount, int32_t blast) override;
};
