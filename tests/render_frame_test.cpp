#include "render/render_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <unistd.h>

#include "engine/bsp.h"
#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/polygon.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/world_model.h"
#include "render/camera.h"
#include "render/deferred_spans.h"
#include "render/fog.h"
#include "render/render_stats.h"
#include "render/screen_coordinates.h"
#include "render/span_buffer.h"
#include "render/world_polygon.h"
#include "render_world_fixture.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kFramePixels = kWidth * kHeight;
constexpr int32_t kFar = 40;  // the room's far wall, seen from the centre looking along +z
constexpr int32_t kSeeThrough = 200;
constexpr char kHashChild[] = "QUELLMARK_FRAME_HASH_CHILD";

struct Pose {
    Vec3 eye;
    float yaw, pitch;
};

const Pose kPoses[] = {
    {{0, 0, 0}, 0, 0},
    {{30, -20, 10}, 0.7f, 0.3f},
    {{-90, 50, -80}, 2.5f, -1.2f},
    {{0, 0, 0}, 3.1f, 1.5f},
    {{99, 99, 99}, -0.8f, 0.9f},
    {{0, 0, -99.5f}, 0.01f, -0.02f},
    {{100, 100, 100}, -2.4f, 0.6f},  // on a corner of the room: its walls pass through the eye
};

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallTestPalette();
        SetFogDistance(-1.0f);
        view_.seeThroughColour = kSeeThrough;
    }
    void TearDown() override { SetFogDistance(-1.0f); }

    void Render(const Pose& pose) {
        PlaceTestView(view_, pose.eye, pose.yaw, pose.pitch);
        frame_.Clear();
        RenderFrame(world_.world(), view_);
    }
    // Every pixel written, nothing outside the frame, and the counters consistent.
    void ExpectWholeFrame(int32_t extraPixels = 0) {
        EXPECT_EQ(frame_.SentinelPixels(), 0);
        EXPECT_TRUE(frame_.CanariesIntact());
        EXPECT_EQ(TheRenderStats.PixelsDrawn, kFramePixels + extraPixels);
        EXPECT_LE(TheRenderStats.PolygonsVisible, TheRenderStats.PolygonsRendered);
    }
    // A rectangle facing the eye at the centre, across x0..x1, y0..y1 at depth z.
    WorldPolygon* Facing(float x0, float y0, float x1, float y1, float z, int32_t colour,
                         int32_t flags = 0) {
        return world_.AddRect({x0, y0, z}, {x1 - x0, 0, 0}, {0, y1 - y0, 0}, colour, flags);
    }

    TestWorld world_;
    RenderView view_;
    FenceFrame frame_{view_, kWidth, kHeight};
};

TEST_F(FrameTest, RoomFromAnyPoseWritesEveryPixelOnce) {
    world_.AddRoom(100, kFar);
    world_.Finish();
    for (const Pose& pose : kPoses) {
        SCOPED_TRACE(::testing::Message() << pose.eye.x << "," << pose.yaw);
        Render(pose);
        ExpectWholeFrame();
        EXPECT_GT(TheRenderStats.PolygonsVisible, 0);
    }
    Render(kPoses[0]);
    EXPECT_EQ(frame_.Pixel(kWidth / 2, kHeight / 2), kFar);
}

TEST_F(FrameTest, NearWallHidesFarOneAndWindowShowsWhatIsBehind) {
    // Made before the room, so that the drawing order comes from the tree, not from the list.
    Facing(-10, -10, 10, 10, 50, 100);
    Facing(-30, -5, -15, 5, 50, 0, kPolygonSeeThrough);
    world_.AddRoom(100, kFar);
    world_.Finish();
    Render(kPoses[0]);
    ExpectWholeFrame();
    EXPECT_EQ(frame_.Pixel(kWidth / 2, kHeight / 2), 100);
    EXPECT_EQ(frame_.Pixel(kWidth / 2 + 150, kHeight / 2), kFar);
    // The window at x = -22.5 is a checkerboard over the far wall: x + y even has its colour.
    const int32_t wx = kWidth / 2 - 172;
    EXPECT_EQ(frame_.Pixel(wx, kHeight / 2), kSeeThrough);
    EXPECT_EQ(frame_.Pixel(wx + 1, kHeight / 2), kFar);
    EXPECT_EQ(DeferredSpans.spanCount, 0);

    // From behind the room's far wall looking back, only that wall's back is in view.
    Render({{0, 0, 150}, 0, 0});
    ExpectWholeFrame();
    EXPECT_EQ(TheRenderStats.PolygonsVisible, 0);
}

