// The state one frame (or one gathering view of the static lighting) shares between the BSP walk,
// the polygon stage and the lighting: the world, the switches, the per-vertex projection cache
// and the gathered list of fragments.
#pragma once

#include <cstdint>

struct PolygonFragment;
struct WorldModel;

extern WorldModel* CurrentWorld;

// From the view's flags at the start of the frame.
struct FrameSwitches {
    bool lighting;
    bool highlights;
    bool modelLighting;
};
extern FrameSwitches TheFrameSwitches;

// Set by the walk for each fragment before the polygon stage draws it.
struct PolygonSwitches {
    bool dynamicLights;
    bool lit;
    bool highlighted;
};
extern PolygonSwitches ThePolygonSwitches;

enum VertexMark : uint8_t {
    kMarkUnprojected = 0,
    kMarkBehind = 0x01,  // depth <= 1: not projected; a fragment with such a corner is clipped
    kMarkFar = 0x20,     // beyond the projection-scale depth: drawn without clipping
    kMarkNear = 0x40,    // projected, but near: the fragment is clipped
};

// One entry per slot of the world's vertex pool, taken from the memory pool for one frame.
struct VertexProjectionCache {
    int32_t* x;  // 16.16 screen position
    int32_t* y;
    uint8_t* mark;  // VertexMark
    int32_t capacity;
};
extern VertexProjectionCache TheVertexCache;

// Takes the arrays for the world's pool; false when memory runs out (the cache is then empty and
// every corner reads as behind the eye, so everything is clipped).
bool TakeVertexCache(const WorldModel* world);
void ReleaseVertexCache();
void ClearVertexMarks();
// The slot's mark after projecting it through the current world-to-screen matrix.
uint8_t ProjectVertexIntoCache(int32_t slot);
// The slot's mark, projecting it when it has none. Inline, since the walk asks for every corner
// of every fragment and most were projected already.
inline uint8_t ProjectCachedVertex(int32_t slot) {
    const VertexProjectionCache& c = TheVertexCache;
    // A slot is marked only once it has been checked against the cache and the pool.
    if (slot >= 0 && slot < c.capacity && c.mark[slot] != kMarkUnprojected) return c.mark[slot];
    return ProjectVertexIntoCache(slot);
}

// 0 in every frame of the game, 1 while the static lighting gathers, 2 after it until a frame.
extern int32_t VisibilityCacheMode;

constexpr int32_t kGatheredCapacity = 1000;
struct GatheredList {
    PolygonFragment* fragments[kGatheredCapacity];
    int32_t count;
    int32_t dropped;  // fragments that found the list full
};
extern GatheredList TheGatheredList;

// Appends the fragment once per pass (its stamp becomes PassStamp); counts it as dropped when the
// list is full.
void GatherFragment(PolygonFragment* fragment);
