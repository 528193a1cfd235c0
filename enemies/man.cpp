/*
 * Drives a walking soldier through patrol, wait, escort, attack and flight on top of the shared
 * walker step. The states set goal and heading and, except while waiting or fleeing, run the
 * weapon timing. Damage ties them together: it marks the soldier as provoked, which turns a patrol
 * into an attack and shortens the pause between bursts, and it may start a flight. The flight
 * raises the speed fields in place, so its start and end must stay paired.
 */
#include "enemies/man.h"

#include <cmath>

#include "enemies/alien_manager.h"
#include "enemies/alien_math.h"
#include "engine/collision.h"
#include "engine/matrix.h"
#include "engine/random.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/sound_events.h"

namespace {

constexpr float kRandUnit = 0.00003051851f;  // 1 / 32767
constexpr float kFireCosine = 0.72f;
constexpr float kWatchRange = 75.0f;
constexpr float kNearRing = 70.0f, kFarRing = 210.0f, kRingRadius = 140.0f;
constexpr float kAimSpread = 0.05f;
constexpr float kCycleLength = 19.0f, kCycleStep = 3.5f;
constexpr float kFleeBoost = 1.15f, kFleeAccelBoost = 1.05f;
constexpr float kFleeUndo = 0.8695652f, kFleeAccelUndo = 0.952381f;
constexpr float kFleeReach = 5.0f;  // latSpeed per flight point
constexpr float kGiveUpFlight = 100.0f;
constexpr float kSilentHit = 1.1f;

// Milliseconds held to the range of int32 (NaN as 0).
int32_t SaturatedMs(float ms) {
    if (!(ms == ms)) return 0;
    // The float 2147483647.0f is really 2147483648, one above the largest int32, so equality has
    // to saturate too.
    if (ms >= 2147483647.0f) return INT32_MAX;
    if (ms <= -2147483648.0f) return INT32_MIN;
    return int32_t(ms);
}

bool Clear(const Vector3& from, const Vector3& to) {
    const WorldModel* world = TheDocument ? TheDocument->World() : nullptr;
    // LineOfSight answers true when something is in the way, hence the negation.
    return !LineOfSight(world, from.x, from.y, from.z, to.x, to.y, to.z);
}

}  // namespace

CMan::CMan(ObjectInstance* alienInstance) : CWalker("man", alienInstance) {
    Start({kHealth, kLatSpeed, kLatAccel, kRotSpeed, kMass, kBounce}, ManTemplate);
}

void CMan::Setup() {
    ChooseFirstState({static_cast<StateHandler>(&CMan::WaitState), "wait",
                      static_cast<StateHandler>(&CMan::EscortState), "escort",
                      static_cast<StateHandler>(&CMan::PatrolState), "patrol", 4});
}

void CMan::Tick() {
    if (!WalkerStep()) return;
    AdvanceWalkCycle();
    ShowFrame();
}

void CMan::AdvanceWalkCycle() {
    float step = Dot(MatrixRow(frame, 2), velocity) / latSpeed * kCycleStep;
    // Without a walking speed the cycle stands still.
    if (!std::isfinite(step)) step = 0;
    // Adding a full cycle before fmod keeps a backward step from going negative. From 19 a step of
    // 3.5 gives 18 + 3.5 + 19 = 40.5, the remainder 2.5 and so a time of 3.5.
    animTime = std::fmod(step + (animTime - 1) + kCycleLength, kCycleLength) + 1;
}

void CMan::PatrolState() {
    const Vector3 target = FollowEdge();
    // One hit is enough: provoked stays at 0, so each later return to patrol goes on to attack.
    if (provoked >= 0) {
        SetState(&CMan::AttackState, "attack");
        heading = FlatDirection(PlayerPosition - position);
    } else {
        heading = Normalize(target - position);
    }
    // The goal stays at the soldier's own height, so only the horizontal way to the path point
    // counts.
    goal = {target.x, position.y, target.z};
    FireControl();
}

void CMan::WaitState() {
    if (PlayerDistance < kWatchRange && PlayerVisible) SetState(&CMan::AttackState, "attack");
}

void CMan::EscortState() {
    EscortStep({false, true, static_cast<StateHandler>(&CMan::FireControl)});
}

void CMan::AttackState() {
    if (!PlayerVisible) {
        Repath();
        return;
    }
    const float x = float(Rand()) * (float(2 * iq) * brave + 300) * kRandUnit;
    if (x == 0.0f) {
        Repath();
        return;
    }
    // The offset grows with distance, so the aim is off by a similar angle near and far.
    const Vector3 e = wanderOffset * PlayerDistance * kAimSpread;
    const Vector3 aim{PlayerPosition.x + e.x, position.y, PlayerPosition.z + e.z};
    heading = FlatDirection(aim - position);
    goal.y = position.y;
    // Between 70 and 210 the old goal stands. Outside that band the soldier makes for a ring of
    // 140 round the aim point: from 300 it closes in by about 160, from 50 it backs off by about
    // 90.
    if (PlayerDistance > kFarRing || PlayerDistance < kNearRing) {
        goal = aim + Normalize(position - aim) * kRingRadius;
        goal.y = position.y;
    }
    FireControl();
}

