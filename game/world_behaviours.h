// The behaviours the world data gives to parts of the static world: nodes a missile destroys,
// nodes whose light pulses, and polygons whose texture cycles through numbered frames.
#pragma once

#include <cstdint>
#include <vector>

struct SceneNode;
struct Texture;
struct TextureMapping;
struct WorldModel;

// A destructible node: where its blast and debris go, in world coordinates.
struct DamageableEntry {
    float centreX = 0;
    float referenceHeight = 0;  // a quarter of the way down from the top (y points down)
    float centreZ = 0;
    float minY = 1e8f;
    float maxY = -1e8f;
    SceneNode* node = nullptr;
};

struct FlashEntry {
    float intensity = 1.0f;
    float speed = 0;  // signed: the direction the level moves in
    float min = 0;
    float max = 1.0f;
};

struct TextureAnimation {
    TextureMapping* mapping = nullptr;
    std::vector<Texture*> frames;   // by frame index, every entry set
    float time = 0;                 // in frames, below the frame count
    float framesPerSecond = -1.0f;  // below 0.0001: a random frame every update
};

// Texture names carry at most this frame number; a larger one is no frame.
constexpr int32_t kMaxAnimationFrame = 255;

// The frame number of the texture for the stem (the name is the stem, any case, then spaces and
// digits), else -1.
int32_t FindAnimationFrames(const char* stem, const Texture* texture);

// The centre, reference height and height range of the node's vertices, in world coordinates.
DamageableEntry MeasureDamageable(SceneNode* node);

// The callback of every destructible node. It runs inside the collision query, so it only notes
// the node; DestroyHitDamageables does the destruction once the query has returned.
void OnDamagedHit(SceneNode* node, int32_t code);
// Destroys every node a missile touched since the last call: the node hidden, its damaged
// version shown, the blast and the debris. Nodes no longer visible are skipped.
void DestroyHitDamageables();
// The world the callback looks its damaged versions up in; null disarms it.
void SetDamagedWorld(WorldModel* world);
