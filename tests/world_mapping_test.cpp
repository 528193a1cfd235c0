// Texture coordinates of mappings, the once-per-pass gradients, and light settings.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/pass_stamp.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/world_model.h"
#include "world_fixture.h"

namespace {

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
    TextureMapping* Map(Vec3 u, Vec3 v, int32_t uOffset = 0, int32_t vOffset = 0) {
        AddTextureRef(texture);
        return CreateMapping(world, 0, 0, 0, u.x, u.y, u.z, v.x, v.y, v.z, uOffset, vOffset,
                             texture);
    }
    WorldModel* world = nullptr;
    Texture* texture = nullptr;
};

TEST_F(WorldMappingTest, TexelCoordinatesOfPoints) {
    constexpr int32_t kAxis = 256 * 65536;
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
    EXPECT_EQ(world->firstMapping, nullptr);
}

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
    EXPECT_EQ(m->stamp, -1);
    // A projection of 100 pixels per unit at depth 1, in 16.16 screen units, 10 units ahead.
    MatrixIdentity();
    MatrixScale(100 * 65536.0f, 100 * 65536.0f, 1);
    MatrixTranslate(0, 0, 10);
    ++PassStamp;
    UpdateMappingGradients(m, 320, 200, nullptr);
    EXPECT_EQ(m->stamp, PassStamp);
    float first[9];
    std::memcpy(first, m->gradients, sizeof first);
    EXPECT_NE(first[8], 0);
    MatrixTranslate(0, 0, 10);
    UpdateMappingGradients(m, 320, 200, nullptr);
    EXPECT_EQ(std::memcmp(first, m->gradients, sizeof first), 0);
    ++PassStamp;
    UpdateMappingGradients(m, 320, 200, nullptr);
    EXPECT_NE(std::memcmp(first, m->gradients, sizeof first), 0);
    ReleaseMapping(m);
    UpdateMappingGradients(nullptr, 320, 200, nullptr);
}

TEST_F(WorldMappingTest, LightsKeepTheirDerivedValues) {
    PointLight* light = CreateLight(world, 1, 2, 3, 2, 3, 4, 0);
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->strength, 3);
    EXPECT_FLOAT_EQ(light->radiusSquared, 16);
    SetLight(light, 0, 0, 0, 1, 1, 10, 2);
    EXPECT_FLOAT_EQ(light->strength, 0.5f);
    EXPECT_FLOAT_EQ(light->radiusSquared, 100);
    EXPECT_EQ(light->type, 2);
    SetLight(nullptr, 0, 0, 0, 1, 1, 1, 0);
    DeleteLight(light);
    EXPECT_EQ(world->firstLight, nullptr);
}

}  // namespace
