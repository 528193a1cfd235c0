/*
 * Keeps a mobile enemy near its leader and steers it toward its goal. ChooseFirstState finds the
 * leader and draws an offset; EscortStep turns that offset into a world goal about once a second,
 * and SteerTowardGoal turns the goal into velocity. A follower's tick adds to its leader's tally,
 * the leader's own tick moves the tally into its count, and the ring formation is laid out from
 * both. The leader pointer is not owned, so OnAlienRemoved has to clear it when that alien goes.
 */
#include "enemies/squad_alien.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "enemies/alien_manager.h"
#include "enemies/alien_math.h"
#include "enemies/alien_properties.h"
#include "enemies/signed_random.h"
#include "engine/collision.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "game/game_document.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr int32_t kEscortCheckMs = 1000;
constexpr float kAheadCosine = 0.85f;
constexpr float kCutShare = 0.15f;
constexpr float kDrag = 0.97f;

const WorldModel* World() {
    return TheDocument ? TheDocument->World() : nullptr;
}

bool Clear(const Vector3& from, const Vector3& to) {
    // Inverts LineOfSight, whose true result is taken here as a blocked line.
    return !LineOfSight(World(), from.x, from.y, from.z, to.x, to.y, to.z);
}

}  // namespace

CSquadAlien::CSquadAlien(const char* pathName, ObjectInstance* alienInstance)
    : CPathAlien(pathName, alienInstance), lastKnownPosition(position) {}

CSquadAlien::~CSquadAlien() {
    // Not below 0: a follower deleted before its leader first counted it.
    if (leader && leader->followerCount > 0) --leader->followerCount;
}

void CSquadAlien::OnAlienRemoved(CAlien* removed) {
    if (removed == leader) leader = nullptr;
}

// Must run once per tick. If three followers tick between two ticks of this alien, its count
// becomes 3 and the tally starts again at 0.
void CSquadAlien::CountFollowers() {
    followerCount = followerTally;
    followerTally = 0;
    if (leader) ++leader->followerTally;
}

void CSquadAlien::ApplyGravity() {
    velocity.y += gravity * 0.66f;
    // With radius 2 the damage starts above a velocity.y of 24 and is dealt again on each call
    // while the speed lasts.
    if (velocity.y > 12 * radius) Damage(0.5f, 0);
}

Vector3 CSquadAlien::LimitedPush(Vector3 d, float length, bool capAtLength) const {
    float limit = latAccel;
    const float e = std::sqrt(LengthSquared(velocity - d));
    if (e < limit) {
        d = -velocity;
        limit = e;
    }
    if (capAtLength) limit = std::min(limit, length);
    // length is a divisor, so it must not be 0; SteerTowardGoal calls this only from kTinyLength
    // up. A push of length 4 under a limit of 1 is scaled by a quarter.
    return d * (limit / length);
}

void CSquadAlien::SteerTowardGoal(bool vehicle) {
    const Vector3 middle = (goal + position) * 0.5f;
    // Measured from where the current velocity would carry the alien: at 0 with velocity 2 and the
    // goal at 10, the midpoint is 5 and the push 3.
    Vector3 d = middle - (position + velocity);
    const float length = std::sqrt(LengthSquared(d));
    if (length >= kTinyLength) {
        d = LimitedPush(d, length, vehicle);
        const float ahead = Dot(MatrixRow(frame, 2), d);
        // The dot product with velocity limits the cut to pushes that add to the motion; a braking
        // push keeps its full strength.
        if ((vehicle ? std::fabs(ahead) : ahead) < kAheadCosine && Dot(velocity, d) > 0)
            d = d * kCutShare;
    }
    // Drag applies even without a push. A steady push a along the motion would settle at 0.97a /
    // 0.03, about 32 times a.
    velocity = (velocity + d) * kDrag;
}

CSquadAlien* CSquadAlien::FindLeader(const char* leaderName) const {
    const CAlienManager* manager = AlienManager();
    if (!leaderName || !manager) return nullptr;
    for (CAlien* alien = manager->head; alien; alien = alien->next) {
        if (!alien->name || std::strcmp(alien->name, leaderName) != 0) continue;
        if (alien->dead) return nullptr;
        return dynamic_cast<CSquadAlien*>(alien);
    }
    return nullptr;
}

void CSquadAlien::DrawEscortOffset(float offsetHeight) {
    // Needs a leader. The draws go z, y, x, and a different order would give other offsets for the
    // same seed. For a leader of radius 5 and a follower of radius 2 the distance is held between
    // 7 and 16.
    escortOffset.z = SignedRandom(16 * radius);
    escortOffset.y = SignedRandom(offsetHeight * radius);
    escortOffset.x = SignedRandom(16 * radius);
    escortOffset =
        HoldEscortOffset(escortOffset, leader->radius + radius, 2 * leader->radius + 3 * radius);
}

