// Debris: a piece of a model that flies off, tumbles under gravity, bounces off the world and
// goes when its life runs out or it has come to rest.
#pragma once

#include <cstdint>

#include "engine/vector.h"
#include "game/game_object.h"

struct ObjectDefinition;
struct ObjectInstance;

// Gravity, the move sampled against the world and the bounce, shared by debris and the bomb.
// Returns nothing; the position, velocity and spin are changed in place.
void FallAndBounce(Vec3& position, Vec3& velocity, Vec3& spin, uint32_t elapsed);
// Turns the angles by the spin over the milliseconds and places the instance (if any) there.
void TumbleInstance(ObjectInstance* instance, Vec3 position, Vec3& angles, Vec3 spin,
                    uint32_t elapsed);

class FallingPart : public CGameObject {
  public:
    // A life below 1 ms lives 7.5..10 s; a speed below 0.001 is 200..300 units a second.
    FallingPart(uint32_t owner, uint32_t objectId, float x, float y, float z,
                ObjectDefinition* definition, int32_t life, float speed);
    ~FallingPart() override;

    int32_t Update(uint32_t elapsed) override;
    void GetPosition(float* x, float* y, float* z) const override;

    Vec3 Velocity() const { return velocity_; }
    float Speed() const { return speed_; }
    uint32_t Life() const { return life_; }
    ObjectInstance* Instance() const { return instance_; }

    // Below this distance over kRestWindow ms a part has come to rest.
    static constexpr float kRestDistanceSquared = 0.5f;
    static constexpr uint32_t kRestWindow = 16;

  private:
    void CreateModel();

    Vec3 position_;
    Vec3 velocity_{};
    Vec3 angles_{};
    Vec3 spin_{};
    float speed_;
    ObjectInstance* instance_ = nullptr;
    ObjectDefinition* definition_;
    uint32_t startTime_ = 0;
    uint32_t life_;
    // Rest is judged over a window of time, not per update: at a thousand updates a second a
    // moving part covers less than the rest distance in each.
    Vec3 restAnchor_;
    uint32_t restWindow_ = 0;
};
