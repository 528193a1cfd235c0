// Sprites: animated squares that always face the camera, textured with a frame sequence, for the
// explosions and the bullet, gun-fire and blood marks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/vector.h"
#include "game/game_object.h"

struct PointLight;
struct Texture;
struct WorldPolygon;

inline constexpr int32_t kMaxSpriteFrames = 31;

// The dynamic light some sprites carry, as CreateLight takes it.
struct SpriteLight {
    float intensity;
    float factor;
    float radius;
    int32_t type;
};

// What tells one kind of sprite from another.
struct SpriteKind {
    uint16_t typeId;
    const char* framePrefix;  // 5 characters
    float size;               // half the side of the square
    float framesPerSecond;
    const SpriteLight* light;  // null for none
    bool blast;                // hurts what is near on creation and on every update
};

class CSpriteObject : public CGameObject {
  public:
    // Takes the sprite out of the scene, its light included.
    ~CSpriteObject() override;

    // The next frame; 0 once the sequence has run out or when the sprite was never shown.
    int32_t Update(uint32_t elapsed) override;
    void GetPosition(float* x, float* y, float* z) const override;

    // Puts the camera-facing square into the world, applies the creation blast and reports the
    // sprite to the peers when it is this program's. 1 when shown (or shown already), 0 when no
    // polygon could be made: the sprite then stays inactive and unreported.
    int32_t Show();
    // Takes the square and the light out of the world; always 1.
    int32_t Hide();
    // The creation record to every peer, for an active sprite in a network game.
    void ReportCreation();
    // A peer's update record: the square already in the world stays where it is.
    void SetPosition(float x, float y, float z) { position_ = {x, y, z}; }

    Vec3 Position() const { return position_; }
    float Size() const { return size_; }
    int32_t FrameCount() const { return frameCount_; }
    Texture* Frame(int32_t i) const { return frames_[size_t(i)]; }
    int32_t CurrentFrame() const { return currentFrame_; }
    WorldPolygon* Polygon() const { return polygon_; }
    PointLight* Light() const { return light_; }

  protected:
    // Loads the kind's frames, makes its light at the point and shows the sprite.
    CSpriteObject(const SpriteKind& kind, uint32_t owner, uint32_t objectId, float x, float y,
                  float z);

  private:
    std::array<Texture*, kMaxSpriteFrames> frames_{};
    int32_t frameCount_ = 0;
    Vec3 position_;
    float size_;
    float framesPerSecond_;
    float frameClock_ = 0;  // frames since Show
    int32_t currentFrame_ = 0;
    WorldPolygon* polygon_ = nullptr;
    PointLight* light_ = nullptr;
    int32_t blast_;
};

// The mark a gun's round leaves where it hits.
class BulletMark : public CSpriteObject {
  public:
    BulletMark(uint32_t owner, uint32_t objectId, float x, float y, float z);
};

// A homing missile's explosion, lighting what is around it.
class HMissileExplosion : public CSpriteObject {
  public:
    HMissileExplosion(uint32_t owner, uint32_t objectId, float x, float y, float z);
};

// A bursting part's explosion.
class SmallExplosion : public CSpriteObject {
  public:
    SmallExplosion(uint32_t owner, uint32_t objectId, float x, float y, float z);
};

// The flash of an enemy's shot; it hurts nothing.
class GunFireMark : public CSpriteObject {
  public:
    GunFireMark(uint32_t owner, uint32_t objectId, float x, float y, float z);
};

// Where a man was hit; it hurts nothing.
class BloodMark : public CSpriteObject {
  public:
    BloodMark(uint32_t owner, uint32_t objectId, float x, float y, float z);
};
