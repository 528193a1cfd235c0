// Golden frames of the demo world: fixed poses, most of them facing its placed models, whose
// frame hashes must match the stored ones here and in a fresh process of the frame-hash tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/world_model.h"
#include "render/camera.h"
#include "render/render_view.h"
#include "render_golden_frames.h"
#include "render_world_fixture.h"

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
// The frames with the models drawn through a depth buffer: the walk's frame, its low resolution
// and the sorted list's, each in pose order.
constexpr uint64_t kZHashes[] = {
    0xef01518571765d14ull, 0xf1a9024d00887be6ull, 0xab9abacb041cc2c5ull, 0xa756bd8e43817e5bull,
    0xa38e132bbb6f6a44ull, 0x4c50160da4820a24ull, 0xd3b40f71dde9ec96ull, 0xe9a1fc8d960b1968ull,
    0xa46cda75a3804659ull, 0xa07e4a5990ef790aull, 0x777e411d3c0e4323ull, 0xa5f362d24342601bull,
};
constexpr uint64_t kZLowHashes[] = {
    0xc87c0a8c995d1447ull, 0x9f25c50561538383ull, 0xf4c54be7f6a8d44bull, 0x0642129bcc3b64bbull,
    0x6cdf93c8bb1ff57bull, 0x25d36c5a93d32473ull, 0x9c83cc056b45bebbull, 0x8b508d94fab8fbb3ull,
    0xa20103eb1767903bull, 0xc6a3239e22a65117ull, 0x4d162091f43f6bdbull, 0x306db0b240e77897ull,
};
constexpr uint64_t kSortedZHashes[] = {
    0x4dc7d75399fc005cull, 0x5a1b0cf953161b7dull, 0xcb58d45949da95feull, 0x390829d4aff98bbeull,
    0x993c18cf53c1dd7bull, 0x177233059e192c08ull, 0x79b736c076380e34ull, 0xa264ce1fa0b2c6d4ull,
    0xedd027fc3cea1ef0ull, 0x8652b429c4ba31c0ull, 0x8ad3220af30afca6ull, 0x8feafe235a708773ull,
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

// The frames with a depth buffer match the stored ones here and in a fresh process.
TEST_F(GoldenFrames, DepthBufferFramesMatchTheStoredOnes) {
    ASSERT_NE(world_, nullptr) << QUELLMARK_DEMO_WORLD;
    struct Mode {
        const char* name;
        const uint64_t* hashes;
    };
    for (const Mode mode :
         {Mode{"z", kZHashes}, Mode{"z-low", kZLowHashes}, Mode{"sorted-z", kSortedZHashes}}) {
        SCOPED_TRACE(mode.name);
        const GoldenMode* golden = FindGoldenMode(mode.name);
        ASSERT_NE(golden, nullptr);
        const std::vector<uint64_t> fresh = HashesFromTool(mode.name);
        ASSERT_EQ(fresh.size(), GoldenPoses().size());
        for (size_t i = 0; i < fresh.size(); ++i) {
            SCOPED_TRACE(GoldenPoses()[i].name);
            const GoldenFrame frame =
                RenderGoldenFrame(world_, GoldenPoses()[i], golden->flags, golden->zBuffer);
            std::printf("%s %s: %016" PRIx64 "\n", mode.name, GoldenPoses()[i].name, frame.hash);
            EXPECT_EQ(frame.sentinelPixels, 0);
            EXPECT_EQ(frame.modelPolygons, 0);
            EXPECT_EQ(frame.hash, mode.hashes[i]);
            EXPECT_EQ(fresh[i], frame.hash);
        }
    }
}

// The screen rectangles of the shown models' bounding cubes at the pose, a pixel wider each way;
// the whole frame for a cube with a corner behind the eye.
struct Rect {
    int32_t x0, y0, x1, y1;
};
std::vector<Rect> ModelRects(const WorldModel* world, const GoldenPose& pose) {
    RenderView view;
    view.width = 320;
    view.height = 240;
    PlaceTestView(view, pose.eye, pose.yaw, pose.pitch);
    std::vector<Rect> rects;
    for (const MeshInstance* m = world->firstMeshInstance; m; m = m->worldNext) {
        if (!m->owner || !m->owner->shown) continue;
        const float r = m->mesh->radius;
        Rect rect{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
        for (int32_t i = 0; i < 8; ++i) {
            int32_t x, y;
            if (!ProjectPoint(view, m->sphereX + (i & 4 ? r : -r), m->sphereY + (i & 2 ? r : -r),
                              m->sphereZ + (i & 1 ? r : -r), x, y)) {
                rect = {-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
                break;
            }
            rect = {std::min(rect.x0, x - 1), std::min(rect.y0, y - 1), std::max(rect.x1, x + 1),
                    std::max(rect.y1, y + 1)};
        }
        rects.push_back(rect);
    }
    return rects;
}

bool Inside(const std::vector<Rect>& rects, int32_t x, int32_t y) {
    return std::any_of(rects.begin(), rects.end(), [&](const Rect& r) {
        return r.x0 <= x && x <= r.x1 && r.y0 <= y && y <= r.y1;
    });
}

// The depth buffer changes nothing but the models: without them the frames are the same byte
// for byte, with them the same outside their screen rectangles, where they show.
TEST_F(GoldenFrames, DepthBufferFramesDifferOnlyUnderTheModels) {
    ASSERT_NE(world_, nullptr) << QUELLMARK_DEMO_WORLD;
    int32_t changed = 0;
    for (const uint32_t flags : {0u, uint32_t{kViewSortedList}}) {
        for (const GoldenPose& pose : GoldenPoses()) {
            SCOPED_TRACE(::testing::Message() << pose.name << (flags ? ", sorted" : ""));
            const GoldenFrame without = RenderGoldenFrame(world_, pose, flags);
            const GoldenFrame with = RenderGoldenFrame(world_, pose, flags, true);
            const std::vector<Rect> rects = ModelRects(world_, pose);
            int32_t outside = 0;
            for (int32_t i = 0; i < 320 * 240; ++i)
                outside += with.pixels[i] != without.pixels[i] && !Inside(rects, i % 320, i / 320);
            EXPECT_EQ(outside, 0);
            changed += with.hash != without.hash;
            for (ObjectInstance* i = world_->firstInstance; i; i = i->next)
                i->shown = 0;
            const GoldenFrame bare = RenderGoldenFrame(world_, pose, flags);
            const GoldenFrame bareZ = RenderGoldenFrame(world_, pose, flags, true);
            for (ObjectInstance* i = world_->firstInstance; i; i = i->next)
                i->shown = 1;
            EXPECT_EQ(bareZ.pixels, bare.pixels);
        }
    }
    EXPECT_GE(changed, 20);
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
