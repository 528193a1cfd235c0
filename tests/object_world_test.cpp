/*
 * Loads small worlds against two object definitions and checks how instances are tied to them:
 * which definition a model name finds, how its reference count moves, and how mesh instances are
 * linked. The fixture loads the definitions first, because an instance can only refer to a model
 * already loaded. Definitions and textures are global state, so they are freed after each test,
 * and a loaded world is freed before that, while its definitions still exist.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/texture.h"
#include "engine/world_model.h"
#include "object_fixture.h"
#include "world_fixture.h"

namespace {

class ObjectWorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ScratchFile file;
        ASSERT_TRUE(LoadObjects(file, ObjectsBytes({MakeSampleDefinition("ship.3ds", ""),
                                                    MakeSampleDefinition("bit.3ds", "")})));
        ship_ = FindDefinition("ship.3ds");
        bit_ = FindDefinition("bit.3ds");
    }
    void TearDown() override {
        FreeAllDefinitions();
        FreeAllTextures();
    }

    // Only x is left to the caller, to tell instances apart; y, angleY and time are fixed non-zero
    // values, so the read-back checks can't pass on fields left at zero.
    static InstanceSpec Placed(const char* model, const char* name, float x) {
        InstanceSpec i;
        i.definition = model;
        i.name = name;
        i.x = x;
        i.y = -2;
        i.angleY = 0.5f;
        i.time = 4;
        return i;
    }

    ObjectDefinition* ship_ = nullptr;
    ObjectDefinition* bit_ = nullptr;
};

TEST_F(ObjectWorldTest, PlacedInstancesReadBackWithTheirMeshes) {
    WorldSpec spec = MakeSampleWorld();
    // The second model is spelled in capitals although it was loaded as bit.3ds, so the lookup has
    // to ignore case.
    spec.instances = {Placed("ship.3ds", "player", 1), Placed("BIT.3DS", "debris", 7)};
    spec.instances[0].properties = {{"role", "hero"}};
    WorldModel* world = LoadWorld(spec);
    ASSERT_NE(world, nullptr);

    const ObjectInstance* a = FirstInstance(world);
    ASSERT_NE(a, nullptr);
    const ObjectInstance* b = a->next;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(world->lastInstance, b);
    EXPECT_EQ(b->previous, a);
    EXPECT_EQ(a->world, world);
    EXPECT_STREQ(a->name, "player");
    EXPECT_STREQ(FindPropertyByName(a->properties, "role"), "hero");
    EXPECT_EQ(a->definition, ship_);
    EXPECT_EQ(b->definition, bit_);
    EXPECT_FLOAT_EQ(a->x, 1);
    EXPECT_FLOAT_EQ(a->y, -2);
    EXPECT_FLOAT_EQ(a->angleY, 0.5f);
    EXPECT_FLOAT_EQ(a->time, 4);
    EXPECT_EQ(a->dirty, 1);
    EXPECT_EQ(a->shown, 1);
    EXPECT_FLOAT_EQ(a->light, -1);
    EXPECT_EQ(a->edge, nullptr);
    EXPECT_GT(a->collisionRadius, 0);
    // One reference belongs to the loaded definition itself and one to the single ship instance;
    // freeing the world takes back only the second.
    EXPECT_EQ(ship_->references, 2);

    // Each instance has its mesh instances, in the world's list as well.
    const MeshInstance* hull = a->firstMesh;
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->mesh, ship_->firstMesh);
    EXPECT_EQ(a->lastMesh->parent, hull);
    EXPECT_EQ(a->lastMesh->vertexInstances[0], hull);
    int meshInstances = 0;
    for (const MeshInstance* m = world->firstMeshInstance; m; m = m->worldNext)
        ++meshInstances;
    // Two instances with two meshes each.
    EXPECT_EQ(meshInstances, 4);

    FreeWorld(world);
    EXPECT_EQ(ship_->references, 1);
    EXPECT_EQ(bit_->references, 1);
}

TEST_F(ObjectWorldTest, InstanceOfAModelNotLoadedFailsTheLoad) {
    WorldSpec spec = MakeSampleWorld();
    spec.instances = {Placed("bit.3ds", "debris", 0), Placed("HMissile.3ds", "missile", 1)};
    EXPECT_EQ(LoadWorld(spec), nullptr);
    // Nothing of the failed read stays behind to spoil the next one.
    spec.instances.pop_back();
    WorldModel* world = LoadWorld(spec);
    ASSERT_NE(world, nullptr);
    // First and last being the same instance shows that the debris read by the failed load was not
    // kept.
    EXPECT_EQ(FirstInstance(world), world->lastInstance);
    EXPECT_EQ(FirstInstance(world)->definition, FindDefinition("bit.3ds"));
    FreeWorld(world);
}

}  // namespace
