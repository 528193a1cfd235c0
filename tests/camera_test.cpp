/*
 * Checks point projection, the frustum planes, polygon clipping and the corners of an object's box
 * against values worked out by hand. The camera tests mostly run backwards: WorldPoint turns a
 * chosen pixel and depth into a world point, and the code under test must bring it back to that
 * pixel or place it on the right side of a plane. Much of the state is global, namely the matrix
 * stack, the fog distance, the clip planes and the clipper's output, so the fixtures reset what
 * they depend on. SetupView has to run before a test reads the planes or the frame camera.
 */
#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "render/box_corners.h"
#include "render/fog.h"
#include "render/polygon_clipper.h"
#include "render/screen_coordinates.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr float kScale = 0.6f * kWidth;  // 384 pixels per unit of x/z

// A camera placed at eye, turned about y and then x (world-to-camera for row vectors).
void PlaceCamera(RenderView& view, Vec3 eye, float yaw, float pitch) {
    // The push and pop keep the caller's current matrix. The translation comes first because a
    // point must be measured from the eye before it is turned; the other order would turn the
    // world about its origin instead.
    MatrixPush();
    MatrixIdentity();
    MatrixTranslate(-eye.x, -eye.y, -eye.z);
    MatrixRotateY(yaw);
    MatrixRotateX(pitch);
    MatrixStore(view.CameraMatrix);
    MatrixPop();
}

// The world point seen at pixel (px, py) and camera depth z, from the view's CameraMatrix taken
// apart by hand: camera = world R + T, so world = (camera - T) R^T.
Vec3 WorldPoint(const RenderView& view, float px, float py, float z) {
    const float* m = view.CameraMatrix;
    // Undoes the perspective division: pixel 512 at depth 1 with zoom 1 is (512 - 320) / 384 = 0.5
    // units to the right. It reads the view's present zoom, so the same pixel gives another point
    // once the zoom changes.
    const float k = z / (view.zoom * view.projectionScale);
    const float cam[3] = {(px - view.width / 2.0f) * k, (py - view.height / 2.0f) * k, z};
    float world[3];
    for (int j = 0; j < 3; ++j) {
        world[j] = 0;
        // Row j of the rotation serves as column j of its inverse. That holds only while the
        // matrix turns without scaling.
        for (int c = 0; c < 3; ++c)
            world[j] += (cam[c] - m[12 + c]) * m[4 * j + c];
    }
    return {world[0], world[1], world[2]};
}

class CameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The stack is global and would otherwise carry over from an earlier test. The negative
        // fog distance likewise restores the default far plane at 100000.
        TheMatrixStack = {};
        SetFogDistance(-1.0f);
        view.width = kWidth;
        view.height = kHeight;
        view.projectionScale = kScale;
    }

    // A turned and moved camera, so that no axis lines up with the world's.
    void UseTurnedCamera() { PlaceCamera(view, {100, -50, 20}, 0.5f, -0.3f); }

    struct Pixel {
        int32_t x, y;
    };
    Pixel Project(Vec3 p) {
        // EXPECT_TRUE does not stop the test, so after a failed projection the caller compares
        // against -7, which no case here expects.
        Pixel pixel{-7, -7};
        EXPECT_TRUE(ProjectPoint(view, p.x, p.y, p.z, pixel.x, pixel.y));
        return pixel;
    }

    RenderView view;
};

TEST_F(CameraTest, CentreAndCornersProjectToTheirPixels) {
    struct Case {
        float px, py;
        int32_t x, y;
    };
    // Pixels are rounded to the nearest, as 7.6 to 8, and points outside the view still project,
    // as (-3, 500) shows: projecting does not clip to the screen.
    const Case cases[] = {
        {320, 240, 320, 240}, {0, 0, 0, 0},         {639, 0, 639, 0},     {0, 479, 0, 479},
        {639, 479, 639, 479}, {640, 480, 640, 480}, {10.4f, 7.6f, 10, 8}, {-3, 500, -3, 500},
    };
    for (bool turned : {false, true}) {
        if (turned) UseTurnedCamera();
        for (float depth : {1.001f, 384.0f, 2500.0f}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << "turned " << turned << " depth " << depth
                                                  << " pixel " << c.px << ", " << c.py);
                const Pixel p = Project(WorldPoint(view, c.px, c.py, depth));
                EXPECT_EQ(c.x, p.x);
                EXPECT_EQ(c.y, p.y);
            }
        }
    }
}

