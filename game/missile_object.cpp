/*
 * Flies missiles through the world and keeps model, light and smoke trail in step with the flight.
 * Each kind's constructor runs the base constructor, ApplyKind and Show in that order, because
 * Show already uses the kind's light values and type id. Update cuts the elapsed time into
 * sub-steps; in each, Step picks an aim point, bends the velocity towards it, moves, tests the
 * path and, at intervals, lays a puff. A false from Step ends the flight and makes Update return
 * 0. Hide, which the destructor also calls, undoes Show.
 */
#include "game/missile_object.h"

#include <cmath>
#include <numbers>

#include "engine/collision.h"
#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/polygon.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "game/alien_roster.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/locked_targets.h"
#include "game/object_data.h"
#include "game/projectile_kind.h"
#include "game/random_unit.h"
#include "game/sound_events.h"
#include "game/world_behaviours.h"
#include "multiplayer/session_manager.h"
#include "platform/clock.h"
#include "render/camera.h"

namespace {

constexpr float kTiny = 0.000001f;
constexpr float kGuidedSpeed = 400.0f;
constexpr float kUnguidedSpeed = 720.0f;
constexpr float kSearchInterval = 250.0f;  // ms
constexpr float kSearchRange = 800.0f;
constexpr float kBehindDistance = 300.0f;
constexpr float kNoScore = 1e32f;
constexpr float kRollRate = 5.0f;  // radians per second
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr int32_t kPuffFlags =
    kPolygonNeverLit | kPolygonNotSolid | kPolygonNoDynamicLights | kPolygonNoHighlights;

constexpr MissileKind kHMissile{ID_HMISSILE, 0.0f, 12.0f, 40.0f, 2.0f, 1.0f, 40.0f, false};
// Shares ID_HMISSILE with the homing kind, so in the records sent to peers a zero target is what
// marks an unguided missile.
constexpr MissileKind kMissile{ID_HMISSILE, 720.0f, 12.0f, 40.0f, 1.6f, 1.0f, 40.0f, false};
constexpr MissileKind kSeekMissile{ID_SEEKMISSILE, 880.0f, 6.0f, 20.0f, 1.0f, 0.8f, 25.0f, true};

// v scaled by 1/|v|; a vector too short to have a direction is scaled by 1000 instead.
Vec3 Unit(Vec3 v) {
    const float squared = Dot(v, v);
    return v * (squared > kTiny ? 1.0f / std::sqrt(squared) : 1000.0f);
}

// v scaled to the length; a vector too short to have a direction by 1000 times it.
Vec3 ScaledTo(Vec3 v, float length) {
    const float squared = Dot(v, v);
    return v * (squared > kTiny ? length / std::sqrt(squared) : length * 1000.0f);
}

float Length(Vec3 v) {
    return std::sqrt(Dot(v, v));
}

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

WorldModel* TheWorld() {
    return TheDocument ? TheDocument->World() : nullptr;
}

// What the puffs turn to face: the local craft, else the eye of the view the game draws.
Vec3 Viewer() {
    const CKelDoc* document = TheDocument;
    if (const CDirectPlayer* local = document ? document->LocalPlayer() : nullptr) {
        return MatrixRow(local->State().matrix, 3);
    }
    const RenderView* view = document ? document->ActiveRenderView() : nullptr;
    return view ? ViewEye(*view) : ViewEye(RenderView{});
}

}  // namespace

TextureMapping* BuildQuadMapping(WorldModel* world, Vec3 a, Vec3 b, Vec3 c, Texture* texture) {
    if (!texture) return nullptr;
    const float tw = float(texture->width - 1), th = float(texture->height - 1);
    const Vec3 along = c - b, up = a - b;
    const Vec3 origin = b + along * (-0.5f / tw) + up * (-0.5f / th);
    // Each axis vector spans 256 texel steps: with a texture 129 wide, tw is 128 and u is twice
    // the edge from b to c.
    const Vec3 u = along * (256.0f / tw), v = up * (256.0f / th);
    return CreateMapping(world, origin.x, origin.y, origin.z, u.x, u.y, u.z, v.x, v.y, v.z, 0, 0,
                         texture);
}

