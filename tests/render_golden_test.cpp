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

// The sorted-list frames at full and at low resolution, each in pose order.
constexpr uint64_t kSortedHashes[] = {
    0x3d9caedb263614c8ull, 0x5217112c71beb9acull, 0xe422eddc499fbc12ull, 0x35aa4b8e389760f2ull,
    0x89f730c44e942a74ull, 0x65f0953c580acd8bull, 0xe5bf0ba687d2c278ull, 0x6c183f9e7caa66f4ull,
    0xea193087f491eb61ull, 0x6ffe7e0451e4f414ull, 0xe2cdc607cc747c8full, 0x6c183f9e7caa66f4ull,
};
constexpr uint64_t kSortedLowHashes[] = {
    0x9ae3c0cfc302be3bull, 0x08cd2ad4cd1d83cbull, 0xf66d9142f0561313ull, 0xea02c60715b40d1bull,
    0x8f28833406582a27ull, 0x7fef473c5bfaf5b3ull, 0x39edfc65844ef727ull, 0x91eef628ada6a313ull,
    0xd52fea345660919bull, 0x644629667e2177c7ull, 0xc183d7cd859a38b7ull, 0x91eef628ada6a313ull,
};

// The polygons the callback frame hands out, immediate and queued, each in pose order.
constexpr uint64_t kCallbackHashes[] = {
    0xaca55b266fb2c992ull, 0x9a9c03033e426682ull, 0x975e5e616b246950ull, 0xb91dc22cfa306e91ull,
    0x2fb68388fd319792ull, 0xd7ac332c1143c9e3ull, 0xf9675968f0c533f7ull, 0x62d6db7910ab6b3full,
    0x867e9074f1961251ull, 0xcdda4cfa6e458d24ull, 0xbf154f9e7998e925ull, 0x9d3efe856666a378ull,
};
constexpr uint64_t kCallbackQueuedHashes[] = {
    0x324a5811572b0a83ull, 0x81bfd3d3783eb4c7ull, 0x7919b73d3bd2bae6ull, 0xfb50b1e54e65957dull,
    0xa9bea27902bddc82ull, 0x3d3cb7f398eb0f93ull, 0xfebe4608ad191e9bull, 0xca380310b0a4cbdeull,
    0x0679f4dc2119f0e1ull, 0x49227ff1a22b6549ull, 0x7e651928db120b61ull, 0xc04b5b8f675f1abdull,
};

std::vector<uint64_t> HashesFromTool(const char* mode = "normal") {
    std::vector<uint64_t> hashes;
    const std::string command =
        std::string("'") + QUELLMARK_FRAME_HASH + "' '" + QUELLMARK_DEMO_WORLD + "' --mode " + mode;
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

// The sorted-list frame draws the world without the walk and no model without a z-buffer: its
// frames match the stored ones here and in a fresh process.
TEST_F(GoldenFrames, SortedListFramesMatchTheStoredOnes) {
    ASSERT_NE(world_, nullptr) << QUELLMARK_DEMO_WORLD;
    struct Mode {
        const char* name;
        const uint64_t* hashes;
    };
    for (const Mode mode : {Mode{"sorted", kSortedHashes}, Mode{"sorted-low", kSortedLowHashes}}) {
        SCOPED_TRACE(mode.name);
        const std::vector<uint64_t> fresh = HashesFromTool(mode.name);
        ASSERT_EQ(fresh.size(), GoldenPoses().size());
        for (size_t i = 0; i < fresh.size(); ++i) {
            SCOPED_TRACE(GoldenPoses()[i].name);
            const GoldenFrame frame =
                RenderGoldenFrame(world_, GoldenPoses()[i], FindGoldenMode(mode.name)->flags);
            std::printf("%s %s: %016" PRIx64 "\n", mode.name, GoldenPoses()[i].name, frame.hash);
            EXPECT_EQ(frame.sentinelPixels, 0);
            EXPECT_EQ(frame.modelPolygons, 0);
            EXPECT_EQ(frame.hash, mode.hashes[i]);
            EXPECT_EQ(fresh[i], frame.hash);
        }
    }
}

}  // namespace

// The callback frames hand out the stored polygons here and in a fresh process, and draw nothing.
TEST_F(GoldenFrames, CallbackFramesHandOutTheStoredPolygons) {
    ASSERT_NE(world_, nullptr) << QUELLMARK_DEMO_WORLD;
    struct Mode {
        const char* name;
        const uint64_t* hashes;
    };
    for (const Mode mode :
         {Mode{"callback", kCallbackHashes}, Mode{"callback-queued", kCallbackQueuedHashes}}) {
        SCOPED_TRACE(mode.name);
        const std::vector<uint64_t> fresh = HashesFromTool(mode.name);
        ASSERT_EQ(fresh.size(), GoldenPoses().size());
        for (size_t i = 0; i < fresh.size(); ++i) {
            SCOPED_TRACE(GoldenPoses()[i].name);
            const GoldenFrame frame =
                RenderGoldenFrame(world_, GoldenPoses()[i], FindGoldenMode(mode.name)->flags);
            std::printf("%s %s: %016" PRIx64 ", %d polygons\n", mode.name, GoldenPoses()[i].name,
                        frame.hash, frame.handedOut);
            EXPECT_EQ(frame.sentinelPixels, static_cast<int32_t>(frame.pixels.size()));
            EXPECT_GT(frame.handedOut, 0);
            EXPECT_EQ(frame.hash, mode.hashes[i]);
            EXPECT_EQ(fresh[i], frame.hash);
        }
    }
}
