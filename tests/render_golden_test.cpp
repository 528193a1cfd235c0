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
    0x36a3dd9da9faab38ull, 0xa292152be335360dull, 0xb58f698ad09f1321ull, 0x5c10bb6a0701ea6dull,
    0x79b42094dc969f45ull, 0x47ce2714c217bb5bull, 0xff44a6d7f9d4f05cull, 0x8beb76f297c23b0cull,
    0x4a5412619ad1a30full, 0x326a62629c174744ull, 0x00a9f6d392d290b0ull, 0xc40f66f671272fc7ull,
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