// Near walls over the top and the bottom of the view narrow the span buffer's band of rows to
// the gap between them; once a third closes the gap, the walk draws nothing behind them.
TEST_F(FrameTest, CoveredRowsLeaveTheBandAndTheLastWallsAreSkipped) {
    Facing(-500, -500, 500, 5, 20, 100);
    Facing(-500, 7.5f, 500, 500, 20, 101);
    world_.Finish();
    Render(kPoses[0]);
    ExpectWholeFrame();
    const int32_t background = BackgroundColour();
    int32_t firstGapRow = -1, gapRows = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        if (frame_.Pixel(kWidth / 2, y) != background) continue;
        if (firstGapRow < 0) firstGapRow = y;
        ++gapRows;
    }
    ASSERT_GT(gapRows, 10);
    EXPECT_EQ(TheSpanBuffer.topRow, firstGapRow);
    EXPECT_EQ(TheSpanBuffer.bottomBound, firstGapRow + gapRows);
    EXPECT_EQ(TheSpanBuffer.rowsWithFreeSpans, gapRows);

    TestWorld closed;
    closed.AddRect({-500, -500, 20}, {1000, 0, 0}, {0, 505, 0}, 100);
    closed.AddRect({-500, 7.5f, 20}, {1000, 0, 0}, {0, 492.5f, 0}, 101);
    closed.AddRect({-500, 5, 20}, {1000, 0, 0}, {0, 2.5f, 0}, 102);
    closed.AddRoom(100, kFar);
    closed.Finish();
    PlaceTestView(view_, kPoses[0].eye, kPoses[0].yaw, kPoses[0].pitch);
    frame_.Clear();
    RenderFrame(closed.world(), view_);
    ExpectWholeFrame();
    EXPECT_EQ(TheSpanBuffer.topRow, TheSpanBuffer.bottomBound);
    EXPECT_EQ(TheRenderStats.PolygonsRendered, 3);  // the room's far wall is never handed on
    EXPECT_EQ(TheRenderStats.PolygonsVisible, 3);
}

TEST_F(FrameTest, TexturedWindowCountsItsSpans) {
    Texture texture{};
    texture.references = 2;  // the test's own, never freed by the world
    texture.width = texture.height = 64;
    ++texture.references;
    TextureMapping* mapping =
        CreateMapping(world_.world(), 0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, &texture);
    ASSERT_NE(mapping, nullptr);
    WorldPolygon* window = Facing(-500, -500, 500, 500, 20, 0, kPolygonSeeThrough);
    window->mapping = mapping;
    world_.AddRoom(100, kFar);
    world_.Finish();
    Render(kPoses[0]);
    // The window covers the whole view: its spans are the whole frame once more.
    ExpectWholeFrame(kFramePixels);
}

// The offsets come from the world file as they stand: INT32_MIN, which has no int32 negation,
// still draws.
TEST_F(FrameTest, MappingOffsetsAtTheInt32LimitDraw) {
    Texture* texture = CreateTexture("offsets", 64, 64);
    ASSERT_NE(texture, nullptr);
    {
        // A world of its own, freed before the texture its mapping holds.
        TestWorld world;
        TextureMapping* mapping = CreateMapping(world.world(), 0, 0, 0, 64, 0, 0, 0, 64, 0,
                                                INT32_MIN, INT32_MIN, AddTextureRef(texture));
        ASSERT_NE(mapping, nullptr);
        world.AddRect({-500, -500, 20}, {1000, 0, 0}, {0, 1000, 0}, 0)->mapping = mapping;
        world.AddRoom(100, kFar);
        world.Finish();
        PlaceTestView(view_, kPoses[0].eye, kPoses[0].yaw, kPoses[0].pitch);
        frame_.Clear();
        RenderFrame(world.world(), view_);
        ExpectWholeFrame();
    }
    FreeTexture(texture);
}

