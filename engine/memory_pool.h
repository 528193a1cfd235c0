// The engine's memory pool: every engine record is taken from it and given back with its size.
// Blocks under 4096 bytes are kept on free lists by 16-byte size class, so the churn of loading
// and of each frame reuses blocks instead of going back to the general heap. Blocks are aligned
// to 16 bytes, those of a class of whole 64-byte lines to 64.
#pragma once

#include <cstdint>

// A block of at least size bytes, contents undefined; null for size <= 0 or when the heap is out.
void* PoolAlloc(int32_t size);

// Gives a block back. The size must fall in the same 16-byte class as the size it was allocated
// with (4096 or more for a heap block). Nothing happens for a null block or size <= 0.
void PoolFree(void* block, int32_t size);

// A block of newSize holding the first min(oldSize, newSize) bytes of the old one, which is given
// back. On a failed allocation the old block stays valid and the result is null.
void* PoolRealloc(void* block, int32_t oldSize, int32_t newSize);

// Returns every free-listed block to the general heap; blocks in use are untouched.
void PoolReleaseAll();

// Blocks allocated and not given back, heap blocks among them: what a caller that must leave
// nothing behind compares before and after.
int64_t PoolBlocksInUse();

// The application's exit entry.
void PoolShutdown();

// Typed convenience over PoolAlloc/PoolFree for plain records.
template <class T>
T* PoolAllocRecord() {
    static_assert(alignof(T) <= 16 || (alignof(T) == 64 && sizeof(T) < 4096));
    return static_cast<T*>(PoolAlloc(static_cast<int32_t>(sizeof(T))));
}

template <class T>
void PoolFreeRecord(T* record) {
    PoolFree(record, static_cast<int32_t>(sizeof(T)));
}