CMissileObject::CMissileObject(uint32_t owner, uint32_t objectId, TargetKey target, Vec3 position,
                               Vec3 velocity)
    : CGameObject(owner, objectId, 0),
      target_(target),
      anchor_(position),
      position_(position),
      velocity_(velocity),
      maximumSpeed_(target ? kGuidedSpeed : kUnguidedSpeed),
      unguided_(target == 0) {
    searchClock_ = 62.5f * RandomUnit();
    if (CKelDoc* document = TheDocument) {
        model_ = document->HomingMissileModel();
        document->LoadFrameSequence("!hmi_", smokeFrames_, smokeFrameCount_);
    }
}

// Overrides what the base constructor chose. A seeking missile is built without a target and so
// starts as unguided; clearing unguided_ here is what lets it search. A maximum speed of 0 keeps
// the constructor's 400 or 720.
void CMissileObject::ApplyKind(const MissileKind& kind) {
    typeId_ = kind.typeId;
    if (kind.maximumSpeed > 0) maximumSpeed_ = kind.maximumSpeed;
    hitRadius_ = kind.hitRadius;
    puffSpacing_ = nextPuff_ = kind.puffSpacing;
    trailHalfWidth_ = kind.trailHalfWidth;
    lightIntensity_ = kind.lightIntensity;
    lightFactor_ = kind.lightFactor;
    if (kind.selfSeeking) {
        selfSeeking_ = 1;
        unguided_ = 0;
    }
}

CMissileObject::~CMissileObject() {
    Hide();
}

int32_t CMissileObject::Show() {
    if (active_) return 1;
    WorldModel* world = TheWorld();
    const Vec3 p = position_;
    light_ = CreateLight(world, p.x, p.y, p.z, lightIntensity_, lightFactor_, lightFactor_ * 4.0f,
                         kLightCreated);
    instance_ = CreateInstance(world, model_, 0, 0, 0, 0, 0, 0, 0);
    // Its own model must not stop the missile's queries.
    if (instance_) instance_->collisionRadius = 0;
    // Set before the report, since ReportCreation sends only while active_ is set; Hide likewise
    // clears it before ReportDeletion.
    active_ = 1;
    if (IsOwnedLocally()) ReportCreation();
    return 1;
}

int32_t CMissileObject::Hide() {
    if (!active_) return 1;
    for (int32_t i = 0; i < smokeFrameCount_; ++i) {
        if (trail_[size_t(i)]) DeletePolygon(trail_[size_t(i)]);
        trail_[size_t(i)] = nullptr;
    }
    DeleteInstance(instance_);
    instance_ = nullptr;
    if (light_) DeleteLight(light_);
    light_ = nullptr;
    active_ = 0;
    if (IsOwnedLocally()) ReportDeletion();
    return 1;
}

void CMissileObject::ReportCreation() {
    if (active_) Report(OBJECTDATA_CREATE);
}

void CMissileObject::ReportDeletion() {
    if (!active_) Report(OBJECTDATA_DELETE);
}

void CMissileObject::Report(uint8_t action) {
    if (!TheDocument || !TheDocument->IsNetworkGame()) return;
    MissileDataMessage message;
    message.header = {typeId_, platform::SystemTime(), objectId_, action};
    message.target = target_;
    message.position = position_;
    message.velocity = velocity_;
    const MissileDataBytes bytes = EncodeMissileData(message);
    TheSessionManager.CheckResult(
        action == OBJECTDATA_CREATE ? "Error reporting HMissile creation"
                                    : "Error reporting HMissile deletion",
        TheSessionManager.m_pDirectPlay->Send(owner_, platform::kNetAllPlayers,
                                              platform::kNetSendHighPriority, bytes.data(),
                                              kMissileDataSize));
}

