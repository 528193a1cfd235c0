// Golden frames of the demo world: fixed poses, most of them facing its placed models, whose
// frame hashes must match the stored ones here and in a fresh process of the frame-hash tool.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/object_instance.h"
#include "engine/world_model.h"
#include "render_golden_frames.h"

namespace {

// In pose order; they change only when the renderer's output is meant to change.
constexpr uint64_t kGoldenHashes[] = {
    0x88c153c923eeb596ull, 0x037a74797b115461ull, 0xcec6ca794bab017cull, 0x01849d0eeb2976aeull,
    0xac14cf01ab583b1dull, 0xe7911b3fc3b4bd68ull, 0x4e9dfd26945efbe9ull, 0x1c8be44da35540b9ull,
    0x0e2c95a23d445742ull, 0x02b4f5ded539c53dull, 0x31ffb13d91c767f4ull, 0xc8726cc5cf40ffa2ull,
};

std::vector<uint64_t> HashesFromTool() {
    std::vector<uint64_t> hashes;
    const std::string command =
        std::string("'") + QUELLMARK_FRAME_HASH + "' '" + QUELLMARK_DEMO_WORLD + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return hashes;
    uint64_t hash = 0;
    while (std::fscanf(pipe, "%" SCNx64, &hash) == 1)
        hashes.push_back(hash);
    EXPECT_EQ(pclose(pipe), 0);
    return hashes;
}

class GoldenFrames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { world_ = LoadLitDemoWorld(QUELLMARK_DEMO_WORLD); }
    static void TearDownTestSuite() {
        FreeLitDemoWorld(world_);
        world_ = nullptr;
    }
    static WorldModel* world_;
};

WorldModel* GoldenFrames::world_ = nullptr;

TEST_F(GoldenFrames, EveryPoseGivesItsStoredFrame) {
    ASSERT_NE(world_, nullptr) << QUELLMARK_DEMO_WORLD;
    const std::vector<GoldenPose>& poses = GoldenPoses();
    ASSERT_EQ(poses.size(), std::size(kGoldenHashes));
    int32_t posesWithModels = 0;
    for (size_t i = 0; i < poses.size(); ++i) {
        SCOPED_TRACE(poses[i].name);
        const GoldenFrame frame = RenderGoldenFrame(world_, poses[i]);
        std::printf("%s: %016" PRIx64 ", %d model polygons\n", poses[i].name, frame.hash,
                    frame.modelPolygons);
        EXPECT_EQ(frame.sentinelPixels, 0);
        EXPECT_EQ(frame.hash, kGoldenHashes[i]);
        posesWithModels += frame.modelPolygons > 0;
        // The same frame again: nothing of one frame leaks into the next.
        EXPECT_EQ(RenderGoldenFrame(world_, poses[i]).hash, frame.hash);
    }
    EXPECT_GE(posesWithModels, 8);
}

// The models change the frames they appear in and write no pixel twice: the pixels counted
// beyond the frame are those of the world alone.
TEST_F(GoldenFrames, ModelsShowAndAddNoOverdraw) {
    ASSERT_NE(world_, nullptr) << QUELLMARK_DEMO_WORLD;
    int32_t changed = 0;
    for (const GoldenPose& pose : GoldenPoses()) {
        SCOPED_TRACE(pose.name);
        const GoldenFrame frame = RenderGoldenFrame(world_, pose);
        for (ObjectInstance* i = world_->firstInstance; i; i = i->next)
            i->shown = 0;
        const GoldenFrame world = RenderGoldenFrame(world_, pose);
        for (ObjectInstance* i = world_->firstInstance; i; i = i->next)
            i->shown = 1;
        EXPECT_EQ(world.modelPolygons, 0);
        EXPECT_EQ(frame.overdrawnPixels, world.overdrawnPixels);
        if (pose.fog < 0) {
            EXPECT_EQ(frame.overdrawnPixels, 0);
        }
        changed += frame.hash != world.hash;
    }
    EXPECT_GE(changed, 10);
}

TEST_F(GoldenFrames, AFreshProcessRendersTheSameFrames) {
    ASSERT_NE(world_, nullptr) << QUELLMARK_DEMO_WORLD;
    const std::vector<uint64_t> fresh = HashesFromTool();
    ASSERT_EQ(fresh.size(), GoldenPoses().size());
    for (size_t i = 0; i < fresh.size(); ++i) {
        SCOPED_TRACE(GoldenPoses()[i].name);
        EXPECT_EQ(fresh[i], RenderGoldenFrame(world_, GoldenPoses()[i]).hash);
    }
}

}  // namespace