TEST_F(CameraTest, PointsNearerThanDepthOneDoNotProject) {
    // With the eye at z = 10 and no turn, a point's depth is its z less 10. Depth 1 itself is
    // still accepted: 0.5 * 384 / 1 = 192 pixels from the centre.
    PlaceCamera(view, {0, 0, 10}, 0, 0);
    int32_t sx = -7, sy = -7;
    EXPECT_TRUE(ProjectPoint(view, 0.5f, 0.25f, 11.0f, sx, sy));
    EXPECT_EQ(320 + 192, sx);
    EXPECT_EQ(240 + 96, sy);

    const float nearPoints[][3] = {
        {0, 0, 10.999f},  // depth 0.999
        {0, 0, 10},       // the eye
        {1, 1, 5},        // behind
        {NAN, 0, 20},    {0, 0, std::numeric_limits<float>::infinity()},
    };
    for (const auto& p : nearPoints) {
        sx = sy = -7;
        EXPECT_FALSE(ProjectPoint(view, p[0], p[1], p[2], sx, sy)) << p[0] << " " << p[2];
        EXPECT_EQ(-7, sx);  // outputs untouched
        EXPECT_EQ(-7, sy);
    }
}

TEST_F(CameraTest, FarOffPointsClampInsteadOfOverflowing) {
    // At depth 1 the x offset is about 3.8e32 pixels. Converting such a float to int32 is
    // undefined, so the limit has to apply before the conversion.
    const Pixel p = Project({1e30f, -1e30f, 1.0f});
    EXPECT_EQ(kScreenLimit, p.x);
    EXPECT_EQ(-kScreenLimit, p.y);
    const Pixel q = Project({3e9f, 0, 1.0f});  // beyond int32 once in pixels
    EXPECT_EQ(kScreenLimit, q.x);
    EXPECT_EQ(240, q.y);
}

TEST_F(CameraTest, ZoomDoublesOffsetsFromTheCentre) {
    UseTurnedCamera();
    // The point is fixed while the zoom is 1. Computing it again after the change would cancel the
    // zoom and prove nothing.
    const Vec3 p = WorldPoint(view, 358.4f, 259.2f, 100.0f);  // offset (38.4, 19.2)
    Pixel q = Project(p);
    EXPECT_EQ(358, q.x);
    EXPECT_EQ(259, q.y);
    view.zoom = 2.0f;
    q = Project(p);
    EXPECT_EQ(397, q.x);  // 320 + 76.8
    EXPECT_EQ(278, q.y);  // 240 + 38.4
}

TEST_F(CameraTest, EyeComesFromTheCameraMatrix) {
    // The matrix holds the translation, which with no turn is the negated eye, so -10 must come
    // back as 10.
    view.CameraMatrix[12] = -10;
    SetupView(view);
    EXPECT_FLOAT_EQ(10, view.eye.x);
    EXPECT_FLOAT_EQ(0, view.eye.y);
    EXPECT_FLOAT_EQ(0, view.eye.z);

    UseTurnedCamera();
    SetupView(view);
    EXPECT_NEAR(100, view.eye.x, 1e-3);
    EXPECT_NEAR(-50, view.eye.y, 1e-3);
    EXPECT_NEAR(20, view.eye.z, 1e-3);
    EXPECT_NEAR(100, TheFrameCamera.eye.x, 1e-3);
    // SetupView publishes the view by its address, and copies the eye, the fixed-point size and
    // the scale into the frame camera.
    EXPECT_EQ(&view, CurrentView);
    EXPECT_EQ(kWidth * kFixedOne, TheFrameCamera.widthFixed);
    EXPECT_EQ(kHeight * kFixedOne, TheFrameCamera.heightFixed);
    EXPECT_EQ(kScale, TheFrameCamera.projectionScale);
}

