/*
 * Moves debris through the world until it grows too old or stops moving. The constructor fills in
 * a missing life or speed, then CreateModel makes the instance, throws the part in a random
 * direction and starts its clock. Each update checks the age, lets FallAndBounce change position,
 * velocity and spin in place, judges rest and only then has TumbleInstance place the model.
 * Without a world the part still falls, but freely and without a model.
 */
#include "game/falling_part.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/collision.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/random.h"
#include "game/game_document.h"
#include "game/projectile_kind.h"
#include "game/random_unit.h"
#include "platform/clock.h"

namespace {

constexpr float kGravity = 0.15f;  // units per second per ms: y points down
constexpr float kPartRadius = 8.0f;
constexpr float kSampleSpacing = 0.25f;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

WorldModel* TheWorld() {
    return TheDocument ? TheDocument->World() : nullptr;
}

// Turns the velocity away from the surface with the unit push direction.
void Bounce(Vec3& velocity, Vec3 push) {
    const float speedSquared = Dot(velocity, velocity);
    if (speedSquared < 0.01f) return;
    // c is the cosine between velocity and push, negative when heading into the surface. A hit at
    // 45 degrees gives c = -0.707 and a turn of 180 - 2 * 45 = 90 degrees; the speed is kept.
    const float c = Dot(velocity, push) / std::sqrt(speedSquared);
    const Vec3 axis = Cross(push, velocity);
    const float axisSquared = Dot(axis, axis);
    if (!(c <= -0.001f) || !(axisSquared > 0.01f)) return;
    // Rounding can put |c| past 1, where acos has no value.
    const float angle = std::numbers::pi_v<float> - 2.0f * std::acos(std::min(std::fabs(c), 1.0f));
    const Vec3 unit = axis * (1.0f / std::sqrt(axisSquared));
    MatrixPush();
    MatrixIdentity();
    MatrixRotateAxis(unit.x, unit.y, unit.z, angle);
    velocity = TransformPoint(velocity);
    MatrixPop();
}

}  // namespace

void FallAndBounce(Vec3& position, Vec3& velocity, Vec3& spin, uint32_t elapsed) {
    const float t = float(elapsed);
    // Gravity acts before the move: 20 ms add 3 units per second, which already count in this
    // step.
    velocity.y += kGravity * t;
    const Vec3 old = position;
    position = position + velocity * (t * 0.001f);
    WorldModel* world = TheWorld();
    if (!world) return;
    CollisionYScale = 1.0f;
    const Vec3 move = position - old;
    const float length = std::sqrt(Dot(move, move));
    // Samples lie less than 4 units apart, within the part's radius of 8, so their spheres
    // overlap: a move of 10 gives 3 samples, the last at the end point.
    const int32_t samples = int32_t(length * kSampleSpacing) + 1;
    // In open space the samples are not made one by one: none of them would push the part.
    const Vec3 middle = (old + position) * 0.5f;
    // The sphere round the middle, widened by half the move, holds the sphere of every sample.
    if (SlideCollideMissesAll(world, middle.x, middle.y, middle.z, kPartRadius + 0.5f * length,
                              samples)) {
        ProjectileKind = 0;
        return;
    }
    for (int32_t i = 1; i <= samples; ++i) {
        const Vec3 sample = old + move * (float(i) / float(samples));
        Vec3 moved = sample;
        ProjectileKind = 0;
        SlideCollide(world, moved.x, moved.y, moved.z, kPartRadius);
        const Vec3 push = moved - sample;
        const float pushSquared = Dot(push, push);
        if (pushSquared > 0.01f) {
            // The first contact ends the move at the pushed-out position; the rest of the path is
            // dropped.
            position = moved;
            spin = spin * 0.7f;
            Bounce(velocity, push * (1.0f / std::sqrt(pushSquared)));
            break;
        }
    }
}

void TumbleInstance(ObjectInstance* instance, Vec3 position, Vec3& angles, Vec3 spin,
                    uint32_t elapsed) {
    angles = angles + spin * (float(elapsed) * 0.001f);
    if (instance) {
        PlaceInstance(instance, position.x, position.y, position.z, angles.x, angles.y, angles.z,
                      0);
    }
}

FallingPart::FallingPart(uint32_t owner, uint32_t objectId, float x, float y, float z,
                         ObjectDefinition* definition, int32_t life, float speed)
    : CGameObject(owner, objectId, ID_FALLINGPART),
      position_{x, y, z},
      speed_(speed),
      definition_(definition),
      life_(uint32_t(life)),
      restAnchor_{x, y, z} {
    // A negative life has wrapped to a huge unsigned value by now, so it must be replaced.
    if (life < 1) life_ = uint32_t(7500 + Rand() * 2500 / kRandMax);
    if (!(speed_ >= 0.001f)) speed_ = 200.0f + 100.0f * RandomUnit();
    CreateModel();
}

FallingPart::~FallingPart() {
    if (instance_) DeleteInstance(instance_);
}

void FallingPart::CreateModel() {
    WorldModel* world = TheWorld();
    if (world && definition_) {
        instance_ =
            CreateInstance(world, definition_, position_.x, position_.y, position_.z, 0, 0, 0, 0);
        if (instance_) instance_->collisionRadius = 0;
    }
    MatrixPush();
    MatrixIdentity();
    const float aboutX = kTwoPi * RandomUnit();
    MatrixRotateX(aboutX);
    const float aboutY = kTwoPi * RandomUnit();
    MatrixRotateY(aboutY);
    velocity_ = TransformPoint(Vec3{0, speed_, 0});
    MatrixPop();
    // The spin grows with the speed: at 200 units a second it is at most 10 about x and y, but
    // only 1 about z.
    spin_.x = speed_ * 0.05f * RandomUnit();
    spin_.y = speed_ * 0.05f * RandomUnit();
    spin_.z = speed_ * 0.005f * RandomUnit();
    startTime_ = platform::SystemTime();
    active_ = 1;
}

int32_t FallingPart::Update(uint32_t elapsed) {
    // The unsigned difference stays right when the clock wraps.
    const uint32_t age = platform::SystemTime() - startTime_;
    if (age > life_) return 0;
    if (age > 1 && age < 3 && Rand() * float(elapsed) * 0.00000003051851f > 0.8f) {
        if (TheDocument)
            TheDocument->CreateSmallExplosion(0, position_.x, position_.y, position_.z);
        return 0;
    }
    FallAndBounce(position_, velocity_, spin_, elapsed);
    restWindow_ += elapsed;
    if (restWindow_ >= kRestWindow) {
        // Net distance, not path, decides: with 4 ms updates it is judged at every fourth, and
        // less than about 0.71 units since the anchor ends the part.
        const Vec3 moved = position_ - restAnchor_;
        if (Dot(moved, moved) < kRestDistanceSquared) return 0;
        restAnchor_ = position_;
        restWindow_ = 0;
    }
    TumbleInstance(instance_, position_, angles_, spin_, elapsed);
    return 1;
}

void FallingPart::GetPosition(float* x, float* y, float* z) const {
    *x = position_.x;
    *y = position_.y;
    *z = position_.z;
}
