// Squad aliens with a small test class in place of men and drones: the steering rule, the
// formation rings and the random escort offset, the leader search of the first state, the escort
// state behind a wall, its re-check period and a dead leader, and the follower counting.
#include <gtest/gtest.h>

#include <cmath>

#include "enemies/alien_math.h"
#include "enemies/signed_random.h"
#include "enemies/squad_alien.h"
#include "enemy_fixture.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/random.h"

namespace {

// The squad tick of the concrete classes, a patrol that does nothing and an escort that keeps
// the random offset on the ground.
class TestSquad : public CSquadAlien {
  public:
    explicit TestSquad(ObjectInstance* instance) : CSquadAlien("man", instance) {
        objectId = int32_t(TheDocument->NextObjectId());
        Spawn(ManTemplate);
    }
    void Setup() override {
        ChooseFirstState({static_cast<StateHandler>(&TestSquad::Wait), "wait",
                          static_cast<StateHandler>(&TestSquad::Escort), "escort",
                          static_cast<StateHandler>(&TestSquad::Patrol), "patrol", 4});
    }
    void Tick() override {
        CountFollowers();
        if (!TickPrologue()) return;
        (this->*stateHandler)();
        SteerTowardGoal();
        Orient();
        ApplyGravity();
        MoveWithCollision();
        ShowFrame();
    }
    void Repath() override {
        ++repaths;
        CSquadAlien::Repath();
    }
    void Wait() {}
    void Patrol() {}
    void Escort() { EscortStep({false, true, static_cast<StateHandler>(&TestSquad::Arrive)}); }
    void Arrive() { ++arrivals; }
    void Perish() { Damage(health, 0); }
    void Die() override { dead = 1; }
    void DieByBlast() override { dead = 1; }

    using CSquadAlien::ApplyGravity;
    using CSquadAlien::SteerTowardGoal;
    int repaths = 0;
    int arrivals = 0;

  protected:
    void TakeDamage(float amount, int32_t) override {
        health -= amount;
        if (health <= 0) Die();
    }
};

CAlien* MakeSquad(AlienKind, ObjectInstance* instance) {
    return new TestSquad(instance);
}

InstanceSpec Man(const char* name, Vec3 at, std::vector<NamedProperty> properties) {
    properties.push_back({"name", name});
    InstanceSpec spec = EnemyAt("drugie.3ds", at, std::move(properties));
    spec.name = name;
    return spec;
}

class SquadTest : public EnemyGameTest {
  protected:
    void SetUp() override {
        maker_ = &MakeSquad;
        EnemyGameTest::SetUp();
    }
    GameWorld MakeWorld() const override {
        GameWorld world = EnemyGameTest::MakeWorld();
        AddSightWall(world);
        // Listed front to back in the reverse order: the leader ticks first.
        world.level.instances = {
            Man("self", {-300, 0, 300}, {{"function", "escort"}, {"escortobj", "self"}}),
            Man("lost", {-300, 0, 200}, {{"function", "escort"}, {"escortobj", "nobody"}}),
            Man("f3", {-200, 0, -100}, {{"function", "escort"}, {"escortobj", "boss"}}),
            Man("f2", {-200, 0, 0}, {{"function", "escort"}, {"escortobj", "boss"}}),
            Man("f1", {-200, 0, 100}, {{"function", "escort"}, {"escortobj", "boss"}}),
            Man("guard", {-300, 0, -200}, {{"function", "wait"}}),
            Man("walker", {-300, 0, -300}, {{"function", "path"}}),
            Man("boss", {-100, 0, 100}, {}),
        };
        return world;
    }
    TestSquad& Named(const char* name) {
        for (CAlien* alien = Manager().head; alien; alien = alien->next) {
            if (std::string(alien->instance->name) == name) return *static_cast<TestSquad*>(alien);
        }
        ADD_FAILURE() << name;
        return *static_cast<TestSquad*>(Manager().head);
    }
};

TEST_F(SquadTest, TheFirstStateFollowsTheFunction) {
    EXPECT_EQ(std::string(Named("guard").stateName), "wait");
    EXPECT_EQ(std::string(Named("walker").stateName), "patrol");
    EXPECT_EQ(Named("walker").followPath, 1);
    EXPECT_EQ(Named("walker").repaths, 1);
    EXPECT_EQ(std::string(Named("boss").stateName), "patrol");
    EXPECT_EQ(Named("boss").followPath, 0);
    EXPECT_EQ(std::string(Named("lost").stateName), "none");
    EXPECT_EQ(Named("lost").leader, nullptr);
    // The alien itself is a candidate.
    EXPECT_EQ(Named("self").leader, &Named("self"));
    for (const char* name : {"f1", "f2", "f3"}) {
        SCOPED_TRACE(name);
        TestSquad& follower = Named(name);
        EXPECT_EQ(follower.leader, &Named("boss"));
        EXPECT_EQ(std::string(follower.stateName), "escort");
        const float squared = LengthSquared(follower.escortOffset);
        const float r = follower.radius, l = Named("boss").radius;
        EXPECT_GE(squared, (l + r) * (l + r) * 0.9999f);
        EXPECT_LE(squared, (2 * l + 3 * r) * (2 * l + 3 * r) * 1.0001f);
    }
}

TEST_F(SquadTest, TheOffsetIsDrawnZYXAndTheFirstNameMatchOnlyCounts) {
    TestSquad& follower = Named("f1");
    TestSquad& boss = Named("boss");
    boss.radius = follower.radius = 100;  // wide limits keep the drawn offset as it is
    SeedRandom(3);
    follower.Setup();
    SeedRandom(3);
    const float z = SignedRandom(1600), y = SignedRandom(400), x = SignedRandom(1600);
    const Vector3 drawn = CSquadAlien::HoldEscortOffset({x, y, z}, 200, 500);
    EXPECT_FLOAT_EQ(follower.escortOffset.x, drawn.x);
    EXPECT_FLOAT_EQ(follower.escortOffset.y, drawn.y);
    EXPECT_FLOAT_EQ(follower.escortOffset.z, drawn.z);

    // A dead first match means no escort, although a later alien of the name lives.
    follower.leader = nullptr;
    follower.SetState(&TestSquad::Wait, "wait");
    Named("guard").name = boss.name;
    boss.dead = 1;
    follower.Setup();
    EXPECT_EQ(follower.leader, nullptr);
    EXPECT_EQ(std::string(follower.stateName), "wait");
    boss.dead = 0;
}

TEST(EscortOffsetTest, HeldBetweenTheLeastAndTheMostDistance) {
    struct Case {
        Vector3 offset, held;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 10}},    {{1e-5f, 0, 0}, {0, 0, 10}},
        {{3, 0, 4}, {6, 0, 8}},     {{0, 12, 0}, {0, 12, 0}},
        {{0, 0, -30}, {0, 0, -20}}, {{20, 0, 20}, {14.142136f, 0, 14.142136f}},
    };
    for (const Case& c : cases) {
        const Vector3 held = CSquadAlien::HoldEscortOffset(c.offset, 10, 20);
        EXPECT_NEAR(held.x, c.held.x, 1e-4f);
        EXPECT_NEAR(held.y, c.held.y, 1e-4f);
        EXPECT_NEAR(held.z, c.held.z, 1e-4f);
    }
}

