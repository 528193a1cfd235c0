// Missiles: a model flown through the world with a point light and a ring of smoke puffs behind
// it, steered at a target key, at a target it finds itself, or not at all, and exploding on
// impact, at its target or where its range ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/vector.h"
#include "game/game_object.h"
#include "game/target_key.h"

struct ObjectDefinition;
struct ObjectInstance;
struct PointLight;
struct Texture;
struct TextureMapping;
struct WorldModel;
struct WorldPolygon;

inline constexpr int32_t kMaxSmokeFrames = 31;
inline constexpr float kMissileRange = 5000.0f;

// What tells one kind of missile from another.
struct MissileKind {
    uint16_t typeId;
    float maximumSpeed;  // 0 keeps the base's: 400, or 720 without a target
    float hitRadius;
    float puffSpacing;  // also the distance to the first puff
    float trailHalfWidth;
    float lightIntensity;
    float lightFactor;
    bool selfSeeking;
};

class CMissileObject : public CGameObject {
  public:
    // Takes the missile out of the world.
    ~CMissileObject() override;

    // The flight in sub-steps of at most about 33 ms; 0 once the missile has ended.
    int32_t Update(uint32_t elapsed) override;
    void GetPosition(float* x, float* y, float* z) const override;

    // Puts the light and the model into the world and reports the missile when it is this
    // program's; always 1.
    int32_t Show();
    // Takes the trail, the model and the light out of the world and reports the end when the
    // missile is this program's; always 1.
    int32_t Hide();
    // The creation record (while active) and the deletion record (once hidden) to every peer, in
    // a network game.
    void ReportCreation();
    void ReportDeletion();
    // Reached the aim point; missiles do nothing more there than explode.
    virtual void OnHitTarget(float x, float y, float z);
    // The explosion, made only by the missile's owner: a peer's copy leaves it to the owner.
    virtual void Explode();
    // A peer's state; values that are not all finite are dropped, a velocity beyond the top
    // speed is held to it.
    void SetState(float x, float y, float z, float vx, float vy, float vz);

    TargetKey Target() const { return target_; }
    Vec3 Position() const { return position_; }
    Vec3 Velocity() const { return velocity_; }
    float RangeLeft() const { return rangeLeft_; }
    float DistanceFlown() const { return flown_; }
    float MaximumSpeed() const { return maximumSpeed_; }
    float HitRadius() const { return hitRadius_; }
    bool IsSelfSeeking() const { return selfSeeking_ != 0; }
    bool IsUnguided() const { return unguided_ != 0; }
    int32_t SmokeFrameCount() const { return smokeFrameCount_; }
    Texture* SmokeFrame(int32_t i) const { return smokeFrames_[size_t(i)]; }
    WorldPolygon* Puff(int32_t slot) const { return trail_[size_t(slot)]; }
    int32_t TrailIndex() const { return trailIndex_; }
    PointLight* Light() const { return light_; }
    ObjectInstance* Instance() const { return instance_; }
    // The sub-steps the last update ran (some may have ended it early).
    int32_t LastSubSteps() const { return lastSubSteps_; }
    float LastSubStep() const { return lastSubStep_; }

  protected:
    // Starts inactive at the point with the velocity in units per second; a kind shows it.
    CMissileObject(uint32_t owner, uint32_t objectId, TargetKey target, Vec3 position,
                   Vec3 velocity);
    void ApplyKind(const MissileKind& kind);

  private:
    // One sub-step of dt ms; false when the missile has ended.
    bool Step(float dt, Vec3& lightPoint, bool& oriented);
    float SpeedLimit() const;
    Vec3 AimPoint(float speedLimit);
    Vec3 Wander(float speedLimit);
    Vec3 Search();
    // False when the segment from the last position touched the world or reached the aim.
    bool MoveSafely(Vec3 old, Vec3 aim);
    void LayPuff(float dt, Vec3& lightPoint);
    void Report(uint8_t action);

    TargetKey target_;
    ObjectDefinition* model_ = nullptr;
    std::array<Texture*, kMaxSmokeFrames> smokeFrames_{};
    int32_t smokeFrameCount_ = 0;
    Vec3 anchor_;  // the end of the last puff
    Vec3 position_;
    Vec3 velocity_;
    float rangeLeft_ = kMissileRange;
    float hitRadius_ = 12.0f;
    float maximumSpeed_;
    std::array<WorldPolygon*, kMaxSmokeFrames> trail_{};
    int32_t trailIndex_ = 0;
    PointLight* light_ = nullptr;
    ObjectInstance* instance_ = nullptr;
    float roll_ = 0;
    float nextPuff_ = 40.0f;
    int32_t unguided_;
    int32_t selfSeeking_ = 0;
    float searchClock_;  // ms since the last search
    float lightIntensity_ = 1.0f;
    float lightFactor_ = 40.0f;
    float flown_ = 0;
    float puffSpacing_ = 40.0f;
    float trailHalfWidth_ = 2.0f;
    float orientation_[16] = {};
    int32_t lastSubSteps_ = 0;
    float lastSubStep_ = 0;
};

// The homing missile: steers at its key, or flies unguided without one (a copy of a peer's
// unguided missile).
class HMissile : public CMissileObject {
  public:
    HMissile(uint32_t owner, uint32_t objectId, TargetKey target, Vec3 position, Vec3 velocity);
};

// The unguided missile.
class Missile : public CMissileObject {
  public:
    Missile(uint32_t owner, uint32_t objectId, Vec3 position, Vec3 velocity);
};

// The seeking missile: finds its own alien, at half speed while it has none.
class SeekMissile : public CMissileObject {
  public:
    SeekMissile(uint32_t owner, uint32_t objectId, Vec3 position, Vec3 velocity);
};

// The mapping of a quad with corners a, b and c (the fourth opposite b) to the whole texture,
// the texel centres on the corners; it takes over one reference of the texture.
TextureMapping* BuildQuadMapping(WorldModel* world, Vec3 a, Vec3 b, Vec3 c, Texture* texture);