Vector3 CSquadAlien::HoldEscortOffset(Vector3 offset, float least, float most) {
    const float squared = LengthSquared(offset);
    // An offset of (3, 0, 4) has length 5; with a least distance of 7 it is scaled by 1.4 to (4.2,
    // 0, 5.6).
    if (squared < least * least) {
        return squared >= kTinyLength ? offset * (least / std::sqrt(squared))
                                      : Vector3{0, 0, least};
    }
    if (squared > most * most) return offset * (most / std::sqrt(squared));
    return offset;
}

void CSquadAlien::ChooseFirstState(const FirstStates& states) {
    const char* function = instance ? LookupProperty(KEY_FUNCTION, instance->properties) : nullptr;
    const int32_t id = function ? KeywordId(function) : -1;
    if (id == KEY_WAIT) {
        stateHandler = states.wait;
        stateName = states.waitName;
    } else if (id == KEY_ESCORT) {
        leader =
            FindLeader(instance ? LookupProperty(KEY_ESCORTOBJ, instance->properties) : nullptr);
        // The handler set before this call stays in place, so the constructor must already have
        // chosen one.
        if (!leader) return;
        DrawEscortOffset(states.offsetHeight);
        stateHandler = states.escort;
        stateName = states.escortName;
    } else {
        // A missing or different function also ends here and patrols, but leaves followPath as it
        // was.
        if (id == KEY_PATH) followPath = 1;
        Repath();
        stateHandler = states.patrol;
        stateName = states.patrolName;
    }
}

void CSquadAlien::ComputeEscortOffset() {
    if (!leader) return;
    const int32_t a = leader->followerCount;
    const int32_t b = leader->followerTally;
    const float r = leader->radius;
    // Nine followers split into rings of 6, 2 and 1. A tally of 7 then falls in the second ring at
    // index 1, and a tally of 8 in the third at index 0.
    const int32_t second = a / 4, third = a / 8;
    const int32_t first = a - second - third;
    if (b < first) {
        escortOffset = PointOnRing(first, b, 2.0f * r, {0, -0.25f * r, -4.25f * r});
    } else if (b - first < second) {
        escortOffset = PointOnRing(second, b - first, 1.75f * r, {0, 0.05f * r, 4.75f * r});
    } else {
        escortOffset = PointOnRing(third, b - first - second, 2.5f * r, {0, -0.05f * r, 0.5f * r});
    }
}

Vector3 CSquadAlien::PointOnRing(int32_t count, int32_t index, float ringRadius, Vector3 centre) {
    // A count of 0 would divide by zero. Even indices are moved on a quarter turn: of six places,
    // index 1 lies at 60 degrees and index 2 at 120 + 90 = 210, measured from +z toward +x.
    float f = count == 0 ? 0.0f : float(index) / float(count);
    if (index % 2 == 0) f += 0.25f;
    const float angle = f * 2 * kPi;
    return {centre.x + ringRadius * std::sin(angle), centre.y,
            centre.z + ringRadius * std::cos(angle)};
}

int32_t CSquadAlien::CanSeePlayer(const Vector3* from, const Vector3* to) {
    return Clear(*from, *to) ? 1 : 0;
}

void CSquadAlien::EscortStep(const EscortStyle& style) {
    if (leader && leader->dead) leader = nullptr;
    if (!leader) {
        Repath();
        return;
    }
    escortCountdown -= kTickMs;
    // Starting at 0, the first call checks at once. After that 25 steps of 40 ms bring 1000 down
    // to 0, which is not yet below 0, so the next check comes on the 26th call.
    if (escortCountdown < 0) {
        escortCountdown = kEscortCheckMs;
        if (style.ringsAtEachCheck) ComputeEscortOffset();
        Vector3 offset;
        leader->LocalToWorld(&offset, &escortOffset);
        const Vector3 point = leader->position + offset + wanderOffset;
        Vector3 target;
        if (!Clear(position, point)) {
            // When its place is hidden the follower makes for the leader if it can see it,
            // otherwise for the point remembered from an earlier check.
            if (Clear(position, leader->position)) lastKnownPosition = leader->position;
            target = lastKnownPosition + wanderOffset;
        } else {
            target = point;
            lastKnownPosition = point;
        }
        goal = target;
        heading = Normalize(target - position);
        if (style.flat) {
            goal.y = position.y;
            heading.y = 0;
        }
    }
    // Tested on every call, against a goal that may date from the last check.
    if (std::sqrt(LengthSquared(goal - position)) < radius && style.arrival)
        (this->*style.arrival)();
}
