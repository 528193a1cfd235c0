#include "memory_pool.h"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_ASAN 1
#endif
#endif

#ifdef POOL_ASAN
#include <sanitizer/asan_interface.h>
// A free-listed block is poisoned past its link, so that a use after release is still reported
// and the leak checker still follows the free list.
#define POOL_POISON(p, n) \
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + sizeof(FreeBlock), (n) - sizeof(FreeBlock))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr int32_t kClassBytes = 16;
constexpr int32_t kClassCount = 257;  // class 0 is never used
constexpr int32_t kHeapThreshold = 4096;
constexpr size_t kLineBytes = 64;

struct FreeBlock {
    FreeBlock* next;
};

FreeBlock* freeLists[kClassCount];
int64_t blocksInUse = 0;

int32_t SizeClass(int32_t size) {
    return (size + kClassBytes - 1) / kClassBytes;
}

// A class of whole cache lines starts its blocks on a line, so that a record laid out by lines
// (aligned to 64 bytes) keeps each line's fields in one line of the cache.
void* NewClassBlock(size_t bytes) {
    return bytes % kLineBytes == 0 ? std::aligned_alloc(kLineBytes, bytes) : std::malloc(bytes);
}

}  // namespace

void* PoolAlloc(int32_t size) {
    if (size <= 0) return nullptr;
    void* block = nullptr;
    if (size >= kHeapThreshold) {
        block = std::malloc(static_cast<size_t>(size));
    } else {
        const int32_t c = SizeClass(size);
        const size_t bytes = static_cast<size_t>(c) * kClassBytes;
        if (FreeBlock* listed = freeLists[c]) {
            POOL_UNPOISON(listed, bytes);
            freeLists[c] = listed->next;
            block = listed;
        } else {
            block = NewClassBlock(bytes);
        }
    }
    if (block) ++blocksInUse;
    return block;
}

void PoolFree(void* block, int32_t size) {
    if (!block || size <= 0) return;
    --blocksInUse;
    if (size >= kHeapThreshold) {
        std::free(block);
        return;
    }
    const int32_t c = SizeClass(size);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = freeLists[c];
    freeLists[c] = freed;
    POOL_POISON(block, static_cast<size_t>(c) * kClassBytes);
}

void* PoolRealloc(void* block, int32_t oldSize, int32_t newSize) {
    void* grown = PoolAlloc(newSize);
    if (!grown && newSize > 0) return nullptr;
    if (grown && block && oldSize > 0) {
        std::memcpy(grown, block, static_cast<size_t>(oldSize < newSize ? oldSize : newSize));
    }
    PoolFree(block, oldSize);
    return grown;
}

void PoolReleaseAll() {
    for (int32_t c = 1; c < kClassCount; ++c) {
        const size_t bytes = static_cast<size_t>(c) * kClassBytes;
        while (FreeBlock* block = freeLists[c]) {
            POOL_UNPOISON(block, bytes);
            freeLists[c] = block->next;
            std::free(block);
        }
    }
}

int64_t PoolBlocksInUse() {
    return blocksInUse;
}

void PoolShutdown() {
    PoolReleaseAll();
}
