#include "engine/vertex_pool.h"

#include <cmath>
#include <cstring>

#include "engine/memory_pool.h"
#include "engine/world_model.h"

namespace {

// The used entries of an old array copied into a new block; the old one is given back.
template <class T>
T* Adopt(const VertexPool& pool, T* old, void* block) {
    if (pool.used > 0) std::memcpy(block, old, static_cast<size_t>(pool.used) * sizeof(T));
    PoolFree(old, pool.capacity * static_cast<int32_t>(sizeof(T)));
    return static_cast<T*>(block);
}

// A free slot, or the next unused one; -1 when the pool cannot grow.
int32_t TakeSlot(WorldModel* world) {
    VertexPool& pool = world->vertices;
    const int32_t slot = pool.freeHead;
    if (slot >= 0 && slot < pool.used) {
        const int32_t following = FollowingFreeSlot(pool, slot);
        pool.freeHead = following >= 0 ? following : -1;
        return slot;
    }
    pool.freeHead = -1;
    if (!GrowVertexPool(world, pool.used + 1)) return -1;
    return pool.used++;
}

int32_t StoreSlot(WorldModel* world, float x, float y, float z) {
    const int32_t slot = TakeSlot(world);
    if (slot < 0) return -1;
    VertexPool& pool = world->vertices;
    pool.x[slot] = x;
    pool.y[slot] = y;
    pool.z[slot] = z;
    pool.references[slot] = 1;
    pool.back[slot] = slot;
    pool.next[slot] = -1;
    return slot;
}

}  // namespace

int32_t FollowingFreeSlot(const VertexPool& pool, int32_t slot) {
    const int32_t stored = pool.references[slot];
    // -stored must lie in -1..used-1; INT32_MIN, which has no negation, is outside.
    if (stored > 1 || stored <= -pool.used) return kBrokenFreeLink;
    return -stored;
}

int32_t VertexBucket(float x, float y, float z) {
    const double key = (static_cast<double>(x) + 3.0 * y + 7.0 * z) * 12345.12345;
    if (!std::isfinite(key)) return 0;
    // The remainder keeps the low eight bits of the truncated key, whatever its size; a key
    // that fits in 64 bits has the same low bits in two's complement, without the library call.
    const double truncated = std::trunc(key);
    if (std::fabs(truncated) < 0x1p62) {
        return static_cast<int32_t>(static_cast<int64_t>(truncated) & (kVertexBuckets - 1));
    }
    return static_cast<int32_t>(std::fmod(truncated, 256.0)) & (kVertexBuckets - 1);
}

int32_t AddVertex(WorldModel* world, float x, float y, float z) {
    if (!world) return -1;
    VertexPool& pool = world->vertices;
    if (!pool.hashing) return StoreSlot(world, x, y, z);
    const int32_t bucket = VertexBucket(x, y, z);
    for (int32_t s = pool.buckets[bucket]; s >= 0 && s < pool.used; s = pool.next[s]) {
        if (pool.x[s] == x && pool.y[s] == y && pool.z[s] == z) {
            ++pool.references[s];
            return s;
        }
    }
    const int32_t slot = StoreSlot(world, x, y, z);
    if (slot < 0) return -1;
    const int32_t first = pool.buckets[bucket];
    if (first >= 0 && first < pool.used) pool.back[first] = slot;
    pool.back[slot] = -(bucket + 1);
    pool.next[slot] = first >= 0 && first < pool.used ? first : -1;
    pool.buckets[bucket] = slot;
    return slot;
}

void FreeVertex(WorldModel* world, int32_t slot) {
    if (!world) return;
    VertexPool& pool = world->vertices;
    if (slot < 0 || slot >= pool.used) return;
    const int32_t before = pool.back[slot];
    if (before != slot) {
        const int32_t after = pool.next[slot];
        if (before < 0) {
            const int32_t bucket = -before - 1;
            if (bucket < kVertexBuckets) pool.buckets[bucket] = after;
        } else if (before < pool.used) {
            pool.next[before] = after;
        }
        if (after >= 0 && after < pool.used) pool.back[after] = before;
        pool.back[slot] = slot;
        pool.next[slot] = -1;
    }
    pool.references[slot] = -pool.freeHead;
    pool.freeHead = slot;
}

void ReleaseVertex(WorldModel* world, int32_t slot) {
    if (!world || slot < 0 || slot >= world->vertices.used) return;
    if (--world->vertices.references[slot] <= 0) FreeVertex(world, slot);
}

bool GrowVertexPool(WorldModel* world, int32_t needed) {
    VertexPool& pool = world->vertices;
    if (pool.capacity >= needed) return true;
    if (needed > kMaxVertexSlots) return false;
    const int32_t capacity = needed + kVertexPoolGrowth;
    // All six new arrays are taken before any old one is given up, so that a failure leaves the
    // pool as it was.
    void* grown[6] = {};
    for (int32_t i = 0; i < 6; ++i) {
        grown[i] = PoolAlloc(capacity * 4);
        if (!grown[i]) {
            for (int32_t j = 0; j < i; ++j)
                PoolFree(grown[j], capacity * 4);
            return false;
        }
    }
    pool.x = Adopt(pool, pool.x, grown[0]);
    pool.y = Adopt(pool, pool.y, grown[1]);
    pool.z = Adopt(pool, pool.z, grown[2]);
    pool.next = Adopt(pool, pool.next, grown[3]);
    pool.back = Adopt(pool, pool.back, grown[4]);
    pool.references = Adopt(pool, pool.references, grown[5]);
    pool.capacity = capacity;
    return true;
}

void FreeVertexArrays(VertexPool* pool) {
    const int32_t bytes = pool->capacity * 4;
    PoolFree(pool->x, bytes);
    PoolFree(pool->y, bytes);
    PoolFree(pool->z, bytes);
    PoolFree(pool->next, bytes);
    PoolFree(pool->back, bytes);
    PoolFree(pool->references, bytes);
    pool->x = pool->y = pool->z = nullptr;
    pool->next = pool->back = pool->references = nullptr;
    pool->capacity = pool->used = 0;
    pool->freeHead = -1;
}