TEST_F(SquadTest, TheFormationRings) {
    TestSquad& follower = Named("f1");
    TestSquad& boss = Named("boss");
    boss.radius = 2;
    struct Case {
        uint16_t count, index;
        Vector3 offset;  // in leader radii
    };
    const Case cases[] = {
        {1, 1, {2.5f, -0.05f, 0.5f}},  // ring 3, no places: a quarter turn
        {8, 0, {2, -0.25f, -4.25f}},   // ring 1 of 5 places
        {8,
         1,
         {2 * std::sin(0.4f * 3.14159265f), -0.25f, -4.25f + 2 * std::cos(0.4f * 3.14159265f)}},
        {8, 5, {1.75f, 0.05f, 4.75f}},  // ring 2 of 2 places
        {8, 6, {0, 0.05f, 3.0f}},
        {8, 7, {2.5f, -0.05f, 0.5f}},  // ring 3 of 1 place
        {0, 0, {2.5f, -0.05f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.index);
        boss.followerCount = c.count;
        boss.followerTally = c.index;
        follower.ComputeEscortOffset();
        EXPECT_NEAR(follower.escortOffset.x, 2 * c.offset.x, 1e-5f);
        EXPECT_NEAR(follower.escortOffset.y, 2 * c.offset.y, 1e-5f);
        EXPECT_NEAR(follower.escortOffset.z, 2 * c.offset.z, 1e-5f);
    }
    const Vector3 before = Named("lost").escortOffset;
    Named("lost").ComputeEscortOffset();  // no leader: nothing
    EXPECT_EQ(Named("lost").escortOffset.x, before.x);
}

TEST_F(SquadTest, TheSteeringRule) {
    TestSquad& man = Named("guard");
    SetIdentity(man.frame);  // forward +z
    struct Case {
        const char* what;
        float latAccel;
        Vector3 velocity, goal;  // the goal relative to the position
        Vector3 after;
    };
    const Case cases[] = {
        {"already heading for the midpoint", 0.49f, {1, 0, 0}, {2, 0, 0}, {0.97f, 0, 0}},
        {"a small change reverses the velocity", 0.49f, {0.1f, 0, 0}, {0, 0, 0}, {-0.097f, 0, 0}},
        {"a change along the velocity is cut",
         0.49f,
         {1, 0, 0},
         {100, 0, 0},
         {(1 + 0.49f * 0.15f) * 0.97f, 0, 0}},
        {"braking is applied in full", 0.49f, {1, 0, 0}, {-100, 0, 0}, {(1 - 0.49f) * 0.97f, 0, 0}},
        {"a change ahead is applied in full", 0.9f, {0, 0, 1}, {0, 0, 100}, {0, 0, 1.9f * 0.97f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        man.latAccel = c.latAccel;
        man.velocity = c.velocity;
        man.goal = man.position + c.goal;
        man.SteerTowardGoal();
        EXPECT_NEAR(man.velocity.x, c.after.x, 1e-5f);
        EXPECT_NEAR(man.velocity.y, c.after.y, 1e-5f);
        EXPECT_NEAR(man.velocity.z, c.after.z, 1e-5f);
    }
}

TEST_F(SquadTest, FallingFasterThanTwelveRadiiATickHurts) {
    TestSquad& man = Named("guard");
    const float health = man.health;
    man.gravity = 1;
    man.velocity.y = 12 * man.radius - 0.66f;  // reaches the limit, not beyond
    man.ApplyGravity();
    EXPECT_EQ(man.health, health);
    man.ApplyGravity();
    EXPECT_EQ(man.health, health - 0.5f);
}

TEST_F(SquadTest, TheEscortPointBehindAWall) {
    TestSquad& follower = Named("f1");
    TestSquad& boss = Named("boss");
    follower.position = {-200, 0, 100};
    follower.wanderOffset = {0, 0, 0};
    boss.position = {-100, 0, 100};
    SetIdentity(boss.frame);
    follower.escortOffset = {150, 0, 0};  // beyond the wall
    follower.escortCountdown = 0;
    follower.Escort();
    EXPECT_EQ(follower.lastKnownPosition.x, -100);
    EXPECT_EQ(follower.goal.x, -100);
    EXPECT_EQ(follower.goal.z, 100);
    EXPECT_EQ(follower.heading.x, 1);

    // The leader behind the wall too: to where it was last seen.
    boss.position = {100, 0, 300};
    follower.escortCountdown = 0;
    follower.Escort();
    EXPECT_EQ(follower.goal.x, -100);
    EXPECT_EQ(follower.goal.z, 100);

    // In sight: the escort point itself, kept as the last known place.
    follower.escortOffset = {0, 0, -150};
    boss.position = {-100, 0, 100};
    follower.escortCountdown = 0;
    follower.Escort();
    EXPECT_EQ(follower.goal.x, -100);
    EXPECT_EQ(follower.goal.z, -50);
    EXPECT_EQ(follower.lastKnownPosition.z, -50);
    EXPECT_NEAR(follower.heading.x, 100 / std::sqrt(100.0f * 100 + 150 * 150), 1e-6f);
    EXPECT_EQ(follower.heading.y, 0);
}

TEST_F(SquadTest, ReChecksComeEvery26thTickAndADeadLeaderIsForgotten) {
    TestSquad& follower = Named("f1");
    follower.escortCountdown = 0;
    std::vector<int> checks;
    for (int i = 0; i < 60; ++i) {
        follower.Escort();
        if (follower.escortCountdown == 1000) checks.push_back(i);
    }
    EXPECT_EQ(checks, (std::vector<int>{0, 26, 52}));
    // Arrived: the goal within its radius.
    follower.goal = follower.position;
    follower.Escort();
    EXPECT_EQ(follower.arrivals, 1);

    Named("boss").dead = 1;
    const int repaths = follower.repaths;
    follower.Escort();
    EXPECT_EQ(follower.leader, nullptr);
    EXPECT_EQ(follower.repaths, repaths + 1);
    EXPECT_EQ(std::string(follower.stateName), "escort");
    Named("boss").dead = 0;
}

TEST_F(SquadTest, TheFollowerCountAfterOnePassAndAtOnceAfterADeletion) {
    TestSquad& boss = Named("boss");
    for (TestSquad* alien : {&Named("f1"), &Named("f2"), &Named("f3"), &boss})
        alien->alerted = 1;
    RunTicks(2);
    EXPECT_EQ(boss.followerCount, 3);
    // The leader ticks first; f2 dies in its own tick after it and leaves the count at once.
    TestSquad& f2 = Named("f2");
    f2.health = 0.1f;
    f2.SetState(&TestSquad::Perish, "perish");
    RunTicks(1);
    EXPECT_EQ(boss.followerCount, 2);
    // The next pass still counts the tick f2 began; the one after it no longer.
    RunTicks(2);
    EXPECT_EQ(boss.followerCount, 2);
    // A leader removed is forgotten by its followers.
    boss.SetState(&TestSquad::Perish, "perish");
    boss.health = 0.1f;
    RunTicks(1);
    EXPECT_EQ(Named("f1").leader, nullptr);
    EXPECT_EQ(Named("f3").leader, nullptr);
}

}  // namespace
