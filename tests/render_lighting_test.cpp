#include "render/static_lighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/collision.h"
#include "engine/fragment.h"
#include "engine/light.h"
#include "engine/polygon.h"
#include "engine/world_model.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/frame_state.h"
#include "render/lighting.h"
#include "render_world_fixture.h"

namespace {

constexpr int32_t kFloorColour = 44;

// The frame state ComputeLighting reads: a camera at the origin, the world, dynamic lights on.
void LightFromTheOrigin(WorldModel* world) {
    static RenderView view;
    view.width = 640;
    view.height = 480;
    PlaceTestView(view, {0, 0, 0}, 0, 0);
    SetupView(view);
    CurrentWorld = world;
    ThePolygonSwitches.dynamicLights = true;
}

TEST(LightLevelTest, IntensitiesFogAndDynamicLights) {
    EXPECT_EQ(LightLevel(1.0f), 0x1E7FFF);
    EXPECT_EQ(LightLevel(0.0f), 0x8000);
    EXPECT_EQ(LightLevel(0.25f), 0x80000);
    EXPECT_EQ(LightLevel(NAN), 0x8000);

    TestWorld w;
    w.AddRoom(100, 40);
    w.Finish();
    LightFromTheOrigin(w.world());
    // A light exactly its radius away along an axis does not reach (the box test is strict).
    w.AddLight({0, -2, 0}, 1.0f, 2.0f, kLightPoint);
    EXPECT_EQ(ComputeLighting(0, 0, 0, 0, -1, 0, 0.25f), 0x80000);
    // One behind the surface adds nothing either.
    w.AddLight({0, 1, 0}, 1.0f, 50.0f, kLightPoint);
    EXPECT_EQ(ComputeLighting(0, 0, 0, 0, -1, 0, 0.25f), 0x80000);
    EXPECT_GT(ComputeLighting(0, 0, 0, 0, 1, 0, 0.25f), 0x80000);
    ThePolygonSwitches.dynamicLights = false;
    EXPECT_EQ(ComputeLighting(0, 0, 0, 0, 1, 0, 0.25f), 0x80000);

    SetFogDistance(1000.0f);
    EXPECT_EQ(ComputeLighting(0, 0, 500, 0, 0, -1, 0.5f), 0x80000);
    EXPECT_EQ(ComputeLighting(0, 0, 708, 0, 0, -1, 0.5f), 0x8000);
    SetFogDistance(-1.0f);
}

// The light level as the world's list gives it, each light tested and added in list order.
int32_t LevelFromTheList(const WorldModel* world, Vec3 p, Vec3 n, float base) {
    float g = base;
    for (const PointLight* light = world->firstLight; light; light = light->next) {
        const Vec3 d = light->position - p;
        if (!(std::fabs(d.x) < light->radius && std::fabs(d.y) < light->radius &&
              std::fabs(d.z) < light->radius)) {
            continue;
        }
        const float d2 = Dot(d, d);
        const float s = Dot(d, n);
        if (d2 < light->radiusSquared && s > 0) g += s * light->strength / d2;
    }
    return LightLevel(g);
}

TEST(LightLevelTest, DynamicLightsOfAnyCountFollowTheirChanges) {
    TestWorld w;
    w.AddRoom(100, 40);
    w.Finish();
    LightFromTheOrigin(w.world());
    const Vec3 points[] = {{0, 0, 0}, {3, -1, 2}, {-7, 4, 1}, {0, 0, 6}};
    const Vec3 normals[] = {{0, 1, 0}, {0, -1, 0}, {0.6f, 0.8f, 0}, {0, 0, -1}};
    int32_t lit = 0;
    const auto expectTheList = [&](const char* what) {
        for (const Vec3 p : points) {
            for (const Vec3 n : normals) {
                const int32_t level = ComputeLighting(p.x, p.y, p.z, n.x, n.y, n.z, 0.1f);
                EXPECT_EQ(level, LevelFromTheList(w.world(), p, n, 0.1f))
                    << what << " at " << p.x << "," << p.y << "," << p.z;
                lit += level > LightLevel(0.1f);
            }
        }
    };
    // Lights of differing strengths and reach: some exactly their radius away along an axis, some
    // within the box of their radius but outside its sphere; counts on either side of four.
    std::vector<PointLight*> lights;
    for (int32_t i = 0; i < 9; ++i) {
        const auto f = static_cast<float>(i);
        lights.push_back(w.AddLight({f - 4, 3 - f * 0.5f, f * 0.75f - 2}, 0.05f + f * 0.13f,
                                    i % 3 == 0 ? 4.0f : 6.5f + f, kLightCreated));
        expectTheList("added");
    }
    SetLight(lights[5], 0, 3, 0, 0.9f, 1, 3, kLightCreated);
    expectTheList("moved");
    for (const int32_t i : {8, 0, 3}) {
        DeleteLight(lights[i]);
        expectTheList("deleted");
    }
    EXPECT_GT(lit, 100);
}

TEST(LineOfSightTest, SolidPolygonsFacingTheStartBlock) {
    TestWorld w;
    // Facing -z, toward a start at z < 10.
    WorldPolygon* wall = w.AddRect({-10, -10, 10}, {20, 0, 0}, {0, 20, 0}, 40);
    w.AddRect({-10, -10, 30}, {20, 0, 0}, {0, 20, 0}, 41, kPolygonNotSolid);
    w.AddRect({-10, -10, 40}, {20, 0, 0}, {0, 20, 0}, 42, kPolygonTouchTrigger);
    w.Finish();
    const WorldModel* world = w.world();
    EXPECT_EQ(LineOfSight(world, 0, 0, 0, 0, 0, 20), 1);
    EXPECT_EQ(LineOfSight(world, 0, 0, 20, 0, 0, 0), 0);    // through its back
    EXPECT_EQ(LineOfSight(world, 15, 0, 0, 15, 0, 20), 0);  // beside it
    EXPECT_EQ(LineOfSight(world, 0, 0, 20, 0, 0, 50), 0);   // not solid, trigger
    wall->flags = kPolygonNotSolid;
    EXPECT_EQ(LineOfSight(world, 0, 0, 0, 0, 0, 20), 0);
    EXPECT_EQ(LineOfSight(nullptr, 0, 0, 0, 0, 0, 20), 0);
}

// The room's floor (y = 100, facing up) and its corner lights by position.
class BakeTest : public ::testing::Test {
  protected:
    void SetUp() override { InstallTestPalette(); }
    void Build(bool blocker) {
        world_.AddRoom(100, 40);
        if (blocker) {
            // Facing +z, toward the floor's corner (100, 100, 100), away from the light.
            world_.AddRect({60, 60, 90}, {0, 39, 0}, {39, 0, 0}, 50);
        }
        world_.Finish();
        for (WorldPolygon* p = world_.world()->firstPolygon; p; p = p->next) {
            if (p->colour == kFloorColour) floor_ = p;
        }
        ASSERT_NE(floor_, nullptr);
    }
    // The static light of the floor's corner at (x, 100, z), -1 when no fragment has one there.
    float CornerLight(float x, float z) const {
        const VertexPool& pool = world_.world()->vertices;
        for (const PolygonFragment* f = floor_->firstFragment; f; f = f->polygonNext) {
            if (f->stamp == -1) continue;
            for (int32_t i = 0; i < f->cornerCount; ++i) {
                const int32_t s = f->corners[i].slot;
                if (pool.x[s] == x && pool.y[s] == 100 && pool.z[s] == z)
                    return f->corners[i].light;
            }
        }
        return -1;
    }
    int32_t LitPieces(const WorldPolygon* p) const {
        int32_t n = 0;
        for (const PolygonFragment* f = p->firstFragment; f; f = f->polygonNext)
            n += f->stamp == -1;
        return n;
    }
    int32_t Polygons() const {
        int32_t n = 0;
        for (const WorldPolygon* p = world_.world()->firstPolygon; p; p = p->next)
            ++n;
        return n;
    }

