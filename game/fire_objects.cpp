/*
 * Runs a bomb and the fire that follows it, one timed Update at a time. Bomb moves until its fuse
 * ends, then asks TheDocument for a fire explosion, which is made of FireWave triangles and a
 * FlameLight. A wave flies out from a fixed centre, hurts players through ApplyBlast and, once too
 * wide, has TheDocument make four smaller waves in its place, within limits on the live count. An
 * Update returning 0 means the object has finished.
 */
#include "game/fire_objects.h"

#include <cmath>

#include "engine/collision.h"
#include "engine/light.h"
#include "engine/object_instance.h"
#include "engine/polygon.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "game/falling_part.h"
#include "game/game_document.h"
#include "game/object_manager.h"
#include "game/sound_events.h"
#include "platform/clock.h"

namespace {

constexpr int32_t kFireFlags = 0x74;  // not solid, no dynamic lights, no highlights, never lit

WorldModel* TheWorld() {
    return TheDocument ? TheDocument->World() : nullptr;
}

float Length(Vec3 v) {
    return std::sqrt(Dot(v, v));
}

Vec3 ScaledTo(Vec3 v, float length) {
    const float squared = Dot(v, v);
    // Below a length of 0.001 the factor stays at length / 0.001, so a zero vector remains zero
    // instead of causing a division by zero.
    const float factor = squared < 0.000001f ? length * 1000.0f : length / std::sqrt(squared);
    return v * factor;
}

// The burn radius at a distance from the centre.
float BurnRadius(float size, float distance) {
    // The fourth root makes the radius shrink slowly: size 10 gives 20 at distance 16 and still
    // 13.3 at distance 81.
    return distance < 0.01f ? 100.0f : 4.0f * size / std::pow(distance, 0.25f);
}

}  // namespace

TextureMapping* BuildTriangleMapping(WorldModel* world, Vec3 origin, Vec3 direction,
                                     Texture* texture) {
    const Vec3 d = direction;
    const float length = Length(d);
    // Level and at right angles to d. For a nearly vertical d that vector would almost vanish, so
    // one along x is used.
    Vec3 u = std::fabs(d.x) + std::fabs(d.z) < 0.01f ? Vec3{1, 0, d.x} : Vec3{-d.z, 0, d.x};
    u = ScaledTo(u, length);
    // The cross product d x u. With d = (0, 0, 2), u is (-2, 0, 0) and v is (0, -4, 0), scaled
    // below to (0, -2, 0).
    Vec3 v{u.z * d.y, u.x * d.z - u.z * d.x, -u.x * d.y};
    if (std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z) < 0.01f) v.z = 1;
    v = ScaledTo(v, length);
    return CreateMapping(world, origin.x, origin.y, origin.z, u.x, u.y, u.z, v.x, v.y, v.z, 0, 0,
                         texture);
}

Bomb::Bomb(uint32_t owner, uint32_t objectId, float x, float y, float z, float vx, float vy,
           float vz, int32_t /*unused*/)
    : CGameObject(owner, objectId, ID_BOMB), position_{x, y, z}, velocity_{vx, vy, vz} {
    WorldModel* world = TheWorld();
    ObjectDefinition* model = TheDocument ? TheDocument->BombModel() : nullptr;
    if (world && model) {
        instance_ = CreateInstance(world, model, x, y, z, 0, 0, 0, 0);
        if (instance_) instance_->collisionRadius = 0;
    }
    startTime_ = platform::SystemTime();
    active_ = 1;
}

Bomb::~Bomb() {
    if (instance_) DeleteInstance(instance_);
}

int32_t Bomb::Update(uint32_t elapsed) {
    // The unsigned difference stays right when the clock wraps. The fire starts where the previous
    // update left the bomb.
    if (platform::SystemTime() - startTime_ > kFuse) {
        if (TheDocument) TheDocument->CreateFireExplosion(0, position_.x, position_.y, position_.z);
        return 0;
    }
    FallAndBounce(position_, velocity_, spin_, elapsed);
    TumbleInstance(instance_, position_, angles_, spin_, elapsed);
    return 1;
}

