// The sorted-list frame when its sort arrays cannot grow: the pool's reallocation is wrapped at
// link time, so that it can be made to fail.
#include <gtest/gtest.h>

#include "engine/memory_pool.h"
#include "render/fog.h"
#include "render/render_frame.h"
#include "render/render_stats.h"
#include "render_world_fixture.h"

namespace {
bool failReallocation = false;
}  // namespace

// The linker sends every call of PoolRealloc from outside the pool here.
extern "C" void* __real__Z11PoolReallocPvii(void* block, int32_t oldSize, int32_t newSize);
extern "C" void* __wrap__Z11PoolReallocPvii(void* block, int32_t oldSize, int32_t newSize) {
    return failReallocation ? nullptr : __real__Z11PoolReallocPvii(block, oldSize, newSize);
}

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr int32_t kFar = 40;
constexpr int32_t kMiddle = 101;
constexpr int32_t kNear = 100;

// The room's far wall and 999 copies of one quad fill the first block of the sort arrays; the
// nearest quad comes after them in the list, so that only a grown array keeps it.
TEST(SortedGrowthTest, AFailedGrowthDrawsThePolygonsKept) {
    InstallTestPalette();
    SetFogDistance(-1.0f);
    TestWorld world;
    world.AddRoom(100, kFar);
    for (int32_t i = 0; i < 999; ++i)
        world.AddRect({-20, -20, 60}, {40, 0, 0}, {0, 40, 0}, kMiddle);
    world.AddRect({-10, -10, 50}, {20, 0, 0}, {0, 20, 0}, kNear);
    world.Finish();
    RenderView view;
    FenceFrame frame(view, kWidth, kHeight);
    view.flags |= kViewSortedList;
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "growth fails" : "growth succeeds");
        failReallocation = fail;
        const int64_t blocks = PoolBlocksInUse();
        PlaceTestView(view, {0, 0, 0}, 0, 0);
        frame.Clear();
        RenderFrame(world.world(), view);
        failReallocation = false;
        EXPECT_EQ(PoolBlocksInUse(), blocks);
        EXPECT_EQ(frame.SentinelPixels(), 0);
        EXPECT_TRUE(frame.CanariesIntact());
        EXPECT_EQ(TheRenderStats.PolygonsRendered, fail ? 1000 : 1001);
        EXPECT_EQ(frame.Pixel(kWidth / 2, kHeight / 2), fail ? kMiddle : kNear);
        EXPECT_EQ(frame.Pixel(2, 2), kFar);
    }
}

}  // namespace
