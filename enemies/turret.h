// The stationary gun emplacement: a gun that turns in yaw about its mount's up axis and in pitch
// about its own right axis, tracks the local craft while it sees it, fires when its barrel
// points at it, recoils, and dies into debris. It never moves.
#pragma once

#include <cstdint>

#include "enemies/path_alien.h"

// A gun that turns by rates toward target angles. Every turret is a CTurret.
class CTurretBase : public CPathAlien {
  public:
    using CPathAlien::CPathAlien;

    Vector3 angleRates{0, 0, 0};    // per tick: x pitch, y yaw
    Vector3 angles{0, 0, 0};        // x pitch, y yaw; z the world object's z angle
    Vector3 targetAngles{0, 0, 0};  // x pitch, y yaw relative to the current facing
};

class CTurret : public CTurretBase {
  public:
    static constexpr float kHitPoints = 65.0f;
    static constexpr int32_t kReloadMs = 1100;
    static constexpr float kMaxElevation = 0.62831855f;  // pi / 5 above or below the mount
    static constexpr float kFireCosine = 0.97f;          // about 14 degrees off the barrel

    // Without instance: a random mount on an edge of the path "turret".
    explicit CTurret(ObjectInstance* instance);

    // The prologue, the state, the aim and the frame; the turret does not move.
    void Tick() override;
    void Die() override;
    void DieByBlast() override;

    // Tracking, reloading, the fire decision and the recoil.
    void TurretThink();
    void AimTurret();
    void FireAtPlayer();

    int32_t reloadCountdown = 0;   // ms until it may fire; stops at 0
    int32_t aimState = 0;          // 0 tracking the craft, -1 lost it
    float hitPoints = kHitPoints;  // "health" plays no part
    float recoilTarget = 0;        // the animation time the barrel runs toward
    Vector3 baseUp{0, 1, 0};       // the mount's up axis

  protected:
    void TakeDamage(float amount, int32_t blast) override;
};