void CMissileObject::OnHitTarget(float, float, float) {}

void CMissileObject::Explode() {
    if (IsOwnedLocally() && TheDocument) {
        TheDocument->CreateHMissileExplosion(0, position_.x, position_.y, position_.z);
    }
}

// The speed is worked out in double because finite floats can overflow when squared: a component
// of 1e30 gives 1e60, past float's limit of about 3.4e38 but well within double's. Slowing keeps
// the direction.
void CMissileObject::SetState(float x, float y, float z, float vx, float vy, float vz) {
    const Vec3 position{x, y, z}, velocity{vx, vy, vz};
    if (!Finite(position) || !Finite(velocity)) return;
    position_ = position;
    // Held to the top speed at once: a faster one would overflow the aim ahead of the missile
    // before the flight's own clamp.
    const double speed = std::sqrt(double(vx) * vx + double(vy) * vy + double(vz) * vz);
    const double limit = maximumSpeed_;
    velocity_ = speed > limit ? velocity * float(limit / speed) : velocity;
}

void CMissileObject::GetPosition(float* x, float* y, float* z) const {
    *x = position_.x;
    *y = position_.y;
    *z = position_.z;
}

int32_t CMissileObject::Update(uint32_t elapsed) {
    // An elapsed time of 100 ms gives 100 / 33 + 1 = 4 sub-steps of 25 ms, and 0 ms still gives
    // one of zero length, so the division below never meets a zero.
    const uint32_t steps = elapsed / 33 + 1;
    const float dt = float(elapsed) / float(steps);
    lastSubSteps_ = int32_t(steps);
    lastSubStep_ = dt;
    Vec3 lightPoint = position_;
    bool oriented = false;
    for (uint32_t i = 0; i < steps; ++i) {
        if (!Step(dt, lightPoint, oriented)) return 0;
    }
    SetLight(light_, lightPoint.x, lightPoint.y, lightPoint.z, lightIntensity_, lightFactor_,
             lightFactor_ * 4.0f, kLightCreated);
    // The model is moved only in updates that laid a puff, since LayPuff is what computes
    // orientation_.
    if (oriented && instance_) SetInstanceMatrix(instance_, orientation_, 0);
    return 1;
}

float CMissileObject::SpeedLimit() const {
    return selfSeeking_ && !target_ ? maximumSpeed_ * 0.5f : maximumSpeed_;
}