TEST_F(FrameTest, CreatedLightNearATexturedWallDrawsAFan) {
    Texture texture{};
    texture.references = 2;
    texture.width = texture.height = 64;
    TextureMapping* mapping =
        CreateMapping(world_.world(), 0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, &texture);
    ASSERT_NE(mapping, nullptr);
    WorldPolygon* wall = Facing(-20, -20, 20, 20, 50, 100);
    wall->mapping = mapping;
    world_.AddRoom(100, kFar);
    world_.Finish();
    Render(kPoses[0]);
    ExpectWholeFrame();
    const int32_t plain = TheRenderStats.PolygonsRendered;
    const uint8_t unlit = frame_.Pixel(kWidth / 2 + 38, kHeight / 2 + 38);
    // In front of the wall (its normal points to -z) and within four times its factor.
    world_.AddLight({5, 5, 47}, 1.0f, 100.0f, kLightCreated);
    Render(kPoses[0]);
    ExpectWholeFrame();
    EXPECT_EQ(TheRenderStats.PolygonsRendered, plain + 3);  // one quad became four triangles
    EXPECT_GT(frame_.Pixel(kWidth / 2 + 38, kHeight / 2 + 38), unlit);  // brighter by the spot
}

TEST_F(FrameTest, FrameHashIsRepeatable) {
    world_.AddRoom(100, kFar);
    Facing(-10, -10, 10, 10, 50, 100);
    Facing(-30, -5, -15, 5, 50, 0, kPolygonSeeThrough);
    world_.Finish();
    std::string hashes;
    for (const Pose& pose : kPoses) {
        Render(pose);
        const uint64_t first = frame_.Hash();
        Render(pose);
        EXPECT_EQ(frame_.Hash(), first);
        hashes += std::to_string(first) + " ";
    }
    if (std::getenv(kHashChild)) {
        std::printf("HASHES %s\n", hashes.c_str());
        return;
    }
    // A fresh process computes the same frames.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command = std::string(kHashChild) + "=1 '" + self +
                                "' --gtest_filter=FrameTest.FrameHashIsRepeatable";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char line[512];
    while (std::fgets(line, sizeof line, child))
        output += line;
    EXPECT_EQ(pclose(child), 0);
    EXPECT_NE(output.find("HASHES " + hashes + "\n"), std::string::npos) << output;
}

TEST_F(FrameTest, MoreSeeThroughPolygonsThanTheStacksHold) {
    // 40 x 30 small windows in view, more than the polygon stack holds.
    for (int32_t i = 0; i < 40; ++i) {
        for (int32_t j = 0; j < 30; ++j) {
            const float x = -40.0f + 2.0f * static_cast<float>(i);
            const float y = -30.0f + 2.0f * static_cast<float>(j);
            Facing(x, y, x + 1.6f, y + 1.6f, 50, 0, kPolygonSeeThrough);
        }
    }
    world_.AddRoom(100, kFar);
    world_.Finish();
    Render(kPoses[0]);
    ExpectWholeFrame();
    EXPECT_EQ(DeferredSpans.droppedPolygons, 40 * 30 - kDeferredPolygonCapacity);
    EXPECT_EQ(DeferredSpans.droppedSpans, 0);
}

TEST_F(FrameTest, MoreSeeThroughSpansThanTheStackHolds) {
    // Windows over the whole view, one behind the other: 110 x 480 spans.
    for (int32_t k = 0; k < 110; ++k)
        Facing(-500, -500, 500, 500, 60 + 0.2f * static_cast<float>(k), 0, kPolygonSeeThrough);
    world_.AddRoom(100, kFar);
    world_.Finish();
    Render(kPoses[0]);
    ExpectWholeFrame();
    EXPECT_EQ(DeferredSpans.droppedSpans, 110 * kHeight - kDeferredSpanCapacity);
    EXPECT_EQ(DeferredSpans.droppedPolygons, 0);
}

