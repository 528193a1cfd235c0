#include "engine/registered_blocks.h"

#include <cstdlib>

#include "engine/memory_pool.h"

namespace {

constexpr int32_t kGrowth = 1000;

struct Allocation {
    void* block;
    int32_t size;
};

// Kept from read to read, so that a read of a size met before allocates nothing for it.
Allocation* allocations = nullptr;
int32_t count = 0;
int32_t capacity = 0;

bool Grow() {
    if (capacity > INT32_MAX / static_cast<int32_t>(sizeof(Allocation)) - kGrowth) return false;
    const int32_t grown = capacity + kGrowth;
    void* array = std::realloc(allocations, sizeof(Allocation) * static_cast<size_t>(grown));
    if (!array) return false;
    allocations = static_cast<Allocation*>(array);
    capacity = grown;
    return true;
}

}  // namespace

void* AllocRegistered(int32_t size) {
    void* block = PoolAlloc(size);
    if (!block) return nullptr;
    if (count == capacity && !Grow()) {
        PoolFree(block, size);
        return nullptr;
    }
    allocations[count++] = {block, size};
    return block;
}

void FreeRegistered(void* block, int32_t size) {
    if (!block) return;
    // The block freed is nearly always one of the last few allocated.
    for (int32_t i = count - 1; i >= 0; --i) {
        if (allocations[i].block == block) {
            allocations[i] = allocations[--count];
            break;
        }
    }
    PoolFree(block, size);
}

void ForgetRegisteredBlocks() {
    count = 0;
}

void FreeRegisteredBlocks() {
    for (int32_t i = 0; i < count; ++i) {
        PoolFree(allocations[i].block, allocations[i].size);
    }
    count = 0;
}
