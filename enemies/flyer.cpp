/*
 * Runs a flyer as a state machine on top of a simple flight model. In each tick the current state
 * sets a goal and a heading; steering turns the goal into velocity, orientation turns the body
 * toward the heading, and the move and the frame follow. Patrol, escort and search look for the
 * craft through NoticePlayer, which starts the hunt; the hunt hands over to charge or strafe, and
 * both come back to it on arrival. Losing sight leads to the search, and Repath leads back to the
 * leader or the path.
 */
#include "enemies/flyer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "enemies/alien_manager.h"
#include "enemies/alien_math.h"
#include "enemies/signed_random.h"
#include "engine/collision.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/random.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/sound_events.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kNoticeNear = 305.0f;
constexpr float kNoticeFar = 800.0f;
constexpr int32_t kConeGateMs = 10000;
constexpr int32_t kRepathMs = 20000;
constexpr int32_t kSearchThinkMs = 250;
constexpr int32_t kBurstPauseMs = 320;
constexpr float kChargeBeyond = 270.0f;
constexpr float kChargeShort = 200.0f;
constexpr float kCloseIn = 50.0f;
constexpr float kCircleTurn = 0.15f;
constexpr float kCircleRadius = 200.0f;
constexpr float kCircleNear = 75.0f;
constexpr float kWaitNotice = 100.0f;
constexpr float kLeash = 64.0f;  // radii to the escort point before it returns to its leader

// By angle a about the vertical axis: x' = x cos a + z sin a, z' = z cos a - x sin a.
Vector3 TurnAboutVertical(const Vector3& v, float angle) {
    const CosSin cs = CosSinFromAngle(angle);
    return {v.x * cs.c + v.z * cs.s, v.y, v.z * cs.c - v.x * cs.s};
}

Vector3 WithLength(const Vector3& v, float length) {
    const float squared = LengthSquared(v);
    // A vector this short has no usable direction, so +z stands in and the division by its length
    // is avoided.
    if (squared < kTinyLength) return {0, 0, length};
    return v * (length / std::sqrt(squared));
}

}  // namespace

// The numbers are held by reference and must outlive the flyer; the tuning values among them are
// copied into its own fields.
CFlyer::CFlyer(const Numbers& flyerNumbers, ObjectInstance* alienInstance)
    : CSquadAlien("ship", alienInstance), numbers(flyerNumbers) {
    health = numbers.health;
    latSpeed = numbers.latSpeed;
    latAccel = numbers.latAccel;
    rotSpeed = numbers.rotSpeed;
    mass = numbers.mass;
    gravity = numbers.gravity;
}

