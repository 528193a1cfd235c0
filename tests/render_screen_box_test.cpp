#include "render/screen_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "render/camera.h"
#include "render/fog.h"
#include "engine/matrix.h"
#include "render/render_frame.h"
#include "render/screen_coordinates.h"
#include "render_world_fixture.h"

namespace {

// The bounds of the eight corners taken one at a time.
bool CornerByCorner(Vec3 lo, Vec3 hi, float far, PixelRect& r) {
    for (int32_t i = 0; i < 8; ++i) {
        const Vec3 s = TransformPoint({i & 4 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 1 ? hi.z : lo.z});
        if (!(s.z > 0) || s.z >= far) return false;
        const int32_t x = RoundToInt(s.x * kFixedToPixel / s.z);
        const int32_t y = RoundToInt(s.y * kFixedToPixel / s.z);
        r.minX = i ? std::min(r.minX, x) : x;
        r.maxX = i ? std::max(r.maxX, x) : x;
        r.minY = i ? std::min(r.minY, y) : y;
        r.maxY = i ? std::max(r.maxY, y) : y;
    }
    return true;
}

TEST(ScreenBoxTest, FourCornersAtATimeGiveTheBoundsOfOneAtATime) {
    struct Box {
        Vec3 lo, hi;
    };
    const Box boxes[] = {
        {{-10, -10, 100}, {10, 10, 120}},  // ahead
        {{-300, -5, 40}, {-200, 5, 41}},   // ahead, off to one side
        {{-1, -1, -120}, {1, 1, -100}},    // behind
        {{-1, -1, -5}, {1, 1, 5}},         // about the eye
        {{0.5f, 0.5f, 1e-7f}, {1, 1, 2}},  // corners nearly at depth 0: beyond the limit
        {{0.5f, 0.5f, -2}, {1, 1, -1e-7f}},
        {{-1, -1, 0}, {1, 1, 1}},                    // corners at depth 0
        {{191.5f, 0.5f, 384}, {191.5f, 0.5f, 384}},  // halfway between pixels
        {{-0.5f, -191.5f, 384}, {-0.5f, -191.5f, 384}},
        {{-3, 2, 7}, {-3, 2, 7}},                   // a point
        {{-10, -10, 900}, {10, 10, 1100}},          // across a fog distance of 1000
        {{-10, -10, 1200}, {10, 10, 1300}},         // beyond it
        {{-10, -10, 2e5f}, {10, 10, 3e5f}},         // beyond the unfogged far distance
        {{-10, NAN, 100}, {10, 10, 120}},           // not a number
        {{1e30f, -1e30f, 50}, {2e30f, 1e30f, 60}},  // far off the screen
    };
    RenderView view;
    view.width = 640;
    view.height = 480;
    int32_t usable = 0, unusable = 0;
    for (const float fog : {-1.0f, 1000.0f}) {
        for (const float yaw : {0.0f, 0.4f, -2.5f}) {
            PlaceTestView(view, yaw == 0 ? Vec3{} : Vec3{1, 2, 3}, yaw, yaw == 0 ? 0 : 0.2f);
            SetupView(view);
            SetFogDistance(fog);
            const float far = fog >= 0 ? fog : kUnfoggedFarDistance;
            for (const Box& b : boxes) {
                PixelRect expected{}, got{};
                const bool ok = CornerByCorner(b.lo, b.hi, far, expected);
                ASSERT_EQ(ProjectBoxCorners(b.lo, b.hi, far, got), ok)
                    << "box at " << b.lo.z << ", fog " << fog << ", yaw " << yaw;
                (ok ? usable : unusable) += 1;
                if (!ok) continue;
                EXPECT_EQ(got.minX, expected.minX);
                EXPECT_EQ(got.minY, expected.minY);
                EXPECT_EQ(got.maxX, expected.maxX);
                EXPECT_EQ(got.maxY, expected.maxY);
            }
        }
    }
    EXPECT_GT(usable, 10);
    EXPECT_GT(unusable, 10);
    SetFogDistance(-1.0f);
    // Without a far limit a box beyond any far distance keeps its bounds.
    PlaceTestView(view, {1, 2, 3}, 0, 0);
    SetupView(view);
    PixelRect r;
    EXPECT_TRUE(ProjectBoxCorners({-10, -10, 2e5f}, {10, 10, 3e5f}, kNoFarLimit, r));
}

}  // namespace
