// The bomb and its fire: a bomb that falls, bounces and becomes a fire explosion, the flying
// triangles of fire that split as they spread, and the fading light of the explosion.
#pragma once

#include <array>
#include <cstdint>

#include "engine/vector.h"
#include "game/game_object.h"

struct ObjectInstance;
struct PointLight;
struct Texture;
struct TextureMapping;
struct WorldModel;
struct WorldPolygon;

// A mapping for a triangle facing along the direction, both axes as long as the direction.
TextureMapping* BuildTriangleMapping(WorldModel* world, Vec3 origin, Vec3 direction,
                                     Texture* texture);

class Bomb : public CGameObject {
  public:
    static constexpr uint32_t kFuse = 3000;

    Bomb(uint32_t owner, uint32_t objectId, float x, float y, float z, float vx, float vy, float vz,
         int32_t unused);
    ~Bomb() override;

    int32_t Update(uint32_t elapsed) override;
    void GetPosition(float* x, float* y, float* z) const override;
    ObjectInstance* Instance() const { return instance_; }

  private:
    Vec3 position_;
    Vec3 velocity_;
    Vec3 angles_{};
    Vec3 spin_{};
    ObjectInstance* instance_ = nullptr;
    uint32_t startTime_ = 0;
};

class FireWave : public CGameObject {
  public:
    static constexpr float kTravel = 1000.0f;
    static constexpr int32_t kSplitLimit = 600;      // free splitting while fewer live
    static constexpr int32_t kObstacleLimit = 1000;  // splitting at an obstacle while fewer

    FireWave(uint32_t owner, uint32_t objectId, Vec3 corner0, Vec3 corner1, Vec3 corner2,
             Vec3 centre, float speed);
    ~FireWave() override;

    int32_t Update(uint32_t elapsed) override;
    void GetPosition(float* x, float* y, float* z) const override;
    WorldPolygon* Polygon() const { return polygon_; }
    const std::array<Vec3, 3>& Corners() const { return corners_; }
    float Travelled() const { return travelled_; }

  private:
    void CreateFirePolygon();
    void SplitFireWave();

    std::array<Vec3, 3> corners_;
    Vec3 centroid_;
    Vec3 centre_;
    float speed_;
    float travelled_;
    WorldPolygon* polygon_ = nullptr;
};

class FlameLight : public CGameObject {
  public:
    FlameLight(uint32_t owner, uint32_t objectId, float x, float y, float z, float intensity);
    ~FlameLight() override;

    int32_t Update(uint32_t elapsed) override;
    void GetPosition(float* x, float* y, float* z) const override;
    float Intensity() const { return intensity_; }
    PointLight* Light() const { return light_; }

  private:
    Vec3 position_;
    PointLight* light_ = nullptr;
    float intensity_;
    std::array<float, 3> thresholds_;
};