TEST_F(CameraTest, OrbitCameraLooksAtItsTarget) {
    // With this flag cleared, the camera is built from target, distance and angles instead of from
    // CameraMatrix.
    view.flags &= ~kViewCameraFromMatrix;
    view.target = {30, -20, 40};
    view.distance = 5;
    struct Case {
        float pitch, yaw, roll;
        bool checkEye;
        Vec3 eye;
        Vec3 offset;     // a step from the target ...
        int32_t sx, sy;  // ... and where it shows
    };
    const float half = 2.5f, root = 5 * std::sqrt(3.0f) / 2;  // 5 sin 30, 5 cos 30 degrees
    // Each row shows the sense of one angle. A quarter turn of yaw puts the eye at x = 30 - 5 =
    // 25, so a step towards smaller z appears on the right; a quarter turn of roll makes a step
    // along x appear above the centre. The last row mixes all three angles and checks only the
    // distance and that the target stays centred.
    const Case cases[] = {
        {0, 0, 0, true, {30, -20, 35}, {0.1f, 0, 0}, 320 + 8, 240},  // 0.1 x 384 / 5 = 7.68
        {0, 0, 0, true, {30, -20, 35}, {0, 0.1f, 0}, 320, 240 + 8},  // y grows downward
        {0, kPi / 2, 0, true, {25, -20, 40}, {0, 0, -0.1f}, 320 + 8, 240},
        {kPi / 6, 0, 0, true, {30, -20 + half, 40 - root}, {0, 0, 0}, 320, 240},
        {0, 0, kPi / 2, true, {30, -20, 35}, {0.1f, 0, 0}, 320, 240 - 8},
        {0.4f, -2.0f, 1.0f, false, {}, {0, 0, 0}, 320, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pitch << " " << c.yaw << " " << c.roll);
        view.pitch = c.pitch;
        view.yaw = c.yaw;
        view.roll = c.roll;
        // No SetupView is called here, so this projection is what brings view.eye up to date; the
        // eye checks must come after it.
        const Pixel p = Project(view.target + c.offset);
        EXPECT_EQ(c.sx, p.x);
        EXPECT_EQ(c.sy, p.y);
        EXPECT_NEAR(5, std::sqrt(Dot(view.eye - view.target, view.eye - view.target)), 1e-4);
        if (c.checkEye) {
            EXPECT_NEAR(c.eye.x, view.eye.x, 1e-4);
            EXPECT_NEAR(c.eye.y, view.eye.y, 1e-4);
            EXPECT_NEAR(c.eye.z, view.eye.z, 1e-4);
        }
    }
}

