// Frames of the demo world, loaded the way the game loads it and lit by the static lighting.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "engine/engine_data.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/palette.h"
#include "engine/texture.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "render/deferred_spans.h"
#include "render/fog.h"
#include "render/render_frame.h"
#include "render/render_stats.h"
#include "render/span_buffer.h"
#include "render/static_lighting.h"
#include "render_world_fixture.h"

namespace {

// Renders the demo world from a fixed set of poses at two fog distances and checks that each frame
// covers the whole picture, stays inside its buffer and comes out the same twice. The suite loads
// and lights one world, which the test reads through a static pointer. Fog distance, span buffer
// and render statistics are globals, so the checks must read them before the next render.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// Each step runs only if the one before succeeded, and the first failure leaves the result null.
// Once the archive has opened, the success and failure paths both reach the close.
WorldModel* LoadDemoWorld() {
    if (!OpenArchive(QUELLMARK_DEMO_WORLD)) return nullptr;
    WorldModel* world = nullptr;
    if (OpenSection("TEXTURES") && ReadTextureTable() && OpenSection("OBJECTS") &&
        LoadPackedDefinitions()) {
        const ArchiveEntry* entry = FindSection("*.VWL");
        // One element longer than the stored name, leaving room for a terminator.
        char name[kArchiveNameLength + 1];
        if (entry) ArchiveEntryName(*entry, name);
        if (entry && OpenSection(name)) LoadPackedWorld(&world);
    }
    CloseArchive();
    return world;
}

class DemoWorldFrames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        world_ = LoadDemoWorld();
        // A failed load is not reported here; the test's first assertion does that.
        if (world_) PrecomputeLighting(world_);
    }
    static void TearDownTestSuite() {
        FreeWorld(world_);
        world_ = nullptr;
        FreeEngineData();
    }
    static WorldModel* world_;
};

WorldModel* DemoWorldFrames::world_ = nullptr;

TEST_F(DemoWorldFrames, EveryPoseGivesAWholeRepeatableFrame) {
    ASSERT_NE(world_, nullptr) << QUELLMARK_DEMO_WORLD;
    RenderView view;
    FenceFrame frame(view, kWidth, kHeight);
    view.seeThroughColour = MatchColour(128, 128, 128);
    struct Pose {
        Vec3 eye;
        float yaw, pitch;
    };
    const Pose poses[] = {{{0, 0, 0}, 0, 0},         {{0, 0, 0}, 1.6f, 0},
                          {{0, 0, 0}, 3.1f, 0.4f},   {{0, 0, 0}, -1.5f, -0.6f},
                          {{40, -30, 200}, 0.3f, 0}, {{-300, 20, 500}, 2.0f, 0.2f},
                          {{0, 0, 0}, 0, 1.55f},     {{5000, 5000, 5000}, 0, 0}};
    // Two distances times eight poses, each rendered twice, make 32 frames.
    for (const float fog : {-1.0f, 1000.0f}) {
        SetFogDistance(fog);
        for (const Pose& pose : poses) {
            SCOPED_TRACE(::testing::Message() << pose.eye.x << "," << pose.eye.z << " yaw "
                                              << pose.yaw << " fog " << fog);
            PlaceTestView(view, pose.eye, pose.yaw, pose.pitch);
            frame.Clear();
            RenderFrame(world_, view);
            EXPECT_EQ(frame.SentinelPixels(), 0);
            EXPECT_TRUE(frame.CanariesIntact());
            // Fatal, because the pixel count below adds up only when no span pixels fell short.
            ASSERT_EQ(TheSpanBuffer.shortfallPixels, 0);
            // Line pixels are left out of the total and textured see-through pixels are added on
            // top: with 1200 and 500 of them, 307200 - 1200 + 500 = 306500.
            EXPECT_EQ(TheRenderStats.PixelsDrawn,
                      kWidth * kHeight - TheSpanBuffer.linePixels + DeferredSpans.texturedPixels);
            EXPECT_LE(TheRenderStats.PolygonsVisible, TheRenderStats.PolygonsRendered);
            // Taken before the second clear wipes the pixels. A differing second hash means state
            // carried over from the first render.
            const uint64_t hash = frame.Hash();
            frame.Clear();
            RenderFrame(world_, view);
            EXPECT_EQ(frame.Hash(), hash);
        }
    }
    // Puts the global back to the loop's first value, so the timing below does not run with the
    // 1000 setting.
    SetFogDistance(-1.0f);
    // Every placed mesh is attached to the tree, where the walk meets it.
    for (const MeshInstance* mesh = world_->firstMeshInstance; mesh; mesh = mesh->worldNext)
        EXPECT_NE(mesh->firstAttachment, nullptr);

    // The time of a frame at the origin, for the record.
    PlaceTestView(view, {0, 0, 0}, 0.5f, 0.1f);
    constexpr int kFrames = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i)
        RenderFrame(world_, view);
    // Only printed, never compared with a limit, so a slow machine cannot fail the test. The time
    // is a mean over the 200 frames, while the counts beside it are the last frame's.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf(
        "demo world 640x480: %.3f ms per frame, %d polygons rendered, %d visible, "
        "%d line pixels, %d textured see-through pixels\n",
        took.count() / kFrames, TheRenderStats.PolygonsRendered, TheRenderStats.PolygonsVisible,
        TheSpanBuffer.linePixels, DeferredSpans.texturedPixels);
}

}  // namespace