// A fence of 70 posts cuts the rows it crosses into 71 free spans, more than twice what a fixed
// pool of the minimum size holds for 480 rows; the far wall still shows between every two posts.
TEST_F(FrameTest, PicketFenceFindsASpanForEveryGap) {
    for (int32_t i = 0; i < 70; ++i) {
        const float x = -45.0f + 1.3f * static_cast<float>(i);
        Facing(x, -40, x + 0.6f, 40, 50, 100);
    }
    world_.AddRoom(100, kFar);
    world_.Finish();
    Render(kPoses[0]);
    ExpectWholeFrame();
    EXPECT_EQ(TheSpanBuffer.shortfallPixels, 0);
    // Every pixel is a post or the wall behind; each row the fence crosses shows the same posts.
    const auto postsOnRow = [&](int32_t y) {
        int32_t posts = 0;
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t p = frame_.Pixel(x, y);
            EXPECT_TRUE(p == 100 || p == kFar) << x << "," << y;
            posts += p == 100 && (x == 0 || frame_.Pixel(x - 1, y) != 100);
        }
        return posts;
    };
    const int32_t inView = postsOnRow(kHeight / 2);
    EXPECT_GT(inView, 60);
    int32_t fenceRows = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        const int32_t posts = postsOnRow(y);
        if (posts == 0) continue;
        ASSERT_EQ(posts, inView) << y;
        ++fenceRows;
    }
    EXPECT_GT(fenceRows, 400);
}

TEST_F(FrameTest, RefusedViewsAndLinesFromBehindTheEye) {
    world_.AddRoom(100, kFar);
    world_.Finish();
    RenderView tall = view_;
    FenceFrame tallFrame(tall, 16, kMaxViewHeight + 1);
    PlaceTestView(tall, {0, 0, 0}, 0, 0);
    RenderFrame(world_.world(), tall);
    EXPECT_EQ(tallFrame.SentinelPixels(), 16 * (kMaxViewHeight + 1));
    EXPECT_TRUE(tallFrame.CanariesIntact());

    Render(kPoses[0]);
    DrawLine3D(0, 0, -50, 0, 0, 50, 90, 1);  // through the eye
    DrawLine3D(0, 0, 0, 10, 10, 10, 90, 1);  // from the eye itself
    DrawLine3D(-1e30f, 5, -1e30f, 1e30f, 5, 1e30f, 90, 0);
    EXPECT_TRUE(frame_.CanariesIntact());
}

TEST_F(FrameTest, LowResolutionDoublesPixelsAndWireframeDraws) {
    Facing(-10, -10, 10, 10, 50, 100);
    Facing(55, -60, 90, 20, 60, 0, kPolygonSeeThrough);
    world_.AddRoom(100, kFar);
    world_.Finish();
    // The same view at half size, drawn directly, to be doubled by hand.
    RenderView half = view_;
    FenceFrame halfFrame(half, kWidth / 2, kHeight / 2);
    PlaceTestView(half, kPoses[1].eye, kPoses[1].yaw, kPoses[1].pitch);
    RenderFrame(world_.world(), half);
    ASSERT_EQ(halfFrame.SentinelPixels(), 0);

    view_.flags |= kViewAutoLowResolution;
    Render(kPoses[1]);
    EXPECT_EQ(frame_.SentinelPixels(), 0);
    EXPECT_TRUE(frame_.CanariesIntact());
    EXPECT_EQ(TheRenderStats.PixelsDrawn, kFramePixels / 4);
    EXPECT_EQ(view_.width, kWidth);
    EXPECT_EQ(view_.projectionScale, 0.6f * kWidth);
    int32_t seeThrough = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(frame_.Pixel(x, y), halfFrame.Pixel(x / 2, y / 2)) << x << "," << y;
            seeThrough += frame_.Pixel(x, y) == kSeeThrough;
        }
    }
    EXPECT_GT(seeThrough, 0);
    view_.flags &= ~static_cast<uint32_t>(kViewAutoLowResolution);

    // Wireframe over the untextured background: the edges of the near quad appear.
    view_.flags = (view_.flags & ~static_cast<uint32_t>(kViewTextured)) | kViewWireframe;
    Render(kPoses[0]);
    EXPECT_EQ(frame_.SentinelPixels(), 0);
    int32_t edges = 0;
    for (int32_t x = 0; x < kWidth; ++x)
        edges += frame_.Pixel(x, kHeight / 2) == 100;
    EXPECT_EQ(edges, 2);
}

