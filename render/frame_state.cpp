/*
 * Owns the state shared during a frame and fills two parts of it on demand. The vertex cache is
 * taken for a world, its marks are cleared, and each slot is then projected at its first request
 * and answered from its mark afterwards. The marks hold only for one matrix, so they must be
 * cleared when it changes.
 */
#include "render/frame_state.h"

#include <cstring>

#include "engine/fragment.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/pass_stamp.h"
#include "engine/world_model.h"
#include "render/camera.h"
#include "render/float_lanes.h"
#include "render/screen_coordinates.h"

WorldModel* CurrentWorld = nullptr;
FrameSwitches TheFrameSwitches;
PolygonSwitches ThePolygonSwitches;
VertexProjectionCache TheVertexCache;
int32_t VisibilityCacheMode = 0;
GatheredList TheGatheredList;

bool TakeVertexCache(const WorldModel* world) {
    ReleaseVertexCache();
    const int32_t capacity = world ? world->vertices.capacity : 0;
    if (capacity <= 0) return true;
    VertexProjectionCache& c = TheVertexCache;
    c.x = static_cast<int32_t*>(PoolAlloc(capacity * 4));
    c.y = static_cast<int32_t*>(PoolAlloc(capacity * 4));
    c.mark = static_cast<uint8_t*>(PoolAlloc(capacity));
    // Set before the check, so that releasing after a partial failure passes the sizes that were
    // allocated.
    c.capacity = capacity;
    if (c.x && c.y && c.mark) return true;
    ReleaseVertexCache();
    return false;
}

void ReleaseVertexCache() {
    VertexProjectionCache& c = TheVertexCache;
    PoolFree(c.x, c.capacity * 4);
    PoolFree(c.y, c.capacity * 4);
    PoolFree(c.mark, c.capacity);
    c = {};
}

void ClearVertexMarks() {
    if (TheVertexCache.mark) std::memset(TheVertexCache.mark, 0, TheVertexCache.capacity);
}

uint8_t ProjectVertexIntoCache(int32_t slot) {
    VertexProjectionCache& c = TheVertexCache;
    const VertexPool& pool = CurrentWorld->vertices;
    // An invalid slot reads as behind the eye and writes nothing.
    if (slot < 0 || slot >= c.capacity || slot >= pool.capacity) return kMarkBehind;
    float x, y, z;
    TransformPoint(pool.x[slot], pool.y[slot], pool.z[slot], x, y, z);
    // Negated so that a NaN depth counts as behind, as does a depth of exactly 1.
    if (!(z > 1.0f)) {
        c.mark[slot] = kMarkBehind;
    } else {
        // Both quotients divided and rounded together.
        const Int4 r = RoundToIntLanes(Float4{x, y, 0, 0} / Float4{z, z, 1, 1});
        c.x[slot] = r[0];
        c.y[slot] = r[1];
        c.mark[slot] = z <= TheFrameCamera.projectionScale ? kMarkNear : kMarkFar;
    }
    return c.mark[slot];
}

void GatherFragment(PolygonFragment* fragment) {
    if (fragment->stamp == PassStamp) return;
    GatheredList& g = TheGatheredList;
    if (g.count >= kGatheredCapacity) {
        // A dropped fragment is not stamped, so it is counted again if offered again in the same
        // pass.
        ++g.dropped;
        return;
    }
    fragment->stamp = PassStamp;
    g.fragments[g.count++] = fragment;
}