// Each frustum plane, tested at points just inside and just outside it.
TEST_F(CameraTest, FrustumPlanesKeepWhatIsVisible) {
    UseTurnedCamera();
    struct Case {
        int32_t plane;
        float px, py, depth;
        bool inside;
    };
    // The side planes lie half a pixel beyond the view's edges, at -0.5 and 640.5 across and at
    // -0.5 and 480.5 down, so a point that rounds onto the edge pixel is kept. The near plane is
    // at depth 1 and the far one at 100000.
    const Case cases[] = {
        {kLeftPlane, -0.4f, 240, 50, true},   {kLeftPlane, -0.6f, 240, 50, false},
        {kRightPlane, 640.4f, 100, 50, true}, {kRightPlane, 640.6f, 100, 50, false},
        {kTopPlane, 10, -0.4f, 900, true},    {kTopPlane, 10, -0.6f, 900, false},
        {kBottomPlane, 600, 480.4f, 7, true}, {kBottomPlane, 600, 480.6f, 7, false},
        {kNearPlane, 320, 240, 1.01f, true},  {kNearPlane, 0, 0, 0.99f, false},
        {kFarPlane, 320, 240, 99990, true},   {kFarPlane, 320, 240, 100010, false},
        {kLeftPlane, 320, 240, -50, false},  // behind the eye
    };
    SetupView(view);
    for (int32_t i = 0; i < kFrustumPlaneCount; ++i) {
        // PlaneDistance gives world units only if the normals have length one, which the checks of
        // 249 and 99750 below rely on.
        const float length =
            std::sqrt(ClipPlanes.a[i] * ClipPlanes.a[i] + ClipPlanes.b[i] * ClipPlanes.b[i] +
                      ClipPlanes.c[i] * ClipPlanes.c[i]);
        EXPECT_NEAR(1, length, 1e-5) << i;
    }
    for (const Case& c : cases) {
        const Vec3 p = WorldPoint(view, c.px, c.py, c.depth);
        const float distance = PlaneDistance(c.plane, p.x, p.y, p.z);
        EXPECT_EQ(c.inside, distance >= 0)
            << "plane " << c.plane << " pixel " << c.px << ", " << c.py << " distance " << distance;
    }
    // The near and far planes measure camera depth in world units.
    const Vec3 p = WorldPoint(view, 100, 400, 250);
    EXPECT_NEAR(249, PlaneDistance(kNearPlane, p.x, p.y, p.z), 1e-2);
    EXPECT_NEAR(100000 - 250, PlaneDistance(kFarPlane, p.x, p.y, p.z), 0.1);
}

// ClipPolygon sends a polygon wholly inside the planes straight to the output: it must leave the
// clipper exactly as when each stage tests it, the same points and light levels, turned by one per
// stage; one that leaves the frustum goes through the stages.
TEST_F(CameraTest, ClippingAPolygonGivesWhatTheStagesGive) {
    UseTurnedCamera();
    SetupView(view);
    struct Corner {
        float px, py, depth;
    };
    // Every corner lies within the view and beyond depth 1. The first three cases take 3, 4 and
    // all 8 of these corners.
    const std::vector<Corner> inside = {{20, 30, 20},   {600, 15, 27}, {630, 400, 34},
                                        {330, 470, 41}, {5, 460, 48},  {2, 240, 55},
                                        {300, 3, 62},   {637, 200, 69}};
    const std::vector<Corner> cases[] = {
        {inside.begin(), inside.begin() + 3},
        {inside.begin(), inside.begin() + 4},
        inside,
        {{20, 30, 20}, {-200, 15, 27}, {630, 400, 34}},               // beyond the left edge
        {{20, 30, 20}, {600, 15, 27}, {630, 900, 34}, {5, 460, 48}},  // below the bottom
        {{20, 30, 20}, {600, 15, 27}, {330, 470, -41}},               // behind the eye
        {{20, 30, 20}, {900, 15, 27}, {630, 400, 34}},                // beyond the right edge
        {{20, -90, 20}, {600, 15, 27}, {630, 400, 34}, {5, 460, 48}}, // above the top
        // Beyond both side edges: a stage between the cuts keeps every vertex.
        {{-200, 30, 20}, {900, 15, 27}, {630, 400, 34}, {5, 460, 48}},
        {{20, 30, -20}, {600, 15, -27}, {330, 470, -41}},  // wholly behind the eye
        // Beyond the right edge and the bottom, with more corners than stages.
        {{20, 30, 20}, {600, 15, 27}, {700, 200, 34}, {630, 400, 41}, {330, 520, 48},
         {100, 470, 55}, {5, 300, 62}, {2, 100, 69}},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        const int32_t n = static_cast<int32_t>(cases[c].size());
        // These arrays hold eight corners, the size of the largest case; a longer case needs them
        // enlarged.
        Vec3 corners[8];
        float lights[8];
        for (int32_t i = 0; i < n; ++i) {
            const Corner& k = cases[c][i];
            corners[i] = WorldPoint(view, k.px, k.py, k.depth);
            // Each corner gets its own light level, so vertices that are swapped or turned
            // differently can't pass as equal.
            lights[i] = 0.1f * static_cast<float>(i + 1);
        }
        // Starting at a later stage skips the planes before it, so both ways must also agree when
        // only some planes cut.
        for (int32_t first = 0; first < kClipOutputStage; ++first) {
            ResetClipper(true);
            for (int32_t i = 0; i < n; ++i)
                ClipVertexLit(first, corners[i].x, corners[i].y, corners[i].z, lights[i]);
            CloseClipper(first);
            // The output is global and the next run overwrites it, so the staged result is copied
            // first.
            const ClipOutput staged = TheClipOutput;
            ResetClipper(true);
            ClipPolygon(first, corners, lights, n);
            // In the first three cases no plane cuts anything, so the stages may neither add nor
            // drop a vertex.
            if (c < 3) {
                ASSERT_EQ(n, staged.count) << "case " << c << " from stage " << first;
            }
            ASSERT_EQ(staged.count, TheClipOutput.count) << "case " << c << " from stage " << first;
            // Compares three values per vertex, in order and without tolerance: the shortcut must
            // give the very same numbers, starting from the same vertex.
            for (int32_t k = 0; k < 3 * staged.count; ++k)
                EXPECT_EQ(staged.values[k], TheClipOutput.values[k]) << c << ", " << first;
        }
    }
}