void Bomb::GetPosition(float* x, float* y, float* z) const {
    *x = position_.x;
    *y = position_.y;
    *z = position_.z;
}

FireWave::FireWave(uint32_t owner, uint32_t objectId, Vec3 corner0, Vec3 corner1, Vec3 corner2,
                   Vec3 centre, float speed)
    : CGameObject(owner, objectId, ID_FIREWAVE),
      corners_{corner0, corner1, corner2},
      centroid_((corner0 + corner1 + corner2) * (1.0f / 3.0f)),
      centre_(centre),
      speed_(speed),
      travelled_(Length(centroid_ - centre)) {
    // The destructor takes this back, so a finished wave still counts until it is deleted.
    CObjectManager::CountFireWave(1);
    CreateFirePolygon();
    active_ = 1;
}

FireWave::~FireWave() {
    if (polygon_) DeletePolygon(polygon_);
    CObjectManager::CountFireWave(-1);
}

void FireWave::CreateFirePolygon() {
    WorldModel* world = TheWorld();
    if (!world) return;
    Texture* fire = TheDocument->FireTexture();
    TextureMapping* mapping = BuildTriangleMapping(world, centroid_, centroid_ - centre_,
                                                   fire ? AddTextureRef(fire) : nullptr);
    const float xs[3] = {corners_[0].x, corners_[1].x, corners_[2].x};
    const float ys[3] = {corners_[0].y, corners_[1].y, corners_[2].y};
    const float zs[3] = {corners_[0].z, corners_[1].z, corners_[2].z};
    const float lights[3] = {1.0f, 1.0f, 1.0f};
    polygon_ = CreatePolygon(world, 3, xs, ys, zs, lights, mapping);
    if (polygon_) polygon_->flags |= kFireFlags;
}

int32_t FireWave::Update(uint32_t elapsed) {
    // Cleared at once: the destructor deletes whatever polygon is still held.
    if (polygon_) DeletePolygon(polygon_);
    polygon_ = nullptr;
    const Vec3 oldCentroid = centroid_;
    const float s = float(elapsed) * 0.001f;
    travelled_ += s * speed_;
    // Compounds by a fifth per second. At speed 100, a 50 ms update adds 5 to travelled_, then
    // raises the speed to 101, at which the corners move.
    speed_ *= 1.0f + 0.2f * s;
    if (travelled_ > kTravel) return 0;
    for (Vec3& corner : corners_) {
        const Vec3 out = corner - centre_;
        const float distance = Length(out);
        // Corners move away from centre_ by equal distances, so the triangle widens as it flies. A
        // corner on the centre has no direction and stays.
        if (distance > 0) corner = corner + out * (s * speed_ / distance);
    }
    centroid_ = (corners_[0] + corners_[1] + corners_[2]) * (1.0f / 3.0f);
    const float size = Length(centroid_ - corners_[0]);
    const float d1 = Length(centroid_ - centre_);
    const int32_t live = CObjectManager::LiveFireWaves();
    // The width allowed grows with distance: at d1 = 60 a size above 20 splits. The new waves take
    // over, so this one ends without a blast or a new polygon.
    if (live < kSplitLimit && size > d1 / 6.0f + 10.0f) {
        SplitFireWave();
        return 0;
    }
    WorldModel* world = TheWorld();
    if (world && LineOfSight(world, oldCentroid.x, oldCentroid.y, oldCentroid.z, centroid_.x,
                             centroid_.y, centroid_.z)) {
        // A blocked path ends the wave either way. Splitting needs less width here than above: at
        // d1 = 80 the limit is 18, not 23.3.
        if (live < kObstacleLimit && size > d1 * 0.125f + 8.0f) SplitFireWave();
        return 0;
    }
    const float d0 = Length(oldCentroid - centre_);
    const float r0 = BurnRadius(size, d0);
    const float r1 = BurnRadius(size, d1);
    // A collapsed triangle has no burn radius: the steps are at least a unit apart.
    const int32_t n = int32_t(std::fabs(d1 - d0) / std::max(r0, 1.0f)) + 1;
    for (int32_t k = 1; k <= n && TheDocument; ++k) {
        const Vec3 at = centre_ + (oldCentroid - centre_) * (float(k) / float(n));
        TheDocument->ApplyBlast(at.x, at.y, at.z, r0 - float(k) * (r0 - r1) / float(n));
    }
    CreateFirePolygon();
    return 1;
}

