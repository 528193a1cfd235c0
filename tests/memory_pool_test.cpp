#include "engine/memory_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

class MemoryPoolTest : public testing::Test {
  protected:
    // Each test starts with empty free lists, so reuse is seen only where it happens.
    void SetUp() override { PoolReleaseAll(); }
    void TearDown() override { PoolReleaseAll(); }
};

TEST_F(MemoryPoolTest, NonPositiveSizesGiveNullAndReleaseNothing) {
    EXPECT_EQ(PoolAlloc(0), nullptr);
    EXPECT_EQ(PoolAlloc(-5), nullptr);
    PoolFree(nullptr, 16);
    void* block = PoolAlloc(16);
    PoolFree(block, 0);  // ignored: the block stays the caller's
    PoolFree(block, 16);
    EXPECT_EQ(PoolAlloc(16), block);
    PoolFree(block, 16);
}

TEST_F(MemoryPoolTest, BlocksAreReusedWithinTheirSizeClass) {
    void* a = PoolAlloc(1);
    PoolFree(a, 16);  // 1 and 16 bytes share a class
    EXPECT_EQ(PoolAlloc(16), a);

    void* b = PoolAlloc(20);
    PoolFree(b, 32);  // released with another size of the same class
    EXPECT_EQ(PoolAlloc(17), b);
    std::memset(b, 0xAB, 32);  // the whole class size is usable
    PoolFree(b, 20);
    void* other = PoolAlloc(33);  // the next class does not see it
    EXPECT_NE(other, b);
    EXPECT_EQ(PoolAlloc(32), b);
    PoolFree(other, 33);
    PoolFree(a, 16);
    PoolFree(b, 32);
}

TEST_F(MemoryPoolTest, LargestPooledClassAndHeapBlocks) {
    void* pooled = PoolAlloc(4095);
    std::memset(pooled, 1, 4096);
    PoolFree(pooled, 4095);
    EXPECT_EQ(PoolAlloc(4081), pooled);  // class 256 holds 4081..4096
    PoolFree(pooled, 4096 - 1);

    void* heap = PoolAlloc(4096);
    ASSERT_NE(heap, nullptr);
    PoolFree(heap, 4096);
}

TEST_F(MemoryPoolTest, ClassesOfWholeLinesStartOnALine) {
    // Fresh and reused blocks alike, mixed with blocks of other classes.
    for (const int32_t size : {64, 128, 176, 192, 4032}) {
        void* blocks[4];
        for (void*& block : blocks) {
            block = PoolAlloc(size);
            PoolFree(PoolAlloc(24), 24);
        }
        PoolFree(blocks[1], size);
        EXPECT_EQ(PoolAlloc(size), blocks[1]);
        for (void* block : blocks) {
            const bool wholeLines = (size + 15) / 16 * 16 % 64 == 0;
            if (wholeLines) EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
            PoolFree(block, size);
        }
    }
}

TEST_F(MemoryPoolTest, ReallocCopiesTheSmallerSize) {
    auto* grown = static_cast<char*>(PoolRealloc(nullptr, 0, 40));
    ASSERT_NE(grown, nullptr);
    std::memset(grown, 'x', 40);

    auto* big = static_cast<char*>(PoolAlloc(100));
    for (int i = 0; i < 100; ++i)
        big[i] = static_cast<char>(i);
    auto* shrunk = static_cast<char*>(PoolRealloc(big, 100, 40));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(shrunk[i], static_cast<char>(i));

    auto* heap = static_cast<char*>(PoolRealloc(shrunk, 40, 10000));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(heap[i], static_cast<char>(i));
    PoolFree(heap, 10000);
    PoolFree(grown, 40);
}

TEST_F(MemoryPoolTest, BlocksInUseCountWhatIsTakenAndNotGivenBack) {
    const int64_t before = PoolBlocksInUse();
    void* pooled = PoolAlloc(24);
    void* heap = PoolAlloc(5000);
    EXPECT_EQ(PoolAlloc(0), nullptr);
    EXPECT_EQ(PoolBlocksInUse(), before + 2);
    pooled = PoolRealloc(pooled, 24, 6000);
    EXPECT_EQ(PoolBlocksInUse(), before + 2);
    PoolFree(heap, 0);  // ignored, so still in use
    PoolFree(nullptr, 16);
    EXPECT_EQ(PoolBlocksInUse(), before + 2);
    PoolFree(heap, 5000);
    PoolFree(pooled, 6000);
    EXPECT_EQ(PoolBlocksInUse(), before);
    PoolReleaseAll();
    EXPECT_EQ(PoolBlocksInUse(), before);
}

}  // namespace
