// The sorted-list frame: world polygons drawn nearest first without the BSP walk.
#include <gtest/gtest.h>

#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/world_model.h"
#include "render/fog.h"
#include "render/render_frame.h"
#include "render/render_stats.h"
#include "render_world_fixture.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int32_t kFar = 40;
constexpr int32_t kNear = 100;
constexpr int32_t kMiddle = 101;
constexpr int32_t kSeeThrough = 200;

// A rectangle facing the eye at the origin looking along +z.
WorldPolygon* Facing(TestWorld& world, float x0, float y0, float x1, float y1, float z,
                     int32_t colour, int32_t flags = 0) {
    return world.AddRect({x0, y0, z}, {x1 - x0, 0, 0}, {0, y1 - y0, 0}, colour, flags);
}

class SortedFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallTestPalette();
        SetFogDistance(-1.0f);
        view_.seeThroughColour = kSeeThrough;
        view_.flags |= kViewSortedList;
    }

    void Render(TestWorld& world, Vec3 eye = {0, 0, 0}, float yaw = 0, float pitch = 0) {
        PlaceTestView(view_, eye, yaw, pitch);
        frame_.Clear();
        RenderFrame(world.world(), view_);
    }
    int32_t Count(uint8_t colour) const {
        int32_t n = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x)
                n += frame_.Pixel(x, y) == colour;
        }
        return n;
    }

    RenderView view_;
    FenceFrame frame_{view_, kWidth, kHeight};
};

// The nearer of two overlapping polygons keeps the overlap whatever the order of the list.
TEST_F(SortedFrameTest, NearerPolygonWinsInEitherListOrder) {
    uint64_t hashes[2];
    for (const bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst ? "near first" : "far first");
        TestWorld world;
        if (nearFirst) Facing(world, -10, -10, 10, 10, 50, kNear);
        Facing(world, -5, -5, 30, 30, 60, kMiddle);
        if (!nearFirst) Facing(world, -10, -10, 10, 10, 50, kNear);
        world.AddRoom(100, kFar);
        world.Finish();
        Render(world);
        EXPECT_EQ(frame_.SentinelPixels(), 0);
        EXPECT_TRUE(frame_.CanariesIntact());
        EXPECT_EQ(TheRenderStats.PixelsDrawn, kWidth * kHeight);
        EXPECT_EQ(frame_.Pixel(kWidth / 2, kHeight / 2), kNear);
        EXPECT_EQ(frame_.Pixel(kWidth / 2 + 40, kHeight / 2 + 40), kMiddle);
        EXPECT_EQ(frame_.Pixel(5, 5), kFar);
        hashes[nearFirst ? 0 : 1] = frame_.Hash();
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

// From the room's centre only its far wall is in view: a polygon facing away and one wholly
// left of the view are neither drawn nor counted, and neither are the walls the view misses.
TEST_F(SortedFrameTest, BackFacingAndOutsidePolygonsAreNotCounted) {
    TestWorld world;
    world.AddRect({-10, -10, 50}, {0, 20, 0}, {20, 0, 0}, kNear);  // faces +z, away from the eye
    Facing(world, -90, -10, -70, 10, 50, kMiddle);                 // left of the view
    world.AddRoom(100, kFar);
    world.Finish();
    Render(world);
    EXPECT_EQ(frame_.SentinelPixels(), 0);
    EXPECT_EQ(Count(kFar), kWidth * kHeight);
    EXPECT_EQ(TheRenderStats.PolygonsRendered, 1);
    EXPECT_EQ(TheRenderStats.PolygonsVisible, 1);
}

// Polygons of a hidden scene node are left out, as the BSP frame leaves them out.
TEST_F(SortedFrameTest, HiddenNodesPolygonsAreSkipped) {
    TestWorld world;
    WorldPolygon* quad = Facing(world, -10, -10, 10, 10, 50, kNear);
    world.AddRoom(100, kFar);
    world.Finish();
    SceneNode node{};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(identity, identity + 16, node.worldMatrix);
    node.valid = 1;
    quad->owner = &node;
    for (const int32_t visible : {1, 0}) {
        SCOPED_TRACE(visible);
        node.visible = visible;
        Render(world);
        EXPECT_EQ(frame_.SentinelPixels(), 0);
        EXPECT_EQ(frame_.Pixel(kWidth / 2, kHeight / 2), visible ? kNear : kFar);
        EXPECT_EQ(TheRenderStats.PolygonsRendered, visible ? 2 : 1);
    }
    quad->owner = nullptr;
}

// See-through polygons go through the deferred spans as in the BSP frame: a checkerboard over
// what lies behind them.
TEST_F(SortedFrameTest, SeeThroughPolygonShowsWhatIsBehind) {
    TestWorld world;
    Facing(world, -10, -10, 10, 10, 50, 0, kPolygonSeeThrough);
    world.AddRoom(100, kFar);
    world.Finish();
    Render(world);
    EXPECT_EQ(frame_.SentinelPixels(), 0);
    EXPECT_EQ(frame_.Pixel(kWidth / 2, kHeight / 2) == kSeeThrough,
              frame_.Pixel(kWidth / 2 + 1, kHeight / 2) == kFar);
    EXPECT_GT(Count(kSeeThrough), 0);
    EXPECT_EQ(Count(kSeeThrough) + Count(kFar), kWidth * kHeight);
}

// Half resolution doubles a frame drawn at half size, and the view comes back as it was.
TEST_F(SortedFrameTest, LowResolutionDoublesTheHalfFrame) {
    TestWorld world;
    Facing(world, -10, -10, 10, 10, 50, kNear);
    world.AddRoom(100, kFar);
    world.Finish();
    RenderView half = view_;
    FenceFrame halfFrame(half, kWidth / 2, kHeight / 2);
    PlaceTestView(half, {5, 3, 0}, 0.3f, 0.1f);
    RenderFrame(world.world(), half);
    view_.flags |= kViewAutoLowResolution;
    Render(world, {5, 3, 0}, 0.3f, 0.1f);
    EXPECT_TRUE(frame_.CanariesIntact());
    EXPECT_EQ(view_.width, kWidth);
    EXPECT_EQ(view_.projectionScale, 0.6f * kWidth);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(frame_.Pixel(x, y), halfFrame.Pixel(x / 2, y / 2)) << x << "," << y;
    }
}

}  // namespace