bool CMissileObject::Step(float dt, Vec3& lightPoint, bool& oriented) {
    float limit = SpeedLimit();
    searchClock_ += dt;
    const Vec3 aim = AimPoint(limit);
    const float reach = 4.0f * hitRadius_;
    // Tested before moving, so a target that came within reach by itself also sets the missile
    // off. Reach is four hit radii: 48 units for a hit radius of 12, 24 for 6.
    if (const Vec3 d = aim - position_; Dot(d, d) < reach * reach) {
        OnHitTarget(aim.x, aim.y, aim.z);
        Explode();
        return false;
    }

    const Vec3 d = Unit(aim - position_), w = Unit(velocity_);
    const float c = Dot(d, w);
    Vec3 steer;
    // c is the cosine between the flight and the way to the aim. Straight behind, c and k would
    // both be -1 and d - w * k would cancel to nothing, so the push goes sideways instead.
    if (c < -0.99f) {
        steer = Cross(d, up_);
    } else {
        // Taking away part of the flight direction leaves mostly a sideways correction: at c =
        // 0.5, k is 0.6 and steer keeps only -0.1 along the flight. The cap matters when flying
        // straight at the aim: 1 - 0.98 leaves a small forward vector that ScaledTo stretches to
        // full thrust, where 1.2 would brake.
        const float k = c <= 0 ? 2.0f * c + 1.0f : std::min(1.2f * c, 0.98f);
        steer = d - w * k;
    }
    velocity_ = velocity_ + ScaledTo(steer, limit * dt * 0.001f);

    // Asked again because AimPoint may have gained or lost a target, which for a seeking missile
    // switches the limit between 880 and 440.
    limit = SpeedLimit();
    float speed = Length(velocity_);
    if (speed > limit) {
        velocity_ = velocity_ * (limit / speed);
        speed = limit;
    } else if (speed > kTiny && speed < limit / 6.0f) {
        velocity_ = velocity_ * (limit / 6.0f / speed);
        speed = limit / 6.0f;
    }

    const Vec3 old = position_;
    position_ = position_ + velocity_ * (dt * 0.001f);
    // position_ is already the new point here; on contact MoveSafely sets it back to the sample
    // before, so the explosion is placed short of what was hit.
    if (!MoveSafely(old, aim)) return false;

    const float distance = dt * speed * 0.001f;
    rangeLeft_ -= distance;
    nextPuff_ -= distance;
    flown_ += distance;
    if (rangeLeft_ < 0) {
        Explode();
        return false;
    }
    if (nextPuff_ < 0) {
        // The overshoot is dropped, so the real gap depends on the sub-steps: at 720 units per
        // second and 25 ms each step covers 18 units, and a spacing of 40 gives a puff after 54.
        nextPuff_ = puffSpacing_;
        LayPuff(dt, lightPoint);
        oriented = true;
    }
    return true;
}

// When a key no longer resolves, Wander clears it only for a seeking missile; a homing one keeps
// its key and asks for the position again in the next sub-step. Without a target, a seeking
// missile wanders until searchClock_ reaches 250 ms.
Vec3 CMissileObject::AimPoint(float limit) {
    if (unguided_) return Wander(limit);
    Vec3 aim;
    if (target_) {
        if (!TheDocument || !TheDocument->GetTargetPosition(target_, &aim.x, &aim.y, &aim.z)) {
            return Wander(limit);
        }
    } else if (searchClock_ < kSearchInterval) {
        return Wander(limit);
    } else {
        aim = Search();
    }
    searchClock_ = 62.5f * RandomUnit();
    return aim;
}

Vec3 CMissileObject::Wander(float limit) {
    const float jx = 0.025f * limit - 0.05f * limit * RandomUnit();
    const float jy = 0.025f * limit - 0.05f * limit * RandomUnit();
    const float jz = 0.025f * limit - 0.05f * limit * RandomUnit();
    // Aims ten seconds of flight ahead with a small random offset that grows with the speed limit,
    // so the course drifts slightly.
    const Vec3 aim = position_ + velocity_ * 10.0f + Vec3{jx, jy, jz};
    if (selfSeeking_ && target_) {
        // The target is gone.
        target_ = 0;
        searchClock_ = 41.67f * RandomUnit();
    }
    return aim;
}

