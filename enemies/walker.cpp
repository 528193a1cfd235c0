/*
 * Moves an enemy over the ground. In a tick the state handler chooses the goal, then the walker
 * steers, turns its body, takes gravity and moves with collision, in that order, so a new goal
 * acts at once. Position, heading and frame are the state these steps share.
 */
#include "enemies/walker.h"

#include <cmath>

#include "enemies/alien_math.h"
#include "engine/collision.h"
#include "engine/matrix.h"
#include "game/game_document.h"

namespace {

constexpr float kFloorRay = 9.0e9f;
constexpr float kAboveFloor = 32.0f;
constexpr float kNearEdgePoint = 5.0f;  // radii

}  // namespace

// A sloping vector gives less than unit length: (3, 4, 0) becomes (0.6, 0, 0).
Vector3 FlatDirection(const Vector3& v) {
    Vector3 d = Normalize(v);
    d.y = 0;
    return d;
}

CWalker::CWalker(const char* pathName, ObjectInstance* alienInstance)
    : CSquadAlien(pathName, alienInstance) {
    WorldModel* world = TheDocument ? TheDocument->World() : nullptr;
    if (instance || !world) return;
    float x = position.x, y = position.y + kFloorRay, z = position.z;
    WorldPolygon* polygon = nullptr;
    ObjectInstance* hitInstance = nullptr;
    if (RayCast(world, x, y, z, polygon, hitInstance, position.x, position.y, position.z,
                position.x, position.y + kFloorRay, position.z) < 0)
        return;
    // Down is toward greater y, so subtracting lifts the walker off the floor: a hit at y = 500
    // places it at 468. Without a hit it keeps its place.
    position = {x, y - kAboveFloor, z};
    goal = position;
}

void CWalker::Start(const Tuning& tuning, ObjectDefinition* templ) {
    objectId = int32_t(TheDocument->NextObjectId());
    heading = MatrixRow(frame, 2);
    velocity = {0, 0, 0};
    health = tuning.health;
    latSpeed = tuning.latSpeed;
    latAccel = tuning.latAccel;
    rotSpeed = tuning.rotSpeed;
    mass = tuning.mass;
    bounce = tuning.bounce;
    Spawn(templ);
}

bool CWalker::WalkerStep() {
    CountFollowers();
    if (!TickPrologue()) return false;
    (this->*stateHandler)();
    // Levelled after the handler, which may have set a goal at another height.
    goal.y = position.y;
    SteerOnGround();
    OrientOnGround();
    ApplyGravity();
    MoveWithCollision();
    return true;
}

void CWalker::Tick() {
    if (WalkerStep()) ShowFrame();
}

void CWalker::SteerOnGround() {
    SteerTowardGoal();
}

void CWalker::TurnAboutUp(float angle) {
    // The position row is cleared so that the turn does not swing the place around the origin;
    // OrientOnGround writes it back.
    frame[3] = frame[7] = frame[11] = 0;
    SetMatrixRow(frame, 3, {0, 0, 0});
    frame[15] = 1;
    const Vector3 up = MatrixRow(frame, 1);
    RotateAboutVector(frame, &up, CosSinFromAngle(angle));
}

void CWalker::OrientOnGround() {
    const Vector3 forward = MatrixRow(frame, 2);
    // Three parts forward to one part heading, so the body eases round. With forward (0, 0, 1),
    // right (1, 0, 0) and heading (1, 0, 0), w is about (0.32, 0, 0.95) and the turn is -0.32
    // rotSpeed.
    const Vector3 w = Normalize({3 * forward.x + heading.x, 0, 3 * forward.z + heading.z});
    TurnAboutUp(-Dot(MatrixRow(frame, 0), w) * rotSpeed);
    const Vector3 right = Normalize(MatrixRow(frame, 0));
    Vector3 up = MatrixRow(frame, 1);
    // Right is kept, up is made square to it and forward is rebuilt from both, so rounding errors
    // do not skew the frame over many ticks.
    up = Normalize(up - right * Dot(up, right));
    SetMatrixRow(frame, 0, right);
    SetMatrixRow(frame, 1, up);
    SetMatrixRow(frame, 2, Cross(right, up));
    SetMatrixRow(frame, 3, position);
}

Vector3 CWalker::FollowEdge() {
    // Without an edge the place is held: no point far off that the distances would overflow on.
    Vector3 target = position;
    PointOnPath(&target);
    target.y = position.y;
    if (std::sqrt(LengthSquared(position - target)) <= kNearEdgePoint * radius) {
        // The target returned is still the point from before this advance; the next call sees the
        // new one.
        edgeT += edgeStep;
        if (edgeT < 0 || edgeT > 1) ChooseNextEdge();
        blockedCountdown = 1000;
    }
    return target;
}