    TestWorld world_;
    WorldPolygon* floor_ = nullptr;
};

TEST_F(BakeTest, PointLightLightsWhatItSeesExceptBehindAWall) {
    Build(true);
    world_.AddLight({40, 0, -40}, 1.0f, 1000.0f, kLightPoint);
    RenderView before;
    SetupView(before);
    PrecomputeLighting(world_.world());
    EXPECT_EQ(CurrentView, &before);  // not the baking's own view, which is gone
    const float nearCorner = CornerLight(100, -100);
    const float farCorner = CornerLight(-100, 100);
    EXPECT_GT(nearCorner, farCorner);
    EXPECT_GT(farCorner, 0.5f);
    EXPECT_FLOAT_EQ(CornerLight(100, 100), 0.5f);  // hidden by the blocker
    EXPECT_EQ(VisibilityCacheMode, 2);

    // The light still lights dynamically, more near it than far.
    LightFromTheOrigin(world_.world());
    EXPECT_GT(ComputeLighting(90, 100, -90, 0, -1, 0, 0),
              ComputeLighting(-90, 100, 90, 0, -1, 0, 0));
    EXPECT_GT(ComputeLighting(-90, 100, 90, 0, -1, 0, 0), LightLevel(0));
}

TEST_F(BakeTest, PointLightLightsTheFirstThousandGathered) {
    // 35 x 35 small squares facing a light 50 units away, more than the gathered list holds.
    for (int32_t i = 0; i < 35; ++i) {
        for (int32_t j = 0; j < 35; ++j) {
            const float x = -35.0f + 2.0f * static_cast<float>(i);
            const float y = -35.0f + 2.0f * static_cast<float>(j);
            world_.AddRect({x, y, 50}, {1.5f, 0, 0}, {0, 1.5f, 0}, 60);
        }
    }
    Build(false);
    world_.AddLight({0, 0, 0}, 1.0f, 10000.0f, kLightPoint);
    PrecomputeLighting(world_.world());
    int32_t lit = 0;
    for (const WorldPolygon* p = world_.world()->firstPolygon; p; p = p->next) {
        for (const PolygonFragment* f = p->firstFragment; f; f = f->polygonNext)
            lit += f->corners[0].light > 0.5f;
    }
    EXPECT_EQ(lit, kGatheredCapacity);
    EXPECT_GT(TheGatheredList.dropped, 0);
}

TEST_F(BakeTest, BakedOnlyTypesAndARepeatedBake) {
    Build(false);
    PointLight* light = world_.AddLight({0, 0, 0}, 1.0f, 1000.0f, kLightBakedOnly);
    PrecomputeLighting(world_.world());
    EXPECT_FLOAT_EQ(CornerLight(100, 100), 0.5f);
    EXPECT_EQ(LitPieces(floor_), 0);

    const int32_t before = Polygons();
    light->type = kLightVolume;
    PrecomputeLighting(world_.world());
    EXPECT_EQ(Polygons(), before + 20);  // the lamp body
    EXPECT_GT(LitPieces(floor_), 0);
    for (const PolygonFragment* f = floor_->firstFragment; f; f = f->polygonNext) {
        if (f->stamp != -1) continue;
        for (int32_t i = 0; i < f->cornerCount; ++i)
            EXPECT_GE(f->corners[i].light, 0.5f);
    }
    // A second bake replaces the pieces instead of adding to them.
    const int32_t pieces = LitPieces(floor_);
    PrecomputeLighting(world_.world());
    EXPECT_EQ(LitPieces(floor_), pieces);
}

}  // namespace