Vec3 CMissileObject::Search() {
    if (TheAlienManager) {
        const WorldModel* world = TheWorld();
        const float speedSquared = Dot(velocity_, velocity_);
        float best = kNoScore;
        TargetKey chosen = 0;
        AlienBody* cursor = TheAlienManager->FirstLiveAlien();
        while (const AlienBody* alien = TheAlienManager->NextLiveAlien(cursor)) {
            const TargetKey key = AlienTargetKey(uint32_t(alien->objectId));
            const Vec3 d = alien->position - position_;
            const float distanceSquared = Dot(d, d);
            if (IsTargetLocked(key) || distanceSquared > kSearchRange * kSearchRange) continue;
            // The cosine of the angle between the flight and the way to the alien.
            const float product = distanceSquared * speedSquared;
            float c = product > kTiny ? Dot(velocity_, d) / std::sqrt(product)
                                      : Dot(velocity_, d) * 1000.0f;
            c = std::clamp(c, -1.0f, 1.0f);
            // An alien behind must be far enough away to turn round for: 600 units when straight
            // behind (c = -1), 450 at c = -0.5.
            const float behind = (1.0f - c) * kBehindDistance;
            if (c < 0 && distanceSquared < behind * behind) continue;
            const float jitter = 1.0f + 0.1f * RandomUnit();
            // Lower is better. Before jitter, an alien straight ahead at 500 scores 1 * 250000 and
            // one abeam at 400 scores 2 * 160000, so the farther one ahead wins.
            const float score = (2.0f - c) * jitter * distanceSquared;
            // The sight test comes last so that it runs only for an alien that would beat the best
            // so far.
            if (score >= best ||
                LineOfSight(world, position_.x, position_.y, position_.z, alien->position.x,
                            alien->position.y, alien->position.z)) {
                continue;
            }
            best = score;
            chosen = key;
        }
        if (chosen) {
            target_ = chosen;
            LockTarget(chosen);
            Sounds().PlayLock();
        }
    }
    Vec3 aim;
    if (target_ && TheDocument && TheDocument->GetTargetPosition(target_, &aim.x, &aim.y, &aim.z)) {
        return aim;
    }
    return position_ + velocity_ * 10.0f;
}

bool CMissileObject::MoveSafely(Vec3 old, Vec3 aim) {
    WorldModel* world = TheWorld();
    CollisionYScale = 1.0f;
    ProjectileKind = 0;
    // The probe grows over the first 50 units from a quarter of the hit radius to half of it,
    // where both branches agree: for 12 it goes from 3 to 6.
    const float r =
        flown_ <= 50.0f ? (1.0f + 0.02f * flown_) * hitRadius_ * 0.25f : hitRadius_ * 0.5f;
    const Vec3 step = position_ - old;
    const float length = Length(step);
    Vec3 middle = (old + position_) * 0.5f;
    const float bound = 1.1f * r + length * 0.5f;
    const Vec3 toAim = aim - middle;
    const float near = hitRadius_ - r + bound;
    // In open space, as most steps are, the query around the whole step is not made: it would
    // touch nothing.
    const bool fine = (bound - r) * 2.0f < r || Dot(toAim, toAim) < near * near ||
                      LineOfSight(world, anchor_.x, anchor_.y, anchor_.z, position_.x, position_.y,
                                  position_.z) ||
                      (!SlideCollideMissesAll(world, middle.x, middle.y, middle.z, bound, 1) &&
                       SlideCollide(world, middle.x, middle.y, middle.z, bound) != 0);
    if (!fine) return true;

    const float reach = 4.0f * hitRadius_;
    // Samples lie less than r apart, so neighbouring probes overlap: a step of 18 with r = 6 gives
    // int(3.6) + 1 = 4 samples, 4.5 apart. The last one is the end of the step.
    const int32_t samples = int32_t(length / r * 1.2f) + 1;
    Vec3 previous = old;
    for (int32_t i = 1; i <= samples; ++i) {
        const Vec3 p = old + step * (float(i) / float(samples));
        if (const Vec3 d = aim - p; Dot(d, d) < reach * reach) {
            OnHitTarget(aim.x, aim.y, aim.z);
            Explode();
            return false;
        }
        Vec3 probe = p;
        // Only the sampling queries run with kind 1; it is put back at once so that it does not
        // leak into other collision calls.
        ProjectileKind = 1;
        const int32_t contact = SlideCollide(world, probe.x, probe.y, probe.z, r);
        ProjectileKind = 0;
        DestroyHitDamageables();
        if (contact) {
            position_ = previous;
            Explode();
            return false;
        }
        previous = p;
    }
    return true;
}