// Cuts the triangle at its edge midpoints into three corner pieces and a middle one, each keeping
// the parent's winding order. The new waves inherit centre and speed but take travelled_ from
// their own centroids.
void FireWave::SplitFireWave() {
    if (!TheDocument) return;
    const Vec3 m01 = (corners_[0] + corners_[1]) * 0.5f;
    const Vec3 m12 = (corners_[1] + corners_[2]) * 0.5f;
    const Vec3 m02 = (corners_[0] + corners_[2]) * 0.5f;
    const float radius = Length(m01 - centre_);
    std::array<Vec3, 3> c;
    for (size_t i = 0; i < 3; ++i) {
        const Vec3 out = corners_[i] - centre_;
        // Midpoints lie nearer the centre than equally distant corners, so corners are drawn in to
        // the distance of m01: from 100 to 80 when m01 is at 80.
        c[i] = centre_ + out * (radius / std::max(Length(out), 0.001f));
    }
    TheDocument->CreateFireWave(0, c[0], m01, m02, centre_, speed_);
    TheDocument->CreateFireWave(0, c[1], m12, m01, centre_, speed_);
    TheDocument->CreateFireWave(0, c[2], m02, m12, centre_, speed_);
    TheDocument->CreateFireWave(0, m01, m12, m02, centre_, speed_);
}

void FireWave::GetPosition(float* x, float* y, float* z) const {
    *x = corners_[0].x;
    *y = corners_[0].y;
    *z = corners_[0].z;
}

FlameLight::FlameLight(uint32_t owner, uint32_t objectId, float x, float y, float z,
                       float intensity)
    : CGameObject(owner, objectId, 0),
      position_{x, y, z},
      intensity_(intensity),
      thresholds_{0.92f * intensity, 0.84f * intensity, 0.76f * intensity} {
    if (WorldModel* world = TheWorld()) {
        light_ = CreateLight(world, x, y, z, intensity, 20.0f * intensity, 100.0f * intensity, 0);
    }
    Sounds().PlayMissileExplosionAt(x, y, z, 1.0f);
    active_ = 1;
}

FlameLight::~FlameLight() {
    if (light_) DeleteLight(light_);
}

int32_t FlameLight::Update(uint32_t elapsed) {
    const float before = intensity_;
    // A 50 ms update takes off 5 percent. At 1000 ms or more the result is zero or below, which
    // ends the light.
    intensity_ *= 1.0f - 0.001f * float(elapsed);
    if (intensity_ < 0.02f) return 0;
    SetLight(light_, position_.x, position_.y, position_.z, intensity_, 20.0f * intensity_,
             100.0f * intensity_, 0);
    // A long update can cross several thresholds, with a sound for each: 200 ms takes 1.0 to 0.8,
    // below both 0.92 and 0.84.
    for (const float threshold : thresholds_) {
        if (before >= threshold && intensity_ < threshold) {
            Sounds().PlayMissileExplosionAt(position_.x, position_.y, position_.z, 1.0f);
        }
    }
    return 1;
}

void FlameLight::GetPosition(float* x, float* y, float* z) const {
    *x = position_.x;
    *y = position_.y;
    *z = position_.z;
}
