// The world's vertex pool: the world-space corner positions of every fragment, shared through
// hash chains so that a position used by several fragments is stored once.
#pragma once

#include <cstdint>

struct WorldModel;

constexpr int32_t kVertexBuckets = 256;
// A pool larger than this is refused by the reader.
constexpr int32_t kMaxVertexSlots = 1 << 20;
// Slots added beyond the need when the pool grows.
constexpr int32_t kVertexPoolGrowth = 100;

struct VertexPool {
    float* x;
    float* y;
    float* z;
    int32_t fragmentCount;            // fragments in the world
    int32_t used;                     // slots ever used: 0..used-1 are live or free
    int32_t capacity;                 // length of every array
    int32_t buckets[kVertexBuckets];  // heads of the hash chains, -1 for none
    int32_t* next;                    // the next slot of the chain, -1 at its end
    // The previous slot of a hashed slot's chain, or -(bucket + 1) for a chain's first slot;
    // a slot added without hashing holds its own index.
    int32_t* back;
    // Corners using a live slot; for a free slot the negated next free slot (1 ends the list).
    int32_t* references;
    int32_t freeHead;  // -1 for none
    int32_t hashing;   // 0: equal positions are not shared
};

// What a free slot's stored link gives when it names no slot of the pool.
constexpr int32_t kBrokenFreeLink = -2;
// The free slot after the free slot given: -1 at the end of the list, kBrokenFreeLink when the
// stored link lies outside the pool (checked before it is negated).
int32_t FollowingFreeSlot(const VertexPool& pool, int32_t slot);
// The chain a position is hashed into.
int32_t VertexBucket(float x, float y, float z);
// The slot of the position with one more reference; -1 when the pool cannot grow.
int32_t AddVertex(WorldModel* world, float x, float y, float z);
// Takes the slot out of its chain and puts it on the free list.
void FreeVertex(WorldModel* world, int32_t slot);
// One reference fewer, and FreeVertex at 0; nothing for a slot out of range.
void ReleaseVertex(WorldModel* world, int32_t slot);
// Grows every array to needed + 100 entries when the capacity is below needed; false when
// memory runs out or needed is beyond kMaxVertexSlots.
bool GrowVertexPool(WorldModel* world, int32_t needed);
// Frees the six arrays; the pool is empty afterwards.
void FreeVertexArrays(VertexPool* pool);