void CMissileObject::LayPuff(float dt, Vec3& lightPoint) {
    const Vec3 e = position_ - anchor_;
    if (smokeFrameCount_ > 0) {
        const Vec3 viewer = Viewer();
        const Vec3 fromAnchor = anchor_ - viewer, fromHead = position_ - viewer;
        const Vec3 base =
            Dot(fromAnchor, fromAnchor) <= Dot(fromHead, fromHead) ? anchor_ : position_;
        // The cross product is at right angles to both the flight and the view line, so the flat
        // strip turns its broad side to the viewer.
        const Vec3 w = ScaledTo(Cross(viewer - base, e), trailHalfWidth_);
        WorldModel* world = TheWorld();
        WorldPolygon*& slot = trail_[size_t(trailIndex_)];
        if (slot) DeletePolygon(slot);
        slot = nullptr;
        const Vec3 corners[4] = {anchor_ + w, anchor_ - w, position_ - w, position_ + w};
        float xs[4], ys[4], zs[4];
        const float light[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (int i = 0; i < 4; ++i) {
            xs[i] = corners[i].x;
            ys[i] = corners[i].y;
            zs[i] = corners[i].z;
        }
        if (TextureMapping* mapping = BuildQuadMapping(
                world, position_ - w, position_ + w, anchor_ + w, AddTextureRef(smokeFrames_[0]))) {
            slot = CreatePolygon(world, 4, xs, ys, zs, light, mapping);
            if (slot) slot->flags |= kPuffFlags;
        }
        for (int32_t k = 1; k < smokeFrameCount_; ++k) {
            // Ages the other puffs: the one laid k puffs ago takes frame k. With 5 frames and
            // trailIndex_ 1, k = 3 gives (1 - 3 + 5) % 5 = slot 3; adding the count keeps the
            // index from going negative.
            const int32_t older = (trailIndex_ - k + smokeFrameCount_) % smokeFrameCount_;
            WorldPolygon* puff = trail_[size_t(older)];
            if (!puff || !puff->mapping) continue;
            ReleaseTexture(puff->mapping->texture);
            puff->mapping->texture = AddTextureRef(smokeFrames_[size_t(k)]);
        }
    }

    const Vec3 side = Cross(e, up_);
    float m[16] = {};
    SetMatrixRow(m, 0, Cross(e, side));
    SetMatrixRow(m, 1, -side);
    SetMatrixRow(m, 2, e);
    m[15] = 1.0f;
    // The matrix calls work on a shared stack; push and pop leave the caller's matrix as it was.
    MatrixPush();
    MatrixLoad(m);
    MatrixOrthonormalize();
    MatrixRotateAxis(e.x, e.y, e.z, roll_);
    MatrixTranslate(position_.x, position_.y, position_.z);
    MatrixStore(orientation_);
    MatrixPop();
    // Only the sub-step that lays a puff adds to the roll: 25 ms gives 0.125 radians per puff.
    roll_ += dt * kRollRate * 0.001f;
    if (roll_ > kTwoPi) roll_ -= kTwoPi;

    lightPoint = (anchor_ + position_) * 0.5f;
    if (smokeFrameCount_ > 0) trailIndex_ = (trailIndex_ + 1) % smokeFrameCount_;
    // Moved last, because the puff, the matrix and the light point above all need the old anchor.
    anchor_ = position_;
}

HMissile::HMissile(uint32_t owner, uint32_t objectId, TargetKey target, Vec3 position,
                   Vec3 velocity)
    : CMissileObject(owner, objectId, target, position, velocity) {
    ApplyKind(kHMissile);
    Show();
}

Missile::Missile(uint32_t owner, uint32_t objectId, Vec3 position, Vec3 velocity)
    : CMissileObject(owner, objectId, 0, position, velocity) {
    ApplyKind(kMissile);
    Show();
}

SeekMissile::SeekMissile(uint32_t owner, uint32_t objectId, Vec3 position, Vec3 velocity)
    : CMissileObject(owner, objectId, 0, position, velocity) {
    ApplyKind(kSeekMissile);
    Show();
}
