// The flyers of the demo world with the game's maker: "alpha" follows its path line back and
// forth, "alpha_wing" escorts it, the model-only "ready" is a ship, the constrained "guard" drone
// stays near its start, and after a while every flyer's place, velocity and frame are finite and
// the frames orthonormal. The extra ships of a game with only the ready model.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "enemies/alien_math.h"
#include "enemies/drone.h"
#include "enemies/enemy_maker.h"
#include "enemies/ship.h"
#include "enemy_fixture.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/random.h"
#include "game/direct_player.h"

namespace {

class DemoFlyerTest : public DemoEnemyTest {
  protected:
    void SetUp() override {
        SeedRandom(24);
        DemoEnemyTest::SetUp();
    }

    CFlyer* Named(const char* instanceName) {
        for (CAlien* alien = Manager().head; alien; alien = alien->next) {
            if (alien->instance && std::string(alien->instance->name) == instanceName)
                return dynamic_cast<CFlyer*>(alien);
        }
        return nullptr;
    }
    // The craft above the arena, near enough to keep the flyers awake; with their countdowns
    // long they never notice it and go about their own business.
    void CraftAbove() {
        SetMatrixRow(document_->LocalPlayer()->State().matrix, 3, {0, -350, 1100});
        for (CAlien* alien = Manager().head; alien; alien = alien->next) {
            if (auto* flyer = dynamic_cast<CFlyer*>(alien)) flyer->thinkCountdown = 1 << 30;
        }
    }
};

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

TEST_F(DemoFlyerTest, TheArenaFlyersHaveTheirClassesAndFirstStates) {
    CFlyer* alpha = Named("alpha");
    CFlyer* wing = Named("alpha_wing");
    CFlyer* ready = Named("ready");
    CFlyer* guard = Named("guard");
    ASSERT_TRUE(alpha && wing && ready && guard);
    EXPECT_NE(dynamic_cast<CShip*>(alpha), nullptr);
    EXPECT_NE(dynamic_cast<CShip*>(ready), nullptr);
    EXPECT_NE(dynamic_cast<CDrone*>(guard), nullptr);
    EXPECT_STREQ(alpha->stateName, "patrol");
    EXPECT_EQ(alpha->followPath, 1);
    EXPECT_EQ(alpha->thinkCountdown, 40000);
    EXPECT_STREQ(wing->stateName, "escort");
    EXPECT_EQ(wing->leader, alpha);
    EXPECT_EQ(wing->thinkCountdown, 20000);
    EXPECT_EQ(guard->thinkCountdown, 20000);
}

TEST_F(DemoFlyerTest, AlphaFliesItsLineBackAndForthAndItsWingFollows) {
    CraftAbove();
    CFlyer* alpha = Named("alpha");
    CFlyer* wing = Named("alpha_wing");
    CFlyer* guard = Named("guard");
    ASSERT_TRUE(alpha && wing && guard);
    const Vector3 guardStart = guard->position;
    float nearest = 1e9f, farthest = -1e9f;
    int turns = 0;
    float lastStep = alpha->edgeStep;
    float wingGap = 0;
    for (int tick = 0; tick < 1500; ++tick) {
        RunTicks(1);
        ASSERT_FALSE(alpha->dead);
        nearest = std::min(nearest, alpha->position.z);
        farthest = std::max(farthest, alpha->position.z);
        // The middle line x = 0 from z 800 to 1450 is the only one touching its start.
        if (alpha->edgeStep * lastStep < 0) ++turns;
        lastStep = alpha->edgeStep;
        if (tick > 300) wingGap = std::max(wingGap, std::sqrt(LengthSquared(wing->position -
                                                                             alpha->position)));
        EXPECT_LT(std::sqrt(LengthSquared(guard->position - guardStart)), 400.0f);
    }
    EXPECT_LT(nearest, 900.0f);
    EXPECT_GT(farthest, 1350.0f);
    EXPECT_GE(turns, 1);
    EXPECT_LT(std::fabs(alpha->position.x), 60.0f);
    EXPECT_STREQ(wing->stateName, "escort");
    EXPECT_LT(wingGap, 16 * alpha->radius + 16 * wing->radius);
}

TEST_F(DemoFlyerTest, AfterAWhileEveryFlyerIsFiniteWithAnOrthonormalFrame) {
    int flyers = 0;
    for (int round = 0; round < 4; ++round) {
        // Near the arena for a while, then away.
        SetMatrixRow(document_->LocalPlayer()->State().matrix, 3,
                     round % 2 ? Vector3{1000, 0, -1000} : Vector3{0, -150, 1100});
        RunTicks(200);
    }
    for (CAlien* alien = Manager().head; alien; alien = alien->next) {
        auto* flyer = dynamic_cast<CFlyer*>(alien);
        if (!flyer || flyer->dead) continue;
        ++flyers;
        SCOPED_TRACE(flyer->instance->name);
        EXPECT_TRUE(Finite(flyer->position));
        EXPECT_TRUE(Finite(flyer->velocity));
        for (int row = 0; row < 3; ++row) {
            const Vector3 a = MatrixRow(flyer->frame, row);
            EXPECT_NEAR(LengthSquared(a), 1, 1e-3f);
            const Vector3 b = MatrixRow(flyer->frame, (row + 1) % 3);
            EXPECT_NEAR(Dot(a, b), 0, 1e-3f);
        }
    }
    EXPECT_GE(flyers, 5);
}

// Only the ready model: the extra ships come from it.
class ReadyOnlyTest : public EnemyGameTest {
  protected:
    void SetUp() override {
        maker_ = &MakeEnemy;
        EnemyGameTest::SetUp();
    }
};

TEST_F(ReadyOnlyTest, TheExtraShipsAreMadeFromTheReadyModel) {
    ObjectDefinition* ship = ShipTemplate;
    ShipTemplate = nullptr;
    CShip extra(nullptr);
    ShipTemplate = ship;
    ASSERT_NE(extra.instance, nullptr);
    EXPECT_EQ(extra.instance->definition, ReadyTemplate);
    EXPECT_FALSE(extra.dead);
}

}  // namespace
