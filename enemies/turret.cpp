/*
 * Runs a fixed gun that follows the player and fires once its barrel is nearly in line. The
 * constructor turns the mount angles into a frame and keeps its up row as baseUp, the axis for
 * later yaw. On a tick TurretThink picks the heading and may shoot, then AimTurret takes the pitch
 * off the frame, yaws it and puts the new pitch on. angles.x must match the pitch held in the
 * frame, because the next tick removes it by that value.
 */
#include "enemies/turret.h"

#include <algorithm>

#include "enemies/alien_manager.h"
#include "enemies/alien_math.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/random.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/sound_events.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kRecoilTime = 5.0f;

// The mount of a turret without world object: hanging, on either wall or standing.
float RandomMountPitch() {
    // Five of the eight values stand the turret upright; each other mount has one.
    switch (Rand() & 7) {
        case 0:
            return kPi;
        case 1:
            return -kPi / 2;
        case 2:
            return kPi / 2;
        default:
            return 0;
    }
}

}  // namespace

CTurret::CTurret(ObjectInstance* alienInstance) : CTurretBase("turret", alienInstance) {
    objectId = int32_t(TheDocument->NextObjectId());
    if (instance) {
        angles = {instance->angleX, instance->angleY, instance->angleZ};
    } else {
        angles = {RandomMountPitch(), 0, 0};
    }
    SetIdentity(frame);
    UndoRotations(frame, CosSinFromAngle(angles.x), CosSinFromAngle(angles.y),
                  CosSinFromAngle(angles.z));
    // The mount's pitch is now part of frame and baseUp. From here on angles.x is the barrel's
    // elevation from the mount, and a value left in it would be taken off the frame on the first
    // tick.
    angles.x = 0;
    baseUp = MatrixRow(frame, 1);
    heading = MatrixRow(frame, 2);
    latSpeed = 0;
    latAccel = 0;
    rotSpeed = 0.075f;
    rotAccel = 0.009375f;
    mass = 9.0e9f;
    gravity = 0;
    velocity = {0, 0, 0};
    SetState(&CTurret::TurretThink, "turret");
    Spawn(TurretTemplate);
    recoilTarget = 0;
}

void CTurret::Tick() {
    if (!TickPrologue()) return;
    (this->*stateHandler)();
    AimTurret();
    ShowFrame();
}

void CTurret::TurretThink() {
    if (aimState >= 0) heading = Normalize(PlayerPosition + wanderOffset - position);
    if (reloadCountdown != 0) {
        // Sight is not tested while reloading, so a turret that was aiming keeps following the
        // player, hidden or not, until the countdown ends.
        reloadCountdown = std::max(reloadCountdown - kTickMs, 0);
    } else if (!PlayerVisible) {
        aimState = -1;
    } else {
        aimState = 0;
        const Vector3 d = Normalize(PlayerPosition - position);
        // Uses the player's true direction without wanderOffset, so the wander can hold the barrel
        // off the firing line.
        if (Dot(MatrixRow(frame, 2), d) > kFireCosine) FireAtPlayer();
    }
    // The barrel runs back in five ticks after a shot and forward again; at rest the time
    // alternates between 0 and -1, which the instance's key lookup holds at its first key.
    if (animTime < recoilTarget) {
        animTime += 1;
        if (animTime > 4.9f) {
            animTime = kRecoilTime;
            // From 0 the fifth step reaches 5. Clearing the target makes the comparison above fail
            // on the next tick, which starts the way back.
            recoilTarget = 0;
        }
    } else {
        animTime -= 1;
    }
}

void CTurret::FireAtPlayer() {
    reloadCountdown = kReloadMs;
    recoilTarget = kRecoilTime;
    // The hit is applied directly, with no projectile; without a TickPlayer the reload, recoil and
    // sound still happen.
    if (TickPlayer) TickPlayer->ApplyRangedDamage(position.x, position.y, position.z, damage * 10);
    Sounds().PlayGunsAt(position.x, position.y, position.z);
}

void CTurret::AimTurret() {
    const Vector3 right = MatrixRow(frame, 0);
    // Forward with the pitch left out, since the right row stays perpendicular to baseUp.
    const Vector3 level = Cross(right, baseUp);
    const PitchYaw target = AnglesOfDirection(right, baseUp, level, heading);
    // A heading beyond the elevation limit leaves the barrel at the limit while the yaw goes on.
    targetAngles = {std::clamp(target.pitch, -kMaxElevation, kMaxElevation), target.yaw, 0};
    RotateAboutVector(frame, &right, CosSinFromAngle(-angles.x));
    // The yaw target is already relative to the facing.
    angleRates.y = StepAngle(targetAngles.y, 0, angleRates.y, rotAccel, rotSpeed);
    angleRates.x = StepAngle(targetAngles.x, angles.x, angleRates.x, rotAccel, rotSpeed);
    angles.x = WrapAngle(angles.x + angleRates.x);
    angles.y = WrapAngle(angles.y - angleRates.y);
    RotateAboutVector(frame, &baseUp, CosSinFromAngle(angleRates.y));
    // Read again because the yaw has moved the right row; pitching about the old one would tilt
    // the barrel sideways.
    const Vector3 turnedRight = MatrixRow(frame, 0);
    RotateAboutVector(frame, &turnedRight, CosSinFromAngle(angles.x));

    // Makes the rows unit length and perpendicular again, so that rounding from the repeated
    // rotations does not build up.
    const Vector3 r = Normalize(MatrixRow(frame, 0));
    const Vector3 up0 = MatrixRow(frame, 1);
    const Vector3 up = Normalize(up0 - r * Dot(up0, r));
    SetMatrixRow(frame, 0, r);
    SetMatrixRow(frame, 1, up);
    SetMatrixRow(frame, 2, Cross(r, up));
    SetMatrixRow(frame, 3, position);
}

void CTurret::TakeDamage(float amount, int32_t blast) {
    alerted = 1;
    // Makes the next think turn toward the player even when unseen; once reloaded and still
    // without sight, it drops back to -1.
    aimState = 0;
    hitPoints -= amount;
    // Exactly 0 hit points survives.
    if (hitPoints < 0) DieOf(blast);
}

void CTurret::Die() {
    TheDocument->CreateAlienDeath(0, this, 0);
    dead = 1;
}

void CTurret::DieByBlast() {
    TheDocument->CreateAlienDeath(0, this, 1);
    dead = 1;
}
