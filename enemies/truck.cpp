/*
 * Runs the truck's tick and its three states. Patrol and escort set a goal and heading, while
 * waiting only watches for the player. Steering then changes the velocity, the frame is turned to
 * suit it, and gravity comes in before the collision move.
 */
#include "enemies/truck.h"

#include <cmath>

#include "enemies/alien_manager.h"
#include "enemies/alien_math.h"
#include "engine/matrix.h"
#include "game/game_document.h"

namespace {

constexpr float kStandingTurn = 0.15f;
constexpr float kWatchRange = 75.0f;

}  // namespace

CTruck::CTruck(ObjectInstance* alienInstance) : CWalker("truck", alienInstance) {
    Start({kHealth, kLatSpeed, kLatAccel, kRotSpeed, kMass, kBounce}, TruckTemplate);
    SetState(&CTruck::PatrolState, "patrol");
}

void CTruck::Setup() {
    ChooseFirstState({static_cast<StateHandler>(&CTruck::WaitState), "wait",
                      static_cast<StateHandler>(&CTruck::EscortState), "escort",
                      static_cast<StateHandler>(&CTruck::PatrolState), "patrol", 4});
}

void CTruck::Tick() {
    // Comes before the prologue so that a tick cut short there still counts with the leader.
    CountFollowers();
    if (!TickPrologue()) return;
    (this->*stateHandler)();
    SteerTruck();
    OrientTruck();
    ApplyGravity();
    MoveWithCollision();
    ShowFrame();
}

void CTruck::PatrolState() {
    const Vector3 target = FollowEdge();
    heading = FlatDirection(target - position);
    goal = {target.x, position.y, target.z};
}

void CTruck::WaitState() {
    if (PlayerDistance < kWatchRange && PlayerVisible) SetState(&CTruck::PatrolState, "patrol");
}

void CTruck::EscortState() {
    EscortStep({false, true, nullptr});
}

void CTruck::SteerTruck() {
    // An escort goal is renewed only about once a second, so its height is brought level with the
    // truck again on each tick.
    goal.y = position.y;
    SteerTowardGoal(true);
}

void CTruck::OrientTruck() {
    const Vector3 p = Normalize(velocity * 2 + heading);
    const Vector3 forward = MatrixRow(frame, 2);
    // Three parts of the present facing to one of the wanted direction soften the turn.
    const Vector3 s = Normalize({3 * forward.x + p.x, 0, 3 * forward.z + p.z});
    // Standing still the factor is 0.15 x 0.3 = 0.045; at a forward speed of 1 it is 0.345. The
    // sideways part of s is 0 once the truck is in line.
    const float rate = -(std::fabs(Dot(forward, velocity)) + kStandingTurn) *
                       Dot(MatrixRow(frame, 0), s) * rotSpeed;
    TurnAboutUp(rate);
    Orthonormalize(frame);
    SetMatrixRow(frame, 3, position);
}

void CTruck::TakeDamage(float amount, int32_t blast) {
    LoseHealth(amount, blast);
}

void CTruck::Die() {
    TheDocument->CreateAlienDeath(0, this, 0);
    // Only marks the truck as dead; nothing here frees it or unlinks it.
    dead = 1;
}

void CTruck::DieByBlast() {
    TheDocument->CreateAlienDeath(0, this, 1);
    dead = 1;
}