bool CMan::Fleeing() const {
    return stateHandler == static_cast<StateHandler>(&CMan::FleeState);
}

// Multiplies by the inverses of the boosts, 1 / 1.15 and 1 / 1.05, so it must run once for each
// boost or the speed drifts.
void CMan::EndFlight() {
    latSpeed *= kFleeUndo;
    latAccel *= kFleeAccelUndo;
}

void CMan::FleeState() {
    Vector3 away = position - PlayerPosition;
    const float length = std::sqrt(LengthSquared(away));
    const float reach = kFleeReach * latSpeed;
    // Standing exactly on the craft gives no direction away from it, so +z is taken.
    away = length < kTinyLength ? Vector3{0, 0, reach} : away * (reach / length);
    const Vector3 p = position + away;
    bool ended = false;
    if (!Clear(position, p)) {
        SetState(&CMan::PatrolState, "patrol");
        EndFlight();
        // Both ways out of the flight can apply in the same tick; the flag keeps the speed from
        // being lowered twice.
        ended = true;
    }
    goal = {p.x, position.y, p.z};
    heading = FlatDirection(p - position);
    if (!PlayerVisible && PlayerDistance > kGiveUpFlight) {
        Repath();
        SetState(&CMan::PatrolState, "patrol");
        if (!ended) EndFlight();
    }
}

void CMan::FireControl() {
    if (shotCooldown != 0) {
        shotCooldown = shotCooldown - kTickMs < 0 ? 0 : shotCooldown - kTickMs;
        return;
    }
    if (!TickPlayer || TickPlayer->IsDead()) return;
    if (burstShots != 0) {
        --burstShots;
        FireAtPlayer();
        return;
    }
    if (!PlayerVisible) return;
    if (Dot(MatrixRow(frame, 2), PlayerPosition - position) / PlayerDistance <= kFireCosine) return;
    // 0, 4 or 8 shots follow the first, each after 110 ms.
    burstShots = (Rand() % 3) * 4;
    FireAtPlayer();
}

void CMan::FireAtPlayer() {
    // Uses TickPlayer without a test: FireControl returns early on null before either of its
    // calls.
    TickPlayer->ApplyRangedDamage(position.x, position.y, position.z, 2 * damage);
    Sounds().PlayChaingunAt(position.x, position.y, position.z);
    const Vector3 muzzle = position + MatrixRow(frame, 2) * (radius + 1) -
                           Normalize(MatrixRow(frame, 0)) * 1.875f -
                           Normalize(MatrixRow(frame, 1)) * 2.0f;
    TheDocument->CreateGunFireMark(TickPlayer->Id(), muzzle.x, muzzle.y, muzzle.z);
    if (burstShots != 0) {
        shotCooldown = kBurstGapMs;
    } else {
        // A reload of 0.2 gives a pause of 2000 ms, halved to 1000 once the soldier has been hit.
        shotCooldown = SaturatedMs(reload * 10000);
        if (provoked >= 0) shotCooldown >>= 1;
    }
}

void CMan::TakeDamage(float amount, int32_t blast) {
    provoked = 0;
    if (LoseHealth(amount, blast)) return;
    // Courage lowers both limits. With brave 0.5 a soldier flees below 2.5 health if its iq is
    // under 105.
    if (health < 10 - 15 * brave && float(iq) < 120 - 30 * brave) {
        // A further hit during the flight must not boost again, since EndFlight undoes one boost
        // only.
        if (!Fleeing()) {
            latSpeed *= kFleeBoost;
            latAccel *= kFleeAccelBoost;
        }
        SetState(&CMan::FleeState, "flee");
    }
    if (amount > kSilentHit && Rand() % 3 == 0)
        Sounds().PlayOwAt(position.x, position.y, position.z);
}

void CMan::Die() {
    Sounds().PlayScreamAt(position.x, position.y, position.z);
    TheDocument->CreateAlienDeath(0, this, 0);
    TheDocument->CreateBloodMark(0, position.x, position.y, position.z);
    dead = 1;
}

// Differs from Die in the last argument of the death and in leaving no blood mark.
void CMan::DieByBlast() {
    Sounds().PlayScreamAt(position.x, position.y, position.z);
    TheDocument->CreateAlienDeath(0, this, 1);
    dead = 1;
}