TEST_F(FrameTest, GroundAndDotGrids) {
    world_.AddRoom(1000, kFar);
    world_.Finish();
    int32_t polygons = 0;
    for (const WorldPolygon* p = world_.world()->firstPolygon; p; p = p->next)
        ++polygons;
    view_.flags |= kViewGroundGrid | kViewDotGrid;
    view_.gridCount = 5;
    view_.gridColour = 230;
    Render({{0, -50, -100}, 0, 0});
    EXPECT_EQ(frame_.SentinelPixels(), 0);
    int32_t dots = 0, checker = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            dots += frame_.Pixel(x, y) == 230;
            checker += frame_.Pixel(x, y) == kSeeThrough;
        }
    }
    EXPECT_GT(dots, 0);
    EXPECT_GT(checker, 0);
    for (const WorldPolygon* p = world_.world()->firstPolygon; p; p = p->next)
        --polygons;
    EXPECT_EQ(polygons, 0);  // the ground grid's quads are gone again

    view_.flags &= ~static_cast<uint32_t>(kViewGroundGrid);
    view_.gridCount = INT32_MAX;
    Render({{0, -50, -100}, 0, 0});
    EXPECT_TRUE(frame_.CanariesIntact());
}

TEST_F(FrameTest, FoggedFrameIsWhole) {
    world_.AddRoom(100, kFar);
    world_.Finish();
    SetFogDistance(1000.0f);
    Render(kPoses[2]);
    ExpectWholeFrame();
}

// The box test corner by corner: each corner rounded to its pixel, the pixels' bounds clamped.
bool BoxHiddenCornerByCorner(const RenderView& view, Vec3 lo, Vec3 hi) {
    const float far = FogDistance >= 0 ? FogDistance : kUnfoggedFarDistance;
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int32_t i = 0; i < 8; ++i) {
        const Vec3 s = TransformPoint({i & 4 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 1 ? hi.z : lo.z});
        if (!(s.z > 0) || s.z >= far) return false;
        const int32_t x = RoundToInt(s.x * kFixedToPixel / s.z);
        const int32_t y = RoundToInt(s.y * kFixedToPixel / s.z);
        minX = i ? std::min(minX, x) : x;
        maxX = i ? std::max(maxX, x) : x;
        minY = i ? std::min(minY, y) : y;
        maxY = i ? std::max(maxY, y) : y;
    }
    minX = std::clamp(minX, 0, view.width);
    maxX = std::clamp(maxX, 0, view.width);
    minY = std::clamp(minY, 0, view.height);
    maxY = std::clamp(maxY, 0, view.height);
    return maxX < minX || maxY < minY || IsRectCovered(view, minX, minY, maxX, maxY);
}

TEST_F(FrameTest, BoxOcclusionAgreesWithCornerByCornerRounding) {
    // The upper part of the screen covered, the lower part left free behind the wall's edge.
    Facing(-500, -500, 500, 5, 20, 100);
    world_.Finish();
    Render(kPoses[0]);
    ASSERT_GT(TheSpanBuffer.rowsWithFreeSpans, 0);
    SetupView(view_);
    const float huge = 3e38f;
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        Vec3 lo, hi;
    } boxes[] = {
        {{-2, -3, 30}, {2, -1, 34}},           // behind the wall
        {{-2, 4, 30}, {2, 9, 34}},             // over its lower edge
        {{-2, 8, 30}, {2, 12, 34}},            // below it
        {{-900, -900, 30}, {900, -1, 31}},     // past both sides of the screen
        {{-1, -1, -5}, {1, 1, 5}},             // about the eye
        {{-1, -1, -9}, {1, 1, -5}},            // behind the eye
        {{-1, -1, 50}, {1, 1, 2e5f}},          // past the far distance
        {{-huge, -2, 30}, {huge, -1, 31}},     // overflowing to infinities
        {{-1, -1, 30}, {inf, -0.5f, 31}},
        {{0.25f, -2.5f, 25}, {0.25f, -2.5f, 25}},  // a point
        {{1e-3f, 6.01f, 1.001f}, {2e-3f, 6.02f, 1.002f}},
    };
    int32_t hidden = 0;
    for (const float fog : {-1.0f, 60.0f}) {
        SetFogDistance(fog);
        for (const auto& box : boxes) {
            BspNode node{};
            node.boxMin = box.lo;
            node.boxMax = box.hi;
            const bool expected = BoxHiddenCornerByCorner(view_, box.lo, box.hi);
            EXPECT_EQ(IsBoxHidden(view_, &node), expected)
                << box.lo.x << " " << box.lo.y << " " << box.lo.z << " fog " << fog;
            hidden += expected;
        }
    }
    EXPECT_GT(hidden, 2);
    EXPECT_LT(hidden, 20);
}

}  // namespace