TEST_F(CameraTest, FarPlaneFollowsTheFogDistance) {
    struct Case {
        float fog, far;
    };
    // A fog distance of zero or less means the default. With the camera at the origin, the point
    // at depth 3 lies 9.5 in front of a far plane at 12.5.
    const Case cases[] = {{-1.0f, 100000}, {0.0f, 100000}, {1000.0f, 1000}, {12.5f, 12.5f}};
    for (const Case& c : cases) {
        SetFogDistance(c.fog);
        SetupView(view);
        EXPECT_NEAR(c.far - 3, PlaneDistance(kFarPlane, 0, 0, 3), 1e-2) << c.fog;
    }
}

TEST_F(CameraTest, ProjectPointKeepsTheCallersMatrixAndStack) {
    float before[kMatrixElements];
    MatrixIdentity();
    MatrixRotateZ(0.25f);
    MatrixTranslate(1, 2, 3);
    MatrixStore(before);
    ASSERT_TRUE(MatrixPush());
    Project({0, 0, 10});
    // The depth of 1 is the test's own push, so projecting left nothing on the stack.
    EXPECT_EQ(1, TheMatrixStack.depth);
    for (int i = 0; i < kMatrixElements; ++i)
        EXPECT_EQ(before[i], TheMatrixStack.current[i]);

    // Also on a full stack, where a push would be refused.
    for (int i = 1; i < kMatrixStackCapacity; ++i)
        ASSERT_TRUE(MatrixPush());
    // A projection that relied on a free stack slot would fail here or spoil the current matrix.
    // The expected pixel is 0.5 * 384 = 192 and 0.25 * 384 = 96 from the centre.
    const Pixel p = Project({0.5f, 0.25f, 1});
    EXPECT_EQ(320 + 192, p.x);
    EXPECT_EQ(240 + 96, p.y);
    EXPECT_EQ(kMatrixStackCapacity, TheMatrixStack.depth);
    for (int i = 0; i < kMatrixElements; ++i)
        EXPECT_EQ(before[i], TheMatrixStack.current[i]);
}

TEST_F(CameraTest, OversizedViewSaturatesFixedSizes) {
    // Scaled by kFixedOne, these sizes no longer fit int32. They must stop at the limit of their
    // own sign, as wrapping could turn a wide view negative.
    view.width = 1 << 20;
    view.height = -(1 << 20);
    SetupView(view);
    EXPECT_EQ(INT32_MAX, TheFrameCamera.widthFixed);
    EXPECT_EQ(INT32_MIN, TheFrameCamera.heightFixed);
}

// Centre (1, 2, 3) and half extents (4, 5, 6) at (10, 20, 30), not turned.
const Vec3 kUnturnedCorners[kBoxCornerCount] = {{15, 27, 39}, {15, 27, 27}, {15, 17, 39},
                                                {15, 17, 27}, {7, 27, 39},  {7, 27, 27},
                                                {7, 17, 39},  {7, 17, 27}};

class BoxCornersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TheMatrixStack = {};
        definition.centreX = 1;
        definition.centreY = 2;
        definition.centreZ = 3;
        definition.halfX = 4;
        definition.halfY = 5;
        definition.halfZ = 6;
        instance.definition = &definition;
        instance.x = 10;
        instance.y = 20;
        instance.z = 30;
    }

    void ExpectCorners(const Vec3 (&expected)[kBoxCornerCount]) {
        float xs[kBoxCornerCount], ys[kBoxCornerCount], zs[kBoxCornerCount];
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(GetBoxCorners(instance, xs, ys, zs));
        for (int i = 0; i < kBoxCornerCount; ++i) {
            EXPECT_NEAR(expected[i].x, xs[i], 1e-4) << "corner " << i;
            EXPECT_NEAR(expected[i].y, ys[i], 1e-4) << "corner " << i;
            EXPECT_NEAR(expected[i].z, zs[i], 1e-4) << "corner " << i;
        }
    }

    ObjectDefinition definition{};
    ObjectInstance instance{};
};

// The corner's index gives its signs: bit 4 takes the low x side, bit 2 the low y side and bit 1
// the low z side. Corner 5 is therefore x = 10 + 1 - 4 = 7, y = 20 + 2 + 5 = 27 and z = 30 + 3 - 6
// = 27.
TEST_F(BoxCornersTest, CornersInTheirOrder) {
    ExpectCorners(kUnturnedCorners);
}

TEST_F(BoxCornersTest, TurnedAboutXThenYThenZ) {
    // A quarter turn about z: the centre (1, 2, 3) becomes (-2, 1, 3), ex (0, 4, 0), ey (-5, 0, 0).
    instance.angleZ = kPi / 2;
    // Corner 0 adds the turned centre and half extents to the position: x = 10 - 2 - 5 = 3, y = 20
    // + 1 + 4 = 25, and z stays 39.
    ExpectCorners({{3, 25, 39},
                   {3, 25, 27},
                   {13, 25, 39},
                   {13, 25, 27},
                   {3, 17, 39},
                   {3, 17, 27},
                   {13, 17, 39},
                   {13, 17, 27}});
    // About x first, then y: (0, 1, 0) goes to (0, 0, 1) and then to (1, 0, 0).
    instance.angleZ = 0;
    instance.angleX = kPi / 2;
    instance.angleY = kPi / 2;
    float xs[kBoxCornerCount], ys[kBoxCornerCount], zs[kBoxCornerCount];
    ASSERT_TRUE(GetBoxCorners(instance, xs, ys, zs));
    // Corners 0 and 2 differ only in the sign of the y extent, so their difference is that axis
    // doubled. Turning about y before x would show the 10 in z instead.
    EXPECT_NEAR(10, xs[0] - xs[2], 1e-4);  // 2 ey
    EXPECT_NEAR(0, ys[0] - ys[2], 1e-4);
    EXPECT_NEAR(0, zs[0] - zs[2], 1e-4);
}

TEST_F(BoxCornersTest, KeepsTheCurrentMatrixAndRefusesNoDefinition) {
    float before[kMatrixElements];
    MatrixIdentity();
    MatrixTranslate(7, 8, 9);
    MatrixStore(before);
    // Fills the stack, so the corners must be found without a free slot and the current matrix
    // must still come back unchanged.
    for (int i = 0; i < kMatrixStackCapacity; ++i)
        ASSERT_TRUE(MatrixPush());
    ExpectCorners(kUnturnedCorners);
    for (int i = 0; i < kMatrixElements; ++i)
        EXPECT_EQ(before[i], TheMatrixStack.current[i]);

    instance.definition = nullptr;
    // The -7 shows that a refused call leaves the output alone.
    float xs[kBoxCornerCount] = {-7}, ys[kBoxCornerCount], zs[kBoxCornerCount];
    EXPECT_FALSE(GetBoxCorners(instance, xs, ys, zs));
    EXPECT_EQ(-7, xs[0]);
}

}  // namespace
