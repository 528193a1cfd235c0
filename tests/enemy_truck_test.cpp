// Trucks in the demo world and ground escorts in the closed room: the car-like turn and steering,
// the parked truck, the waiting truck, the drive along the loop, the silent death, and men and
// trucks keeping their place by a leader until it dies.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "enemies/alien_math.h"
#include "enemies/enemy_maker.h"
#include "enemies/man.h"
#include "enemies/truck.h"
#include "enemy_fixture.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "game/alien_death.h"
#include "game/direct_player.h"
#include "game/object_manager.h"
#include "game/sound_events.h"

namespace {

// Checks trucks at three levels. Single calls of the turning and steering functions are compared
// with the same formulas worked out in the test; whole ticks of the manager then show parking,
// driving and waiting in the demo world; last, real men and trucks follow a leader in a room
// without path lines. Aliens are looked up by instance name, so those names must match the ones
// the world gives them. The longer runs set alerted first and then watch position, state name and
// leader.
template <class Alien>
Alien& Named(CAlienManager& manager, const char* instanceName) {
    for (CAlien* alien = manager.head; alien; alien = alien->next) {
        if (std::string(alien->instance->name) == instanceName) return *dynamic_cast<Alien*>(alien);
    }
    ADD_FAILURE() << instanceName;
    return *static_cast<Alien*>(manager.head);
}

class DemoTruckTest : public DemoEnemyTest {
  protected:
    CTruck& Truck(const char* instanceName) { return Named<CTruck>(Manager(), instanceName); }
    void PlaceCraft(Vector3 at) {
        // Tick() runs the manager alone, without a document update, so both records of the craft's
        // place, its matrix and PlayerPosition, are set here and must agree.
        SetMatrixRow(document_->LocalPlayer()->State().matrix, 3, at);
        PlayerPosition = at;
    }
    void Tick() { Manager().UpdateAliens(kTickMs); }
};

float Angle(const Vector3& a, const Vector3& b) {
    // The dot product of two nearly equal unit vectors can round to just above 1, where acos gives
    // NaN.
    return std::acos(std::min(1.0f, Dot(Normalize(a), Normalize(b))));
}

TEST_F(DemoTruckTest, ItTurnsTowardItsHeadingFasterTheFasterItMoves) {
    CTruck& truck = Truck("hauler");
    EXPECT_EQ(truck.latAccel, 0.43000004f);
    EXPECT_EQ(truck.mass, 35.0f);
    EXPECT_EQ(truck.latSpeed, 2.0f);  // its property
    for (float speed : {0.0f, 1.0f}) {
        SCOPED_TRACE(speed);
        SetIdentity(truck.frame);
        truck.velocity = {0, 0, speed};
        truck.heading = {1, 0, 0};
        // The turn aims at twice the velocity plus the heading, and s then blends that with three
        // parts of the present forward. At speed 0, s.x is 1 / sqrt(10) = 0.316 and the angle 0.15
        // * 0.316 = 0.047 of rotSpeed; at speed 1, s.x is only 0.114 but the factor is 1.15, which
        // gives 0.131.
        const Vector3 p = Normalize(truck.velocity * 2 + truck.heading);
        const Vector3 s = Normalize(Vector3{p.x, 0, 3 + p.z});
        truck.OrientTruck();
        const Vector3 forward = MatrixRow(truck.frame, 2);
        EXPECT_NEAR(Angle(forward, {0, 0, 1}), (speed + 0.15f) * truck.rotSpeed * s.x, 1e-5f);
        EXPECT_GT(forward.x, 0);  // toward the heading
        // The turn has to keep the frame's rows at right angles, or the model would skew.
        EXPECT_NEAR(Dot(forward, MatrixRow(truck.frame, 0)), 0, 1e-6f);
    }
}

TEST_F(DemoTruckTest, FromRestTheFirstChangeIsWholeAndLaterOnesAlongTheTravelAreCut) {
    CTruck& truck = Truck("hauler");
    SetIdentity(truck.frame);
    truck.velocity = {0, 0, 0};
    truck.goal = truck.position + Vector3{0, 0, 500};
    truck.SteerTruck();
    // From rest there is no travel to cut the change against: 0.43 * 0.97 = 0.417. The second call
    // adds only 0.15 of the acceleration: (0.417 + 0.0645) * 0.97 = 0.467.
    EXPECT_NEAR(truck.velocity.z, truck.latAccel * 0.97f, 1e-6f);
    const float first = truck.velocity.z;
    truck.SteerTruck();
    EXPECT_NEAR(truck.velocity.z, (first + 0.15f * truck.latAccel) * 0.97f, 1e-6f);
    // Near the goal the change is held to the distance to the midpoint.
    truck.velocity = {0, 0, -0.2f};
    // The midpoint lies 0.1 ahead, so the change wanted is 0.1 + 0.2 = 0.3. That is below the
    // acceleration of 0.43 and against the travel, so it is applied whole and leaves 0.1 * 0.97 =
    // 0.097.
    truck.goal = truck.position + Vector3{0, 0, 0.2f};
    truck.SteerTruck();
    EXPECT_NEAR(truck.velocity.z, 0.1f * 0.97f, 1e-5f);
}

TEST_F(DemoTruckTest, TheParkedTruckKeepsItsPlaceAndOrientation) {
    CTruck& parked = Truck("parked");
    EXPECT_EQ(parked.latSpeed, 0.0f);
    EXPECT_EQ(parked.rotSpeed, 0.0f);
    parked.alerted = 1;
    const Vector3 place = parked.position, forward = MatrixRow(parked.frame, 2);
    for (int i = 0; i < 200; ++i)
        Tick();
    // Only x and z must stay, since the truck may still settle under gravity. y grows downward, so
    // the upper bound on y catches a truck that sinks through the floor.
    EXPECT_NEAR(parked.position.x, place.x, 1e-3f);
    EXPECT_NEAR(parked.position.z, place.z, 1e-3f);
    EXPECT_LT(parked.position.y, 60.0f);
    EXPECT_NEAR(Angle(MatrixRow(parked.frame, 2), forward), 0, 1e-3f);
}

TEST_F(DemoTruckTest, TheHaulerDrivesItsLoopOnTheFloor) {
    CTruck& truck = Truck("hauler");
    truck.alerted = 1;
    const int32_t truckPath = KeywordId("truck");
    int32_t edge = truck.edgeIndex;
    int changes = 0;
    for (int i = 0; i < 1500; ++i) {
        Tick();
        ASSERT_LT(truck.position.y, 60.0f) << i;
        if (truck.edgeIndex == edge) continue;
        ++changes;
        edge = truck.edgeIndex;
        // The graph also holds the lines of ships, men and turrets, so each new edge is checked to
        // be a truck's.
        EXPECT_EQ(Manager().graph.edgeName[size_t(edge)], truckPath);
    }
    EXPECT_GE(changes, 3);
    EXPECT_EQ(std::string(truck.stateName), "patrol");
}

TEST_F(DemoTruckTest, AWaitingTruckDrivesOffWhenTheCraftComesWithin75) {
    for (float distance : {70.0f, 80.0f}) {
        SCOPED_TRACE(distance);
        CTruck& truck = Truck("hauler2");
        // Set anew in each round, because the first round leaves the truck patrolling.
        truck.SetState(&CTruck::WaitState, "wait");
        // The craft is 10 above the truck, which does not change the outcome: the straight
        // distances are 70.7 and 80.6, still on either side of 75.
        PlaceCraft(truck.position + Vector3{0, -10, 0} + Vector3{0, 0, -distance});
        truck.sightCountdown = 0;
        Tick();
        // Expected in both rounds, so at 80 it is the range and not a blocked view that keeps the
        // truck waiting.
        EXPECT_EQ(truck.playerVisible, 1);
        EXPECT_EQ(std::string(truck.stateName), distance < 75 ? "patrol" : "wait");
    }
}

TEST_F(DemoTruckTest, ATruckDiesSilentlyIntoTruckDebrisAndZeroHealthSurvives) {
    CTruck& truck = Truck("hauler");
    // Takes exactly all the health. A truck at 0 lives on, and the next 0.01 takes it below.
    truck.Damage(truck.health, 0);
    EXPECT_EQ(truck.dead, 0);
    truck.Damage(0.01f, 1);
    ASSERT_EQ(truck.dead, 1);
    const AlienDeath* death = nullptr;
    for (const CGameObject* object : TheObjectManager->Objects()) {
        EXPECT_NE(object->TypeId(), ID_BLOODMARK);
        if (object->TypeId() == ID_ALIENDEATH) death = static_cast<const AlienDeath*>(object);
    }
    ASSERT_NE(death, nullptr);
    EXPECT_EQ(death->Prefix(), "truck-");
    EXPECT_EQ(death->Kind(), 1);
}

InstanceSpec Ground(const char* model, const char* name, Vec3 at,
                    std::vector<NamedProperty> properties) {
    // The name is given twice: the property is what escortobj is matched with, while spec.name
    // becomes the instance name that Named() searches.
    properties.push_back({"name", name});
    InstanceSpec spec = EnemyAt(model, at, std::move(properties));
    spec.name = name;
    return spec;
}

// A leader and its ground escorts in the closed room, which has no path lines.
class GroundEscortTest : public EnemyGameTest {
  protected:
    void SetUp() override {
        // Has to be set before the base set-up, which makes the aliens through it.
        maker_ = &MakeEnemy;
        EnemyGameTest::SetUp();
    }
    GameWorld MakeWorld() const override {
        GameWorld world = EnemyGameTest::MakeWorld();
        world.extraTextures = FrameTextures();  // for the gun-fire and blood marks
        // Without gravity: the room is about their height, not the floor.
        const std::vector<NamedProperty> follow{
            {"function", "escort"}, {"escortobj", "boss"}, {"gravity", "0"}};
        const std::vector<NamedProperty> lost{
            {"function", "escort"}, {"escortobj", "nobody"}, {"gravity", "0"}};
        // The manager lists aliens in the reverse of this order, so the boss, placed last, ticks
        // before its followers.
        world.level.instances = {
            Ground("drugie.3ds", "lostman", {-200, 380, -200}, lost),
            Ground("truck.3ds", "losttruck", {200, 380, -200}, lost),
            Ground("truck.3ds", "truck", {200, 380, 200}, follow),
            Ground("drugie.3ds", "man", {-200, 380, 200}, follow),
            Ground("drugie.3ds", "boss", {0, 380, 0}, {{"type", "man"}, {"gravity", "0"}}),
        };
        return world;
    }
};

TEST_F(GroundEscortTest, FollowersKeepTheirPlaceAtTheirOwnHeightUntilTheLeaderDies) {
    CMan& boss = Named<CMan>(Manager(), "boss");
    CMan& man = Named<CMan>(Manager(), "man");
    CTruck& truck = Named<CTruck>(Manager(), "truck");
    // Without a leader the two kinds differ: a man is left in no state, a truck goes on patrol.
    EXPECT_EQ(std::string(Named<CMan>(Manager(), "lostman").stateName), "none");
    EXPECT_EQ(std::string(Named<CTruck>(Manager(), "losttruck").stateName), "patrol");
    ASSERT_EQ(man.leader, &boss);
    ASSERT_EQ(truck.leader, &boss);
    for (CSquadAlien* follower :
         {static_cast<CSquadAlien*>(&man), static_cast<CSquadAlien*>(&truck)})
        follower->alerted = 1;
    boss.alerted = 1;
    for (int i = 0; i < 400; ++i) {
        RunTicks(1);
    }
    for (CSquadAlien* follower :
         {static_cast<CSquadAlien*>(&man), static_cast<CSquadAlien*>(&truck)}) {
        EXPECT_EQ(std::string(follower->stateName), "escort");
        // A ground escort aims at its own height, not at that of its place in the formation, so
        // the distance below is taken in x and z only.
        EXPECT_NEAR(follower->goal.y, follower->position.y, 0.01f);
        EXPECT_NEAR(follower->position.y, 380, 1);
        Vector3 offset;
        // The offset is kept in the leader's own axes and turns with it, so it must go through the
        // leader's frame before its position is added.
        boss.LocalToWorld(&offset, &follower->escortOffset);
        const Vector3 place = boss.position + offset;
        const Vector3 d = place - follower->position;
        EXPECT_LT(std::hypot(d.x, d.z), 3 * follower->radius);
    }
    // At its place the man fires at a craft in sight ahead of him.
    struct Shots : SoundEvents {
        void PlayChaingunAt(float x, float, float z) override { at.push_back({x, 0, z}); }
        std::vector<Vector3> at;
    } shots;
    SetSoundEvents(&shots);
    int fromMan = 0;
    for (int i = 0; i < 60; ++i) {
        // Placed again before each tick, 40 ahead along his present forward row, because he moves
        // and turns in between.
        const Vector3 craft = man.position + MatrixRow(man.frame, 2) * 40 + Vector3{0, -10, 0};
        SetMatrixRow(document_->LocalPlayer()->State().matrix, 3, craft);
        man.sightCountdown = 0;
        shots.at.clear();
        // Read before the tick, as a shot sounds from where he stood when firing, not from where
        // he moved afterwards. The match within 0.01 also keeps out shots of the others, such as
        // the boss.
        const Vector3 before = man.position;
        RunTicks(1);
        for (const Vector3& shot : shots.at)
            fromMan += std::hypot(shot.x - before.x, shot.z - before.z) < 0.01f;
    }
    // The listener is a local object, so it is taken out before the function can end.
    SetSoundEvents(nullptr);
    EXPECT_GT(fromMan, 0);
    EXPECT_EQ(std::string(man.stateName), "escort");

    boss.Damage(100, 0);
    RunTicks(1);
    EXPECT_EQ(man.leader, nullptr);
    EXPECT_EQ(truck.leader, nullptr);
    // Losing the leader clears the link but not the state name.
    EXPECT_EQ(std::string(man.stateName), "escort");
}

}  // namespace