int32_t CFlyer::Saturated(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t CFlyer::TruncSaturated(double value) {
    // Only NaN differs from itself; clamp would let it through to a cast that is undefined for it.
    if (!(value == value)) return 0;
    return int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

void CFlyer::Setup() {
    holdPoint_ = position;
    ChooseFirstState({static_cast<StateHandler>(&CFlyer::WaitState), "wait",
                      static_cast<StateHandler>(&CFlyer::EscortState), "escort",
                      static_cast<StateHandler>(&CFlyer::PatrolState), "patrol",
                      numbers.escortHeight});
}

// The state must run before the flight steps, which use the goal and heading it sets. Followers
// are counted even in a tick that the prologue cuts short.
void CFlyer::Tick() {
    CountFollowers();
    if (!TickPrologue()) return;
    ApplyGravity();
    (this->*stateHandler)();
    SteerInFlight();
    OrientInFlight();
    MoveWithCollision();
    ShowFrame();
}

void CFlyer::SteerInFlight() {
    // The aim point lies a fifth of the way to the goal: 100 units off gives 20. Subtracting the
    // velocity as well makes the push a correction, which turns into braking as the goal comes
    // near.
    const Vector3 target = (goal + position * 4) * 0.2f;
    Vector3 d = target - (position + velocity);
    const float length = std::sqrt(LengthSquared(d));
    if (length >= kTinyLength) {
        d = LimitedPush(d, length, true);
        const Vector3 right = MatrixRow(frame, 0), up = MatrixRow(frame, 1),
                      forward = MatrixRow(frame, 2);
        float k;
        if (Dot(velocity, d) > 0) {
            const float ahead = Dot(forward, d);
            // Facing decides how much of the push counts. For a unit push straight along forward
            // the factor is 1 x 1 x (1 + 3) x 0.25 = 1, and parts along the up or right axis lower
            // it.
            k = (1 - 0.3f * std::fabs(Dot(up, d))) * (1 - 0.2f * std::fabs(Dot(right, d))) *
                (ahead + 3) * 0.25f;
            // A push clearly off the forward line keeps a quarter of its strength and is turned a
            // little at random, so the flyer has to swing round before it gathers speed.
            if (ahead < 0.96f) {
                k *= 0.25f;
                d = TurnAboutVertical(d, SignedRandom(0.01f) * kTwoPi);
            }
        } else {
            // A push against the present motion is weaker and depends little on facing: a unit
            // push gives 16 x 0.0625 x 0.33 = 0.33 along forward and about 0.29 straight backward.
            k = (1 - 0.1f * std::fabs(Dot(right, d))) * (Dot(forward, d) + 15) * 0.0625f * 0.33f;
        }
        d = d * k;
    }
    // The drag of 3 percent a tick also bounds the speed: under a constant push d it settles near
    // 0.97 / 0.03, about 32 times d.
    velocity = (velocity + d) * 0.97f;
}

void CFlyer::OrientInFlight() {
    // Below a speed of about 1.3 the travel direction is left out, so a nearly still flyer turns
    // by its heading alone.
    const Vector3 travel = LengthSquared(velocity) > 1.75f ? velocity * 0.95f : Vector3{0, 0, 0};
    const Vector3 a = Normalize(travel + heading);
    const Vector3 right = MatrixRow(frame, 0), up = MatrixRow(frame, 1);
    // Eight parts of the present forward axis to one of the wanted direction keep each tick's turn
    // small. The roll then takes twice the yaw, which banks the body in a turn.
    const Vector3 b = Normalize(MatrixRow(frame, 2) * 8 + a);
    const float pitch = Dot(up, b) * rotSpeed * 0.8f;
    const float yaw = -Dot(right, b) * rotSpeed;
    const float roll = 0.65f * right.y * rotSpeed + 2 * yaw;
    RotateAboutOwnAxes(frame, CosSinFromAngle(pitch), CosSinFromAngle(yaw), CosSinFromAngle(roll));
    SetMatrixRow(frame, 3, position);
}

bool CFlyer::Arrived() const {
    return !(LengthSquared(position - goal) > radius * radius);
}

void CFlyer::BeginHunt() {
    lastKnownPosition = PlayerPosition;
    SetState(&CFlyer::HuntState, "hunt");
    // A goal left from the previous state is dropped unless it is within a radius; the flyer
    // coasts two steps ahead until HuntState picks a new one.
    if (LengthSquared(goal - position) > radius * radius) goal = position + velocity * 2;
}

void CFlyer::GoSearching() {
    SetState(&CFlyer::SearchState, "search");
    goal = lastKnownPosition + wanderOffset;
    heading = Normalize(goal - position);
}

// Notices in two ways. When the countdown runs out, a craft nearer than 305 is noticed whatever
// the facing or sight, and the countdown restarts. While it is between 0 and 10000 ms, a visible
// craft inside the view cone and nearer than 800 is noticed at once.
void CFlyer::NoticePlayer() {
    if (!TickPlayer || TickPlayer->IsDead()) return;
    const float facing = Dot(MatrixRow(frame, 2), PlayerPosition - position) / PlayerDistance;
    const int32_t inView = facing >= viewConeCos ? PlayerVisible : 0;
    thinkCountdown = Saturated(int64_t(thinkCountdown) - kTickMs);
    if (thinkCountdown < 0) {
        if (PlayerDistance < kNoticeNear) BeginHunt();
        const int32_t spread = Rand() % 700;
        // With a drone's scale of 40 and an iq of 100 the reset is 80 x 40 = 3200 ms plus up to
        // 699; a higher iq checks more often.
        thinkCountdown = Saturated(spread + (180 - int64_t(iq)) * numbers.noticeScale);
    } else if (thinkCountdown < kConeGateMs && PlayerDistance < kNoticeFar && inView) {
        BeginHunt();
    }
}

// The order matters: a running cooldown blocks everything, then the rest of a burst goes out
// without a new aim or sight test, and only a new burst has to pass the checks below.
void CFlyer::FireControl() {
    if (shotCooldown != 0) {
        shotCooldown = std::max(shotCooldown - kTickMs, 0);
        return;
    }
    if (burstShots != 0) {
        --burstShots;
        FireAtPlayer();
        return;
    }
    if (!TickPlayer || TickPlayer->IsDead()) {
        Repath();
        return;
    }
    if (!PlayerVisible) return;
    const PlayerState& craft = TickPlayer->State();
    const Vector3 lead =
        PlayerPosition + Vector3{craft.velocity[0], craft.velocity[1], craft.velocity[2]};
    // Set before the cone and line tests, so a flyer that cannot fire yet still turns toward the
    // lead point.
    heading = Normalize(lead + wanderOffset - position);
    const Vector3 rel = lead - position;
    const Vector3 forward = MatrixRow(frame, 2);
    if (Dot(forward, rel) / PlayerDistance < viewConeCos) return;
    const float tolerance = craft.radius / 0.96f;
    const float t = Dot(forward, rel);
    // The nearest point of the forward ray.
    const Vector3 nearest = t >= 0 ? forward * (t / LengthSquared(forward)) : Vector3{0, 0, 0};
    // For a lead point behind the flyer nearest stays zero, so the test compares its whole
    // distance with the tolerance.
    if (LengthSquared(rel - nearest) < tolerance * tolerance && shotCooldown == 0) FireOnLine();
}

void CFlyer::FireAtPlayer() {
    // The rest of a burst gets here before FireControl has tested the player, so the pointer can
    // be null.
    if (TickPlayer)
        TickPlayer->ApplyRangedDamage(position.x, position.y, position.z,
                                      numbers.gunScale * damage);
    Sounds().PlayGunsAt(position.x, position.y, position.z);
    const Vector3 muzzle = position + MatrixRow(frame, 2) * (radius + 1) -
                           MatrixRow(frame, 0) * (0.3f * radius) +
                           MatrixRow(frame, 1) * (0.3f * radius);
    const CDirectPlayer* local = TheDocument ? TheDocument->LocalPlayer() : nullptr;
    if (local) TheDocument->CreateGunFireMark(local->Id(), muzzle.x, muzzle.y, muzzle.z);
    // The count is already lowered for this shot. A drone's burst of 3 extra shots has three gaps
    // of 320 ms, and after the last shot a pause of 400 to 800 ms times reload.
    if (burstShots != 0) {
        shotCooldown = kBurstPauseMs;
    } else {
        const int32_t pause = Rand() % numbers.pauseRange + numbers.pauseBase;
        shotCooldown = TruncSaturated(double(pause) * reload);
    }
}

// Leaves the hunt first for lost sight, a leader too far off or a random loss of interest.
// Otherwise it charges from afar, hops, circles to a point around the craft, or keeps its goal and
// just fires.
void CFlyer::HuntState() {
    goal = goal + MatrixRow(frame, 2) * 0.5f;
    if (!PlayerVisible) {
        GoSearching();
        return;
    }
    goal = goal + wanderOffset * 0.025f;
    lastKnownPosition = PlayerPosition;
    if (leader &&
        std::sqrt(LengthSquared(leader->position + escortOffset - position)) > kLeash * radius) {
        SetState(&CFlyer::EscortState, "escort");
        return;
    }
    // Taken as unsigned; 0, reachable only with a negative courage, never gives up.
    const uint32_t giveUp = uint32_t(int64_t(TruncSaturated(double(brave) * 800)) +
                                     8 * int64_t(iq) + 900);
    // With brave 0.5 and iq 100 the divisor is 400 + 800 + 900 = 2100, so the flyer gives up in
    // about one tick of 2100.
    const int32_t giveUpDraw = Rand();
    if (giveUp != 0 && uint32_t(giveUpDraw) % giveUp == 0) {
        Repath();
        return;
    }
    heading = Normalize(PlayerPosition + wanderOffset * (0.05f * PlayerDistance) - position);

    int32_t k;
    bool judge = !alerted;
    if (!judge) {
        const int32_t courageDraw = Rand();
        // For draws up to 32767 an alerted flyer with brave 1 passes about half the time, and one
        // with brave below 0.5 does not pass.
        judge = float(courageDraw) * brave / 32767.0f >= 0.5f;
    }
    if (judge && PlayerDistance > kChargeBeyond) {
        // The goal is 200 short of the craft on the line to the flyer; since a charge starts
        // beyond 270, it lies at least 70 ahead.
        goal = PlayerPosition + Normalize(position - PlayerPosition) * kChargeShort;
        SetState(&CFlyer::ChargeState, "charge");
        FireControl();
        return;
    }
    if (judge && !(PlayerDistance < kCloseIn)) {
        const int32_t draw = Rand();
        // With brave 0.5 and iq 100 k runs from 0 to about 455. A drone hops at 0 or 1 and circles
        // at 2 to 5; anything higher keeps the goal, so new manoeuvres are rare.
        k = TruncSaturated(double(draw) * (150 * double(brave) + 480 - iq) / 32767);
        if (k >= numbers.hopFrom && k < numbers.hopBelow) {
            Vector3 hop;
            hop.z = SignedRandom(numbers.hopSpread.z);
            hop.y = SignedRandom(numbers.hopSpread.y);
            hop.x = SignedRandom(numbers.hopSpread.x);
            goal = position + hop;
            SetState(&CFlyer::ChargeState, "charge");
            FireControl();
            return;
        }
        if (k > 5) {
            FireControl();
            return;
        }
    } else {
        // An unconvinced or very close flyer always circles; of the values 1 to 4, a drone strafes
        // on 1 and 2 and charges on 3 and 4.
        k = (Rand() & 3) + 1;
    }

    Vector3 b = position - PlayerPosition;
    // The circling point is turned 54 degrees about the craft, one way in a fifth of the draws and
    // the other way in the rest, with a small random change.
    float turn = Rand() % 5 == 2 ? kCircleTurn : -kCircleTurn;
    turn += SignedRandom(0.05f);
    b = TurnAboutVertical(b, turn * kTwoPi);
    const int32_t widen = Rand();
    if ((widen & 7) == 0 || PlayerDistance < kCircleNear) b = WithLength(b, kCircleRadius);
    b = b + PlayerPosition;

    const Vector3 wanted = b;
    // The flyer's own radius is zero during the cast so that it does not stand in its own ray, and
    // must be restored right after.
    if (instance) instance->collisionRadius = 0;
    RayCastWorld(TheDocument ? TheDocument->World() : nullptr, position.x, position.y, position.z,
                 b.x, b.y, b.z);
    if (instance) instance->collisionRadius = radius;
    if (std::fabs(b.x - wanted.x) >= kTinyLength || std::fabs(b.y - wanted.y) >= kTinyLength ||
        std::fabs(b.z - wanted.z) >= kTinyLength)
        b = PlayerPosition + (b - PlayerPosition) * 0.9f;

    // If the ray changed the point, it has by now been drawn a tenth of the way toward the craft,
    // off the obstacle.
    goal = b;
    if (k <= numbers.strafeUpTo) {
        SetState(&CFlyer::StrafeState, "strafe");
    } else {
        SetState(&CFlyer::ChargeState, "charge");
    }
    // Fires last because FireControl may leave the hunt through Repath when the craft is dead; a
    // state set afterwards would undo that.
    FireControl();
}

// Unlike ChargeState, this neither turns to the craft nor fires on the way.
void CFlyer::StrafeState() {
    if (Arrived()) {
        BeginHunt();
    } else if (!PlayerVisible) {
        GoSearching();
    }
}

void CFlyer::ChargeState() {
    if (Arrived()) {
        BeginHunt();
    } else if (PlayerVisible) {
        heading = Normalize(PlayerPosition - position);
        FireControl();
    } else {
        GoSearching();
    }
}

void CFlyer::SearchState() {
    goal = lastKnownPosition + wanderOffset;
    heading = Normalize(goal - position);
    // Drops the rest of a burst, which would otherwise go out unaimed once the craft is found
    // again.
    burstShots = 0;
    if (Arrived()) {
        Repath();
        return;
    }
    // Renewed each tick, the countdown stays below the cone gate, so the view cone is tested
    // throughout the search.
    thinkCountdown = kSearchThinkMs;
    NoticePlayer();
}

void CFlyer::WaitState() {
    if (PlayerDistance < kWaitNotice && PlayerVisible) BeginHunt();
}

void CFlyer::EscortState() {
    EscortStep({numbers.ringsAtEachCheck, false, static_cast<StateHandler>(&CFlyer::NoticePlayer)});
}

void CFlyer::PatrolState() {
    Vector3 target;
    // Without path edges the flyer keeps to where it started.
    if (!PointOnPath(&target)) target = holdPoint_;
    // The path point moves on only once the flyer has caught up with it, and latSpeed widens the
    // reach so that a fast flyer does not miss it.
    if (std::sqrt(LengthSquared(position - target)) <= radius + latSpeed) {
        edgeT += edgeStep;
        if (edgeT < 0 || edgeT > 1) ChooseNextEdge();
        blockedCountdown = 1000;
    }
    goal = target + wanderOffset;
    heading = Normalize(goal - position);
    NoticePlayer();
}

void CFlyer::Repath() {
    if (leader) {
        // A flyer level with or behind its leader only shifts its goal at random; one that has got
        // ahead is sent back to the leader.
        if (Dot(leader->position - position, MatrixRow(leader->frame, 2)) >= 0) {
            goal.y += SignedRandom(0.5f * radius);
            goal.x += SignedRandom(radius);
        } else {
            goal = leader->position + wanderOffset;
        }
        SetState(&CFlyer::EscortState, "escort");
        return;
    }
    CSquadAlien::Repath();
    SetState(&CFlyer::PatrolState, "patrol");
    // Keeps the flyer from turning straight back to the hunt: a countdown of 3000 becomes 23000,
    // which holds the cone test shut for 13 seconds.
    thinkCountdown = Saturated(int64_t(thinkCountdown) + kRepathMs);
}

void CFlyer::OnBlocked() {
    blockedCountdown -= kTickMs;
    if (blockedCountdown > 0) return;
    blockedCountdown = 1000;
    // A blocked charge or strafe has a goal it cannot reach, so the hunt starts afresh and picks
    // another.
    if (stateHandler == static_cast<StateHandler>(&CFlyer::ChargeState) ||
        stateHandler == static_cast<StateHandler>(&CFlyer::StrafeState)) {
        BeginHunt();
    } else {
        Repath();
    }
}

void CFlyer::TakeDamage(float amount, int32_t blast) {
    if (LoseHealth(amount, blast)) return;
    Hurt();
}

void CFlyer::Die() {
    if (!instance) return;
    TheDocument->CreateAlienDeath(0, this, 0);
    dead = 1;
}

void CFlyer::DieByBlast() {
    if (!instance) return;
    TheDocument->CreateAlienDeath(0, this, 1);
    dead = 1;
}
