// Texture coordinates of mappings, the once-per-pass gradients, and light settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/callback_mode.h"
#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/pass_stamp.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/world_model.h"
#include "world_fixture.h"

namespace {

// Each test starts with an empty world and a texture of 64 by 32 texels. The unequal sides make a
// mix-up of width and height visible.
class WorldMappingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world = LoadWorld(WorldSpec{});
        ASSERT_NE(world, nullptr);
        texture = CreateTexture("bricks", 64, 32);
        ASSERT_NE(texture, nullptr);
    }
    void TearDown() override {
        FreeWorld(world);
        FreeAllTextures();
    }
    // The origin is the zero point. Each mapping gives back one texture reference when it is
    // released, so one is added beforehand and the fixture's texture outlives the mappings.
    TextureMapping* Map(Vec3 u, Vec3 v, int32_t uOffset = 0, int32_t vOffset = 0) {
        AddTextureRef(texture);
        return CreateMapping(world, 0, 0, 0, u.x, u.y, u.z, v.x, v.y, v.z, uOffset, vOffset,
                             texture);
    }
    WorldModel* world = nullptr;
    Texture* texture = nullptr;
};

TEST_F(WorldMappingTest, TexelCoordinatesOfPoints) {
    // One full axis length spans 256 texels, in 16.16 fixed point; offsets use the same unit.
    constexpr int32_t kAxis = 256 * 65536;
    // A coordinate is the point's share of each axis times 256 texels, plus the offset. With the
    // axis (0, 0, 4) a point at z = 2 is halfway, which gives kAxis / 2. Parallel axes span no
    // plane, so only the offsets remain, and a result too large for 32 bits is held at INT32_MAX.
    const struct {
        const char* what;
        Vec3 u, v, p;
        int32_t uOffset, vOffset;
        int32_t expectU, expectV;
    } cases[] = {
        {"unit axes ignore the normal distance",
         {1, 0, 0},
         {0, 1, 0},
         {0.5f, 0.25f, 7},
         0,
         0,
         kAxis / 2,
         kAxis / 4},
        {"offsets are added", {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, 5, -7, kAxis + 5, -7},
        {"longer axes span more space",
         {0, 0, 4},
         {0, -2, 0},
         {0, -1, 2},
         0,
         0,
         kAxis / 2,
         kAxis / 2},
        {"parallel axes give the offsets", {1, 0, 0}, {2, 0, 0}, {3, 4, 5}, 11, 13, 11, 13},
        {"far points stay in range", {1, 0, 0}, {0, 1, 0}, {1e30f, 0, 0}, 0, 0, INT32_MAX, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextureMapping* m = Map(c.u, c.v, c.uOffset, c.vOffset);
        ASSERT_NE(m, nullptr);
        int32_t u = 0, v = 0;
        ComputeTexCoords(m, c.p.x, c.p.y, c.p.z, &u, &v);
        EXPECT_EQ(u, c.expectU);
        EXPECT_EQ(v, c.expectV);
        ReleaseMapping(m);
    }
    // Each mapping was released in its own round, so the world's list must be empty again.
    EXPECT_EQ(world->firstMapping, nullptr);
}

// The float version counts repeats of the texture instead of texels, so the same 256 texels give 4
// across the width of 64 and 8 down the height of 32.
TEST_F(WorldMappingTest, RepeatsFollowTheTextureSize) {
    TextureMapping* m = Map({1, 0, 0}, {0, 1, 0}, 64 * 65536, 0);
    float u = 0, v = 0;
    ComputeTexCoordsFloat(m, 1, 1, 0, &u, &v);
    // 256 texels per unit over 64 texels of width, and a whole width of offset.
    EXPECT_FLOAT_EQ(u, 4 + 1);
    EXPECT_FLOAT_EQ(v, 8);
    ReleaseMapping(m);
}

TEST_F(WorldMappingTest, GradientsAreComputedOncePerPass) {
    TextureMapping* m = Map({1, 0, 0}, {0, 1, 0});
    ASSERT_NE(m, nullptr);
    // The initial stamp of -1 marks the gradients as not yet computed for a pass.
    EXPECT_EQ(m->stamp, -1);
    // A projection of 100 pixels per unit at depth 1, in 16.16 screen units, 10 units ahead.
    MatrixIdentity();
    MatrixScale(100 * 65536.0f, 100 * 65536.0f, 1);
    MatrixTranslate(0, 0, 10);
    // The pass counter has to move before the update, because a mapping whose stamp equals it is
    // skipped.
    ++PassStamp;
    UpdateMappingGradients(m, 320, 200, nullptr);
    EXPECT_EQ(m->stamp, PassStamp);
    float first[9];
    std::memcpy(first, m->gradients, sizeof first);
    EXPECT_NE(first[8], 0);
    // The matrix changes while the pass stays the same, so the update must keep the old gradients.
    // Once the counter is raised below, the same call picks up the new matrix.
    MatrixTranslate(0, 0, 10);
    UpdateMappingGradients(m, 320, 200, nullptr);
    EXPECT_EQ(std::memcmp(first, m->gradients, sizeof first), 0);
    ++PassStamp;
    UpdateMappingGradients(m, 320, 200, nullptr);
    EXPECT_NE(std::memcmp(first, m->gradients, sizeof first), 0);
    ReleaseMapping(m);
    // A null mapping is accepted and ignored.
    UpdateMappingGradients(nullptr, 320, 200, nullptr);
}

// In callback mode the pass refreshes the world copies instead of the gradients: the axes carried
// by the node matrix (turned without its position) or as they are, and the float coordinates
// follow the node.
TEST_F(WorldMappingTest, CallbackModeCarriesTheWorldCopiesOncePerPass) {
    TextureMapping* m = Map({1, 0, 0}, {0, 1, 0});
    ASSERT_NE(m, nullptr);
    // A quarter turn about y, then 10 along x.
    const float node[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 0, 0, 1};
    // The mode is global and outlives the test, so it is switched back at the end.
    SetCallbackMode(true);
    ++PassStamp;
    UpdateMappingGradients(m, 320, 200, node);
    EXPECT_EQ(m->stamp, PassStamp);
    // No gradients are computed in this mode; they keep the zeros they had from creation.
    for (const float g : m->gradients)
        EXPECT_EQ(g, 0.0f);
    // The origin moves with the node's position, but the axes are directions and are only turned:
    // the x axis becomes (0, 0, -1). Had the position been added as well, its x would be 10.
    EXPECT_FLOAT_EQ(m->worldOrigin.x, 10);
    EXPECT_FLOAT_EQ(m->worldU.z, -1);
    EXPECT_FLOAT_EQ(m->worldV.y, 1);
    float u = 0, v = 0;
    // Local (1, 1, 0) lies at world (10, 1, -1).
    ComputeTexCoordsFloat(m, 10, 1, -1, &u, &v);
    EXPECT_FLOAT_EQ(u, 4);
    EXPECT_FLOAT_EQ(v, 8);
    // The stamp already matches the pass, so the missing node matrix has no effect yet. In the
    // next pass it means world space, and the copies return to the mapping's own values.
    UpdateMappingGradients(m, 320, 200, nullptr);
    EXPECT_FLOAT_EQ(m->worldOrigin.x, 10);
    ++PassStamp;
    UpdateMappingGradients(m, 320, 200, nullptr);
    EXPECT_FLOAT_EQ(m->worldOrigin.x, 0);
    EXPECT_FLOAT_EQ(m->worldU.x, 1);
    SetCallbackMode(false);
    ReleaseMapping(m);
}

// A row vector through a row-major 4 x 4 matrix, in doubles.
struct Point3 {
    double x, y, z;
};
// The last row holds the translation. The fourth column is ignored and nothing is divided, so the
// result keeps its depth for the caller.
Point3 Through(const float* m, Point3 p) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}
Point3 Cross(Point3 a, Point3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(Point3 a, Point3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A mapping tilted against the view, with and without an owning node: the gradients are those of
// the mapping's three points carried to the screen, and at the screen position of any point of
// its plane they give that point's texel coordinates (v negated, as the rasteriser reads them).
TEST_F(WorldMappingTest, GradientsOfATiltedMappingGiveTheTexelsOfItsPlane) {
    constexpr int32_t kWidth = 320, kHeight = 200;
    constexpr double hw = kWidth / 2, hh = kHeight / 2;
    // The camera turned about y and x, 160 pixels per unit of x / z, the screen centre added in.
    MatrixIdentity();
    MatrixRotateY(0.4f);
    MatrixRotateX(-0.25f);
    MatrixTranslate(3, -2, 40);
    float camera[16];
    MatrixStore(camera);
    // Adds the screen centre multiplied by depth, so that after division by z the centre is a
    // plain offset: x becomes 160 * x / z + 160 pixels, in 16.16 units.
    const float screen[16] = {160 * 65536.0f, 0, 0, 0, 0, 160 * 65536.0f, 0, 0,
                              hw * 65536,     hh * 65536, 1, 0, 0, 0, 0, 1};
    float projection[16];
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            // Row vectors meet the left matrix first, so the camera comes before the screen.
            projection[r * 4 + c] = 0;
            for (int32_t k = 0; k < 4; ++k)
                projection[r * 4 + c] += camera[r * 4 + k] * screen[k * 4 + c];
        }
    }
    MatrixLoad(projection);
    // The 0.8 and 0.6 terms form a pure rotation about y, since 0.64 + 0.36 = 1, followed by a
    // move. Lengths are kept, but a wrong order of the two would show.
    const float node[16] = {0.8f, 0, -0.6f, 0, 0, 1, 0, 0, 0.6f, 0, 0.8f, 0, -5, 1, 2, 1};
    const Point3 origin{1, 2, 3}, u{3, 0.5, 2}, v{-0.5, 2, 1};
    for (const float* nodeMatrix : {static_cast<const float*>(nullptr), node}) {
        SCOPED_TRACE(nodeMatrix ? "owned by a node" : "in world space");
        TextureMapping* m = Map({float(u.x), float(u.y), float(u.z)},
                                {float(v.x), float(v.y), float(v.z)});
        ASSERT_NE(m, nullptr);
        // Map places the origin at zero, so the tilted case sets it before the first update.
        m->origin = {float(origin.x), float(origin.y), float(origin.z)};
        ++PassStamp;
        UpdateMappingGradients(m, kWidth, kHeight, nodeMatrix);
        // Undoes the 16.16 scale and the screen centre but leaves out the division by depth. The
        // result is linear in the point, which the cross products below rely on.
        const auto toScreen = [&](Point3 p) {
            if (nodeMatrix) p = Through(nodeMatrix, p);
            const Point3 t = Through(projection, p);
            return Point3{t.x / 65536 - t.z * hw, t.y / 65536 - t.z * hh, t.z};
        };
        const Point3 s = toScreen(origin);
        // The change on the way along one texel, 1/256 of the axis. Subtracting the carried origin
        // cancels every translation.
        const auto axisStep = [&](Point3 axis) {
            const Point3 e = toScreen({origin.x + axis.x, origin.y + axis.y, origin.z + axis.z});
            return Point3{(e.x - s.x) / 256, (e.y - s.y) / 256, (e.z - s.z) / 256};
        };
        const Point3 du = axisStep(u), dv = axisStep(v);
        // The triple product of the two steps and the origin. It would be zero if the plane passed
        // through the eye, and then no gradients would exist.
        const double d = Dot(Cross(du, dv), s);
        // A point s + a * du + b * dv, dotted with these columns, gives a * d, -b * d and d,
        // because products with a repeated vector vanish. Dividing the first two by the third
        // leaves the texel counts, with v negated by the order of du and s.
        const Point3 columns[3] = {Cross(dv, s), Cross(du, s), Cross(du, dv)};
        const double scale[3] = {65536 / d, 65536 / d, 1 / d};
        for (int32_t c = 0; c < 3; ++c) {
            const double expected[3] = {columns[c].x * scale[c], columns[c].y * scale[c],
                                        columns[c].z * scale[c]};
            for (int32_t row = 0; row < 3; ++row) {
                // The tolerance is relative because the entries differ widely in size, with a
                // small absolute part for those near zero.
                EXPECT_NEAR(m->gradients[row * 3 + c], expected[row],
                            1e-4 * std::fabs(expected[row]) + 1e-9)
                    << "row " << row << " column " << c;
            }
        }
        // The points are fractions of the axes and some lie outside the 0 to 1 range, as the
        // gradients must hold on the whole plane and not just within one repeat.
        for (const auto& [a, b] : {std::pair{0.0, 0.0}, {0.3, -0.2}, {-0.45, 0.6}, {1.5, 0.25}}) {
            const Point3 q = toScreen({origin.x + a * u.x + b * v.x, origin.y + a * u.y + b * v.y,
                                       origin.z + a * u.z + b * v.z});
            const double x = q.x / q.z, y = q.y / q.z;  // pixels from the screen centre
            const float* g = m->gradients;
            // Dividing the point by its depth scales the three sums alike, so the ratios below are
            // unaffected and nw comes out as 1 / depth.
            const double nu = g[0] * x + g[3] * y + g[6];
            const double nv = g[1] * x + g[4] * y + g[7];
            const double nw = g[2] * x + g[5] * y + g[8];
            const double texels = 256 * 65536.0;
            // The tolerance is absolute, about half a texel, since the expected value is 0 for the
            // first point.
            EXPECT_NEAR(nu / nw, a * texels, 2e-3 * texels) << a << "," << b;
            EXPECT_NEAR(nv / nw, -b * texels, 2e-3 * texels) << a << "," << b;
        }
        ReleaseMapping(m);
    }
}

// Strength and squared radius are derived when a light is set and must follow each change. Both
// expected strengths are half the product of the two numbers before the radius: 2 * 3 / 2 = 3,
// then 1 * 1 / 2 = 0.5.
TEST_F(WorldMappingTest, LightsKeepTheirDerivedValues) {
    PointLight* light = CreateLight(world, 1, 2, 3, 2, 3, 4, 0);
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->strength, 3);
    EXPECT_FLOAT_EQ(light->radiusSquared, 16);
    SetLight(light, 0, 0, 0, 1, 1, 10, 2);
    EXPECT_FLOAT_EQ(light->strength, 0.5f);
    EXPECT_FLOAT_EQ(light->radiusSquared, 100);
    EXPECT_EQ(light->type, 2);
    // A null light is ignored.
    SetLight(nullptr, 0, 0, 0, 1, 1, 1, 0);
    // Deleting the light also takes it out of the world's list, which is then empty.
    DeleteLight(light);
    EXPECT_EQ(world->firstLight, nullptr);
}

}  // namespace
